// The server thread with the real server component: registration, requests from a controller program over
// the loopback link, the end of the thread, and a registration that fails.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/CPdOpcThreadPool.h"
#include "platform/kernel/kernel.h"
#include "platform/rix/PdRixServer.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "plccommands/CPdOpcRixSink.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/LogCapture.h"
#include "plccommands/RixServerThread.h"
#include "plccommands/TestCommand.h"
#include "rixclient/RixRequester.h"
#include "support/RawRequester.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;

class RixServerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_testCommandStats.Reset();
        ASSERT_EQ(0u, g_ThreadPool.Start(8));
    }
    void TearDown() override {
        StopThread();
        g_testCommandStats.gate.Open();
        g_ThreadPool.Stop(INFINITE);
        g_ThreadPool.Flush();
        unsetenv(kRixServerTcpPortVariable);
    }

    // Starts the thread on the TCP port given (0: any free one) and waits for its start event.
    void StartThread(uint16_t tcpPort) {
        setenv(kRixServerTcpPortVariable, std::to_string(tcpPort).c_str(), 1);
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, started);
        thread = CreateThread(nullptr, 0, RixServerThread, started, 0, &threadId);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
        CloseHandle(started);
    }
    // Posts WM_QUIT and expects the thread to end.
    void StopThread() {
        if (thread == nullptr) return;
        EXPECT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
        CloseHandle(thread);
        thread = nullptr;
    }
    std::unique_ptr<RixRequester> Connect() {
        HRESULT hr = E_FAIL;
        auto requester = RixRequester::Connect(PdRixServerBoundPort(), hr);
        EXPECT_EQ(S_OK, hr);
        return requester;
    }

    LogCapture log;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
};

TEST_F(RixServerThreadTest, ServesControllerProgramsFromRegistrationUntilQuit) {
    StartThread(0);
    ASSERT_NE(0, PdRixServerBoundPort());
    auto requester = Connect();
    ASSERT_TRUE(requester);

    RixDeviceInfoAnswer info;
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(kWaitMs, info));
    EXPECT_EQ(0u, info.result);
    EXPECT_EQ("UaToRix Server", info.name);
    EXPECT_NE(0, info.version[0] | info.version[1] | info.version[2] | info.version[3]);

    RixStateAnswer state;
    ASSERT_EQ(S_OK, requester->ReadState(kWaitMs, state));
    EXPECT_EQ(0u, state.result);
    EXPECT_EQ(5u, state.values[0]);
    EXPECT_EQ(5u, state.values[1]);
    EXPECT_EQ(0u, state.values[2]);
    EXPECT_EQ(0u, state.values[3]);

    for (uint16_t kind : {1, 2, 4, 5, 7, 8, 9}) {
        RixRequest request;
        request.kind = kind;
        request.addr = kRixDefaultRequesterAddr;
        request.data = {1, 2, 3};
        RixAnswer answer;
        ASSERT_EQ(S_OK, requester->Request(request, kWaitMs, answer)) << kind;
        EXPECT_EQ(kind == 9 ? 0u : 0x80004001u, answer.result) << kind;
    }

    RixReadWriteAnswer rw;
    ASSERT_EQ(S_OK, requester->ReadWrite(0x40000, 0x20, 16, {1}, kWaitMs, rw));
    EXPECT_EQ(0x98110703u, rw.result);
    ASSERT_EQ(S_OK, requester->ReadWrite(0x30000, 0x50, 16, {}, kWaitMs, rw));
    EXPECT_EQ(0x98110702u, rw.result);

    // An accepted command answers through the link from a worker.
    ScopedTestCommandRow row({IgCmd, kTestOffset, &NewCommand<ReverseCommand>});
    ASSERT_EQ(S_OK, requester->ReadWrite(IgCmd, kTestOffset, 3, {1, 2, 3}, kWaitMs, rw));
    EXPECT_EQ(0u, rw.result);
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1}), rw.data);

    StopThread();
    EXPECT_EQ(0, PdRixServerBoundPort());
    EXPECT_EQ(nullptr, g_pRixSink);
    EXPECT_EQ(RIX_E_CONNECTION_LOST, requester->ReadState(kWaitMs, state));
}

