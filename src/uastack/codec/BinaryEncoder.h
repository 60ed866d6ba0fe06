#pragma once
// Writes OPC UA binary encoding (little-endian) of the built-in types into a byte vector.
#include <cstring>
#include <vector>

#include "uastack/types/UaDataValue.h"

namespace uastack::codec {

class BinaryEncoder {
public:
    explicit BinaryEncoder(std::vector<OpcUa_Byte>& out) : m_out(out) {}
    BinaryEncoder(const BinaryEncoder&) = delete;
    BinaryEncoder& operator=(const BinaryEncoder&) = delete;

    // Bytes written so far (the vector's size, except inside a Batch where the vector holds spare room).
    size_t position() const { return m_batchDepth ? static_cast<size_t>(m_cursor - m_out.data()) : m_out.size(); }
    std::vector<OpcUa_Byte>& buffer() { return m_out; }

    void writeRaw(const void* data, size_t len) {
        if (len == 0) return;
        if (static_cast<size_t>(m_limit - m_cursor) < len) return appendSlow(data, len);
        std::memcpy(m_cursor, data, len);
        m_cursor += len;
    }
    template <class T>
    void writeLE(T v) {
        // hosts are little-endian (checked in BinaryEncoder.cpp)
        if (static_cast<size_t>(m_limit - m_cursor) < sizeof(T)) return appendSlow(&v, sizeof(T));
        std::memcpy(m_cursor, &v, sizeof(T));
        m_cursor += sizeof(T);
    }
    void writeByte(OpcUa_Byte v) { writeLE(v); }
    void writeUInt16(OpcUa_UInt16 v) { writeLE(v); }
    void writeInt32(OpcUa_Int32 v) { writeLE(v); }
    void writeUInt32(OpcUa_UInt32 v) { writeLE(v); }
    void writeInt64(OpcUa_Int64 v) { writeLE(v); }
    // Overwrites 4 bytes written earlier (message sizes known only at the end).
    void patchUInt32(size_t pos, OpcUa_UInt32 v) { std::memcpy(&m_out[pos], &v, 4); }

    // While a Batch lives, the vector is kept larger than what was written and the encoder writes through a
    // cursor, so a field costs a bounds check and a copy instead of a vector insert; when the outermost Batch
    // ends, the vector is cut back to exactly the bytes written. Structures and arrays encode inside one, so
    // callers only ever see the vector at its true size.
    class Batch {
    public:
        explicit Batch(BinaryEncoder& e) : m_e(e) {
            if (m_e.m_batchDepth++ == 0) m_e.startBatch();
        }
        ~Batch() {
            if (--m_e.m_batchDepth == 0) m_e.endBatch();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        BinaryEncoder& m_e;
    };

private:
    // Outside a batch cursor and limit are null, so every write lands here and appends to the vector.
    void appendSlow(const void* data, size_t len);
    void startBatch();
    void endBatch();

    std::vector<OpcUa_Byte>& m_out;
    OpcUa_Byte* m_cursor = nullptr;
    OpcUa_Byte* m_limit = nullptr;
    int m_batchDepth = 0;
};

// Built-in type encoders. Booleans are written as 0 or 1.
void encode(BinaryEncoder& e, bool v);
inline void encodeBoolean(BinaryEncoder& e, OpcUa_Boolean v) { e.writeByte(v ? 1 : 0); }
inline void encode(BinaryEncoder& e, OpcUa_SByte v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_Byte v) { e.writeByte(v); }
inline void encode(BinaryEncoder& e, OpcUa_Int16 v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_UInt16 v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_Int32 v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_UInt32 v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_Int64 v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_UInt64 v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_Float v) { e.writeLE(v); }
inline void encode(BinaryEncoder& e, OpcUa_Double v) { e.writeLE(v); }
void encode(BinaryEncoder& e, const UaString& v);
void encode(BinaryEncoder& e, const UaDateTime& v);
void encode(BinaryEncoder& e, const UaGuid& v);
void encode(BinaryEncoder& e, const UaByteString& v);
void encode(BinaryEncoder& e, const UaXmlElement& v);
void encode(BinaryEncoder& e, const UaNodeId& v);
void encode(BinaryEncoder& e, const UaExpandedNodeId& v);
void encode(BinaryEncoder& e, const UaStatusCode& v);
void encode(BinaryEncoder& e, const UaQualifiedName& v);
void encode(BinaryEncoder& e, const UaLocalizedText& v);
void encode(BinaryEncoder& e, const UaExtensionObject& v);
void encode(BinaryEncoder& e, const UaDataValue& v);
void encode(BinaryEncoder& e, const UaVariant& v);
void encode(BinaryEncoder& e, const UaDiagnosticInfo& v);

}  // namespace uastack::codec
