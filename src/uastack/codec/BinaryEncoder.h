#pragma once
// Writes OPC UA binary encoding (little-endian) of the built-in types into a byte vector.
#include <cstring>
#include <vector>

#include "uastack/types/UaDataValue.h"

namespace uastack::codec {

class BinaryEncoder {
public:
    explicit BinaryEncoder(std::vector<OpcUa_Byte>& out) : m_out(out) {}

    size_t position() const { return m_out.size(); }
    std::vector<OpcUa_Byte>& buffer() { return m_out; }

    void writeRaw(const void* data, size_t len) {
        const auto* p = static_cast<const OpcUa_Byte*>(data);
        m_out.insert(m_out.end(), p, p + len);
    }
    template <class T>
    void writeLE(T v) {
        OpcUa_Byte b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));  // hosts are little-endian (checked in BinaryEncoder.cpp)
        writeRaw(b, sizeof(T));
    }
    void writeByte(OpcUa_Byte v) { m_out.push_back(v); }
    void writeUInt16(OpcUa_UInt16 v) { writeLE(v); }
    void writeInt32(OpcUa_Int32 v) { writeLE(v); }
    void writeUInt32(OpcUa_UInt32 v) { writeLE(v); }
    void writeInt64(OpcUa_Int64 v) { writeLE(v); }
    // Overwrites 4 bytes written earlier (message sizes known only at the end).
    void patchUInt32(size_t pos, OpcUa_UInt32 v) { std::memcpy(&m_out[pos], &v, 4); }

private:
    std::vector<OpcUa_Byte>& m_out;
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
