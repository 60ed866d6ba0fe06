// The client component against a controller stand-in on the loopback link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "platform/rix/RixTestSink.h"
#include "rixclient/RixControllerStandIn.h"

namespace {

const BYTE kNetId[6] = {5, 12, 34, 56, 1, 1};
constexpr USHORT kPort = 851;

// The controller's rule: the answer is the write data reversed, cut to the read length; index group 0xBAD
// answers with a failure; index group 0x5117 answers with more bytes than asked for.
RixStandInReply Reverse(const RixStandInRequest& r) {
    RixStandInReply reply;
    if (r.indexGroup == 0xBAD) {
        reply.result = 0x710;
        return reply;
    }
    reply.data.assign(r.data.rbegin(), r.data.rend());
    reply.data.resize(r.indexGroup == 0x5117 ? r.readLength + 1 : std::min<size_t>(reply.data.size(), r.readLength));
    return reply;
}

// A loopback port that nothing listens on (the system's pick, let go again); 0 when there is none.
uint16_t UnusedPort() {
    uint16_t port = 0;
    int err = 0;
    int probe = RixListenLoopback(0, port, err);
    if (probe < 0) return 0;
    RixClose(probe);
    return port;
}

// A route table in a temporary file, named by the variable for the test's length.
class RouteTable {
public:
    RouteTable() {
        char name[] = "/tmp/pdrixroutesXXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path_ = name;
        setenv(kRixRoutesVariable, path_.c_str(), 1);
    }
    ~RouteTable() {
        std::remove(path_.c_str());
        unsetenv(kRixRoutesVariable);
    }
    void Write(const std::string& text) { std::ofstream(path_) << text; }
    const std::string& Path() const { return path_; }
    void Route(uint16_t tcpPort) {
        Write("# test controller\n5.12.34.56.1.1:851 = 127.0.0.1:" + std::to_string(tcpPort) + "\n");
    }

private:
    std::string path_;
};

class PdClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IUnknown* unknown = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_PdClient, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown)),
                  S_OK);
        ASSERT_EQ(OleRun(unknown), S_OK);
        ASSERT_EQ(unknown->QueryInterface(IID_IPdClient, reinterpret_cast<void**>(&client)), S_OK);
        unknown->Release();
        RixSetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(logLock);
            log.push_back(line);
        });
    }
    void TearDown() override {
        RixSetLogSink(nullptr);
        if (client != nullptr) client->Release();
        CoUninitialize();
    }
    HRESULT Connect(IPdRixConnection** connection) {
        return client->ConnectTo(kNetId, kPort, 0, connection, 0, MissingVariant(), MissingVariant());
    }

    IPdClient* client = nullptr;
    RouteTable routes;
    std::mutex logLock;
    std::vector<std::string> log;
};

TEST_F(PdClientTest, ReadWriteRoundTrips) {
    RixControllerStandIn controller(Reverse);
    ASSERT_NE(controller.Port(), 0);
    routes.Route(controller.Port());
    IPdRixConnection* connection = nullptr;
    ASSERT_EQ(Connect(&connection), S_OK);
    ASSERT_NE(connection, nullptr);

    const BYTE write[] = {1, 2, 3, 4, 5};
    BYTE read[8] = {0};
    ULONG got = 99;
    EXPECT_EQ(connection->ReadWrite(0xF003, 0, 8, read, 5, write, &got), S_OK);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::vector<BYTE>(read, read + 5), (std::vector<BYTE>{5, 4, 3, 2, 1}));

    // A controller's failure comes back as the call's result.
    EXPECT_EQ(connection->ReadWrite(0xBAD, 0, 8, read, 0, nullptr, &got), PD_HR(0x710u));
    // An answer longer than the read length is refused, and the buffer is left alone.
    std::memset(read, 0xEE, sizeof read);
    EXPECT_EQ(connection->ReadWrite(0x5117, 0, 4, read, 5, write, &got), RIX_E_BAD_ANSWER);
    EXPECT_EQ(read[0], 0xEE);
    // Arguments that cannot be sent.
    EXPECT_EQ(connection->ReadWrite(1, 0, 4, nullptr, 0, nullptr, &got), E_POINTER);
    EXPECT_EQ(connection->ReadWrite(1, 0, 0, nullptr, 4, nullptr, &got), E_POINTER);
    EXPECT_EQ(connection->ReadWrite(1, 0, kRixMaxData + 1, read, 0, nullptr, &got), E_INVALIDARG);

    ULONG state = 0, deviceState = 9;
    EXPECT_EQ(connection->ReadState(&state, &deviceState, nullptr, nullptr), S_OK);
    EXPECT_EQ(state, 5u);
    EXPECT_EQ(deviceState, 0u);
    connection->Release();
}

