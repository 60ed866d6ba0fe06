// The session object's reads and writes by node handle: one Read or Write each, values turned into and out of
// the PLC byte image by the node's record.
#include <memory>
#include <string>
#include <vector>

#include "conversion/UaVariantBytes.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/HandleStatusMapping.h"
#include "plccommands/IndexRangeText.h"
#include "plccommands/RequestReader.h"

using UaClientSdk::UaSession;

namespace {

constexpr OpcUa_UInt32 kCallTimeoutMs = 10000;
constexpr size_t kListRecordSize = 16;

UaReadValueId ReadValueOf(const NodeHandleRecord& record, DWORD attributeId, const std::string& indexRange) {
    UaReadValueId id;
    id.NodeId = record.NodeId;
    id.AttributeId = attributeId;
    if (!indexRange.empty()) id.IndexRange = UaString(indexRange);
    return id;
}

UaStatus Read(UaSession& session, OpcUa_TimestampsToReturn timestamps, const UaReadValueIds& nodes,
              UaDataValues& values) {
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    UaDiagnosticInfos diagnostics;
    return session.read(settings, 0, timestamps, nodes, values, diagnostics);
}

// One list entry's block: attribute id, pair count and its pairs (at most maxPairs of them).
struct ListBlock {
    uint32_t attributeId = 0;
    std::string indexRange;
};

bool ReadBlock(RequestReader& in, uint32_t maxPairs, ListBlock& block) {
    uint16_t used = 0, unused = 0;
    if (!in.U32(block.attributeId) || !in.U16(used) || !in.U16(unused)) return false;
    // A count above maxPairs would reach into the next block: only the block's own slots are read.
    const uint32_t pairs = used < maxPairs ? used : maxPairs;
    std::vector<uint32_t> words(2 * size_t(pairs));
    for (uint32_t& w : words) {
        if (!in.U32(w)) return false;
    }
    if (!in.Skip((uint64_t(maxPairs) - pairs) * 8)) return false;
    block.indexRange.clear();
    FormatIndexRangeAligned(words.data(), pairs, block.indexRange);
    return true;
}

}  // namespace

HRESULT CPdOpcServerUa::ReadByHandle(DWORD handle, AnswerBuffer& answer, const std::string& indexRange,
                                     DWORD attributeId) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    std::shared_ptr<const NodeHandleRecord> record = handle != 0 ? FindNodeHandle(handle) : nullptr;
    if (!record) return PDOPC_E_INVALID_NODE_HANDLE;

    UaDataValues values;
    UaStatus status = Read(*session, OpcUa_TimestampsToReturn_Neither, {ReadValueOf(*record, attributeId, indexRange)},
                           values);
    if (status.isBad() || values.size() != 1) return PDOPC_E_READ_BY_HANDLE;
    HRESULT hr = ReadValueResult(values[0].statusCode());
    if (FAILED(hr)) return hr;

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

    RequestReader in(listArea, listSize);
    std::vector<uint32_t> handles(count), sizes(count);
    for (uint32_t& h : handles) in.U32(h);
    for (uint32_t& s : sizes) in.U32(s);
    UaReadValueIds nodes(count);
    for (size_t i = 0; i < count; ++i) {
        ListBlock block;
        std::shared_ptr<const NodeHandleRecord> record = handles[i] != 0 ? FindNodeHandle(handles[i]) : nullptr;
        if (!record || !ReadBlock(in, maxPairs, block)) return PDOPC_E_INVALID_NODE_HANDLE;
        nodes[i] = ReadValueOf(*record, block.attributeId, block.indexRange);
    }

    UaDataValues values;
    UaStatus status = Read(*session, OpcUa_TimestampsToReturn_Both, nodes, values);
    if (status.isBad() || values.size() != count) return PDOPC_E_READ_BY_HANDLE;

    uint64_t slice = uint64_t(count) * kListRecordSize;
    for (size_t i = 0; i < count; ++i) {
        const UaDataValue& value = values[i];
        answer.Seek(i * kListRecordSize);
        const uint64_t start = slice;
        slice += sizes[i];
        if (OpcUa_IsBad(value.statusCode())) {
            answer.PutU32(value.statusCode());
            continue;
        }
        if (slice > answer.Capacity()) {
            answer.PutU32(OpcUa_BadInternalError);  // the caller gave no room for this slot
            continue;
        }
        OpcUa_UInt32 length = sizes[i];
        OpcUa_StatusCode converted = UaVariantToBytes(value.value(), answer.Data() + start, &length);
        const uint64_t ticks = uint64_t(value.sourceTimestamp().ticks());
        answer.PutU32(OpcUa_IsBad(converted) ? converted : 0);
        answer.PutU32(length);
        answer.PutU64(ticks);
    }
    answer.SetLength(answer.Capacity());
    return S_OK;
}

HRESULT CPdOpcServerUa::WriteByHandle(DWORD handle, DWORD length, const BYTE* data, const std::string& indexRange,
                                      DWORD attributeId) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    if (handle == 0) return PDOPC_E_INVALID_NODE_HANDLE;
    if (length == 0) return E_INVALIDARG;
    if (data == nullptr) return E_POINTER;
    std::shared_ptr<const NodeHandleRecord> record = FindNodeHandle(handle);
    if (!record || record->NodeClass != kNodeClassVariable) return PDOPC_E_INVALID_NODE_HANDLE;

    UaVariant value;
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
    if (status.isBad() || results.size() != 1) return PDOPC_E_WRITE_BY_HANDLE;
    return WriteValueResult(results[0].code);
}
