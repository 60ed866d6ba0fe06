// A hostile server of the tests' own on loopback: what it offers in GetEndpoints, CreateSession and the
// OpenSecureChannel response is under the test's control, and it records what the client sends. The client
// must never hand out a password unless the certificate that encrypts it is trusted and belongs to the chosen
// endpoint.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "uastack/FakeServer.h"
#include "uastack/PeerFixture.h"
#include "uastack/SecurePeer.h"
#include "uastack/codec/StructCodec.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaSessionSignature.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;

namespace {

// The ApplicationUri that every endpoint below declares. Certificates made with this default URI
// therefore agree with the endpoint that carries them.
constexpr const char* kServerUri = "urn:hostile:server";

using ServerIdentity = FakeServerCredential;

// A self-signed server certificate, by default for 127.0.0.1, localhost and kServerUri.
ServerIdentity makeServerIdentity(const std::string& name, const std::string& uri = kServerUri,
                                  const std::vector<std::string>& dnsNames = {"localhost"},
                                  const std::vector<std::string>& ipAddresses = {"127.0.0.1"}) {
    ServerIdentity s;
    s.key = UaPkiRsaKeyPair(1024);
    UaPkiIdentity id;
    id.organization = "hostile tests";
    id.commonName = name;
    UaPkiCertificateInfo info;
    info.uri = uri;
    info.dnsNames = dnsNames;
    info.ipAddresses = ipAddresses;
    info.validTime = 3600;
    // Subject and issuer are the same identity and key, so the certificate is self-signed. A
    // client can accept it only by trusting this very certificate.
    const UaBytes der = UaPkiCertificate(info, id, s.key, id, s.key).toDER();
    s.der = UaByteString(der.data(), der.size());
    return s;
}

// The channel uses None, yet the only user token policy asks for Basic256. A password must
// therefore be encrypted with ServerCertificate, which makes that the certificate the client has
// to check.
UaEndpointDescription noneEndpoint(const std::string& url, const UaByteString& certificate) {
    UaEndpointDescription ep;
    ep.EndpointUrl = UaString(url);
    ep.Server.ApplicationUri = UaString(kServerUri);
    ep.Server.ApplicationType = OpcUa_ApplicationType_Server;
    ep.ServerCertificate = certificate;
    ep.SecurityMode = OpcUa_MessageSecurityMode_None;
    ep.SecurityPolicyUri = UaString(UaSecurityPolicyUri::None);
    UaUserTokenPolicy user;
    user.PolicyId = UaString("username_basic256");
    user.TokenType = OpcUa_UserTokenType_UserName;
    user.SecurityPolicyUri = UaString(UaSecurityPolicyUri::Basic256);
    ep.UserIdentityTokens = {user};
    ep.TransportProfileUri = UaString("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
    return ep;
}

UaEndpointDescription securedEndpoint(const std::string& url, const UaByteString& certificate, const char* policyUri,
                                      OpcUa_MessageSecurityMode mode) {
    // Same application and user token policy as the None endpoint; only the mode, the policy and a
    // SecurityLevel of 3 differ.
    UaEndpointDescription ep = noneEndpoint(url, certificate);
    ep.SecurityMode = mode;
    ep.SecurityPolicyUri = UaString(policyUri);
    ep.SecurityLevel = 3;
    return ep;
}

// Answers GetEndpoints, CreateSession, ActivateSession and CloseSession as configured; records ActivateSession.
// With a credential it also serves secured channels and signs CreateSession with the credential's key.
class HostileSessionServer {
public:
    // The script lambda captures this, so answer() runs on the server thread. Members are
    // initialized in declaration order: m_credential copies the credential before it is moved into
    // m_server, because m_credential is declared first.
    explicit HostileSessionServer(FakeServer::OpenHook openHook = nullptr,
                                  std::optional<ServerIdentity> credential = std::nullopt)
        : m_credential(credential),
          m_server(FakeServer::Mode::Scripted,
                   [this](const FakeRequest& r, OpcUa_UInt32& seq) { return answer(r, seq); }, std::move(openHook),
                   std::move(credential)) {}

    std::string url() const { return m_server.url(); }
    FakeServer& server() { return m_server; }

    // What the server says; set before the connect.
    std::vector<UaEndpointDescription> endpoints;         // GetEndpoints
    std::vector<UaEndpointDescription> sessionEndpoints;  // CreateSession (empty: the same as GetEndpoints)
    UaByteString sessionCertificate;                      // CreateSession's server certificate
    // 32 bytes by default; the short-nonce case replaces it with 31 bytes to provoke
    // BadNonceInvalid.
    UaByteString serverNonce = UaByteString(std::vector<OpcUa_Byte>(32, 0x5A));
    std::vector<OpcUa_UInt32> readTokens;  // token id of each Read answer in turn (then the first token's)

    // Taken under the lock because answer() changes the count on the server thread while the test
    // thread reads it.
    int activations() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_activations;
    }
    std::string activateBytes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_activateBytes;
    }

private:
    // Runs on the FakeServer thread for each request and picks the answer by the request's binary
    // encoding id. Any request type not handled here gets an empty answer, which makes FakeServer
    // stop serving the connection.
    std::vector<OpcUa_Byte> answer(const FakeRequest& r, OpcUa_UInt32& seq) {
        std::vector<OpcUa_Byte> body;
        if (r.requestTypeId == services::GetEndpointsRequest::description().binaryEncodingId) {
            services::GetEndpointsResponse resp;
            resp.Endpoints = endpoints;
            // Always asked on a channel without security; large certificates take several chunks.
            return FakeServer::msgChunks(encodeMessage(resp), r.requestId, seq);
        } else if (r.requestTypeId == services::CreateSessionRequest::description().binaryEncodingId) {
            services::CreateSessionResponse resp;
            resp.SessionId = UaNodeId(UaString("session"), 1);
            resp.AuthenticationToken = UaNodeId(UaString("token"), 1);
            resp.RevisedSessionTimeout = 60000;
            resp.ServerNonce = serverNonce;
            resp.ServerCertificate = sessionCertificate;
            // When sessionEndpoints is left empty, CreateSession repeats the GetEndpoints list,
            // which is the consistent case.
            resp.ServerEndpoints = sessionEndpoints.empty() ? endpoints : sessionEndpoints;
            // Signs only on a secured channel with a credential; otherwise ServerSignature stays
            // empty.
            signSession(r, resp);
            body = encodeMessage(resp);
        } else if (r.requestTypeId == services::ActivateSessionRequest::description().binaryEncodingId) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                ++m_activations;
                // The raw ActivateSession bodies are appended so a test can search them for the
                // cleartext password.
                m_activateBytes.append(r.body.begin(), r.body.end());
            }
            services::ActivateSessionResponse resp;
            resp.ServerNonce = serverNonce;
            body = encodeMessage(resp);
        } else if (r.requestTypeId == services::CloseSessionRequest::description().binaryEncodingId) {
            body = encodeMessage(services::CloseSessionResponse());
        } else if (r.requestTypeId == services::ReadRequest::description().binaryEncodingId) {
            services::ReadResponse resp;
            resp.Results.resize(1);
            // Each Read takes the next entry of readTokens, and every Read after the list runs out
            // gets kTokenId. The token goes into the chunk header, which on a secured channel also
            // selects the keys secureSymmetric uses.
            OpcUa_UInt32 token = FakeServer::kTokenId;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (!readTokens.empty()) {
                    token = readTokens.front();
                    readTokens.erase(readTokens.begin());
                }
            }
            // Built here rather than at the shared return below, because that path always writes
            // msgChunk's default kTokenId.
            return FakeServer::msgChunk(encodeMessage(resp), r.requestId, seq++, 'F', FakeServer::kChannelId, token);
        } else {
            return {};
        }
        return FakeServer::msgChunk(body, r.requestId, seq++);
    }

    // On a secured channel the server proves that it holds the key of its certificate.
    void signSession(const FakeRequest& r, services::CreateSessionResponse& resp) const {
        const UaSecurityPolicy* policy = uaFindChannelSecurityPolicy(r.policyUri);
        if (!policy || policy->isNone() || !m_credential) return;
        services::CreateSessionRequest req;
        // r.body starts after the type id, so it decodes directly into the request. That yields
        // the client certificate and client nonce that the signature covers.
        codec::BinaryDecoder d(r.body.data(), r.body.size());
        if (!codec::decodeValue(d, req)) return;
        UaSessionSignature signature;
        // Signed with the credential's private key over the client's certificate and nonce, so a
        // client can check it against the server certificate.
        uaSignSessionData(*policy, m_credential->key, req.ClientCertificate.bytes(), req.ClientNonce.bytes(),
                          signature);
        resp.ServerSignature.Algorithm = UaString(signature.algorithm);
        resp.ServerSignature.Signature = UaByteString(signature.signature);
    }

    // Guards m_activations and m_activateBytes, and readTokens while answer() pops from it on the
    // server thread.
    std::mutex m_lock;
    int m_activations = 0;
    std::string m_activateBytes;
    const std::optional<ServerIdentity> m_credential;
    FakeServer m_server;  // last: its thread calls answer() until it is destroyed
};

