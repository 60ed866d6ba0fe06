// Servers that answer late or not at all after the connect: the keep-alive thread never waits on one of them, so
// the other sessions are kept alive on time; a call waits no longer than its own time-out; and a connection that
// stopped answering is noticed once and given up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "uastack/KeepAliveServer.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

UaStatus connect(UaSession& session, const std::string& url, UaSessionCallback* callback) {
    SessionSecurityInfo security;
    return session.connect(UaString(url), testConnectInfo(), security, callback);
}

UaStatus readOnce(UaSession& session, OpcUa_UInt32 callTimeoutMs) {
    ServiceSettings settings;
    settings.callTimeout = callTimeoutMs;
    UaDataValues values;
    UaDiagnosticInfos diags;
    return session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags);
}

// A server's session lives 30 s, so a keep-alive or renewal may go unanswered for 10 s; its tokens live 8 s, so
// the first renewal is asked for 6 s after the connect, and the old token serves calls for 2 s more.
constexpr double kSlowSessionTimeoutMs = 30000;
constexpr OpcUa_UInt32 kSlowLifetimeMs = 8000;

TEST(SilentServerConcurrency, ServersThatDoNotAnswerRenewalsHoldUpNoOtherSessionsKeepAlive) {
    // 25 servers never answer a renewal, 25 answer it after 10 s: a keep-alive thread that waited for those answers
    // would leave the healthy session without keep-alives for minutes.
    constexpr int kSlowServers = 50;
    std::vector<std::unique_ptr<KeepAliveServer>> slowServers;
    std::vector<std::unique_ptr<KeepAliveCallback>> slowCallbacks;
    std::vector<std::unique_ptr<UaSession>> slowSessions;
    for (int i = 0; i < kSlowServers; ++i) {
        const auto renewals = i % 2 ? KeepAliveServer::Renewals::Late : KeepAliveServer::Renewals::Never;
        slowServers.push_back(
            std::make_unique<KeepAliveServer>(kSlowSessionTimeoutMs, kSlowLifetimeMs, nullptr, false, renewals));
        slowCallbacks.push_back(std::make_unique<KeepAliveCallback>());
        slowSessions.push_back(std::make_unique<UaSession>());
        ASSERT_TRUE(connect(*slowSessions.back(), slowServers.back()->url(), slowCallbacks.back().get()).isGood());
    }
    // The healthy session wants a keep-alive every second and is gone after three without one.
    constexpr double kHealthyTimeoutMs = 3000;
    KeepAliveServer healthy(kHealthyTimeoutMs, 600000);
    KeepAliveCallback healthyCallback;
    UaSession healthySession;
    const Clock::time_point connected = Clock::now();
    ASSERT_TRUE(connect(healthySession, healthy.url(), &healthyCallback).isGood());

    // Past the slow servers' renewals and the 10 s in which their answers may still come.
    ASSERT_TRUE(WaitUntil([&] { return healthy.keepAlives().size() >= 18; }, 120s));
    std::vector<Clock::time_point> keepAlives = healthy.keepAlives();
    keepAlives.insert(keepAlives.begin(), connected);
    for (size_t i = 1; i < keepAlives.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(keepAlives[i] - keepAlives[i - 1]);
        EXPECT_LT(gap.count(), kHealthyTimeoutMs) << "keep-alive " << i << " came after the session's end";
    }
    for (const auto& server : slowServers) EXPECT_GE(server->renewalRequests(), 1u);
    EXPECT_TRUE(readOnce(healthySession, 30000).isGood());
    EXPECT_TRUE(healthyCallback.reports().empty());
    // A renewal that is never answered means the connection is gone: noticed once, when the bound has passed.
    for (int i = 0; i < kSlowServers; i += 2) {
        ASSERT_TRUE(WaitUntil([&] { return !slowCallbacks[i]->reports().empty(); }, 60s)) << "server " << i;
        EXPECT_EQ(slowCallbacks[i]->reports(), std::vector<OpcUa_StatusCode>{OpcUa_BadTimeout}) << "server " << i;
    }
}

