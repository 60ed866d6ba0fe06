#pragma once
// ExtensionObject: a structure carried with its encoding NodeId and its encoded body. Bodies of structures the
// stack knows are encoded and decoded by the codec (codec/StructCodec.h); others stay opaque bytes.
#include "uastack/types/UaNodeId.h"

enum class UaExtensionObjectEncoding : OpcUa_Byte { None = 0, Binary = 1, Xml = 2 };

struct UaExtensionObject {
    UaNodeId typeId;  // the encoding NodeId (e.g. ns=0;i=321 for an anonymous identity token)
    UaExtensionObjectEncoding encoding = UaExtensionObjectEncoding::None;
    UaByteString body;

    bool isEmpty() const { return encoding == UaExtensionObjectEncoding::None && typeId.isNull(); }
    bool operator==(const UaExtensionObject& o) const {
        return typeId == o.typeId && encoding == o.encoding && body == o.body;
    }
};
