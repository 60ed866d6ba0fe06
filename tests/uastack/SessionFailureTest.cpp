// Failure paths: nothing listening, a peer that never answers, hostile answers, time-outs of calls, and a server
// that dies in the middle of a session. Every case must end with a Bad status within its time-out.
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "uastack/FakeServer.h"
#include "uastack/PeerFixture.h"
#include "uastack/codec/StructCodec.h"

using namespace UaClientSdk;
using namespace pdtest;
using namespace uastack;

namespace {

using Ms = std::chrono::milliseconds;

// "Fails fast" means well within a long time-out, not within a figure that a loaded machine may miss; a time-out
// that must fire may end this much after it is due.
constexpr OpcUa_UInt32 kLongTimeoutMs = 30000;
// kFastMs is the bound for cases that must fail without waiting for a time-out.
constexpr long long kFastMs = 10000;
// kLateMs is the slack allowed after a time-out is due, for example 400 + 5000 ms in the
// silent-peer test.
constexpr long long kLateMs = 5000;

// Timed holds the result of a connect together with its wall-clock duration in milliseconds.
struct Timed {
    UaStatus status;
    long long ms;
};

// timedConnect times one connect attempt with the steady clock, so changes to the system time
// cannot skew it. Callers pass a smaller maxMessageSize where a case must exceed it.
Timed timedConnect(UaSession& session, const std::string& url, OpcUa_UInt32 timeoutMs,
                   OpcUa_UInt32 maxMessageSize = 16 * 1024 * 1024) {
    SessionConnectInfo info = testConnectInfo();
    info.nConnectTimeout = timeoutMs;
    info.nMaxMessageSize = maxMessageSize;
    SessionSecurityInfo security;
    static NullSessionCallback cb;  // the session keeps the pointer: it must outlive the session
    const auto start = std::chrono::steady_clock::now();
    UaStatus s = session.connect(UaString(url), info, security, &cb);
    return {s, std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count()};
}

// sin_port is left at zero, so bind takes a free port from the kernel, and getsockname reads which
// one it was.
int unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);  // nothing listens there now
    return ntohs(a.sin_port);
}

// encodeBody produces a service body: the type id as a namespace-0 NodeId, then the encoded
// message fields. msgChunk wraps it into a chunk.
template <class T>
std::vector<OpcUa_Byte> encodeBody(OpcUa_UInt32 typeId, const T& message) {
    std::vector<OpcUa_Byte> body;
    codec::BinaryEncoder e(body);
    codec::encode(e, UaNodeId(typeId, 0));
    codec::encodeValue(e, message);
    return body;
}

// The start of a response: type id and a response header, with the bytes after it given.
std::vector<OpcUa_Byte> headerThen(OpcUa_UInt32 typeId, std::vector<OpcUa_Byte> rest) {
    // Only the first fields of a response header are written here, so whatever follows in rest is
    // decoded as the rest of the header.
    std::vector<OpcUa_Byte> body;
    codec::BinaryEncoder e(body);
    codec::encode(e, UaNodeId(typeId, 0));
    e.writeInt64(0);   // timestamp
    e.writeUInt32(1);  // request handle
    e.writeUInt32(0);  // service result
    body.insert(body.end(), rest.begin(), rest.end());
    return body;
}

// A closed port is refused at once, so the attempt must fail well within the 30 s connect
// time-out.
TEST(SessionFailure, NothingListeningFailsFastWithCommunicationError) {
    UaSession session;
    Timed t = timedConnect(session, "opc.tcp://127.0.0.1:" + std::to_string(unusedPort()), kLongTimeoutMs);
    EXPECT_EQ(t.status.statusCode(), OpcUa_BadCommunicationError);
    EXPECT_LT(t.ms, kFastMs);
    EXPECT_FALSE(session.isConnected());
}

TEST(SessionFailure, MalformedUrlIsAnInvalidArgument) {
    UaSession session;
    EXPECT_EQ(timedConnect(session, "http://127.0.0.1:4840", 1000).status.statusCode(), OpcUa_BadInvalidArgument);
    // Port 99999 is above 65535. It is rejected as an argument, like the http scheme, without any
    // attempt to connect.
    EXPECT_EQ(timedConnect(session, "opc.tcp://127.0.0.1:99999", 1000).status.statusCode(), OpcUa_BadInvalidArgument);
}

