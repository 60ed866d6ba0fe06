#pragma once
// Reads OPC UA binary encoding from a byte range that a peer sent, so every read is checked: a read past the
// end, a negative or oversized length, an unknown encoding byte or nesting deeper than the limit stops the
// decoder with a Bad status (BadDecodingError or BadEncodingLimitsExceeded). Memory that decoding allocates
// (arrays, strings) is charged to a budget, so a hostile message cannot make it allocate more than a fixed
// multiple of its own size.
#include <cstring>
#include <vector>

#include "uastack/types/UaDataValue.h"

namespace uastack::codec {

// A bound shared with other decoders that decoding draws from besides its own budget.
class DecodeReserve {
public:
    virtual ~DecodeReserve() = default;
    // Takes the bytes when they fit (true), else nothing (false).
    virtual bool take(size_t bytes) = 0;
};

struct DecodeLimits {
    size_t maxDepth = 32;                  // nesting of variants, data values and diagnostic infos
    size_t memoryBudget = 64 * 1024 * 1024;  // bytes of element and string storage per decoded message
    DecodeReserve* reserve = nullptr;       // charged as well when set; a refusal fails like the budget
};

class BinaryDecoder {
public:
    BinaryDecoder(const OpcUa_Byte* data, size_t len, const DecodeLimits& limits = DecodeLimits())
        : m_p(data), m_end(data + len), m_begin(data), m_limits(limits), m_budget(limits.memoryBudget) {}

    bool ok() const { return m_status == OpcUa_Good; }
    OpcUa_StatusCode status() const { return m_status; }
    size_t remaining() const { return static_cast<size_t>(m_end - m_p); }
    size_t position() const { return static_cast<size_t>(m_p - m_begin); }
    const OpcUa_Byte* current() const { return m_p; }

    bool fail(OpcUa_StatusCode s = OpcUa_BadDecodingError) {
        if (m_status == OpcUa_Good) m_status = s;
        m_p = m_end;
        return false;
    }
    // A failed decoder has nothing left to read (fail() moves to the end), so one length check covers both.
    bool readRaw(void* out, size_t len) {
        if (remaining() < len) return fail();
        std::memcpy(out, m_p, len);
        m_p += len;
        return true;
    }
    bool skip(size_t len) {
        if (remaining() < len) return fail();
        m_p += len;
        return true;
    }
    template <class T>
    bool readLE(T& v) {
        return readRaw(&v, sizeof(T));
    }
    // Reads an array or string length: -1 (null) or 0..remaining/minElementSize; charges count * memSize.
    bool readLength(OpcUa_Int32& n, size_t minElementSize, size_t memSize);
    bool charge(size_t bytes);

    // Nesting guard for recursive types.
    bool enter() {
        if (++m_depth > m_limits.maxDepth) return fail(OpcUa_BadEncodingLimitsExceeded);
        return true;
    }
    void leave() { --m_depth; }

private:
    const OpcUa_Byte* m_p;
    const OpcUa_Byte* m_end;
    const OpcUa_Byte* m_begin;
    DecodeLimits m_limits;
    size_t m_budget;
    size_t m_depth = 0;
    OpcUa_StatusCode m_status = OpcUa_Good;
};

// Built-in type decoders; each returns false once the decoder has failed.
bool decode(BinaryDecoder& d, bool& v);
inline bool decode(BinaryDecoder& d, OpcUa_SByte& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_Byte& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_Int16& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_UInt16& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_Int32& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_UInt32& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_Int64& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_UInt64& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_Float& v) { return d.readLE(v); }
inline bool decode(BinaryDecoder& d, OpcUa_Double& v) { return d.readLE(v); }
bool decode(BinaryDecoder& d, UaString& v);
bool decode(BinaryDecoder& d, UaDateTime& v);
bool decode(BinaryDecoder& d, UaGuid& v);
bool decode(BinaryDecoder& d, UaByteString& v);
bool decode(BinaryDecoder& d, UaXmlElement& v);
bool decode(BinaryDecoder& d, UaNodeId& v);
bool decode(BinaryDecoder& d, UaExpandedNodeId& v);
bool decode(BinaryDecoder& d, UaStatusCode& v);
bool decode(BinaryDecoder& d, UaQualifiedName& v);
bool decode(BinaryDecoder& d, UaLocalizedText& v);
bool decode(BinaryDecoder& d, UaExtensionObject& v);
bool decode(BinaryDecoder& d, UaDataValue& v);
bool decode(BinaryDecoder& d, UaVariant& v);
bool decode(BinaryDecoder& d, UaDiagnosticInfo& v);

// Smallest encoded size of one value of built-in type id (for array length checks).
size_t minEncodedSize(int builtInType);

}  // namespace uastack::codec
