// The session object against the gateway peer: configure operations, connect, suspension and the mapping of
// connect failures.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>

#include "core/PdOpcErrorCode.h"
#include "opcua/ConnectMapping.h"
#include "opcua/GatewayFixture.h"
#include "support/TcpRelay.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using std::chrono::milliseconds;

// Texts match only when spelled exactly. Lower-case spellings, the empty text and unknown words
// all give mode 1, the same as None.
TEST(SessionObjectModes, TextsAndPlcNumbersGiveTheirModes) {
    const struct {
        const char* text;
        DWORD mode;
    } texts[] = {{"Sign", 2}, {"SignAndEncrypt", 3}, {"None", 1}, {"Invalid", 1}, {"", 1}, {"sign", 1},
                 {"signandencrypt", 1}};
    for (const auto& t : texts) EXPECT_EQ(MessageSecurityModeFromText(t.text), t.mode) << t.text;
    // PLC numbers 1 to 3 give the same mode. 0 gives 3 like 3 does, and 4 and 0xFFFFFFFF give 0.
    const DWORD plc[][2] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {0xFFFFFFFF, 0}};
    for (const auto& p : plc) EXPECT_EQ(MessageSecurityModeFromPlc(p[0]), p[1]) << p[0];
}

// Several stack statuses fold onto one result code. Only an untrusted certificate gives
// PDOPC_E_CERTIFICATE; the other certificate errors give the plain connect failure.
TEST(SessionObjectModes, ConnectStatusesMapToResultCodes) {
    const struct {
        OpcUa_StatusCode status;
        HRESULT result;
    } cases[] = {
        {OpcUa_BadCertificateUntrusted, PDOPC_E_CERTIFICATE},
        {OpcUa_BadCommunicationError, PDOPC_E_CONNECT_COMMUNICATION},
        {OpcUa_BadInvalidArgument, PDOPC_E_CONNECT_COMMUNICATION},
        {OpcUa_BadHostUnknown, PDOPC_E_CONNECT_COMMUNICATION},
        {OpcUa_BadTimeout, PDOPC_E_CONNECT_TIMEOUT},
        {OpcUa_BadSecurityPolicyRejected, PDOPC_E_CONNECT_FAILED},
        {OpcUa_BadUserAccessDenied, PDOPC_E_CONNECT_FAILED},
        // Trusting the certificate would not help with these: the connect failed, nothing goes to the rejected folder.
        {OpcUa_BadCertificateHostNameInvalid, PDOPC_E_CONNECT_FAILED},
        {OpcUa_BadCertificateUriInvalid, PDOPC_E_CONNECT_FAILED},
        {OpcUa_BadCertificateUseNotAllowed, PDOPC_E_CONNECT_FAILED},
        {OpcUa_BadCertificatePolicyCheckFailed, PDOPC_E_CONNECT_FAILED},
        {OpcUa_BadCertificateRevocationUnknown, PDOPC_E_CONNECT_FAILED},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectResultFromStatus(c.status), c.result) << std::hex << c.status;
}

TEST(SessionObjectModes, PlcConfigurationFillsTheConnectSettings) {
    Ref<CPdOpcServerUa> session;
    // Before any configure call the settings hold the defaults: a connect time-out of 5000 and a
    // session time-out of 1200000.
    EXPECT_EQ(session->GetConnectSettings().nConnectTimeout, 5000u);
    EXPECT_EQ(session->GetConnectSettings().nSessionTimeout, 1200000.0);
    // The third argument, 1, comes back as the user identity type and the sixth, 2, as the message
    // security mode. The connect time-out 1234 and the session time-out 0 are stored as given.
    session->ConfigureForPlcWithUser("opc.tcp://127.0.0.1:1", "App", 1, "user", "secret", 2, "policy", 1234, 0, 0);
    const auto settings = session->GetConnectSettings();
    EXPECT_EQ(settings.sApplicationName.str(), "App");
    EXPECT_EQ(settings.nConnectTimeout, 1234u);
    EXPECT_EQ(settings.nSessionTimeout, 0.0);
    EXPECT_EQ(session->GetUserIdentityType(), 1u);
    EXPECT_EQ(session->GetMessageSecurityMode(), 2u);
    EXPECT_EQ(session->GetName(), "InternalSessionObject");
    // ConfigureForPlc takes no user and resets the identity type to 0.
    session->ConfigureForPlc("opc.tcp://127.0.0.1:1", "", 1, "policy", 5000, 60000, 0);
    EXPECT_EQ(session->GetUserIdentityType(), 0u);
}

