#include "plccommands/MethodArgumentRecord.h"

bool ReadMethodArgumentRecord(RequestReader& in, MethodArgumentRecord& out) {
    // The record is read into a local, so `out` changes only when all six words were read.
    MethodArgumentRecord r;
    if (!in.U32(r.BuiltInType) || !in.I32(r.ValueRank) || !in.U32(r.ArrayDimensions[0]) ||
        !in.U32(r.ArrayDimensions[1]) || !in.U32(r.ArrayDimensions[2]) || !in.U32(r.DataLength)) {
        return false;
    }
    out = r;
    return true;
}

bool PutMethodArgumentRecord(AnswerBuffer& out, const MethodArgumentRecord& record) {
    return out.PutU32(record.BuiltInType) && out.PutI32(record.ValueRank) && out.PutU32(record.ArrayDimensions[0]) &&
           out.PutU32(record.ArrayDimensions[1]) && out.PutU32(record.ArrayDimensions[2]) &&
           out.PutU32(record.DataLength);
}

std::vector<uint32_t> LeadingDimensions(const MethodArgumentRecord& record) {
    std::vector<uint32_t> dimensions;
    // Words after the first 0 are ignored, so {4, 0, 2} gives {4}.
    for (uint32_t d : record.ArrayDimensions) {
        if (d == 0) break;
        dimensions.push_back(d);
    }
    return dimensions;
}
