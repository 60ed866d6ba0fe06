// The server component against requesters that misbehave: connections that stay idle, frames that stop
// midway, requesters that leave their answers unread. Each limit is set small through its setting.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixTestSink.h"
#include "rixclient/RixRequester.h"
#include "support/RawRequester.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;

// The component's log lines while it lives.
class LogLines {
public:
    LogLines() {
        RixSetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { RixSetLogSink(nullptr); }
    size_t Count(const std::string& part) {
        std::lock_guard<std::mutex> guard(lock_);
        size_t n = 0;
        for (const std::string& line : lines_) n += line.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

std::unique_ptr<RixRequester> Connect(uint16_t port) {
    HRESULT hr = E_FAIL;
    return RixRequester::Connect(port, hr);
}

bool Served(RixRequester& requester) {
    RixStateAnswer state;
    return requester.ReadState(kWaitMs, state) == S_OK && state.result == 0;
}

// Sends a ReadWrite request for `count` answers of the largest size, which it then leaves unread.
void AskForLargeAnswers(pdtest::RawRequester& requester, int count) {
    for (int i = 0; i < count; ++i) {
        RixRequest request;
        request.kind = kRixKindReadWrite;
        request.invokeId = uint32_t(i);
        request.readLength = kRixMaxData;
        if (!requester.Send(request)) return;
    }
}

TEST(RixServerLimits, AFullTableMakesRoomByClosingTheConnectionThatSentLeastRecently) {
    pdtest::ScopedEnv env({{kRixMaxConnectionsVariable, "3"}});
    LogLines log;
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);

    auto busy = Connect(reg.port);
    ASSERT_TRUE(busy);
    uint32_t busyId = 0;
    ASSERT_EQ(busy->SendReadWrite(1, 1, 4, {}, busyId), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(1));
    pdtest::RawRequester silent(reg.port);  // never sends a byte
    ASSERT_TRUE(silent.Open());
    auto recent = Connect(reg.port);
    ASSERT_TRUE(recent);
    ASSERT_TRUE(Served(*recent));

    // A fourth connection: the silent one goes; the one with a request in flight and the recent one stay.
    auto newcomer = Connect(reg.port);
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(Served(*newcomer));
    EXPECT_TRUE(silent.ClosedByPeer());
    EXPECT_TRUE(Served(*recent));
    SinkRequest r = reg.sink->Take();
    EXPECT_EQ(reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, 0, nullptr), S_OK);
    RixReadWriteAnswer answer;
    EXPECT_EQ(busy->WaitReadWrite(busyId, kWaitMs, answer), S_OK);
    EXPECT_EQ(log.Count("to make room"), 1u);

    // Every connection waits for an answer: a further one is refused, and the others go on.
    uint32_t ids[3] = {0, 0, 0};
    ASSERT_EQ(busy->SendReadWrite(1, 1, 4, {}, ids[0]), S_OK);
    ASSERT_EQ(recent->SendReadWrite(1, 1, 4, {}, ids[1]), S_OK);
    ASSERT_EQ(newcomer->SendReadWrite(1, 1, 4, {}, ids[2]), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(3));
    auto refused = Connect(reg.port);
    ASSERT_TRUE(refused);
    RixStateAnswer state;
    EXPECT_EQ(refused->ReadState(kWaitMs, state), RIX_E_CONNECTION_LOST);
    EXPECT_EQ(log.Count("refused"), 1u);
    EXPECT_TRUE(Served(*recent));
}

// A frame must arrive whole within the frame time-out of its first byte, however its bytes trickle in.
TEST(RixServerLimits, FramesThatStopOrTrickleAreClosedAfterTheFrameTimeout) {
    pdtest::ScopedEnv env({{kRixFrameTimeoutVariable, "1000"}});
    LogLines log;
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    auto good = Connect(reg.port);
    ASSERT_TRUE(good);

    // The largest frame announced, 100 bytes of it sent.
    pdtest::RawRequester stalled(reg.port);
    ASSERT_TRUE(stalled.Open());
    std::vector<uint8_t> start(4 + 100, 0);
    RixPutU32(start.data(), kRixMaxFrameLength);
    start[4] = kRixKindIndication1;
    Clock::time_point sent = Clock::now();
    ASSERT_TRUE(stalled.SendBytes(start));

    // A frame whose bytes keep coming, one every 50 ms, too slowly to end in time.
    pdtest::RawRequester trickling(reg.port);
    ASSERT_TRUE(trickling.Open());
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        std::vector<uint8_t> frame = start;
        for (size_t i = 0; i < frame.size() && !stop; ++i) {
            if (!trickling.SendBytes({frame[i]})) return;
            std::this_thread::sleep_for(50ms);
        }
    });

    EXPECT_TRUE(Served(*good));
    EXPECT_TRUE(stalled.ClosedByPeer());
    EXPECT_GE(Clock::now() - sent, 1s);
    EXPECT_TRUE(trickling.ClosedByPeer());
    stop = true;
    trickle.join();
    EXPECT_TRUE(Served(*good));
    EXPECT_EQ(log.Count("was not complete"), 2u);
}

