// PLC byte image -> OPC UA variant, for values that controller programs write by handle, pass to methods or
// send as history. The image comes from the controller program as it is, so every size is checked against it
// in 64 bits and nothing is allocated beyond what its bytes fill.
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "conversion/UaVariantBytes.h"
#include "platform/atl/Conversions.h"
#include "platform/kernel/codepage.h"

namespace {

// The standard DataType Counter, a UInt32 that only scalars use.
const OpcUa_Int32 kCounterDataType = 289;

template <class T>
T ReadLittleEndian(const OpcUa_Byte* p) {
    OpcUa_UInt64 bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= OpcUa_UInt64(p[i]) << (8 * i);
    T value;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&value, &bits, sizeof value);
    } else {
        // Keeps the low bytes: the same bits for integers and IEEE singles alike.
        using Narrow = std::conditional_t<sizeof(T) == 4, OpcUa_UInt32,
                                          std::conditional_t<sizeof(T) == 2, OpcUa_UInt16, OpcUa_Byte>>;
        auto narrow = static_cast<Narrow>(bits);
        std::memcpy(&value, &narrow, sizeof value);
    }
    return value;
}

// ANSI text up to its first NUL, as UTF-8.
bool AnsiText(const OpcUa_Byte* p, OpcUa_UInt32 size, UaString* text) {
    const void* nul = std::memchr(p, 0, size);
    size_t count = nul ? size_t(static_cast<const OpcUa_Byte*>(nul) - p) : size_t(size);
    if (count > size_t(INT_MAX)) return false;
    std::wstring wide(count, L'\0');
    if (count != 0 &&
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p), int(count), &wide[0], int(count)) != int(count))
        return false;
    CW2A utf8(wide.c_str(), CP_UTF8);
    *text = UaString(static_cast<LPCSTR>(utf8) ? static_cast<LPCSTR>(utf8) : "");
    return true;
}

UaDateTime SecondsSince1970(const OpcUa_Byte* p) {
    return UaDateTime(UaDateTime::kUnixEpochTicks +
                      OpcUa_Int64(ReadLittleEndian<OpcUa_UInt32>(p)) * UaDateTime::kTicksPerSecond);
}

template <int Id>
OpcUa_StatusCode FixedScalar(const OpcUa_Byte* data, OpcUa_UInt32 length, UaVariant* out) {
    using T = UaElementType<Id>;
    if (length < sizeof(T)) return OpcUa_BadInternalError;
    out->setScalar<Id>(ReadLittleEndian<T>(data));
    return OpcUa_Good;
}

OpcUa_StatusCode ScalarFromBytes(const OpcUa_Byte* data, OpcUa_UInt32 length, UaVariant* out, OpcUa_Int32 dataType) {
    switch (dataType) {
    case OpcUaType_Boolean: return FixedScalar<OpcUaType_Boolean>(data, length, out);
    case OpcUaType_SByte: return FixedScalar<OpcUaType_SByte>(data, length, out);
    case OpcUaType_Byte: return FixedScalar<OpcUaType_Byte>(data, length, out);
    case OpcUaType_Int16: return FixedScalar<OpcUaType_Int16>(data, length, out);
    case OpcUaType_UInt16: return FixedScalar<OpcUaType_UInt16>(data, length, out);
    case OpcUaType_Int32: return FixedScalar<OpcUaType_Int32>(data, length, out);
    case OpcUaType_UInt32:
    case kCounterDataType: return FixedScalar<OpcUaType_UInt32>(data, length, out);
    case OpcUaType_Int64: return FixedScalar<OpcUaType_Int64>(data, length, out);
    case OpcUaType_UInt64: return FixedScalar<OpcUaType_UInt64>(data, length, out);
    case OpcUaType_Float: return FixedScalar<OpcUaType_Float>(data, length, out);
    case OpcUaType_Double: return FixedScalar<OpcUaType_Double>(data, length, out);
    case OpcUaType_String: {
        UaString text;
        if (!AnsiText(data, length, &text)) return OpcUa_BadInternalError;
        out->setString(text);
        return OpcUa_Good;
    }
    case OpcUaType_DateTime:
        if (length != 4) return OpcUa_BadInternalError;
        out->setDateTime(SecondsSince1970(data));
        return OpcUa_Good;
    case OpcUaType_ByteString: out->setByteString(UaByteString(data, length)); return OpcUa_Good;
    default: out->clear(); return OpcUa_BadTypeMismatch;
    }
}