class RecordingCallback : public NullSessionCallback {
public:
    // Records every error the client raises with this callback. Returning false leaves the connect
    // to fail with that error, which is the code the tests expect from connect in those cases.
    bool connectError(OpcUa_UInt32, UaClient::ConnectServiceType, const UaStatus& error, bool) override {
        asked.push_back(error.code());
        return false;
    }
    std::vector<OpcUa_StatusCode> asked;
};

class HostileServer : public ::testing::Test {
protected:
    void SetUp() override { UaPlatformLayer::init(); }
    void TearDown() override { UaPlatformLayer::cleanup(); }

    // A user-name connect with security None, the store over pki's folders.
    UaStatus connectWithPassword(const std::string& url, RecordingCallback& callback) {
        // Disconnect runs whether or not the connect succeeded, and the returned status is always
        // the connect's.
        SessionSecurityInfo security = pki.securityInfo(UaSecurityPolicyUri::None, OpcUa_MessageSecurityMode_None);
        security.setUserPasswordUserIdentity(UaString(kTestUser), UaString(kTestPassword));
        UaSession session;
        const UaStatus s = session.connect(UaString(url), testConnectInfo(), security, &callback);
        ServiceSettings settings;
        session.disconnect(settings, OpcUa_True);
        return s;
    }