// Answers to a requester that does not read never make the answering thread wait, never hold up other
// requesters, and do not delay the end of the registration; a backlog beyond its limit closes the connection.
TEST(RixServerLimits, AnswersToARequesterThatDoesNotReadNeitherWaitNorDelayOthersOrShutdown) {
    pdtest::ScopedEnv env({{kRixSendTimeoutVariable, "60000"}, {kRixAnswerBacklogVariable, "16777216"}});
    LogLines log;
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    auto good = Connect(reg.port);
    ASSERT_TRUE(good);

    pdtest::RawRequester deaf(reg.port);
    ASSERT_TRUE(deaf.Open());
    constexpr int kAnswers = 8;
    AskForLargeAnswers(deaf, kAnswers);
    ASSERT_TRUE(reg.sink->WaitForRequests(kAnswers));
    std::vector<uint8_t> data(kRixMaxData, 0xA5);
    Clock::time_point before = Clock::now();
    for (int i = 0; i < kAnswers; ++i) {
        SinkRequest r = reg.sink->Take();
        EXPECT_EQ(reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, ULONG(data.size()), data.data()), S_OK);
    }
    // 8 MiB of answers lie untaken; the socket took a part, the rest waits in the connection's backlog.
    EXPECT_LT(Clock::now() - before, 20s);
    EXPECT_TRUE(Served(*good));

    before = Clock::now();
    reg.ReleaseServer();
    EXPECT_LT(Clock::now() - before, 20s);  // far below the send time-out of 60 s
    // The answers that still waited in the backlog went with the connection.
    int read = 0;
    RixAnswer answer;
    while (deaf.Read(answer)) ++read;
    EXPECT_LT(read, kAnswers);
}

TEST(RixServerLimits, ARequesterThatTakesNoAnswerForTheSendTimeoutIsClosed) {
    pdtest::ScopedEnv env({{kRixSendTimeoutVariable, "1000"}, {kRixAnswerBacklogVariable, "16777216"}});
    LogLines log;
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    std::vector<uint8_t> data(kRixMaxData, 0x3C);
    reg.sink->SetRule([&](const SinkRequest& r) {
        return reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, r.readLength, data.data());
    });
    pdtest::RawRequester deaf(reg.port);
    ASSERT_TRUE(deaf.Open());
    Clock::time_point asked = Clock::now();
    AskForLargeAnswers(deaf, 8);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return log.Count("answers were not taken") == 1; }, 20s));
    EXPECT_GE(Clock::now() - asked, 1s);
    int read = 0;
    RixAnswer answer;
    while (deaf.Read(answer)) ++read;
    EXPECT_LT(read, 8);
    auto good = Connect(reg.port);
    ASSERT_TRUE(good);
    EXPECT_TRUE(Served(*good));
}

TEST(RixServerLimits, ARequesterThatLeavesMoreThanTheBacklogUntakenIsClosed) {
    pdtest::ScopedEnv env({{kRixSendTimeoutVariable, "2000"}});
    LogLines log;
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    std::vector<uint8_t> data(kRixMaxData, 0x3C);
    reg.sink->SetRule([&](const SinkRequest& r) {
        reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, r.readLength, data.data());
        return S_OK;
    });
    auto good = Connect(reg.port);
    ASSERT_TRUE(good);
    pdtest::RawRequester deaf(reg.port);
    ASSERT_TRUE(deaf.Open());
    // 64 MiB of answers asked for, none read: the kernel's buffers and the 4 MiB backlog take a part, then
    // the connection is closed.
    AskForLargeAnswers(deaf, 64);
    EXPECT_TRUE(Served(*good));
    EXPECT_TRUE(pdtest::WaitUntil([&] { return log.Count("answers untaken") == 1; }, 20s));
    EXPECT_TRUE(deaf.ClosedByPeer());
    EXPECT_TRUE(Served(*good));
}

// The link's buffers for all connections together: requests still arriving beyond them close the connection
// whose request started the longest ago; answers held back beyond them close the connection they are for.
TEST(RixServerLimits, TheLinksBuffersForAllConnectionsTogetherAreBounded) {
    const std::string budget = std::to_string(2 * (4 + uint64_t(kRixMaxFrameLength)));
    pdtest::ScopedEnv env({{kRixBufferVariable, budget},
                           {kRixFrameTimeoutVariable, "60000"},
                           {kRixAnswerBacklogVariable, "16777216"}});
    LogLines log;
    RegisteredServer reg;
    ASSERT_EQ(reg.hr, S_OK);
    auto good = Connect(reg.port);
    ASSERT_TRUE(good);

    // Three requests of the largest size, each stopped after 900 000 bytes: the third passes the budget.
    std::vector<uint8_t> start(4 + 900000, 0);
    RixPutU32(start.data(), kRixMaxFrameLength);
    start[4] = kRixKindIndication1;
    std::vector<std::unique_ptr<pdtest::RawRequester>> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(std::make_unique<pdtest::RawRequester>(reg.port));
        ASSERT_TRUE(stalled.back()->Open());
        ASSERT_TRUE(stalled.back()->SendBytes(start));
        if (i == 0) {
            ASSERT_TRUE(Served(*good));  // the first has been taken in before the others start
        }
    }
    EXPECT_TRUE(stalled[0]->ClosedByPeer());
    EXPECT_TRUE(pdtest::WaitUntil([&] { return log.Count("requests arriving on all connections") == 1; }, 20s));
    EXPECT_TRUE(Served(*good));
    stalled.clear();

    std::vector<uint8_t> data(kRixMaxData, 0x3C);
    reg.sink->SetRule([&](const SinkRequest& r) {
        return reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, r.readLength, data.data());
    });
    pdtest::RawRequester deaf(reg.port);
    ASSERT_TRUE(deaf.Open());
    AskForLargeAnswers(deaf, 16);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return log.Count("answers held back for all requesters") == 1; }, 20s));
    EXPECT_TRUE(deaf.ClosedByPeer());
    EXPECT_TRUE(Served(*good));
}

}  // namespace
