// Fuzzes the method call's argument area and the history update's value records as a controller program may
// send them, without a server: what the request parser accepts is converted as the services convert it, the
// converted inputs come back as the method's outputs and are checked and written into an answer of exactly
// the room given (ASan sees any write beyond it); the history values' statuses come back as operation results.
//   byte 0 even: method call. u32 input count, u32 output count, u16 room, then the argument area.
//   byte 0 odd: history update. u32 value size, u32 count, u8 data type, i8 value rank, u8 dimension count
//   (0 .. 3), 4 bytes per dimension, u16 room, then the data area.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/UaVariantBytes.h"
#include "plccommands/HistoryUpdateData.h"
#include "plccommands/MethodCallAnswer.h"
#include "plccommands/MethodCallArguments.h"
#include "plccommands/RequestReader.h"

namespace {

void FuzzMethodCall(RequestReader& in, const uint8_t* data, size_t size) {
    uint32_t inputCount = 0, outputCount = 0;
    uint16_t room = 0;
    if (!in.U32(inputCount) || !in.U32(outputCount) || !in.U16(room)) return;
    const size_t head = in.Position();
    // The area as it stands in a request: behind a 16-byte head.
    const uint64_t requestLength = kMethodCallHeadSize + uint64_t(size - head);
    if (requestLength > UINT32_MAX) return;
    MethodCallArguments arguments;
    if (!ReadMethodCallArguments(inputCount, outputCount, uint32_t(requestLength), data + head, arguments)) return;

    std::vector<UaVariant> outputs(arguments.ExpectedOutputs.size());
    for (size_t i = 0; i < arguments.Inputs.size(); ++i) {
        const MethodArgumentRecord& r = arguments.Inputs[i];
        UaVariant value;
        if (OpcUa_IsBad(BytesToUaVariant(arguments.InputData[i], r.DataLength, &value, r.ValueRank,
                                         OpcUa_Int32(r.BuiltInType), LeadingDimensions(r)))) {
            return;
        }
        if (i < outputs.size()) outputs[i] = value;
    }
    if (MethodCallAnswerRoom(arguments.ExpectedOutputs) > room) return;
    AnswerBuffer answer(room);
    if (!answer.Valid()) return;
    WriteMethodCallAnswer(arguments.ExpectedOutputs, outputs, room, answer);
    if (answer.Length() > room) __builtin_trap();
}

void FuzzHistoryUpdate(RequestReader& in) {
    uint32_t valueSize = 0, count = 0;
    uint8_t dataType = 0, dimensionCount = 0;
    int8_t valueRank = 0;
    if (!in.U32(valueSize) || !in.U32(count) || !in.U8(dataType) || !in.I8(valueRank) || !in.U8(dimensionCount))
        return;
    NodeHandleRecord node;
    node.NodeClass = kNodeClassVariable;
    node.DataType = dataType % 17;
    node.ValueRank = valueRank;
    for (uint8_t k = 0; k < dimensionCount % 4; ++k) {
        uint32_t d = 0;
        if (!in.U32(d)) return;
        node.ArrayDimensions.push_back(d);
    }
    uint16_t room = 0;
    if (!in.U16(room)) return;
    // The command's length check, then the service's work.
    if (in.Remaining() < HistoryDataSize(valueSize, count)) return;
    const uint8_t* area = nullptr;
    if (!in.Bytes(0, area)) return;
    std::vector<UaDataValue> values;
    if (!ReadHistoryValues(node, valueSize, count, area, values)) return;
    if (values.size() != count) __builtin_trap();
    UaHistoryUpdateResult result;
    for (const UaDataValue& v : values) result.OperationResults.push_back(v.statusCode());
    result.StatusCode = count % 2 == 0 ? OpcUa_Good : OpcUa_BadInternalError;
    AnswerBuffer answer(room);
    if (!answer.Valid()) return;
    WriteHistoryUpdateAnswer(result, room, answer);
    if (answer.Length() > room) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RequestReader in(data, size);
    uint8_t selector = 0;
    if (!in.U8(selector)) return 0;
    if (selector % 2 == 0) {
        FuzzMethodCall(in, data, size);
    } else {
        FuzzHistoryUpdate(in);
    }
    return 0;
}
