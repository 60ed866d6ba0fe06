// Connect settings and session states against the node-opcua peer.
#include "uastack/PeerFixture.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

class SessionConnect : public PeerTest {};

// The shared callback fixture records the last state change, and it is checked after connect and
// after disconnect.
TEST_F(SessionConnect, StatesCallbacksAndSessionTimeoutFloor) {
    SessionConnectInfo info = testConnectInfo();
    info.nSessionTimeout = 100;  // raised to 30000 before it is requested
    UaSession session;
    EXPECT_FALSE(session.isConnected());
    connect(session, info);
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(callback.last, UaClient::Connected);
    EXPECT_FALSE(session.sessionId().isNull());
    // 30000 is the floor the requested timeout of 100 was raised to, as the peer echoes it back.
    EXPECT_EQ(session.revisedSessionTimeout(), 30000);

    SessionSecurityInfo security;
    // A second connect on a connected session is refused with BadInvalidState, and the live
    // session stays up.
    EXPECT_EQ(session.connect(UaString(url), info, security, &callback).statusCode(), OpcUa_BadInvalidState);
    EXPECT_TRUE(session.isConnected());

    ServiceSettings settings;
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(callback.last, UaClient::Disconnected);
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());  // nothing to do
    UaDataValues values;
    UaDiagnosticInfos diags;
    // After disconnect, a service call is refused locally with BadServerNotConnected.
    EXPECT_EQ(session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("i=2255")}, values, diags).statusCode(),
              OpcUa_BadServerNotConnected);

    // The same object connects again, and a second session to the same URL has its own session id.
    connect(session, info);
    UaSession other;
    // The other session connects on its own, while the first session is still connected to the
    // same URL.
    connect(other, info);
    EXPECT_NE(other.sessionId(), session.sessionId());
    other.disconnect(settings, OpcUa_True);
    session.disconnect(settings, OpcUa_True);
}

// With 8192-byte buffers, both the request and the answer must be split into many chunks and put
// back together.
TEST_F(SessionConnect, SmallBuffersStillCarryLargeMessages) {
    SessionConnectInfo info = testConnectInfo();
    info.nReceiveBufferSize = 8192;
    info.nSendBufferSize = 8192;
    UaSession session;
    connect(session, info);
    // The negotiated limits recorded on the channel show the 8192-byte receive buffer that was
    // asked for.
    EXPECT_EQ(session.channel().serverLimits().receiveBufferSize, 8192u);
    ServiceSettings settings;
    UaReadValueIds ids;
    for (int k = 0; k < 1000; ++k) ids.push_back(valueOf("ns=1;i=" + std::to_string(20000 + k)));  // ~14 kB request
    ids.push_back(valueOf("ns=1;s=Big.Double"));                                                  // 400 kB answer
    UaDataValues values;
    UaDiagnosticInfos diags;
    ASSERT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Both, ids, values, diags).isGood());
    ASSERT_EQ(values.size(), ids.size());
    OpcUa_Int32 v = 0;
    // Index 999 holds ns=1;i=20999, whose value is 999.
    EXPECT_EQ(values[999].value().toInt32(v), OpcUa_Good);
    EXPECT_EQ(v, 999);
    // The last result is the Big.Double array of 50000 doubles, which is 400000 bytes at 8 bytes
    // each.
    EXPECT_EQ(values[1000].value().arraySize(), 50000);
    session.disconnect(settings, OpcUa_True);
}

}  // namespace
