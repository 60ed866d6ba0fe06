// The stop of the real gateway while servers hold it up: the sessions of the connection map are closed all at
// once within one shared wait, so that servers that stopped answering cannot stretch it past seconds, while a
// server that answers still gets its CloseSession; a connect in flight at the stop is answered as a failed
// connect and leaves no session behind on its server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

#include "process/CommandsFixture.h"
#include "support/Wait.h"
#include "uastack/FakeServer.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kConnectFailed = 0xE4DD0101u;
constexpr const char* kDisconnectFailed = "** UaSession::disconnect failed!";

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The lines of the gateway's stop that the tests look at, by their place in the log.
struct StopLines {
    explicit StopLines(const std::string& log) : text(log) {
        shutting = log.find("Shutting down server...");
        done = log.find("Shutdown DONE.", shutting == std::string::npos ? 0 : shutting);
    }
    // How many lines with this text the log has; each must lie between the two.
    size_t CountWithinStop(const std::string& line) const {
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1), ++count) {
            EXPECT_LT(shutting, at) << line << "\n" << text;
            EXPECT_LT(at, done) << line << "\n" << text;
        }
        return count;
    }
    std::string text;
    size_t shutting = std::string::npos;
    size_t done = std::string::npos;
};

class StopProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        answering = CommandsPeer(&why);
        ASSERT_NE(nullptr, answering) << why;
        port = FreeLoopbackPort();
        ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
        HRESULT hr = E_FAIL;
        requester = RixRequester::Connect(port, hr);
        ASSERT_TRUE(requester) << std::hex << hr;
    }

    // A connect without security; the connection handle, or 0 with a test failure.
    uint32_t Open(const std::string& url) {
        const gwcmd::Request request = gwcmd::Connect(1, 1, url, "stop test");
        RixReadWriteAnswer answer;
        EXPECT_EQ(S_OK, requester->ReadWrite(gwcmd::kIndexGroup, request.offset, request.readLength, request.data,
                                             kCommandWaitMs, answer));
        EXPECT_EQ(0u, answer.result) << std::hex << answer.result << " " << url;
        return answer.result == 0 ? gwcmd::AnswerU32(answer.data, 0) : 0;
    }

    // Sends a connect on a requester of its own and waits for its answer in the background: the link's result,
    // then the answer.
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> ConnectInBackground(const std::string& url) {
        const gwcmd::Request request = gwcmd::Connect(1, 1, url, "stop test", 60000, 60000);
        const uint16_t linkPort = port;
        return std::async(std::launch::async, [request, linkPort] {
            RixReadWriteAnswer answer;
            HRESULT hr = E_FAIL;
            std::unique_ptr<RixRequester> own = RixRequester::Connect(linkPort, hr);
            if (own) hr = own->ReadWrite(gwcmd::kIndexGroup, request.offset, request.readLength, request.data, 120000,
                                         answer);
            return std::make_pair(hr, answer);
        });
    }

    UaPeer* answering = nullptr;
    std::string why;
    GatewayProcess gateway;
    uint16_t port = 0;
    std::unique_ptr<RixRequester> requester;
};

TEST_F(StopProcessTest, ClosesEverySessionAtOnceWhateverTheServersDo) {
    // Twenty sessions on a server that then stops answering (closed one after another, 10 s each: 200 s), and
    // last one on a server that answers.
    UaPeer silent;
    ASSERT_TRUE(silent.start()) << silent.error();
    constexpr int kSilentSessions = 20;
    for (int i = 0; i < kSilentSessions; ++i) ASSERT_NE(0u, Open(silent.endpointUrl())) << i;
    ASSERT_NE(0u, Open(answering->endpointUrl()));
    const auto closesOfClients = [&] {
        const std::vector<std::string> closed = answering->closedSessions();
        return std::count(closed.begin(), closed.end(), "CloseSession");
    };
    const auto closesBefore = closesOfClients();

    ASSERT_EQ(0, kill(silent.pid(), SIGSTOP));
    const auto stopAt = std::chrono::steady_clock::now();
    const bool clean = gateway.Stop();
    const long long stoppedMs = MsSince(stopAt);
    kill(silent.pid(), SIGCONT);
    std::printf("stop with %d sessions on a silent server and one on an answering one: %lld ms\n", kSilentSessions,
                stoppedMs);

    EXPECT_TRUE(clean) << "the gateway did not end by itself\n" << gateway.Log();
    EXPECT_LT(stoppedMs, 15000) << "ms from the stop signal to the gateway's end";
    // The server that answers got its CloseSession.
    EXPECT_TRUE(WaitUntil([&] { return closesOfClients() > closesBefore; }, 30s))
        << lastLines(answering->logFile(), 20);

    // The stop's lines in their order, one failed close per silent session in between.
    const StopLines lines(gateway.Log());
    ASSERT_NE(std::string::npos, lines.shutting) << lines.text;
    ASSERT_NE(std::string::npos, lines.done) << lines.text;
    EXPECT_EQ(static_cast<size_t>(kSilentSessions), lines.CountWithinStop(kDisconnectFailed)) << lines.text;
}

