/*
 * Carries single-node reads and writes, batch item reads and writes, and namespace look-ups to the
 * OPC UA server through the session object's session. Every operation except the namespace look-up
 * starts with SessionPreamble, which refuses to run while suspended and connects on demand. A Read
 * or Write whose service call fails hands the session to FailService, while a Bad status for a
 * single value only maps to an HRESULT through ValueResult. Batch reads group items by session
 * object in ReadUaItemsByServer and send one Read per group in ReadUaItems, which reports each
 * answer to its item through NoteNodeAnswer before storing the value.
 */
#include "opcua/NodeValues.h"

#include <memory>
#include <optional>
#include <vector>

#include "conversion/UaVariantBridge.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/NamespaceArray.h"

using UaClientSdk::UaSession;

namespace {

// Call time-out in milliseconds for every Read and Write sent from here.
constexpr OpcUa_UInt32 kCallTimeoutMs = 10000;

// Connects on demand and hands out the session for the calls that follow.
HRESULT SessionPreamble(CPdOpcServerUa* server, std::shared_ptr<UaSession>& session) {
    // Suspension is checked before connecting, so a suspended session object is never reconnected
    // from here.
    if (!server) return E_UNEXPECTED;
    if (server->IsSuspended()) return PDOPC_E_SUSPENDED;
    HRESULT hr = server->Connect();
    // An already-connected session counts as success; any other Connect failure is passed through
    // unchanged.
    if (FAILED(hr) && hr != PDOPC_E_ALREADY_CONNECTED) return hr;
    session = server->GetSession();
    // A null session after a successful connect is reported as E_UNEXPECTED, so no caller
    // dereferences it.
    return session ? S_OK : E_UNEXPECTED;
}

UaReadValueId ValueOf(const UaNodeId& nodeId) {
    UaReadValueId id;
    id.NodeId = nodeId;
    id.AttributeId = OpcUa_Attributes_Value;
    return id;
}

// Only Bad fails, so Good and Uncertain values both pass; BadNodeIdUnknown becomes
// PDOPC_E_NODE_UNKNOWN and every other Bad status becomes PDOPC_E_SERVICE_FAILED.
HRESULT ValueResult(OpcUa_StatusCode status) {
    if (!OpcUa_IsBad(status)) return S_OK;
    return status == OpcUa_BadNodeIdUnknown ? PDOPC_E_NODE_UNKNOWN : PDOPC_E_SERVICE_FAILED;
}

// Shared by the 32-bit and 16-bit look-ups, with Index as the caller's unsigned result type;
// unlike SessionPreamble it checks neither suspension nor the Connect result, only that a session
// exists afterwards.
template <class Index>
HRESULT LookUpNamespace(CPdOpcServerUa* server, const std::string& uri, Index* index) {
    if (!server) return E_UNEXPECTED;
    server->Connect();
    std::shared_ptr<UaSession> session = server->GetSession();
    if (!session) return E_UNEXPECTED;
    long found = -1;
    // A failed namespace-array read does not go to FailService, so the session stays usable.
    if (!UaStatus(FindNamespaceOnServer(*session, uri, found)).isGood()) return PDOPC_E_SERVICE_FAILED;
    // ~Index(0) is the largest value of Index: with USHORT, found = 70000 exceeds 65535 and is
    // reported as not found, while DWORD accepts it.
    if (found < 0 || static_cast<unsigned long>(found) > static_cast<Index>(~Index(0)))
        return PDOPC_E_NAMESPACE_NOT_FOUND;
    *index = static_cast<Index>(found);
    return S_OK;
}

// WriteNodeValue, telling the caller the status of the value when the server answered for it.
HRESULT WriteValue(CPdOpcServerUa* server, const UaNodeId& nodeId, VARIANT* value,
                   std::optional<OpcUa_StatusCode>& valueStatus) {
    std::shared_ptr<UaSession> session;
    HRESULT hr = SessionPreamble(server, session);
    if (FAILED(hr)) return hr;
    UaWriteValues nodes(1);
    nodes[0].NodeId = nodeId;
    nodes[0].AttributeId = OpcUa_Attributes_Value;
    UaVariant converted;
    VariantToUaVariant(*value, &converted);  // an unconvertible value is written as an empty one
    nodes[0].Value.setValue(std::move(converted));
    // Clearing happens before the service call, so every path past the preamble leaves the
    // caller's VARIANT empty; a preamble failure leaves it untouched.
    VariantClear(value);

    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    UaStatusCodeArray results;
    UaDiagnosticInfos diagnostics;
    UaStatus status = session->write(settings, nodes, results, diagnostics);
    // After FailService, later calls stop at the preamble with PDOPC_E_SUSPENDED until the session
    // object is resumed.
    if (status.isBad()) {
        server->FailService(session);
        return PDOPC_E_SERVICE_FAILED;
    }
    // One node was sent, so any other result count is a service failure, but it neither suspends
    // the session nor sets valueStatus.
    if (results.size() != 1) return PDOPC_E_SERVICE_FAILED;
    // valueStatus is set only here, which lets WriteUaItem tell a server answer for the node apart
    // from a failure before the node was reached.
    valueStatus = results[0].code;
    return ValueResult(results[0].code);
}

}  // namespace

