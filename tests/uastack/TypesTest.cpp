// Built-in types: NodeId text forms, variant setters and getters, status names.
#include <gtest/gtest.h>

#include "uastack/types/UaDataValue.h"

namespace {

// Each text must parse and print back unchanged, which covers numeric, string, GUID and opaque
// identifiers, namespace 0 being left out. It also covers the largest UInt32, a string identifier
// that keeps every ';' and '=' after "s=", and an empty opaque one.
TEST(UaNodeIdText, RoundTripsAllIdentifierKinds) {
    const char* texts[] = {"i=85",
                           "ns=2;i=4294967295",
                           "ns=1;s=Scalar.Int32",
                           "s=with;semicolon=and equals",
                           "ns=3;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63",
                           "ns=1;b=AQID/w==",
                           "b="};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        UaNodeId id;
        ASSERT_TRUE(UaNodeId::fromString(text, id));
        EXPECT_EQ(id.toString(), text);
    }
    // The opaque identifier is written as base64, and this pins the bytes it holds, not just its
    // text.
    UaNodeId opaque;
    ASSERT_TRUE(UaNodeId::fromString("ns=1;b=AQID/w==", opaque));
    EXPECT_EQ(opaque.identifierType(), OpcUa_IdentifierType_Opaque);
    EXPECT_EQ(opaque.identifierOpaque().bytes(), (std::vector<OpcUa_Byte>{1, 2, 3, 255}));
}

// Copies share the identifier of the other kinds; changing a copy's namespace or reassigning it leaves the
// original as it was, and a NodeId asked for an identifier of another kind answers null.
TEST(UaNodeIdCopies, AreIndependentValues) {
    UaGuid g;
    ASSERT_TRUE(UaGuid::fromString("72962B91-FA75-4AE6-8D28-B404DC7DAF63", g));
    // One NodeId per identifier kind, each in a different namespace.
    const UaNodeId ids[] = {UaNodeId(5, 1), UaNodeId(UaString("Tag.With.A.Long.Name"), 2), UaNodeId(g, 3),
                            UaNodeId(UaByteString(std::vector<OpcUa_Byte>{1, 2}), 4)};
    for (const auto& original : ids) {
        SCOPED_TRACE(original.toString());
        const std::string text = original.toString();
        UaNodeId copy = original;
        EXPECT_EQ(copy, original);
        copy.setNamespaceIndex(9);
        EXPECT_NE(copy, original);
        EXPECT_EQ(original.toString(), text);
        // Reassigning the copy to another kind must free or replace only the copy's identifier,
        // leaving the original's text as it was.
        copy = UaNodeId(7, 0);
        EXPECT_EQ(original.toString(), text);
        // The ordering is strict, so no NodeId sorts before itself.
        EXPECT_FALSE(original < original);
    }
    // A getter for a kind the NodeId does not hold returns a null value: a null string or GUID,
    // opaque length -1, or numeric 0.
    EXPECT_TRUE(ids[0].identifierString().isNull());
    EXPECT_TRUE(ids[1].identifierGuid().isNull());
    EXPECT_EQ(ids[2].identifierOpaque().length(), -1);
    EXPECT_EQ(ids[3].identifierNumeric(), 0u);
    EXPECT_EQ(ids[1].identifierString().str(), "Tag.With.A.Long.Name");
    EXPECT_TRUE(UaNodeId(UaString(""), 0).isNull());
    EXPECT_TRUE(ids[1] < ids[2]);
}

TEST(UaNodeIdText, RejectsMalformedText) {
    // Rejected here are an unknown prefix, an empty or negative number, 2^32, namespace 65536 (one
    // past UInt16), a missing identifier, a namespace that is not a number, a bad GUID, base64 of
    // the wrong length or padding, and trailing characters.
    const char* bad[] = {"", "x=1", "i=", "i=-1", "i=4294967296", "ns=65536;i=1", "ns=1", "ns=a;i=1",
                         "g=not-a-guid", "b=abc", "b=A===", "i=12a"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        UaNodeId id(7, 7);
        EXPECT_FALSE(UaNodeId::fromString(text, id));
        // A failed parse must leave the output as it was, so a caller can keep its prior value.
        EXPECT_EQ(id, UaNodeId(7, 7));  // untouched
    }
}

TEST(UaNodeIdText, ExpandedNodeIdWithServerAndNamespaceUri) {
    UaExpandedNodeId id;
    // In a namespace URI ';' is written %3B, so it cannot be taken for the separator, and it comes
    // back unescaped from namespaceUri() and escaped from toString().
    ASSERT_TRUE(UaExpandedNodeId::fromString("svr=2;nsu=urn:a%3Bb;s=Name", id));
    EXPECT_EQ(id.serverIndex(), 2u);
    EXPECT_EQ(id.namespaceUri().str(), "urn:a;b");
    EXPECT_EQ(id.nodeId(), UaNodeId(UaString("Name"), 0));
    EXPECT_EQ(id.toString(), "svr=2;nsu=urn:a%3Bb;s=Name");
    ASSERT_TRUE(UaExpandedNodeId::fromString("ns=4;i=9", id));
    EXPECT_EQ(id.nodeId(), UaNodeId(9, 4));
    // An escape with only one hex digit fails the whole parse.
    EXPECT_FALSE(UaExpandedNodeId::fromString("nsu=urn:x%4;i=1", id));
}

