// Reads against the node-opcua peer: every built-in type as scalar, array and matrix, the four identifier
// kinds, index ranges, and a Bad value beside Good ones.
#include <functional>

#include "uastack/PeerFixture.h"

using namespace UaClientSdk;
using namespace pdtest;

namespace {

// The fixture's connected session serves every test below, so any value a test writes into the
// peer is seen by the tests that run after it.
class SessionRead : public ConnectedPeerTest {
protected:
    // Sends every id in one Read and checks that the service call succeeded and that one value
    // came back per id. Only EXPECT checks are used here because gtest's ASSERT macros work only
    // in functions that return void. A failure therefore marks the test as failed but still hands
    // the values back, and callers that index by position must check the size themselves.
    UaDataValues read(const UaReadValueIds& ids, OpcUa_TimestampsToReturn ts = OpcUa_TimestampsToReturn_Both) {
        ServiceSettings settings;
        UaDataValues values;
        UaDiagnosticInfos diags;
        UaStatus s = session.read(settings, 0, ts, ids, values, diags);
        EXPECT_TRUE(s.isGood()) << s.toString();
        EXPECT_EQ(values.size(), ids.size());
        return values;
    }
};

// Builds a UaDateTime from UTC calendar fields. tm takes the year minus 1900 and a month counted
// from 0, so (2024, 1, 2, ...) becomes tm_year 124 and tm_mon 0. timegm reads the fields as UTC
// rather than local time. The milliseconds are then added as ticks at 10,000 per millisecond, so
// 678 ms adds 6,780,000 ticks.
UaDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return UaDateTime(UaDateTime::fromUnixSeconds(timegm(&t)).ticks() + ms * 10000LL);
}

// A string that fails to parse marks the test as failed and returns a default-constructed UaGuid.
// ASSERT is not available here because the function returns a value.
UaGuid guid(const char* text) {
    UaGuid g;
    EXPECT_TRUE(UaGuid::fromString(text, g));
    return g;
}

// One built-in type. Its name selects the nodes ns=1;s=Scalar.<name> and ns=1;s=Array.<name>.
// Every case has an array checker, and the test calls it unconditionally.
struct TypeCase {
    const char* name;
    OpcUa_BuiltInType type;
    std::function<void(const UaVariant&)> checkScalar;  // null: no scalar variable
    std::function<void(const UaVariant&)> checkArray;
};

// Returns a checker that holds the expected value by copy. The ASSERT inside the lambda returns
// only from the lambda, so a failed getScalar skips the comparison. EXPECT_TRUE on == needs only
// operator== from the element type, not a gtest printer.
template <int Id>
std::function<void(const UaVariant&)> scalarIs(UaElementType<Id> expected) {
    return [expected](const UaVariant& v) {
        UaElementType<Id> got{};
        ASSERT_EQ(v.getScalar<Id>(got), OpcUa_Good);
        EXPECT_TRUE(got == expected);
    };
}

// Same as scalarIs but for arrays: vector equality checks the length, the order and each element.
template <int Id>
std::function<void(const UaVariant&)> arrayIs(std::vector<UaElementType<Id>> expected) {
    return [expected](const UaVariant& v) {
        std::vector<UaElementType<Id>> got;
        ASSERT_EQ(v.getArray<Id>(got), OpcUa_Good);
        EXPECT_TRUE(got == expected);
    };
}

