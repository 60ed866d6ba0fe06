// The session object's node handles: RegisterNodes, one attribute Read per node, UnregisterNodes.
#include <atomic>
#include <memory>
#include <vector>

#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/HandleTableBounds.h"
#include "plccommands/RequestReader.h"
#include "uastack/channel/AnswerBytes.h"

using UaClientSdk::UaSession;

namespace {

constexpr OpcUa_UInt32 kCallTimeoutMs = 10000;
// The last handle number handed out, by any session object.
std::atomic<uint32_t> g_lastHandle{0};

// Status word of a list entry whose ArrayDimensions do not fit its ValueRank.
constexpr uint32_t kDimensionMismatchWord = 8;

UaClientSdk::ServiceSettings CallSettings() {
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    return settings;
}

// How taking the attributes of one node ended: S_OK, or the single command's result and the list's status word.
struct AttributeOutcome {
    HRESULT result = S_OK;
    uint32_t statusWord = 0;
};

// NodeClass, DataType, ValueRank and ArrayDimensions of the registered node, read in that order.
UaStatus ReadAttributes(UaSession& session, const UaNodeId& nodeId, UaDataValues& values) {
    static const OpcUa_UInt32 kAttributes[] = {OpcUa_Attributes_NodeClass, OpcUa_Attributes_DataType,
                                              OpcUa_Attributes_ValueRank, OpcUa_Attributes_ArrayDimensions};
    UaReadValueIds nodes(4);
    for (size_t i = 0; i < 4; ++i) {
        nodes[i].NodeId = nodeId;
        nodes[i].AttributeId = kAttributes[i];
    }
    UaClientSdk::ServiceSettings settings = CallSettings();
    UaDiagnosticInfos diagnostics;
    return session.read(settings, 0, OpcUa_TimestampsToReturn_Neither, nodes, values, diagnostics);
}

int32_t Int32Of(const UaVariant& value) {
    OpcUa_Int32 v = 0;
    return value.toInt32(v) == OpcUa_Good ? v : 0;
}

// The four values into the record. Only a Variable carries type, rank and dimensions.
AttributeOutcome TakeAttributes(const UaDataValues& values, NodeHandleRecord& record) {
    AttributeOutcome outcome;
    if (!OpcUa_IsGood(values[0].statusCode())) {
        outcome.result = PDOPC_E_READ_BY_HANDLE;
        outcome.statusWord = values[0].statusCode();
        return outcome;
    }
    record.NodeClass = uint32_t(Int32Of(values[0].value()));
    if (record.NodeClass != kNodeClassVariable) return outcome;

    for (size_t i : {size_t(1), size_t(2)}) {
        if (OpcUa_IsBad(values[i].statusCode())) {
            outcome.result = PDOPC_E_READ_BY_HANDLE;
            outcome.statusWord = values[i].statusCode();
            return outcome;
        }
    }
    UaNodeId dataType;
    if (values[1].value().toNodeId(dataType) == OpcUa_Good) record.DataType = dataType.identifierNumeric();
    record.ValueRank = Int32Of(values[2].value());

    // Only a one-dimensional UInt32 array counts as dimensions (what the VARIANT bridge turns into VT_UI4
    // arrays); anything else, an absent value included, leaves them empty and unchecked.
    const UaVariant& dims = values[3].value();
    std::vector<OpcUa_UInt32> list;
    if (dims.arrayKind() != UaArrayKind::Array || dims.isNullArray() || dims.toUInt32Array(list) != OpcUa_Good)
        return outcome;
    const bool scalarWithoutDims = record.ValueRank == -1 && list.empty();
    if (!scalarWithoutDims && uint32_t(record.ValueRank) != list.size()) {
        outcome.result = PDOPC_E_ARRAY_DIMENSIONS;
        outcome.statusWord = kDimensionMismatchWord;
        return outcome;
    }
    record.ArrayDimensions.assign(list.begin(), list.end());
    return outcome;
}

// Reads and takes the attributes of one registered node into a new record. `readFailed` tells a failed Read
// (which ends a whole list) from an unusable node.
AttributeOutcome MakeRecord(UaSession& session, const UaNodeId& registered, NodeHandleRecord& record,
                            bool& readFailed) {
    record.NodeId = registered;
    // The attributes' answer goes with this function (the record keeps its own copies, under the handle
    // tables' bounds): a list of many nodes does not pile up its answers against the answers' bound.
    uastack::AnswerBytesScope answer(0);
    UaDataValues values;
    UaStatus status = ReadAttributes(session, registered, values);
    readFailed = status.isBad() || values.size() != 4;
    if (readFailed) {
        AttributeOutcome outcome;
        outcome.result = PDOPC_E_READ_BY_HANDLE;
        return outcome;
    }
    return TakeAttributes(values, record);
}

}  // namespace

