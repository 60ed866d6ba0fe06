// The stop of the real gateway while servers hold it up. The groups stop one after another, each within a wait
// of its own; then the link to the controller programs ends (a command in flight gets no answer) before any
// session is closed; the sessions of the connection map are closed all at once within one shared wait, so that
// servers that stopped answering cannot stretch it past seconds, while a server that answers still gets its
// CloseSession; a connect that its server completes once the stop has begun leaves no session behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/rix/RixResults.h"
#include "process/CommandsFixture.h"
#include "support/Wait.h"
#include "uastack/FakeServer.h"
#include "uastack/LargeAnswerServer.h"
#include "uastack/codec/StructCodec.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDisconnectFailed = "** UaSession::disconnect failed!";
// The stop's own bounds: each group 10 s, the link's thread 10 s, the sessions' close 5 s together, the
// controller connects' thread 10 s; with generous room for a busy machine.
constexpr auto kGroupStop = 10s, kLinkStop = 10s, kSessionsClose = 5s, kFactoryStop = 10s, kRoom = 10s;
constexpr std::chrono::milliseconds StopBound(int groups) {
    return groups * kGroupStop + kLinkStop + kSessionsClose + kFactoryStop + kRoom;
}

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

// A server of one plain session (the large-answer script with small answers) that writes whatever it is sent, and
// holds back the answer to every Read of a node of namespace 1, and to CloseSession if asked, until `hold` has
// passed or the test lets go. It notes when such a Read and a CloseSession arrive.
class HoldingServer {
public:
    // Runs on the server's thread when a CloseSession arrives, before it is answered.
    using OnClose = std::function<void()>;

    explicit HoldingServer(std::chrono::milliseconds readHold, bool holdClose = false, OnClose onClose = nullptr)
        : m_readHold(readHold), m_holdClose(holdClose), m_onClose(std::move(onClose)) {}
    ~HoldingServer() { LetGo(); }

    std::string url() const { return m_server.url(); }
    int HeldReads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_heldReads;
    }
    bool CloseArrived() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_closes > 0;
    }
    void LetGo() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_letGo = true;
        m_changed.notify_all();
    }