    ClientPki pki;
};

TEST_F(HostileServer, PasswordIsEncryptedOnlyWithTheTrustedCertificateOfTheChosenEndpoint) {
    const ServerIdentity trusted = makeServerIdentity("trusted");
    const ServerIdentity intruder = makeServerIdentity("intruder");
    // More bytes than any real certificate: a thousand and more host names.
    std::vector<std::string> manyNames{"localhost"};
    // Each added name is 60 'h' characters plus its index, roughly 64 bytes, until the names alone
    // reach twice kUaMaxCertificateBytes. The assert below checks that the DER exceeds the limit.
    while (manyNames.size() * 64 < 2 * kUaMaxCertificateBytes)
        manyNames.push_back(std::string(60, 'h') + std::to_string(manyNames.size()));
    const ServerIdentity huge = makeServerIdentity("huge", kServerUri, manyNames);
    ASSERT_GT(size_t(huge.der.size()), kUaMaxCertificateBytes);
    // The oversized certificate is trusted as well, so that case fails on size and not on trust,
    // as its name says.
    pki.trust(trusted.der, "trusted.der");
    pki.trust(huge.der, "huge.der");
    struct Case {
        const char* name;
        UaByteString endpointCertificate;
        UaByteString sessionCertificate;
        OpcUa_StatusCode expected;
        bool asked;  // the failure goes to the owner's certificate question first
    };
    // Only the untrusted case reaches the certificate question. Size and mismatch failures are
    // reported without asking.
    const Case cases[] = {
        {"untrusted endpoint certificate", intruder.der, intruder.der, OpcUa_BadCertificateUntrusted, true},
        {"endpoint certificate of more than 64 KiB, trusted or not", huge.der, huge.der, OpcUa_BadCertificateInvalid,
         false},
        {"CreateSession swaps in another certificate", trusted.der, intruder.der, OpcUa_BadCertificateInvalid, false},
        {"trusted certificate throughout", trusted.der, trusted.der, OpcUa_Good, false},
        {"CreateSession names none", trusted.der, UaByteString(), OpcUa_Good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, so the activation count and the recorded bytes start at
        // zero.
        HostileSessionServer server;
        server.endpoints = {noneEndpoint(server.url(), c.endpointCertificate)};
        server.sessionCertificate = c.sessionCertificate;
        RecordingCallback callback;
        EXPECT_EQ(connectWithPassword(server.url(), callback).code(), c.expected);
        EXPECT_EQ(callback.asked.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(server.activations(), c.expected == OpcUa_Good ? 1 : 0) << "ActivateSession carries the password";
        // In no case, passing or failing, may the cleartext password appear in any ActivateSession
        // body.
        EXPECT_EQ(server.activateBytes().find(kTestPassword), std::string::npos);
    }
}

TEST_F(HostileServer, TheChosenEndpointGivesTheCertificateAndCreateSessionMustAgreeWithGetEndpoints) {
    const ServerIdentity trusted = makeServerIdentity("trusted");
    const ServerIdentity intruder = makeServerIdentity("intruder");
    pki.trust(trusted.der, "trusted.der");
    // The secured endpoint carries the intruder's untrusted certificate. Taking the certificate
    // from that endpoint instead of the chosen None endpoint would make the connect fail or
    // encrypt with an untrusted key.
    auto secured = [&](const std::string& url) {
        return securedEndpoint(url, intruder.der, UaSecurityPolicyUri::Basic256,
                               OpcUa_MessageSecurityMode_SignAndEncrypt);
    };
    struct Case {
        const char* name;
        std::function<void(HostileSessionServer&)> tamper;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"CreateSession agrees", [](HostileSessionServer&) {}, OpcUa_Good},
        {"CreateSession's token policy leaves the password readable",
         [](HostileSessionServer& s) {
             // Index 1 is the None endpoint the client uses. Setting its token policy to None
             // would leave the password unencrypted, and the client must refuse that.
             s.sessionEndpoints = s.endpoints;
             s.sessionEndpoints[1].UserIdentityTokens[0].SecurityPolicyUri = UaString(UaSecurityPolicyUri::None);
         },
         OpcUa_BadSecurityChecksFailed},
        {"CreateSession lists an endpoint GetEndpoints did not",
         [](HostileSessionServer& s) {
             s.sessionEndpoints = s.endpoints;
             // A copy of the secured endpoint under another policy, which GetEndpoints never
             // listed.
             s.sessionEndpoints.push_back(s.endpoints[0]);
             s.sessionEndpoints.back().SecurityPolicyUri = UaString(UaSecurityPolicyUri::Basic128Rsa15);
         },
         OpcUa_BadSecurityChecksFailed},
        {"GetEndpoints hid an endpoint of the same URL",
         [](HostileSessionServer& s) {
             s.sessionEndpoints = s.endpoints;
             // GetEndpoints now lists only the None endpoint, while CreateSession still returns
             // both.
             s.endpoints.erase(s.endpoints.begin());
         },
         OpcUa_BadSecurityChecksFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileSessionServer server;
        // The first endpoint has another policy and another certificate: the None endpoint's is the one to use.
        server.endpoints = {secured(server.url()), noneEndpoint(server.url(), trusted.der)};
        // The session certificate matches the None endpoint's, so only the tampering of each case
        // can cause a failure.
        server.sessionCertificate = trusted.der;
        c.tamper(server);
        RecordingCallback callback;
        EXPECT_EQ(connectWithPassword(server.url(), callback).code(), c.expected);
        // None of these failures reaches the certificate question, since the certificate itself is
        // trusted.
        EXPECT_TRUE(callback.asked.empty());
        EXPECT_EQ(server.activations(), c.expected == OpcUa_Good ? 1 : 0);
    }
}

// A trusted issuer vouches for the certificate, not for the server that shows it: the certificate must name
// the host of the endpoint URL and the application the endpoint describes.
TEST_F(HostileServer, TrustedCertificateMustNameTheHostAndTheApplicationOfTheEndpoint) {
    struct Case {
        const char* name;
        ServerIdentity identity;
        const char* host;  // of the URL the client connects to
        OpcUa_StatusCode expected;
    };
    // An IP host must be listed among the IP addresses and a host name among the DNS names,
    // compared without regard to case. The certificate's URI must also equal the endpoint's
    // ApplicationUri, and an empty URI never does.
    const Case cases[] = {
        {"IP address listed", makeServerIdentity("ip"), "127.0.0.1", OpcUa_Good},
        {"DNS name listed, in other case", makeServerIdentity("dns", kServerUri, {"LocalHost"}, {}), "localhost",
         OpcUa_Good},
        {"only another IP address", makeServerIdentity("other-ip", kServerUri, {"localhost"}, {"10.1.2.3"}),
         "127.0.0.1", OpcUa_BadCertificateHostNameInvalid},
        {"the address only as a DNS name", makeServerIdentity("as-dns", kServerUri, {"127.0.0.1"}, {}), "127.0.0.1",
         OpcUa_BadCertificateHostNameInvalid},
        {"another host name", makeServerIdentity("other-dns", kServerUri, {"plant-server"}, {}), "localhost",
         OpcUa_BadCertificateHostNameInvalid},
        {"another application", makeServerIdentity("other-uri", "urn:someone:else"), "127.0.0.1",
         OpcUa_BadCertificateUriInvalid},
        {"no application URI", makeServerIdentity("no-uri", ""), "127.0.0.1", OpcUa_BadCertificateUriInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store per case that trusts only that case's certificate, so trust never decides
        // the outcome.
        ClientPki trusting;
        trusting.trust(c.identity.der);
        HostileSessionServer server;
        // The host comes from the case but the port is the server's, so only the name checked
        // against the certificate changes.
        const std::string url = "opc.tcp://" + std::string(c.host) + ":" + std::to_string(server.server().port());
        // The endpoint carries the same URL the client dials, so the host check compares that
        // URL's host with the certificate's names.
        server.endpoints = {noneEndpoint(url, c.identity.der)};
        server.sessionCertificate = c.identity.der;
        SessionSecurityInfo security =
            trusting.securityInfo(UaSecurityPolicyUri::None, OpcUa_MessageSecurityMode_None);
        security.setUserPasswordUserIdentity(UaString(kTestUser), UaString(kTestPassword));
        RecordingCallback callback;
        UaSession session;
        EXPECT_EQ(session.connect(UaString(url), testConnectInfo(), security, &callback).code(), c.expected);
        // A failing case must raise the certificate question exactly once, with the same code the
        // connect returns; a passing case must not raise it.
        EXPECT_EQ(callback.asked, c.expected == OpcUa_Good ? std::vector<OpcUa_StatusCode>{}
                                                           : std::vector<OpcUa_StatusCode>{c.expected});
        EXPECT_EQ(server.activations(), c.expected == OpcUa_Good ? 1 : 0);
        ServiceSettings settings;
        session.disconnect(settings, OpcUa_True);
    }
}

TEST_F(HostileServer, ShortSessionNonceStopsTheConnectBeforeThePasswordIsSent) {
    const ServerIdentity trusted = makeServerIdentity("trusted");
    pki.trust(trusted.der, "trusted.der");
    HostileSessionServer server;
    server.endpoints = {noneEndpoint(server.url(), trusted.der)};
    server.sessionCertificate = trusted.der;
    // 31 bytes, one short of the default 32. The connect must fail before any ActivateSession, so
    // no password is sent.
    server.serverNonce = UaByteString(std::vector<OpcUa_Byte>(31, 0x5A));
    RecordingCallback callback;
    EXPECT_EQ(connectWithPassword(server.url(), callback).code(), OpcUa_BadNonceInvalid);
    EXPECT_EQ(server.activations(), 0);
}

TEST_F(HostileServer, OpenSecureChannelResponseMustBeGoodAndNameItsOwnChannel) {
    struct Case {
        const char* name;
        FakeServer::OpenHook hook;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"as it should be", [](services::OpenSecureChannelResponse&, OpcUa_UInt32&) {}, OpcUa_Good},
        {"Bad service result",
         [](services::OpenSecureChannelResponse& r, OpcUa_UInt32&) {
             // A Bad ServiceResult in an otherwise well-formed response must become the connect's
             // result.
             r.Header.ServiceResult = OpcUa_BadSecurityChecksFailed;
         },
         OpcUa_BadSecurityChecksFailed},
        {"token of another channel than the header's",
         [](services::OpenSecureChannelResponse&, OpcUa_UInt32& headerChannel) { headerChannel = 8; },
         OpcUa_BadSecureChannelIdInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileSessionServer server(c.hook);
        // An empty certificate is enough here, since the default security info connects
        // anonymously over None.
        server.endpoints = {noneEndpoint(server.url(), UaByteString())};
        NullSessionCallback callback;
        UaSession session;
        EXPECT_EQ(session.connect(UaString(server.url()), testConnectInfo(), SessionSecurityInfo(), &callback).code(),
                  c.expected);
        ServiceSettings settings;
        session.disconnect(settings, OpcUa_True);
    }
}

// Some servers send a 32-byte channel nonce for every policy, twice Basic128Rsa15's 16: the keys come from it all
// the same. A nonce shorter than the policy's is refused, at the first token and at a renewal alike.
TEST_F(HostileServer, ServerChannelNonceMayBeLongerThanThePolicysButNeverShorter) {
    const ServerIdentity identity = makeServerIdentity("secured");
    pki.trust(identity.der);
    constexpr auto Sign = OpcUa_MessageSecurityMode_Sign;
    constexpr auto SignAndEncrypt = OpcUa_MessageSecurityMode_SignAndEncrypt;
    struct Case {
        const char* name;
        OpcUa_MessageSecurityMode mode;
        size_t issued, renewed;  // server nonce bytes of the first token and of the renewal
        OpcUa_StatusCode connect, renewal;
    };
    // For the cases whose connect fails, the renewal code is never checked, because renewing runs
    // only after a good connect.
    const Case cases[] = {
        {"Sign, 32 bytes", Sign, 32, 32, OpcUa_Good, OpcUa_Good},
        {"SignAndEncrypt, 32 bytes", SignAndEncrypt, 32, 32, OpcUa_Good, OpcUa_Good},
        {"SignAndEncrypt, the policy's 16 bytes", SignAndEncrypt, 16, 16, OpcUa_Good, OpcUa_Good},
        {"Sign, 15 bytes", Sign, 15, 15, OpcUa_BadNonceInvalid, OpcUa_Good},
        {"SignAndEncrypt, 15 bytes", SignAndEncrypt, 15, 15, OpcUa_BadNonceInvalid, OpcUa_Good},
        {"SignAndEncrypt, 15 bytes at the renewal", SignAndEncrypt, 32, 15, OpcUa_Good, OpcUa_BadNonceInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook tells issue from renewal by token id: kTokenId for the first OpenSecureChannel,
        // the next id for a renewal. The fake server derives its keys from whatever nonce the hook
        // sets, so only the client's length check can refuse a short one.
        const auto nonce = [&c](services::OpenSecureChannelResponse& r, OpcUa_UInt32&) {
            const size_t length = r.SecurityToken.TokenId == FakeServer::kTokenId ? c.issued : c.renewed;
            r.ServerNonce = UaByteString(std::vector<OpcUa_Byte>(length, 0xA5));
        };
        HostileSessionServer server(nonce, identity);
        server.endpoints = {securedEndpoint(server.url(), identity.der, UaSecurityPolicyUri::Basic128Rsa15, c.mode)};
        server.sessionCertificate = identity.der;
        // The first Read is answered under the first token and the one after the renewal under the
        // second. The second Read therefore shows the renewed keys at work on both sides.
        server.readTokens = {FakeServer::kTokenId, FakeServer::kTokenId + 1};
        NullSessionCallback callback;
        UaSession session;
        ServiceSettings settings;
        UaDataValues values;
        UaDiagnosticInfos diags;
        const UaReadValueIds nodes = {valueOf("i=2258")};
        const UaStatus connected = session.connect(
            UaString(server.url()), testConnectInfo(), pki.securityInfo(UaSecurityPolicyUri::Basic128Rsa15, c.mode),
            &callback);
        EXPECT_EQ(connected.code(), c.connect);
        if (connected.isGood()) {
            EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diags).code(),
                      OpcUa_Good);
            // The renewal is answered with token kTokenId + 1, whose server nonce the hook makes
            // c.renewed bytes long.
            EXPECT_EQ(session.channel().renew(Deadline::in(5000)), c.renewal);
            if (c.renewal == OpcUa_Good) {
                EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diags).code(),
                          OpcUa_Good)
                    << "with the renewed token's keys";
            }
        }
        // Disconnect runs in every case, so each case's server sees its connection end before the
        // next case starts.
        session.disconnect(settings, OpcUa_True);
    }
}

