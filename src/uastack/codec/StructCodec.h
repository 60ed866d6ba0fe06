#pragma once
// The one codec for structured types. Each structure (a request, a response, a ReadValueId, ...) has one
// description: its name, its binary encoding id and its fields in wire order. encodeStruct and decodeStruct
// walk that description; a field's own encoding follows from its C++ type (built-in type, enumeration as
// Int32, std::vector as an array, or another described structure).
//
// A structure type S takes part by declaring `static const StructDescription& description();` and defining it
// with the UA_STRUCT / UA_FIELD macros below.
#include <type_traits>
#include <vector>

#include "uastack/codec/BinaryDecoder.h"
#include "uastack/codec/BinaryEncoder.h"

namespace uastack::codec {

struct FieldDescription {
    const char* name;
    void (*encode)(BinaryEncoder&, const void* object);
    bool (*decode)(BinaryDecoder&, void* object);
};

struct StructDescription {
    const char* name;
    OpcUa_UInt32 binaryEncodingId;  // ns=0 numeric id of the DefaultBinary encoding; 0 when it has none
    const FieldDescription* fields;
    size_t fieldCount;
    size_t size;  // sizeof the C++ structure, charged against the decode budget per array element
};

void encodeStruct(BinaryEncoder& e, const StructDescription& desc, const void* object);
bool decodeStruct(BinaryDecoder& d, const StructDescription& desc, void* object);

template <class T, class = void>
struct IsDescribed : std::false_type {};
template <class T>
struct IsDescribed<T, std::void_t<decltype(T::description())>> : std::true_type {};

template <class T>
void encodeValue(BinaryEncoder& e, const T& v);
template <class T>
bool decodeValue(BinaryDecoder& d, T& v);

// An array field that refers to an array owned elsewhere, for requests built only to be sent: the elements
// are encoded straight from the owner's array without a copy. The owner must outlive the encoding.
template <class T>
struct BorrowedArray {
    const std::vector<T>* items = nullptr;
};

template <class T>
void encodeValue(BinaryEncoder& e, const BorrowedArray<T>& v);
template <class T>
bool decodeValue(BinaryDecoder& d, BorrowedArray<T>& v);

// An array field that a response is decoded straight into, for responses received only to hand their results
// to a caller: the caller's array (its elements reused, see decodeValue below) instead of a fresh one that is
// moved out afterwards. The owner must outlive the decoding.
template <class T>
struct CallerArray {
    std::vector<T>* items = nullptr;
};

template <class T>
void encodeValue(BinaryEncoder& e, const CallerArray<T>& v);
template <class T>
bool decodeValue(BinaryDecoder& d, CallerArray<T>& v);

template <class T>
void encodeValue(BinaryEncoder& e, const std::vector<T>& v) {
    BinaryEncoder::Batch batch(e);
    e.writeInt32(static_cast<OpcUa_Int32>(v.size()));
    for (const auto& el : v) encodeValue(e, el);
}

// Decodes into the elements the vector already has (every decoder overwrites all of its value), so an array
// decoded again and again, like the results of a repeated Read, keeps its memory instead of freeing and
// allocating it per element. The length is checked and charged to the budget before the vector grows.
template <class T>
bool decodeValue(BinaryDecoder& d, std::vector<T>& v) {
    OpcUa_Int32 n;
    if (!d.readLength(n, 1, sizeof(T)) || n <= 0) {
        v.clear();
        return d.ok();
    }
    v.resize(static_cast<size_t>(n));
    for (T& el : v)
        if (!decodeValue(d, el)) return false;
    return true;
}

template <class T>
void encodeValue(BinaryEncoder& e, const BorrowedArray<T>& v) {
    if (v.items) {
        encodeValue(e, *v.items);
    } else {
        e.writeInt32(-1);  // no array at all, as a null array is sent
    }
}

// A borrowed array has nothing to decode into; a structure holding one is for sending only.
template <class T>
bool decodeValue(BinaryDecoder&, BorrowedArray<T>&) {
    return false;
}

template <class T>
void encodeValue(BinaryEncoder& e, const CallerArray<T>& v) {
    if (v.items) {
        encodeValue(e, *v.items);
    } else {
        e.writeInt32(-1);
    }
}

template <class T>
bool decodeValue(BinaryDecoder& d, CallerArray<T>& v) {
    return v.items ? decodeValue(d, *v.items) : d.fail(OpcUa_BadInternalError);
}

template <class T>
void encodeValue(BinaryEncoder& e, const T& v) {
    if constexpr (IsDescribed<T>::value)
        encodeStruct(e, T::description(), &v);
    else if constexpr (std::is_enum_v<T>)
        e.writeInt32(static_cast<OpcUa_Int32>(v));
    else
        encode(e, v);
}

template <class T>
bool decodeValue(BinaryDecoder& d, T& v) {
    if constexpr (IsDescribed<T>::value) {
        return decodeStruct(d, T::description(), &v);
    } else if constexpr (std::is_enum_v<T>) {
        OpcUa_Int32 raw;
        if (!d.readLE(raw)) return false;
        v = static_cast<T>(raw);
        return true;
    } else {
        return decode(d, v);
    }
}

template <class S, class F, F S::*Member>
FieldDescription makeField(const char* name) {
    return {name, [](BinaryEncoder& e, const void* o) { encodeValue(e, static_cast<const S*>(o)->*Member); },
            [](BinaryDecoder& d, void* o) { return decodeValue(d, static_cast<S*>(o)->*Member); }};
}

}  // namespace uastack::codec

#define UA_FIELD(S, member) \
    ::uastack::codec::makeField<S, decltype(S::member), &S::member>(#member)

// Defines S::description() from the listed fields: UA_STRUCT(ReadRequest, 631, UA_FIELD(...), ...)
#define UA_STRUCT(S, encodingId, ...)                                                                   \
    const ::uastack::codec::StructDescription& S::description() {                                       \
        static const ::uastack::codec::FieldDescription fields[] = {__VA_ARGS__};                        \
        static const ::uastack::codec::StructDescription desc = {#S, encodingId, fields,                  \
                                                                  sizeof(fields) / sizeof(fields[0]), sizeof(S)}; \
        return desc;                                                                                     \
    }

// For a structure without fields (a response that carries only its header has one field, so this is rare).
#define UA_EMPTY_STRUCT(S, encodingId)                                                          \
    const ::uastack::codec::StructDescription& S::description() {                               \
        static const ::uastack::codec::StructDescription desc = {#S, encodingId, nullptr, 0, sizeof(S)}; \
        return desc;                                                                             \
    }
