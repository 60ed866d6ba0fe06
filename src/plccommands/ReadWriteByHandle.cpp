// The session object's reads and writes by node handle: one Read or Write each, values turned into and out of
// the PLC byte image by the node's record.
#include <memory>
#include <string>
#include <vector>

#include "conversion/UaVariantBytes.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/HandleStatusMapping.h"
#include "plccommands/ListReadArea.h"

using UaClientSdk::UaSession;

namespace {

// Each Read and Write service call waits at most 10 seconds for the server.
constexpr OpcUa_UInt32 kCallTimeoutMs = 10000;
// Each list entry's head in the answer takes 16 bytes: a u32 status, a u32 length and a u64 source
// timestamp, written at i × 16.
constexpr size_t kListRecordSize = 16;

// Builds one Read item for a handle's node. An empty index range leaves IndexRange unset, so the
// whole value is read.
UaReadValueId ReadValueOf(const NodeHandleRecord& record, DWORD attributeId, const std::string& indexRange) {
    UaReadValueId id;
    id.NodeId = record.NodeId;
    id.AttributeId = attributeId;
    if (!indexRange.empty()) id.IndexRange = UaString(indexRange);
    return id;
}

// Issues one Read service call with a max age of 0 and the requested timestamps. The diagnostics
// are discarded.
UaStatus Read(UaSession& session, OpcUa_TimestampsToReturn timestamps, const UaReadValueIds& nodes,
              UaDataValues& values) {
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    UaDiagnosticInfos diagnostics;
    return session.read(settings, 0, timestamps, nodes, values, diagnostics);
}

}  // namespace

HRESULT CPdOpcServerUa::ReadByHandle(DWORD handle, AnswerBuffer& answer, const std::string& indexRange,
                                     DWORD attributeId) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    // NextHandle never hands out 0, so handle 0 is turned away without a lookup. The shared record
    // stays alive for this read even if the handle is released meanwhile.
    std::shared_ptr<const NodeHandleRecord> record = handle != 0 ? FindNodeHandle(handle) : nullptr;
    if (!record) return PDOPC_E_INVALID_NODE_HANDLE;

    UaDataValues values;
    UaStatus status = Read(*session, OpcUa_TimestampsToReturn_Neither, {ReadValueOf(*record, attributeId, indexRange)},
                           values);
    // A failed service call and an answer with the wrong count both end as a failed read. A
    // per-value status is mapped separately below.
    if (status.isBad() || values.size() != 1) return PDOPC_E_READ_BY_HANDLE;
    HRESULT hr = ReadValueResult(values[0].statusCode());
    if (FAILED(hr)) return hr;

    // length goes in as the answer's room and comes back as the number of bytes written, which
    // then becomes the answer's length.
    OpcUa_UInt32 length = OpcUa_UInt32(answer.Capacity());
    hr = ReadConversionResult(UaVariantToBytes(values[0].value(), answer.Data(), &length));
    if (FAILED(hr)) return hr;
    answer.SetLength(length);
    return S_OK;
}

