// Write, Call, RegisterNodes, UnregisterNodes, HistoryUpdate and GetEndpoints against the node-opcua peer.
#include "uastack/PeerFixture.h"
#include "uastack/discovery/UaDiscovery.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

// Helpers that read one node and build one write item, on the session from ConnectedPeerTest.
class SessionServices : public ConnectedPeerTest {
protected:
    // Asks for no timestamps, so only the value and status remain. If nothing came back it returns
    // an empty UaDataValue, so callers never index an empty vector.
    UaDataValue readOne(const std::string& id) {
        ServiceSettings settings;
        UaDataValues values;
        UaDiagnosticInfos diags;
        EXPECT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, {valueOf(id)}, values, diags).isGood());
        return values.empty() ? UaDataValue() : values[0];
    }
    // Sets only the value of the DataValue, with no status or timestamps. The result of
    // UaNodeId::fromString is not checked.
    UaWriteValue writeValue(const std::string& id, const UaVariant& v) {
        UaWriteValue w;
        UaNodeId::fromString(id, w.NodeId);
        w.Value.setValue(v);
        return w;
    }
};

// Writes five items in one request. The service succeeds as a whole, and the per-item results come
// back in request order. A String into Scalar.Double gives BadTypeMismatch, and a node that does
// not exist gives BadNodeIdUnknown.
TEST_F(SessionServices, WriteAndReadBack) {
    UaVariant i32, str, dbl, badType;
    i32.setInt32(-42);
    str.setString(UaString("written \xE2\x82\xAC"));
    // 2×3 dimensions match the six values given. setDoubleMatrix returns a status that is checked
    // just below.
    OpcUa_StatusCode ms = dbl.setDoubleMatrix({6, 5, 4, 3, 2, 1}, {2, 3});
    ASSERT_EQ(ms, OpcUa_Good);
    badType.setString(UaString("not a number"));
    ServiceSettings settings;
    UaStatusCodeArray results;
    UaDiagnosticInfos diags;
    UaStatus s = session.write(settings,
                               {writeValue("ns=1;s=Scalar.Int32", i32), writeValue("ns=1;s=Scalar.String", str),
                                writeValue("ns=1;s=Matrix.Double", dbl), writeValue("ns=1;s=Scalar.Double", badType),
                                writeValue("ns=1;s=Missing", i32)},
                               results, diags);
    ASSERT_TRUE(s.isGood()) << s.toString();
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].code, OpcUa_Good);
    EXPECT_EQ(results[1].code, OpcUa_Good);
    EXPECT_EQ(results[2].code, OpcUa_Good);
    EXPECT_EQ(results[3].code, OpcUa_BadTypeMismatch);
    EXPECT_EQ(results[4].code, OpcUa_BadNodeIdUnknown);

    // Reading back compares whole variants, so the type and, for the matrix, the dimensions must
    // also match.
    EXPECT_EQ(readOne("ns=1;s=Scalar.Int32").value(), i32);
    EXPECT_EQ(readOne("ns=1;s=Scalar.String").value(), str);
    EXPECT_EQ(readOne("ns=1;s=Matrix.Double").value(), dbl);

    // Put the original values back for the other tests.
    UaVariant orig;
    orig.setInt32(-123456789);
    UaVariant origStr;
    origStr.setString(UaString("Gr\xC3\xBC\xC3\x9F" "e"));
    UaVariant origM;
    origM.setDoubleMatrix({1, 2, 3, 4, 5, 6}, {2, 3});
    session.write(settings, {writeValue("ns=1;s=Scalar.Int32", orig), writeValue("ns=1;s=Scalar.String", origStr),
                             writeValue("ns=1;s=Matrix.Double", origM)},
                  results, diags);
}

