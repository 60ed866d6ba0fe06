#pragma once
// Writes OPC UA binary encoding (little-endian) of the built-in types into a byte vector.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "uastack/types/UaDataValue.h"

namespace uastack::codec {

// Bytes are made but not zeroed when a vector of this allocator grows: a send buffer reused for every message
// is overwritten anyway, and clearing it again each time costs as much as the encoding itself.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}  // NOLINT
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A byte vector for buffers that are written over again and again (the channel's send buffer): its growth does
// not zero the new bytes (resize leaves them undefined until written).
using SendBuffer = std::vector<OpcUa_Byte, UninitializedAllocator<OpcUa_Byte>>;

class BinaryEncoder {
public:
    // Writes into a plain byte vector or into a SendBuffer, appending to what it holds.
    explicit BinaryEncoder(std::vector<OpcUa_Byte>& out) : m_store(storeOf(out)) {}
    explicit BinaryEncoder(SendBuffer& out) : m_store(storeOf(out)) {}
    BinaryEncoder(const BinaryEncoder&) = delete;
    BinaryEncoder& operator=(const BinaryEncoder&) = delete;

    // Bytes written so far (the vector's size, except inside a Batch where the vector holds spare room).
    size_t position() const {
        return m_batchDepth ? static_cast<size_t>(m_cursor - m_begin) : m_store.size(m_store.vector);
    }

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
    void patchUInt32(size_t pos, OpcUa_UInt32 v) {
        std::memcpy((m_batchDepth ? m_begin : m_store.data(m_store.vector)) + pos, &v, 4);
    }

    // For encoders of whole structures: at least len bytes of room at the returned position, which the caller
    // fills and then hands back with commit(end). Only inside a Batch.
    OpcUa_Byte* reserve(size_t len) {
        if (static_cast<size_t>(m_limit - m_cursor) < len) grow(len);
        return m_cursor;
    }
    void commit(OpcUa_Byte* end) { m_cursor = end; }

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
    // The vector written into, whichever allocator it has; used only where the vector changes size.
    struct Store {
        void* vector;
        size_t (*size)(const void*);
        size_t (*capacity)(const void*);
        OpcUa_Byte* (*data)(void*);
        OpcUa_Byte* (*resize)(void*, size_t);  // returns the data pointer afterwards
        void (*append)(void*, const OpcUa_Byte*, size_t);
    };
    template <class Vector>
    static Store storeOf(Vector& v) {
        return {&v, [](const void* p) { return static_cast<const Vector*>(p)->size(); },
                [](const void* p) { return static_cast<const Vector*>(p)->capacity(); },
                [](void* p) { return static_cast<Vector*>(p)->data(); },
                [](void* p, size_t n) {
                    auto* vec = static_cast<Vector*>(p);
                    vec->resize(n);
                    return vec->data();
                },
                [](void* p, const OpcUa_Byte* data, size_t n) {
                    auto* vec = static_cast<Vector*>(p);
                    vec->insert(vec->end(), data, data + n);
                }};
    }

    // Outside a batch cursor and limit are null, so every write lands here and appends to the vector.
    void appendSlow(const void* data, size_t len);
    // Makes room for at least len more bytes inside a batch.
    void grow(size_t len);
    void startBatch();
    void endBatch();

    Store m_store;
    OpcUa_Byte* m_begin = nullptr;
    OpcUa_Byte* m_cursor = nullptr;
    OpcUa_Byte* m_limit = nullptr;
    int m_batchDepth = 0;
};

// Writes a numeric NodeId in its shortest form (2, 4 or 7 bytes) at p, with extra flag bits in the encoding byte
// (ExpandedNodeId uses them); returns the end.
inline OpcUa_Byte* putNumericNodeId(OpcUa_Byte* p, OpcUa_UInt16 ns, OpcUa_UInt32 id, OpcUa_Byte flags) {
    if (ns == 0 && id <= 0xFF) {
        p[0] = flags;
        p[1] = static_cast<OpcUa_Byte>(id);
        return p + 2;
    }
    if (ns <= 0xFF && id <= 0xFFFF) {
        p[0] = static_cast<OpcUa_Byte>(0x01 | flags);
        p[1] = static_cast<OpcUa_Byte>(ns);
        p[2] = static_cast<OpcUa_Byte>(id);
        p[3] = static_cast<OpcUa_Byte>(id >> 8);
        return p + 4;
    }
    p[0] = static_cast<OpcUa_Byte>(0x02 | flags);
    std::memcpy(p + 1, &ns, 2);
    std::memcpy(p + 3, &id, 4);
    return p + 7;
}
constexpr size_t kMaxNumericNodeIdSize = 7;

// Writes a String or ByteString body (Int32 length, -1 for null, then the bytes) at p; returns the end.
inline OpcUa_Byte* putBytes(OpcUa_Byte* p, bool isNull, const void* data, size_t len) {
    if (isNull) len = 0;
    const OpcUa_Int32 n = isNull ? -1 : static_cast<OpcUa_Int32>(len);
    std::memcpy(p, &n, 4);
    if (len) std::memcpy(p + 4, data, len);
    return p + 4 + len;
}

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