TEST(SessionFailure, UnsupportedPolicyOrUnfitModeIsRejectedBeforeSending) {
    // Nothing listens there: had the stack tried to connect, it would report BadCommunicationError.
    const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(unusedPort());
    NullSessionCallback cb;
    // The same session object is reused for every case, since each is refused before any connect
    // is attempted.
    UaSession session;
    SessionSecurityInfo security;
    security.sSecurityPolicy = UaString("http://opcfoundation.org/UA/SecurityPolicy#Basic128");
    security.messageSecurityMode = OpcUa_MessageSecurityMode_SignAndEncrypt;
    EXPECT_EQ(session.connect(UaString(url), testConnectInfo(), security, &cb).statusCode(),
              OpcUa_BadSecurityPolicyRejected);
    security.sSecurityPolicy = UaString("http://opcfoundation.org/UA/SecurityPolicy#Basic256");
    security.messageSecurityMode = OpcUa_MessageSecurityMode_None;
    EXPECT_EQ(session.connect(UaString(url), testConnectInfo(), security, &cb).statusCode(),
              OpcUa_BadSecurityModeRejected);
    // A signing policy without our certificate and key loaded.
    security.messageSecurityMode = OpcUa_MessageSecurityMode_Sign;
    EXPECT_EQ(session.connect(UaString(url), testConnectInfo(), security, &cb).statusCode(),
              OpcUa_BadCertificateInvalid);
    security.sSecurityPolicy = UaString(kSecurityPolicyNone);
    security.messageSecurityMode = OpcUa_MessageSecurityMode_Sign;
    EXPECT_EQ(session.connect(UaString(url), testConnectInfo(), security, &cb).statusCode(),
              OpcUa_BadSecurityModeRejected);
}

// Silent mode accepts the connection and then never answers. The connect must end at its 400 ms
// time-out: not more than 50 ms early, and not more than kLateMs late.
TEST(SessionFailure, PeerThatNeverAnswersTimesOut) {
    FakeServer server(FakeServer::Mode::Silent);
    UaSession session;
    Timed t = timedConnect(session, server.url(), 400);
    EXPECT_EQ(t.status.statusCode(), OpcUa_BadTimeout);
    EXPECT_GE(t.ms, 350);
    EXPECT_LT(t.ms, 400 + kLateMs);
    // After the time-out, the client must also close its socket; the server sees that.
    EXPECT_TRUE(server.waitClientClosed(kLongTimeoutMs));
}

// In GarbageHello mode, bytes come back in place of an Acknowledge, which the client must reject
// by message type, not wait out.
TEST(SessionFailure, GarbageInsteadOfAcknowledgeFails) {
    FakeServer server(FakeServer::Mode::GarbageHello);
    UaSession session;
    Timed t = timedConnect(session, server.url(), kLongTimeoutMs);
    EXPECT_EQ(t.status.statusCode(), OpcUa_BadTcpMessageTypeInvalid);
    EXPECT_LT(t.ms, kFastMs);
    EXPECT_TRUE(server.waitClientClosed(kLongTimeoutMs));
}

// Each case pairs a name for SCOPED_TRACE, a function that builds the raw bytes answering a
// request, and the status the connect must then fail with.
struct HostileCase {
    const char* name;
    std::function<std::vector<OpcUa_Byte>(const FakeRequest&, OpcUa_UInt32&)> answer;
    OpcUa_StatusCode expected;
};

