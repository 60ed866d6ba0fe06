// The history update's value records and status words, without a server.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "plccommands/HistoryUpdateData.h"
#include "rixclient/GatewayCommands.h"
#include "rixclient/RixMethodHistory.h"
#include "uastack/types/StatusCodes.h"

namespace {

// Copies the double's eight bytes in host order, which is the form a Double value takes in a
// history record.
std::vector<uint8_t> DoubleBytes(double v) {
    std::vector<uint8_t> out(8);
    std::memcpy(out.data(), &v, 8);
    return out;
}

// Builds a scalar Variable record (ValueRank -1) of the given data type. ReadHistoryValues takes
// the type of every value from this record.
NodeHandleRecord Node(uint32_t dataType) {
    NodeHandleRecord node;
    node.NodeClass = kNodeClassVariable;
    node.DataType = dataType;
    node.ValueRank = -1;
    return node;
}

// Each record costs 20 bytes plus the value size: 2 × (20 + 8) = 56. The largest counts must give
// 0xFFFFFFFF × 0x100000013 in 64 bits, because a 32-bit product would wrap.
TEST(HistoryUpdateData, SizeOfRecordsAndValuesWithoutWrapAround) {
    EXPECT_EQ(56u, HistoryDataSize(8, 2));
    EXPECT_EQ(0u, HistoryDataSize(8, 0));
    EXPECT_EQ(0xFFFFFFFFull * (20 + 0xFFFFFFFFull), HistoryDataSize(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST(HistoryUpdateData, BuildsOneDataValuePerRecordWithItsStatusAndTimestamps) {
    // Both timestamps differ in their high and low words, so a swap of the two words would change
    // the ticks that come back.
    const uint64_t server = 0x01DA000012345678ull, source = 0x01DB0000ABCDEF01ull;
    std::vector<uint8_t> request = RixHistoryUpdateRequest(
        1, 2, 3, 8, {{0, server, source, DoubleBytes(1.5)}, {0x40000000u, 0, source + 1, DoubleBytes(-2)}});
    // The request is a 20-byte head plus two records of 20 + 8 bytes each; the first record starts
    // at 20, so offsets 4 and 8 fall at 24 and 28.
    ASSERT_EQ(20u + 56, request.size());
    // The server timestamp's low word stands at record offset 4, its high word at 8.
    EXPECT_EQ(0x12345678u, gwcmd::AnswerU32(request, 24));
    EXPECT_EQ(0x01DA0000u, gwcmd::AnswerU32(request, 28));

    std::vector<UaDataValue> values;
    // Type 11 is Double; the records start right after the 20-byte head.
    ASSERT_TRUE(ReadHistoryValues(Node(11), 8, 2, request.data() + 20, values));
    ASSERT_EQ(2u, values.size());
    double v = 0;
    EXPECT_EQ(OpcUa_Good, values[0].value().toDouble(v));
    EXPECT_EQ(1.5, v);
    // A status word of 0 comes back as status 0. The second record's 0x40000000 is kept as given,
    // and its server timestamp of 0 comes back as a null timestamp.
    EXPECT_EQ(0u, values[0].statusCode());
    EXPECT_EQ(OpcUa_Int64(server), values[0].serverTimestamp().ticks());
    EXPECT_EQ(OpcUa_Int64(source), values[0].sourceTimestamp().ticks());
    EXPECT_EQ(OpcUa_Good, values[1].value().toDouble(v));
    EXPECT_EQ(-2.0, v);
    EXPECT_EQ(0x40000000u, values[1].statusCode());
    EXPECT_TRUE(values[1].serverTimestamp().isNull());
    EXPECT_EQ(0, values[1].sourcePicoseconds());
}

TEST(HistoryUpdateData, RefusesValuesTheNodeTypeCannotTake) {
    // A DateTime is 4 bytes of seconds; 8 bytes are refused, 4 accepted.
    std::vector<uint8_t> eight = RixHistoryUpdateRequest(1, 2, 1, 8, {{0, 0, 1, DoubleBytes(1)}});
    std::vector<UaDataValue> values;
    // With type 13, a value size of 8 is refused even though the record bytes are all there.
    EXPECT_FALSE(ReadHistoryValues(Node(13), 8, 1, eight.data() + 20, values));
    std::vector<uint8_t> four = RixHistoryUpdateRequest(1, 2, 1, 4, {{0, 0, 1, {10, 0, 0, 0}}});
    ASSERT_TRUE(ReadHistoryValues(Node(13), 4, 1, four.data() + 20, values));
    UaDateTime t;
    ASSERT_EQ(OpcUa_Good, values[0].value().toDateTime(t));
    // The bytes 10, 0, 0, 0 read as 10 seconds, which shows the low byte comes first.
    EXPECT_EQ(10, t.toUnixSeconds());
    // A node that is not a Variable has no type: every value is refused.
    NodeHandleRecord object;
    object.NodeClass = 1;
    EXPECT_FALSE(ReadHistoryValues(object, 8, 1, eight.data() + 20, values));
}

// Builds a result from an overall status and one status per operation, in the order given.
UaHistoryUpdateResult Result(OpcUa_StatusCode status, std::vector<OpcUa_StatusCode> operations) {
    UaHistoryUpdateResult r;
    r.StatusCode = status;
    for (OpcUa_StatusCode s : operations) r.OperationResults.push_back(s);
    return r;
}

TEST(HistoryUpdateData, WritesOneStatusWordPerOperationAsFarAsTheyFit) {
    // Each status word is written low byte first, so 0x00A20000 becomes 0, 0, 0xA2, 0.
    const OpcUa_StatusCode inserted = 0x00A20000u, exists = 0x809F0000u, bad = 0x80710000u;
    struct Case {
        const char* what;
        UaHistoryUpdateResult result;
        size_t room;
        HRESULT hr;
        std::vector<uint8_t> words;
    };
    const Case cases[] = {
        {"two results", Result(0, {inserted, exists}), 16, S_OK, {0, 0, 0xA2, 0, 0, 0, 0x9F, 0x80}},
        {"none", Result(0, {}), 16, S_OK, {}},
        {"room for one of two", Result(0, {inserted, exists}), 4, PDOPC_E_RESULT_MISMATCH, {0, 0, 0xA2, 0}},
        {"Bad result with words", Result(bad, {inserted}), 16, PDOPC_E_CALL_FAILED, {0, 0, 0xA2, 0}},
        {"Bad result without words", Result(bad, {}), 16, PDOPC_E_CALL_FAILED, {}},
        {"Bad result without room", Result(bad, {inserted, inserted}), 4, PDOPC_E_CALL_FAILED, {0, 0, 0xA2, 0}},
    };
    for (const Case& c : cases) {
        // The buffer always holds 16 bytes; `room` alone limits how much is written. With room 4,
        // the first word is written before the mismatch is reported. A Bad overall status returns
        // PDOPC_E_CALL_FAILED but still writes the words that fit.
        AnswerBuffer answer(16);
        EXPECT_EQ(c.hr, WriteHistoryUpdateAnswer(c.result, c.room, answer)) << c.what;
        EXPECT_EQ(c.words, std::vector<uint8_t>(answer.Data(), answer.Data() + answer.Length())) << c.what;
    }
}

}  // namespace
