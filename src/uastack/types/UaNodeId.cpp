/*
 * Implements the text forms, equality and ordering of NodeId and ExpandedNodeId, plus the base64
 * used for opaque identifiers. Numeric identifiers sit in m_numeric, while the string, GUID and
 * opaque constructors put theirs in an Other record whose two unused fields stay empty. m_kind
 * decides which field isNull, toString, == and < read. Both fromString functions peel off the
 * optional svr=, ns= or nsu= prefixes and hand the rest to parseIdentifier.
 */
#include "uastack/types/UaNodeId.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>

UaNodeId::UaNodeId(const UaString& id, OpcUa_UInt16 ns)
    : m_kind(OpcUa_IdentifierType_String), m_ns(ns), m_other(std::make_shared<Other>(Other{id, UaGuid(), UaByteString()})) {}
UaNodeId::UaNodeId(const UaGuid& id, OpcUa_UInt16 ns)
    : m_kind(OpcUa_IdentifierType_Guid), m_ns(ns), m_other(std::make_shared<Other>(Other{UaString(), id, UaByteString()})) {}
UaNodeId::UaNodeId(const UaByteString& id, OpcUa_UInt16 ns)
    : m_kind(OpcUa_IdentifierType_Opaque), m_ns(ns), m_other(std::make_shared<Other>(Other{UaString(), UaGuid(), id})) {}

const UaNodeId::Other& UaNodeId::none() {
    static const Other empty;
    return empty;
}

// A NodeId is null only in namespace 0 and with an empty identifier of its kind: i=0, an empty
// string, a null GUID or no opaque bytes.
bool UaNodeId::isNull() const {
    if (m_ns != 0) return false;
    switch (identifierType()) {
        case OpcUa_IdentifierType_Numeric: return m_numeric == 0;
        case OpcUa_IdentifierType_String: return m_other->string.isEmpty();
        case OpcUa_IdentifierType_Guid: return m_other->guid.isNull();
        case OpcUa_IdentifierType_Opaque: return m_other->opaque.size() == 0;
    }
    return false;
}

std::string UaNodeId::toString() const {
    std::string out;
    // Namespace 0 stays implicit, so namespace 0 with i=85 prints as "i=85" and parses back to an
    // equal NodeId.
    if (m_ns != 0) out = "ns=" + std::to_string(m_ns) + ";";
    switch (identifierType()) {
        case OpcUa_IdentifierType_Numeric: out += "i=" + std::to_string(m_numeric); break;
        case OpcUa_IdentifierType_String: out += "s=" + m_other->string.str(); break;
        case OpcUa_IdentifierType_Guid: out += "g=" + m_other->guid.toString(); break;
        case OpcUa_IdentifierType_Opaque:
            out += "b=" + UaBase64Encode(m_other->opaque.data(), m_other->opaque.bytes().size());
            break;
    }
    return out;
}

// Accepts decimal digits only, so signs, spaces and empty text fail even where strtoull would take
// them. The 20-character cap is the length of the largest 64-bit value, errno catches overflow,
// and max bounds the result; for example, "65536" with max 0xFFFF fails.
static bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& out) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max) return false;
    out = v;
    return true;
}

// Parses "<kind>=<identifier>" after the optional namespace part.
static bool parseIdentifier(const std::string& text, OpcUa_UInt16 ns, UaNodeId& out) {
    // The kind is one letter followed by '='. "i=" with nothing after it fails in parseUnsigned,
    // while "s=" gives an empty string identifier.
    if (text.size() < 2 || text[1] != '=') return false;
    const std::string id = text.substr(2);
    switch (text[0]) {
        case 'i': {
            unsigned long long v;
            if (!parseUnsigned(id, 0xFFFFFFFFull, v)) return false;
            out = UaNodeId(static_cast<OpcUa_UInt32>(v), ns);
            return true;
        }
        case 's': out = UaNodeId(UaString(id), ns); return true;
        case 'g': {
            UaGuid g;
            if (!UaGuid::fromString(id, g)) return false;
            out = UaNodeId(g, ns);
            return true;
        }
        case 'b': {
            std::vector<OpcUa_Byte> bytes;
            if (!UaBase64Decode(id, bytes)) return false;
            out = UaNodeId(UaByteString(std::move(bytes)), ns);
            return true;
        }
        default: return false;
    }
}

bool UaNodeId::fromString(const std::string& text, UaNodeId& out) {
    OpcUa_UInt16 ns = 0;
    std::string rest = text;
    if (rest.compare(0, 3, "ns=") == 0) {
        // The first ';' ends the namespace, so "ns=3;s=a;b" gives namespace 3 and the string
        // identifier "a;b".
        size_t semi = rest.find(';');
        if (semi == std::string::npos) return false;
        unsigned long long v;
        if (!parseUnsigned(rest.substr(3, semi - 3), 0xFFFF, v)) return false;
        ns = static_cast<OpcUa_UInt16>(v);
        rest = rest.substr(semi + 1);
    }
    return parseIdentifier(rest, ns, out);
}

bool UaNodeId::operator==(const UaNodeId& o) const {
    // Different kinds are never equal, even when both are null, so i=0 and an empty s= differ.
    if (m_kind != o.m_kind || m_ns != o.m_ns) return false;
    switch (identifierType()) {
        case OpcUa_IdentifierType_Numeric: return m_numeric == o.m_numeric;
        case OpcUa_IdentifierType_String: return m_other->string.str() == o.m_other->string.str();
        case OpcUa_IdentifierType_Guid: return m_other->guid == o.m_other->guid;
        case OpcUa_IdentifierType_Opaque: return m_other->opaque.bytes() == o.m_other->opaque.bytes();
    }
    return false;
}