// The function-local static is built once, on the first call. Both loops in
// EveryBuiltInTypeAsScalarAndArrayInOneRead walk this same vector, so its order fixes which result
// index belongs to which case.
const std::vector<TypeCase>& typeCases() {
    static const std::vector<TypeCase> cases = {
        {"Boolean", OpcUaType_Boolean, scalarIs<OpcUaType_Boolean>(1), arrayIs<OpcUaType_Boolean>({1, 0, 1})},
        {"SByte", OpcUaType_SByte, scalarIs<OpcUaType_SByte>(-5), arrayIs<OpcUaType_SByte>({-128, 0, 127})},
        {"Byte", OpcUaType_Byte, scalarIs<OpcUaType_Byte>(200), arrayIs<OpcUaType_Byte>({0, 1, 255})},
        {"Int16", OpcUaType_Int16, scalarIs<OpcUaType_Int16>(-1234), arrayIs<OpcUaType_Int16>({-32768, 0, 32767})},
        {"UInt16", OpcUaType_UInt16, scalarIs<OpcUaType_UInt16>(54321), arrayIs<OpcUaType_UInt16>({0, 1, 65535})},
        {"Int32", OpcUaType_Int32, scalarIs<OpcUaType_Int32>(-123456789),
         arrayIs<OpcUaType_Int32>({INT32_MIN, 0, INT32_MAX})},
        {"UInt32", OpcUaType_UInt32, scalarIs<OpcUaType_UInt32>(3000000000u),
         arrayIs<OpcUaType_UInt32>({0, 1, 4294967295u})},
        {"Int64", OpcUaType_Int64, scalarIs<OpcUaType_Int64>(0x123456789abcdef0LL),
         arrayIs<OpcUaType_Int64>({-2, 0, INT64_MAX})},
        {"UInt64", OpcUaType_UInt64, scalarIs<OpcUaType_UInt64>(0xfedcba9876543210ULL),
         arrayIs<OpcUaType_UInt64>({1, 0, UINT64_MAX})},
        {"Float", OpcUaType_Float, scalarIs<OpcUaType_Float>(3.5f), arrayIs<OpcUaType_Float>({-1.5f, 0, 2.25f})},
        {"Double", OpcUaType_Double, scalarIs<OpcUaType_Double>(2.718281828),
         arrayIs<OpcUaType_Double>({-1e300, 0, 6.02e23})},
        {"String", OpcUaType_String, scalarIs<OpcUaType_String>(UaString("Gr\xC3\xBC\xC3\x9F" "e")),
         arrayIs<OpcUaType_String>({UaString("a"), UaString(""), UaString("xyz")})},
        {"DateTime", OpcUaType_DateTime, scalarIs<OpcUaType_DateTime>(utc(2024, 1, 2, 3, 4, 5, 678)),
         arrayIs<OpcUaType_DateTime>({UaDateTime::fromUnixSeconds(0), UaDateTime::fromUnixSeconds(2147483648LL)})},
        {"Guid", OpcUaType_Guid, scalarIs<OpcUaType_Guid>(guid("72962B91-FA75-4AE6-8D28-B404DC7DAF63")),
         arrayIs<OpcUaType_Guid>(
             {guid("72962B91-FA75-4AE6-8D28-B404DC7DAF63"), guid("00000000-0000-0000-0000-000000000001")})},
        {"ByteString", OpcUaType_ByteString,
         [](const UaVariant& v) {
             // The scalar ByteString must come back with exactly these four bytes.
             UaByteString b;
             ASSERT_EQ(v.toByteString(b), OpcUa_Good);
             EXPECT_EQ(b.bytes(), (std::vector<OpcUa_Byte>{1, 2, 3, 255}));
         },
         [](const UaVariant& v) {
             // The second element is an empty ByteString; it must survive inside an array with
             // size 0.
             std::vector<UaByteString> b;
             ASSERT_EQ(v.toByteStringArray(b), OpcUa_Good);
             ASSERT_EQ(b.size(), 2u);
             EXPECT_EQ(b[0].bytes(), std::vector<OpcUa_Byte>{1});
             EXPECT_EQ(b[1].size(), 0);
         }},
        {"XmlElement", OpcUaType_XmlElement,
         [](const UaVariant& v) {
             // The element's bytes are compared as text. For the array, only the element count is
             // checked.
             UaXmlElement x;
             ASSERT_EQ(v.toXmlElement(x), OpcUa_Good);
             EXPECT_EQ(std::string(x.value.bytes().begin(), x.value.bytes().end()), "<a>b</a>");
         },
         [](const UaVariant& v) { EXPECT_EQ(v.arraySize(), 2); }},
        {"NodeId", OpcUaType_NodeId, scalarIs<OpcUaType_NodeId>(UaNodeId(UaString("Target"), 1)),
         [](const UaVariant& v) {
             // Checks how two identifier kinds are written out: a numeric id in namespace 0 (no
             // ns= prefix) and a Guid id in namespace 1.
             std::vector<UaNodeId> ids;
             ASSERT_EQ(v.toNodeIdArray(ids), OpcUa_Good);
             ASSERT_EQ(ids.size(), 2u);
             EXPECT_EQ(ids[0].toString(), "i=85");
             EXPECT_EQ(ids[1].toString(), "ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63");
         }},
        {"ExpandedNodeId", OpcUaType_ExpandedNodeId,
         [](const UaVariant& v) {
             // Only the NodeId part of the ExpandedNodeId is compared. The namespace URI and
             // server index are not checked.
             UaExpandedNodeId id;
             ASSERT_EQ(v.toExpandedNodeId(id), OpcUa_Good);
             EXPECT_EQ(id.nodeId(), UaNodeId(77, 1));
         },
         [](const UaVariant& v) { EXPECT_EQ(v.arraySize(), 1); }},
        {"StatusCode", OpcUaType_StatusCode, scalarIs<OpcUaType_StatusCode>(UaStatusCode(OpcUa_BadTimeout)),
         arrayIs<OpcUaType_StatusCode>({UaStatusCode(OpcUa_Good), UaStatusCode(OpcUa_UncertainInitialValue)})},
        {"QualifiedName", OpcUaType_QualifiedName, scalarIs<OpcUaType_QualifiedName>(UaQualifiedName("QN", 1)),
         arrayIs<OpcUaType_QualifiedName>({UaQualifiedName("a", 0)})},
        {"LocalizedText", OpcUaType_LocalizedText,
         scalarIs<OpcUaType_LocalizedText>(UaLocalizedText(UaString("en"), UaString("hello"))),
         [](const UaVariant& v) {
             // Only the text of the single element is checked, not its locale.
             std::vector<UaLocalizedText> t;
             ASSERT_EQ(v.toLocalizedTextArray(t), OpcUa_Good);
             ASSERT_EQ(t.size(), 1u);
             EXPECT_EQ(t[0].text().str(), "only text");
         }},
        {"ExtensionObject", OpcUaType_ExtensionObject,
         [](const UaVariant& v) {
             // The body is 16 bytes, two doubles. std::memcpy copies the first 8 bytes into a
             // double, which avoids the alignment and aliasing problems of casting the byte
             // pointer.
             UaExtensionObject eo;
             ASSERT_EQ(v.toExtensionObject(eo), OpcUa_Good);
             EXPECT_EQ(eo.encoding, UaExtensionObjectEncoding::Binary);
             ASSERT_EQ(eo.body.size(), 16);  // Range: two doubles
             double low = 0;
             std::memcpy(&low, eo.body.data(), 8);
             EXPECT_EQ(low, 1.5);
         },
         [](const UaVariant& v) { EXPECT_EQ(v.arraySize(), 1); }},
        {"DataValue", OpcUaType_DataValue,
         [](const UaVariant& v) {
             // A DataValue nested in a Variant keeps its own status code and an inner Int32 value.
             UaDataValue dv;
             ASSERT_EQ(v.toDataValue(dv), OpcUa_Good);
             EXPECT_EQ(dv.statusCode(), OpcUa_UncertainInitialValue);
             OpcUa_Int32 inner = 0;
             EXPECT_EQ(dv.value().toInt32(inner), OpcUa_Good);
             EXPECT_EQ(inner, 7);
         },
         [](const UaVariant& v) {
             // The one element of the array must carry a String value.
             std::vector<UaDataValue> dvs;
             ASSERT_EQ(v.toDataValueArray(dvs), OpcUa_Good);
             ASSERT_EQ(dvs.size(), 1u);
             EXPECT_EQ(dvs[0].value().toString(), "in array");
         }},
        {"Variant", OpcUaType_Variant, nullptr,
         [](const UaVariant& v) {
             // The array mixes element types: an Int32 followed by a String. The case has no
             // scalar checker, so only Array.Variant is read for it.
             std::vector<UaVariant> items;
             ASSERT_EQ(v.toVariantArray(items), OpcUa_Good);
             ASSERT_EQ(items.size(), 2u);
             OpcUa_Int32 first = 0;
             EXPECT_EQ(items[0].toInt32(first), OpcUa_Good);
             EXPECT_EQ(first, 1);
             EXPECT_EQ(items[1].toString(), "two");
         }},
        {"DiagnosticInfo", OpcUaType_DiagnosticInfo,
         [](const UaVariant& v) {
             // Checks that the fields and the inner status code of a DiagnosticInfo are decoded.
             UaDiagnosticInfo di;
             ASSERT_EQ(v.toDiagnosticInfo(di), OpcUa_Good);
             EXPECT_EQ(di.symbolicId, 3);
             EXPECT_EQ(di.additionalInfo.str(), "extra");
             EXPECT_TRUE(di.hasInnerStatusCode);
             EXPECT_EQ(di.innerStatusCode, OpcUa_BadTimeout);
         },
         [](const UaVariant& v) { EXPECT_EQ(v.arraySize(), 1); }},
    };
    // Returns a reference to the static, so the cases are never copied or rebuilt.
    return cases;
}

