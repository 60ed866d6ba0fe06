/*
 * Keeps an OPC UA item's node id and namespace URI under m_cs. GetNodeId resolves the URI to the
 * server's namespace index on every call and reports how the lookup went. NoteNodeAnswer combines
 * that outcome with a value status and logs each change in whether the server knows the item.
 */
#include "opcua/CPdOpcItemUa.h"

#include <cmath>
#include <cstdlib>

#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "opcua/CPdOpcServerUa.h"
#include "opcua/NamespaceArray.h"

namespace {

OpcUa_UInt32 NumericIdentifier(const std::string& text) {
    const double number = std::atof(text.c_str());
    // Unparsable text gives 0 and fractions are cut, so "12.7" becomes 12; values that do not fit
    // 32 bits give 0.
    if (!(number >= 0) || number >= 4294967296.0) return 0;  // NaN, negative or too large
    return static_cast<OpcUa_UInt32>(number);
}

}  // namespace

CPdOpcItemUa::CPdOpcItemUa() {
    m_nKind = ItemKindUa;
    g_Logger.Log(4, "**CPdOpcItemUa");
}

CPdOpcItemUa::~CPdOpcItemUa() { g_Logger.Log(4, "~CPdOpcItemUa"); }

void CPdOpcItemUa::SetNodeId(const std::string& identifier, const std::string& type, const std::string& namespaceUri) {
    CPdOpcScopedLock lock(&m_cs);
    m_strNamespace = namespaceUri;
    const OpcUa_UInt16 ns = m_nodeId.namespaceIndex();
    // Any other type leaves the identifier as it was, while the namespace URI is still replaced.
    if (type == "String") {
        m_nodeId.setNodeId(UaString(identifier), ns);
    } else if (type == "Numeric") {
        m_nodeId.setNodeId(NumericIdentifier(identifier), ns);
    }
}

UaNodeId CPdOpcItemUa::GetNodeId(NamespaceLookup* lookup) {
    NamespaceLookup ignored;
    NamespaceLookup& outcome = lookup != nullptr ? *lookup : ignored;
    outcome = NamespaceLookup::NoAnswer;
    auto* server = dynamic_cast<CPdOpcServerUa*>(GetServer());
    if (!server) return UaNodeId();
    server->Connect();
    std::shared_ptr<UaClientSdk::UaSession> session = server->GetSession();
    if (!session) return UaNodeId();
    std::string uri;
    {
        CPdOpcScopedLock lock(&m_cs);
        uri = m_strNamespace;
    }
    long index = -1;
    if (!UaStatus(FindNamespaceOnServer(*session, uri, index)).isGood()) return UaNodeId();

    // The lock is not held during the server calls; it is taken again to store the resolved index
    // and copy the node id.
    CPdOpcScopedLock lock(&m_cs);
    // An index of -1 or one beyond 16 bits is reported as Missing; a failed lookup call already
    // returned with NoAnswer.
    if (index < 0 || index > 0xFFFF) {
        outcome = NamespaceLookup::Missing;
        return UaNodeId();
    }
    outcome = NamespaceLookup::Found;
    m_nodeId.setNamespaceIndex(static_cast<OpcUa_UInt16>(index));
    return m_nodeId;
}

void CPdOpcItemUa::NoteNodeAnswer(NamespaceLookup lookup, OpcUa_StatusCode valueStatus) {
    if (lookup == NamespaceLookup::NoAnswer) return;
    NodeStanding now = NodeKnown;
    if (lookup == NamespaceLookup::Missing)
        now = NamespaceUnknown;
    else if (valueStatus == OpcUa_BadNodeIdUnknown || valueStatus == OpcUa_BadNodeIdInvalid)
        now = NodeUnknown;
    // Swaps in the new standing and gets the old one in one step, so each change is logged once
    // and repeated answers stay silent.
    const int before = m_standing.exchange(now);
    if (before == now) return;

    const std::string name = GetName();
    const std::string nodeId = ConfiguredNodeIdText();
    switch (now) {
    case NamespaceUnknown:
        g_Logger.Log(1, "UaItem %s (%s): namespace unknown to the server", name.c_str(), nodeId.c_str());
        break;
    case NodeUnknown:
        g_Logger.Log(1, "UaItem %s (%s): node unknown to the server (%s)", name.c_str(), nodeId.c_str(),
                     OpcUa_StatusCodeName(valueStatus));
        break;
    case NodeKnown:
        g_Logger.Log(1, "UaItem %s (%s): known to the server again", name.c_str(), nodeId.c_str());
        break;
    }
}

std::string CPdOpcItemUa::ConfiguredNodeIdText() {
    CPdOpcScopedLock lock(&m_cs);
    return UaExpandedNodeId(m_nodeId, UaString(m_strNamespace)).toString();
}