// After a renewal the server may answer with the previous token for a while, also after answers under the new one
// (a server answers each request under the token that it carried); a token that is neither is refused.
TEST_F(HostileServer, PreviousTokenIsTakenAfterTheNewOneButNoOtherToken) {
    HostileSessionServer server;
    server.endpoints = {noneEndpoint(server.url(), UaByteString())};
    // Four Read answers in turn: the previous token, the new one, the previous one again, and
    // kTokenId + 7, which no OpenSecureChannel ever issued.
    server.readTokens = {FakeServer::kTokenId, FakeServer::kTokenId + 1, FakeServer::kTokenId,
                         FakeServer::kTokenId + 7};
    NullSessionCallback callback;
    UaSession session;
    ASSERT_TRUE(session.connect(UaString(server.url()), testConnectInfo(), SessionSecurityInfo(), &callback).isGood());
    ASSERT_EQ(session.channel().renew(Deadline::in(5000)), OpcUa_Good);
    // After one renewal the channel's current token is kTokenId + 1, and kTokenId remains the
    // previous one.
    ASSERT_EQ(session.channel().tokenId(), FakeServer::kTokenId + 1);
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    const UaReadValueIds nodes = {valueOf("i=2258")};
    EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diags).code(), OpcUa_Good)
        << "the previous token, the new one not used yet";
    EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diags).code(), OpcUa_Good)
        << "the new token";
    EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diags).code(), OpcUa_Good)
        << "the previous token again, after the new one";
    EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diags).code(),
              OpcUa_BadSecureChannelTokenUnknown)
        << "a token the channel never had";
    session.disconnect(settings, OpcUa_True);
}

}  // namespace

