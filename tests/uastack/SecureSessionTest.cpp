// Signed and encrypted sessions against the node-opcua peer: every policy and mode with anonymous and user-name
// identity, what the wire shows, certificate trust, wrong passwords, and token renewal.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/TcpRelay.h"
#include "uastack/PeerFixture.h"
#include "uastack/SecurePeer.h"
#include "support/Files.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/TestPki.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/session/SessionIdentity.h"
#include "uastack/trace/UaTrace.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

// Records what the session asks about certificate failures; answers no, as the gateway does.
class RecordingCallback : public NullSessionCallback {
public:
    // Each question is logged as its service type and status before it is declined, so tests can
    // check how often the session asked and about what.
    bool connectError(OpcUa_UInt32, UaClient::ConnectServiceType type, const UaStatus& error, bool) override {
        asked.push_back({type, error.code()});
        return false;
    }
    // Stays empty on a connect where no certificate check failed; tests use that to show nothing
    // was asked.
    std::vector<std::pair<UaClient::ConnectServiceType, OpcUa_StatusCode>> asked;
};

// gtest runs SetUpTestSuite and TearDownTestSuite once per suite, so every suite built on this
// fixture, SecureSessionConcurrency included, starts and stops a secured peer of its own.
class SecureSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UaPlatformLayer::init();
        serverPki = new TempDir();
        std::string reason;
        // release moves ownership into the static raw pointer, which TearDownTestSuite deletes;
        // when the start fails, peer stays null.
        peer = startSecurePeer(serverPki->Path(), reason).release();
        // A failure here does not stop the suite, so the reason is kept for each test's SetUp to
        // report.
        if (!peer) failure = new std::string(reason);
    }
    // The peer is stopped before its PKI folder is deleted, and the platform layer is cleaned up
    // last; resetting the pointers to null leaves nothing behind for a later suite's
    // SetUpTestSuite.
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
        delete serverPki;
        delete failure;
        failure = nullptr;
        UaPlatformLayer::cleanup();
    }
    void SetUp() override {
        // When the peer did not start, every test of the suite stops here with the stored reason.
        ASSERT_NE(peer, nullptr) << (failure ? *failure : std::string());
        url = peer->endpointUrl();
    }
    // A client PKI that trusts the peer's certificate.
    std::unique_ptr<ClientPki> trustingPki() {
        // Each call makes a new client certificate; trusting the certificate the peer's endpoints
        // carry means no certificate question comes up, which keeps callback.asked empty. EXPECT
        // rather than ASSERT because this helper returns a value.
        auto pki = std::make_unique<ClientPki>();
        const UaByteString cert = peerCertificate(url);
        EXPECT_GT(cert.size(), 0);
        pki->trust(cert);
        return pki;
    }
    // Builds the Write of a String scalar to ns=1;s=Scalar.String, the node the tests read back.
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
    // The relay sits between client and peer and records the bytes going each way, so the test can
    // search the wire.
    TcpRelay relay(peer->port());
    ASSERT_TRUE(relay.ok());
    const std::string relayUrl = relay.url();
    struct Case {
        const char* policy;
        OpcUa_MessageSecurityMode mode;
        bool user;
    };
    std::vector<Case> cases;
    // 2 policies × 2 modes × 2 identities give 8 cases.
    for (const char* policy : {UaSecurityPolicyUri::Basic128Rsa15, UaSecurityPolicyUri::Basic256})
        for (auto mode : {OpcUa_MessageSecurityMode_Sign, OpcUa_MessageSecurityMode_SignAndEncrypt})
            for (bool user : {false, true}) cases.push_back({policy, mode, user});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + (c.mode == OpcUa_MessageSecurityMode_Sign ? " Sign" : " SignAndEncrypt") +
                     (c.user ? " user" : " anonymous"));
        // Clearing the recorded bytes leaves the later wire search with this case's traffic only.
        relay.clear();
        SessionSecurityInfo security = pki->securityInfo(c.policy, c.mode);
        if (c.user) security.setUserPasswordUserIdentity(UaString(kTestUser), UaString(kTestPassword));
        SessionConnectInfo info = testConnectInfo();
        if (c.user) info.sApplicationUri = UaString();  // then taken from our certificate, as the server wants
        UaSession session;
        UaStatus s = session.connect(UaString(relayUrl), info, security, &callback);
        ASSERT_TRUE(s.isGood()) << s.toString();
        EXPECT_GT(session.serverCertificate().size(), 0);

        // Numbering the probe means text found on the wire comes from this case, not from an
        // earlier write to the same node.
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

        // The probe goes out in the Write and comes back in the Read, so both directions are
        // searched.
        const std::string wire = relay.toServer() + relay.toClient();
        const bool encrypted = c.mode == OpcUa_MessageSecurityMode_SignAndEncrypt;
        // Sign leaves message bodies readable, so the probe must be found; SignAndEncrypt must
        // hide it.
        EXPECT_EQ(wire.find(probe) == std::string::npos, encrypted) << "probe text on the wire";
        // The password must stay hidden in every case, including Sign-only channels.
        EXPECT_EQ(wire.find(kTestPassword), std::string::npos);
    }
    // Every case trusted the peer's certificate, so the session must never have asked a
    // certificate question.
    EXPECT_TRUE(callback.asked.empty());
}

