#include "uastack/codec/StructCodec.h"

namespace uastack::codec {

void encodeStruct(BinaryEncoder& e, const StructDescription& desc, const void* object) {
    BinaryEncoder::Batch batch(e);
    for (size_t i = 0; i < desc.fieldCount; ++i) desc.fields[i].encode(e, object);
}

bool decodeStruct(BinaryDecoder& d, const StructDescription& desc, void* object) {
    // Structures nest (a response holds arrays of results holding arrays of variants), so they count as depth.
    if (!d.enter()) return false;
    for (size_t i = 0; i < desc.fieldCount; ++i)
        if (!desc.fields[i].decode(d, object)) return false;
    d.leave();
    return true;
}

}  // namespace uastack::codec
