/*
 * Checks a call's outputs against the records the program expects and lays out the answer: a count
 * and a 0 word, one record per output, then one area per output sized by the expected record.
 * Records are written first with data length 0. After each value's image goes into its area, the
 * cursor moves back to that record's last word to fill in the length. Each stage is checked
 * against the room before it writes.
 */
#include "plccommands/MethodCallAnswer.h"

#include <algorithm>

#include "conversion/UaVariantBytes.h"
#include "core/PdOpcErrorCode.h"

namespace {

// Type, rank and the dimensions the expected record requires; on success the answer record of the value
// (its data length is filled in once the value is written).
HRESULT CheckOutput(const MethodArgumentRecord& expected, const UaVariant& value, MethodArgumentRecord& record) {
    const std::vector<OpcUa_Int32> dims = value.arrayDimensions();
    if (expected.BuiltInType != kAnyBuiltInType && expected.BuiltInType != uint32_t(value.type()))
        return PDOPC_E_OUTPUT_MISMATCH;
    if (expected.ValueRank != kAnyValueRank && expected.ValueRank != value.valueRank()) return PDOPC_E_OUTPUT_MISMATCH;
    if (dims.size() > 3) return PDOPC_E_OUTPUT_DIMENSIONS;
    // All three positions are checked. Expected {0, 5, 0} accepts value dimensions {3, 5}, but
    // rejects {3} because position 1 is missing.
    for (size_t k = 3; k-- > 0;) {
        const uint32_t required = expected.ArrayDimensions[k];
        if (required != 0 && (dims.size() <= k || uint32_t(dims[k]) != required)) return PDOPC_E_OUTPUT_MISMATCH;
    }
    record = MethodArgumentRecord();
    record.BuiltInType = uint32_t(value.type());
    record.ValueRank = value.valueRank();
    // Positions beyond the value's dimension count stay 0.
    for (size_t k = 0; k < dims.size(); ++k) record.ArrayDimensions[k] = uint32_t(dims[k]);
    return S_OK;
}

}  // namespace

HRESULT WriteMethodCallAnswer(const std::vector<MethodArgumentRecord>& expected, const std::vector<UaVariant>& outputs,
                              size_t room, AnswerBuffer& answer) {
    room = std::min(room, answer.Capacity());
    const size_t n = outputs.size();
    if (n == 0) {
        // The word 0 is written once 4 bytes fit, but success needs 8, as MethodCallAnswerRoom
        // demands. The length is then set to 4.
        if (room < 4) return PDOPC_E_RESULT_MISMATCH;
        answer.PutU32(0);
        if (room < 8) return PDOPC_E_RESULT_MISMATCH;
        return answer.SetLength(4) ? S_OK : PDOPC_E_RESULT_MISMATCH;
    }
    if (room < 8) return PDOPC_E_RESULT_MISMATCH;
    answer.PutU32(uint32_t(n));
    answer.PutU32(0);
    if (room < 12) return PDOPC_E_RESULT_MISMATCH;

    std::vector<MethodArgumentRecord> records(n);
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = CheckOutput(expected[i], outputs[i], records[i]);
        if (FAILED(hr)) return hr;
        // Checks where this record ends, 8 + 24 x (i + 1), against the room; for the first output
        // that is 32.
        if (8 + uint64_t(i + 1) * kMethodArgumentRecordSize > room) return PDOPC_E_RESULT_MISMATCH;
        PutMethodArgumentRecord(answer, records[i]);
    }

    // Areas begin right after the records: with two outputs, at byte 56.
    uint64_t areaStart = 8 + uint64_t(n) * kMethodArgumentRecordSize;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t areaSize = expected[i].DataLength;
        if (areaStart + areaSize > room) return PDOPC_E_RESULT_MISMATCH;
        // The length starts as the area size, the most the conversion may write, and what it holds
        // afterwards becomes the record's data length.
        OpcUa_UInt32 length = areaSize;
        if (OpcUa_IsBad(UaVariantToBytes(outputs[i], answer.Data() + areaStart, &length)))
            return PDOPC_E_RESULT_MISMATCH;
        // The data length is the last word of the output's answer record.
        answer.Seek(8 + (i + 1) * kMethodArgumentRecordSize - 4);
        answer.PutU32(length);
        areaStart += areaSize;
    }
    // The length covers every area in full, including any tail the value did not fill.
    return answer.SetLength(size_t(areaStart)) ? S_OK : PDOPC_E_RESULT_MISMATCH;
}
