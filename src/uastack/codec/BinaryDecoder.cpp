/*
 * Decodes the OPC UA binary built-in types, reading fields in wire order and returning false at
 * the first failed read. A failure calls fail(), which moves the cursor to the end, so every later
 * read in the same chain fails too and the first status is kept. Lengths go through readLength,
 * which bounds them by the bytes left and charges their memory through charge() to the per-message
 * budget and the optional shared reserve. Nested values bracket their decoding with enter() and
 * leave() so nesting stays within maxDepth, and minEncodedSize gives per-element lower bounds for
 * array length checks.
 */
#include "uastack/codec/BinaryDecoder.h"

namespace uastack::codec {

// The local budget is checked first and the shared reserve second; m_budget drops only when both
// accept, so a refusal leaves it untouched, and a zero charge never touches the reserve.
bool BinaryDecoder::charge(size_t bytes) {
    if (bytes > m_budget) return fail(OpcUa_BadEncodingLimitsExceeded);
    if (bytes != 0 && m_limits.reserve && !m_limits.reserve->take(bytes)) return fail(OpcUa_BadEncodingLimitsExceeded);
    m_budget -= bytes;
    return true;
}

// A length of -1 means null and is charged nothing; any other negative fails. A count must fit in
// the bytes left: with 100 bytes left and minElementSize 8, at most 12 elements pass, so a claimed
// million fails before anything is allocated. Only then is count times memSize charged, and a
// minElementSize of 0 counts as 1.
bool BinaryDecoder::readLength(OpcUa_Int32& n, size_t minElementSize, size_t memSize) {
    if (!readLE(n)) return false;
    if (n == -1) return true;
    if (n < 0) return fail();
    if (static_cast<size_t>(n) > remaining() / (minElementSize ? minElementSize : 1)) return fail();
    return charge(static_cast<size_t>(n) * memSize);
}

bool decode(BinaryDecoder& d, bool& v) {
    OpcUa_Byte b = 0;
    if (!d.readLE(b)) return false;
    v = b != 0;
    return true;
}

bool decode(BinaryDecoder& d, UaString& v) {
    OpcUa_Int32 n;
    if (!d.readLength(n, 1, 1)) return false;
    if (n < 0) {
        v.clear();
        return true;
    }
    // readLength has already checked these n bytes against remaining(), so the copy reads only
    // bytes that exist, and skip then moves past them.
    v.assign(reinterpret_cast<const char*>(d.current()), static_cast<size_t>(n));
    return d.skip(static_cast<size_t>(n));
}

bool decode(BinaryDecoder& d, UaDateTime& v) {
    OpcUa_Int64 t;
    if (!d.readLE(t)) return false;
    v = UaDateTime(t);
    return true;
}

// Three little-endian integers and 8 raw bytes make 16 bytes, the size minEncodedSize gives for a
// Guid.
bool decode(BinaryDecoder& d, UaGuid& v) {
    return d.readLE(v.data1) && d.readLE(v.data2) && d.readLE(v.data3) && d.readRaw(v.data4, 8);
}

bool decode(BinaryDecoder& d, UaByteString& v) {
    OpcUa_Int32 n;
    if (!d.readLength(n, 1, 1)) return false;
    if (n < 0) {
        v.clear();
        return true;
    }
    v.assign(d.current(), static_cast<size_t>(n));
    return d.skip(static_cast<size_t>(n));
}

bool decode(BinaryDecoder& d, UaXmlElement& v) { return decode(d, v.value); }

// Reads a NodeId body after its encoding byte (whose flag bits the caller has taken off).
static bool decodeNodeIdBody(BinaryDecoder& d, OpcUa_Byte kind, UaNodeId& v) {
    // Kind 0 is namespace 0 with a one-byte id, kind 1 a one-byte namespace with a 16-bit id, and
    // kind 2 a 16-bit namespace with a 32-bit id. Kinds 3 to 5 take a 16-bit namespace followed by
    // a String, Guid or ByteString, and any other kind fails.
    switch (kind) {
        case 0x00: {
            OpcUa_Byte id;
            if (!d.readLE(id)) return false;
            v = UaNodeId(id, 0);
            return true;
        }
        case 0x01: {
            OpcUa_Byte ns;
            OpcUa_UInt16 id;
            if (!d.readLE(ns) || !d.readLE(id)) return false;
            v = UaNodeId(id, ns);
            return true;
        }
        case 0x02: {
            OpcUa_UInt16 ns;
            OpcUa_UInt32 id;
            if (!d.readLE(ns) || !d.readLE(id)) return false;
            v = UaNodeId(id, ns);
            return true;
        }
        case 0x03: {
            OpcUa_UInt16 ns;
            UaString id;
            if (!d.readLE(ns) || !decode(d, id)) return false;
            v = UaNodeId(id, ns);
            return true;
        }
        case 0x04: {
            OpcUa_UInt16 ns;
            UaGuid id;
            if (!d.readLE(ns) || !decode(d, id)) return false;
            v = UaNodeId(id, ns);
            return true;
        }
        case 0x05: {
            OpcUa_UInt16 ns;
            UaByteString id;
            if (!d.readLE(ns) || !decode(d, id)) return false;
            v = UaNodeId(id, ns);
            return true;
        }
        default: return d.fail();
    }
}

bool decode(BinaryDecoder& d, UaNodeId& v) {
    OpcUa_Byte kind;
    if (!d.readLE(kind)) return false;
    if (kind & 0xC0) return d.fail();  // expanded flags are not allowed in a plain NodeId
    return decodeNodeIdBody(d, kind, v);
}

bool decode(BinaryDecoder& d, UaExpandedNodeId& v) {
    OpcUa_Byte kind;
    if (!d.readLE(kind)) return false;
    UaNodeId id;
    // The low six bits select the body. Bit 0x80 adds a namespace URI string after it and 0x40 a
    // UInt32 server index; absent parts stay empty or 0. For example, 0xC1 reads a four-byte
    // numeric body, then the URI, then the index.
    if (!decodeNodeIdBody(d, kind & 0x3F, id)) return false;
    UaString uri;
    OpcUa_UInt32 server = 0;
    if ((kind & 0x80) && !decode(d, uri)) return false;
    if ((kind & 0x40) && !d.readLE(server)) return false;
    v = UaExpandedNodeId(id, uri, server);
    return true;
}

bool decode(BinaryDecoder& d, UaStatusCode& v) { return d.readLE(v.code); }

bool decode(BinaryDecoder& d, UaQualifiedName& v) {
    OpcUa_UInt16 ns;
    UaString name;
    if (!d.readLE(ns) || !decode(d, name)) return false;
    v = UaQualifiedName(name, ns);
    return true;
}

bool decode(BinaryDecoder& d, UaLocalizedText& v) {
    OpcUa_Byte mask;
    if (!d.readLE(mask)) return false;
    // Only 0x01 (locale) and 0x02 (text) are defined, and any other bit fails instead of being
    // ignored.
    if (mask & ~0x03) return d.fail();
    UaString locale, text;
    if ((mask & 0x01) && !decode(d, locale)) return false;
    if ((mask & 0x02) && !decode(d, text)) return false;
    v = UaLocalizedText(locale, text);
    return true;
}

bool decode(BinaryDecoder& d, UaExtensionObject& v) {
    OpcUa_Byte enc;
    if (!decode(d, v.typeId) || !d.readLE(enc)) return false;
    // Encoding 0 has no body and 1 or 2 carry one as a ByteString; a value above 2 fails.
    if (enc > 2) return d.fail();
    v.encoding = static_cast<UaExtensionObjectEncoding>(enc);
    if (enc == 0) {
        v.body.clear();
        return true;
    }
    return decode(d, v.body);
}

bool decode(BinaryDecoder& d, UaDataValue& v) {
    OpcUa_Byte mask;
    if (!d.readLE(mask)) return false;
    // Bits 0x40 and 0x80 are undefined and fail.
    if (mask & 0xC0) return d.fail();
    if (mask & 0x01) {
        // leave() is skipped on failure because the decoder has already stopped.
        if (!d.enter() || !decode(d, v.value())) return false;
        d.leave();
    } else {
        v.value().clear();
    }
    // The parts after the value have fixed sizes: one length check covers them all.
    const size_t tail = (mask & 0x02 ? 4 : 0) + (mask & 0x04 ? 8 : 0) + (mask & 0x10 ? 2 : 0) +
                        (mask & 0x08 ? 8 : 0) + (mask & 0x20 ? 2 : 0);
    // For example, mask 0x3E needs 4+8+2+8+2 = 24 bytes.
    if (d.remaining() < tail) return d.fail();
    const OpcUa_Byte* p = d.current();
    OpcUa_UInt32 status = OpcUa_Good;
    OpcUa_Int64 src = 0, srv = 0;
    OpcUa_UInt16 srcPico = 0, srvPico = 0;
    auto take = [&p](auto& field) {
        std::memcpy(&field, p, sizeof field);
        p += sizeof field;
    };
    // The wire order puts source picoseconds (0x10) before the server timestamp (0x08), so the
    // order differs from the bit order; fields that are absent keep Good and 0.
    if (mask & 0x02) take(status);
    if (mask & 0x04) take(src);
    if (mask & 0x10) take(srcPico);
    if (mask & 0x08) take(srv);
    if (mask & 0x20) take(srvPico);
    // This cannot fail, since remaining() was checked against tail.
    d.skip(tail);
    v.setStatusCode(status);
    v.setSourceTimestamp(UaDateTime(src));
    v.setServerTimestamp(UaDateTime(srv));
    v.setSourcePicoseconds(srcPico);
    v.setServerPicoseconds(srvPico);
    return true;
}

bool decode(BinaryDecoder& d, UaDiagnosticInfo& v) {
    OpcUa_Byte mask;
    if (!d.readLE(mask)) return false;
    if (mask & 0x80) return d.fail();
    // Resetting v first gives every absent field its default value.
    v = UaDiagnosticInfo();
    if ((mask & 0x01) && !d.readLE(v.symbolicId)) return false;
    if ((mask & 0x02) && !d.readLE(v.namespaceUri)) return false;
    // Locale (0x08) comes before localizedText (0x04) on the wire, the same order the encoder
    // writes.
    if ((mask & 0x08) && !d.readLE(v.locale)) return false;
    if ((mask & 0x04) && !d.readLE(v.localizedText)) return false;
    if ((mask & 0x10) && !decode(d, v.additionalInfo)) return false;
    if (mask & 0x20) {
        v.hasInnerStatusCode = true;
        if (!d.readLE(v.innerStatusCode)) return false;
    }
    if (mask & 0x40) {
        // Each nested info costs one depth level and sizeof(UaDiagnosticInfo) of budget, so
        // maxDepth caps the length of the chain.
        if (!d.enter() || !d.charge(sizeof(UaDiagnosticInfo))) return false;
        auto inner = std::make_shared<UaDiagnosticInfo>();
        if (!decode(d, *inner)) return false;
        d.leave();
        v.inner = std::move(inner);
    }
    return true;
}

// Strings count 4 bytes (the length alone), a NodeId 2 (its two-byte form), a QualifiedName 6 (2
// for the namespace and 4 for the length), and an ExtensionObject 3 (a two-byte NodeId and the
// encoding byte). Unlisted types count 1, which keeps the bound loose without rejecting valid
// data.
size_t minEncodedSize(int t) {
    switch (t) {
        case OpcUaType_Boolean: case OpcUaType_SByte: case OpcUaType_Byte: return 1;
        case OpcUaType_Int16: case OpcUaType_UInt16: return 2;
        case OpcUaType_Int32: case OpcUaType_UInt32: case OpcUaType_Float: case OpcUaType_StatusCode: return 4;
        case OpcUaType_Int64: case OpcUaType_UInt64: case OpcUaType_Double: case OpcUaType_DateTime: return 8;
        case OpcUaType_Guid: return 16;
        case OpcUaType_String: case OpcUaType_ByteString: case OpcUaType_XmlElement: return 4;
        case OpcUaType_NodeId: case OpcUaType_ExpandedNodeId: return 2;
        case OpcUaType_QualifiedName: return 6;
        case OpcUaType_ExtensionObject: return 3;
        default: return 1;
    }
}

}  // namespace uastack::codec