HRESULT CPdOpcServerUa::ReadList(DWORD maxPairs, WORD count, const BYTE* listArea, size_t listSize,
                                 AnswerBuffer& answer) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;

    // Fills one entry per requested pair from the list area, checked against count and maxPairs.
    // Each entry carries a handle, an attribute, an index range and a value slot size.
    std::vector<ListReadEntry> entries;
    if (!ReadListArea(listArea, listSize, count, maxPairs, entries)) return E_INVALIDARG;
    UaReadValueIds nodes(count);
    // An unknown handle, or handle 0, fails the whole list before anything is sent to the server.
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<const NodeHandleRecord> record = entries[i].handle != 0 ? FindNodeHandle(entries[i].handle) : nullptr;
        if (!record) return PDOPC_E_INVALID_NODE_HANDLE;
        nodes[i] = ReadValueOf(*record, entries[i].attributeId, entries[i].indexRange);
    }

    UaDataValues values;
    // Both timestamps are requested, but only the source timestamp goes into the answer.
    UaStatus status = Read(*session, OpcUa_TimestampsToReturn_Both, nodes, values);
    if (status.isBad() || values.size() != count) return PDOPC_E_READ_BY_HANDLE;

    // Value slots follow the heads. With count 3, the heads take bytes 0 to 47, the first value
    // starts at 48 and the second at 48 plus the first entry's valueSize.
    uint64_t slice = uint64_t(count) * kListRecordSize;
    for (size_t i = 0; i < count; ++i) {
        const UaDataValue& value = values[i];
        answer.Seek(i * kListRecordSize);
        const uint64_t start = slice;
        // slice advances even for entries that fail, so every later value stays at the offset that
        // follows from the sizes.
        slice += entries[i].valueSize;
        // A Bad item writes only its status word; its length and timestamp fields are not written.
        if (OpcUa_IsBad(value.statusCode())) {
            answer.PutU32(value.statusCode());
            continue;
        }
        // This compares the end of this entry's slot with the buffer's capacity.
        if (slice > answer.Capacity()) {
            answer.PutU32(OpcUa_BadInternalError);  // the caller gave no room for this slot
            continue;
        }
        // The converter may write at most the slot's size and reports back the number of bytes it
        // used.
        OpcUa_UInt32 length = entries[i].valueSize;
        OpcUa_StatusCode converted = UaVariantToBytes(value.value(), answer.Data() + start, &length);
        const uint64_t ticks = uint64_t(value.sourceTimestamp().ticks());
        // A Bad conversion status goes into the status word, and anything else gives 0. The length
        // and timestamp are written in both cases.
        answer.PutU32(OpcUa_IsBad(converted) ? converted : 0);
        answer.PutU32(length);
        answer.PutU64(ticks);
    }
    // The whole buffer is returned, heads and all slots together.
    answer.SetLength(answer.Capacity());
    return S_OK;
}

HRESULT CPdOpcServerUa::WriteByHandle(DWORD handle, DWORD length, const BYTE* data, const std::string& indexRange,
                                      DWORD attributeId) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    // These checks run before the table lookup. Only a Variable's handle can be written, because
    // only a Variable's record holds type, rank and dimensions.
    if (handle == 0) return PDOPC_E_INVALID_NODE_HANDLE;
    if (length == 0) return E_INVALIDARG;
    if (data == nullptr) return E_POINTER;
    std::shared_ptr<const NodeHandleRecord> record = FindNodeHandle(handle);
    if (!record || record->NodeClass != kNodeClassVariable) return PDOPC_E_INVALID_NODE_HANDLE;

    // The cost of the decoded value is reserved from its estimated size before any conversion
    // takes place, so a value too large for the command queue's bytes is refused first.
    CommandBytesLease decoded;
    if (!decoded.Take(CommandQueueBytes::CostOfDecoded(BytesToUaVariantSize(
            length, record->ValueRank, OpcUa_Int32(record->DataType), record->ArrayDimensions))))
        return PDOPC_E_BYTES_NOT_CONVERTIBLE;
    UaVariant value;
    // The bytes are turned into a Variant using the ValueRank, DataType and ArrayDimensions that
    // were stored when the handle was made.
    if (OpcUa_IsBad(BytesToUaVariant(data, length, &value, record->ValueRank, OpcUa_Int32(record->DataType),
                                     record->ArrayDimensions)))
        return PDOPC_E_BYTES_NOT_CONVERTIBLE;

    UaWriteValues nodes(1);
    nodes[0].NodeId = record->NodeId;
    nodes[0].AttributeId = attributeId;
    if (!indexRange.empty()) nodes[0].IndexRange = UaString(indexRange);
    nodes[0].Value.setValue(std::move(value));
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    UaStatusCodeArray results;
    UaDiagnosticInfos diagnostics;
    UaStatus status = session->write(settings, nodes, results, diagnostics);
    // A failed call or a wrong result count is a failed write; otherwise the server's per-item
    // status is mapped by WriteValueResult.
    if (status.isBad() || results.size() != 1) return PDOPC_E_WRITE_BY_HANDLE;
    return WriteValueResult(results[0].code);
}
