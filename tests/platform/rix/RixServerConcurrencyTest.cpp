// Many requesters with many requests in flight, answered by several threads at once, some answers racing
// with a second answer for the same request.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/rix/RixResults.h"
#include "platform/rix/RixTestSink.h"
#include "rixclient/RixRequester.h"
#include "support/RawRequester.h"
#include "support/ScopedEnv.h"

namespace {

constexpr int kRequesters = 4;
constexpr int kRequestsEach = 64;
constexpr int kAnswerers = 4;

// The answer data of a request: its write data, then its index offset as one byte.
std::vector<uint8_t> Expected(uint32_t indexOffset, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = data;
    out.push_back(uint8_t(indexOffset));
    return out;
}

TEST(RixServerConcurrency, EveryRequestOfManyRequestersIsAnsweredOnceWithItsOwnData) {
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    const size_t total = size_t(kRequesters) * kRequestsEach;

    std::atomic<int> accepted{0};
    std::atomic<int> dropped{0};
    std::vector<std::thread> answerers;
    for (int a = 0; a < kAnswerers; ++a) {
        answerers.emplace_back([&, a] {
            // Each answerer takes requests as they come and answers each twice; only one answer may count.
            for (size_t n = a; n < total; n += kAnswerers) {
                SinkRequest r;
                if (!reg.sink->TakeNext(r, 10000)) return;
                std::vector<uint8_t> data = Expected(r.indexOffset, r.data);
                std::thread racer([&, r, data] {
                    HRESULT hr = reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, ULONG(data.size()),
                                                                  data.data());
                    (hr == S_OK ? accepted : dropped)++;
                });
                HRESULT hr = reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, ULONG(data.size()),
                                                              data.data());
                (hr == S_OK ? accepted : dropped)++;
                racer.join();
            }
        });
    }

    std::vector<std::thread> requesters;
    std::atomic<int> good{0};
    for (int q = 0; q < kRequesters; ++q) {
        requesters.emplace_back([&, q] {
            HRESULT hr = E_FAIL;
            auto requester = RixRequester::Connect(reg.port, hr);
            ASSERT_TRUE(requester);
            requester->SetRequesterAddr(PdRixAddr{{127, 0, 0, 1, 1, 1}, 32905});  // all the same address
            std::vector<uint32_t> ids(kRequestsEach);
            std::vector<std::vector<uint8_t>> sent(kRequestsEach);
            for (int i = 0; i < kRequestsEach; ++i) {
                sent[i] = {uint8_t(q), uint8_t(i), uint8_t(i * 7)};
                ASSERT_EQ(requester->SendReadWrite(0x40000, uint32_t(i), 16, sent[i], ids[i]), S_OK);
            }
            for (int i = kRequestsEach - 1; i >= 0; --i) {
                RixReadWriteAnswer answer;
                ASSERT_EQ(requester->WaitReadWrite(ids[i], 10000, answer), S_OK);
                EXPECT_EQ(answer.result, 0u);
                EXPECT_EQ(answer.data, Expected(uint32_t(i), sent[i]));
                ++good;
            }
        });
    }
    for (auto& t : requesters) t.join();
    for (auto& t : answerers) t.join();
    EXPECT_EQ(good.load(), int(total));
    EXPECT_EQ(accepted.load(), int(total));
    EXPECT_EQ(dropped.load(), int(total));
}

// Requesters that come and go while answers are given for them.
TEST(RixServerConcurrency, RequestersLeavingWhileTheirAnswersGoOut) {
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    // Each request is answered by a thread of its own that holds its own responder reference, as a queued
    // command does.
    std::mutex answersLock;
    std::vector<std::thread> answers;
    reg.sink->SetRule([&](const SinkRequest& r) {
        IPdRixResponder* responder = reg.responder;
        responder->AddRef();
        std::lock_guard<std::mutex> guard(answersLock);
        answers.emplace_back([responder, r] {
            responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, ULONG(r.data.size()), r.data.data());
            responder->Release();
        });
        return S_OK;
    });
    std::vector<std::thread> requesters;
    for (int q = 0; q < kRequesters; ++q) {
        requesters.emplace_back([&] {
            for (int round = 0; round < 8; ++round) {
                HRESULT hr = E_FAIL;
                auto requester = RixRequester::Connect(reg.port, hr);
                ASSERT_TRUE(requester);
                uint32_t id = 0;
                for (int i = 0; i < 8; ++i) requester->SendReadWrite(1, 2, 4, {1, 2, 3, 4}, id);
                RixReadWriteAnswer answer;
                EXPECT_EQ(requester->WaitReadWrite(id, 10000, answer), S_OK);
            }
        });
    }
    for (auto& t : requesters) t.join();
    std::lock_guard<std::mutex> guard(answersLock);
    for (auto& t : answers) t.join();
}

// Answers given from several threads at once to requesters that read nothing, while their connections are
// closed for a full backlog and the registration ends: every answer call returns, none waits for a requester.
TEST(RixServerConcurrency, AnswersRacingTheCloseOfRequestersThatDoNotRead) {
    pdtest::ScopedEnv env({{kRixAnswerBacklogVariable, "2097152"}});
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    std::vector<std::unique_ptr<pdtest::RawRequester>> deaf;
    for (int q = 0; q < kRequesters; ++q) {
        deaf.push_back(std::make_unique<pdtest::RawRequester>(reg.port));
        ASSERT_TRUE(deaf.back()->Open());
        for (int i = 0; i < kRequestsEach; ++i) {
            RixRequest request;
            request.kind = kRixKindReadWrite;
            request.invokeId = uint32_t(i);
            request.readLength = 256 * 1024;
            ASSERT_TRUE(deaf.back()->Send(request));
        }
    }
    const int total = kRequesters * kRequestsEach;
    ASSERT_TRUE(reg.sink->WaitForRequests(size_t(total), 20000));
    std::vector<uint8_t> data(256 * 1024, 0x77);
    std::atomic<int> returned{0};
    std::vector<std::thread> answerers;
    IPdRixResponder* kept = reg.responder;  // the answerers' reference, as queued commands hold one
    kept->AddRef();
    for (int a = 0; a < kAnswerers; ++a) {
        answerers.emplace_back([&] {
            SinkRequest r;
            while (reg.sink->TakeNext(r, 0)) {
                kept->ReadWriteResponse(&r.addr, r.invokeId, S_OK, r.readLength, data.data());
                ++returned;
            }
        });
    }
    // The end of the registration in the middle of the answers.
    while (returned < total / 4) std::this_thread::yield();
    reg.ReleaseServer();
    for (auto& t : answerers) t.join();
    EXPECT_EQ(returned.load(), total);
    kept->Release();
}

}  // namespace
