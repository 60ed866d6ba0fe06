#include "uastack/PeerFixture.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

class SessionRead : public PeerTest {};

TEST_F(SessionRead, ReadsInt32Scalar) {
    UaSession session;
    connect(session);
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diags;
    UaStatus s = session.read(settings, 0, OpcUa_TimestampsToReturn_Both, {valueOf("ns=1;s=Scalar.Int32")}, values, diags);
    ASSERT_TRUE(s.isGood()) << s.toString();
    ASSERT_EQ(values.size(), 1u);
    OpcUa_Int32 v = 0;
    EXPECT_EQ(values[0].value().toInt32(v), OpcUa_Good);
    EXPECT_EQ(v, -123456789);
    EXPECT_TRUE(session.disconnect(settings, OpcUa_True).isGood());
}

}  // namespace