// Commands still queued when the pool stops are never answered; their requester is not left waiting
// forever: once the server thread has ended, its connection is closed.
TEST_F(RixServerThreadTest, QueuedCommandsAtStopGoUnansweredAndTheRequesterSeesTheEnd) {
    g_ThreadPool.Stop(INFINITE);
    ASSERT_EQ(0u, g_ThreadPool.Start(1));
    StartThread(0);
    ScopedTestCommandRow row({IgCmd, kTestOffset, &NewCommand<ReverseCommand>});
    auto requester = Connect();
    ASSERT_TRUE(requester);

    g_testCommandStats.gate.Close();
    uint32_t ids[3] = {};
    for (uint32_t& id : ids) ASSERT_EQ(S_OK, requester->SendReadWrite(IgCmd, kTestOffset, 1, {7}, id));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.started == 1; }, 10s));
    EXPECT_EQ(E_FAIL, HRESULT(g_ThreadPool.Stop(0)));  // asked to stop while the first one executes
    g_testCommandStats.gate.Open();
    EXPECT_EQ(0u, g_ThreadPool.Stop(INFINITE));

    RixReadWriteAnswer answer;
    ASSERT_EQ(S_OK, requester->WaitReadWrite(ids[0], kWaitMs, answer));
    EXPECT_EQ(0u, answer.result);
    EXPECT_EQ(2, g_testCommandStats.live.load());

    StopThread();
    EXPECT_EQ(RIX_E_CONNECTION_LOST, requester->WaitReadWrite(ids[1], kWaitMs, answer));
    EXPECT_EQ(RIX_E_CONNECTION_LOST, requester->WaitReadWrite(ids[2], kWaitMs, answer));
    g_ThreadPool.Flush();
    EXPECT_EQ(0, g_testCommandStats.live.load());
}

