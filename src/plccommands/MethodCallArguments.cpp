/*
 * Splits a method call request into input records, expected output records and pointers to each
 * input's bytes. It also gives the room a call's answer needs.
 */
#include "plccommands/MethodCallArguments.h"

#include "plccommands/RequestReader.h"

bool ReadMethodCallArguments(uint32_t inputCount, uint32_t outputCount, uint32_t requestLength,
                             const uint8_t* argumentData, MethodCallArguments& out) {
    if (requestLength < kMethodCallHeadSize) return false;
    // requestLength is at least 16 here, so the subtraction cannot wrap.
    const uint64_t areaLength = requestLength - kMethodCallHeadSize;
    // With 2 inputs and 1 output, 72 bytes must lie in the area before any vector is sized.
    const uint64_t recordBytes = (uint64_t(inputCount) + outputCount) * kMethodArgumentRecordSize;
    if (recordBytes > areaLength) return false;

    RequestReader in(argumentData, size_t(areaLength));
    MethodCallArguments area;
    area.Inputs.resize(inputCount);
    area.ExpectedOutputs.resize(outputCount);
    for (MethodArgumentRecord& r : area.Inputs) {
        if (!ReadMethodArgumentRecord(in, r)) return false;
    }
    for (MethodArgumentRecord& r : area.ExpectedOutputs) {
        if (!ReadMethodArgumentRecord(in, r)) return false;
    }
    area.InputData.reserve(inputCount);
    for (const MethodArgumentRecord& r : area.Inputs) {
        const uint8_t* data = nullptr;
        // Input bytes are not copied: InputData points into argumentData, so it is usable only
        // while the request is.
        if (!in.Bytes(r.DataLength, data)) return false;
        area.InputData.push_back(data);
    }
    // `out` is replaced only when every record and every input's bytes were read.
    out = std::move(area);
    return true;
}

uint64_t MethodCallAnswerRoom(const std::vector<MethodArgumentRecord>& expectedOutputs) {
    // With one output of data length 10, the room is 8 + 24 + 10 = 42.
    if (expectedOutputs.empty()) return 8;
    uint64_t room = 8 + uint64_t(expectedOutputs.size()) * kMethodArgumentRecordSize;
    for (const MethodArgumentRecord& r : expectedOutputs) room += r.DataLength;
    return room;
}
