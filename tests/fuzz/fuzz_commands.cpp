// Fuzzes the parsing of controller programs' command requests: the first byte selects NodeId records, a
// handle-list request body, a list-read area, index-range pairs, a method call's argument area or a history
// update's data area; the rest is the request data. Looked for: crashes, reads outside the data and writes
// outside an answer (ASan), identifiers or texts that do not come from the data, answers longer than their room.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/UaVariantBytes.h"
#include "plccommands/HistoryUpdateData.h"
#include "plccommands/IndexRangeText.h"
#include "plccommands/ListReadArea.h"
#include "plccommands/MethodCallAnswer.h"
#include "plccommands/MethodCallArguments.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/RequestReader.h"

namespace {

bool Inside(const uint8_t* p, size_t length, const uint8_t* data, size_t size) {
    return p >= data && size_t(p - data) <= size && length <= size - size_t(p - data);
}

void CheckNodeId(const NodeIdRecordHeader& header, const uint8_t* identifier) {
    UaNodeId id;
    if (MakeNodeId(header, identifier, id) == 0) (void)id.toString();
}

void NodeIdRecords(const uint8_t* data, size_t size) {
    RequestReader in(data, size);
    NodeIdRecordHeader header;
    const uint8_t* identifier = nullptr;
    while (ReadNodeIdRecord(in, header, identifier)) {
        if (!Inside(identifier, header.Length, data, size)) __builtin_trap();
        CheckNodeId(header, identifier);
    }
}

void HandleList(const uint8_t* data, size_t size) {
    RequestReader in(data, size);
    uint16_t count = 0;
    uint32_t slotSize = 0;
    std::vector<NodeIdListEntry> entries;
    if (!in.U16(count) || !in.U32(slotSize) || !ReadNodeIdList(in, count, slotSize, entries)) return;
    for (const NodeIdListEntry& e : entries) {
        if (!Inside(e.identifier, e.header.Length, data, size)) __builtin_trap();
        CheckNodeId(e.header, e.identifier);
    }
}

bool RangeText(const std::string& text) { return text.find_first_not_of("0123456789:,") == std::string::npos; }

void ListArea(const uint8_t* data, size_t size) {
    RequestReader in(data, size);
    uint16_t count = 0, maxPairs = 0;
    if (!in.U16(count) || !in.U16(maxPairs)) return;
    std::vector<ListReadEntry> entries;
    if (!ReadListArea(data + 4, size - 4, count, maxPairs, entries)) return;
    if (ListReadAreaSize(count, maxPairs) > size - 4) __builtin_trap();
    for (const ListReadEntry& e : entries) {
        if (!RangeText(e.indexRange)) __builtin_trap();
    }
    (void)ListReadAnswerSize(entries);
}

void Ranges(const uint8_t* data, size_t size) {
    std::string text;
    FormatIndexRange(data, uint16_t(size / 8 > 0xFFFF ? 0xFFFF : size / 8), text);
    if (!RangeText(text)) __builtin_trap();
}

// u32 input count, u32 output count, u16 room, then the argument area. What the parser accepts is converted as
// the service converts it; the converted inputs come back as the method's outputs and are checked and written
// into an answer of exactly the room given.
void MethodArguments(const uint8_t* data, size_t size) {
    RequestReader in(data, size);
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

// u32 value size, u32 count, u8 data type, i8 value rank, u8 dimension count (0 .. 3), 4 bytes per dimension,
// u16 room, then the data area. The values' statuses come back as the operation results.
void HistoryRecords(const uint8_t* data, size_t size) {
    RequestReader in(data, size);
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
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 6) {
    case 0: NodeIdRecords(body, length); break;
    case 1: HandleList(body, length); break;
    case 2: ListArea(body, length); break;
    case 3: Ranges(body, length); break;
    case 4: MethodArguments(body, length); break;
    default: HistoryRecords(body, length); break;
    }
    return 0;
}