DWORD CPdOpcServerUa::NextHandle() {
    // A 32-bit series: after 2^32 handles it wraps, skipping 0 and every number still in use here.
    for (;;) {
        DWORD candidate = g_lastHandle.fetch_add(1, std::memory_order_relaxed) + 1;
        if (candidate != 0 && m_nodeHandles.count(candidate) == 0 && m_methodHandles.count(candidate) == 0)
            return candidate;
    }
}

UaStatus CPdOpcServerUa::RegisterNodes(UaSession& session, const std::vector<UaNodeId>& nodeIds,
                                       std::vector<UaNodeId>& registered) {
    CPdOpcScopedLock lock(&m_csRegistrations);
    UaClientSdk::ServiceSettings settings = CallSettings();
    UaStatus status = session.registerNodes(settings, nodeIds, registered);
    if (!status.isBad()) {
        for (const UaNodeId& id : registered) ++m_registrations[id];
    }
    return status;
}

HRESULT CPdOpcServerUa::UnregisterNodes(const std::vector<UaNodeId>& registered) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    CPdOpcScopedLock lock(&m_csRegistrations);
    // The aliases whose last user goes; an empty list still goes to the server (which refuses it).
    std::vector<UaNodeId> last;
    std::vector<std::map<UaNodeId, DWORD>::iterator> counted;
    for (const UaNodeId& id : registered) {
        auto it = m_registrations.find(id);
        if (it == m_registrations.end() || it->second == 0) continue;  // listed twice, or never counted
        counted.push_back(it);
        if (--it->second == 0) last.push_back(id);
    }
    if (last.empty() && !registered.empty()) return S_OK;
    UaClientSdk::ServiceSettings settings = CallSettings();
    if (session->unregisterNodes(settings, last).isBad()) {
        for (auto it : counted) ++it->second;  // the handles stay, and so do their registrations
        return PDOPC_E_SERVICE_FAILED;
    }
    for (const UaNodeId& id : last) m_registrations.erase(id);
    return S_OK;
}

std::shared_ptr<const NodeHandleRecord> CPdOpcServerUa::FindNodeHandle(DWORD handle) {
    CPdOpcScopedLock lock(&m_csHandles);
    auto it = m_nodeHandles.find(handle);
    return it != m_nodeHandles.end() ? it->second : nullptr;
}

HRESULT CPdOpcServerUa::GetNodeHandle(const UaNodeId& nodeId, DWORD* handle) {
    *handle = 0;
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    UaNodeIdArray registered;
    if (RegisterNodes(*session, {nodeId}, registered).isBad()) return PDOPC_E_NODE_UNKNOWN;
    if (registered.size() != 1) {
        if (!registered.empty()) UnregisterNodes(registered);
        return E_UNEXPECTED;
    }

    auto record = std::make_shared<NodeHandleRecord>();
    bool readFailed = false;
    AttributeOutcome outcome = MakeRecord(*session, registered[0], *record, readFailed);
    if (FAILED(outcome.result)) {
        UnregisterNodes(registered);
        return outcome.result;
    }
    {
        CPdOpcScopedLock lock(&m_csHandles);
        if (HandleTableBounds::TryTake(m_handleHoldings, 1, HandleRecordBytes(*record))) {
            *handle = NextHandle();
            m_nodeHandles.emplace(*handle, std::move(record));
            return S_OK;
        }
    }
    UnregisterNodes(registered);
    return E_UNEXPECTED;
}