TEST_F(SecureSession, PoliciesTheStackLacksAreRejectedBeforeAnythingIsSent) {
    auto pki = trustingPki();
    TcpRelay relay(peer->port());
    ASSERT_TRUE(relay.ok());
    const std::string relayUrl = relay.url();
    // Three policy URIs that the stack is expected to refuse, the empty string among them.
    for (const std::string& policy : {std::string("http://opcfoundation.org/UA/SecurityPolicy#Basic128"),
                                     std::string(UaSecurityPolicyUri::Basic256Sha256), std::string("")}) {
        SCOPED_TRACE(policy);
        UaSession session;
        UaStatus s = session.connect(UaString(relayUrl), testConnectInfo(),
                                     pki->securityInfo(policy, OpcUa_MessageSecurityMode_SignAndEncrypt), &callback);
        EXPECT_EQ(s.code(), OpcUa_BadSecurityPolicyRejected);
        EXPECT_FALSE(session.isConnected());
    }
    // No byte reached the relay on the way to the server: each refusal came before any channel was
    // opened.
    EXPECT_TRUE(relay.toServer().empty());
}

TEST_F(SecureSession, UntrustedServerCertificateFailsUntilItIsTrusted) {
    ClientPki pki;  // empty trust list
    const SessionSecurityInfo security =
        pki.securityInfo(UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_SignAndEncrypt);
    UaSession first;
    UaStatus s = first.connect(UaString(url), testConnectInfo(), security, &callback);
    // A declined question makes connect fail with the untrusted status after exactly one
    // CertificateValidation question.
    EXPECT_EQ(s.code(), OpcUa_BadCertificateUntrusted) << s.toString();
    ASSERT_EQ(callback.asked.size(), 1u);
    EXPECT_EQ(callback.asked[0].first, UaClient::CertificateValidation);
    EXPECT_EQ(callback.asked[0].second, OpcUa_BadCertificateUntrusted);
    // The rejected certificate is there for the owner to store; it is the one the server's endpoints carry.
    const UaByteString rejected = first.serverCertificate();
    ASSERT_GT(rejected.size(), 0);
    EXPECT_EQ(rejected, peerCertificate(url));

    // security was built before the certificate is trusted, yet the second connect is expected to
    // succeed, so the trust folder must be read at connect time.
    pki.trust(rejected);
    UaSession second;
    s = second.connect(UaString(url), testConnectInfo(), security, &callback);
    ASSERT_TRUE(s.isGood()) << s.toString();
    ServiceSettings settings;
    EXPECT_TRUE(second.disconnect(settings, OpcUa_True).isGood());
}

// With policy None, the empty trust list must not matter, and an empty asked list shows no
// certificate question came up.
TEST_F(SecureSession, ServerCertificateIsNotValidatedWithSecurityNone) {
    ClientPki pki;  // trusts nothing
    UaSession session;
    UaStatus s = session.connect(UaString(url), testConnectInfo(),
                                 pki.securityInfo(UaSecurityPolicyUri::None, OpcUa_MessageSecurityMode_None), &callback);
    ASSERT_TRUE(s.isGood()) << s.toString();
    EXPECT_TRUE(callback.asked.empty());
    ServiceSettings settings;
    session.disconnect(settings, OpcUa_True);
}