// Puts all 25 types into one request: a scalar id, then an array id, for each case. Variant has no
// scalar, so the request holds 24 + 25 = 49 ids.
TEST_F(SessionRead, EveryBuiltInTypeAsScalarAndArrayInOneRead) {
    UaReadValueIds ids;
    for (const auto& c : typeCases()) {
        if (c.checkScalar) ids.push_back(valueOf(std::string("ns=1;s=Scalar.") + c.name));
        ids.push_back(valueOf(std::string("ns=1;s=Array.") + c.name));
    }
    // The result index i below must advance in exactly the order the ids were pushed here.
    UaDataValues values = read(ids);
    // The read helper only EXPECTs the size. This ASSERT stops the test before values[i++] could
    // run past the end.
    ASSERT_EQ(values.size(), ids.size());
    size_t i = 0;
    for (const auto& c : typeCases()) {
        // Labels every failure inside this iteration with the type's name.
        SCOPED_TRACE(c.name);
        if (c.checkScalar) {
            // Scalar before array, matching the push order in the first loop.
            const UaDataValue& dv = values[i++];
            EXPECT_EQ(dv.statusCode(), OpcUa_Good) << UaStatus(dv.statusCode()).toString();
            EXPECT_EQ(dv.value().type(), c.type);
            EXPECT_FALSE(dv.value().isArray());
            // read() defaults to TimestampsToReturn_Both, so the server timestamp must be set.
            EXPECT_FALSE(dv.serverTimestamp().isNull());
            c.checkScalar(dv.value());
        }
        const UaDataValue& dv = values[i++];
        EXPECT_EQ(dv.statusCode(), OpcUa_Good) << UaStatus(dv.statusCode()).toString();
        EXPECT_EQ(dv.value().type(), c.type);
        // Array kind together with value rank 1 tells a plain array apart from the matrices tested
        // next.
        EXPECT_EQ(dv.value().arrayKind(), UaArrayKind::Array);
        EXPECT_EQ(dv.value().valueRank(), 1);
        c.checkArray(dv.value());
    }
}

