// The pieces of the handle and read/write commands that need no server: NodeId records, index-range texts and
// the result codes of reads and writes by handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleStatusMapping.h"
#include "plccommands/IndexRangeText.h"
#include "plccommands/NodeIdRecord.h"

namespace {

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
    ASSERT_EQ(S_OK, make(1, std::string("ab\0cd", 5), id));
    EXPECT_EQ("ns=2;s=ab", id.toString());
    ASSERT_EQ(S_OK, make(2, "1001", id));
    EXPECT_EQ("ns=2;i=1001", id.toString());
    ASSERT_EQ(S_OK, make(3, "72962B91-FA75-4AE6-8D28-B404DC7DAF63", id));
    EXPECT_EQ(OpcUa_IdentifierType_Guid, id.identifierType());
    EXPECT_EQ(0x72962B91u, id.identifierGuid().data1);
    ASSERT_EQ(S_OK, make(3, "not a guid", id));
    EXPECT_EQ(UaNodeId(UaGuid(), 2), id);
    ASSERT_EQ(S_OK, make(4, "AQID", id));
    EXPECT_EQ((std::vector<OpcUa_Byte>{1, 2, 3}),
              std::vector<OpcUa_Byte>(id.identifierOpaque().data(), id.identifierOpaque().data() + 3));
    ASSERT_EQ(S_OK, make(4, "AQI", id));
    EXPECT_EQ(OpcUa_IdentifierType_Opaque, id.identifierType());
    EXPECT_TRUE(id.identifierOpaque().isNull());
    for (uint32_t type : {0u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(PDOPC_E_NODEID_TYPE, make(type, "x", id)) << type;
}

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
        FormatIndexRangeAligned(c.words.data(), uint32_t(c.words.size() / 2), aligned);
        EXPECT_EQ(c.text, aligned);
        // The same pairs as request bytes, one byte off any alignment.
        std::vector<uint8_t> bytes(1);
        for (uint32_t w : c.words)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        std::string unaligned = "7";
        FormatIndexRange(bytes.data() + 1, uint16_t(c.words.size() / 2), unaligned);
        EXPECT_EQ("7" + c.text, unaligned);
    }
}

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