HRESULT ReadNodeValue(CPdOpcServerUa* server, const UaNodeId& nodeId, VARIANT* out) {
    std::shared_ptr<UaSession> session;
    HRESULT hr = SessionPreamble(server, session);
    if (FAILED(hr)) return hr;
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kCallTimeoutMs;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    // maxAge 0 asks for a current value; both timestamps are requested, but only the value is
    // converted.
    UaStatus status = session->read(settings, 0, OpcUa_TimestampsToReturn_Both, {ValueOf(nodeId)}, values, diagnostics);
    if (status.isBad()) {
        server->FailService(session);
        return PDOPC_E_SERVICE_FAILED;
    }
    if (values.size() != 1) return PDOPC_E_SERVICE_FAILED;
    hr = ValueResult(values[0].statusCode());
    if (FAILED(hr)) return hr;
    VARIANT converted;
    VariantInit(&converted);
    // The conversion goes into a local VARIANT first, so `out` is written only when it succeeds.
    hr = UaVariantToVariant(values[0].value(), &converted);
    if (FAILED(hr)) return hr;
    *out = converted;
    return S_OK;
}

// The value status from WriteValue is dropped; only the mapped HRESULT reaches the caller.
HRESULT WriteNodeValue(CPdOpcServerUa* server, const UaNodeId& nodeId, VARIANT* value) {
    std::optional<OpcUa_StatusCode> valueStatus;
    return WriteValue(server, nodeId, value, valueStatus);
}

HRESULT GetNamespaceIndex(CPdOpcServerUa* server, const std::string& uri, DWORD* index) {
    return LookUpNamespace(server, uri, index);
}

HRESULT GetNamespaceIndex16(CPdOpcServerUa* server, const std::string& uri, USHORT* index) {
    return LookUpNamespace(server, uri, index);
}