class SessionObjectTest : public GatewayTest {};

// The same checks run for each of the three configure operations. Each round uses a fresh object
// against the same relay.
TEST_F(SessionObjectTest, EachConfigureOperationConnectsAndASecondConnectSendsNothing) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    TcpRelay relay(peer->port());
    ASSERT_TRUE(relay.ok());
    const std::string none = uastack::kSecurityPolicyNone;
    const std::function<void(CPdOpcServerUa*)> configure[] = {
        [&](CPdOpcServerUa* s) { s->Configure("A", relay.url(), none, "None", 1000); },
        [&](CPdOpcServerUa* s) { s->ConfigureForPlc(relay.url(), "App", 1, none, 5000, 0, 0); },
        [&](CPdOpcServerUa* s) { s->ConfigureForPlcWithUser(relay.url(), "App", 0, "", "", 1, none, 5000, 60000, 0); },
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Ref<CPdOpcServerUa> session;
        configure[i](session.get());
        ASSERT_EQ(session->Connect(), S_OK);
        ASSERT_NE(session->GetSession(), nullptr);
        // Comparing the relay's connection count before and after the second Connect proves that
        // call opened nothing.
        const int connections = relay.connections();
        EXPECT_EQ(session->Connect(), PDOPC_E_ALREADY_CONNECTED);
        EXPECT_EQ(relay.connections(), connections);
        // Disconnect on an already disconnected object still returns S_OK.
        EXPECT_EQ(session->Disconnect(), S_OK);
        EXPECT_EQ(session->GetSession(), nullptr);
        EXPECT_EQ(session->Disconnect(), S_OK);
    }
}

TEST_F(SessionObjectTest, PlcSessionTimeoutOfZeroRequestsTheMinimum) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    Ref<CPdOpcServerUa> session;
    session->ConfigureForPlc(peer->endpointUrl(), "App", 1, uastack::kSecurityPolicyNone, 5000, 0, 0);
    ASSERT_EQ(session->Connect(), S_OK);
    // A requested session time-out of 0 comes back from the peer revised to 30000.
    EXPECT_EQ(session->GetSession()->revisedSessionTimeout(), 30000.0);
    // The application URI comes from the certificate.
    EXPECT_EQ(session->GetConnectSettings().sApplicationUri.str(), "urn:PLC01");
}

TEST_F(SessionObjectTest, TwoObjectsOnOneUrlOpenTheirOwnSessions) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    Ref<CPdOpcServerUa> a;
    Ref<CPdOpcServerUa> b;
    ConfigureNone(a.get(), peer->endpointUrl());
    ConfigureNone(b.get(), peer->endpointUrl());
    ASSERT_EQ(a->Connect(), S_OK);
    ASSERT_EQ(b->Connect(), S_OK);
    // Each object opens its own session, and the peer gives the two sessions different ids.
    EXPECT_NE(a->GetSession()->sessionId(), b->GetSession()->sessionId());
}

