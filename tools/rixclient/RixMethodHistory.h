// Request data of the method call and history update commands (index group 0x40000, offsets 0x90 and
// 0x1060), as a controller program writes them. Nothing is checked: tests also build requests that lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kRixMethodCallOffset = 0x90;
constexpr uint32_t kRixHistoryUpdateOffset = 0x1060;

// One argument record (24 bytes) and, for an input, its bytes. dataLength is written as it stands, so it may
// differ from data.size().
struct RixMethodArgument {
    uint32_t builtInType = 0;
    int32_t valueRank = -1;
    uint32_t dimensions[3] = {0, 0, 0};
    uint32_t dataLength = 0;
    std::vector<uint8_t> data;
};

// An expected output that takes any type and rank into an area of `area` bytes.
RixMethodArgument RixAnyOutput(uint32_t area);
// A scalar input of a built-in type from its PLC bytes (data length = the bytes).
RixMethodArgument RixScalarInput(uint32_t builtInType, std::vector<uint8_t> bytes);

// Connection handle, method handle, input and output count, the input records, the output records, then the
// inputs' bytes in order.
std::vector<uint8_t> RixMethodCallRequest(uint32_t connection, uint32_t methodHandle,
                                          const std::vector<RixMethodArgument>& inputs,
                                          const std::vector<RixMethodArgument>& outputs);

// One value of a history update: its status code, OPC UA DateTime timestamps (0 for none) and PLC bytes.
struct RixHistoryValue {
    uint32_t statusCode = 0;
    uint64_t serverTimestamp = 0;
    uint64_t sourceTimestamp = 0;
    std::vector<uint8_t> image;
};

// Connection handle, node handle, perform-update type (1 insert, 2 replace, 3 update, 4 remove), value size,
// count = values.size(), the value records, then the values' bytes as given.
std::vector<uint8_t> RixHistoryUpdateRequest(uint32_t connection, uint32_t nodeHandle, uint32_t performUpdateType,
                                             uint32_t valueSize, const std::vector<RixHistoryValue>& values);

// Little-endian helpers for request bytes.
void RixAppendU32(std::vector<uint8_t>& out, uint32_t v);
void RixAppendU64(std::vector<uint8_t>& out, uint64_t v);