// Getters never convert: an Int16 is read neither as an Int32 nor as a one-element array.
TEST(UaVariantAccess, TypedGettersDoNotConvert) {
    UaVariant v;
    v.setInt16(-2);
    OpcUa_Int16 i16 = 0;
    OpcUa_Int32 i32 = 0;
    EXPECT_EQ(v.toInt16(i16), OpcUa_Good);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(v.toInt32(i32), OpcUa_BadTypeMismatch);
    std::vector<OpcUa_Int16> arr;
    EXPECT_EQ(v.toInt16Array(arr), OpcUa_BadTypeMismatch);
    // A scalar has value rank -1 and no array dimensions.
    EXPECT_EQ(v.valueRank(), -1);
    EXPECT_TRUE(v.arrayDimensions().empty());
}

TEST(UaVariantAccess, MatrixDimensionsAreChecked) {
    UaVariant v;
    // Dimensions 2 × 3 match the 6 elements, so the matrix is kept with rank 2 and both
    // dimensions.
    EXPECT_EQ(v.setByteMatrix({1, 2, 3, 4, 5, 6}, {2, 3}), OpcUa_Good);
    EXPECT_EQ(v.valueRank(), 2);
    EXPECT_EQ(v.arraySize(), 6);
    EXPECT_EQ(v.arrayDimensions(), (std::vector<OpcUa_Int32>{2, 3}));
    std::vector<OpcUa_Byte> out;
    std::vector<OpcUa_Int32> dims;
    EXPECT_EQ(v.toByteMatrix(out, dims), OpcUa_Good);
    EXPECT_EQ(dims, (std::vector<OpcUa_Int32>{2, 3}));

    UaVariant bad;
    // Refused are 3 elements for 2 × 2 = 4 slots, negative dimensions, and no dimensions; each
    // refusal leaves the variant empty.
    EXPECT_EQ(bad.setByteMatrix({1, 2, 3}, {2, 2}), OpcUa_BadInvalidArgument);
    EXPECT_EQ(bad.setByteMatrix({1, 2}, {-1, -2}), OpcUa_BadInvalidArgument);
    EXPECT_EQ(bad.setByteMatrix({}, {}), OpcUa_BadInvalidArgument);
    EXPECT_TRUE(bad.isEmpty());
}

TEST(UaVariantAccess, CopiesAreDeepAndClearEmpties) {
    UaVariant inner;
    inner.setString(UaString("inner"));
    UaDataValue dv(inner, OpcUa_UncertainInitialValue, UaDateTime(5), UaDateTime(6));
    UaVariant a;
    a.setDataValue(dv);
    // Since b must still hold the DataValue after a is cleared, the copy owns its own data.
    UaVariant b = a;
    a.clear();
    EXPECT_TRUE(a.isEmpty());
    UaDataValue got;
    ASSERT_EQ(b.toDataValue(got), OpcUa_Good);
    EXPECT_EQ(got, dv);

    UaVariant list;
    list.setVariantArray({inner, b});
    UaVariant copy;
    list.copyTo(&copy);
    EXPECT_EQ(copy, list);
    // Replacing the list's elements must not reach the copy made by copyTo.
    list.setVariantArray({});
    EXPECT_NE(copy, list);
}

// Every shape assigned over every other shape (copy and move) gives an equal, independent variant.
TEST(UaVariantAccess, AssignmentAcrossShapes) {
    // The five shapes: empty, scalar, string array with a null element, 3 × 2 Int16 matrix, and
    // empty byte array.
    std::vector<UaVariant> shapes(5);
    shapes[1].setInt32(7);
    shapes[2].setStringArray({UaString("a"), UaString()});
    ASSERT_EQ(shapes[3].setInt16Matrix({1, 2, 3, 4, 5, 6}, {3, 2}), OpcUa_Good);
    shapes[4].setByteArray({});
    for (size_t from = 0; from < shapes.size(); ++from) {
        for (size_t to = 0; to < shapes.size(); ++to) {
            SCOPED_TRACE(std::to_string(from) + " over " + std::to_string(to));
            // The target starts as another shape, so assignment must release or reuse whatever the
            // target held before.
            UaVariant copied = shapes[to];
            copied = shapes[from];
            EXPECT_EQ(copied, shapes[from]);
            EXPECT_EQ(copied.arrayDimensions(), shapes[from].arrayDimensions());
            UaVariant moved = shapes[to];
            UaVariant source = shapes[from];
            moved = std::move(source);
            EXPECT_EQ(moved, shapes[from]);
            // Clearing the copy must not touch the variant built by move, as the last check shows.
            copied.clear();
            EXPECT_TRUE(copied.isEmpty());
            EXPECT_EQ(copied.arraySize(), 0);
            EXPECT_EQ(moved, shapes[from]);
        }
    }
    // An empty array is not the same as an empty variant, though both report zero elements.
    EXPECT_NE(shapes[4], shapes[0]);
    EXPECT_EQ(shapes[4].arraySize(), 0);
}