// Each matrix getter returns the elements flattened plus the dimensions: 2×3 gives 6 doubles,
// 2×2×2 gives 8 Int32s. The String matrix overwrites dims, but only its elements are checked.
TEST_F(SessionRead, MatricesKeepTheirDimensions) {
    UaDataValues values = read({valueOf("ns=1;s=Matrix.Double"), valueOf("ns=1;s=Matrix.Int32"),
                                valueOf("ns=1;s=Matrix.String")});
    // d is reused at the end of the test to show that the plain array getter refuses a matrix.
    std::vector<OpcUa_Double> d;
    std::vector<OpcUa_Int32> dims;
    ASSERT_EQ(values[0].value().toDoubleMatrix(d, dims), OpcUa_Good);
    EXPECT_EQ(d, (std::vector<OpcUa_Double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dims, (std::vector<OpcUa_Int32>{2, 3}));
    EXPECT_EQ(values[0].value().valueRank(), 2);

    std::vector<OpcUa_Int32> i;
    ASSERT_EQ(values[1].value().toInt32Matrix(i, dims), OpcUa_Good);
    EXPECT_EQ(i, (std::vector<OpcUa_Int32>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(dims, (std::vector<OpcUa_Int32>{2, 2, 2}));

    std::vector<UaString> s;
    ASSERT_EQ(values[2].value().toStringMatrix(s, dims), OpcUa_Good);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s[3].str(), "d");
    // The array getter does not hand out a matrix.
    EXPECT_EQ(values[0].value().toDoubleArray(d), OpcUa_BadTypeMismatch);
}

// One node per identifier kind: numeric, string, Guid and opaque (b=). Each node's value names its
// own kind, so a value is checked against the node it should come from.
TEST_F(SessionRead, AllFourIdentifierKinds) {
    UaDataValues values = read({valueOf("ns=1;i=1001"), valueOf("ns=1;s=Ids.String"),
                                valueOf("ns=1;g=5B3C7A4E-1D2F-4A6B-9C8D-0E1F2A3B4C5D"), valueOf("ns=1;b=AQID/w==")});
    OpcUa_Int32 n = 0;
    EXPECT_EQ(values[0].value().toInt32(n), OpcUa_Good);
    EXPECT_EQ(n, 1001);
    EXPECT_EQ(values[1].value().toString(), "string id");
    EXPECT_EQ(values[2].value().toString(), "guid id");
    EXPECT_EQ(values[3].value().toString(), "opaque id");
}

// A node that does not exist fails only its own slot. The service status stays Good (checked in
// read), and the values on either side are still Good.
TEST_F(SessionRead, UnknownNodeIsBadBesideGoodValues) {
    UaDataValues values = read({valueOf("ns=1;s=Scalar.Int32"), valueOf("ns=1;s=NoSuchNode"),
                                valueOf("ns=1;s=Scalar.Double")});
    EXPECT_EQ(values[0].statusCode(), OpcUa_Good);
    EXPECT_EQ(values[1].statusCode(), OpcUa_BadNodeIdUnknown);
    EXPECT_TRUE(values[1].value().isEmpty());
    EXPECT_EQ(values[2].statusCode(), OpcUa_Good);
}

// Range "1:2" takes elements 1 and 2 of {INT32_MIN, 0, INT32_MAX}, which gives {0, INT32_MAX}.
// With TimestampsToReturn_Neither both timestamps must be null. For the 2-D range "1,0:1" only a
// Good status is checked.
TEST_F(SessionRead, IndexRangeAndTimestampsToReturn) {
    UaDataValues values = read({valueOf("ns=1;s=Array.Int32", "1:2"), valueOf("ns=1;s=Matrix.Double", "1,0:1")},
                               OpcUa_TimestampsToReturn_Neither);
    std::vector<OpcUa_Int32> part;
    ASSERT_EQ(values[0].value().toInt32Array(part), OpcUa_Good);
    EXPECT_EQ(part, (std::vector<OpcUa_Int32>{0, INT32_MAX}));
    EXPECT_TRUE(values[0].serverTimestamp().isNull());
    EXPECT_TRUE(values[0].sourceTimestamp().isNull());
    EXPECT_EQ(values[1].statusCode(), OpcUa_Good) << UaStatus(values[1].statusCode()).toString();
}

// Reads several attributes in one request: the standard NamespaceArray from namespace 0, then
// NodeClass, ValueRank and ArrayDimensions of Matrix.Double, and finally an attribute id that does
// not exist.
TEST_F(SessionRead, NamespaceArrayAndNodeAttributes) {
    UaReadValueId ns;
    ns.NodeId = UaNodeId(OpcUaId_Server_NamespaceArray, 0);
    UaReadValueId cls = valueOf("ns=1;s=Matrix.Double");
    cls.AttributeId = OpcUa_Attributes_NodeClass;
    // Each copy keeps the NodeId of cls and changes only AttributeId.
    UaReadValueId rank = cls;
    rank.AttributeId = OpcUa_Attributes_ValueRank;
    UaReadValueId dims = cls;
    dims.AttributeId = OpcUa_Attributes_ArrayDimensions;
    UaReadValueId bad = cls;
    bad.AttributeId = 99;
    UaDataValues values = read({ns, cls, rank, dims, bad}, OpcUa_TimestampsToReturn_Neither);
    std::vector<UaString> uris;
    ASSERT_EQ(values[0].value().toStringArray(uris), OpcUa_Good);
    ASSERT_GE(uris.size(), 2u);
    // Index 0 of the namespace array holds the standard OPC UA namespace.
    EXPECT_EQ(uris[0].str(), "http://opcfoundation.org/UA/");
    OpcUa_Int32 nodeClass = 0, valueRank = 0;
    EXPECT_EQ(values[1].value().toInt32(nodeClass), OpcUa_Good);
    // In the OPC UA NodeClass enumeration, 2 is Variable.
    EXPECT_EQ(nodeClass, 2);
    EXPECT_EQ(values[2].value().toInt32(valueRank), OpcUa_Good);
    EXPECT_EQ(valueRank, 2);
    std::vector<OpcUa_UInt32> d;
    EXPECT_EQ(values[3].value().toUInt32Array(d), OpcUa_Good);
    EXPECT_EQ(d, (std::vector<OpcUa_UInt32>{2, 3}));
    // An unknown attribute id fails only its own slot, with BadAttributeIdInvalid.
    EXPECT_EQ(values[4].statusCode(), OpcUa_BadAttributeIdInvalid);
}

}  // namespace
