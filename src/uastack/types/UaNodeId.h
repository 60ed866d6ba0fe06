#pragma once
// NodeId and ExpandedNodeId with the four identifier kinds and their text forms
// ("ns=2;i=5", "ns=2;s=Name", "g=<guid>", "b=<base64>"; "svr=1;nsu=urn:x;s=Name").
#include <memory>
#include <string>

#include "uastack/types/UaGuid.h"
#include "uastack/types/UaString.h"

enum OpcUa_IdentifierType : OpcUa_Int32 {
    OpcUa_IdentifierType_Numeric = 0,
    OpcUa_IdentifierType_String = 1,
    OpcUa_IdentifierType_Guid = 2,
    OpcUa_IdentifierType_Opaque = 3
};

class UaNodeId {
public:
    UaNodeId() = default;
    UaNodeId(OpcUa_UInt32 id, OpcUa_UInt16 ns = 0) : m_ns(ns), m_numeric(id) {}  // NOLINT
    UaNodeId(const UaString& id, OpcUa_UInt16 ns);
    UaNodeId(const UaGuid& id, OpcUa_UInt16 ns);
    UaNodeId(const UaByteString& id, OpcUa_UInt16 ns);

    OpcUa_IdentifierType identifierType() const { return static_cast<OpcUa_IdentifierType>(m_kind); }
    OpcUa_UInt16 namespaceIndex() const { return m_ns; }
    void setNamespaceIndex(OpcUa_UInt16 ns) { m_ns = ns; }
    OpcUa_UInt32 identifierNumeric() const { return m_numeric; }
    // The identifier of the other kinds; null (or the null Guid) when the NodeId is of another kind.
    const UaString& identifierString() const {
        return m_kind == OpcUa_IdentifierType_String ? m_other->string : none().string;
    }
    const UaGuid& identifierGuid() const { return m_kind == OpcUa_IdentifierType_Guid ? m_other->guid : none().guid; }
    const UaByteString& identifierOpaque() const {
        return m_kind == OpcUa_IdentifierType_Opaque ? m_other->opaque : none().opaque;
    }

    void setNodeId(OpcUa_UInt32 id, OpcUa_UInt16 ns) { *this = UaNodeId(id, ns); }
    void setNodeId(const UaString& id, OpcUa_UInt16 ns) { *this = UaNodeId(id, ns); }

    // ns=0;i=0, the null NodeId.
    bool isNull() const;
    void clear() { *this = UaNodeId(); }

    std::string toString() const;
    // Parses the text form; false (and out untouched) for malformed text.
    static bool fromString(const std::string& text, UaNodeId& out);

    bool operator==(const UaNodeId& o) const;
    bool operator!=(const UaNodeId& o) const { return !(*this == o); }
    bool operator<(const UaNodeId& o) const;

private:
    // String, Guid and opaque identifiers are held apart and shared between copies (they never change once
    // made), so a NodeId is small and copying one, numeric or not, copies no identifier bytes.
    struct Other {
        UaString string;
        UaGuid guid;
        UaByteString opaque;
    };
    static const Other& none();

    OpcUa_Byte m_kind = OpcUa_IdentifierType_Numeric;  // an OpcUa_IdentifierType
    OpcUa_UInt16 m_ns = 0;
    OpcUa_UInt32 m_numeric = 0;
    std::shared_ptr<const Other> m_other;
};

class UaExpandedNodeId {
public:
    UaExpandedNodeId() = default;
    explicit UaExpandedNodeId(const UaNodeId& id, const UaString& namespaceUri = UaString(), OpcUa_UInt32 serverIndex = 0)
        : m_nodeId(id), m_namespaceUri(namespaceUri), m_serverIndex(serverIndex) {}

    const UaNodeId& nodeId() const { return m_nodeId; }
    UaNodeId& nodeId() { return m_nodeId; }
    const UaString& namespaceUri() const { return m_namespaceUri; }
    OpcUa_UInt32 serverIndex() const { return m_serverIndex; }
    void setNamespaceUri(const UaString& uri) { m_namespaceUri = uri; }
    void setServerIndex(OpcUa_UInt32 idx) { m_serverIndex = idx; }
    bool isNull() const { return m_nodeId.isNull() && m_namespaceUri.isEmpty() && m_serverIndex == 0; }

    std::string toString() const;
    static bool fromString(const std::string& text, UaExpandedNodeId& out);

    bool operator==(const UaExpandedNodeId& o) const {
        return m_nodeId == o.m_nodeId && m_namespaceUri.str() == o.m_namespaceUri.str() && m_serverIndex == o.m_serverIndex;
    }
    bool operator!=(const UaExpandedNodeId& o) const { return !(*this == o); }

private:
    UaNodeId m_nodeId;
    UaString m_namespaceUri;
    OpcUa_UInt32 m_serverIndex = 0;
};

// Base64 (standard alphabet, padded) used by the opaque identifier text form.
std::string UaBase64Encode(const OpcUa_Byte* data, size_t len);
bool UaBase64Decode(const std::string& text, std::vector<OpcUa_Byte>& out);