TEST_F(SessionObjectTest, ASuspendedObjectSendsNothingUntilTimeSuspendHasPassed) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    TcpRelay relay(peer->port());
    Ref<CPdOpcServerUa> session;
    // The peer's certificate is not in the fresh trust list: the connect fails after the endpoints were fetched.
    session->Configure("S", relay.url(), "http://opcfoundation.org/UA/SecurityPolicy#Basic256", "SignAndEncrypt",
                       kShortSuspendMs);
    EXPECT_EQ(session->Connect(), PDOPC_E_CERTIFICATE);
    EXPECT_TRUE(session->IsSuspended());
    // The connection count taken here shows that a suspended object does not contact the relay at
    // all.
    const int connections = relay.connections();
    EXPECT_EQ(session->Connect(), PDOPC_E_SUSPENDED);
    EXPECT_EQ(relay.connections(), connections);

    // Once TimeSuspend has passed, the next Connect tries again; with the new settings it succeeds.
    ConfigureNone(session.get(), relay.url());
    EXPECT_TRUE(session->IsSuspended()) << "a configure operation keeps the suspension";
    // Connect is called repeatedly. Each call during the suspension returns PDOPC_E_SUSPENDED; the
    // first call after it makes a real attempt with the new settings.
    ASSERT_TRUE(WaitUntil([&] { return session->Connect() != PDOPC_E_SUSPENDED; }, milliseconds(5000)));
    EXPECT_NE(session->GetSession(), nullptr);
    EXPECT_GT(relay.connections(), connections);
}

TEST_F(SessionObjectTest, ConfigureOnAConnectedObjectDisconnectsItAndTheNextConnectUsesTheNewUrl) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    TcpRelay first(peer->port());
    TcpRelay second(peer->port());
    Ref<CPdOpcServerUa> session;
    ConfigureNone(session.get(), first.url());
    ASSERT_EQ(session->Connect(), S_OK);
    ConfigureNone(session.get(), second.url());
    // Configuring a connected object drops its session at once, before any new Connect.
    EXPECT_EQ(session->GetSession(), nullptr);
    ASSERT_EQ(session->Connect(), S_OK);
    // A connection through the second relay proves the next Connect used the new URL.
    EXPECT_GT(second.connections(), 0);
}

// Binding to port 0 lets the system pick a free loopback port. The socket is closed without
// listening, so a connect to that port finds nothing there.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

TEST_F(SessionObjectTest, NothingListeningIsACommunicationFailureAndSuspends) {
    Ref<CPdOpcServerUa> session;
    ConfigureNone(session.get(), "opc.tcp://127.0.0.1:" + std::to_string(ClosedPort()), 30000);
    EXPECT_EQ(session->Connect(), PDOPC_E_CONNECT_COMMUNICATION);
    EXPECT_EQ(session->GetSession(), nullptr);
    EXPECT_TRUE(session->IsSuspended());
}

TEST_F(SessionObjectTest, APeerThatNeverAnswersTimesOut) {
    // A relay with target 0 accepts connections but never answers, so only a time-out can end the
    // connect.
    TcpRelay silent(0);
    ASSERT_TRUE(silent.ok());
    Ref<CPdOpcServerUa> session;
    session->ConfigureForPlc(silent.url(), "", 1, uastack::kSecurityPolicyNone, 500, 60000, 30000);
    // The endpoint query before the connect waits for its own call time-out (10 s) first.
    EXPECT_EQ(session->Connect(), PDOPC_E_CONNECT_TIMEOUT);
    EXPECT_EQ(session->GetSession(), nullptr);
    EXPECT_TRUE(session->IsSuspended());
}

// Identity type 2 is rejected before any connection is made. So the relay counts none, no
// suspension starts, and each Connect repeats the same check.
TEST_F(SessionObjectTest, AnUnknownIdentityTypeLeavesNoSessionAndDoesNotSuspend) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    TcpRelay relay(peer->port());
    Ref<CPdOpcServerUa> session;
    session->ConfigureForPlcWithUser(relay.url(), "", 2, "u", "p", 1, uastack::kSecurityPolicyNone, 5000, 60000, 30000);
    EXPECT_EQ(session->Connect(), PDOPC_E_INVALID_USER_IDENTITY);
    EXPECT_EQ(session->GetSession(), nullptr);
    EXPECT_FALSE(session->IsSuspended());
    EXPECT_EQ(relay.connections(), 0);
    EXPECT_EQ(session->Connect(), PDOPC_E_INVALID_USER_IDENTITY) << "the next Connect makes a new attempt";
}

}  // namespace
}  // namespace pdtest
