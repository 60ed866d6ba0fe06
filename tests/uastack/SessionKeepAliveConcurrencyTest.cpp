// The stack's keep-alive thread against the tests' own server: keep-alives and renewals on time while the owner
// sends nothing, never in the way of a call, and a session or connection found gone reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "uastack/FakeServer.h"
#include "uastack/PeerFixture.h"
#include "uastack/codec/StructCodec.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;
using namespace std::chrono_literals;

namespace {

using Ms = std::chrono::milliseconds;

OpcUa_Int32 int32Of(const UaDataValue& value) {
    OpcUa_Int32 v = -1;
    value.value().getScalar<OpcUaType_Int32>(v);
    return v;
}

bool isKeepAlive(const FakeRequest& r) {
    if (r.requestTypeId != services::ReadRequest::description().binaryEncodingId) return false;
    services::ReadRequest req;
    codec::BinaryDecoder d(r.body.data(), r.body.size());
    return codec::decodeValue(d, req) && req.NodesToRead.size() == 1 && req.NodesToRead[0].NodeId == UaNodeId(2259, 0) &&
           req.NodesToRead[0].AttributeId == OpcUa_Attributes_Value;
}

// A server whose sessions live sessionTimeoutMs and whose tokens lifetimeMs. It answers a keep-alive as
// keepAliveAnswer says (by default with the server's state) and every other Read with the Int32 42, and notes when
// the keep-alives, the other Reads and the OpenSecureChannel requests (issue and renewals) came. With
// holdKeepAliveAnswers it keeps each keep-alive's answer back until the next other request (or renewal) comes
// and then sends both, the keep-alive's first.
class KeepAliveServer {
public:
    using Answer = std::function<std::vector<OpcUa_Byte>(const services::ResponseHeader&)>;

    KeepAliveServer(double sessionTimeoutMs, OpcUa_UInt32 lifetimeMs, Answer keepAliveAnswer = nullptr,
                    bool holdKeepAliveAnswers = false)
        : m_sessionTimeoutMs(sessionTimeoutMs),
          m_keepAliveAnswer(std::move(keepAliveAnswer)),
          m_hold(holdKeepAliveAnswers),
          m_server(
              FakeServer::Mode::Scripted,
              [this](const FakeRequest& r, OpcUa_UInt32& sequence) { return answer(r, sequence); },
              [this, lifetimeMs](services::OpenSecureChannelResponse& resp, OpcUa_UInt32&) {
                  resp.SecurityToken.RevisedLifetime = lifetimeMs;
                  std::lock_guard<std::mutex> guard(m_lock);
                  m_opens.push_back(std::chrono::steady_clock::now());
              },
              std::nullopt,
              [this] {
                  std::lock_guard<std::mutex> guard(m_lock);
                  return std::move(m_held);
              }) {}

    std::string url() const { return m_server.url(); }
    std::vector<std::chrono::steady_clock::time_point> keepAlives() { return copy(m_keepAlives); }
    std::vector<std::chrono::steady_clock::time_point> opens() { return copy(m_opens); }
    size_t reads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reads;
    }

private:
    std::vector<std::chrono::steady_clock::time_point> copy(const std::vector<std::chrono::steady_clock::time_point>& v) {
        std::lock_guard<std::mutex> guard(m_lock);
        return v;
    }