// The shape an array or matrix target asks for.
struct Shape {
    OpcUa_Int32 valueRank;
    OpcUa_UInt64 count;  // product of the dimensions, saturated at the largest value
    const std::vector<OpcUa_UInt32>& dimensions;
};

template <int Id>
OpcUa_StatusCode Store(std::vector<UaElementType<Id>> elements, const Shape& shape, UaVariant* out) {
    if (shape.valueRank == 1) {
        out->setArray<Id>(std::move(elements));
        return OpcUa_Good;
    }
    std::vector<OpcUa_Int32> dims;
    dims.reserve(shape.dimensions.size());
    for (OpcUa_UInt32 d : shape.dimensions) {
        if (d > OpcUa_UInt32(std::numeric_limits<OpcUa_Int32>::max())) return OpcUa_BadInternalError;
        dims.push_back(OpcUa_Int32(d));
    }
    return out->setMatrix<Id>(std::move(elements), std::move(dims));
}

template <int Id>
OpcUa_StatusCode FixedElements(const OpcUa_Byte* data, OpcUa_UInt32 length, const Shape& shape, UaVariant* out) {
    using T = UaElementType<Id>;
    OpcUa_UInt32 count = length / OpcUa_UInt32(sizeof(T));
    // A one-dimensional array follows the bytes; a matrix whose bytes give another count would travel with
    // dimensions that do not describe its elements.
    if (shape.valueRank >= 2 && count != shape.count) return OpcUa_BadInternalError;
    std::vector<T> elements(count);
    for (OpcUa_UInt32 i = 0; i < count; ++i) elements[i] = ReadLittleEndian<T>(data + OpcUa_UInt64(i) * sizeof(T));
    return Store<Id>(std::move(elements), shape, out);
}

// String and ByteString elements: equal slots, each at least one byte, so a dimension product that the
// image cannot fill is refused before anything is allocated for it.
template <int Id, class MakeElement>
OpcUa_StatusCode SlotElements(const OpcUa_Byte* data, OpcUa_UInt32 length, const Shape& shape, UaVariant* out,
                              MakeElement make) {
    if (shape.count > length) return OpcUa_BadInternalError;
    OpcUa_UInt64 slot = length / shape.count;
    std::vector<UaElementType<Id>> elements(size_t(shape.count));
    for (OpcUa_UInt64 i = 0; i < shape.count; ++i)
        if (!make(data + i * slot, OpcUa_UInt32(slot), &elements[size_t(i)])) return OpcUa_BadInternalError;
    return Store<Id>(std::move(elements), shape, out);
}

OpcUa_StatusCode DateTimeElements(const OpcUa_Byte* data, OpcUa_UInt32 length, const Shape& shape, UaVariant* out) {
    if (length / shape.count != 4) return OpcUa_BadInternalError;
    std::vector<UaDateTime> elements(size_t(shape.count));
    for (OpcUa_UInt64 i = 0; i < shape.count; ++i) elements[size_t(i)] = SecondsSince1970(data + 4 * i);
    return Store<OpcUaType_DateTime>(std::move(elements), shape, out);
}

OpcUa_StatusCode ArrayFromBytes(const OpcUa_Byte* data, OpcUa_UInt32 length, UaVariant* out, OpcUa_Int32 dataType,
                                const Shape& shape) {
    switch (dataType) {
    case OpcUaType_Boolean: return FixedElements<OpcUaType_Boolean>(data, length, shape, out);
    case OpcUaType_SByte: return FixedElements<OpcUaType_SByte>(data, length, shape, out);
    case OpcUaType_Byte: return FixedElements<OpcUaType_Byte>(data, length, shape, out);
    case OpcUaType_Int16: return FixedElements<OpcUaType_Int16>(data, length, shape, out);
    case OpcUaType_UInt16: return FixedElements<OpcUaType_UInt16>(data, length, shape, out);
    case OpcUaType_Int32: return FixedElements<OpcUaType_Int32>(data, length, shape, out);
    case OpcUaType_UInt32: return FixedElements<OpcUaType_UInt32>(data, length, shape, out);
    case OpcUaType_Int64: return FixedElements<OpcUaType_Int64>(data, length, shape, out);
    case OpcUaType_UInt64: return FixedElements<OpcUaType_UInt64>(data, length, shape, out);
    case OpcUaType_Float: return FixedElements<OpcUaType_Float>(data, length, shape, out);
    case OpcUaType_Double: return FixedElements<OpcUaType_Double>(data, length, shape, out);
    case OpcUaType_String:
        return SlotElements<OpcUaType_String>(data, length, shape, out, AnsiText);
    case OpcUaType_DateTime: return DateTimeElements(data, length, shape, out);
    case OpcUaType_ByteString:
        return SlotElements<OpcUaType_ByteString>(
            data, length, shape, out, [](const OpcUa_Byte* p, OpcUa_UInt32 size, UaByteString* element) {
                *element = UaByteString(p, size);
                return true;
            });
    default: out->clear(); return OpcUa_BadTypeMismatch;
    }
}