namespace {

// Our private key is kept parsed, never as PEM text in the security settings; a password is wiped with them.
TEST(SessionSecrets, LoadedKeyIsKeptParsedAndTheSecuredChannelStillWorksWithIt) {
    ClientPki pki;
    SessionSecurityInfo security = pki.securityInfo(UaSecurityPolicyUri::Basic256, OpcUa_MessageSecurityMode_Sign);
    // The key is held as a parsed key object, and the PEM byte field stays empty.
    EXPECT_TRUE(security.clientKey.isValid());
    EXPECT_EQ(security.clientPrivateKey.size(), 0);
    uastack::ChannelSecurityConfig config;
    config.securityPolicyUri = UaSecurityPolicyUri::Basic256;
    config.securityMode = OpcUa_MessageSecurityMode_Sign;
    config.clientCertificate = security.clientCertificate;
    config.clientKey = security.clientKey;
    config.serverCertificate = security.clientCertificate;  // any usable certificate will do here
    std::unique_ptr<uastack::ChannelSecurity> channel;
    // The channel security is built from the parsed key alone, with no PEM text available.
    EXPECT_EQ(uastack::createChannelSecurity(config, channel), OpcUa_Good);

    security.setUserPasswordUserIdentity(UaString(kTestUser), UaString(kTestPassword));
    EXPECT_EQ(security.password().str(), kTestPassword);
    // Switching to an anonymous identity clears the stored password.
    security.setAnonymousUserIdentity();
    EXPECT_TRUE(security.password().isEmpty());
}

}  // namespace