HRESULT CPdOpcServerUa::GetNodeHandleList(const std::vector<UaNodeId>& nodeIds, AnswerBuffer& answer) {
    std::shared_ptr<UaSession> session = GetSession();
    if (!session) return E_UNEXPECTED;
    UaNodeIdArray registered;
    if (RegisterNodes(*session, nodeIds, registered).isBad()) return PDOPC_E_NODE_UNKNOWN;
    const size_t n = nodeIds.size();
    // The answer is laid out by the request's count: a server that registers another number of nodes leaves
    // no entry to pair with its NodeId.
    if (registered.size() != n) {
        if (!registered.empty()) UnregisterNodes(registered);
        return E_UNEXPECTED;
    }

    std::vector<std::shared_ptr<NodeHandleRecord>> records;
    std::vector<uint32_t> status(n, 0);
    size_t made = 0;
    for (; made < n; ++made) {
        auto record = std::make_shared<NodeHandleRecord>();
        bool readFailed = false;
        AttributeOutcome outcome = MakeRecord(*session, registered[made], *record, readFailed);
        if (readFailed) {
            // No data go back, so no handle of this call may stay behind.
            UnregisterNodes(registered);
            return PDOPC_E_READ_BY_HANDLE;
        }
        if (FAILED(outcome.result)) {
            status[made] = outcome.statusWord;
            break;
        }
        records.push_back(std::move(record));
    }
    if (made < n) {
        // The failing entry and all after it: no handle, a Bad status word, not left registered.
        for (size_t i = made + 1; i < n; ++i) status[i] = OpcUa_BadOperationAbandoned;
        UnregisterNodes(std::vector<UaNodeId>(registered.begin() + made, registered.end()));
    }

    uint64_t bytes = 0;
    for (const auto& record : records) bytes += HandleRecordBytes(*record);
    std::vector<DWORD> handles(n, 0);
    bool fits = false;
    {
        CPdOpcScopedLock lock(&m_csHandles);
        fits = HandleTableBounds::TryTake(m_handleHoldings, records.size(), bytes);
        for (size_t i = 0; fits && i < records.size(); ++i) {
            handles[i] = NextHandle();
            m_nodeHandles.emplace(handles[i], std::move(records[i]));
        }
    }
    if (!fits) {
        // The tables are full: no data go back, so none of the nodes may stay registered.
        UnregisterNodes(std::vector<UaNodeId>(registered.begin(), registered.begin() + made));
        return E_UNEXPECTED;
    }
    for (uint32_t word : status) answer.PutU32(word);
    for (DWORD h : handles) answer.PutU32(h);
    return S_OK;
}

HRESULT CPdOpcServerUa::ReleaseNodeHandle(DWORD handle) {
    // Without an OPC UA session nothing can be unregistered, whatever the handle.
    if (!GetSession()) return E_UNEXPECTED;
    // The entry leaves the table before the server hears of it, so that of two releases racing for one handle
    // only one unregisters; a failed UnregisterNodes puts it back.
    std::shared_ptr<const NodeHandleRecord> record;
    {
        CPdOpcScopedLock lock(&m_csHandles);
        auto it = handle != 0 ? m_nodeHandles.find(handle) : m_nodeHandles.end();
        if (it == m_nodeHandles.end()) return PDOPC_E_INVALID_NODE_HANDLE;
        record = std::move(it->second);
        m_nodeHandles.erase(it);
    }
    HRESULT hr = UnregisterNodes({record->NodeId});
    CPdOpcScopedLock lock(&m_csHandles);
    if (FAILED(hr)) {
        m_nodeHandles.emplace(handle, std::move(record));
    } else {
        HandleTableBounds::Give(m_handleHoldings, 1, HandleRecordBytes(*record));
    }
    return hr;
}

HRESULT CPdOpcServerUa::ReleaseNodeHandleList(DWORD count, const BYTE* handles) {
    if (!GetSession()) return E_UNEXPECTED;
    std::vector<DWORD> list(count);
    RequestReader in(handles, size_t(count) * 4);
    for (DWORD& h : list) in.U32(h);

    // Every handle must be known before anything is released. Then they leave the table in order; a handle
    // listed twice is gone the second time, which ends the release there: the handles after it stay, with
    // their nodes still registered.
    std::vector<std::pair<DWORD, std::shared_ptr<const NodeHandleRecord>>> removed;
    bool repeated = false;
    {
        CPdOpcScopedLock lock(&m_csHandles);
        for (DWORD h : list) {
            if (h == 0 || m_nodeHandles.count(h) == 0) return PDOPC_E_INVALID_NODE_HANDLE;
        }
        for (DWORD h : list) {
            auto it = m_nodeHandles.find(h);
            if (it == m_nodeHandles.end()) {
                repeated = true;
                break;
            }
            removed.emplace_back(h, std::move(it->second));
            m_nodeHandles.erase(it);
        }
    }
    std::vector<UaNodeId> nodeIds;
    for (const auto& entry : removed) nodeIds.push_back(entry.second->NodeId);
    HRESULT hr = UnregisterNodes(nodeIds);
    CPdOpcScopedLock lock(&m_csHandles);
    if (FAILED(hr)) {
        for (auto& entry : removed) m_nodeHandles.emplace(entry.first, std::move(entry.second));
        return hr;
    }
    uint64_t bytes = 0;
    for (const auto& entry : removed) bytes += HandleRecordBytes(*entry.second);
    HandleTableBounds::Give(m_handleHoldings, removed.size(), bytes);
    return repeated ? PDOPC_E_INVALID_NODE_HANDLE : S_OK;
}
