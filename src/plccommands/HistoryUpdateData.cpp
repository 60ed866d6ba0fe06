/*
 * Sizes, decodes and answers the data of a history update. HistoryDataSize gives the bytes the
 * request must hold. HistoryValuesSize gives the upper bound used for a byte lease before anything
 * is decoded. ReadHistoryValues turns the records and value images into DataValues, and
 * WriteHistoryUpdateAnswer writes one status word per operation result.
 */
#include "plccommands/HistoryUpdateData.h"

#include <algorithm>

#include "conversion/UaVariantBytes.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/RequestReader.h"

uint64_t HistoryDataSize(uint32_t valueSize, uint32_t count) {
    // Each entry costs a 20-byte record plus its value image: valueSize 4 and count 3 give 3 x 24
    // = 72 bytes. The 64-bit product keeps a large count from wrapping.
    return uint64_t(count) * (kHistoryValueRecordSize + uint64_t(valueSize));
}

uint64_t HistoryValuesSize(const NodeHandleRecord& node, uint32_t valueSize, uint32_t count) {
    return uint64_t(count) * (sizeof(UaDataValue) + BytesToUaVariantSize(valueSize, node.ValueRank,
                                                                         OpcUa_Int32(node.DataType),
                                                                         node.ArrayDimensions));
}

bool ReadHistoryValues(const NodeHandleRecord& node, uint32_t valueSize, uint32_t count, const uint8_t* data,
                       std::vector<UaDataValue>& values) {
    // All records come first and the value images follow, so the image reader starts recordBytes
    // in. A null data pointer is not offset.
    const uint64_t recordBytes = uint64_t(count) * kHistoryValueRecordSize;
    RequestReader records(data, size_t(recordBytes));
    RequestReader images(data != nullptr ? data + recordBytes : nullptr, size_t(uint64_t(count) * valueSize));
    std::vector<UaDataValue> built(count);
    for (UaDataValue& value : built) {
        uint32_t status = 0;
        uint64_t serverTimestamp = 0, sourceTimestamp = 0;
        const uint8_t* image = nullptr;
        // Any short read of a record or an image ends the build with false.
        if (!records.U32(status) || !records.U64(serverTimestamp) || !records.U64(sourceTimestamp) ||
            !images.Bytes(valueSize, image)) {
            return false;
        }
        if (OpcUa_IsBad(BytesToUaVariant(image, valueSize, &value.value(), node.ValueRank, OpcUa_Int32(node.DataType),
                                         node.ArrayDimensions))) {
            return false;
        }
        value.setStatusCode(status);
        value.setServerTimestamp(UaDateTime(OpcUa_Int64(serverTimestamp)));
        value.setSourceTimestamp(UaDateTime(OpcUa_Int64(sourceTimestamp)));
    }
    // Values are handed over only after every record has converted, so on false the caller's
    // vector is left as it was.
    values = std::move(built);
    return true;
}

HRESULT WriteHistoryUpdateAnswer(const UaHistoryUpdateResult& result, size_t room, AnswerBuffer& answer) {
    room = std::min(room, answer.Capacity());
    const bool bad = OpcUa_IsBad(result.StatusCode);
    for (const UaStatusCode& operation : result.OperationResults) {
        // A word that would pass the room stops the writing, and the words already written stay. A
        // Bad overall status still reports a call failure rather than a mismatch.
        if (answer.Position() + 4 > room) return bad ? PDOPC_E_CALL_FAILED : PDOPC_E_RESULT_MISMATCH;
        answer.PutU32(operation.code);
    }
    return bad ? PDOPC_E_CALL_FAILED : S_OK;
}