// The node holds 50,000 doubles at 8 bytes each, 400,000 bytes in total. The last element is 49999
// × 0.5 = 24999.5.
TEST_F(SessionServices, LargeValuesTravelInSeveralChunksBothWays) {
    UaDataValue big = readOne("ns=1;s=Big.Double");
    std::vector<OpcUa_Double> values;
    ASSERT_EQ(big.value().toDoubleArray(values), OpcUa_Good);
    ASSERT_EQ(values.size(), 50000u);  // 400 kB: several 64 kB chunks
    EXPECT_EQ(values[49999], 49999 * 0.5);

    // Adding 1 to every element makes the write observable. Subtracting 1 afterwards and writing
    // again puts the node back for later tests.
    for (auto& v : values) v += 1;
    UaVariant changed;
    changed.setDoubleArray(values);
    ServiceSettings settings;
    UaStatusCodeArray results;
    UaDiagnosticInfos diags;
    ASSERT_TRUE(session.write(settings, {writeValue("ns=1;s=Big.Double", changed)}, results, diags).isGood());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, OpcUa_Good);
    EXPECT_EQ(readOne("ns=1;s=Big.Double").value(), changed);
    for (auto& v : values) v -= 1;
    changed.setDoubleArray(values);
    session.write(settings, {writeValue("ns=1;s=Big.Double", changed)}, results, diags);
}

// Add takes an Int32 and a Double: 40 + 2.5 gives 42.5 as a Double, plus a text output.
TEST_F(SessionServices, CallWithInputsAndOutputs) {
    CallIn in;
    in.objectId = UaNodeId(UaString("Methods"), 1);
    in.methodId = UaNodeId(UaString("Methods.Add"), 1);
    in.inputArguments.resize(2);
    in.inputArguments[0].setInt32(40);
    in.inputArguments[1].setDouble(2.5);
    CallOut out;
    ServiceSettings settings;
    UaStatus s = session.call(settings, in, out);
    ASSERT_TRUE(s.isGood()) << s.toString();
    ASSERT_EQ(out.outputArguments.size(), 2u);
    OpcUa_Double sum = 0;
    EXPECT_EQ(out.outputArguments[0].toDouble(sum), OpcUa_Good);
    EXPECT_EQ(sum, 42.5);
    EXPECT_EQ(out.outputArguments[1].toString(), "sum=42.5");

    // in and out are reused: Scale multiplies the array {1, 2, 3} by 3 and returns {3, 6, 9} as a
    // single output.
    in.methodId = UaNodeId(UaString("Methods.Scale"), 1);
    in.inputArguments[0].setInt32Array({1, 2, 3});
    in.inputArguments[1].setInt32(3);
    ASSERT_TRUE(session.call(settings, in, out).isGood());
    std::vector<OpcUa_Int32> scaled;
    ASSERT_EQ(out.outputArguments.size(), 1u);
    EXPECT_EQ(out.outputArguments[0].toInt32Array(scaled), OpcUa_Good);
    EXPECT_EQ(scaled, (std::vector<OpcUa_Int32>{3, 6, 9}));
}

// call() turns the method's own failure into its status code. Per-input results are still filled
// for both arguments. Passing a single argument gives BadArgumentsMissing, and a method that does
// not exist only has to give some Bad status.
TEST_F(SessionServices, CallFailuresReportTheMethodStatus) {
    CallIn in;
    in.objectId = UaNodeId(UaString("Methods"), 1);
    in.methodId = UaNodeId(UaString("Methods.Add"), 1);
    in.inputArguments.resize(2);
    in.inputArguments[0].setString(UaString("wrong"));
    in.inputArguments[1].setDouble(1);
    CallOut out;
    ServiceSettings settings;
    EXPECT_EQ(session.call(settings, in, out).statusCode(), OpcUa_BadTypeMismatch);
    EXPECT_EQ(out.inputArgumentResults.size(), 2u);
    in.inputArguments.resize(1);
    EXPECT_EQ(session.call(settings, in, out).statusCode(), OpcUa_BadArgumentsMissing);
    in.methodId = UaNodeId(UaString("Methods.None"), 1);
    EXPECT_TRUE(session.call(settings, in, out).isBad());
}

