// How long a controller program's session lives in the real gateway: while the program sends nothing it outlives
// both a server's session time-out and the server's own limit for idle connections, and it never outlives the
// gateway: a stop ends within seconds even while a connect waits on a server that accepts and never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "platform/rix/RixResults.h"
#include "process/CommandsFixture.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using namespace gwcmd;
using namespace std::chrono_literals;

// The suite's peer closes a connection on which nothing arrives for this long (node-opcua's default: 3 minutes),
// whatever the session time-out. Longer than the gateway's longest wait between keep-alives (10 s), so that a
// keep-alive that comes when due is never late on a busy machine.
constexpr int kPeerIdleLimitMs = 15000;

class IdleSessionProcessTest : public CommandsProcessFixture {
protected:
    static void SetUpTestSuite() {
        StartSuiteWithOwnPeer({"--commands", "--idle-timeout", std::to_string(kPeerIdleLimitMs)});
    }
};

TEST_F(IdleSessionProcessTest, ReadByHandleAfterIdlingPastTheSessionTimeOutAndTheServersIdleLimit) {
    struct Session {
        uint32_t requestedTimeoutMs;
        const char* shows;
        uint32_t connection = 0;
        uint32_t handle = 0;
        RixReadWriteAnswer before{};
    };
    Session sessions[] = {
        // 0: the gateway asks for 30 s, which the peer grants; without keep-alives the peer closes the session
        // after 30 s of silence.
        {0, "outlives the session time-out"},
        // An hour, which the peer revises to 50 minutes: keep-alives paced by the session time-out alone would
        // come after the peer has closed the idle connection.
        {3600000, "outlives the server's idle limit"},
    };
    for (Session& s : sessions) {
        RixReadWriteAnswer a = Send(gwcmd::Connect(1, 1, s_peer->endpointUrl(), "idle program", s.requestedTimeoutMs));
        ASSERT_EQ(0u, a.result) << s.shows;
        s.connection = AnswerU32(a.data, 0);
        s.handle = Handle(s.connection, "Scalar.UInt32");
        s.before = Send(Read(s.connection, s.handle, 4));
        ASSERT_EQ(0u, s.before.result) << s.shows;
    }

    // The program sends nothing for longer than the session time-out and three of the peer's idle limits: the
    // idle time is what is tested here.
    std::this_thread::sleep_for(3 * std::chrono::milliseconds(kPeerIdleLimitMs));

    for (const Session& s : sessions) {
        const RixReadWriteAnswer after = Send(Read(s.connection, s.handle, 4));
        EXPECT_EQ(0u, after.result) << s.shows << ": " << std::hex << after.result;
        EXPECT_EQ(s.before.data, after.data) << s.shows;
    }
    EXPECT_EQ(std::string::npos, s_gateway->Log().find("Keep-alive")) << s_gateway->Log();
    for (const Session& s : sessions) EXPECT_EQ(0u, Send(Close(s.connection)).result) << s.shows;
}

// A TCP server on 127.0.0.1 that accepts connections and never sends a byte.
class MuteServer {
public:
    MuteServer() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(m_listen, 8) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~MuteServer() {
        for (int fd : m_accepted) close(fd);
        close(m_listen);
    }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    // Accepts the next connection and waits for its first bytes (the client's Hello); false when none came.
    bool acceptHello(std::chrono::milliseconds timeout) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        m_accepted.push_back(fd);
        pollfd h{fd, POLLIN, 0};
        return poll(&h, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_accepted;
};

class ShutdownProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = FreeLoopbackPort();
        ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
    }
    // Sends a connect on a requester of its own and waits for its answer in the background: the link's result,
    // then the answer.
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> ConnectInBackground(uint32_t connectTimeoutMs) {
        const Request request = gwcmd::Connect(1, 1, server.url(), "stop test", 60000, connectTimeoutMs);
        const uint16_t linkPort = port;
        return std::async(std::launch::async, [request, linkPort] {
            RixReadWriteAnswer answer;
            HRESULT hr = E_FAIL;
            std::unique_ptr<RixRequester> requester = RixRequester::Connect(linkPort, hr);
            if (requester)
                hr = requester->ReadWrite(kIndexGroup, request.offset, request.readLength, request.data, 120000,
                                          answer);
            return std::make_pair(hr, answer);
        });
    }

    MuteServer server;
    GatewayProcess gateway;
    uint16_t port = 0;
};

TEST_F(ShutdownProcessTest, StopEndsAConnectThatWaitsOnAServerThatNeverAnswers) {
    // While the gateway runs, the connect time-out that the program sends is honoured, not cut short.
    const auto start = std::chrono::steady_clock::now();
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> shortConnect = ConnectInBackground(1500);
    // Each connect asks for the server's endpoints first (for 10 s at most), then opens the session's channel.
    ASSERT_TRUE(server.acceptHello(30s));
    ASSERT_TRUE(server.acceptHello(30s));
    ASSERT_EQ(std::future_status::ready, shortConnect.wait_for(60s));
    EXPECT_EQ(0xE4DD0111u, shortConnect.get().second.result);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              1400);

    // A connect that would wait 49 days: the stop ends it, and with it the gateway.
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> endless = ConnectInBackground(0xFFFFFFFFu);
    ASSERT_TRUE(server.acceptHello(30s));
    ASSERT_TRUE(server.acceptHello(30s));
    const auto stopAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(gateway.Stop()) << "the gateway did not end by itself\n" << gateway.Log();
    const long long stoppedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAt).count();
    EXPECT_LT(stoppedMs, 20000) << "ms from the stop signal to the gateway's end";
    // The link to the controller programs ends first: the requester sees its connection end without an answer.
    ASSERT_EQ(std::future_status::ready, endless.wait_for(60s));
    const auto [link, answer] = endless.get();
    EXPECT_EQ(RIX_E_CONNECTION_LOST, link) << std::hex << link << " answer " << answer.result;

    // The shutdown's lines in their order, the connect failed in between.
    const std::string log = gateway.Log();
    const size_t shutting = log.find("Shutting down server...");
    const size_t failed = log.find("** CmdLog: FAILED connect", shutting);
    const size_t done = log.find("Shutdown DONE.", shutting);
    ASSERT_NE(std::string::npos, shutting) << log;
    EXPECT_NE(std::string::npos, failed) << log;
    EXPECT_NE(std::string::npos, done) << log;
    EXPECT_LT(failed, done) << log;
}

}  // namespace
}  // namespace pdtest
