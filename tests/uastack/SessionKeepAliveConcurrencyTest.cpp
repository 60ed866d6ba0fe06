// The stack's keep-alive thread against the tests' own server: keep-alives and renewals on time while the owner
// sends nothing, never in the way of a call, and a session or connection found gone reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "uastack/KeepAliveServer.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;
using namespace std::chrono_literals;

namespace {

using Ms = std::chrono::milliseconds;

class SessionKeepAliveConcurrency : public ::testing::Test {
protected:
    void connect(UaSession& session, const std::string& url) {
        SessionConnectInfo info = testConnectInfo();
        SessionSecurityInfo security;
        const UaStatus s = session.connect(UaString(url), info, security, &callback);
        ASSERT_TRUE(s.isGood()) << s.toString();
    }
    // A Read of a variable (not the server's state), as an owner's call.
    UaStatus read(UaSession& session, UaDataValues& values) {
        ServiceSettings settings;
        settings.callTimeout = 30000;
        UaDiagnosticInfos diags;
        return session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags);
    }
    static long long ms(std::chrono::steady_clock::duration d) { return std::chrono::duration_cast<Ms>(d).count(); }

    KeepAliveCallback callback;
};

TEST_F(SessionKeepAliveConcurrency, IdleSessionGetsKeepAlivesAndRenewalsOnTime) {
    // A keep-alive is due after a third of the session time-out (1500 ms), a renewal at 75% of the token's
    // lifetime (4500 ms). "On time" is before the server would give the session or the token up.
    constexpr double kSessionTimeoutMs = 4500;
    constexpr OpcUa_UInt32 kLifetimeMs = 6000;
    KeepAliveServer server(kSessionTimeoutMs, kLifetimeMs);
    UaSession session;
    connect(session, server.url());
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return server.keepAlives().size() >= 4 && server.opens().size() >= 3; }, 60s));

    EXPECT_EQ(server.reads(), 0u) << "the owner sent nothing";
    std::vector<std::chrono::steady_clock::time_point> keepAlives = server.keepAlives();
    keepAlives.insert(keepAlives.begin(), connected);
    for (size_t i = 1; i < keepAlives.size(); ++i) {
        const long long gap = ms(keepAlives[i] - keepAlives[i - 1]);
        EXPECT_GE(gap, 1400) << "keep-alive " << i << " came before a third of the time-out had passed";
        EXPECT_LT(gap, kSessionTimeoutMs) << "keep-alive " << i << " came after the session's end";
    }
    const std::vector<std::chrono::steady_clock::time_point> opens = server.opens();
    for (size_t i = 1; i < opens.size(); ++i) {
        const long long gap = ms(opens[i] - opens[i - 1]);
        EXPECT_GE(gap, 4400) << "renewal " << i << " came before 75% of the lifetime";
        EXPECT_LT(gap, kLifetimeMs) << "renewal " << i << " came after the token's end";
    }
    // The renewal's answer is awaited as long as a keep-alive's: the session time-out here, being under 10 s.
    EXPECT_EQ(server.lastOpenTimeoutHint(), static_cast<OpcUa_UInt32>(kSessionTimeoutMs));
    UaDataValues values;
    ASSERT_TRUE(read(session, values).isGood()) << "the renewed channel serves calls";
    EXPECT_EQ(int32Of(values[0]), 42);
    EXPECT_TRUE(callback.reports().empty());
    ServiceSettings settings;
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

TEST_F(SessionKeepAliveConcurrency, KeepAliveNeverHoldsACallBack) {
    // A keep-alive that held the session until its answer came would hold the call back until it gave up (10 s);
    // a call that did not skip the keep-alive's answer would take it for its own (the server's state, 0).
    KeepAliveServer server(6000, 600000, nullptr, true);
    UaSession session;
    connect(session, server.url());
    ASSERT_TRUE(WaitUntil([&] { return !server.keepAlives().empty(); }, 30s));
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        UaDataValues values;
        const UaStatus s = read(session, values);
        ASSERT_TRUE(s.isGood()) << s.toString();
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(int32Of(values[0]), 42) << "the call's own answer";
        EXPECT_LT(ms(std::chrono::steady_clock::now() - start), 5000);
        // The next keep-alive goes out once the session has been idle again.
        const size_t sent = server.keepAlives().size();
        ASSERT_TRUE(WaitUntil([&] { return server.keepAlives().size() > sent; }, 30s));
    }
    EXPECT_TRUE(callback.reports().empty());
    ServiceSettings settings;
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