// The password must appear neither on the wire nor in the trace file, whatever happens to the connect.
TEST_F(SecureSession, UserNamesWithRightAndWrongPasswordsKeepThePasswordSecret) {
    auto pki = trustingPki();
    TempDir traceDir;
    const std::string tracePath = traceDir.File("trace.txt");
    // Data-level tracing, stack tracing at every level and tracing to file make sure every place a
    // password could leak is written to the trace.
    ASSERT_TRUE(UaTrace::openTrace(UaTraceLevel::Data, 0, 0, tracePath, "tests"));
    UaTrace::setSdkTraceActive(true);
    UaTrace::setStackTraceSettings(true, 0xFFFFFFFFu);
    UaTrace::setStackTraceToFile(true);
    TcpRelay relay(peer->port());
    ASSERT_TRUE(relay.ok());
    const std::string relayUrl = relay.url();
    const std::string wrong = "Wr0ng-Pa55word";
    struct Case {
        const char* policy;
        OpcUa_MessageSecurityMode mode;
        const std::string password;
        OpcUa_StatusCode expected;
    };
    // Only the first case uses the right password; the wrong one is tried over None, Sign and
    // SignAndEncrypt channels.
    const Case cases[] = {
        // On a channel without security the token policy's encryption protects the password.
        {UaSecurityPolicyUri::None, OpcUa_MessageSecurityMode_None, kTestPassword, OpcUa_Good},
        {UaSecurityPolicyUri::None, OpcUa_MessageSecurityMode_None, wrong, OpcUa_BadUserAccessDenied},
        {UaSecurityPolicyUri::Basic128Rsa15, OpcUa_MessageSecurityMode_Sign, wrong, OpcUa_BadUserAccessDenied},
        {UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_SignAndEncrypt, wrong, OpcUa_BadUserAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.password);
        SessionSecurityInfo security = pki->securityInfo(c.policy, c.mode);
        security.setUserPasswordUserIdentity(UaString(kTestUser), UaString(c.password));
        UaSession session;
        UaStatus s = session.connect(UaString(relayUrl), testConnectInfo(), security, &callback);
        EXPECT_EQ(s.code(), c.expected) << s.toString();
        EXPECT_EQ(session.isConnected(), c.expected == OpcUa_Good);
        ServiceSettings settings;
        session.disconnect(settings, OpcUa_True);
    }
    UaTrace::closeTrace();
    // Only the direction toward the server is searched, since the password goes only that way.
    const std::string wire = relay.toServer();
    EXPECT_EQ(wire.find(kTestPassword), std::string::npos);
    EXPECT_EQ(wire.find(wrong), std::string::npos);
    const std::string trace = ReadFileBytes(tracePath);
    // These strings show the trace really recorded the activation, the denial and the channel, so
    // the absence of the passwords below means something.
    EXPECT_NE(trace.find("ActivateSession"), std::string::npos);
    EXPECT_NE(trace.find("BadUserAccessDenied"), std::string::npos);
    EXPECT_NE(trace.find("SecureChannel"), std::string::npos);
    EXPECT_EQ(trace.find(kTestPassword), std::string::npos);
    EXPECT_EQ(trace.find(wrong), std::string::npos);
}

// The channel renews its token several times under one session; every read goes on with the new keys.
TEST_F(SecureSession, SessionKeepsWorkingAcrossTokenRenewals) {
    auto pki = trustingPki();
    SessionConnectInfo info = testConnectInfo();
    info.nSecureChannelLifetime = 1000;  // the peer revises it to 2500 ms
    UaSession session;
    UaStatus s = session.connect(UaString(url), info,
                                 pki->securityInfo(UaSecurityPolicyUri::Basic256,
                                                   OpcUa_MessageSecurityMode_SignAndEncrypt),
                                 &callback);
    ASSERT_TRUE(s.isGood()) << s.toString();
    // Capping the lifetime at 5000 ms bounds the loop below at 15 s; with the 2500 ms the peer
    // grants, it runs 7500 ms, about 75 reads at 100 ms pacing.
    const OpcUa_UInt32 lifetime = session.channel().revisedLifetimeMs();
    ASSERT_GT(lifetime, 0u);
    ASSERT_LE(lifetime, 5000u);
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    // Messages of many chunks both ways: a long string written and read back, a large array read.
    const std::string big(300000, 'x');
    UaStatusCodeArray results;
    // This write and read come before the renewal loop, so large messages are also checked under
    // the first token.
    ASSERT_TRUE(session.write(settings, {writeString(big)}, results, diags).isGood());
    ASSERT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither,
                             {valueOf("ns=1;s=Scalar.String"), valueOf("ns=1;s=Big.Double")}, values, diags)
                    .isGood());
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].value().toString(), big);
    // The read asked for two nodes; the second is expected to hold an array of 50000 elements.
    EXPECT_EQ(values[1].value().arraySize(), 50000);
    std::set<OpcUa_UInt32> tokens = {session.channel().tokenId()};
    // The set collects each distinct token id the channel used during three lifetimes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime * 3);
    while (std::chrono::steady_clock::now() < end) {
        s = session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2258")}, values, diags);
        ASSERT_TRUE(s.isGood()) << s.toString();
        tokens.insert(session.channel().tokenId());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // pacing of the reads, not a wait for an event
    }
    EXPECT_GE(tokens.size(), 4u);  // the first token and at least three renewals
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

