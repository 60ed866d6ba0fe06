// The secure channel renews its token before 75% of the lifetime has passed, and the session goes on across it.
#include <thread>

#include "uastack/PeerFixture.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

class SessionRenew : public PeerTest {};

TEST_F(SessionRenew, TokenRenewedBeforeItsLifetimeEnds) {
    SessionConnectInfo info = testConnectInfo();
    info.nSecureChannelLifetime = 1000;  // the peer revises short lifetimes to 2500 ms
    UaSession session;
    connect(session, info);
    const OpcUa_UInt32 lifetime = session.channel().revisedLifetimeMs();
    ASSERT_GT(lifetime, 0u);
    ASSERT_LE(lifetime, 5000u);
    const OpcUa_UInt32 firstToken = session.channel().tokenId();
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    // Read across more than one lifetime; each read past 75% renews first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime + lifetime / 2);
    int reads = 0;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags).isGood());
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // pacing of the reads, not a wait for an event
    }
    EXPECT_NE(session.channel().tokenId(), firstToken);
    EXPECT_GT(reads, 5);
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

}  // namespace

namespace {

TEST_F(SessionRenew, SessionSurvivesAnIdleTimeLongerThanTheTokenLifetime) {
    SessionConnectInfo info = testConnectInfo();
    info.nSecureChannelLifetime = 1000;
    UaSession session;
    connect(session, info);
    const OpcUa_UInt32 lifetime = session.channel().revisedLifetimeMs();
    ASSERT_LE(lifetime, 5000u);
    // Idle for twice the lifetime: the server gives up the token (and may close the channel) meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * lifetime));
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    UaStatus s = session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags);
    EXPECT_TRUE(s.isGood()) << s.toString();
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

}  // namespace