private:
    static bool ReadsNamespaceOne(const FakeRequest& r) {
        using namespace uastack;
        if (r.requestTypeId != services::ReadRequest::description().binaryEncodingId) return false;
        services::ReadRequest req;
        codec::BinaryDecoder d(r.body.data(), r.body.size());
        if (!codec::decodeValue(d, req)) return false;
        for (const UaReadValueId& node : req.NodesToRead)
            if (node.NodeId.namespaceIndex() == 1) return true;
        return false;
    }
    void Hold(std::chrono::milliseconds hold) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, hold, [this] { return m_letGo; });
    }
    std::vector<OpcUa_Byte> Answer(const FakeRequest& r, OpcUa_UInt32& sequence) {
        using namespace uastack;
        if (r.requestTypeId == services::WriteRequest::description().binaryEncodingId) {
            services::WriteRequest req;
            codec::BinaryDecoder d(r.body.data(), r.body.size());
            if (!codec::decodeValue(d, req)) return {};
            services::WriteResponse resp;
            resp.Results.assign(req.NodesToWrite.size(), UaStatusCode(OpcUa_Good));
            return FakeServer::msgChunk(encodeMessage(resp), r.requestId, sequence++);
        }
        if (ReadsNamespaceOne(r)) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                ++m_heldReads;
            }
            Hold(m_readHold);
        } else if (r.requestTypeId == services::CloseSessionRequest::description().binaryEncodingId) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                ++m_closes;
            }
            if (m_onClose) m_onClose();
            if (m_holdClose) Hold(120s);
        }
        return m_inner(r, sequence);
    }

    const std::chrono::milliseconds m_readHold;
    const bool m_holdClose;
    const OnClose m_onClose;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_letGo = false;  // guarded by m_lock
    int m_heldReads = 0;   // guarded by m_lock
    int m_closes = 0;      // guarded by m_lock
    FakeServer::Script m_inner = LargeAnswerScript(LargeAnswers());
    FakeServer m_server{FakeServer::Mode::Scripted,
                        [this](const FakeRequest& r, OpcUa_UInt32& sequence) { return Answer(r, sequence); }};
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

    // Sends a command on a requester of its own and waits for its answer in the background: the link's result,
    // then the answer.
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> SendInBackground(const gwcmd::Request& request) {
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
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> ConnectInBackground(const std::string& url) {
        return SendInBackground(gwcmd::Connect(1, 1, url, "stop test", 60000, 60000));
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

// A command in flight on a server that holds its answer when the stop begins: the link to the controller
// programs ends first, so its requester sees the connection end without an answer, and only then do the
// sessions' CloseSession requests go out.
TEST_F(StopProcessTest, TheLinkEndsWithoutAnAnswerBeforeAnySessionIsClosed) {
    HoldingServer slow(120s);
    std::promise<void> linkEnded;
    std::shared_future<void> ended = linkEnded.get_future().share();
    std::atomic<int> closes{0}, closesAfterTheLinkEnded{0};
    // A CloseSession that comes before the link ends is noted as such; one that comes after it finds the end
    // noted at once. The wait is the shortest the stop would take to close sessions before the link.
    HoldingServer watched(0ms, false, [&] {
        ++closes;
        if (ended.wait_for(3s) == std::future_status::ready) ++closesAfterTheLinkEnded;
    });
    const uint32_t onSlow = Open(slow.url());
    ASSERT_NE(0u, onSlow);
    ASSERT_NE(0u, Open(watched.url()));
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> inFlight =
        SendInBackground(gwcmd::NodeHandle(onSlow, {1, 1, "big"}));
    ASSERT_TRUE(WaitUntil([&] { return slow.HeldReads() > 0; }, 60s)) << gateway.Log();

    std::future<bool> stopped = std::async(std::launch::async, [this] { return gateway.Stop(); });
    ASSERT_EQ(std::future_status::ready, inFlight.wait_for(60s));
    const auto [link, answer] = inFlight.get();
    linkEnded.set_value();
    EXPECT_EQ(RIX_E_CONNECTION_LOST, link) << std::hex << link << " answer " << answer.result;
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(StopBound(0)));
    EXPECT_TRUE(stopped.get()) << gateway.Log();
    EXPECT_EQ(1, closes.load());
    EXPECT_EQ(1, closesAfterTheLinkEnded.load()) << "a CloseSession went out while the link still stood";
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

// A connect in flight when the stop begins: its requester sees the link end without an answer; its server,
// which completes the session once the stop refuses connects, gets that session closed at once.
TEST_F(ConnectAtStopProcessTest, AConnectInFlightGetsNoAnswerAndLeavesNoSessionBehind) {
    // A session whose CloseSession the server holds back: while it waits, the stop is closing the sessions and
    // refusing connects.
    HoldingServer closing(0ms, true);
    ASSERT_NE(0u, Open(closing.url()));
    std::future<std::pair<HRESULT, RixReadWriteAnswer>> inFlight = ConnectInBackground(server.url());
    ASSERT_TRUE(WaitUntil([&] { return held.CreateSessionArrived(); }, 60s)) << gateway.Log();

    std::future<bool> stopped = std::async(std::launch::async, [this] { return gateway.Stop(); });
    ASSERT_EQ(std::future_status::ready, inFlight.wait_for(60s));
    const auto [inFlightLink, inFlightAnswer] = inFlight.get();
    EXPECT_EQ(RIX_E_CONNECTION_LOST, inFlightLink) << std::hex << inFlightLink << " answer " << inFlightAnswer.result;
    ASSERT_TRUE(WaitUntil([&] { return closing.CloseArrived(); }, 60s)) << gateway.Log();
    // The server answers the connect in flight now, during the stop.
    held.Release();
    EXPECT_TRUE(WaitUntil([&] { return held.Closes() > 0; }, 60s)) << gateway.Log();
    closing.LetGo();
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(StopBound(0)));
    EXPECT_TRUE(stopped.get()) << gateway.Log();

    // The session that the server made after the stop began was closed, not left to time out.
    EXPECT_EQ(1, held.Closes());
    const StopLines lines(gateway.Log());
    ASSERT_NE(std::string::npos, lines.shutting) << lines.text;
    ASSERT_NE(std::string::npos, lines.done) << lines.text;
    EXPECT_EQ(std::string::npos, lines.text.find("SUCCESS connect", lines.shutting)) << lines.text;
    EXPECT_EQ(1u, lines.CountWithinStop("** CmdLog: FAILED connect")) << lines.text;
}

// Two groups: Slow reads from a server that answers value reads after 6 s, Idle from one that answers at once.
// The stop while Slow's read waits gives each group a wait of its own, one after the other, before anything
// else stops; a connect that arrives meanwhile succeeds and is closed with the other sessions.
class GroupsStopProcessTest : public ::testing::Test {
protected:
    static constexpr auto kSlowRead = 6s;

    void SetUp() override {
        answering = CommandsPeer(&why);
        ASSERT_NE(nullptr, answering) << why;
        std::ostringstream config;
        config << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UATRConfig>\n";
        for (const auto& [name, server] : {std::make_pair("Slow", &slow), std::make_pair("Idle", &idle)}) {
            config << "  <UaSession SessionId=\"" << name << "\" Url=\"" << server->url() << "\" TimeSuspend=\"2000\">\n"
                   << "    <UaItem ItemId=\"" << name << "In\" NodeId=\"big\" Namespace=\"" << kLargeAnswerNamespace
                   << "\"/>\n"
                   << "    <UaItem ItemId=\"" << name << "Out\" NodeId=\"sink\" Namespace=\"" << kLargeAnswerNamespace
                   << "\"/>\n  </UaSession>\n";
        }
        for (const char* name : {"Slow", "Idle"})
            config << "  <Group Type=\"1\" Id=\"" << name << "\" Interval=\"200\">\n    <ItemPair Item1=\"" << name
                   << "In\" Item2=\"" << name << "Out\"/>\n  </Group>\n";
        config << "</UATRConfig>\n";
        WriteFileBytes(gateway.Dir().File("clientconfig.xml"), config.str());
        port = FreeLoopbackPort();
        ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
        HRESULT hr = E_FAIL;
        requester = RixRequester::Connect(port, hr);
        ASSERT_TRUE(requester) << std::hex << hr;
    }

    HoldingServer slow{kSlowRead};
    HoldingServer idle{0ms};
    UaPeer* answering = nullptr;
    std::string why;
    GatewayProcess gateway;
    uint16_t port = 0;
    std::unique_ptr<RixRequester> requester;
};

TEST_F(GroupsStopProcessTest, EachGroupStopsInItsOwnWaitBeforeTheServerShutsDown) {
    // Idle has cycled, and Slow's read waits on its server.
    ASSERT_TRUE(WaitUntil([&] { return idle.HeldReads() > 1; }, 60s)) << gateway.Log();
    const int slowReads = slow.HeldReads();
    ASSERT_TRUE(WaitUntil([&] { return slow.HeldReads() > slowReads; }, 60s)) << gateway.Log();
    const auto closesOfClients = [&] {
        const std::vector<std::string> closed = answering->closedSessions();
        return std::count(closed.begin(), closed.end(), "CloseSession");
    };
    const auto closesBefore = closesOfClients();

    std::future<bool> stopped = std::async(std::launch::async, [this] { return gateway.Stop(); });
    // A program connects while Slow stops.
    ASSERT_TRUE(WaitUntil([&] { return gateway.Log().find("Stopping group Slow") != std::string::npos; }, 60s));
    const gwcmd::Request connect = gwcmd::Connect(1, 1, answering->endpointUrl(), "stop test");
    RixReadWriteAnswer answer;
    EXPECT_EQ(S_OK, requester->ReadWrite(gwcmd::kIndexGroup, connect.offset, connect.readLength, connect.data,
                                         kCommandWaitMs, answer));
    EXPECT_EQ(0u, answer.result) << std::hex << answer.result;
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(StopBound(2)));
    EXPECT_TRUE(stopped.get()) << gateway.Log();
    // It was closed with the other sessions.
    EXPECT_TRUE(WaitUntil([&] { return closesOfClients() > closesBefore; }, 30s))
        << lastLines(answering->logFile(), 20);

    // The groups' lines in their order, then the server's: no group failed, none is stopped again later.
    const std::string log = gateway.Log();
    const std::vector<std::string> order = {"Stopping group Slow",   "Group Slow has stopped.",
                                            "Stopping group Idle",   "Group Idle has stopped.",
                                            "Shutting down server...", "Shutdown DONE."};
    size_t at = 0;
    for (const std::string& line : order) {
        const size_t found = log.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " in its place\n" << log;
        at = found;
    }
    EXPECT_EQ(std::string::npos, log.find("failed to stop")) << log;
    const size_t shutting = log.find("Shutting down server...");
    for (const char* groupLine : {"Stopping group", "has stopped.", "failed to stop"})
        EXPECT_EQ(std::string::npos, log.find(groupLine, shutting)) << groupLine << "\n" << log;
    const size_t connected = log.find("SUCCESS connect");
    EXPECT_LT(log.find("Stopping group Slow"), connected) << log;
    EXPECT_LT(connected, shutting) << log;
}

}  // namespace
}  // namespace pdtest