// CreateSession requests wait for the test's word before they are answered; the other session requests are
// answered at once, CloseSession counted.
class HeldCreateSession {
public:
    FakeServer::Script Script() {
        return [this](const FakeRequest& r, OpcUa_UInt32& sequence) -> std::vector<OpcUa_Byte> {
            using namespace uastack::services;
            std::vector<OpcUa_Byte> body;
            if (r.requestTypeId == CreateSessionRequest::description().binaryEncodingId) {
                WaitForRelease();
                CreateSessionResponse resp;
                resp.SessionId = UaNodeId(1, 1);
                resp.AuthenticationToken = UaNodeId(2, 1);
                resp.RevisedSessionTimeout = 60000;
                body = encodeMessage(resp);
            } else if (r.requestTypeId == ActivateSessionRequest::description().binaryEncodingId) {
                body = encodeMessage(ActivateSessionResponse());
            } else if (r.requestTypeId == CloseSessionRequest::description().binaryEncodingId) {
                ++m_closes;
                body = encodeMessage(CloseSessionResponse());
            } else {
                // GetEndpoints of the gateway's look for the server certificate: not needed without security.
                ServiceFault fault;
                fault.ResponseHeader_.ServiceResult = OpcUa_BadServiceUnsupported;
                uastack::codec::BinaryEncoder e(body);
                uastack::codec::encode(e, UaNodeId(397, 0));
                uastack::codec::encodeValue(e, fault);
            }
            return FakeServer::msgChunk(body, r.requestId, sequence++);
        };
    }
    bool CreateSessionArrived() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waiting;
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    int Closes() const { return m_closes; }

private:
    void WaitForRelease() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_waiting = true;
        m_changed.wait_for(guard, 120s, [this] { return m_released; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
    std::atomic<int> m_closes{0};
};

class ConnectAtStopProcessTest : public StopProcessTest {
protected:
    void TearDown() override { held.Release(); }  // before the server's thread is joined

    HeldCreateSession held;
    FakeServer server{FakeServer::Mode::Scripted, held.Script()};
};

TEST_F(ConnectAtStopProcessTest, AConnectInFlightFailsAndLeavesNoSessionBehind) {
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> inFlight = ConnectInBackground(server.url());
    ASSERT_TRUE(WaitUntil([&] { return held.CreateSessionArrived(); }, 60s)) << gateway.Log();

    std::future<bool> stopped = std::async(std::launch::async, [this] { return gateway.Stop(); });
    ASSERT_TRUE(WaitUntil([&] { return gateway.Log().find("Shutting down server...") != std::string::npos; }, 30s));
    // A connect that comes after the stop began goes nowhere near its server.
    const size_t activatedBefore = answering->sessions().size();
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> late = ConnectInBackground(answering->endpointUrl());
    ASSERT_EQ(std::future_status::ready, late.wait_for(60s));
    // The server answers the one in flight now, during the stop.
    held.Release();
    ASSERT_EQ(std::future_status::ready, inFlight.wait_for(60s));
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(60s));
    EXPECT_TRUE(stopped.get()) << gateway.Log();

    // Both requesters have their answer: a failed connect.
    const auto [inFlightLink, inFlightAnswer] = inFlight.get();
    EXPECT_EQ(S_OK, inFlightLink);
    EXPECT_EQ(kConnectFailed, inFlightAnswer.result) << std::hex << inFlightAnswer.result;
    const auto [lateLink, lateAnswer] = late.get();
    EXPECT_EQ(S_OK, lateLink);
    EXPECT_EQ(kConnectFailed, lateAnswer.result) << std::hex << lateAnswer.result;
    EXPECT_EQ(activatedBefore, answering->sessions().size());
    // The session that the server made after the stop began was closed, not left to time out.
    EXPECT_EQ(1, held.Closes());

    const StopLines lines(gateway.Log());
    ASSERT_NE(std::string::npos, lines.shutting) << lines.text;
    ASSERT_NE(std::string::npos, lines.done) << lines.text;
    EXPECT_EQ(std::string::npos, lines.text.find("SUCCESS connect", lines.shutting)) << lines.text;
    EXPECT_EQ(2u, lines.CountWithinStop("** CmdLog: FAILED connect")) << lines.text;
}

}  // namespace
}  // namespace pdtest