// A separate suite type makes gtest run SetUpTestSuite again, so the concurrent test gets a fresh
// peer of its own.
class SecureSessionConcurrency : public SecureSession {};

// Threads share one encrypted session while its token is renewed under them; every call must succeed.
TEST_F(SecureSessionConcurrency, ThreadsShareOneSessionAcrossRenewals) {
    auto pki = trustingPki();
    SessionConnectInfo info = testConnectInfo();
    info.nSecureChannelLifetime = 1000;
    UaSession session;
    UaStatus s = session.connect(UaString(url), info,
                                 pki->securityInfo(UaSecurityPolicyUri::Basic128Rsa15,
                                                   OpcUa_MessageSecurityMode_SignAndEncrypt),
                                 &callback);
    ASSERT_TRUE(s.isGood()) << s.toString();
    const OpcUa_UInt32 firstToken = session.channel().tokenId();
    // 4 s covers more than one token lifetime at the lifetime the peer granted in the test above,
    // so the token id is expected to change by the end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
    std::atomic<int> failures{0}, calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Settings, values and diagnostics belong to each thread; only the session and the
            // counters are shared.
            ServiceSettings settings;
            UaDataValues values;
            UaDiagnosticInfos diags;
            while (std::chrono::steady_clock::now() < end) {
                if (session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, {valueOf("i=2258")}, values, diags)
                        .isBad())
                    ++failures;
                ++calls;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // More than 20 calls shows the threads really ran reads, so zero failures means something.
    EXPECT_GT(calls.load(), 20);
    EXPECT_NE(session.channel().tokenId(), firstToken);
    ServiceSettings settings;
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

// Where neither the token policy nor the channel would encrypt the password, no token is built.
TEST(SessionIdentity, PasswordThatWouldTravelReadableIsRefused) {
    TempDir traceDir;
    const std::string tracePath = traceDir.File("trace.txt");
    ASSERT_TRUE(UaTrace::openTrace(UaTraceLevel::Data, 0, 0, tracePath, "tests"));
    UaTrace::setSdkTraceActive(true);
    // A Basic256 Sign endpoint whose user token policy is None: the channel signs but does not
    // encrypt, and the token is not encrypted either.
    UaEndpointDescription ep;
    ep.SecurityPolicyUri = UaString(UaSecurityPolicyUri::Basic256);
    ep.SecurityMode = OpcUa_MessageSecurityMode_Sign;
    UaUserTokenPolicy clear;
    clear.PolicyId = UaString("username_clear");
    clear.TokenType = OpcUa_UserTokenType_UserName;
    clear.SecurityPolicyUri = UaString(UaSecurityPolicyUri::None);
    ep.UserIdentityTokens = {clear};
    UaEndpointDescription none = ep;
    none.SecurityPolicyUri = UaString(UaSecurityPolicyUri::None);
    none.SecurityMode = OpcUa_MessageSecurityMode_None;
    none.UserIdentityTokens[0].SecurityPolicyUri = UaString();  // empty: the channel's policy, None
    SessionSecurityInfo security;
    security.setUserPasswordUserIdentity(UaString("alice"), UaString("Very-Secret-1"));
    struct Case {
        const char* policy;
        OpcUa_MessageSecurityMode mode;
        std::vector<UaEndpointDescription> endpoints;
        OpcUa_StatusCode expected;
    };
    // The first two cases leave the password readable and are refused; with no endpoints at all,
    // no token policy is found and the token is invalid.
    const Case cases[] = {
        {UaSecurityPolicyUri::None, OpcUa_MessageSecurityMode_None, {none}, OpcUa_BadSecurityPolicyRejected},
        {UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_Sign, {ep}, OpcUa_BadSecurityPolicyRejected},
        {UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_Sign, {}, OpcUa_BadIdentityTokenInvalid},
    };
    for (const Case& c : cases) {
        // One security object serves every case; only its policy and mode change.
        security.sSecurityPolicy = UaString(c.policy);
        security.messageSecurityMode = c.mode;
        UaExtensionObject token;
        EXPECT_EQ(buildIdentityToken(security, c.endpoints, UaByteString(), UaByteString(), token), c.expected);
    }
    UaTrace::closeTrace();
    const std::string trace = ReadFileBytes(tracePath);
    // The refusal must be traced, but without the password text.
    EXPECT_NE(trace.find("refused to send the password"), std::string::npos);
    EXPECT_EQ(trace.find("Very-Secret-1"), std::string::npos);
}

}  // namespace

