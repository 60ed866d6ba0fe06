// The method call's argument area, answer room, result codes and answer, without a server.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "plccommands/CommandTable.h"
#include "plccommands/MethodCallAnswer.h"
#include "plccommands/MethodCallArguments.h"
#include "plccommands/MethodCallResult.h"
#include "plccommands/MethodHistoryCommands.h"
#include "rixclient/GatewayCommands.h"
#include "rixclient/RixMethodHistory.h"
#include "uastack/types/StatusCodes.h"

namespace {

// Builds an argument the way the tool library takes it. Only the first three dimensions are
// copied, and `length` bytes of 0xAB fill the data.
RixMethodArgument Record(uint32_t type, int32_t rank, std::vector<uint32_t> dims, uint32_t length) {
    RixMethodArgument a;
    a.builtInType = type;
    a.valueRank = rank;
    for (size_t k = 0; k < dims.size() && k < 3; ++k) a.dimensions[k] = dims[k];
    a.dataLength = length;
    a.data.assign(length, 0xAB);
    return a;
}

// Builds the record that reading or answering is compared against; `area` is the byte length of
// the argument's data.
MethodArgumentRecord Expected(uint32_t type, int32_t rank, std::vector<uint32_t> dims, uint32_t area) {
    MethodArgumentRecord r;
    r.BuiltInType = type;
    r.ValueRank = rank;
    for (size_t k = 0; k < dims.size() && k < 3; ++k) r.ArrayDimensions[k] = dims[k];
    r.DataLength = area;
    return r;
}

// Allows any type and any rank, with no dimensions and an empty area.
const MethodArgumentRecord kAny = Expected(kAnyBuiltInType, kAnyValueRank, {}, 0);

// Describes an output of any type and rank with an answer area of `area` bytes.
MethodArgumentRecord AnyInto(uint32_t area) {
    MethodArgumentRecord r = kAny;
    r.DataLength = area;
    return r;
}

// Reads the argument area of a request built by the tool library.
bool ReadArea(const std::vector<uint8_t>& request, uint32_t inputs, uint32_t outputs, MethodCallArguments& out,
              size_t cut = 0) {
    // The length passed covers the whole request, including its 16-byte head, while the pointer
    // starts after that head. `cut` makes the request claim fewer bytes than it holds.
    return ReadMethodCallArguments(inputs, outputs, uint32_t(request.size() - cut), request.data() + 16, out);
}

TEST(MethodCallArguments, ReadsRecordsAndInputBytesInOrder) {
    RixMethodArgument int32 = RixScalarInput(6, {0x2A, 0, 0, 0});
    RixMethodArgument array = Record(6, 1, {5, 0, 7}, 20);
    std::vector<uint8_t> request = RixMethodCallRequest(1, 2, {int32, array}, {RixAnyOutput(8)});
    // One record of 24 bytes for each input and output, then the input bytes (4 + 20). Outputs
    // bring no bytes of their own.
    ASSERT_EQ(16u + 3 * 24 + 4 + 20, request.size());

    MethodCallArguments area;
    ASSERT_TRUE(ReadArea(request, 2, 1, area));
    ASSERT_EQ(2u, area.Inputs.size());
    ASSERT_EQ(1u, area.ExpectedOutputs.size());
    EXPECT_EQ(6u, area.Inputs[0].BuiltInType);
    EXPECT_EQ(-1, area.Inputs[0].ValueRank);
    EXPECT_EQ(4u, area.Inputs[0].DataLength);
    // Input data starts after all records, at 16 + 3 × 24 = 88. The second input follows the first
    // one's 4 bytes.
    EXPECT_EQ(request.data() + 16 + 72, area.InputData[0]);
    EXPECT_EQ(request.data() + 16 + 76, area.InputData[1]);
    // The dimensions 5, 0, 7 give only 5, so the leading dimensions end at the first zero.
    EXPECT_EQ((std::vector<uint32_t>{5}), LeadingDimensions(area.Inputs[1]));
    EXPECT_EQ(kAnyBuiltInType, area.ExpectedOutputs[0].BuiltInType);
    EXPECT_EQ(kAnyValueRank, area.ExpectedOutputs[0].ValueRank);
    EXPECT_EQ(8u, area.ExpectedOutputs[0].DataLength);

    // A request with no records, only its head, is accepted and leaves both lists empty.
    EXPECT_TRUE(ReadArea(RixMethodCallRequest(1, 2, {}, {}), 0, 0, area));
    EXPECT_TRUE(area.Inputs.empty() && area.ExpectedOutputs.empty());
}

TEST(MethodCallArguments, RefusesEveryRequestThatDoesNotHoldItsRecordsAndBytes) {
    const std::vector<uint8_t> oneInput = RixMethodCallRequest(1, 2, {RixScalarInput(6, {1, 2, 3, 4})}, {});
    RixMethodArgument huge = Record(6, -1, {}, 0);
    huge.dataLength = 0xFFFFFFFFu;
    // Its 2 bytes plus huge's 0xFFFFFFFF make 2^32 + 1, which a 32-bit sum would take as 1.
    RixMethodArgument almostWrap = Record(3, -1, {}, 0);
    almostWrap.dataLength = 2;
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        uint32_t inputs, outputs;
        size_t cut;
    };
    const Case cases[] = {
        {"input bytes one short", oneInput, 1, 0, 1},
        {"more records than the request holds", oneInput, 2, 0, 0},
        {"counts at their maximum", oneInput, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        // 24 x 0x0AAAAAAB is 8 more than 2^32: a 32-bit sum would find room for the records.
        {"record bytes past 32 bits", oneInput, 0x0AAAAAABu, 0, 0},
        {"data length at its maximum", RixMethodCallRequest(1, 2, {huge}, {}), 1, 0, 0},
        {"data lengths whose sum wraps", RixMethodCallRequest(1, 2, {huge, almostWrap}, {}), 2, 0, 0},
    };
    // Every case claims more records or bytes than the request holds, directly or through a sum
    // that wraps.
    for (const Case& c : cases) {
        MethodCallArguments area;
        EXPECT_FALSE(ReadArea(c.request, c.inputs, c.outputs, area, c.cut)) << c.what;
    }
    MethodCallArguments area;
    // A length of 15 is shorter than the 16-byte head.
    EXPECT_FALSE(ReadMethodCallArguments(0, 0, 15, oneInput.data() + 16, area));
}

TEST(MethodCallArguments, AnswerRoomIsTheWholeAnswerWithoutWrapAround) {
    // The room is an 8-byte head, plus 24 bytes of record for each output, plus each area: 8 + 24
    // + 8 = 40. Two areas of 0xFFFFFFFF bytes are summed in 64 bits without wrapping.
    EXPECT_EQ(8u, MethodCallAnswerRoom({}));
    EXPECT_EQ(40u, MethodCallAnswerRoom({AnyInto(8)}));
    EXPECT_EQ(8u + 48 + 80 + 4, MethodCallAnswerRoom({AnyInto(80), AnyInto(4)}));
    EXPECT_EQ(8u + 48 + 2 * uint64_t(0xFFFFFFFFu), MethodCallAnswerRoom({AnyInto(0xFFFFFFFFu), AnyInto(0xFFFFFFFFu)}));
}

// The last three statuses share one code. BadInvalidArgument with its low bit set does not map
// like BadInvalidArgument, so the whole status is compared and not only its code part.
TEST(MethodCallResult, MapsCallStatusesToResultCodes) {
    const struct {
        OpcUa_StatusCode status;
        HRESULT result;
    } cases[] = {
        {OpcUa_BadInternalError, PD_HR(0xE4DD011Du)},     {OpcUa_BadNodeIdUnknown, PD_HR(0xE4DD0113u)},
        {OpcUa_BadOutOfRange, PD_HR(0xE4DD0122u)},        {OpcUa_BadStructureMissing, PD_HR(0xE4DD0123u)},
        {OpcUa_BadTypeMismatch, PD_HR(0xE4DD0121u)},      {OpcUa_BadMethodInvalid, PD_HR(0xE4DD011Eu)},
        {OpcUa_BadInvalidArgument, PD_HR(0xE4DD0120u)},   {OpcUa_BadTimeout, PD_HR(0xE4DD011Au)},
        {OpcUa_BadArgumentsMissing, PD_HR(0xE4DD011Au)},  {OpcUa_BadInvalidArgument | 0x1u, PD_HR(0xE4DD011Au)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, MethodCallResultFromStatus(c.status)) << std::hex << c.status;
}

UaVariant Double(double v) {
    UaVariant out;
    out.setDouble(v);
    return out;
}

UaVariant Int32Array(std::vector<OpcUa_Int32> v) {
    UaVariant out;
    out.setInt32Array(v);
    return out;
}

UaVariant Text(const char* text) {
    UaVariant out;
    out.setString(UaString(text));
    return out;
}

// Copies exactly the bytes written so far.
std::vector<uint8_t> Answered(const AnswerBuffer& answer) {
    return std::vector<uint8_t>(answer.Data(), answer.Data() + answer.Length());
}

TEST(MethodCallAnswer, WithoutOutputsAnswersTheWordZeroWhenEightBytesAreThere) {
    // Room 8 or more is required, yet the answer then holds only the count word 0, that is 4
    // bytes.
    for (size_t room = 0; room < 10; ++room) {
        AnswerBuffer answer(64);
        HRESULT hr = WriteMethodCallAnswer({}, {}, room, answer);
        EXPECT_EQ(room >= 8 ? S_OK : PDOPC_E_RESULT_MISMATCH, hr) << room;
        if (hr == S_OK) {
            EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Answered(answer));
        }
    }
}

TEST(MethodCallAnswer, WritesCountRecordsAndAreasOfTheExpectedSizes) {
    AnswerBuffer answer(200);
    // Areas of 80 and 4 bytes: the string is padded out to 80, and one Int32 fills 4 exactly.
    ASSERT_EQ(S_OK, WriteMethodCallAnswer({AnyInto(80), AnyInto(4)}, {Text("hello"), Int32Array({7})}, 200, answer));
    // Each area is written in full, so the length equals the room the records call for. The first
    // word is the count of outputs, the second is 0.
    ASSERT_EQ(8u + 48 + 80 + 4, answer.Length());
    const std::vector<uint8_t> data = Answered(answer);
    EXPECT_EQ(2u, gwcmd::AnswerU32(data, 0));
    EXPECT_EQ(0u, gwcmd::AnswerU32(data, 4));
    // String: type 12, scalar, no dimensions, 6 bytes with the NUL.
    EXPECT_EQ((std::vector<uint32_t>{12, 0xFFFFFFFFu, 0, 0, 0, 6}),
              (std::vector<uint32_t>{gwcmd::AnswerU32(data, 8), gwcmd::AnswerU32(data, 12), gwcmd::AnswerU32(data, 16), gwcmd::AnswerU32(data, 20),
                                     gwcmd::AnswerU32(data, 24), gwcmd::AnswerU32(data, 28)}));
    // Int32 array of one: type 6, rank 1, dimension 1, 4 bytes.
    EXPECT_EQ((std::vector<uint32_t>{6, 1, 1, 0, 0, 4}),
              (std::vector<uint32_t>{gwcmd::AnswerU32(data, 32), gwcmd::AnswerU32(data, 36), gwcmd::AnswerU32(data, 40), gwcmd::AnswerU32(data, 44),
                                     gwcmd::AnswerU32(data, 48), gwcmd::AnswerU32(data, 52)}));
    // The seven compared bytes show the NUL and the zero padding after "hello".
    EXPECT_EQ(0, std::memcmp("hello\0\0", data.data() + 56, 7));
    // The second area starts after the head, both records and the first 80-byte area.
    EXPECT_EQ(7u, gwcmd::AnswerU32(data, 56 + 80));
}

TEST(MethodCallAnswer, DoubleIntoAnAreaOfEightGivesFortyBytes) {
    AnswerBuffer answer(64);
    ASSERT_EQ(S_OK, WriteMethodCallAnswer({AnyInto(8)}, {Double(2.5)}, 64, answer));
    const std::vector<uint8_t> data = Answered(answer);
    ASSERT_EQ(40u, data.size());
    // The record starts at 8: its type word is at 8 and its data length, the sixth word, is at 28.
    // The double follows at 32.
    EXPECT_EQ(11u, gwcmd::AnswerU32(data, 8));
    EXPECT_EQ(8u, gwcmd::AnswerU32(data, 28));
    double v = 0;
    std::memcpy(&v, data.data() + 32, 8);
    EXPECT_EQ(2.5, v);
}

// Type, rank and dimensions are checked before room. A zero expected dimension accepts any length:
// {0, 4} fails only on the second. Four dimensions cannot fit the record's three. Room 31 and 39
// fall one short of 32 and 40. An array area must equal the value's size (20, not 16), while a
// scalar area must be at least the value's size.
TEST(MethodCallAnswer, ChecksTypeRankDimensionsAndRoomInTheirOrder) {
    UaVariant matrix;
    ASSERT_EQ(OpcUa_Good, matrix.setDoubleMatrix({1, 2, 3, 4, 5, 6}, {2, 3}));
    UaVariant fourDims;
    ASSERT_EQ(OpcUa_Good, fourDims.setByteMatrix(std::vector<OpcUa_Byte>(16, 1), {2, 2, 2, 2}));
    const UaVariant five = Int32Array({1, 2, 3, 4, 5});
    struct Case {
        const char* what;
        MethodArgumentRecord expected;
        UaVariant value;
        size_t room;
        HRESULT result;
    };
    const Case cases[] = {
        {"type differs", Expected(6, kAnyValueRank, {}, 8), Double(1), 64, PDOPC_E_OUTPUT_MISMATCH},
        {"rank differs", Expected(11, 1, {}, 8), Double(1), 64, PDOPC_E_OUTPUT_MISMATCH},
        {"third dimension of a rank-1 value", Expected(6, 1, {0, 0, 3}, 20), five, 64, PDOPC_E_OUTPUT_MISMATCH},
        {"length differs", Expected(6, 1, {4}, 20), five, 64, PDOPC_E_OUTPUT_MISMATCH},
        {"length as required", Expected(6, 1, {5}, 20), five, 64, S_OK},
        {"matrix as required", Expected(11, 2, {2, 3}, 48), matrix, 100, S_OK},
        {"matrix second dimension differs", Expected(11, 2, {0, 4}, 48), matrix, 100, PDOPC_E_OUTPUT_MISMATCH},
        {"four dimensions", AnyInto(16), fourDims, 100, PDOPC_E_OUTPUT_DIMENSIONS},
        {"head but no record", AnyInto(8), Double(1), 31, PDOPC_E_RESULT_MISMATCH},
        {"record but no area", AnyInto(8), Double(1), 39, PDOPC_E_RESULT_MISMATCH},
        {"array area not its exact size", AnyInto(16), five, 64, PDOPC_E_RESULT_MISMATCH},
        {"scalar area too small", AnyInto(4), Double(1), 64, PDOPC_E_RESULT_MISMATCH},
        {"empty value", AnyInto(8), UaVariant(), 64, PDOPC_E_RESULT_MISMATCH},
    };
    for (const Case& c : cases) {
        AnswerBuffer answer(128);
        EXPECT_EQ(c.result, WriteMethodCallAnswer({c.expected}, {c.value}, c.room, answer)) << c.what;
    }
}

// The value needs 40 bytes and the buffer holds 39, so the call is refused even though the stated
// room is 1000.
TEST(MethodCallAnswer, NeverWritesPastTheBufferWhateverTheRoomSays) {
    AnswerBuffer answer(39);
    EXPECT_EQ(PDOPC_E_RESULT_MISMATCH, WriteMethodCallAnswer({AnyInto(8)}, {Double(1)}, 1000, answer));
}

TEST(MethodHistoryCommands, ServedAtTheirOffsetsOfTheCommandGroupOnly) {
    // Offset 0x90 creates a method call and 0x1060 a history update, but only in the IgCmd group.
    // Under IgSimpleCmd both are refused as an invalid index group.
    EXPECT_EQ(&NewCommand<CPdOpcCmdMethodCall>, ChooseCommand(IgCmd, 0x90).create);
    EXPECT_EQ(&NewCommand<CPdOpcCmdHistoryUpdate>, ChooseCommand(IgCmd, 0x1060).create);
    EXPECT_EQ(RIX_E_INVALID_INDEX_GROUP, ChooseCommand(IgSimpleCmd, 0x1060).rejection);
    EXPECT_EQ(RIX_E_INVALID_INDEX_GROUP, ChooseCommand(IgSimpleCmd, 0x90).rejection);
}

}  // namespace
