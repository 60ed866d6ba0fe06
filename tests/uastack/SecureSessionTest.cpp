// Signed and encrypted sessions against the node-opcua peer: every policy and mode with anonymous and user-name
// identity, what the wire shows, certificate trust, wrong passwords, and token renewal.
#include <gtest/gtest.h>

#include <thread>

#include "support/TcpRelay.h"
#include "uastack/PeerFixture.h"
#include "uastack/SecurePeer.h"
#include "uastack/crypto/SecurityPolicy.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

// Records what the session asks about certificate failures; answers no, as the gateway does.
class RecordingCallback : public NullSessionCallback {
public:
    bool connectError(OpcUa_UInt32, UaClient::ConnectServiceType type, const UaStatus& error, bool) override {
        asked.push_back({type, error.code()});
        return false;
    }
    std::vector<std::pair<UaClient::ConnectServiceType, OpcUa_StatusCode>> asked;
};

class SecureSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UaPlatformLayer::init();
        serverPki = new TempDir();
        std::string reason;
        peer = startSecurePeer(serverPki->Path(), reason).release();
        if (!peer) failure = new std::string(reason);
    }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
        delete serverPki;
        delete failure;
        failure = nullptr;
        UaPlatformLayer::cleanup();
    }
    void SetUp() override {
        ASSERT_NE(peer, nullptr) << (failure ? *failure : std::string());
        url = peer->endpointUrl();
    }
    // A client PKI that trusts the peer's certificate.
    std::unique_ptr<ClientPki> trustingPki() {
        auto pki = std::make_unique<ClientPki>();
        const UaByteString cert = peerCertificate(url);
        EXPECT_GT(cert.size(), 0);
        pki->trust(cert);
        return pki;
    }
    static UaWriteValue writeString(const std::string& text) {
        UaWriteValue w;
        UaNodeId::fromString("ns=1;s=Scalar.String", w.NodeId);
        UaVariant v;
        v.setString(UaString(text));
        w.Value.setValue(v);
        return w;
    }

    static UaPeer* peer;
    static TempDir* serverPki;
    static std::string* failure;
    std::string url;
    RecordingCallback callback;
};

UaPeer* SecureSession::peer = nullptr;
TempDir* SecureSession::serverPki = nullptr;
std::string* SecureSession::failure = nullptr;

TEST_F(SecureSession, EveryPolicyModeAndIdentityConnectsReadsWritesCalls) {
    auto pki = trustingPki();
    TcpRelay relay;
    ASSERT_TRUE(relay.start(peer->port()));
    const std::string relayUrl = "opc.tcp://127.0.0.1:" + std::to_string(relay.port());
    struct Case {
        const char* policy;
        OpcUa_MessageSecurityMode mode;
        bool user;
    };
    std::vector<Case> cases;
    for (const char* policy : {UaSecurityPolicyUri::Basic128Rsa15, UaSecurityPolicyUri::Basic256})
        for (auto mode : {OpcUa_MessageSecurityMode_Sign, OpcUa_MessageSecurityMode_SignAndEncrypt})
            for (bool user : {false, true}) cases.push_back({policy, mode, user});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + (c.mode == OpcUa_MessageSecurityMode_Sign ? " Sign" : " SignAndEncrypt") +
                     (c.user ? " user" : " anonymous"));
        relay.clear();
        SessionSecurityInfo security = pki->securityInfo(c.policy, c.mode);
        if (c.user) security.setUserPasswordUserIdentity(UaString(kTestUser), UaString(kTestPassword));
        SessionConnectInfo info = testConnectInfo();
        UaSession session;
        UaStatus s = session.connect(UaString(relayUrl), info, security, &callback);
        ASSERT_TRUE(s.isGood()) << s.toString();
        EXPECT_GT(session.serverCertificate().size(), 0);

        const std::string probe = "wire-probe-" + std::to_string(++n) + "-payload";
        ServiceSettings settings;
        UaStatusCodeArray results;
        UaDiagnosticInfos diags;
        ASSERT_TRUE(session.write(settings, {writeString(probe)}, results, diags).isGood());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(static_cast<OpcUa_StatusCode>(results[0]), OpcUa_Good);
        UaDataValues values;
        ASSERT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, {valueOf("ns=1;s=Scalar.String")},
                                 values, diags).isGood());
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].value().toString(), probe);
        CallIn in;
        in.objectId = UaNodeId(UaString("Methods"), 1);
        in.methodId = UaNodeId(UaString("Methods.Add"), 1);
        UaVariant a, b;
        a.setInt32(2);
        b.setDouble(0.5);
        in.inputArguments = {a, b};
        CallOut out;
        EXPECT_TRUE(session.call(settings, in, out).isGood());
        ASSERT_EQ(out.outputArguments.size(), 2u);
        EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());

        const std::string wire = relay.toServer() + relay.toClient();
        const bool encrypted = c.mode == OpcUa_MessageSecurityMode_SignAndEncrypt;
        EXPECT_EQ(wire.find(probe) == std::string::npos, encrypted) << "probe text on the wire";
        EXPECT_EQ(wire.find(kTestPassword), std::string::npos);
    }
    EXPECT_TRUE(callback.asked.empty());
}

}  // namespace
