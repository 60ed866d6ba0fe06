// Binary encoding of the Variant: one encoding byte (built-in type id, 0x80 array, 0x40 dimensions), the
// value or the array (Int32 length, elements), then for a matrix the dimension list.
#include <array>
#include <type_traits>
#include <utility>

#include "uastack/codec/BinaryDecoder.h"
#include "uastack/codec/BinaryEncoder.h"

namespace uastack::codec {
namespace {

// Booleans go through encodeBoolean; every other element type goes through the encode overload for
// its C++ type.
template <int Id, class T>
void encodeElement(BinaryEncoder& e, const T& v) {
    if constexpr (Id == OpcUaType_Boolean)
        encodeBoolean(e, v);
    else
        encode(e, v);
}

// Writes only the value after the encoding byte the caller already wrote; Null writes nothing, and
// boxed types are encoded through the pointer the storage holds.
template <int Id>
void encodeScalarAt(BinaryEncoder& e, const UaVariantScalarStorage& s) {
    if constexpr (Id == OpcUaType_Null) {
        (void)e;
        (void)s;
    } else if constexpr (uaScalarIsBoxed(Id)) {
        encode(e, *std::get<Id>(s));
    } else {
        encodeElement<Id>(e, std::get<Id>(s));
    }
}

template <int Id>
void encodeArrayAt(BinaryEncoder& e, const UaVariantArrayStorage& a) {
    // A Null array still writes a length of 0, so the shape stays length then elements.
    if constexpr (Id == OpcUaType_Null) {
        (void)a;
        e.writeInt32(0);
    } else {
        const auto& vec = std::get<Id>(a);
        e.writeInt32(static_cast<OpcUa_Int32>(vec.size()));
        using T = UaElementType<Id>;
        // Numeric elements other than Boolean are written from the vector's memory in one call: 3
        // Doubles give 24 bytes after the Int32 length.
        if constexpr (std::is_arithmetic_v<T> && Id != OpcUaType_Boolean) {
            e.writeRaw(vec.data(), vec.size() * sizeof(T));
        } else {
            for (const auto& el : vec) encodeElement<Id>(e, el);
        }
    }
}

template <int Id>
bool decodeScalarAt(BinaryDecoder& d, UaVariantScalarStorage& s) {
    if constexpr (Id == OpcUaType_Null) {
        s = std::monostate();
        return true;
    } else if constexpr (uaScalarIsBoxed(Id)) {
        // Only boxed types can hold variants again, so only they count as nesting.
        if (!d.enter() || !d.charge(sizeof(UaElementType<Id>))) return false;
        // The box's memory is charged to the budget before it is made; on failure the depth is not
        // left, but the false result ends the whole decode.
        auto& box = s.emplace<Id>();
        if (!decode(d, *box)) return false;
        d.leave();
        return true;
    } else {
        return decode(d, s.emplace<Id>());
    }
}

// n has already been checked and charged by the caller; emplace replaces any previous array, and n
// <= 0 (empty or null) leaves an empty vector whose nullness the caller records.
template <int Id>
bool decodeArrayAt(BinaryDecoder& d, UaVariantArrayStorage& a, OpcUa_Int32 n) {
    if constexpr (Id == OpcUaType_Null) {
        a = std::monostate();
        // Only a length of zero is accepted for a Null array.
        return n == 0 ? true : d.fail();
    } else {
        using T = UaElementType<Id>;
        auto& vec = a.emplace<Id>();
        if (n <= 0) return true;
        vec.resize(static_cast<size_t>(n));
        // Numeric elements, Boolean included, are read into the vector's memory in one call.
        if constexpr (std::is_arithmetic_v<T>) {
            return d.readRaw(vec.data(), vec.size() * sizeof(T));
        } else {
            for (auto& el : vec)
                if (!decode(d, el)) return false;
            return true;
        }
    }
}

using ScalarEncoder = void (*)(BinaryEncoder&, const UaVariantScalarStorage&);
using ArrayEncoder = void (*)(BinaryEncoder&, const UaVariantArrayStorage&);
using ScalarDecoder = bool (*)(BinaryDecoder&, UaVariantScalarStorage&);
using ArrayDecoder = bool (*)(BinaryDecoder&, UaVariantArrayStorage&, OpcUa_Int32);

// Each builder makes a table with one function per built-in type id at the index of that id, so
// encode and decode pick the handler by indexing with the type.
template <size_t... I>
constexpr std::array<ScalarEncoder, sizeof...(I)> scalarEncoders(std::index_sequence<I...>) {
    return {&encodeScalarAt<static_cast<int>(I)>...};
}
template <size_t... I>
constexpr std::array<ArrayEncoder, sizeof...(I)> arrayEncoders(std::index_sequence<I...>) {
    return {&encodeArrayAt<static_cast<int>(I)>...};
}
template <size_t... I>
constexpr std::array<ScalarDecoder, sizeof...(I)> scalarDecoders(std::index_sequence<I...>) {
    return {&decodeScalarAt<static_cast<int>(I)>...};
}
template <size_t... I>
constexpr std::array<ArrayDecoder, sizeof...(I)> arrayDecoders(std::index_sequence<I...>) {
    return {&decodeArrayAt<static_cast<int>(I)>...};
}

// The tables have OpcUa_BuiltInTypeCount entries; a type taken from the wire must be checked
// against that before indexing, as decodeVariantBody does.
constexpr auto kTypes = std::make_index_sequence<OpcUa_BuiltInTypeCount>();
const auto kScalarEncoders = scalarEncoders(kTypes);
const auto kArrayEncoders = arrayEncoders(kTypes);
const auto kScalarDecoders = scalarDecoders(kTypes);
const auto kArrayDecoders = arrayDecoders(kTypes);

// Memory one element of each type takes in a decoded array.
template <size_t... I>
constexpr std::array<size_t, sizeof...(I)> elementSizes(std::index_sequence<I...>) {
    // Null gets a size of 1; its template argument is redirected to 1 so that UaElementType<0> is
    // never named, and the ternary's first branch supplies the value.
    return {(I == 0 ? size_t(1) : sizeof(UaElementType<static_cast<int>(I == 0 ? 1 : I)>))...};
}
const auto kElementSizes = elementSizes(kTypes);

}  // namespace

void encode(BinaryEncoder& e, const UaVariant& v) {
    BinaryEncoder::Batch batch(e);
    const int type = v.type();
    // Indexes the tables with v.type() directly, so the variant's type must be below
    // OpcUa_BuiltInTypeCount.
    if (v.arrayKind() == UaArrayKind::Scalar) {
        e.writeByte(static_cast<OpcUa_Byte>(type));
        kScalarEncoders[type](e, v.scalarStorage());
        return;
    }
    const bool matrix = v.isMatrix();
    // A matrix of type id 11 gives the byte 11 | 0x80 | 0x40 = 0xCB.
    e.writeByte(static_cast<OpcUa_Byte>(type | 0x80 | (matrix ? 0x40 : 0)));
    // A null array is sent with length -1, an empty one with length 0.
    if (v.isNullArray()) {
        e.writeInt32(-1);
    } else {
        kArrayEncoders[type](e, v.arrayStorage());
    }
    // Dimensions follow the elements: count first, then each dimension as Int32.
    if (matrix) {
        const auto& dims = v.matrixDimensions();
        e.writeInt32(static_cast<OpcUa_Int32>(dims.size()));
        for (OpcUa_Int32 dim : dims) e.writeInt32(dim);
    }
}

namespace {

template <int Id>
bool decodeFixedScalar(BinaryDecoder& d, UaVariant& v) {
    UaElementType<Id> value;
    if (!d.readLE(value)) return false;
    v.setScalar<Id>(value);
    return true;
}

}  // namespace

// Everything but a scalar number: kept apart so that the common case stays a short function.
static bool decodeVariantBody(BinaryDecoder& d, UaVariant& v, OpcUa_Byte mask) __attribute__((noinline));

// Only a mask equal to a fixed-size type id, with the 0x80 and 0x40 bits clear, takes the fast
// path; any array, matrix or other type goes to decodeVariantBody.
bool decode(BinaryDecoder& d, UaVariant& v) {
    OpcUa_Byte mask;
    if (!d.readLE(mask)) return false;
    // A scalar number is what most values are: read it straight into the variant (in place when the variant
    // already holds one of that type).
    switch (mask) {
        case OpcUaType_Boolean: return decodeFixedScalar<OpcUaType_Boolean>(d, v);
        case OpcUaType_SByte: return decodeFixedScalar<OpcUaType_SByte>(d, v);
        case OpcUaType_Byte: return decodeFixedScalar<OpcUaType_Byte>(d, v);
        case OpcUaType_Int16: return decodeFixedScalar<OpcUaType_Int16>(d, v);
        case OpcUaType_UInt16: return decodeFixedScalar<OpcUaType_UInt16>(d, v);
        case OpcUaType_Int32: return decodeFixedScalar<OpcUaType_Int32>(d, v);
        case OpcUaType_UInt32: return decodeFixedScalar<OpcUaType_UInt32>(d, v);
        case OpcUaType_Int64: return decodeFixedScalar<OpcUaType_Int64>(d, v);
        case OpcUaType_UInt64: return decodeFixedScalar<OpcUaType_UInt64>(d, v);
        case OpcUaType_Float: return decodeFixedScalar<OpcUaType_Float>(d, v);
        case OpcUaType_Double: return decodeFixedScalar<OpcUaType_Double>(d, v);
        default: return decodeVariantBody(d, v, mask);
    }
}

static bool decodeVariantBody(BinaryDecoder& d, UaVariant& v, OpcUa_Byte mask) {
    // The low six bits are the type id: 0xCB gives type 11 as an array with dimensions.
    const int type = mask & 0x3F;
    const bool isArray = (mask & 0x80) != 0;
    const bool hasDims = (mask & 0x40) != 0;
    if (type >= OpcUa_BuiltInTypeCount) return d.fail();
    // The slow path drops the previous value before refilling the storage.
    v.clear();
    if (!isArray) {
        // A scalar may carry neither dimensions nor a Variant directly.
        if (hasDims || type == OpcUaType_Variant) return d.fail();
        if (!kScalarDecoders[type](d, v.scalarStorage())) return false;
        v.setShape(static_cast<OpcUa_BuiltInType>(type), UaArrayKind::Scalar, {}, false);
        return true;
    }
    // An array counts as one nesting level only while its elements decode; the depth is left
    // before the dimensions.
    if (!d.enter()) return false;
    OpcUa_Int32 n;
    // Passes the smallest wire size of one element and its in-memory size, so the length is
    // checked and charged before the array grows.
    if (!d.readLength(n, minEncodedSize(type), kElementSizes[type])) return false;
    if (!kArrayDecoders[type](d, v.arrayStorage(), n)) return false;
    d.leave();
    std::vector<OpcUa_Int32> dims;
    if (hasDims) {
        OpcUa_Int32 count;
        // A matrix must list at least one dimension, each taking 4 bytes.
        if (!d.readLength(count, 4, sizeof(OpcUa_Int32)) || count <= 0) return d.fail();
        dims.resize(static_cast<size_t>(count));
        for (auto& dim : dims)
            if (!d.readLE(dim)) return false;
        // A null array cannot have dimensions, and the listed dimensions must agree with the
        // element count according to UaVariant::dimensionsMatch.
        if (n < 0 || !UaVariant::dimensionsMatch(dims, static_cast<size_t>(n))) return d.fail();
    }
    // The last argument marks a null array, so encoding it again writes length -1.
    v.setShape(static_cast<OpcUa_BuiltInType>(type), hasDims ? UaArrayKind::Matrix : UaArrayKind::Array,
               std::move(dims), n < 0);
    return true;
}

}  // namespace uastack::codec