TEST_F(SessionKeepAliveConcurrency, RenewalGoesOutWhileAKeepAliveAwaitsItsAnswer) {
    // The keep-alive's answer, held back until the renewal comes, arrives in front of the renewal's own: both are
    // taken on later visits, with no call on the session, and the new token serves the next call.
    // The keep-alive goes out after 4 s, the renewal after 4.5 s, the next keep-alive not before 8 s.
    KeepAliveServer server(12000, 6000, nullptr, true);
    UaSession session;
    connect(session, server.url());
    ASSERT_TRUE(WaitUntil([&] { return server.opens().size() >= 2; }, 30s));
    ASSERT_EQ(server.keepAlives().size(), 1u) << "the renewal came before a second keep-alive was due";
    // The server answers with the new token from now on: a call that did not take it into use would fail.
    UaDataValues values;
    const UaStatus s = read(session, values);
    ASSERT_TRUE(s.isGood()) << s.toString();
    EXPECT_EQ(int32Of(values[0]), 42);
    EXPECT_TRUE(callback.reports().empty());
    ServiceSettings settings;
    session.disconnect(settings, OpcUa_True);
}

TEST_F(SessionKeepAliveConcurrency, SessionOrConnectionFoundGoneIsReportedOnceAndNothingElseChanges) {
    struct Case {
        const char* what;
        KeepAliveServer::Answer answer;
        OpcUa_StatusCode reported;
        OpcUa_StatusCode nextRead;  // the server answers every other Read with 42
        UaClient::ServerStatus statusAfterRead;
    };
    const Case cases[] = {
        {"the server no longer knows the session",
         [](const services::ResponseHeader& header) {
             services::ServiceFault fault;
             fault.ResponseHeader_ = header;
             fault.ResponseHeader_.ServiceResult = OpcUa_BadSessionIdInvalid;
             return encodeMessage(fault);
         },
         OpcUa_BadSessionIdInvalid, OpcUa_Good, UaClient::Connected},
        {"the server has closed the session",
         [](const services::ResponseHeader& header) {
             services::ReadResponse resp;
             resp.Header = header;
             resp.Header.ServiceResult = OpcUa_BadSessionClosed;
             return encodeMessage(resp);
         },
         OpcUa_BadSessionClosed, OpcUa_Good, UaClient::Connected},
        {"the channel breaks",
         [](const services::ResponseHeader&) {
             return std::vector<OpcUa_Byte>{0x3F, 0x01};  // no NodeId: undecodable, the channel is closed
         },
         OpcUa_BadDecodingError, OpcUa_BadServerNotConnected, UaClient::ConnectionErrorApiReconnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeepAliveCallback reports;
        KeepAliveServer server(300, 600000, c.answer);
        UaSession session;
        SessionSecurityInfo security;
        ASSERT_TRUE(session.connect(UaString(server.url()), testConnectInfo(), security, &reports).isGood());
        // Once reported, the session is no longer visited: no second report can follow.
        ASSERT_TRUE(WaitUntil([&] { return !reports.reports().empty() && SessionKeepAlive::instance().count() == 0; },
                              30s));
        EXPECT_EQ(reports.reports(), std::vector<OpcUa_StatusCode>{c.reported});
        EXPECT_EQ(server.keepAlives().size(), 1u);
        UaDataValues values;
        EXPECT_EQ(read(session, values).code(), c.nextRead);
        EXPECT_EQ(session.serverStatus(), c.statusAfterRead);
        ServiceSettings settings;
        session.disconnect(settings, OpcUa_True);
    }
}

// A session object may connect again while the keep-alive thread still reports its old connection's failure: the
// new connection is kept alive all the same.
TEST_F(SessionKeepAliveConcurrency, SessionConnectedAgainDuringAFailedVisitIsStillKeptAlive) {
    // Holds the keep-alive thread inside the failure report until the test lets it go.
    class HeldCallback : public KeepAliveCallback {
    public:
        void keepAliveFailed(OpcUa_UInt32 id, const UaStatus& status) override {
            KeepAliveCallback::keepAliveFailed(id, status);
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_released; });
        }
        void release() {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
            m_changed.notify_all();
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_released = false;
    };
    // Its keep-alive answer cannot be decoded: the channel is closed and the failure reported.
    KeepAliveServer breaking(300, 600000, [](const services::ResponseHeader&) {
        return std::vector<OpcUa_Byte>{0x3F, 0x01};
    });
    KeepAliveServer healthy(3000, 600000);
    HeldCallback held;
    UaSession session;
    SessionSecurityInfo security;
    ASSERT_TRUE(session.connect(UaString(breaking.url()), testConnectInfo(), security, &held).isGood());
    ASSERT_TRUE(WaitUntil([&] { return !held.reports().empty(); }, 30s));
    UaDataValues values;
    ASSERT_EQ(read(session, values).code(), OpcUa_BadServerNotConnected);  // the owner sees the connection gone
    ASSERT_TRUE(session.connect(UaString(healthy.url()), testConnectInfo(), security, &callback).isGood());
    held.release();
    EXPECT_TRUE(WaitUntil([&] { return !healthy.keepAlives().empty(); }, 30s));
    EXPECT_TRUE(callback.reports().empty());
    ServiceSettings settings;
    session.disconnect(settings, OpcUa_True);
}

}  // namespace