TEST_F(PdClientTest, ConnectFailures) {
    IPdRixConnection* connection = reinterpret_cast<IPdRixConnection*>(1);
    // No route for the address (a route for another port of the same NetId does not count).
    routes.Write("5.12.34.56.1.1:852 = 127.0.0.1:1\n");
    EXPECT_EQ(Connect(&connection), RIX_E_NO_ROUTE);
    EXPECT_EQ(connection, nullptr);
    // A route table that cannot be read.
    setenv(kRixRoutesVariable, "/nonexistent/rixroutes.ini", 1);
    EXPECT_EQ(Connect(&connection), RIX_E_NO_ROUTE);
    setenv(kRixRoutesVariable, "", 1);
    unsetenv(kRixRoutesVariable);
    RouteTable again;
    // Nothing listens at the route's endpoint.
    const uint16_t freePort = UnusedPort();
    ASSERT_NE(freePort, 0);
    again.Route(freePort);
    EXPECT_EQ(Connect(&connection), RIX_E_REFUSED);
    EXPECT_EQ(connection, nullptr);
    // Arguments.
    EXPECT_EQ(client->ConnectTo(kNetId, kPort, 0, nullptr, 0, MissingVariant(), MissingVariant()), E_POINTER);
    EXPECT_EQ(client->ConnectTo(nullptr, kPort, 0, &connection, 0, MissingVariant(), MissingVariant()), E_POINTER);
    EXPECT_EQ(client->ConnectTo(kNetId, kPort, 1, &connection, 0, MissingVariant(), MissingVariant()),
              E_INVALIDARG);
    std::lock_guard<std::mutex> guard(logLock);
    EXPECT_EQ(log.size(), 4u);  // each connect failure, and the unreadable table, logged once
}

TEST_F(PdClientTest, ControllerThatDisappearsMidRequestFailsTheCallAtOnce) {
    RixControllerStandIn controller([](const RixStandInRequest&) { return RixStandInReply{false, 0, {}}; });
    routes.Route(controller.Port());
    IPdRixConnection* connection = nullptr;
    ASSERT_EQ(Connect(&connection), S_OK);
    ASSERT_EQ(connection->SetTimeout(60000), S_OK);

    auto started = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] {
        BYTE read[4];
        ULONG got = 0;
        return connection->ReadWrite(1, 2, 4, read, 0, nullptr, &got);
    });
    ASSERT_TRUE(controller.WaitForRequests(1, 5000));
    controller.Disappear();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(call.get(), RIX_E_CONNECTION_LOST);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // While it is away, each request fails at once with the refused connect, logged once.
    BYTE read[4];
    ULONG got = 0;
    EXPECT_EQ(connection->ReadWrite(1, 2, 4, read, 0, nullptr, &got), RIX_E_REFUSED);
    EXPECT_EQ(connection->ReadWrite(1, 2, 4, read, 0, nullptr, &got), RIX_E_REFUSED);
    connection->Release();
    std::lock_guard<std::mutex> guard(logLock);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("5.12.34.56.1.1:851"), std::string::npos) << log[0];
}

