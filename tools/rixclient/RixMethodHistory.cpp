/*
 * Builds the data of method call and history update requests by appending little-endian fields.
 * Fixed-size records come first and variable bytes last, and no count or length is checked against
 * the bytes given.
 */
#include "rixclient/RixMethodHistory.h"

void RixAppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Low 32 bits first.
void RixAppendU64(std::vector<uint8_t>& out, uint64_t v) {
    RixAppendU32(out, uint32_t(v));
    RixAppendU32(out, uint32_t(v >> 32));
}

// A built-in type of all ones and a value rank of 0x7FFFFFFF make an output that takes any type
// and rank; dataLength is the area size.
RixMethodArgument RixAnyOutput(uint32_t area) {
    RixMethodArgument a;
    a.builtInType = 0xFFFFFFFFu;
    a.valueRank = 0x7FFFFFFF;
    a.dataLength = area;
    return a;
}

RixMethodArgument RixScalarInput(uint32_t builtInType, std::vector<uint8_t> bytes) {
    RixMethodArgument a;
    a.builtInType = builtInType;
    a.dataLength = uint32_t(bytes.size());
    a.data = std::move(bytes);
    return a;
}

std::vector<uint8_t> RixMethodCallRequest(uint32_t connection, uint32_t methodHandle,
                                          const std::vector<RixMethodArgument>& inputs,
                                          const std::vector<RixMethodArgument>& outputs) {
    std::vector<uint8_t> out;
    RixAppendU32(out, connection);
    RixAppendU32(out, methodHandle);
    RixAppendU32(out, uint32_t(inputs.size()));
    RixAppendU32(out, uint32_t(outputs.size()));
    // Each record is 24 bytes: type, rank, three dimensions and dataLength. The input records come
    // first, then the output records. Only the inputs' bytes follow, and an output's data is never
    // written. One 4-byte input and one output give 16+48+4=68 bytes.
    for (const auto* list : {&inputs, &outputs}) {
        for (const RixMethodArgument& a : *list) {
            RixAppendU32(out, a.builtInType);
            RixAppendU32(out, uint32_t(a.valueRank));
            for (uint32_t d : a.dimensions) RixAppendU32(out, d);
            RixAppendU32(out, a.dataLength);
        }
    }
    for (const RixMethodArgument& a : inputs) out.insert(out.end(), a.data.begin(), a.data.end());
    return out;
}

// A 20-byte header, a 20-byte record per value (status plus two 64-bit timestamps), then each
// image as given, whatever valueSize says. Two values with 4-byte images give 20+40+8=68 bytes.
std::vector<uint8_t> RixHistoryUpdateRequest(uint32_t connection, uint32_t nodeHandle, uint32_t performUpdateType,
                                             uint32_t valueSize, const std::vector<RixHistoryValue>& values) {
    std::vector<uint8_t> out;
    RixAppendU32(out, connection);
    RixAppendU32(out, nodeHandle);
    RixAppendU32(out, performUpdateType);
    RixAppendU32(out, valueSize);
    RixAppendU32(out, uint32_t(values.size()));
    for (const RixHistoryValue& v : values) {
        RixAppendU32(out, v.statusCode);
        RixAppendU64(out, v.serverTimestamp);
        RixAppendU64(out, v.sourceTimestamp);
    }
    for (const RixHistoryValue& v : values) out.insert(out.end(), v.image.begin(), v.image.end());
    return out;
}