// seq is post-incremented, so each chunk takes the next sequence number, and later chunks in the
// same answer continue from it.
std::vector<OpcUa_Byte> chunk(const std::vector<OpcUa_Byte>& body, const FakeRequest& r, OpcUa_UInt32& seq) {
    return FakeServer::msgChunk(body, r.requestId, seq++);
}

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"chunk larger than the negotiated buffer",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             auto c = chunk(std::vector<OpcUa_Byte>(100, 0), r, seq);
             const OpcUa_UInt32 huge = 1u << 20;
             // Bytes 4..7 follow the 3-byte message type and the chunk type. They are overwritten
             // with 1 MiB (1048576), which is above what the client negotiated.
             std::memcpy(&c[4], &huge, 4);
             return c;
         },
         OpcUa_BadTcpMessageTooLarge},
        {"truncated body",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             services::CreateSessionResponse resp;
             resp.SessionId = UaNodeId(UaString("session"), 1);
             // 464 is used as the CreateSession response type throughout. Cutting the body in half
             // leaves the decoder short of bytes partway through the response.
             auto body = encodeBody(464, resp);
             body.resize(body.size() / 2);
             return chunk(body, r, seq);
         },
         OpcUa_BadDecodingError},
        {"negative array length",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             // The leading 0x00 is the diagnostic-info mask. The next four bytes are a
             // little-endian Int32 array length.
             return chunk(headerThen(464, {0x00, 0xF9, 0xFF, 0xFF, 0xFF}), r, seq);  // no diagnostics, -7 strings
         },
         OpcUa_BadDecodingError},
        {"huge array length",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             // The length is 0x7FFFFFFF, that is 2147483647 elements, far more than the few bytes
             // left in the chunk.
             return chunk(headerThen(464, {0x00, 0xFF, 0xFF, 0xFF, 0x7F}), r, seq);
         },
         OpcUa_BadDecodingError},
        {"unknown response type",
         [](const FakeRequest& r, OpcUa_UInt32& seq) { return chunk(headerThen(9999, {}), r, seq); },
         OpcUa_BadUnknownResponse},
        {"unknown NodeId encoding",
         [](const FakeRequest& r, OpcUa_UInt32& seq) { return chunk({0x3F, 0x01, 0x02}, r, seq); },
         OpcUa_BadDecodingError},
        {"deeply nested diagnostic info",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             // Each 0x40 mask announces one more inner diagnostic info, giving 500 levels before
             // the closing 0x00, which is deeper than the decoder accepts.
             std::vector<OpcUa_Byte> nested(500, 0x40);
             nested.push_back(0x00);
             return chunk(headerThen(464, nested), r, seq);
         },
         OpcUa_BadEncodingLimitsExceeded},
        {"wrong secure channel id",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             // The chunk is final ('F') but carries channel id 99, not the channel the client
             // opened.
             return FakeServer::msgChunk(headerThen(464, {}), r.requestId, seq++, 'F', 99);
         },
         OpcUa_BadTcpSecureChannelUnknown},
        {"sequence number out of order",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             // Skipping five numbers makes this chunk's sequence number differ from the one the
             // client expects next.
             seq += 5;
             return chunk(headerThen(464, {}), r, seq);
         },
         OpcUa_BadSequenceNumberInvalid},
        {"error message",
         [](const FakeRequest&, OpcUa_UInt32&) {
             // Layout: 3-byte type, 'F', a 4-byte size of 16 matching the whole message, a 4-byte
             // error code, then a reason length of -1.
             std::vector<OpcUa_Byte> m = {'E', 'R', 'R', 'F', 16, 0, 0, 0, 0, 0, 0x82, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
             return m;  // BadTcpInternalError, null reason
         },
         OpcUa_BadTcpInternalError},
        {"chunks beyond the maximum message size",
         [](const FakeRequest& r, OpcUa_UInt32& seq) {
             std::vector<OpcUa_Byte> all;
             for (int i = 0; i < 3; ++i) {
                 // The three intermediate ('C') chunks of 60000 bytes each total 180000 bytes.
                 // This passes the 100000-byte maximum set by the test below before any final
                 // chunk arrives.
                 auto c = FakeServer::msgChunk(std::vector<OpcUa_Byte>(60000, 0), r.requestId, seq++, 'C');
                 all.insert(all.end(), c.begin(), c.end());
             }
             return all;
         },
         OpcUa_BadTcpMessageTooLarge},
        {"garbage message type mid-session",
         [](const FakeRequest&, OpcUa_UInt32&) {
             // The size field of 8 covers only the header, and 'MSX' is not a message type the
             // client knows.
             return std::vector<OpcUa_Byte>{'M', 'S', 'X', 'F', 8, 0, 0, 0};
         },
         OpcUa_BadTcpMessageTypeInvalid},
    };
    return cases;
}

// Each case gets a fresh server and session, so a channel closed by one case cannot affect the
// next. The 100000-byte message limit is what the multi-chunk case exceeds.
TEST(SessionFailure, HostileAnswersFailTheCallAndCloseTheChannel) {
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        FakeServer server(FakeServer::Mode::Scripted, c.answer);
        UaSession session;
        Timed t = timedConnect(session, server.url(), kLongTimeoutMs, 100000);
        EXPECT_EQ(t.status.statusCode(), c.expected) << t.status.toString();
        EXPECT_LT(t.ms, kFastMs);
        EXPECT_FALSE(session.isConnected());
        EXPECT_TRUE(server.waitClientClosed(kLongTimeoutMs));
    }
}