TEST(SilentServerConcurrency, CallWaitsOnAnUnansweredRenewalNoLongerThanItsOwnTimeOut) {
    for (const auto renewals : {KeepAliveServer::Renewals::Never, KeepAliveServer::Renewals::Late}) {
        SCOPED_TRACE(renewals == KeepAliveServer::Renewals::Never ? "never answered" : "answered after 10 s");
        KeepAliveServer server(kSlowSessionTimeoutMs, kSlowLifetimeMs, nullptr, false, renewals);
        KeepAliveCallback callback;
        UaSession session;
        ASSERT_TRUE(connect(session, server.url(), &callback).isGood());
        ASSERT_TRUE(WaitUntil([&] { return server.renewalRequests() >= 1; }, 30s));
        const Clock::time_point start = Clock::now();
        const UaStatus s = readOnce(session, 1000);
        // The server that never answers the renewal answers the Read; the late one holds it up as well.
        EXPECT_EQ(s.code(), renewals == KeepAliveServer::Renewals::Never ? OpcUa_Good : OpcUa_BadTimeout);
        EXPECT_LT(msSince(start), 5000) << "the call waited for the renewal past its own time-out";
    }
}

TEST(SilentServerConcurrency, ServerThatStopsAnsweringIsNoticedOnceAndTheNextCallFailsAtOnce) {
    // The session lives 3 s: a keep-alive after 1 s, and one that has no answer 3 s later means the connection is
    // gone.
    KeepAliveServer server(3000, 600000, [](const services::ResponseHeader&) { return FakeServer::noAnswer(); });
    KeepAliveCallback callback;
    UaSession session;
    ASSERT_TRUE(connect(session, server.url(), &callback).isGood());
    ASSERT_TRUE(WaitUntil([&] { return !callback.reports().empty() && SessionKeepAlive::instance().count() == 0; },
                          30s));
    EXPECT_EQ(callback.reports(), std::vector<OpcUa_StatusCode>{OpcUa_BadTimeout});
    EXPECT_EQ(server.keepAlives().size(), 1u);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(readOnce(session, 30000).code(), OpcUa_BadServerNotConnected);
    EXPECT_LT(msSince(start), 5000) << "the call waited on a connection that was known to be gone";
    EXPECT_EQ(session.serverStatus(), UaClient::ConnectionErrorApiReconnect);
    EXPECT_EQ(server.reads(), 0u);
}

// A server that sends the first 3 bytes of each keep-alive's answer and then nothing more, the connection kept
// open.
std::unique_ptr<KeepAliveServer> stallingServer(double sessionTimeoutMs) {
    auto server = std::make_unique<KeepAliveServer>(sessionTimeoutMs, 600000);
    server->stallInKeepAliveAnswers(3);
    return server;
}

TEST(SilentServerConcurrency, ServersThatStallInsideAnAnswerHoldUpNoOtherSessionsKeepAliveAndAreNoticedOnce) {
    // 60 servers stall inside the keep-alive's answer. Their sessions live 9 s: a keep-alive after 3 s, whose
    // answer, begun but never ended, is missing 9 s later. A keep-alive thread that waited for the rest of such
    // answers, however briefly at each visit, would leave the healthy session without keep-alives for seconds.
    constexpr int kStalling = 60;
    constexpr double kStallingTimeoutMs = 9000;
    std::vector<std::unique_ptr<KeepAliveServer>> stallingServers;
    std::vector<std::unique_ptr<KeepAliveCallback>> stallingCallbacks;
    std::vector<std::unique_ptr<UaSession>> stallingSessions;
    for (int i = 0; i < kStalling; ++i) {
        stallingServers.push_back(stallingServer(kStallingTimeoutMs));
        stallingCallbacks.push_back(std::make_unique<KeepAliveCallback>());
        stallingSessions.push_back(std::make_unique<UaSession>());
        ASSERT_TRUE(
            connect(*stallingSessions.back(), stallingServers.back()->url(), stallingCallbacks.back().get()).isGood());
    }
    // The healthy session wants a keep-alive every second and is gone after three without one.
    constexpr double kHealthyTimeoutMs = 3000;
    KeepAliveServer healthy(kHealthyTimeoutMs, 600000);
    KeepAliveCallback healthyCallback;
    UaSession healthySession;
    const Clock::time_point connected = Clock::now();
    ASSERT_TRUE(connect(healthySession, healthy.url(), &healthyCallback).isGood());

    // Each stalled session is noticed once its keep-alive's bound has passed.
    for (int i = 0; i < kStalling; ++i)
        ASSERT_TRUE(WaitUntil([&] { return !stallingCallbacks[i]->reports().empty(); }, 60s)) << "server " << i;
    const size_t healthyKeepAlives = healthy.keepAlives().size();
    ASSERT_TRUE(WaitUntil([&] { return healthy.keepAlives().size() > healthyKeepAlives; }, 30s));
    std::vector<Clock::time_point> keepAlives = healthy.keepAlives();
    keepAlives.insert(keepAlives.begin(), connected);
    for (size_t i = 1; i < keepAlives.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(keepAlives[i] - keepAlives[i - 1]);
        EXPECT_LT(gap.count(), kHealthyTimeoutMs) << "keep-alive " << i << " came after the session's end";
    }
    EXPECT_TRUE(readOnce(healthySession, 30000).isGood());
    EXPECT_TRUE(healthyCallback.reports().empty());
    // The next command on a stalled session fails at once, as on a server that answers nothing.
    for (int i = 0; i < kStalling; ++i) {
        EXPECT_EQ(stallingServers[i]->keepAlives().size(), 1u) << "server " << i << " stalled in its first answer";
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(readOnce(*stallingSessions[i], 30000).code(), OpcUa_BadServerNotConnected) << "server " << i;
        EXPECT_LT(msSince(start), 5000) << "server " << i;
        EXPECT_EQ(stallingCallbacks[i]->reports(), std::vector<OpcUa_StatusCode>{OpcUa_BadTimeout}) << "server " << i;
    }
}