    std::vector<OpcUa_Byte> answer(const FakeRequest& r, OpcUa_UInt32& sequence) {
        // Chunks name the newest token: the server takes a renewed one into use at once.
        const OpcUa_UInt32 token = FakeServer::kTokenId + static_cast<OpcUa_UInt32>(opens().size()) - 1;
        auto reply = [&](const std::vector<OpcUa_Byte>& body) {
            return FakeServer::msgChunk(body, r.requestId, sequence++, 'F', FakeServer::kChannelId, token);
        };
        services::ResponseHeader header;
        header.RequestHandle = 1;
        if (isKeepAlive(r)) {
            std::vector<OpcUa_Byte> out;
            if (m_keepAliveAnswer) {
                out = reply(m_keepAliveAnswer(header));
            } else {
                services::ReadResponse resp;
                resp.Results.resize(1);
                resp.Results[0].value().setScalar<OpcUaType_Int32>(0);  // ServerState Running
                out = reply(encodeMessage(resp));
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_keepAlives.push_back(std::chrono::steady_clock::now());
            if (!m_hold) return out;
            m_held.insert(m_held.end(), out.begin(), out.end());
            return FakeServer::noAnswer();
        }
        std::vector<OpcUa_Byte> out;
        if (r.requestTypeId == services::CreateSessionRequest::description().binaryEncodingId) {
            services::CreateSessionResponse resp;
            resp.SessionId = UaNodeId(1, 1);
            resp.AuthenticationToken = UaNodeId(2, 1);
            resp.RevisedSessionTimeout = m_sessionTimeoutMs;
            out = reply(encodeMessage(resp));
        } else if (r.requestTypeId == services::ActivateSessionRequest::description().binaryEncodingId) {
            out = reply(encodeMessage(services::ActivateSessionResponse()));
        } else if (r.requestTypeId == services::CloseSessionRequest::description().binaryEncodingId) {
            out = reply(encodeMessage(services::CloseSessionResponse()));
        } else {
            services::ReadResponse resp;
            resp.Results.resize(1);
            resp.Results[0].value().setScalar<OpcUaType_Int32>(42);
            out = reply(encodeMessage(resp));
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (r.requestTypeId == services::ReadRequest::description().binaryEncodingId) ++m_reads;
        out.insert(out.begin(), m_held.begin(), m_held.end());
        m_held.clear();
        return out;
    }

    const double m_sessionTimeoutMs;
    const Answer m_keepAliveAnswer;
    const bool m_hold;
    std::mutex m_lock;
    std::vector<std::chrono::steady_clock::time_point> m_keepAlives;  // guarded by m_lock
    std::vector<std::chrono::steady_clock::time_point> m_opens;       // guarded by m_lock
    size_t m_reads = 0;                                               // guarded by m_lock
    std::vector<OpcUa_Byte> m_held;                                   // guarded by m_lock
    FakeServer m_server;  // last: its thread calls answer() until it is destroyed
};

// Records what the keep-alive thread reports.
class KeepAliveCallback : public NullSessionCallback {
public:
    void keepAliveFailed(OpcUa_UInt32, const UaStatus& status) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reports.push_back(status.code());
    }
    std::vector<OpcUa_StatusCode> reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    std::vector<OpcUa_StatusCode> m_reports;
};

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
    KeepAliveServer server(600, 600000, nullptr, true);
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

TEST_F(SessionKeepAliveConcurrency, RenewalSkipsTheAnswerOfAKeepAliveThatComesFirst) {
    // The keep-alive thread renews no token while its keep-alive awaits the answer; a call renews by itself, and
    // the keep-alive's answer, held back until then, comes before the renewal's own.
    constexpr OpcUa_UInt32 kLifetimeMs = 2000;
    KeepAliveServer server(600, kLifetimeMs, nullptr, true);
    UaSession session;
    const auto start = std::chrono::steady_clock::now();
    connect(session, server.url());
    ASSERT_TRUE(WaitUntil([&] { return !server.keepAlives().empty(); }, 30s));
    // Past 75% of the token's lifetime the call renews before its request: the time itself is what is tested.
    std::this_thread::sleep_until(start + Ms(kLifetimeMs * 17 / 20));
    ASSERT_EQ(server.opens().size(), 1u) << "the keep-alive thread renewed while its keep-alive awaited the answer";
    UaDataValues values;
    const UaStatus s = read(session, values);
    ASSERT_TRUE(s.isGood()) << s.toString();
    EXPECT_EQ(int32Of(values[0]), 42);
    EXPECT_EQ(server.opens().size(), 2u);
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

}  // namespace
