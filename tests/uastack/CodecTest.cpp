// The binary codec: exact bytes of the built-in encodings, round trips, and refusal of malformed input.
#include <gtest/gtest.h>

#include <algorithm>

#include "uastack/codec/ExtensionObjectCodec.h"
#include "uastack/services/Messages.h"

using namespace uastack;
using namespace uastack::codec;

namespace {

// Encodes one value with a fresh BinaryEncoder into an empty vector and returns the bytes written.
template <class T>
std::vector<OpcUa_Byte> bytesOf(const T& v) {
    std::vector<OpcUa_Byte> out;
    BinaryEncoder e(out);
    encodeValue(e, v);
    return out;
}

// Decodes one value and also requires that every byte was used. A decode failure returns the
// decoder's own status, while leftover bytes after a successful decode give BadDecodingError.
template <class T>
OpcUa_StatusCode decodeAll(const std::vector<OpcUa_Byte>& in, T& v) {
    BinaryDecoder d(in.data(), in.size());
    if (!decodeValue(d, v)) return d.status();
    return d.remaining() == 0 ? OpcUa_Good : OpcUa_BadDecodingError;
}

using Bytes = std::vector<OpcUa_Byte>;

// Each NodeId must encode to exactly its listed bytes and decode back to an equal value. The cases
// go from small numeric ids through larger numbers and namespaces to string and byte string ids,
// so each encoding form is reached.
TEST(BinaryCodec, NodeIdEncodingsAreTheShortestForm) {
    struct {
        UaNodeId id;
        Bytes bytes;
    } cases[] = {
        {UaNodeId(85, 0), {0x00, 85}},
        {UaNodeId(1001, 1), {0x01, 0x01, 0xE9, 0x03}},
        {UaNodeId(70000, 1), {0x02, 0x01, 0x00, 0x70, 0x11, 0x01, 0x00}},
        {UaNodeId(5, 300), {0x02, 0x2C, 0x01, 0x05, 0x00, 0x00, 0x00}},
        {UaNodeId(UaString("ab"), 1), {0x03, 0x01, 0x00, 0x02, 0, 0, 0, 'a', 'b'}},
        {UaNodeId(UaByteString(Bytes{9}), 2), {0x05, 0x02, 0x00, 0x01, 0, 0, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toString());
        EXPECT_EQ(bytesOf(c.id), c.bytes);
        UaNodeId back;
        EXPECT_EQ(decodeAll(c.bytes, back), OpcUa_Good);
        EXPECT_EQ(back, c.id);
    }
    // The Guid NodeId is checked only in the encoding direction, against fixed bytes.
    UaGuid g;
    UaGuid::fromString("72962B91-FA75-4AE6-8D28-B404DC7DAF63", g);
    EXPECT_EQ(bytesOf(UaNodeId(g, 0)),
              (Bytes{0x04, 0, 0, 0x91, 0x2B, 0x96, 0x72, 0x75, 0xFA, 0xE6, 0x4A, 0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D,
                     0xAF, 0x63}));
}

// A scalar, a one-dimensional array, a matrix and an empty variant are each compared with exact
// bytes; the empty variant is a single zero byte.
TEST(BinaryCodec, VariantEncodingByteArrayAndMatrix) {
    UaVariant scalar;
    scalar.setInt32(-2);
    EXPECT_EQ(bytesOf(scalar), (Bytes{0x06, 0xFE, 0xFF, 0xFF, 0xFF}));
    UaVariant arr;
    arr.setBooleanArray({1, 0});
    EXPECT_EQ(bytesOf(arr), (Bytes{0x81, 2, 0, 0, 0, 1, 0}));
    UaVariant m;
    m.setByteMatrix({1, 2, 3, 4}, {2, 2});
    EXPECT_EQ(bytesOf(m), (Bytes{0xC3, 4, 0, 0, 0, 1, 2, 3, 4, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
    UaVariant empty;
    EXPECT_EQ(bytesOf(empty), (Bytes{0x00}));
}

// The first encoded byte of a DataValue or a DiagnosticInfo is a mask of which optional fields
// follow. The assertions pin the bits that the fields set here raise, and each round trip must
// give an equal value back.
TEST(BinaryCodec, DataValueAndDiagnosticInfoMasks) {
    UaVariant v;
    v.setDouble(1.0);
    UaDataValue dv(v, OpcUa_BadTimeout, UaDateTime(1), UaDateTime());
    dv.setSourcePicoseconds(3);
    Bytes b = bytesOf(dv);
    ASSERT_EQ(b[0], 0x01 | 0x02 | 0x04 | 0x10);
    UaDataValue back;
    ASSERT_EQ(decodeAll(b, back), OpcUa_Good);
    EXPECT_EQ(back, dv);

    UaDiagnosticInfo di;
    di.symbolicId = 1;
    di.locale = 2;
    di.additionalInfo = UaString("x");
    auto inner = std::make_shared<UaDiagnosticInfo>();
    inner->hasInnerStatusCode = true;
    inner->innerStatusCode = OpcUa_BadTimeout;
    di.inner = inner;
    b = bytesOf(di);
    // The nested DiagnosticInfo in inner is encoded too, so equality after decoding covers the
    // inner status code as well.
    EXPECT_EQ(b[0], 0x01 | 0x08 | 0x10 | 0x40);
    UaDiagnosticInfo diBack;
    ASSERT_EQ(decodeAll(b, diBack), OpcUa_Good);
    EXPECT_EQ(diBack, di);
}

// items[0] stays empty and each later index holds another built-in type, some as arrays or a
// matrix. The whole list is wrapped in one variant array that must round-trip to an equal value.
TEST(BinaryCodec, EveryBuiltInTypeRoundTripsInsideAVariantArray) {
    std::vector<UaVariant> items(26);
    items[1].setBoolean(1);
    items[2].setSByteArray({-1, 2});
    items[3].setByteMatrix({1, 2, 3, 4, 5, 6}, {3, 2});
    items[4].setInt16(-300);
    items[5].setUInt16Array({1, 65535});
    items[6].setInt32(7);
    items[7].setUInt32(8);
    items[8].setInt64Array({INT64_MIN});
    items[9].setUInt64(UINT64_MAX);
    items[10].setFloat(0.5f);
    items[11].setDoubleArray({1e-300});
    // A default-constructed and an empty string sit side by side, and the equality check after
    // decoding requires both to come back as they were.
    items[12].setStringArray({UaString("a"), UaString(), UaString("")});
    items[13].setDateTime(UaDateTime::now());
    UaGuid g;
    g.data1 = 0xdeadbeef;
    items[14].setGuid(g);
    items[15].setByteString(UaByteString(Bytes{1, 2}));
    items[16].setXmlElement(UaXmlElement{UaByteString(Bytes{'<', 'a', '/', '>'})});
    items[17].setNodeId(UaNodeId(UaString("n"), 3));
    items[18].setExpandedNodeId(UaExpandedNodeId(UaNodeId(4, 0), UaString("urn:x"), 2));
    items[19].setStatusCodeArray({UaStatusCode(OpcUa_BadTimeout)});
    items[20].setQualifiedName(UaQualifiedName("q", 2));
    items[21].setLocalizedText(UaLocalizedText(UaString("de"), UaString("Text")));
    UaExtensionObject eo;
    eo.typeId = UaNodeId(321, 0);
    eo.encoding = UaExtensionObjectEncoding::Binary;
    eo.body = UaByteString(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    items[22].setExtensionObject(eo);
    items[23].setDataValue(UaDataValue(items[6], OpcUa_Good, UaDateTime(), UaDateTime(99)));
    items[24].setVariantArray({items[6], items[12]});
    UaDiagnosticInfo di;
    di.additionalInfo = UaString("info");
    items[25].setDiagnosticInfo(di);
    UaVariant all;
    all.setVariantArray(items);
    UaVariant back;
    ASSERT_EQ(decodeAll(bytesOf(all), back), OpcUa_Good);
    EXPECT_EQ(back, all);
}

TEST(BinaryCodec, StructuresRoundTripThroughTheirDescriptions) {
    services::ReadRequest req;
    req.Header.AuthenticationToken = UaNodeId(UaByteString(Bytes{1, 2, 3}), 0);
    req.Header.RequestHandle = 42;
    req.MaxAge = 100;
    req.TimestampsToReturn = OpcUa_TimestampsToReturn_Neither;
    UaReadValueId id;
    id.NodeId = UaNodeId(UaString("x"), 1);
    id.IndexRange = UaString("1:2");
    req.NodesToRead = {id, id};
    services::ReadRequest back;
    ASSERT_EQ(decodeAll(bytesOf(req), back), OpcUa_Good);
    EXPECT_EQ(back.Header.RequestHandle, 42u);
    EXPECT_EQ(back.TimestampsToReturn, OpcUa_TimestampsToReturn_Neither);
    ASSERT_EQ(back.NodesToRead.size(), 2u);
    EXPECT_EQ(back.NodesToRead[1].IndexRange.str(), "1:2");

    // The request the session sends borrows the caller's nodes and must come out byte for byte the same.
    services::ReadRequestOut out;
    out.Header = req.Header;
    out.MaxAge = req.MaxAge;
    out.TimestampsToReturn = req.TimestampsToReturn;
    // items points at req's list rather than a copy, so clearing req below changes what out
    // encodes as well. The second comparison then covers an empty list.
    out.NodesToRead.items = &req.NodesToRead;
    EXPECT_EQ(bytesOf(out), bytesOf(req));
    req.NodesToRead.clear();
    EXPECT_EQ(bytesOf(out), bytesOf(req));

    UaUpdateDataDetails details;
    details.NodeId = UaNodeId(9, 1);
    details.PerformInsertReplace = OpcUa_PerformUpdateType_Replace;
    details.UpdateValues.resize(1);
    // The extension object carries the type id of UaUpdateDataDetails; decoding it as a different
    // type must fail with BadDecodingError.
    UaExtensionObject eo = toExtensionObject(details);
    EXPECT_EQ(eo.typeId, UaNodeId(682, 0));
    UaUpdateDataDetails decoded;
    EXPECT_EQ(fromExtensionObject(eo, decoded), OpcUa_Good);
    EXPECT_EQ(decoded.PerformInsertReplace, OpcUa_PerformUpdateType_Replace);
    UaAnonymousIdentityToken token;
    EXPECT_EQ(fromExtensionObject(eo, token), OpcUa_BadDecodingError);
}

// Encoding writes through spare room that the encoder adds to the vector and cuts off again: what was in the
// vector before stays, the result has exactly the encoded size, and arrays far larger than the first room
// (nested, with every NodeId form) come out the same as when encoded one by one.
TEST(BinaryCodec, LargeMessagesEncodeExactlyAfterWhatTheBufferHeld) {
    services::ReadRequest req;
    req.Header.RequestHandle = 7;
    // The five ids cycle through numeric forms of growing size, a string id and a 40-byte byte
    // string id.
    const UaNodeId ids[] = {UaNodeId(5, 0), UaNodeId(20000, 1), UaNodeId(70000, 300), UaNodeId(UaString("s"), 2),
                            UaNodeId(UaByteString(Bytes(40, 0xAB)), 3)};
    for (int i = 0; i < 5000; ++i) {
        UaReadValueId id;
        id.NodeId = ids[i % 5];
        // Every 13th entry gets an empty index range, which overrides the 7th-entry range where
        // both apply; i = 0 and i = 91 are such entries.
        if (i % 7 == 0) id.IndexRange = UaString("0:1");
        if (i % 11 == 0) id.DataEncoding = UaQualifiedName(UaString("Default Binary"), 0);
        if (i % 13 == 0) id.IndexRange = UaString("");
        req.NodesToRead.push_back(id);
    }
    // The expected bytes are written field by field after three 0xEE bytes, and those three bytes
    // must still lead the result of encoding the whole request.
    Bytes expected(3, 0xEE);
    {
        BinaryEncoder e(expected);
        encodeValue(e, req.Header);
        encodeValue(e, req.MaxAge);
        encodeValue(e, req.TimestampsToReturn);
        e.writeInt32(static_cast<OpcUa_Int32>(req.NodesToRead.size()));
        for (const auto& id : req.NodesToRead) {
            encode(e, id.NodeId);
            e.writeUInt32(id.AttributeId);
            encode(e, id.IndexRange);
            encode(e, id.DataEncoding);
        }
    }
    Bytes out(3, 0xEE);
    BinaryEncoder e(out);
    encodeValue(e, req);
    // The encoder's position equals the vector size, so no spare room is left behind the last
    // encoded byte.
    EXPECT_EQ(e.position(), out.size());
    EXPECT_EQ(out, expected);

    // A send buffer that held a longer message before, whose growth leaves bytes uncleared, ends up the same.
    SendBuffer reused(200000, 0x55);
    reused.resize(3);
    std::fill(reused.begin(), reused.end(), 0xEE);
    BinaryEncoder again(reused);
    encodeValue(again, req);
    // std::equal with four iterators also compares lengths, so any stale 0x55 byte left inside the
    // final size, or a wrong size, fails the check.
    EXPECT_TRUE(std::equal(reused.begin(), reused.end(), expected.begin(), expected.end()));

    services::ReadRequest back;
    // Decoding skips the three prefix bytes.
    ASSERT_EQ(decodeAll(Bytes(out.begin() + 3, out.end()), back), OpcUa_Good);
    ASSERT_EQ(back.NodesToRead.size(), 5000u);
    // Entry 4999 uses ids[4]. Entry 4998 is a multiple of 7 but not of 13, so it keeps "0:1".
    EXPECT_EQ(back.NodesToRead[4999].NodeId, ids[4999 % 5]);
    EXPECT_EQ(back.NodesToRead[4998].IndexRange.str(), "0:1");
}

// The server timestamp is one tick after the source one, or zero when the source is zero, so both
// timestamps are either set or unset together.
UaDataValue dataValue(const UaVariant& value, OpcUa_StatusCode status, OpcUa_Int64 source, OpcUa_UInt16 sourcePico) {
    UaDataValue dv(value, status, UaDateTime(source), UaDateTime(source ? source + 1 : 0));
    dv.setSourcePicoseconds(sourcePico);
    return dv;
}

// Results of differing kinds: scalars of several types (the in-place kind among them), arrays, a matrix, an
// empty value, a Bad status without value, timestamps with and without picoseconds.
std::vector<UaDataValue> mixedResults() {
    std::vector<UaDataValue> r;
    UaVariant v;
    v.setInt32(-7);
    r.push_back(dataValue(v, OpcUa_Good, 5000, 0));
    v.setString(UaString("text"));
    r.push_back(dataValue(v, OpcUa_Good, 0, 0));
    v.setInt32Array({1, 2, 3});
    r.push_back(dataValue(v, OpcUa_Good, 6000, 12));
    v.setDouble(2.5);
    r.push_back(dataValue(v, OpcUa_GoodClamped, 7000, 0));
    r.push_back(dataValue(UaVariant(), OpcUa_BadNodeIdUnknown, 0, 0));
    // setByteMatrix returns a status, and it is checked here because a refused matrix would leave
    // v holding the previous double.
    EXPECT_EQ(v.setByteMatrix({1, 2, 3, 4, 5, 6}, {2, 3}), OpcUa_Good);
    r.push_back(dataValue(v, OpcUa_Good, 8000, 3));
    v.setInt32(41);
    r.push_back(dataValue(v, OpcUa_Good, 9000, 0));
    v.setBoolean(1);
    r.push_back(dataValue(v, OpcUa_Good, 9100, 0));
    return r;
}

// The session decodes a Read's results into the caller's arrays, over what they held from an earlier Read:
// whatever that was, the outcome must equal decoding into fresh arrays.
TEST(BinaryCodec, ResultsDecodeIntoArraysThatHeldOtherResultsAsIntoFreshOnes) {
    services::ReadResponse sent;
    sent.Header.RequestHandle = 3;
    sent.Results = mixedResults();
    UaDiagnosticInfo diag;
    diag.symbolicId = 4;
    sent.DiagnosticInfos = {diag};
    Bytes body;
    {
        BinaryEncoder e(body);
        encodeValue(e, sent);
    }
    // The fresh decode is the reference that every prefilled case below must match.
    services::ReadResponse fresh;
    ASSERT_EQ(decodeAll(body, fresh), OpcUa_Good);
    ASSERT_EQ(fresh.Results, sent.Results);

    // The cases prefill the output with no results, with the same results, with the same kinds
    // reversed so each place held another kind, and with twice as many results as the answer
    // carries.
    std::vector<UaDataValue> reversed = mixedResults();
    std::reverse(reversed.begin(), reversed.end());
    std::vector<UaDataValue> longer = mixedResults();
    longer.insert(longer.end(), reversed.begin(), reversed.end());
    const struct {
        const char* name;
        std::vector<UaDataValue> before;
    } cases[] = {
        {"empty", {}},
        {"the same results", mixedResults()},
        {"other kinds at each place", reversed},
        {"more results than now", longer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UaDataValue> values = c.before;
        // Three prefilled diagnostics must shrink to the one that was sent.
        std::vector<UaDiagnosticInfo> diags(3);
        services::ReadResponseIn in;
        // ReadResponseIn decodes into the vectors its items point at, so the outcome lands in
        // values and diags.
        in.Results.items = &values;
        in.DiagnosticInfos.items = &diags;
        ASSERT_EQ(decodeAll(body, in), OpcUa_Good);
        EXPECT_EQ(values, fresh.Results);
        ASSERT_EQ(diags.size(), 1u);
        EXPECT_EQ(diags[0].symbolicId, 4);
    }
}

// Each byte sequence is decoded as a variant through decodeAll, so these cases are refused either
// by a decode failure or by bytes left over.
TEST(BinaryCodec, MalformedInputIsRefused) {
    struct {
        const char* name;
        Bytes bytes;
        OpcUa_StatusCode expected;
    } cases[] = {
        {"empty", {}, OpcUa_BadDecodingError},
        {"truncated int", {0x06, 0x01, 0x02}, OpcUa_BadDecodingError},
        {"unknown built-in type", {0x1F}, OpcUa_BadDecodingError},
        {"negative array length", {0x86, 0xFE, 0xFF, 0xFF, 0xFF}, OpcUa_BadDecodingError},
        {"array longer than the data", {0x86, 0x10, 0x00, 0x00, 0x00, 1, 2, 3, 4}, OpcUa_BadDecodingError},
        {"huge array length", {0x8C, 0xFF, 0xFF, 0xFF, 0x7F}, OpcUa_BadDecodingError},
        {"string longer than the data", {0x0C, 0x05, 0, 0, 0, 'a'}, OpcUa_BadDecodingError},
        {"dimensions without array", {0x46, 1, 0, 0, 0}, OpcUa_BadDecodingError},
        {"dimensions that do not match", {0xC3, 2, 0, 0, 0, 1, 2, 1, 0, 0, 0, 3, 0, 0, 0}, OpcUa_BadDecodingError},
        {"negative dimension", {0xC3, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, OpcUa_BadDecodingError},
        {"scalar variant in variant", {0x18, 0x06, 1, 0, 0, 0}, OpcUa_BadDecodingError},
        {"bad NodeId kind", {0x11, 0x07, 0}, OpcUa_BadDecodingError},
        {"expanded flags in NodeId", {0x11, 0x80, 0}, OpcUa_BadDecodingError},
        {"extension object encoding 3", {0x16, 0x00, 0x00, 0x03}, OpcUa_BadDecodingError},
        {"localized text mask", {0x15, 0x04}, OpcUa_BadDecodingError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UaVariant v;
        EXPECT_EQ(decodeAll(c.bytes, v), c.expected);
    }
}

TEST(BinaryCodec, NestingAndMemoryAreBounded) {
    // Variants in variants in data values, deeper than the limit.
    Bytes deep;
    // A hundred DataValue levels, each with a value, nest deeper than the decoder's default limit
    // allows.
    for (int i = 0; i < 100; ++i) {
        deep.push_back(0x17);  // DataValue
        deep.push_back(0x01);  // with a value
    }
    // The innermost variant is empty, which ends the chain.
    deep.push_back(0x00);
    UaVariant v;
    EXPECT_EQ(decodeAll(deep, v), OpcUa_BadEncodingLimitsExceeded);

    // 1000 empty variants take far more memory than their 1000 bytes; a small budget stops them.
    Bytes many = {0x98, 0xE8, 0x03, 0x00, 0x00};
    many.resize(many.size() + 1000, 0x00);
    // A budget of 4096 bytes is below what 1000 decoded variants need. The decoder is built here
    // with these limits and decode is called directly, since decodeAll uses the default limits.
    DecodeLimits limits;
    limits.memoryBudget = 4096;
    BinaryDecoder d(many.data(), many.size(), limits);
    EXPECT_FALSE(decode(d, v));
    EXPECT_EQ(d.status(), OpcUa_BadEncodingLimitsExceeded);
}

}  // namespace
