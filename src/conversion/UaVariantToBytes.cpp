// OPC UA variant -> PLC byte image, for values answered to controller programs (reads by handle, method call
// outputs). Sizes are tested in 64 bits before any value is read.
#include <cstring>
#include <type_traits>

#include "conversion/UaVariantBytes.h"

namespace {

// 2106-02-06 06:28:15, the last second whose count since 1970 a scalar answers (one day below the 32-bit limit).
const OpcUa_Int64 kLatestScalarDateTime = 0x02364795AA3C2980LL;

// Copies the value's bytes into a 64-bit word and writes them low byte first. Only sizeof(T) bytes
// are written, so for example an Int16 of -2 (0xFFFE) becomes FE FF.
template <class T>
void WriteLittleEndian(T value, OpcUa_Byte* out) {
    OpcUa_UInt64 bits = 0;
    std::memcpy(&bits, &value, sizeof value);  // the low bytes on this little-endian host
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = OpcUa_Byte(bits >> (8 * i));
}
// The memcpy into `bits` relies on this byte order. On a big-endian host a narrow value would land
// in the high bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WriteLittleEndian takes a value's low bytes first");

// Only the low 32 bits of the seconds count are kept. Any limit on the time has to be checked
// before this call.
void WriteSeconds(const UaDateTime& value, OpcUa_Byte* out) {
    WriteLittleEndian(OpcUa_UInt32(OpcUa_UInt64(value.toUnixSeconds())), out);
}

// The room is tested before the value is read. On success *length shrinks to the type's width, so
// room 16 for an Int32 becomes 4.
template <int Id>
OpcUa_StatusCode FixedScalar(const UaVariant& value, OpcUa_Byte* out, OpcUa_UInt32* length) {
    using T = UaElementType<Id>;
    if (*length < sizeof(T)) return OpcUa_BadInvalidArgument;
    T v{};
    // Any status that is not bad lets the value be written.
    OpcUa_StatusCode status = value.getScalar<Id>(v);
    if (OpcUa_IsBad(status)) return status;
    WriteLittleEndian(v, out);
    *length = sizeof(T);
    return OpcUa_Good;
}

// The text up to its first NUL (a null String is empty).
size_t TextLength(const UaString& text) { return std::strlen(text.toUtf8()); }

// Dispatches on the variant's own type. Here *length is the room available, except for DateTime,
// which must be exactly 4.
OpcUa_StatusCode ScalarToBytes(const UaVariant& value, OpcUa_Byte* out, OpcUa_UInt32* length) {
    switch (value.type()) {
    case OpcUaType_Boolean: return FixedScalar<OpcUaType_Boolean>(value, out, length);
    case OpcUaType_SByte: return FixedScalar<OpcUaType_SByte>(value, out, length);
    case OpcUaType_Byte: return FixedScalar<OpcUaType_Byte>(value, out, length);
    case OpcUaType_Int16: return FixedScalar<OpcUaType_Int16>(value, out, length);
    case OpcUaType_UInt16: return FixedScalar<OpcUaType_UInt16>(value, out, length);
    case OpcUaType_Int32: return FixedScalar<OpcUaType_Int32>(value, out, length);
    case OpcUaType_UInt32: return FixedScalar<OpcUaType_UInt32>(value, out, length);
    case OpcUaType_Int64: return FixedScalar<OpcUaType_Int64>(value, out, length);
    case OpcUaType_UInt64: return FixedScalar<OpcUaType_UInt64>(value, out, length);
    case OpcUaType_Float: return FixedScalar<OpcUaType_Float>(value, out, length);
    case OpcUaType_Double: return FixedScalar<OpcUaType_Double>(value, out, length);
    case OpcUaType_String: {
        UaString text;
        // The text's UTF-8 bytes are copied as they are.
        OpcUa_StatusCode status = value.toString(text);
        if (OpcUa_IsBad(status)) return status;
        // One extra byte is needed for the NUL, so a 5-character text needs 6 bytes of room.
        OpcUa_UInt64 needed = OpcUa_UInt64(TextLength(text)) + 1;
        if (*length < needed) return OpcUa_BadInvalidArgument;
        std::memcpy(out, text.toUtf8(), size_t(needed));  // the text and its NUL
        *length = OpcUa_UInt32(needed);
        return OpcUa_Good;
    }
    case OpcUaType_ByteString: {
        UaByteString bytes;
        OpcUa_StatusCode status = value.toByteString(bytes);
        if (OpcUa_IsBad(status)) return status;
        OpcUa_UInt32 size = OpcUa_UInt32(bytes.size());  // 0 for a null ByteString
        // An empty ByteString writes nothing and sets *length to 0.
        if (size > *length) return OpcUa_BadInvalidArgument;
        if (size != 0) std::memcpy(out, bytes.data(), size);
        *length = size;
        return OpcUa_Good;
    }
    case OpcUaType_DateTime: {
        // The room must already be 4, so *length is not rewritten on success.
        if (*length != 4) return OpcUa_BadTypeMismatch;
        UaDateTime time;
        OpcUa_StatusCode status = value.toDateTime(time);
        if (OpcUa_IsBad(status)) return status;
        // The limit is compared in ticks, before WriteSeconds cuts the count to 32 bits, so a
        // later time fails here instead of wrapping.
        if (time.ticks() > kLatestScalarDateTime) return OpcUa_BadOutOfRange;
        WriteSeconds(time, out);
        return OpcUa_Good;
    }
    default: return OpcUa_BadTypeMismatch;
    }
}

// The elements of an array or a matrix where the variant holds them: an answer's array (up to millions of
// strings) is not copied once more on its way into the image.
template <int Id>
OpcUa_StatusCode Elements(const UaVariant& value, const std::vector<UaElementType<Id>>*& elements) {
    // A scalar of the right type, and an array of another type, both fail here.
    if (value.type() != Id || !value.isArray()) return OpcUa_BadTypeMismatch;
    // When the variant holds no vector of this type, callers get this shared empty vector, so the
    // pointer they receive is never null.
    static const std::vector<UaElementType<Id>> kNone;
    const auto* held = std::get_if<Id>(&value.arrayStorage());
    elements = held ? held : &kNone;
    return OpcUa_Good;
}

template <int Id>
OpcUa_StatusCode FixedElements(const UaVariant& value, OpcUa_UInt64 count, OpcUa_Byte* out, OpcUa_UInt32* length) {
    using T = UaElementType<Id>;
    // The product is computed in 64 bits, so a huge count cannot wrap into a match. For example, 3
    // Int16 elements need exactly 6 bytes.
    if (*length != count * sizeof(T)) return OpcUa_BadTypeMismatch;
    const std::vector<T>* elements = nullptr;
    OpcUa_StatusCode status = Elements<Id>(value, elements);
    if (OpcUa_IsBad(status)) return status;
    // The count from the dimensions must match the elements the variant holds. On success *length
    // already equals the bytes written.
    if (elements->size() != count) return OpcUa_BadTypeMismatch;
    for (size_t i = 0; i < elements->size(); ++i) WriteLittleEndian((*elements)[i], out + i * sizeof(T));
    return OpcUa_Good;
}

OpcUa_StatusCode DateTimeElements(const UaVariant& value, OpcUa_UInt64 count, OpcUa_Byte* out, OpcUa_UInt32* length) {
    // Each element takes four bytes, whatever the size of UaDateTime.
    if (*length != count * 4) return OpcUa_BadTypeMismatch;
    const std::vector<UaDateTime>* elements = nullptr;
    OpcUa_StatusCode status = Elements<OpcUaType_DateTime>(value, elements);
    if (OpcUa_IsBad(status)) return status;
    if (elements->size() != count) return OpcUa_BadTypeMismatch;
    // No upper limit here: a later element is answered as the low 32 bits of its count.
    for (size_t i = 0; i < elements->size(); ++i) WriteSeconds((*elements)[i], out + 4 * i);
    return OpcUa_Good;
}

OpcUa_StatusCode StringElements(const UaVariant& value, OpcUa_UInt64 count, OpcUa_Byte* out, OpcUa_UInt32* length) {
    // A count of 0 gives no slot size to divide by.
    if (count == 0) return OpcUa_BadTypeMismatch;
    // For example, room 20 for 3 strings gives 6-byte slots, and the 2 bytes left over are not
    // touched.
    OpcUa_UInt64 slot = *length / count;
    const std::vector<UaString>* elements = nullptr;
    OpcUa_StatusCode status = Elements<OpcUaType_String>(value, elements);
    if (OpcUa_IsBad(status)) return status;
    if (elements->size() != count) return OpcUa_BadTypeMismatch;
    for (size_t i = 0; i < elements->size(); ++i) {
        OpcUa_UInt64 needed = OpcUa_UInt64(TextLength((*elements)[i])) + 1;
        // The NUL must fit inside the slot too, so a 6-byte slot holds at most 5 characters.
        if (needed > slot) return OpcUa_BadTypeMismatch;
        // The bytes of the slot behind the NUL stay as they were.
        std::memcpy(out + i * slot, (*elements)[i].toUtf8(), size_t(needed));
    }
    return OpcUa_Good;
}

OpcUa_StatusCode ByteStringElements(const UaVariant& value, OpcUa_UInt64 count, OpcUa_Byte* out,
                                    OpcUa_UInt32* length) {
    // Elements are packed end to end without slots, so the room is their only limit. For example,
    // sizes 3, 0 and 4 in room 10 give *length 7.
    if (count == 0) return OpcUa_BadTypeMismatch;
    const std::vector<UaByteString>* elements = nullptr;
    OpcUa_StatusCode status = Elements<OpcUaType_ByteString>(value, elements);
    if (OpcUa_IsBad(status)) return status;
    OpcUa_UInt64 total = 0;
    for (const UaByteString& element : *elements) {
        OpcUa_UInt64 size = OpcUa_UInt64(element.size());  // 0 for a null element
        // The sum is computed in 64 bits, so it cannot wrap before the comparison.
        if (total + size > *length) return OpcUa_BadTypeMismatch;
        if (size != 0) std::memcpy(out + total, element.data(), size_t(size));
        total += size;
    }
    *length = OpcUa_UInt32(total);
    return OpcUa_Good;
}

// Element count of an array (0 for a null array) or a matrix (the product of its dimensions).
OpcUa_UInt64 ElementCount(const UaVariant& value) {
    // A null array reports a negative size, which counts as 0 elements.
    if (!value.isMatrix()) return value.arraySize() < 0 ? 0 : OpcUa_UInt64(value.arraySize());
    // A negative dimension counts as 0, which makes the whole product 0.
    OpcUa_UInt64 count = 1;
    for (OpcUa_Int32 d : value.matrixDimensions()) count *= OpcUa_UInt64(d < 0 ? 0 : d);  // at most 3 of 31 bits
    return count;
}

OpcUa_StatusCode ArrayToBytes(const UaVariant& value, OpcUa_Byte* out, OpcUa_UInt32* length) {
    // Tested first, so ElementCount never multiplies more than three dimensions.
    if (value.isMatrix() && value.dimensionSize() > 3) return OpcUa_BadTypeMismatch;
    // One count serves every type. Fixed-width and DateTime arrays compare it with *length, and
    // String arrays divide the room by it.
    OpcUa_UInt64 count = ElementCount(value);
    switch (value.type()) {
    case OpcUaType_Boolean: return FixedElements<OpcUaType_Boolean>(value, count, out, length);
    case OpcUaType_SByte: return FixedElements<OpcUaType_SByte>(value, count, out, length);
    case OpcUaType_Byte: return FixedElements<OpcUaType_Byte>(value, count, out, length);
    case OpcUaType_Int16: return FixedElements<OpcUaType_Int16>(value, count, out, length);
    case OpcUaType_UInt16: return FixedElements<OpcUaType_UInt16>(value, count, out, length);
    case OpcUaType_Int32: return FixedElements<OpcUaType_Int32>(value, count, out, length);
    case OpcUaType_UInt32: return FixedElements<OpcUaType_UInt32>(value, count, out, length);
    case OpcUaType_Int64: return FixedElements<OpcUaType_Int64>(value, count, out, length);
    case OpcUaType_UInt64: return FixedElements<OpcUaType_UInt64>(value, count, out, length);
    case OpcUaType_Float: return FixedElements<OpcUaType_Float>(value, count, out, length);
    case OpcUaType_Double: return FixedElements<OpcUaType_Double>(value, count, out, length);
    case OpcUaType_String: return StringElements(value, count, out, length);
    case OpcUaType_DateTime: return DateTimeElements(value, count, out, length);
    case OpcUaType_ByteString: return ByteStringElements(value, count, out, length);
    default: return OpcUa_BadTypeMismatch;
    }
}

}  // namespace

OpcUa_StatusCode UaVariantToBytes(const UaVariant& value, OpcUa_Byte* out, OpcUa_UInt32* length) {
    // Null pointers fail before the variant is looked at.
    if (out == nullptr || length == nullptr) return OpcUa_BadInternalError;
    // Arrays go to ArrayToBytes, and everything else is handled as a scalar.
    return value.isArray() ? ArrayToBytes(value, out, length) : ScalarToBytes(value, out, length);
}
