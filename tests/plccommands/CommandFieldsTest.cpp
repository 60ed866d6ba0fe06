// The pieces of the handle and read/write commands that need no server: NodeId records, index-range texts and
// the result codes of reads and writes by handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleStatusMapping.h"
#include "plccommands/IndexRangeText.h"
#include "plccommands/ListReadArea.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/RequestReader.h"

namespace {

// Each case passes its byte count explicitly, so the embedded NUL case reads only "7". The
// expectations describe strtol on a 32-bit long: leading blanks and '+' are skipped, parsing stops
// at the first non-digit, and text with no digits gives 0. Overflow clamps: "2147483648" gives
// 2147483647 and "-2147483649" gives 0x80000000. Negative values in range wrap into uint32_t, so
// "-1" gives 4294967295.
TEST(CommandFieldsTest, NumericIdentifiersReadLikeStrtolClampedTo32Bits) {
    const struct {
        std::string text;
        uint32_t id;
    } cases[] = {
        {"1001", 1001},       {"12ab", 12},          {"-1", 4294967295u},     {"2147483648", 2147483647u},
        {"99999999999999999999", 2147483647u},       {"-2147483649", 0x80000000u}, {"abc", 0},
        {"  \t+42", 42},      {"", 0},               {"-", 0},                {std::string("7\0" "9", 3), 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id, NumericIdentifier(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size())) << c.text;
    }
    // Only the given bytes count, not what follows them.
    const char digits[] = "123456";
    EXPECT_EQ(123u, NumericIdentifier(reinterpret_cast<const uint8_t*>(digits), 3));
}

TEST(CommandFieldsTest, RecordsBecomeNodeIdsOfTheirKind) {
    // Fixes the namespace at 2 and takes Length from the text size, so the identifier bytes may
    // hold NULs that MakeNodeId sees.
    auto make = [](uint32_t type, const std::string& text, UaNodeId& out) {
        NodeIdRecordHeader h;
        h.NamespaceIndex = 2;
        h.IdentifierType = type;
        h.Length = uint32_t(text.size());
        return MakeNodeId(h, reinterpret_cast<const uint8_t*>(text.data()), out);
    };
    UaNodeId id;
    ASSERT_EQ(S_OK, make(1, "Pump.Run", id));
    EXPECT_EQ("ns=2;s=Pump.Run", id.toString());
    // Length says five bytes, but a string identifier ends at its first NUL.
    ASSERT_EQ(S_OK, make(1, std::string("ab\0cd", 5), id));
    EXPECT_EQ("ns=2;s=ab", id.toString());
    ASSERT_EQ(S_OK, make(2, "1001", id));
    EXPECT_EQ("ns=2;i=1001", id.toString());
    // A GUID text is parsed into the GUID fields; data1 is its first eight hex digits.
    ASSERT_EQ(S_OK, make(3, "72962B91-FA75-4AE6-8D28-B404DC7DAF63", id));
    EXPECT_EQ(OpcUa_IdentifierType_Guid, id.identifierType());
    EXPECT_EQ(0x72962B91u, id.identifierGuid().data1);
    // An unparseable GUID is not an error: the result is a null GUID in the record's namespace,
    // still with S_OK.
    ASSERT_EQ(S_OK, make(3, "not a guid", id));
    EXPECT_EQ(UaNodeId(UaGuid(), 2), id);
    // Type 4 is base64 text, and "AQID" decodes to the bytes 1, 2, 3.
    ASSERT_EQ(S_OK, make(4, "AQID", id));
    EXPECT_EQ((std::vector<OpcUa_Byte>{1, 2, 3}),
              std::vector<OpcUa_Byte>(id.identifierOpaque().data(), id.identifierOpaque().data() + 3));
    // "AQI" is not whole base64, yet the call succeeds: the identifier keeps the opaque type with
    // a null value.
    ASSERT_EQ(S_OK, make(4, "AQI", id));
    EXPECT_EQ(OpcUa_IdentifierType_Opaque, id.identifierType());
    EXPECT_TRUE(id.identifierOpaque().isNull());
    // Only types 1 to 4 are known; below, above and far above that range the answer is
    // PDOPC_E_NODEID_TYPE.
    for (uint32_t type : {0u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(PDOPC_E_NODEID_TYPE, make(type, "x", id)) << type;
}

// Well-formed characters count once whatever their length; every byte outside a well-formed sequence counts
// as a character of its own, so no bytes pass the identifier bound uncounted.
TEST(CommandFieldsTest, Utf8CharactersCountEveryByteOutsideAWellFormedSequence) {
    // Traced examples: in "\xC3\xA4\xA4" the pair C3 A4 counts once and the extra A4 once more,
    // giving 2. In "\xF0\x9F\x98" "a" the cut sequence counts three and the letter one, giving 4.
    // C0 and C1 never begin a well-formed sequence, so "\xC0\x80\xC1\xBF" counts 4.
    const struct {
        const char* what;
        std::string text;
        size_t characters;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"two, three and four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 3},
        {"the highest of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 3},
        {"stray continuation bytes", "\x80\xBF\x80", 3},
        {"a character followed by a stray continuation byte", "\xC3\xA4\xA4", 2},
        {"a sequence cut by the end", "a\xE2\x82", 3},
        {"a sequence cut by ASCII", "\xF0\x9F\x98" "a", 4},
        {"a lead byte alone", "\xC3", 1},
        {"overlong two bytes (C0, C1)", "\xC0\x80\xC1\xBF", 4},
        {"overlong three bytes", "\xE0\x80\x80", 3},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 4},
        {"a surrogate", "\xED\xA0\x80", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
        {"bytes F5 to FF", "\xF5\xFE\xFF", 3},
        {"half a million stray continuation bytes", std::string(500000, '\x80'), 500000},
        {"a letter and 100000 stray continuation bytes", "a" + std::string(100000, '\xBF'), 100001},
    };
    for (const auto& c : cases) EXPECT_EQ(c.characters, Utf8Characters(c.text)) << c.what;
}

// Identifiers longer than a NodeId may carry are refused like an unusable type; up to the longest they pass.
TEST(CommandFieldsTest, IdentifiersLongerThanANodeIdMayCarryAreRefused) {
    const std::string smile = "\xF0\x9F\x98\x80";  // one character of four UTF-8 bytes
    auto repeat = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Base64 of n bytes of 0xFF.
    auto base64 = [&](size_t n) { return repeat("////", n / 3) + (n % 3 == 1 ? "/w==" : n % 3 == 2 ? "//8=" : ""); };
    // Strings are bounded by 4096 characters as Utf8Characters counts them, opaque identifiers by
    // 4096 decoded bytes, and numeric texts are not bounded by length. A cut sequence adds its
    // bytes singly: 4095 + 2 = 4097, which is refused. Only the characters before a NUL count
    // toward the bound.
    const struct {
        const char* what;
        uint32_t type;
        std::string text;
        HRESULT result;
    } cases[] = {
        {"4096 characters", 1, std::string(4096, 'a'), S_OK},
        {"4097 characters", 1, std::string(4097, 'a'), PDOPC_E_NODEID_TYPE},
        {"4096 characters of four bytes", 1, repeat(smile, 4096), S_OK},
        {"4097 characters of four bytes", 1, repeat(smile, 4097), PDOPC_E_NODEID_TYPE},
        {"4097 stray continuation bytes", 1, std::string(4097, '\x80'), PDOPC_E_NODEID_TYPE},
        {"4095 characters and two bytes of a cut sequence", 1, std::string(4095, 'a') + "\xE2\x82",
         PDOPC_E_NODEID_TYPE},
        {"a short text before a NUL, long bytes after it", 1, "ab" + std::string(1, '\0') + std::string(9000, 'a'),
         S_OK},
        {"4096 bytes", 4, base64(4096), S_OK},
        {"4097 bytes", 4, base64(4097), PDOPC_E_NODEID_TYPE},
        {"4098 bytes in the text of 4096", 4, base64(4098), PDOPC_E_NODEID_TYPE},
        {"text beyond the longest base64, not base64 at all", 4, std::string(6000, '!'), PDOPC_E_NODEID_TYPE},
        {"a long numeric text", 2, std::string(9000, '7'), S_OK},
    };
    for (const auto& c : cases) {
        NodeIdRecordHeader h;
        h.IdentifierType = c.type;
        h.Length = uint32_t(c.text.size());
        UaNodeId id;
        EXPECT_EQ(c.result, MakeNodeId(h, reinterpret_cast<const uint8_t*>(c.text.data()), id)) << c.what;
        // The only accepted opaque case here is the 4096-byte one, so its decoded size is checked
        // against the bound exactly.
        if (c.result == S_OK && c.type == 4) {
            EXPECT_EQ(4096, id.identifierOpaque().size()) << c.what;
        }
    }
}

// Appends v as four little-endian bytes, the byte order the readers under test expect.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Each record header is three 32-bit words: 2, 1 and the identifier length. Two headers from
// offset 10 end at 34, where the identifier slots begin.
TEST(CommandFieldsTest, HandleListIdentifiersStandInTheirSlots) {
    // count 2, slot size 9, lengths 3 and 4: the identifiers at 34 and 44 of the request.
    std::vector<uint8_t> request(10, 0);
    for (uint32_t length : {3u, 4u}) {
        request.insert(request.end(), {2, 0, 0, 0});
        Put32(request, 1);
        Put32(request, length);
    }
    // Pads past the second identifier, which ends at 48.
    request.resize(54, 0);
    std::memcpy(&request[34], "abc", 3);
    std::memcpy(&request[44], "defg", 4);
    RequestReader in(request.data(), request.size());
    ASSERT_TRUE(in.Seek(10));
    std::vector<NodeIdListEntry> entries;
    ASSERT_TRUE(ReadNodeIdList(in, 2, 9, entries));
    // Entries point into the request buffer itself; the comparisons are of addresses, not
    // contents.
    EXPECT_EQ(request.data() + 34, entries[0].identifier);
    EXPECT_EQ(request.data() + 44, entries[1].identifier);
    // The last identifier must be whole; the byte behind it need not be there.
    RequestReader shorter(request.data(), 48);
    shorter.Seek(10);
    // 48 bytes end exactly where "defg" ends, so this passes; at 47 the last identifier is cut and
    // the read fails.
    EXPECT_TRUE(ReadNodeIdList(shorter, 2, 9, entries));
    RequestReader tooShort(request.data(), 47);
    tooShort.Seek(10);
    EXPECT_FALSE(ReadNodeIdList(tooShort, 2, 9, entries));
    // A slot size whose product with the count would wrap in 32 bits.
    RequestReader huge(request.data(), request.size());
    huge.Seek(10);
    // Here 2 × 0xFFFFFFFF overflows 32 bits; the list must be refused rather than read with a
    // wrapped size.
    EXPECT_FALSE(ReadNodeIdList(huge, 2, 0xFFFFFFFFu, entries));
}

// With M = 1 each entry takes 24 bytes: a handle, a size, then a 16-byte block (the word 13, a
// pair count, one pair). The first block claims 5 pairs, but only M pairs fit, so it yields "1:3"
// alone.
TEST(CommandFieldsTest, ListReadAreaClampsPairCountsToTheBlock) {
    // Two entries, M = 1: handles, sizes, then blocks of 16 bytes. The first block claims 5 pairs.
    std::vector<uint8_t> area;
    Put32(area, 11);
    Put32(area, 22);
    Put32(area, 4);
    Put32(area, 300);
    Put32(area, 13);
    area.insert(area.end(), {5, 0, 0, 0});
    Put32(area, 1);
    Put32(area, 3);
    Put32(area, 13);
    area.insert(area.end(), {1, 0, 0, 0});
    Put32(area, 2);
    Put32(area, 2);
    ASSERT_EQ(ListReadAreaSize(2, 1), area.size());
    // One byte off any alignment.
    std::vector<uint8_t> shifted(area.size() + 1, 0xEE);
    std::memcpy(shifted.data() + 1, area.data(), area.size());
    std::vector<ListReadEntry> entries;
    ASSERT_TRUE(ReadListArea(shifted.data() + 1, area.size(), 2, 1, entries));
    EXPECT_EQ(11u, entries[0].handle);
    EXPECT_EQ(300u, entries[1].valueSize);
    EXPECT_EQ("1:3", entries[0].indexRange);
    EXPECT_EQ("2", entries[1].indexRange);
    // The answer takes 16 bytes per entry plus each value size: 2 × 16 + 4 + 300 = 336.
    EXPECT_EQ(2u * 16 + 4 + 300, ListReadAnswerSize(entries));
    // One byte short of ListReadAreaSize(2, 1) is refused.
    EXPECT_FALSE(ReadListArea(area.data(), area.size() - 1, 2, 1, entries));
    // The largest counts need 64 bits: 0xFFFF × (16 + 8 × 0xFFFF) is about 3.4e10.
    EXPECT_EQ(uint64_t(0xFFFF) * (16 + 8 * uint64_t(0xFFFF)), ListReadAreaSize(0xFFFF, 0xFFFF));
}

// Words come in (start, end) pairs. Equal ends print as one number, pairs are joined by commas,
// and "7:2" shows that reversed pairs are printed as given, not reordered.
TEST(CommandFieldsTest, IndexRangeTexts) {
    const struct {
        std::vector<uint32_t> words;
        std::string text;
    } cases[] = {
        {{1, 3, 5, 5}, "1:3,5"}, {{2, 2}, "2"}, {{0, 9, 20, 29}, "0:9,20:29"}, {{0, 0}, "0"}, {{7, 2}, "7:2"},
        {{}, ""}, {{4294967295u, 4294967295u}, "4294967295"},
    };
    for (const auto& c : cases) {
        std::string aligned;
        // The count is of pairs, half the word count.
        FormatIndexRangeAligned(c.words.data(), uint32_t(c.words.size() / 2), aligned);
        EXPECT_EQ(c.text, aligned);
        // The same pairs as request bytes, one byte off any alignment.
        std::vector<uint8_t> bytes(1);
        for (uint32_t w : c.words)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        // The text starts as "7" and must keep it, so FormatIndexRange appends rather than
        // replaces.
        std::string unaligned = "7";
        FormatIndexRange(bytes.data() + 1, uint16_t(c.words.size() / 2), unaligned);
        EXPECT_EQ("7" + c.text, unaligned);
    }
}

// Good and uncertain statuses succeed everywhere. Unknown node and invalid attribute keep their
// own codes for reads and writes, but a conversion reports the general read code. No data
// available has its own code only for a conversion. Every other bad status gets the general read
// or write code.
TEST(CommandFieldsTest, ReadAndWriteStatusesBecomeResults) {
    const struct {
        OpcUa_StatusCode status;
        HRESULT read, conversion, write;
    } cases[] = {
        {OpcUa_Good, S_OK, S_OK, S_OK},
        {OpcUa_UncertainLastUsableValue, S_OK, S_OK, S_OK},
        {OpcUa_BadNodeIdUnknown, PDOPC_E_NODE_UNKNOWN, PDOPC_E_READ_BY_HANDLE, PDOPC_E_NODE_UNKNOWN},
        {OpcUa_BadAttributeIdInvalid, PDOPC_E_ATTRIBUTE_ID_INVALID, PDOPC_E_READ_BY_HANDLE, PDOPC_E_ATTRIBUTE_ID_INVALID},
        {OpcUa_BadNoDataAvailable, PDOPC_E_READ_BY_HANDLE, PDOPC_E_NO_DATA_AVAILABLE, PDOPC_E_WRITE_BY_HANDLE},
        {OpcUa_BadTypeMismatch, PDOPC_E_READ_BY_HANDLE, PDOPC_E_READ_BY_HANDLE, PDOPC_E_WRITE_BY_HANDLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read, ReadValueResult(c.status)) << std::hex << c.status;
        EXPECT_EQ(c.conversion, ReadConversionResult(c.status)) << std::hex << c.status;
        EXPECT_EQ(c.write, WriteValueResult(c.status)) << std::hex << c.status;
    }
}

}  // namespace
