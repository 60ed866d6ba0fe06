/*
 * Provides the slow paths of BinaryEncoder and the encoders of the built-in types whose shape
 * varies. Outside a Batch, cursor and limit are null, so every write falls into appendSlow and is
 * appended to the vector. Inside one, startBatch resizes the vector past the written bytes, writes
 * go through the cursor, grow enlarges the vector when room runs out, and endBatch cuts it back to
 * the cursor. Types with optional fields compute a mask from what is set, write it, then write the
 * set fields in the order the decoder reads them.
 */
#include "uastack/codec/BinaryEncoder.h"

#include <algorithm>

namespace uastack::codec {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the codec copies numbers as they are in memory");

namespace {
// Spare room a batch starts with; it grows by at least what is already written, so appends stay amortised.
constexpr size_t kMinBatchRoom = 256;
}  // namespace

// Outside a batch, writeRaw's room check (limit minus cursor is 0) always sends writes here;
// inside one, this path runs only when the spare room is too small.
void BinaryEncoder::appendSlow(const void* data, size_t len) {
    const auto* p = static_cast<const OpcUa_Byte*>(data);
    if (m_batchDepth == 0) {
        m_store.append(m_store.vector, p, len);
        return;
    }
    grow(len);
    std::memcpy(m_cursor, p, len);
    m_cursor += len;
}

void BinaryEncoder::grow(size_t len) {
    // Take at least what the vector already has allocated (a buffer reused across messages keeps its size), and
    // grow by at least what is written, so appends stay amortised.
    const size_t written = position();
    // Suppose written is 1000, capacity 4096 and len 10: room is max(10, 1000, 256, 3096) = 3096,
    // so the vector grows to 4096 without reallocating. With capacity 1000, room is 1000 and the
    // size doubles to 2000.
    const size_t room = std::max({len, written, kMinBatchRoom, m_store.capacity(m_store.vector) - written});
    // resize may move the data, so all three pointers are rebuilt from the returned pointer, and
    // any pointer returned by reserve() before this call becomes stale.
    m_begin = m_store.resize(m_store.vector, written + room);
    m_cursor = m_begin + written;
    m_limit = m_begin + written + room;
}

void BinaryEncoder::startBatch() {
    // The batch starts at the vector's current size, so earlier bytes are kept and the cursor
    // continues after them.
    const size_t written = m_store.size(m_store.vector);
    m_begin = m_store.resize(m_store.vector, written + kMinBatchRoom);
    m_cursor = m_begin + written;
    m_limit = m_begin + written + kMinBatchRoom;
}

void BinaryEncoder::endBatch() {
    // Cutting the vector back to cursor minus begin drops the spare room; nulling the pointers
    // sends later writes to appendSlow again.
    m_store.resize(m_store.vector, static_cast<size_t>(m_cursor - m_begin));
    m_begin = m_cursor = m_limit = nullptr;
}

void encode(BinaryEncoder& e, bool v) { e.writeByte(v ? 1 : 0); }

static void encodeBytes(BinaryEncoder& e, bool isNull, const void* data, size_t len) {
    // Null is written as length -1 with no bytes, and otherwise the Int32 length is followed by
    // the bytes.
    if (isNull) {
        e.writeInt32(-1);
        return;
    }
    e.writeInt32(static_cast<OpcUa_Int32>(len));
    e.writeRaw(data, len);
}

void encode(BinaryEncoder& e, const UaString& v) { encodeBytes(e, v.isNull(), v.str().data(), v.str().size()); }
void encode(BinaryEncoder& e, const UaDateTime& v) { e.writeInt64(v.ticks()); }

void encode(BinaryEncoder& e, const UaGuid& v) {
    e.writeUInt32(v.data1);
    e.writeUInt16(v.data2);
    e.writeUInt16(v.data3);
    e.writeRaw(v.data4, 8);
}

void encode(BinaryEncoder& e, const UaByteString& v) { encodeBytes(e, v.isNull(), v.data(), v.bytes().size()); }
void encode(BinaryEncoder& e, const UaXmlElement& v) { encode(e, v.value); }

// Writes a NodeId with extra flag bits in the encoding byte (used by ExpandedNodeId).
static void encodeNodeId(BinaryEncoder& e, const UaNodeId& v, OpcUa_Byte flags) {
    // Numeric ids use the shortest form through putNumericNodeId. The other kinds always write a
    // 16-bit namespace, and flags are ORed into their encoding byte.
    switch (v.identifierType()) {
        case OpcUa_IdentifierType_Numeric: {
            // The common kind, written as one block in its shortest form.
            OpcUa_Byte b[kMaxNumericNodeIdSize];
            const OpcUa_Byte* end = putNumericNodeId(b, v.namespaceIndex(), v.identifierNumeric(), flags);
            e.writeRaw(b, static_cast<size_t>(end - b));
            break;
        }
        case OpcUa_IdentifierType_String:
            e.writeByte(0x03 | flags);
            e.writeUInt16(v.namespaceIndex());
            encode(e, v.identifierString());
            break;
        case OpcUa_IdentifierType_Guid:
            e.writeByte(0x04 | flags);
            e.writeUInt16(v.namespaceIndex());
            encode(e, v.identifierGuid());
            break;
        case OpcUa_IdentifierType_Opaque:
            e.writeByte(0x05 | flags);
            e.writeUInt16(v.namespaceIndex());
            encode(e, v.identifierOpaque());
            break;
    }
}

void encode(BinaryEncoder& e, const UaNodeId& v) { encodeNodeId(e, v, 0); }

void encode(BinaryEncoder& e, const UaExpandedNodeId& v) {
    OpcUa_Byte flags = 0;
    // An empty URI and server index 0 are omitted, and the decoder restores exactly these defaults
    // when the bits are clear.
    if (!v.namespaceUri().isEmpty()) flags |= 0x80;
    if (v.serverIndex() != 0) flags |= 0x40;
    encodeNodeId(e, v.nodeId(), flags);
    if (flags & 0x80) encode(e, v.namespaceUri());
    if (flags & 0x40) e.writeUInt32(v.serverIndex());
}

void encode(BinaryEncoder& e, const UaStatusCode& v) { e.writeUInt32(v.code); }

void encode(BinaryEncoder& e, const UaQualifiedName& v) {
    e.writeUInt16(v.namespaceIndex());
    encode(e, v.name());
}

void encode(BinaryEncoder& e, const UaLocalizedText& v) {
    OpcUa_Byte mask = 0;
    // The bits test for null, not empty, so an empty string is still written.
    if (!v.locale().isNull()) mask |= 0x01;
    if (!v.text().isNull()) mask |= 0x02;
    e.writeByte(mask);
    if (mask & 0x01) encode(e, v.locale());
    if (mask & 0x02) encode(e, v.text());
}

void encode(BinaryEncoder& e, const UaExtensionObject& v) {
    encode(e, v.typeId);
    e.writeByte(static_cast<OpcUa_Byte>(v.encoding));
    if (v.encoding != UaExtensionObjectEncoding::None) encode(e, v.body.isNull() ? UaByteString(nullptr, 0) : v.body);
}

void encode(BinaryEncoder& e, const UaDataValue& v) {
    OpcUa_Byte mask = 0;
    // A Good status, null timestamps and zero picoseconds are left out, and the decoder rebuilds
    // these same values.
    if (!v.value().isEmpty()) mask |= 0x01;
    if (v.statusCode() != OpcUa_Good) mask |= 0x02;
    if (!v.sourceTimestamp().isNull()) mask |= 0x04;
    if (!v.serverTimestamp().isNull()) mask |= 0x08;
    if (v.sourcePicoseconds() != 0) mask |= 0x10;
    if (v.serverPicoseconds() != 0) mask |= 0x20;
    e.writeByte(mask);
    if (mask & 0x01) encode(e, v.value());
    if (mask & 0x02) e.writeUInt32(v.statusCode());
    if (mask & 0x04) encode(e, v.sourceTimestamp());
    // Source picoseconds follow the source timestamp and come before the server timestamp,
    // matching the decoder's read order.
    if (mask & 0x10) e.writeUInt16(v.sourcePicoseconds());
    if (mask & 0x08) encode(e, v.serverTimestamp());
    if (mask & 0x20) e.writeUInt16(v.serverPicoseconds());
}

void encode(BinaryEncoder& e, const UaDiagnosticInfo& v) {
    OpcUa_Byte mask = 0;
    // A negative index means absent.
    if (v.symbolicId >= 0) mask |= 0x01;
    if (v.namespaceUri >= 0) mask |= 0x02;
    if (v.localizedText >= 0) mask |= 0x04;
    if (v.locale >= 0) mask |= 0x08;
    if (!v.additionalInfo.isNull()) mask |= 0x10;
    if (v.hasInnerStatusCode) mask |= 0x20;
    if (v.inner) mask |= 0x40;
    e.writeByte(mask);
    if (mask & 0x01) e.writeInt32(v.symbolicId);
    if (mask & 0x02) e.writeInt32(v.namespaceUri);
    // Locale (0x08) is written before localizedText (0x04), the order the decoder expects.
    if (mask & 0x08) e.writeInt32(v.locale);
    if (mask & 0x04) e.writeInt32(v.localizedText);
    if (mask & 0x10) encode(e, v.additionalInfo);
    if (mask & 0x20) e.writeUInt32(v.innerStatusCode);
    // This recurses once for each inner level.
    if (mask & 0x40) encode(e, *v.inner);
}

}  // namespace uastack::codec