TEST_F(PdClientTest, ConnectionComesBackWhenTheControllerDoes) {
    uint16_t port = 0;
    IPdRixConnection* connection = nullptr;
    {
        RixControllerStandIn first(Reverse);
        port = first.Port();
        routes.Route(port);
        ASSERT_EQ(Connect(&connection), S_OK);
        first.Disappear();
        BYTE read[1];
        ULONG got = 0;
        EXPECT_NE(connection->ReadWrite(1, 2, 1, read, 0, nullptr, &got), S_OK);
    }
    RixControllerStandIn second(Reverse, port);
    ASSERT_EQ(second.Port(), port);
    const BYTE write[] = {1, 2};
    BYTE read[2] = {0};
    ULONG got = 0;
    EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), S_OK);
    EXPECT_EQ(read[0], 2);
    EXPECT_EQ(read[1], 1);
    connection->Release();
}

// The gateway tries again every cycle while a controller cannot be had, with new connects and with requests on
// a connection it keeps: an outage is logged when it begins and when it ends, a route table problem once for
// each version of the table.
TEST_F(PdClientTest, OutagesAndRouteTableProblemsAreLoggedOnceNotAtEveryAttempt) {
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    const std::string table = "5.12.34.56.1.1:851 = 127.0.0.1:" + std::to_string(port) + "\nnot a route\n";
    routes.Write(table);
    IPdRixConnection* connection = nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(Connect(&connection), RIX_E_REFUSED);

    const BYTE write[] = {1, 2};
    BYTE read[2] = {0};
    ULONG got = 0;
    {
        RixControllerStandIn controller(Reverse, port);
        ASSERT_EQ(controller.Port(), port);
        ASSERT_EQ(Connect(&connection), S_OK);
        EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), S_OK);
        controller.Disappear();
        EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), RIX_E_CONNECTION_LOST);
    }
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), RIX_E_REFUSED);
    RixControllerStandIn back(Reverse, port);
    ASSERT_EQ(back.Port(), port);
    EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), S_OK);
    connection->Release();
    // The table edited, its problem kept: logged again, once.
    routes.Write("# edited\n" + table);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(Connect(&connection), S_OK);
        connection->Release();
    }

    const std::string controller = "controller 5.12.34.56.1.1:851 at 127.0.0.1:" + std::to_string(port);
    std::lock_guard<std::mutex> guard(logLock);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "route table " + routes.Path() + ", line 2: expected <netid>:<port> = 127.0.0.1:<tcp port>",
                       controller + " cannot be reached (0x8007274d)",
                       controller + " is reached again",
                       controller + " cannot be reached (0x8007274d)",
                       controller + " is reached again",
                       "route table " + routes.Path() + ", line 3: expected <netid>:<port> = 127.0.0.1:<tcp port>",
                   }));
}

TEST_F(PdClientTest, UnansweredRequestEndsAfterTheTimeout) {
    RixControllerStandIn controller([](const RixStandInRequest& r) {
        return RixStandInReply{r.indexGroup != 0, 0, {}};  // index group 0 is never answered
    });
    routes.Route(controller.Port());
    IPdRixConnection* connection = nullptr;
    ASSERT_EQ(Connect(&connection), S_OK);
    ULONG timeout = 0;
    EXPECT_EQ(connection->GetTimeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 10000u);
    EXPECT_EQ(connection->SetTimeout(0), E_INVALIDARG);
    ASSERT_EQ(connection->SetTimeout(200), S_OK);
    ULONG got = 0;
    EXPECT_EQ(connection->ReadWrite(0, 0, 0, nullptr, 0, nullptr, &got), RIX_E_TIMEOUT);
    // The connection goes on serving.
    EXPECT_EQ(connection->ReadWrite(1, 0, 0, nullptr, 0, nullptr, &got), S_OK);
    connection->Release();
}

