// The argument area of a method call request, from request byte 16 on: the input records, the records of the
// outputs the program expects, then the inputs' bytes one after the other, each as long as its record says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plccommands/MethodArgumentRecord.h"

// Connection handle, method handle, input count, output count.
constexpr size_t kMethodCallHeadSize = 16;

struct MethodCallArguments {
    std::vector<MethodArgumentRecord> Inputs;
    std::vector<const uint8_t*> InputData;  // where each input's bytes begin, inside the request
    std::vector<MethodArgumentRecord> ExpectedOutputs;
};

// Reads the area of a request that is requestLength bytes long, head included; argumentData points at its byte
// 16. False when the request does not hold every record and every input's bytes. The counts and lengths are
// the program's: every sum is taken in 64 bits, and no record is read (nor room made for one) before the
// records are known to lie inside the request.
bool ReadMethodCallArguments(uint32_t inputCount, uint32_t outputCount, uint32_t requestLength,
                             const uint8_t* argumentData, MethodCallArguments& out);

// The answer room a call with these expected outputs needs to succeed: 8 bytes when none is expected, else
// 8 + 24 per output + the outputs' areas.
uint64_t MethodCallAnswerRoom(const std::vector<MethodArgumentRecord>& expectedOutputs);