// Orders by namespace, then kind, then identifier, in the same terms == compares, so NodeIds can
// key ordered containers.
bool UaNodeId::operator<(const UaNodeId& o) const {
    if (m_ns != o.m_ns) return m_ns < o.m_ns;
    if (m_kind != o.m_kind) return m_kind < o.m_kind;
    switch (identifierType()) {
        case OpcUa_IdentifierType_Numeric: return m_numeric < o.m_numeric;
        case OpcUa_IdentifierType_String: return m_other->string.str() < o.m_other->string.str();
        case OpcUa_IdentifierType_Guid: return m_other->guid < o.m_other->guid;
        case OpcUa_IdentifierType_Opaque: return m_other->opaque.bytes() < o.m_other->opaque.bytes();
    }
    return false;
}

// Namespace URIs in the expanded text form escape ';' and '%' so that the parts stay separable.
static std::string escapeUri(const std::string& uri) {
    // '%' is escaped as well, so that a literal "%3B" in a URI survives as text rather than
    // turning into ';'. For example, "a;b%c" becomes "a%3Bb%25c".
    std::string out;
    for (char c : uri) {
        if (c == ';') out += "%3B";
        else if (c == '%') out += "%25";
        else out += c;
    }
    return out;
}

static bool unescapeUri(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': in "a%3" (size 3, '%' at index 1) the test 3 >= 3
        // rejects it.
        if (i + 2 >= text.size()) return false;
        const std::string hex = text.substr(i + 1, 2);
        char* end = nullptr;
        long v = std::strtol(hex.c_str(), &end, 16);
        if (*end != '\0') return false;
        out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

// With a namespace URI the local part prints with index 0, so the URI takes the place of any ns=
// part; a non-zero server index comes before both.
std::string UaExpandedNodeId::toString() const {
    std::string out;
    if (m_serverIndex != 0) out += "svr=" + std::to_string(m_serverIndex) + ";";
    if (!m_namespaceUri.isEmpty()) {
        out += "nsu=" + escapeUri(m_namespaceUri.str()) + ";";
        UaNodeId local = m_nodeId;
        local.setNamespaceIndex(0);
        return out + local.toString();
    }
    return out + m_nodeId.toString();
}

bool UaExpandedNodeId::fromString(const std::string& text, UaExpandedNodeId& out) {
    std::string rest = text;
    OpcUa_UInt32 svr = 0;
    if (rest.compare(0, 4, "svr=") == 0) {
        size_t semi = rest.find(';');
        unsigned long long v;
        if (semi == std::string::npos || !parseUnsigned(rest.substr(4, semi - 4), 0xFFFFFFFFull, v)) return false;
        svr = static_cast<OpcUa_UInt32>(v);
        rest = rest.substr(semi + 1);
    }
    std::string uri;
    bool hasUri = false;
    if (rest.compare(0, 4, "nsu=") == 0) {
        size_t semi = rest.find(';');
        if (semi == std::string::npos || !unescapeUri(rest.substr(4, semi - 4), uri)) return false;
        hasUri = true;
        rest = rest.substr(semi + 1);
    }
    UaNodeId id;
    if (hasUri) {
        // After nsu= no ns= part is accepted, and the identifier is parsed straight into namespace
        // 0.
        if (!parseIdentifier(rest, 0, id)) return false;
    } else if (!UaNodeId::fromString(rest, id)) {
        return false;
    }
    out = UaExpandedNodeId(id, hasUri ? UaString(uri) : UaString(), svr);
    return true;
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each 3-byte group becomes four characters. A final group of one or two bytes is zero-filled and
// padded with '=', so the single byte 0x4D gives "TQ==".
std::string UaBase64Encode(const OpcUa_Byte* data, size_t len) {
    std::string out;
    out.reserve((len + 2) / 3 * 4);
    for (size_t i = 0; i < len; i += 3) {
        OpcUa_UInt32 v = OpcUa_UInt32(data[i]) << 16;
        if (i + 1 < len) v |= OpcUa_UInt32(data[i + 1]) << 8;
        if (i + 2 < len) v |= data[i + 2];
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < len ? kB64[(v >> 6) & 63] : '=';
        out += i + 2 < len ? kB64[v & 63] : '=';
    }
    return out;
}

bool UaBase64Decode(const std::string& text, std::vector<OpcUa_Byte>& out) {
    // Only padded input is accepted: the length must be a multiple of 4, and '=' may appear only
    // in the third or fourth place of the last group, with no data character after it.
    if (text.size() % 4 != 0) return false;
    std::vector<OpcUa_Byte> bytes;
    for (size_t i = 0; i < text.size(); i += 4) {
        OpcUa_UInt32 v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            int d;
            if (c == '=') {
                if (i + 4 != text.size() || k < 2) return false;
                d = 0;
                ++pad;
            } else {
                if (pad) return false;
                // A NUL character is rejected separately because strchr would otherwise match the
                // table's terminator.
                const char* p = c ? std::strchr(kB64, c) : nullptr;
                if (!p) return false;
                d = static_cast<int>(p - kB64);
            }
            v = (v << 6) | static_cast<OpcUa_UInt32>(d);
        }
        bytes.push_back(static_cast<OpcUa_Byte>(v >> 16));
        // Each '=' drops one output byte, so "TQ==" has pad 2 and yields only 0x4D.
        if (pad < 2) bytes.push_back(static_cast<OpcUa_Byte>(v >> 8));
        if (pad < 1) bytes.push_back(static_cast<OpcUa_Byte>(v));
    }
    out = std::move(bytes);
    return true;
}
