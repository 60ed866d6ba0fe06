// An item of the configured data exchange that stands for the Value attribute of one OPC UA node. It keeps
// the NodeId without its namespace index: the namespace is named by URI and looked up in the server's
// namespace array at every read and write, so the item stays valid when the server renumbers namespaces.
#pragma once

#include <atomic>
#include <string>

#include "core/CPdOpcItem.h"
#include "uastack/types/StatusCodes.h"
#include "uastack/types/UaNodeId.h"

// How GetNodeId fared with the item's namespace URI.
enum class NamespaceLookup {
    NoAnswer,  // no session object, no session, or the namespace array could not be read
    Missing,   // the server's namespace array does not hold the URI
    Found,
};

class CPdOpcItemUa : public CPdOpcItem {
public:
    CPdOpcItemUa();
    ~CPdOpcItemUa() override;

    // Type text "String" or "Numeric" (exact); for any other text the NodeId stays as it was. A numeric
    // identifier is read as a decimal number with its fraction dropped; a text without a leading number, or a
    // number outside 0 to 4294967295, gives 0.
    void SetNodeId(const std::string& identifier, const std::string& type, const std::string& namespaceUri);
    // The NodeId with the index of the namespace URI in the server's current namespace array (first match),
    // or the null NodeId when the item has no server, the server cannot connect or the URI is not there.
    // Costs one Read of the namespace array. `lookup`, when given, tells why a null NodeId came back.
    UaNodeId GetNodeId(NamespaceLookup* lookup = nullptr);

    // Takes note of the server's answer to one read or write of the node: the look-up of its namespace and
    // the status of its value. A node or namespace that the server does not know is logged when it is first
    // met and once more when the server knows it again, never at every cycle. An answer that says nothing
    // about the node (no session, a failed service) changes nothing.
    void NoteNodeAnswer(NamespaceLookup lookup, OpcUa_StatusCode valueStatus);

private:
    enum NodeStanding { NodeKnown, NamespaceUnknown, NodeUnknown };

    // The configured NodeId as text, its namespace named by URI ("nsu=urn:x;s=Name").
    std::string ConfiguredNodeIdText();

    // Both guarded by the item's m_cs: group threads that share the item resolve it concurrently.
    UaNodeId m_nodeId;
    std::string m_strNamespace;
    // Groups that share the item answer concurrently: each change of standing is logged by one of them.
    std::atomic<int> m_standing{NodeKnown};
};
