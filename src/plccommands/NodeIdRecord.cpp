#include "plccommands/NodeIdRecord.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"

namespace {

// The identifier as text: its bytes up to the first NUL.
std::string TextOf(const uint8_t* bytes, size_t length) {
    const void* nul = length > 0 ? std::memchr(bytes, 0, length) : nullptr;
    if (nul != nullptr) length = size_t(static_cast<const uint8_t*>(nul) - bytes);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the well-formed UTF-8 sequence at `p` (one of at most `left` bytes), or 0 when none starts there:
// a continuation byte, an overlong form, a surrogate, a code point above U+10FFFF or a cut-off sequence.
size_t Utf8SequenceLength(const uint8_t* p, size_t left) {
    const uint8_t lead = p[0];
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte, narrower after some leads
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // else overlong
        if (lead == 0xED) high = 0x9F;  // else a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // else overlong
        if (lead == 0xF4) high = 0x8F;  // else above U+10FFFF
    } else {
        return 0;  // a continuation byte, C0, C1 (overlong by their nature) or F5 to FF
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

// Base64 text of the longest ByteString identifier: four characters for every three bytes begun.
constexpr size_t kMaxOpaqueIdentifierText = 4 * ((kMaxOpaqueIdentifierBytes + 2) / 3);

}  // namespace

bool ReadNodeIdHeader(RequestReader& in, NodeIdRecordHeader& header) {
    uint16_t unused = 0;
    return in.U16(header.NamespaceIndex) && in.U16(unused) && in.U32(header.IdentifierType) && in.U32(header.Length);
}

bool ReadNodeIdRecord(RequestReader& in, NodeIdRecordHeader& header, const uint8_t*& identifier) {
    return ReadNodeIdHeader(in, header) && in.Bytes(header.Length, identifier);
}

bool ReadNodeIdList(RequestReader& in, uint16_t count, uint32_t slotSize, std::vector<NodeIdListEntry>& entries) {
    constexpr size_t kHeaderSize = 12;
    if (size_t(count) * kHeaderSize > in.Remaining()) return false;  // before sizing anything by the count
    entries.resize(count);
    for (NodeIdListEntry& e : entries) {
        if (!ReadNodeIdHeader(in, e.header)) return false;
    }
    // 64-bit positions: count x (slotSize + 1) cannot wrap.
    const uint64_t slots = in.Position();
    for (size_t i = 0; i < count; ++i) {
        const uint64_t start = slots + uint64_t(i) * (uint64_t(slotSize) + 1);
        if (start > in.Size() || !in.Seek(size_t(start)) || !in.Bytes(entries[i].header.Length, entries[i].identifier))
            return false;
    }
    return true;
}

size_t Utf8Characters(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        i += length > 0 ? length : 1;  // a byte of no valid sequence is a character of its own
    }
    return count;
}

uint32_t NumericIdentifier(const uint8_t* text, size_t length) {
    size_t i = 0;
    while (i < length && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // saturated: beyond either bound
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return uint32_t(int32_t(value));
}

HRESULT MakeNodeId(const NodeIdRecordHeader& header, const uint8_t* identifier, UaNodeId& out) {
    const uint16_t ns = header.NamespaceIndex;
    switch (header.IdentifierType) {
    case 1: {
        std::string text = TextOf(identifier, header.Length);
        if (Utf8Characters(text) > kMaxStringIdentifierChars) return PDOPC_E_NODEID_TYPE;
        out = UaNodeId(UaString(std::move(text)), ns);
        return S_OK;
    }
    case 2:
        out = UaNodeId(NumericIdentifier(identifier, header.Length), ns);
        return S_OK;
    case 3: {
        UaGuid guid;
        if (!UaGuid::fromString(TextOf(identifier, header.Length), guid)) guid = UaGuid();
        out = UaNodeId(guid, ns);
        return S_OK;
    }
    case 4: {
        const std::string text = TextOf(identifier, header.Length);
        if (text.size() > kMaxOpaqueIdentifierText) return PDOPC_E_NODEID_TYPE;
        std::vector<OpcUa_Byte> bytes;
        if (!UaBase64Decode(text, bytes)) {
            out = UaNodeId(UaByteString(), ns);
            return S_OK;
        }
        if (bytes.size() > kMaxOpaqueIdentifierBytes) return PDOPC_E_NODEID_TYPE;
        out = UaNodeId(UaByteString(std::move(bytes)), ns);
        return S_OK;
    }
    default:
        return PDOPC_E_NODEID_TYPE;
    }
}