TEST(SilentServerConcurrency, CallThatMeetsAPartOfAnAnswerWaitsForItsRestNoLongerThanItsOwnTimeOut) {
    // The session lives 6 s: a keep-alive after 2 s, whose answer stalls after 3 bytes.
    auto server = stallingServer(6000);
    KeepAliveCallback callback;
    UaSession session;
    ASSERT_TRUE(connect(session, server->url(), &callback).isGood());
    ASSERT_TRUE(WaitUntil([&] { return server->keepAlives().size() == 1; }, 30s));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(readOnce(session, 1000).code(), OpcUa_BadTimeout);
    EXPECT_LT(msSince(start), 5000) << "the call waited for the rest of the answer past its own time-out";
    // The keep-alive's answer is still awaited: its absence is noticed once, and the next call fails at once.
    ASSERT_TRUE(WaitUntil([&] { return !callback.reports().empty() && SessionKeepAlive::instance().count() == 0; },
                          30s));
    EXPECT_EQ(callback.reports(), std::vector<OpcUa_StatusCode>{OpcUa_BadTimeout});
    start = Clock::now();
    EXPECT_EQ(readOnce(session, 30000).code(), OpcUa_BadServerNotConnected);
    EXPECT_LT(msSince(start), 5000) << "the call waited on a connection that was known to be gone";
}

TEST(SilentServerConcurrency, RequestRefusedBeforeItIsSentKeepsNoSessionAlive) {
    // Writes larger than the server's 16 MiB messages are refused unsent: the server sees nothing of them, so the
    // keep-alive (due after 1 s without traffic) must go out all the same.
    KeepAliveServer server(3000, 600000);
    KeepAliveCallback callback;
    UaSession session;
    ASSERT_TRUE(connect(session, server.url(), &callback).isGood());
    UaWriteValues nodes(1);
    nodes[0].NodeId = UaNodeId(UaString("big"), 1);
    nodes[0].AttributeId = OpcUa_Attributes_Value;
    UaVariant value;
    value.setByteString(UaByteString(std::vector<OpcUa_Byte>(17 * 1024 * 1024, 0x5A)));
    nodes[0].Value.setValue(std::move(value));
    ServiceSettings settings;
    const Clock::time_point start = Clock::now();
    while (server.keepAlives().size() < 2 && Clock::now() - start < 30s) {
        UaStatusCodeArray results;
        UaDiagnosticInfos diagnostics;
        ASSERT_EQ(session.write(settings, nodes, results, diagnostics).code(), OpcUa_BadRequestTooLarge);
        std::this_thread::sleep_for(300ms);  // a program's pace, which leaves the session free between the writes
    }
    EXPECT_GE(server.keepAlives().size(), 2u);
    EXPECT_TRUE(callback.reports().empty());
}

}  // namespace