// Registers a string id and a numeric id, then reads through the returned alias of the second,
// which must still give 1001.
TEST_F(SessionServices, RegisterAndUnregisterNodes) {
    ServiceSettings settings;
    UaNodeIdArray registered;
    UaNodeIdArray toRegister = {UaNodeId(UaString("Scalar.Int32"), 1), UaNodeId(1001, 1)};
    ASSERT_TRUE(session.registerNodes(settings, toRegister, registered).isGood());
    ASSERT_EQ(registered.size(), 2u);
    UaReadValueId id;
    id.NodeId = registered[1];
    UaDataValues values;
    UaDiagnosticInfos diags;
    ASSERT_TRUE(session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, {id}, values, diags).isGood());
    OpcUa_Int32 v = 0;
    EXPECT_EQ(values[0].value().toInt32(v), OpcUa_Good);
    EXPECT_EQ(v, 1001);
    EXPECT_TRUE(session.unregisterNodes(settings, registered).isGood());
    // An empty list is refused by the server.
    EXPECT_EQ(session.registerNodes(settings, {}, registered).statusCode(), OpcUa_BadNothingToDo);
    EXPECT_EQ(session.unregisterNodes(settings, {}).statusCode(), OpcUa_BadNothingToDo);
}

// Each value's first timestamp is base plus the offset in seconds; the second timestamp is left
// empty.
TEST_F(SessionServices, HistoryUpdateInsertReplaceWithPerValueResults) {
    const UaDateTime base = UaDateTime::now();
    auto value = [&](int secondsAfter, double v) {
        UaVariant var;
        var.setDouble(v);
        return UaDataValue(var, OpcUa_Good, UaDateTime(base.ticks() + secondsAfter * UaDateTime::kTicksPerSecond),
                           UaDateTime());
    };
    UaUpdateDataDetails insert;
    insert.NodeId = UaNodeId(UaString("History.Double"), 1);
    insert.PerformInsertReplace = OpcUa_PerformUpdateType_Insert;
    // Inserting at +0 s and +1 s: both entries are new, so both come back GoodEntryInserted.
    insert.UpdateValues = {value(0, 1.0), value(1, 2.0)};
    ServiceSettings settings;
    UaHistoryUpdateResults results;
    UaDiagnosticInfos diags;
    UaStatus s = session.historyUpdateData(settings, {insert}, results, diags);
    ASSERT_TRUE(s.isGood()) << s.toString();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].OperationResults.size(), 2u);
    EXPECT_EQ(results[0].OperationResults[0].code, OpcUa_GoodEntryInserted);
    EXPECT_EQ(results[0].OperationResults[1].code, OpcUa_GoodEntryInserted);

    // Replace at +1 s hits an existing entry; at +5 s nothing exists. Inserting again at +0 s
    // collides with the first insert. The results follow the order of the two details.
    UaUpdateDataDetails replace = insert;
    replace.PerformInsertReplace = OpcUa_PerformUpdateType_Replace;
    replace.UpdateValues = {value(1, 3.0), value(5, 4.0)};
    UaUpdateDataDetails again = insert;
    again.UpdateValues = {value(0, 9.0)};
    ASSERT_TRUE(session.historyUpdateData(settings, {replace, again}, results, diags).isGood());
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(results[0].OperationResults.size(), 2u);
    EXPECT_EQ(results[0].OperationResults[0].code, OpcUa_GoodEntryReplaced);
    EXPECT_EQ(results[0].OperationResults[1].code, OpcUa_BadNoEntryExists);
    ASSERT_EQ(results[1].OperationResults.size(), 1u);
    EXPECT_EQ(results[1].OperationResults[0].code, OpcUa_BadEntryExists);
}

// GetEndpoints goes through a separate UaDiscovery object to the fixture's URL, not through the
// connected session.
TEST_F(SessionServices, GetEndpointsThroughDiscovery) {
    UaDiscovery discovery;
    ServiceSettings settings;
    SessionSecurityInfo security;
    UaEndpointDescriptions endpoints;
    UaStatus s = discovery.getEndpoints(settings, UaString(url), security, endpoints);
    ASSERT_TRUE(s.isGood()) << s.toString();
    ASSERT_FALSE(endpoints.empty());
    EXPECT_EQ(endpoints[0].SecurityPolicyUri.str(), uastack::kSecurityPolicyNone);
    EXPECT_EQ(endpoints[0].SecurityMode, OpcUa_MessageSecurityMode_None);
    // A certificate is expected with this policy too, and the endpoint must offer at least one
    // user identity token.
    EXPECT_GT(endpoints[0].ServerCertificate.size(), 100);  // DER of the server's certificate
    EXPECT_FALSE(endpoints[0].UserIdentityTokens.empty());
}

}  // namespace