// Two requesters send 256 requests each with the largest write data and read length to a command that does
// not finish: without a bound the queued commands would hold about 1 GiB. With the default bound, the
// requests beyond it are answered at once with 0x8000FFFF, the process grows by less than the bound and a
// margin, another requester is served throughout, and every accepted command is answered once it finishes.
TEST_F(RixServerThreadTest, AFloodOfLargestRequestsToASlowCommandStaysWithinTheByteBound) {
    constexpr int kRequesters = 2;
    constexpr uint32_t kRequestsEach = 256;
    constexpr long kMarginKiB = 48 * 1024;
    ScopedTestCommandRow row({IgCmd, kTestOffset, &NewCommand<ReverseCommand>});
    // When the gate opens, the workers finish the accepted commands at once, with an answer of 1 MiB each; on a
    // loaded machine the readers then lag behind by more than the default answer backlog, and the connection
    // would be closed for it. The backlog here holds every answer a connection can have accepted.
    pdtest::ScopedEnv backlog({{kRixAnswerBacklogVariable, std::to_string(24 * 1024 * 1024)}});
    g_testCommandStats.gate.Close();
    StartThread(0);
    ASSERT_EQ(CommandQueueBytes::kDefaultLimit, CommandQueueBytes::Limit());
    const uint16_t port = PdRixServerBoundPort();
    auto good = Connect();
    ASSERT_TRUE(good);

    RixRequest request;
    request.kind = kRixKindReadWrite;
    request.indexGroup = IgCmd;
    request.indexOffset = kTestOffset;
    request.readLength = kRixMaxData;
    request.data.assign(kRixMaxData, 0x42);
    const std::vector<uint8_t> frame = RixEncodeRequest(request);
    request.data.clear();

    const long startKiB = pdtest::ResidentKiB(getpid());
    ASSERT_GT(startKiB, 0);
    std::atomic<long> peakKiB{startKiB};
    std::atomic<bool> flooding{true};
    std::thread sampler([&] {
        while (flooding) {
            peakKiB = std::max(peakKiB.load(), pdtest::ResidentKiB(getpid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::vector<std::unique_ptr<pdtest::RawRequester>> flooders;
    std::vector<std::thread> readers;
    std::atomic<int> refusedAtOnce{0};
    std::atomic<int> accepted{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> sentAll{0};
    for (int c = 0; c < kRequesters; ++c) {
        // The answers of accepted commands come only once the gate opens: reads wait long enough for that.
        flooders.push_back(std::make_unique<pdtest::RawRequester>(port, 60));
        ASSERT_TRUE(flooders.back()->Open());
    }
    std::vector<std::thread> senders;
    for (int c = 0; c < kRequesters; ++c) {
        pdtest::RawRequester& conn = *flooders[c];
        senders.emplace_back([&, c] {
            std::vector<uint8_t> bytes = frame;
            for (uint32_t i = 0; i < kRequestsEach; ++i) {
                RixPutU32(bytes.data() + 6, uint32_t(c) << 16 | i);  // the invoke id
                if (!conn.SendBytes(bytes)) return;
            }
            ++sentAll;
        });
        readers.emplace_back([&] {
            for (uint32_t i = 0; i < kRequestsEach; ++i) {
                RixAnswer answer;
                if (!conn.Read(answer)) {
                    ++unexpected;
                    return;
                }
                if (answer.result == 0x8000FFFFu && answer.data.empty()) {
                    ++refusedAtOnce;
                } else if (answer.result == 0 && answer.data.size() == kRixMaxData) {
                    ++accepted;
                } else {
                    ++unexpected;
                }
            }
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(kRequesters, sentAll.load());
    // Everything beyond the bound was answered while the commands taken on still wait.
    const int total = kRequesters * int(kRequestsEach);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return refusedAtOnce + unexpected + accepted >= total - 40; }, 60s));
    EXPECT_LE(CommandQueueBytes::Held(), CommandQueueBytes::kDefaultLimit);
    RixStateAnswer state;
    EXPECT_EQ(S_OK, good->ReadState(kWaitMs, state));
    RixDeviceInfoAnswer info;
    EXPECT_EQ(S_OK, good->ReadDeviceInfo(kWaitMs, info));

    g_testCommandStats.gate.Open();
    for (auto& t : readers) t.join();
    flooding = false;
    sampler.join();
    EXPECT_EQ(0, unexpected.load());
    EXPECT_EQ(total, refusedAtOnce + accepted);
    EXPECT_GT(accepted.load(), 8);
    EXPECT_GT(refusedAtOnce.load(), total / 2);
    const long grewKiB = peakKiB - startKiB;
    if (pdtest::ResidentMemoryBoundsApply()) {
        EXPECT_LT(grewKiB, long(CommandQueueBytes::kDefaultLimit / 1024) + kMarginKiB);
    }
    std::printf("flood: %d accepted, %d refused at once, resident memory %ld KiB at the start, peak %ld KiB\n",
                accepted.load(), refusedAtOnce.load(), startKiB, peakKiB.load());

    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.live == 0; }, 30s));
    EXPECT_EQ(0u, CommandQueueBytes::Held());
    RixReadWriteAnswer rw;
    ASSERT_EQ(S_OK, good->ReadWrite(IgCmd, kTestOffset, 3, {1, 2, 3}, kWaitMs, rw));
    EXPECT_EQ(0u, rw.result);
}

TEST_F(RixServerThreadTest, FailedRegistrationIsLoggedAndTheThreadStillRunsUntilQuit) {
    uint16_t taken = 0;
    int err = 0;
    int holder = RixListenLoopback(0, taken, err);
    ASSERT_GE(holder, 0);

    StartThread(taken);
    char line[80];
    std::snprintf(line, sizeof line, "Error 0x%08x while creating RixServer", unsigned(RIX_E_PORT_IN_USE));
    EXPECT_TRUE(log.HasLine(line)) << log.Text();
    EXPECT_EQ(0, PdRixServerBoundPort());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));  // in its message loop
    StopThread();
    RixClose(holder);
}

}  // namespace