// Copies keep null apart from empty (the wire tells them apart) and carry short and heap-sized text alike.
TEST(UaStringCopies, KeepNullEmptyAndText) {
    // Null, empty, short and 100-character strings, each copied and assigned over every other
    // case.
    const UaString cases[] = {UaString(), UaString(""), UaString("short"), UaString(std::string(100, 'x'))};
    for (const auto& from : cases) {
        SCOPED_TRACE(from.length());
        const UaString copied(from);
        EXPECT_EQ(copied, from);
        EXPECT_EQ(copied.isNull(), from.isNull());
        for (const auto& before : cases) {
            UaString assigned = before;
            assigned = from;
            EXPECT_EQ(assigned, from);
            EXPECT_EQ(assigned.length(), from.length());
        }
        // Self-assignment through a reference must keep the text.
        UaString self = from;
        const UaString& alias = self;
        self = alias;
        EXPECT_EQ(self, from);
    }
    // A default ByteString and one built from nullptr and 0 are both copied and assigned over each
    // other, keeping their length.
    const UaByteString bytes[] = {UaByteString(), UaByteString(nullptr, 0), UaByteString(std::vector<OpcUa_Byte>(50, 7))};
    for (const auto& from : bytes) {
        for (const auto& before : bytes) {
            UaByteString assigned = before;
            assigned = from;
            EXPECT_EQ(assigned, from);
            EXPECT_EQ(UaByteString(from).length(), from.length());
        }
    }
}

TEST(StatusNames, NamesTheCodesThePartsUse) {
    struct {
        OpcUa_StatusCode code;
        const char* name;
    } cases[] = {{OpcUa_Good, "Good"},
                 {OpcUa_BadTimeout, "BadTimeout"},
                 {OpcUa_BadCommunicationError, "BadCommunicationError"},
                 {OpcUa_BadHostUnknown, "BadHostUnknown"},
                 {OpcUa_BadNodeIdUnknown, "BadNodeIdUnknown"},
                 {OpcUa_GoodEntryInserted, "GoodEntryInserted"},
                 {OpcUa_BadCertificateUntrusted, "BadCertificateUntrusted"},
                 {OpcUa_BadTimeout | 0x0000FFFFu, "BadTimeout"}};
    // The last row has the low 16 bits set, and the name still comes out as BadTimeout, since the
    // name lookup ignores those bits.
    for (const auto& c : cases) EXPECT_STREQ(OpcUa_StatusCodeName(c.code), c.name);
    EXPECT_STREQ(OpcUa_StatusCodeName(0x81FF0000u), "");
    // toString adds the code in hex after the name.
    EXPECT_EQ(UaStatus(OpcUa_BadTimeout).toString(), "BadTimeout (0x800A0000)");
    EXPECT_TRUE(UaStatus(OpcUa_UncertainInitialValue).isUncertain());
    EXPECT_TRUE(UaStatus(OpcUa_GoodEntryReplaced).isGood());
}

TEST(UaDateTimeText, UnixSecondsAndIsoText) {
    EXPECT_EQ(UaDateTime::fromUnixSeconds(0).ticks(), UaDateTime::kUnixEpochTicks);
    EXPECT_EQ(UaDateTime::fromUnixSeconds(10).toUnixSeconds(), 10);
    // Truncated toward zero on both sides of 1970, and no overflow at the ends of the 64-bit range.
    EXPECT_EQ(UaDateTime(UaDateTime::kUnixEpochTicks + 15000000).toUnixSeconds(), 1);
    EXPECT_EQ(UaDateTime(UaDateTime::kUnixEpochTicks - 15000000).toUnixSeconds(), -1);
    EXPECT_EQ(UaDateTime(UaDateTime::kUnixEpochTicks - 5000000).toUnixSeconds(), 0);
    EXPECT_EQ(UaDateTime(-15000000).toUnixSeconds(), -11644473601LL);
    // The extremes of the tick range must convert without overflow.
    EXPECT_EQ(UaDateTime(INT64_MIN).toUnixSeconds(), -933981677285LL);
    EXPECT_EQ(UaDateTime(INT64_MAX).toUnixSeconds(), 910692730085LL);
    // The largest signed 32-bit Unix second prints as ISO text with seven fraction digits and a Z
    // suffix.
    EXPECT_EQ(UaDateTime::fromUnixSeconds(2147483647).toString(), "2038-01-19T03:14:07.0000000Z");
}

}  // namespace
