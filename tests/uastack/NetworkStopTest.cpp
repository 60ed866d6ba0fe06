// The end of the stack's network waits for the end of a process: a connect to a server that accepts and never
// answers, and a call the server never answers, both with time-outs far beyond any test, end at once with
// BadShutdown, and later connects fail the same way without waiting.
#include <gtest/gtest.h>

#include <future>

#include "support/Wait.h"
#include "uastack/FakeServer.h"
#include "uastack/PeerFixture.h"
#include "uastack/codec/StructCodec.h"
#include "uastack/transport/LiveSockets.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;
using namespace std::chrono_literals;

namespace {

constexpr OpcUa_UInt32 kForever = 0xFFFFFFFFu;

UaStatus connectForever(UaSession& session, const std::string& url, UaSessionCallback& callback) {
    SessionConnectInfo info = testConnectInfo();
    info.nConnectTimeout = kForever;
    SessionSecurityInfo security;
    return session.connect(UaString(url), info, security, &callback);
}

class NetworkStop : public ::testing::Test {
protected:
    // Later tests of this process connect again.
    void TearDown() override { LiveSockets::resume(); }
    NullSessionCallback callback;
};

TEST_F(NetworkStop, WaitsInProgressEndAndLaterConnectsFailAtOnce) {
    std::atomic<bool> readArrived{false};
    // Serves a session, then never answers a Read.
    FakeServer answering(FakeServer::Mode::Scripted, [&](const FakeRequest& r, OpcUa_UInt32& sequence) {
        auto reply = [&](const std::vector<OpcUa_Byte>& body) {
            return FakeServer::msgChunk(body, r.requestId, sequence++);
        };
        if (r.requestTypeId == services::CreateSessionRequest::description().binaryEncodingId) {
            services::CreateSessionResponse resp;
            resp.SessionId = UaNodeId(1, 1);
            resp.AuthenticationToken = UaNodeId(2, 1);
            resp.RevisedSessionTimeout = 600000;
            return reply(encodeMessage(resp));
        }
        if (r.requestTypeId == services::ActivateSessionRequest::description().binaryEncodingId)
            return reply(encodeMessage(services::ActivateSessionResponse()));
        readArrived = true;
        return FakeServer::noAnswer();
    });
    FakeServer silent(FakeServer::Mode::Silent);
    UaSession calling;
    ASSERT_TRUE(connectForever(calling, answering.url(), callback).isGood());

    struct Wait {
        const char* what;
        std::function<UaStatus()> run;
        std::function<bool()> inProgress;
    };
    UaSession connecting;
    const Wait waits[] = {
        {"connect", [&] { return connectForever(connecting, silent.url(), callback); },
         [&] { return silent.accepted(); }},
        {"call",
         [&] {
             ServiceSettings settings;
             settings.callTimeout = kForever;
             UaDataValues values;
             UaDiagnosticInfos diags;
             return calling.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags);
         },
         [&] { return readArrived.load(); }},
    };
    std::vector<std::future<UaStatus>> running;
    for (const Wait& w : waits) {
        running.push_back(std::async(std::launch::async, w.run));
        ASSERT_TRUE(WaitUntil(w.inProgress, 30s)) << w.what;
    }
    UaPlatformLayer::endNetworkWaits();
    for (size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(waits[i].what);
        ASSERT_EQ(running[i].wait_for(30s), std::future_status::ready);
        EXPECT_EQ(running[i].get().code(), OpcUa_BadShutdown);
    }
    // No new wait begins: a connect to the answering server fails before anything is sent.
    UaSession late;
    SessionConnectInfo info = testConnectInfo();
    info.nConnectTimeout = 5000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(late.connect(UaString(answering.url()), info, SessionSecurityInfo(), &callback).code(),
              OpcUa_BadShutdown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

}  // namespace