HRESULT ReadUaItems(CPdOpcServerUa* server, CPdOpcItemUa* const* items, DWORD count) {
    std::shared_ptr<UaSession> session;
    HRESULT hr = SessionPreamble(server, session);
    // A preamble failure or zero items skips to the end: a failure marks every item as not read,
    // while count 0 with a good preamble returns S_OK and touches nothing.
    if (SUCCEEDED(hr) && count != 0) {
        UaReadValueIds nodes;
        nodes.reserve(count);
        // One lookup record per item, filled by GetNodeId and handed back unchanged to
        // NoteNodeAnswer with that item's status.
        std::vector<NamespaceLookup> lookups(count);
        // Requests are built in item order, so values[i] answers items[i].
        for (DWORD i = 0; i < count; ++i) nodes.push_back(ValueOf(items[i]->GetNodeId(&lookups[i])));

        UaClientSdk::ServiceSettings settings;
        settings.callTimeout = kCallTimeoutMs;
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        UaStatus status = session->read(settings, 0, OpcUa_TimestampsToReturn_Both, nodes, values, diagnostics);
        if (status.isBad()) {
            server->FailService(session);
            // Here the raw OPC UA status code becomes the HRESULT, unlike the single-node
            // functions, which return PDOPC_E_SERVICE_FAILED.
            hr = static_cast<HRESULT>(status.code());
        } else {
            for (DWORD i = 0; i < count; ++i) {
                // Items beyond the answer count get no NoteNodeAnswer and fall into the failure
                // branch below.
                if (i < values.size()) items[i]->NoteNodeAnswer(lookups[i], values[i].statusCode());
                VARIANT value;
                VariantInit(&value);
                bool good = i < values.size() && !OpcUa_IsBad(values[i].statusCode()) &&
                            SUCCEEDED(UaVariantToVariant(values[i].value(), &value));
                if (good) {
                    items[i]->SetReadValue(value);
                } else {
                    // The item holds the empty value, and is not taken as read: nothing is passed on from it.
                    VariantClear(&value);
                    items[i]->SetValue(value);
                    items[i]->SetReadFailed();
                }
                // Every path ends with the local VARIANT cleared; on the failure path it is
                // already empty, so this second clear has no effect.
                VariantClear(&value);
            }
            // S_OK even when some items failed; per-item failures show only on the items.
            return S_OK;
        }
    }
    for (DWORD i = 0; i < count; ++i) items[i]->SetReadFailed();
    return hr;
}

HRESULT ReadUaItemsByServer(CPdOpcItemUa* const* items, DWORD count) {
    // Each bucket holds its server with a reference, so that a server released meanwhile (at shutdown) stays
    // alive for the read.
    struct Bucket {
        CPdOpcServer* server;
        std::vector<CPdOpcItemUa*> items;
    };
    std::vector<Bucket> buckets;
    // GetServerRef takes a reference for each item; the first item of a server leaves it in the
    // new bucket, and every later item of the same server releases its own at once, so each
    // non-null bucket holds one reference.
    for (DWORD i = 0; i < count; ++i) {
        CPdOpcServer* server = items[i]->GetServerRef();
        auto it = buckets.begin();
        while (it != buckets.end() && it->server != server) ++it;
        if (it == buckets.end()) {
            buckets.push_back({server, {}});
            it = buckets.end() - 1;
        } else if (server) {
            server->Release();
        }
        it->items.push_back(items[i]);
    }
    for (auto& bucket : buckets) {
        // A null server, or one that is not a CPdOpcServerUa, reaches ReadUaItems as null, so the
        // preamble fails with E_UNEXPECTED and all of that bucket's items are marked as not read.
        auto* server = dynamic_cast<CPdOpcServerUa*>(bucket.server);
        // The result of ReadUaItems is dropped; outcomes are recorded only on the items.
        ReadUaItems(server, bucket.items.data(), static_cast<DWORD>(bucket.items.size()));
        if (bucket.server) bucket.server->Release();
    }
    return S_OK;
}

HRESULT WriteUaItem(CPdOpcItemUa* item) {
    // The reference taken here is held for the whole write and released at the end on every path.
    CPdOpcServer* owner = item->GetServerRef();
    auto* server = dynamic_cast<CPdOpcServerUa*>(owner);
    std::shared_ptr<UaSession> session;
    HRESULT hr = SessionPreamble(server, session);
    if (SUCCEEDED(hr)) {
        VARIANT value;
        VariantInit(&value);
        item->GetValue(&value, VT_UNKNOWN);
        // NoAnswer is the starting state; GetNodeId may change it, and it reaches NoteNodeAnswer
        // only when the server answered for the node.
        NamespaceLookup lookup = NamespaceLookup::NoAnswer;
        const UaNodeId nodeId = item->GetNodeId(&lookup);
        std::optional<OpcUa_StatusCode> valueStatus;
        hr = WriteValue(server, nodeId, &value, valueStatus);
        if (valueStatus) item->NoteNodeAnswer(lookup, *valueStatus);
        VariantClear(&value);
    }
    if (owner) owner->Release();
    return hr;
}

HRESULT WriteUaItems(CPdOpcItemUa* const* items, DWORD count) {
    // Each item's result is dropped, and a failing item does not stop the rest.
    for (DWORD i = 0; i < count; ++i) WriteUaItem(items[i]);
    return S_OK;
}
