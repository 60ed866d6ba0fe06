#pragma once
// Packs a described structure into an ExtensionObject (binary body) and back.
#include "uastack/codec/StructCodec.h"

namespace uastack::codec {

template <class T>
UaExtensionObject toExtensionObject(const T& value) {
    UaExtensionObject eo;
    eo.typeId = UaNodeId(T::description().binaryEncodingId, 0);
    eo.encoding = UaExtensionObjectEncoding::Binary;
    std::vector<OpcUa_Byte> body;
    BinaryEncoder e(body);
    encodeValue(e, value);
    eo.body = UaByteString(std::move(body));
    return eo;
}

// BadDecodingError when the object is not a binary body of T or its body does not decode completely.
template <class T>
OpcUa_StatusCode fromExtensionObject(const UaExtensionObject& eo, T& value) {
    if (eo.encoding != UaExtensionObjectEncoding::Binary || eo.typeId != UaNodeId(T::description().binaryEncodingId, 0))
        return OpcUa_BadDecodingError;
    BinaryDecoder d(eo.body.data(), eo.body.bytes().size());
    if (!decodeValue(d, value)) return d.status();
    return d.remaining() == 0 ? OpcUa_Good : OpcUa_BadDecodingError;
}

}  // namespace uastack::codec
