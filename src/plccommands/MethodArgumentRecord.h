// The description of one method argument as a controller program exchanges it: 24 bytes, little-endian. A
// request carries one per input and one per output it expects; the answer one per output it received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plccommands/AnswerBuffer.h"
#include "plccommands/RequestReader.h"

struct MethodArgumentRecord {
    uint32_t BuiltInType = 0;
    int32_t ValueRank = 0;
    uint32_t ArrayDimensions[3] = {0, 0, 0};
    uint32_t DataLength = 0;  // the input's bytes; the area the answer reserves for an output
};

constexpr size_t kMethodArgumentRecordSize = 24;
// Wildcards of an expected output's type and rank; a dimension word of 0 accepts anything at its position.
constexpr uint32_t kAnyBuiltInType = 0xFFFFFFFFu;
constexpr int32_t kAnyValueRank = 0x7FFFFFFF;

bool ReadMethodArgumentRecord(RequestReader& in, MethodArgumentRecord& out);
bool PutMethodArgumentRecord(AnswerBuffer& out, const MethodArgumentRecord& record);

// The dimensions an input record gives: its dimension words up to the first 0.
std::vector<uint32_t> LeadingDimensions(const MethodArgumentRecord& record);
