/*
 * Builds the request data of the gateway commands and parses the user text that feeds them. Each
 * builder returns a Request holding the command's index offset, the read length expected back, and
 * little-endian fields that the local Writer appends to the request's own vector. ParseNodeId and
 * ParseRanges turn text into NodeIdText and RangePair values, which the builders then lay out as
 * 12-byte node headers and 8-byte range pairs. AnswerU32 reads fields back out of answer data.
 * Calls share no state and may come in any order.
 */
#include "rixclient/GatewayCommands.h"

#include <algorithm>
#include <cstdlib>

namespace gwcmd {

namespace {

// Holds a reference to a vector the caller owns, so it must not outlive that vector. Every number
// is appended least significant byte first, e.g. U32(0x12345678) gives 78 56 34 12.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}
    void U16(uint16_t v) { for (int i = 0; i < 2; ++i) m_out.push_back(uint8_t(v >> (8 * i))); }
    void U32(uint32_t v) { for (int i = 0; i < 4; ++i) m_out.push_back(uint8_t(v >> (8 * i))); }
    void Text(const std::string& s) { m_out.insert(m_out.end(), s.begin(), s.end()); }
    void Bytes(const std::vector<uint8_t>& b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
    void Pairs(const std::vector<RangePair>& pairs) {
        for (const RangePair& p : pairs) {
            U32(p.from);
            U32(p.to);
        }
    }
    // Writes 12 bytes: namespace, a zero 16-bit pad, identifier type, identifier length. The
    // identifier text is not written here; callers append it right after or, in NodeHandleList,
    // after all the headers.
    void NodeHeader(const NodeIdText& n) {
        U16(n.ns);
        U16(0);
        U32(n.type);
        U32(uint32_t(n.id.size()));
    }

private:
    std::vector<uint8_t>& m_out;
};

// Accepts only plain decimal digits, with no sign or blanks, and rejects empty text. A digit
// string too large for strtoull saturates, so it fails the range check, e.g. "4294967296" gives
// false. out is written only on success.
bool ParseU32(const std::string& text, uint32_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

}  // namespace

// The optional "ns=N;" prefix needs N at most 65535; without it the namespace stays 0. The
// identifier type is the letter's position in "sigb" plus one, so s=1, i=2, g=3, b=4.
// "ns=2;s=Pump.Run" gives ns 2, type 1, id "Pump.Run". The identifier after '=' is taken as it
// stands, and "s=" gives an empty one.
bool ParseNodeId(const std::string& textIn, NodeIdText& out) {
    std::string text = textIn;
    NodeIdText n;
    if (text.compare(0, 3, "ns=") == 0) {
        size_t semi = text.find(';');
        uint32_t ns = 0;
        if (semi == std::string::npos || !ParseU32(text.substr(3, semi - 3), ns) || ns > 0xFFFF) return false;
        n.ns = uint16_t(ns);
        text = text.substr(semi + 1);
    }
    if (text.size() < 2 || text[1] != '=') return false;
    static const std::string kinds = "sigb";
    size_t kind = kinds.find(text[0]);
    if (kind == std::string::npos) return false;
    n.type = uint32_t(kind) + 1;
    n.id = text.substr(2);
    out = n;
    return true;
}

// Each comma-separated part is "from" or "from:to", and a lone number gives the pair n:n. "0:3,5"
// gives {0,3},{5,5}. Empty text, an empty part or a trailing comma leaves an empty part that
// ParseU32 rejects. A from greater than to is kept. out is untouched on failure.
bool ParseRanges(const std::string& text, std::vector<RangePair>& out) {
    std::vector<RangePair> pairs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t colon = part.find(':');
        RangePair p;
        if (!ParseU32(part.substr(0, colon), p.from)) return false;
        p.to = p.from;
        if (colon != std::string::npos && !ParseU32(part.substr(colon + 1), p.to)) return false;
        pairs.push_back(p);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    out = pairs;
    return true;
}

// Eight u32 fields come first: mode, policy, a zero, the two timeouts and the three text lengths.
// The texts follow in the order of their lengths. The application URI is fixed here, and the read
// length is 4.
Request Connect(uint32_t mode, uint32_t policy, const std::string& url, const std::string& appName,
                uint32_t sessionTimeoutMs, uint32_t connectTimeoutMs) {
    Request r{kConnect, 4, {}};
    Writer w(r.data);
    const std::string appUri = "urn:pdrixtool";
    for (uint32_t v : {mode, policy, 0u, sessionTimeoutMs, connectTimeoutMs, uint32_t(appUri.size()),
                       uint32_t(appName.size()), uint32_t(url.size())})
        w.U32(v);
    w.Text(appUri);
    w.Text(appName);
    w.Text(url);
    return r;
}

// Same shape as Connect, with identity in the fourth field and four lengths: application name,
// URL, user and password. No application URI is sent.
Request ConnectEx(uint32_t mode, uint32_t policy, uint32_t identity, const std::string& user,
                  const std::string& password, const std::string& url, const std::string& appName,
                  uint32_t sessionTimeoutMs, uint32_t connectTimeoutMs) {
    Request r{kConnectEx, 4, {}};
    Writer w(r.data);
    for (uint32_t v : {mode, policy, 0u, identity, sessionTimeoutMs, connectTimeoutMs, uint32_t(appName.size()),
                       uint32_t(url.size()), uint32_t(user.size()), uint32_t(password.size())})
        w.U32(v);
    w.Text(appName);
    w.Text(url);
    w.Text(user);
    w.Text(password);
    return r;
}

// Expects no answer data (read length 0).
Request Close(uint32_t connection) {
    Request r{kClose, 0, {}};
    Writer(r.data).U32(connection);
    return r;
}

Request NamespaceIndex(uint32_t connection, const std::string& uri) {
    Request r{kNamespaceIndex, 2, {}};
    Writer w(r.data);
    w.U32(connection);
    w.U32(uint32_t(uri.size()));
    w.Text(uri);
    return r;
}

// Connection, the 12-byte node header, then the identifier; a 4-byte answer is expected.
Request NodeHandle(uint32_t connection, const NodeIdText& node) {
    Request r{kNodeHandle, 4, {}};
    Writer w(r.data);
    w.U32(connection);
    w.NodeHeader(node);
    w.Text(node.id);
    return r;
}

// slotSize is raised to the longest identifier, so no identifier is cut. Each slot is zero-filled
// to slotSize+1 bytes. With ids "ab" and "abcd" and slotSize 0, slotSize becomes 4 and the slots
// are "ab\0\0\0" and "abcd\0". The node count is written as 16 bits, and 8 answer bytes are
// expected per node.
Request NodeHandleList(uint32_t connection, const std::vector<NodeIdText>& nodes, uint32_t slotSize) {
    for (const NodeIdText& n : nodes) slotSize = std::max(slotSize, uint32_t(n.id.size()));
    Request r{kNodeHandleList, uint32_t(8 * nodes.size()), {}};
    Writer w(r.data);
    w.U32(connection);
    w.U16(uint16_t(nodes.size()));
    w.U32(slotSize);
    for (const NodeIdText& n : nodes) w.NodeHeader(n);
    for (const NodeIdText& n : nodes) {
        std::string slot = n.id;
        slot.resize(size_t(slotSize) + 1, '\0');
        w.Text(slot);
    }
    return r;
}

Request ReleaseNodeHandle(uint32_t connection, uint32_t handle) {
    Request r{kReleaseNodeHandle, 0, {}};
    Writer w(r.data);
    w.U32(connection);
    w.U32(handle);
    return r;
}

// Connection, handle count, then each handle; no answer data.
Request ReleaseNodeHandleList(uint32_t connection, const std::vector<uint32_t>& handles) {
    Request r{kReleaseNodeHandleList, 0, {}};
    Writer w(r.data);
    w.U32(connection);
    w.U32(uint32_t(handles.size()));
    for (uint32_t h : handles) w.U32(h);
    return r;
}

// After the connection come two zero u32 fields, then the object node and the method node, each as
// header plus identifier.
Request MethodHandle(uint32_t connection, const NodeIdText& object, const NodeIdText& method) {
    Request r{kMethodHandle, 4, {}};
    Writer w(r.data);
    w.U32(connection);
    w.U32(0);
    w.U32(0);
    w.NodeHeader(object);
    w.Text(object.id);
    w.NodeHeader(method);
    w.Text(method.id);
    return r;
}

// Same layout as ReleaseNodeHandle (connection, handle); only the offset differs.
Request ReleaseMethodHandle(uint32_t connection, uint32_t handle) {
    Request r = ReleaseNodeHandle(connection, handle);
    r.offset = kReleaseMethodHandle;
    return r;
}

// The read length comes from the caller. With no ranges the data is 16 bytes: connection, handle,
// attribute, a 16-bit pair count and a zero pad.
Request Read(uint32_t connection, uint32_t handle, uint32_t readLength, const std::vector<RangePair>& ranges,
             uint32_t attribute) {
    Request r{kRead, readLength, {}};
    Writer w(r.data);
    w.U32(connection);
    w.U32(handle);
    w.U32(attribute);
    w.U16(uint16_t(ranges.size()));
    w.U16(0);
    w.Pairs(ranges);
    return r;
}

// The value length comes before the pair count, and the value bytes come after the pairs.
Request Write(uint32_t connection, uint32_t handle, const std::vector<uint8_t>& value,
              const std::vector<RangePair>& ranges, uint32_t attribute) {
    Request r{kWrite, 0, {}};
    Writer w(r.data);
    w.U32(connection);
    w.U32(handle);
    w.U32(attribute);
    w.U32(uint32_t(value.size()));
    w.U16(uint16_t(ranges.size()));
    w.U16(0);
    w.Pairs(ranges);
    w.Bytes(value);
    return r;
}

// maxPairs is raised to the most pairs of any entry, and each entry's pairs are padded with {0,0}
// to that count so every entry record has the same size. All handles come first, then all value
// sizes, then the per-entry records. The read length is 16 per entry plus every valueSize, e.g.
// two entries of 4 and 8 bytes give 32+12=44.
Request ReadList(uint32_t connection, const std::vector<ListEntry>& entries, uint16_t maxPairs) {
    for (const ListEntry& e : entries) maxPairs = std::max(maxPairs, uint16_t(e.ranges.size()));
    Request r{kReadList, uint32_t(16 * entries.size()), {}};
    Writer w(r.data);
    w.U32(connection);
    w.U16(maxPairs);
    w.U16(uint16_t(entries.size()));
    for (const ListEntry& e : entries) w.U32(e.handle);
    for (const ListEntry& e : entries) {
        w.U32(e.valueSize);
        r.readLength += e.valueSize;
    }
    for (const ListEntry& e : entries) {
        w.U32(e.attribute);
        w.U16(uint16_t(e.ranges.size()));
        w.U16(0);
        std::vector<RangePair> slots = e.ranges;
        slots.resize(maxPairs);
        w.Pairs(slots);
    }
    return r;
}

// Returns 0 when fewer than four bytes remain from position, which a real zero field also gives.
uint32_t AnswerU32(const std::vector<uint8_t>& data, size_t position) {
    if (position + 4 > data.size()) return 0;
    return uint32_t(data[position]) | uint32_t(data[position + 1]) << 8 | uint32_t(data[position + 2]) << 16 |
           uint32_t(data[position + 3]) << 24;
}

}  // namespace gwcmd