// 0 when any dimension is 0; the largest value when the product does not fit 64 bits.
OpcUa_UInt64 ElementCount(const std::vector<OpcUa_UInt32>& dimensions) {
    OpcUa_UInt64 count = 1;
    bool saturated = false;
    for (OpcUa_UInt32 d : dimensions) {
        if (d == 0) return 0;
        if (!saturated && __builtin_mul_overflow(count, OpcUa_UInt64(d), &count)) saturated = true;
    }
    return saturated ? std::numeric_limits<OpcUa_UInt64>::max() : count;
}

// Width of a fixed-width type's image and element; 0 for the other types.
OpcUa_UInt32 FixedWidth(OpcUa_Int32 dataType) {
    switch (dataType) {
    case OpcUaType_Boolean:
    case OpcUaType_SByte:
    case OpcUaType_Byte: return 1;
    case OpcUaType_Int16:
    case OpcUaType_UInt16: return 2;
    case OpcUaType_Int32:
    case OpcUaType_UInt32:
    case kCounterDataType:
    case OpcUaType_Float: return 4;
    case OpcUaType_Int64:
    case OpcUaType_UInt64:
    case OpcUaType_Double: return 8;
    default: return 0;
    }
}

// What an allocation of n bytes takes from the allocator: a header, rounded up to 16, at least 32 bytes.
OpcUa_UInt64 HeapBlock(OpcUa_UInt64 n) { return n == 0 ? 0 : std::max<OpcUa_UInt64>(32, (n + 8 + 15) / 16 * 16); }

}  // namespace

OpcUa_StatusCode BytesToUaVariant(const OpcUa_Byte* data, OpcUa_UInt32 length, UaVariant* out,
                                  OpcUa_Int32 valueRank, OpcUa_Int32 dataType,
                                  const std::vector<OpcUa_UInt32>& dimensions) {
    if (data == nullptr || out == nullptr) return OpcUa_BadInternalError;
    if (valueRank == OpcUa_ValueRanks_Scalar) return ScalarFromBytes(data, length, out, dataType);
    if (valueRank < 1) return OpcUa_BadNotSupported;
    // A matrix cannot travel without its dimension list.
    if (valueRank >= 2 && dimensions.empty()) return OpcUa_BadInternalError;
    Shape shape{valueRank, ElementCount(dimensions), dimensions};
    if (shape.count == 0) {
        out->clear();
        return OpcUa_Good;
    }
    return ArrayFromBytes(data, length, out, dataType, shape);
}

OpcUa_UInt64 BytesToUaVariantSize(OpcUa_UInt32 length, OpcUa_Int32 valueRank, OpcUa_Int32 dataType,
                                  const std::vector<OpcUa_UInt32>& dimensions) {
    const bool scalar = valueRank == OpcUa_ValueRanks_Scalar;
    if (!scalar && valueRank < 1) return 0;
    const OpcUa_UInt64 count = scalar ? 1 : ElementCount(dimensions);
    // The conversion refuses more slots than bytes.
    if (count == 0 || (!scalar && count > length && !FixedWidth(dataType))) return 0;
    const OpcUa_UInt64 slot = length / count;
    switch (dataType) {
    case OpcUaType_String:
        // UTF-8 of ANSI text: up to three bytes a character, and the NUL.
        return count * (sizeof(UaString) + HeapBlock(3 * slot + 1));
    case OpcUaType_ByteString: return count * (sizeof(UaByteString) + HeapBlock(slot));
    case OpcUaType_DateTime: return count * sizeof(UaDateTime);
    default: {
        const OpcUa_UInt32 width = FixedWidth(dataType);
        if (width == 0) return 0;
        return scalar ? width : OpcUa_UInt64(length / width) * width;
    }
    }
}