// Group threads share one connection; each call gets its own answer.
TEST(PdClientConcurrency, ThreadsSharingAConnectionEachGetTheirOwnAnswer) {
    RouteTable routes;
    RixControllerStandIn controller(Reverse);
    routes.Route(controller.Port());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IPdClient* client = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_PdClient, nullptr, CLSCTX_ALL, IID_IPdClient,
                               reinterpret_cast<void**>(&client)),
              S_OK);
    IPdRixConnection* connection = nullptr;
    ASSERT_EQ(client->ConnectTo(kNetId, kPort, 0, &connection, 0, MissingVariant(), MissingVariant()), S_OK);
    client->Release();  // the connection outlives the client object

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([connection, t] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            for (int i = 0; i < 100; ++i) {
                const BYTE write[] = {BYTE(t), BYTE(i), BYTE(t ^ i)};
                BYTE read[3] = {0};
                ULONG got = 0;
                ASSERT_EQ(connection->ReadWrite(0x4020, ULONG(i), 3, read, 3, write, &got), S_OK);
                ASSERT_EQ(got, 3u);
                EXPECT_EQ(read[0], BYTE(t ^ i));
                EXPECT_EQ(read[1], BYTE(i));
                EXPECT_EQ(read[2], BYTE(t));
            }
            CoUninitialize();
        });
    }
    for (auto& th : threads) th.join();
    connection->Release();
    CoUninitialize();
}

}  // namespace

TEST_F(PdClientTest, LinkLostBetweenRequestsFailsTheNextRequestOnceBeforeANewLink) {
    uint16_t port = 0;
    IPdRixConnection* connection = nullptr;
    {
        RixControllerStandIn first(Reverse);
        port = first.Port();
        routes.Route(port);
        ASSERT_EQ(Connect(&connection), S_OK);
        first.Disappear();
    }
    RixControllerStandIn second(Reverse, port);
    ASSERT_EQ(second.Port(), port);
    // Whether or not the loss has been seen yet, exactly one request fails on it; the next one gets through
    // on a new link, so a restart of the controller never goes unnoticed.
    const BYTE write[] = {1, 2};
    BYTE read[2] = {0};
    ULONG got = 0;
    EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), RIX_E_CONNECTION_LOST);
    EXPECT_EQ(second.ConnectionsAccepted(), 0u);
    EXPECT_EQ(connection->ReadWrite(1, 2, 2, read, 2, write, &got), S_OK);
    EXPECT_EQ(read[0], 2);
    connection->Release();
}

// The route table is read whenever a link is made, also when a connection makes a new link after it lost the
// old one: a controller that moved to another port is found there once its route says so, and a route that was
// taken out fails the connection's next link.
TEST_F(PdClientTest, NewLinkAfterALossFollowsTheEditedRouteTable) {
    RixControllerStandIn moved(Reverse);
    ASSERT_NE(moved.Port(), 0);
    IPdRixConnection* connection = nullptr;
    {
        RixControllerStandIn first(Reverse);
        routes.Route(first.Port());
        ASSERT_EQ(Connect(&connection), S_OK);
        BYTE read[1];
        ULONG got = 0;
        ASSERT_EQ(connection->ReadWrite(1, 2, 1, read, 0, nullptr, &got), S_OK);  // the controller holds the link
        first.DropConnections();  // the old port still listens: a stale route would be taken without failing
        EXPECT_EQ(connection->ReadWrite(1, 2, 1, read, 0, nullptr, &got), RIX_E_CONNECTION_LOST);
        routes.Route(moved.Port());
        const BYTE write[] = {1, 2};
        BYTE pair[2] = {0};
        EXPECT_EQ(connection->ReadWrite(1, 2, 2, pair, 2, write, &got), S_OK);
        EXPECT_EQ(pair[0], 2);
        EXPECT_EQ(first.ConnectionsAccepted(), 1u);
        EXPECT_EQ(moved.ConnectionsAccepted(), 1u);
    }

    moved.DropConnections();
    BYTE read[1];
    ULONG got = 0;
    EXPECT_EQ(connection->ReadWrite(1, 2, 1, read, 0, nullptr, &got), RIX_E_CONNECTION_LOST);
    routes.Write("# the controller's route taken out\n");
    EXPECT_EQ(connection->ReadWrite(1, 2, 1, read, 0, nullptr, &got), RIX_E_NO_ROUTE);
    EXPECT_EQ(moved.ConnectionsAccepted(), 1u);
    connection->Release();
}