namespace {

// Answers yes to every certificate question (the gateway never does; the stack must honour both answers).
class OverridingCallback : public RecordingCallback {
public:
    // The base records the question first, so asked still counts it; returning true overrides the
    // failure.
    bool connectError(OpcUa_UInt32 id, UaClient::ConnectServiceType type, const UaStatus& error, bool client) override {
        RecordingCallback::connectError(id, type, error, client);
        return true;
    }
};

// A peer whose own certificate expired yesterday and that refuses client certificates it does not know. The
// client trusts the certificate, so only its validity fails; when the owner overrides that failure, the peer's
// refusal of our certificate (a ServiceFault inside the secured OpenSecureChannel response) is what fails.
TEST(SecureSessionExpired, ExpiredServerCertificateFailsWithItsStatus) {
    // This test uses no fixture, so it starts and cleans up the platform layer itself.
    UaPlatformLayer::init();
    TempDir serverPki;
    UaPkiRsaKeyPair key(2048);
    UaPkiIdentity id;
    id.organization = "pdopcclient tests";
    id.commonName = "ExpiredPeer";
    UaPkiCertificateInfo info;
    info.uri = "urn:pdopcclient:expired-peer";
    info.dnsNames = {"localhost"};
    info.ipAddresses = {"127.0.0.1"};
    // Starting 3 days ago and valid for 2 days, the certificate expired one day ago: valid from
    // now − 259200 s to now − 86400 s.
    info.validFrom = std::time(nullptr) - 3 * 24 * 3600;
    info.validTime = 2 * 24 * 3600;
    const UaPkiCertificate cert(info, id, key, id, key);
    ASSERT_FALSE(cert.isNull());
    // Confirms the certificate is really out of date before its use is tested.
    ASSERT_FALSE(cert.isTimeValid());
    writeFile(serverPki.File("expired.pem"), certPem(cert));
    ASSERT_EQ(key.toPEMFile(serverPki.File("expired-key.pem")), 0);
    std::string reason;
    // The peer gets the expired certificate and key, an application URI that matches the
    // certificate, and refuses client certificates it does not know.
    auto peer = startSecurePeer(serverPki.File("pki"), reason,
                                {"--cert", serverPki.File("expired.pem"), "--key", serverPki.File("expired-key.pem"),
                                 "--application-uri", info.uri, "--reject-unknown-clients"});
    ASSERT_NE(peer, nullptr) << reason;
    // Confirms the peer presents exactly this certificate on its endpoints.
    ASSERT_EQ(peerCertificate(peer->endpointUrl()).bytes(), cert.toDER());

    ClientPki pki;
    const UaBytes der = cert.toDER();
    // With the certificate trusted, only its validity period can fail.
    pki.trust(UaByteString(der.data(), der.size()));
    RecordingCallback callback;
    UaSession session;
    UaStatus s = session.connect(UaString(peer->endpointUrl()), testConnectInfo(),
                                 pki.securityInfo(UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_Sign),
                                 &callback);
    // RecordingCallback declines, so connect fails with the time status after one question.
    EXPECT_EQ(s.code(), OpcUa_BadCertificateTimeInvalid) << s.toString();
    EXPECT_EQ(callback.asked.size(), 1u);
    EXPECT_FALSE(session.isConnected());

    // The same session object connects again, now with a callback that overrides the failure.
    OverridingCallback overriding;
    s = session.connect(UaString(peer->endpointUrl()), testConnectInfo(),
                        pki.securityInfo(UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_Sign), &overriding);
    // With the time failure overridden, the peer's refusal of the unknown client certificate is
    // what fails; the time question stays the only one asked.
    EXPECT_EQ(s.code(), OpcUa_BadSecurityChecksFailed) << s.toString();
    ASSERT_EQ(overriding.asked.size(), 1u);
    EXPECT_EQ(overriding.asked[0].second, OpcUa_BadCertificateTimeInvalid);
    // The peer is stopped before the platform layer is cleaned up.
    peer.reset();
    UaPlatformLayer::cleanup();
}

}  // namespace
