// Fuzzes the parsing of controller programs' command requests: the first byte selects NodeId records, a
// handle-list request body, a list-read area or index-range pairs; the rest is the request data. Looked for:
// crashes, reads outside the data (ASan), identifiers or texts that do not come from the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plccommands/IndexRangeText.h"
#include "plccommands/ListReadArea.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 4) {
    case 0: NodeIdRecords(body, length); break;
    case 1: HandleList(body, length); break;
    case 2: ListArea(body, length); break;
    default: Ranges(body, length); break;
    }
    return 0;
}
