// Fuzzes the PLC byte image conversions with images, value ranks, data types and dimensions as a controller
// program may send them. An accepted image goes back through the other conversion into a buffer of exactly
// the room given, so ASan sees any write beyond it; images of fixed-width types must come back unchanged.
//   byte 0: value rank (signed, -5 .. 5)   byte 1: data type   byte 2: dimension count (0 .. 4)
//   then 4 bytes per dimension (little-endian), one byte of room for a second, smaller answer, then the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "conversion/UaVariantBytes.h"

namespace {

OpcUa_Int32 DataType(uint8_t selector) {
    if (selector < 240) return selector % 17;  // Null .. XmlElement
    if (selector < 248) return 289;            // Counter
    return -OpcUa_Int32(selector);
}

OpcUa_UInt32 Width(OpcUa_BuiltInType type) {
    switch (type) {
    case OpcUaType_Boolean:
    case OpcUaType_SByte:
    case OpcUaType_Byte: return 1;
    case OpcUaType_Int16:
    case OpcUaType_UInt16: return 2;
    case OpcUaType_Int32:
    case OpcUaType_UInt32:
    case OpcUaType_Float: return 4;
    case OpcUaType_Int64:
    case OpcUaType_UInt64:
    case OpcUaType_Double: return 8;
    default: return 0;
    }
}

// Converts into a fresh block of exactly `room` bytes.
OpcUa_StatusCode ToBytes(const UaVariant& value, OpcUa_UInt32 room, std::vector<uint8_t>* image) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
    OpcUa_UInt32 length = room;
    OpcUa_StatusCode status = UaVariantToBytes(value, out.get(), &length);
    if (status == OpcUa_Good) {
        if (length > room) __builtin_trap();
        image->assign(out.get(), out.get() + length);
    }
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const OpcUa_Int32 valueRank = int8_t(data[0]) % 6;
    const OpcUa_Int32 dataType = DataType(data[1]);
    const size_t dimensionCount = data[2] % 5;
    size_t pos = 3;
    if (size < pos + 4 * dimensionCount + 1) return 0;
    std::vector<OpcUa_UInt32> dimensions;
    for (size_t i = 0; i < dimensionCount; ++i, pos += 4)
        dimensions.push_back(OpcUa_UInt32(data[pos]) | OpcUa_UInt32(data[pos + 1]) << 8 |
                             OpcUa_UInt32(data[pos + 2]) << 16 | OpcUa_UInt32(data[pos + 3]) << 24);
    const OpcUa_UInt32 smallRoom = data[pos++];
    // The image in a block of its own size, so that a read beyond it is caught.
    const size_t length = size - pos;
    std::unique_ptr<uint8_t[]> image(new uint8_t[length]);
    if (length != 0) std::memcpy(image.get(), data + pos, length);

    UaVariant value;
    if (BytesToUaVariant(image.get(), OpcUa_UInt32(length), &value, valueRank, dataType, dimensions) != OpcUa_Good)
        return 0;
    if (value.isEmpty()) return 0;
    if (value.isArray() && OpcUa_UInt64(value.arraySize()) > length) __builtin_trap();  // no more elements than bytes

    std::vector<uint8_t> back;
    if (value.isMatrix() && value.dimensionSize() > 3) {
        // Images may come with more dimensions than answers can carry: such a value never goes back.
        if (ToBytes(value, OpcUa_UInt32(length), &back) == OpcUa_Good) __builtin_trap();
        return 0;
    }
    const OpcUa_UInt32 width = Width(value.type());
    if (width != 0) {
        OpcUa_UInt32 needed = value.isArray() ? OpcUa_UInt32(value.arraySize()) * width : width;
        if (ToBytes(value, needed, &back) != OpcUa_Good || back.size() != needed ||
            (needed != 0 && std::memcmp(back.data(), image.get(), needed) != 0))
            __builtin_trap();
    } else {
        ToBytes(value, OpcUa_UInt32(length), &back);
    }
    ToBytes(value, smallRoom, &back);
    return 0;
}
