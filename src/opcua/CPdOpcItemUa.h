// An item of the configured data exchange that stands for the Value attribute of one OPC UA node. It keeps
// the NodeId without its namespace index: the namespace is named by URI and looked up in the server's
// namespace array at every read and write, so the item stays valid when the server renumbers namespaces.
#pragma once

#include <string>

#include "core/CPdOpcItem.h"
#include "uastack/types/UaNodeId.h"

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
    // Costs one Read of the namespace array.
    UaNodeId GetNodeId();

private:
    // Both guarded by the item's m_cs: group threads that share the item resolve it concurrently.
    UaNodeId m_nodeId;
    std::string m_strNamespace;
};
