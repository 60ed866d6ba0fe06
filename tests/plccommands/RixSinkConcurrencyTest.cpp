// The sink called from many component threads at once: requests that race the release of the responder,
// and many accepted commands answered by the pool's workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/CPdOpcThreadPool.h"
#include "plccommands/CPdOpcRixSink.h"
#include "plccommands/FakeRixComponent.h"
#include "plccommands/TestCommand.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr PdRixAddr kFrom = {{10, 0, 0, 1, 1, 1}, 851};

class RixSinkConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        g_testCommandStats.Reset();
        ASSERT_EQ(0u, g_ThreadPool.Start(8));
    }
    void TearDown() override {
        EXPECT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 20s));
        g_ThreadPool.Stop(INFINITE);
        g_ThreadPool.Flush();
        CoUninitialize();
    }
    ScopedTestCommandRow row{{IgCmd, kTestOffset, &NewCommand<ReverseCommand>}};
};

// Component threads keep sending every kind of request while the owning thread lets go of the responder.
// Each request is either answered (its call returns the answer's result) or refused with E_UNEXPECTED, and
// the responder is never called, nor its count raised, once its last reference has gone.
TEST_F(RixSinkConcurrency, RequestsRacingTheReleaseNeverUseAReleasedResponder) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        FakeRixComponent component;
        CPdOpcRixSink* sink = new CPdOpcRixSink();
        sink->AddRef();
        ASSERT_EQ(S_OK, sink->CreateRixServer());

        std::atomic<int> answered{0};
        std::atomic<int> refused{0};
        std::atomic<int> other{0};
        std::atomic<ULONG> nextId{1};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                const BYTE data[] = {1, 2};
                // Until this thread has seen the responder gone a few times.
                for (int gone = 0; gone < 3;) {
                    ULONG id = nextId++;
                    HRESULT hr;
                    switch ((id + ULONG(t)) % 4) {
                        case 0: hr = sink->Indication1(&kFrom, id, 2, data); break;
                        case 1: hr = sink->ReadDeviceInfoIndication(&kFrom, id); break;
                        case 2: hr = sink->DispatchReadWrite(&kFrom, id, 0x50000, 0, 0, 2, data); break;
                        default: hr = sink->DispatchReadWrite(&kFrom, id, IgCmd, kTestOffset, 2, 2, data); break;
                    }
                    if (hr == S_OK) {
                        ++answered;
                    } else if (hr == E_UNEXPECTED) {
                        ++refused;
                        ++gone;
                    } else {
                        ++other;
                    }
                }
                CoUninitialize();
            });
        }
        ASSERT_TRUE(pdtest::WaitUntil([&] { return answered.load() >= 50; }, 10s));
        sink->ReleaseRixServer();
        for (std::thread& t : threads) t.join();

        ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));
        EXPECT_EQ(0, other.load());
        EXPECT_GE(refused.load(), 18);
        // Every call that returned S_OK was answered exactly once (queued commands answer from a worker).
        EXPECT_EQ(size_t(answered.load()), component.responder.AnswerCount());
        EXPECT_EQ(0, component.responder.usesWithoutReference.load());
        EXPECT_EQ(0u, component.responder.refs.load());
        sink->Release();
    }
}

// Many component threads queue commands at once; every request is answered exactly once, with its own invoke
// id and its own data, whatever order the workers finish in.
TEST_F(RixSinkConcurrency, ManyAcceptedRequestsAreEachAnsweredOnceWithTheirOwnData) {
    FakeRixComponent component;
    CPdOpcRixSink* sink = new CPdOpcRixSink();
    sink->AddRef();
    ASSERT_EQ(S_OK, sink->CreateRixServer());

    constexpr int kThreads = 8, kPerThread = 250;
    std::atomic<int> notQueued{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < kPerThread; ++i) {
                ULONG id = ULONG(t * kPerThread + i + 1);
                const BYTE data[4] = {BYTE(id), BYTE(id >> 8), BYTE(id >> 16), BYTE(id >> 24)};
                if (sink->DispatchReadWrite(&kFrom, id, IgCmd, kTestOffset, 4, 4, data) != S_OK) ++notQueued;
            }
            CoUninitialize();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, notQueued.load());
    const size_t total = size_t(kThreads * kPerThread);
    ASSERT_TRUE(pdtest::WaitUntil([&] { return component.responder.AnswerCount() >= total; }, 20s));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 10s));

    std::map<ULONG, int> seen;
    for (const FakeAnswer& a : component.responder.Answers()) {
        ++seen[a.invokeId];
        EXPECT_EQ(S_OK, a.result);
        const std::vector<uint8_t> reversed = {BYTE(a.invokeId >> 24), BYTE(a.invokeId >> 16),
                                               BYTE(a.invokeId >> 8), BYTE(a.invokeId)};
        EXPECT_EQ(reversed, a.data) << a.invokeId;
    }
    EXPECT_EQ(total, seen.size());
    for (const auto& entry : seen) EXPECT_EQ(1, entry.second) << entry.first;

    sink->ReleaseRixServer();
    sink->Release();
    EXPECT_EQ(0u, component.responder.refs.load());
}

}  // namespace
