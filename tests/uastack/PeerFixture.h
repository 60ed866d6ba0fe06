/*
 * Gives tests a session callback that keeps the last connection status and declines every connect
 * error, default connect settings, and fixtures that start the platform layer, reach the shared
 * peer (starting it if it is not running) and connect with security None and anonymous identity.
 * ConnectedPeerTest adds a session that is connected before each test and disconnected after it,
 * ahead of the platform cleanup. valueOf turns node id text into a read of the Value attribute,
 * with an optional index range.
 */
#pragma once
// A connected session to the shared node-opcua peer, for the tests that talk to a real server.
#include <gtest/gtest.h>

#include "support/UaPeer.h"
#include "uastack/Platform.h"
#include "uastack/session/UaSession.h"

namespace pdtest {

class NullSessionCallback : public UaClientSdk::UaSessionCallback {
public:
    // Only the latest status is kept, so a test sees where the session ended up, not the steps on
    // the way.
    void connectionStatusChanged(OpcUa_UInt32, UaClientSdk::UaClient::ServerStatus status) override { last = status; }
    // Returning false declines every connect error, so connect ends with the failing status
    // instead of going on.
    bool connectError(OpcUa_UInt32, UaClientSdk::UaClient::ConnectServiceType, const UaStatus&, bool) override {
        return false;
    }
    UaClientSdk::UaClient::ServerStatus last = UaClientSdk::UaClient::Disconnected;
};

// Baseline settings for every connect in these tests; tests that need another time-out copy this
// and change nConnectTimeout.
inline UaClientSdk::SessionConnectInfo testConnectInfo() {
    UaClientSdk::SessionConnectInfo info;
    info.sApplicationName = "pdopcclient tests";
    info.sApplicationUri = "urn:pdopcclient:tests";
    info.sProductUri = "urn:pdopcclient";
    info.localeIds = {UaString("en")};
    info.nConnectTimeout = 5000;
    return info;
}

class PeerTest : public ::testing::Test {
protected:
    // The platform layer is initialised before the peer is looked up; the ASSERT ends SetUp with
    // the reason when no shared peer exists.
    void SetUp() override {
        UaPlatformLayer::init();
        std::string reason;
        peer = sharedPeer(&reason);
        ASSERT_NE(peer, nullptr) << reason;
        // The shared peer may still be running from an earlier test; it is restarted on its own
        // port, so the URL taken below stays the same.
        if (!peer->running()) {
            ASSERT_TRUE(peer->start(peer->port())) << peer->error();
        }
        url = peer->endpointUrl();
    }
    void TearDown() override { UaPlatformLayer::cleanup(); }

    // Connects session with security None and anonymous identity.
    void connect(UaClientSdk::UaSession& session, const UaClientSdk::SessionConnectInfo& info = testConnectInfo()) {
        UaClientSdk::SessionSecurityInfo security;
        UaStatus s = session.connect(UaString(url), info, security, &callback);
        // ASSERT inside a void helper only leaves this helper; callers must check HasFatalFailure
        // before going on.
        ASSERT_TRUE(s.isGood()) << s.toString();
    }

    UaPeer* peer = nullptr;
    std::string url;
    NullSessionCallback callback;
};

// A PeerTest whose session is connected for each test and disconnected after it.
class ConnectedPeerTest : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        // Skips connecting when the peer could not be reached, so the SetUp failure is the only
        // one reported.
        if (!HasFatalFailure()) connect(session);
    }
    void TearDown() override {
        UaClientSdk::ServiceSettings settings;
        // The session ends before PeerTest::TearDown cleans up the platform layer.
        session.disconnect(settings, OpcUa_True);
        PeerTest::TearDown();
    }

    UaClientSdk::UaSession session;
};

// With indexRange null, IndexRange stays unset; for example valueOf("i=2255") reads the whole
// Value of numeric node 2255.
inline UaReadValueId valueOf(const std::string& nodeIdText, const char* indexRange = nullptr) {
    UaReadValueId id;
    UaNodeId::fromString(nodeIdText, id.NodeId);
    id.AttributeId = OpcUa_Attributes_Value;
    if (indexRange) id.IndexRange = UaString(indexRange);
    return id;
}

}  // namespace pdtest