// Answers CreateSession and ActivateSession properly, then never answers again.
std::vector<OpcUa_Byte> sessionThenSilence(const FakeRequest& r, OpcUa_UInt32& seq) {
    // 461 is the CreateSession request and 464 its response; 467 and 470 are the same pair for
    // ActivateSession.
    if (r.requestTypeId == 461) {
        services::CreateSessionResponse resp;
        resp.SessionId = UaNodeId(1, 1);
        resp.AuthenticationToken = UaNodeId(2, 1);
        resp.RevisedSessionTimeout = 60000;
        return chunk(encodeBody(464, resp), r, seq);
    }
    if (r.requestTypeId == 467) return chunk(encodeBody(470, services::ActivateSessionResponse()), r, seq);
    return {0};  // one stray byte: the answer never completes
}

TEST(SessionFailure, CallsTimeOutWhenTheServerStopsAnswering) {
    FakeServer server(FakeServer::Mode::Scripted, sessionThenSilence);
    UaSession session;
    Timed t = timedConnect(session, server.url(), 3000);
    ASSERT_TRUE(t.status.isGood()) << t.status.toString();
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    // A time-out over a second runs past the whole second the socket waits at most at a time.
    for (OpcUa_UInt32 timeoutMs : {300u, 300u, 1500u, 300u}) {
        settings.callTimeout = timeoutMs;
        // The output vectors are filled first, so that the emptiness checks below show the failed
        // call cleared them.
        values.assign(2, UaDataValue());  // what an earlier Read left there must not look like this one's results
        diags.assign(1, UaDiagnosticInfo());
        const auto start = std::chrono::steady_clock::now();
        UaStatus s = session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags);
        const auto ms = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(s.statusCode(), OpcUa_BadTimeout) << timeoutMs;
        EXPECT_TRUE(values.empty());
        EXPECT_TRUE(diags.empty());
        // The 50 ms allowance under the time-out absorbs timer granularity, so the check still
        // shows the call waited about its full time.
        EXPECT_GE(ms, timeoutMs - 50) << timeoutMs;
        EXPECT_LT(ms, timeoutMs + kLateMs) << timeoutMs;
    }
    // The server will not answer CloseSession either, so a short time-out keeps disconnect from
    // stalling. The session is still left disconnected.
    settings.callTimeout = 300;
    session.disconnect(settings, OpcUa_True);
    EXPECT_FALSE(session.isConnected());
}

TEST(SessionFailure, ServerKilledMidSessionFailsFastAndReconnects) {
    UaPeer peer;
    ASSERT_TRUE(peer.start()) << peer.error();
    UaSession session;
    ASSERT_TRUE(timedConnect(session, peer.endpointUrl(), kLongTimeoutMs).status.isGood());
    ServiceSettings settings;
    settings.callTimeout = kLongTimeoutMs;
    UaDataValues values;
    UaDiagnosticInfos diags;
    ASSERT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags).isGood());

    // The first read after the kill meets the closed socket and must fail with
    // BadConnectionClosed, well before its 30 s call time-out.
    peer.kill();
    const auto start = std::chrono::steady_clock::now();
    UaStatus s = session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags);
    const auto ms = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(s.statusCode(), OpcUa_BadConnectionClosed) << s.toString();
    EXPECT_LT(ms, kFastMs);
    // Once the connection is known to be gone, calls fail at once without touching the network.
    EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags).statusCode(),
              OpcUa_BadServerNotConnected);
    // After the loss, the session reports ConnectionErrorApiReconnect, and disconnect has nothing
    // left to close.
    EXPECT_EQ(session.serverStatus(), UaClient::ConnectionErrorApiReconnect);
    EXPECT_EQ(session.disconnect(settings, OpcUa_True).statusCode(), OpcUa_BadServerNotConnected);

    // The peer restarts on its old port, so the same endpoint URL works for a fresh session.
    ASSERT_TRUE(peer.start(peer.port())) << peer.error();
    UaSession again;
    Timed t = timedConnect(again, peer.endpointUrl(), kLongTimeoutMs);
    ASSERT_TRUE(t.status.isGood()) << t.status.toString();
    EXPECT_TRUE(again.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags).isGood());
    again.disconnect(settings, OpcUa_True);
}

}  // namespace
