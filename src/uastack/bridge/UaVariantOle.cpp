/*
 * Converts between the stack's UaVariant and OLE Automation VARIANTs for scalars and
 * one-dimensional arrays. Numbers are copied bit for bit through the start of the VARIANT's value
 * union. Dates go through OleDate and text through OleText. GUIDs, node ids, names and the other
 * structured types become their text form and read back only as strings. Arrays are built in a
 * SAFEARRAY that ArrayGuard owns until they are complete, so a throw midway frees what was stored.
 * Every failure is a UaBridgeError, and bad_alloc is mapped to BadOutOfMemory at the two public
 * functions.
 */
#include "uastack/bridge/UaVariantOle.h"

#include <cstring>
#include <limits>
#include <string>

#include "uastack/bridge/OleDate.h"
#include "uastack/bridge/OleText.h"
#include "uastack/bridge/UaBridgeError.h"

namespace uastack {

namespace {

// Every type or shape with no counterpart ends here with BadNotSupported.
[[noreturn]] void unsupported(const std::string& what) { throw UaBridgeError(OpcUa_BadNotSupported, what); }

// Owns a SAFEARRAY until it is handed out; frees the elements stored so far when a conversion throws.
class ArrayGuard {
public:
    // Makes a zero-based vector. A count beyond ULONG is refused before the narrowing cast.
    ArrayGuard(VARTYPE vt, size_t count) {
        if (count > std::numeric_limits<ULONG>::max()) unsupported("array too long for a SAFEARRAY");
        m_array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
        if (!m_array) throw UaBridgeError(OpcUa_BadOutOfMemory, "no memory for a SAFEARRAY");
    }
    // SafeArrayDestroy also frees each BSTR or VARIANT element, so slots filled before a throw are
    // released with the array.
    ~ArrayGuard() {
        if (m_array) SafeArrayDestroy(m_array);
    }
    ArrayGuard(const ArrayGuard&) = delete;
    ArrayGuard& operator=(const ArrayGuard&) = delete;

    // Raw element pointer, used without SafeArrayAccessData; valid only while the guard still owns
    // the array.
    template <class T>
    T* data() {
        return static_cast<T*>(m_array->pvData);
    }
    // Hands ownership to the caller; the destructor then frees nothing.
    SAFEARRAY* release() {
        SAFEARRAY* a = m_array;
        m_array = nullptr;
        return a;
    }

private:
    SAFEARRAY* m_array = nullptr;
};

// ---- OPC UA -> VARIANT -----------------------------------------------------------------------------------------

VARIANT makeVariant(VARTYPE vt) {
    // VariantInit only marks the VARIANT VT_EMPTY; the given vt then replaces that, and callers
    // fill the value field next.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

template <class T>
VARIANT numberVariant(VARTYPE vt, T x) {
    // All union members start at the same address, so a value of at most 8 bytes copied to llVal
    // lands where iVal, lVal, fltVal, dblVal or date read it for the matching vt.
    static_assert(sizeof(T) <= sizeof(LONGLONG), "number wider than the VARIANT's value");
    VARIANT v = makeVariant(vt);
    std::memcpy(&v.llVal, &x, sizeof x);
    return v;
}

// Copies the elements in one block, which needs T to have the element size of vt, for example
// OpcUa_Int16 for VT_I2.
template <class T>
VARIANT numberArray(VARTYPE vt, const std::vector<T>& xs) {
    ArrayGuard array(vt, xs.size());
    // An empty vector gives a zero-length SAFEARRAY and copies nothing.
    if (!xs.empty()) std::memcpy(array.data<T>(), xs.data(), xs.size() * sizeof(T));
    VARIANT v = makeVariant(static_cast<VARTYPE>(VT_ARRAY | vt));
    v.parray = array.release();
    return v;
}

VARIANT bytesVariant(const UaByteString& bytes) {
    // A ByteString becomes a VT_UI1 array, not a BSTR.
    return numberArray<OpcUa_Byte>(VT_UI1, bytes.bytes());
}

std::string textOf(const UaGuid& g) { return g.toString(); }
// The XML bytes are taken as they are. uaBstrFromUtf8 then throws BadEncodingError if they are not
// UTF-8.
std::string textOf(const UaXmlElement& x) {
    return std::string(reinterpret_cast<const char*>(x.value.data()), static_cast<size_t>(x.value.size()));
}
std::string textOf(const UaNodeId& n) { return n.toString(); }
std::string textOf(const UaExpandedNodeId& n) { return n.toString(); }
std::string textOf(const UaQualifiedName& q) { return q.toString(); }
std::string textOf(const UaLocalizedText& t) { return t.toString(); }

// As a non-template overload it wins for UaString, which goes straight to UTF-8 conversion, so a
// null string gives a null BSTR. Every other type goes through its textOf form.
BSTR bstrOf(const UaString& s) { return uaBstrFromUtf8(s); }
template <class T>
BSTR bstrOf(const T& x) {
    return uaBstrFromUtf8(textOf(x));
}

template <class T>
VARIANT textVariant(const T& x) {
    VARIANT v = makeVariant(VT_BSTR);
    v.bstrVal = bstrOf(x);
    return v;
}

// Each BSTR is stored in its slot as soon as it is made, so if a later element throws, the guard
// frees the earlier ones with the array.
template <class T>
VARIANT textArray(const std::vector<T>& xs) {
    ArrayGuard array(VT_BSTR, xs.size());
    BSTR* slots = array.data<BSTR>();
    for (size_t i = 0; i < xs.size(); ++i) slots[i] = bstrOf(xs[i]);
    VARIANT v = makeVariant(VT_ARRAY | VT_BSTR);
    v.parray = array.release();
    return v;
}

// Types that uaScalarIsBoxed reports are held through a pointer in the scalar storage and are
// dereferenced here, so both kinds give a reference to the value itself.
template <int Id>
const UaElementType<Id>& scalarOf(const UaVariant& value) {
    if constexpr (uaScalarIsBoxed(Id))
        return *std::get<Id>(value.scalarStorage());
    else
        return std::get<Id>(value.scalarStorage());
}

// The caller picks Id from value.type(), so std::get finds the alternative that the variant holds.
template <int Id>
const std::vector<UaElementType<Id>>& arrayOf(const UaVariant& value) {
    return std::get<Id>(value.arrayStorage());
}

VARIANT scalarToOle(const UaVariant& value) {
    switch (value.type()) {
    // Null becomes VT_EMPTY, which uaVariantFromOle turns back into an empty variant.
    case OpcUaType_Null: return makeVariant(VT_EMPTY);
    case OpcUaType_Boolean: {
        VARIANT v = makeVariant(VT_BOOL);
        // VARIANT_TRUE is -1, not 1.
        v.boolVal = scalarOf<OpcUaType_Boolean>(value) ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    case OpcUaType_SByte: return numberVariant(VT_I1, scalarOf<OpcUaType_SByte>(value));
    case OpcUaType_Byte: return numberVariant(VT_UI1, scalarOf<OpcUaType_Byte>(value));
    case OpcUaType_Int16: return numberVariant(VT_I2, scalarOf<OpcUaType_Int16>(value));
    case OpcUaType_UInt16: return numberVariant(VT_UI2, scalarOf<OpcUaType_UInt16>(value));
    case OpcUaType_Int32: return numberVariant(VT_I4, scalarOf<OpcUaType_Int32>(value));
    case OpcUaType_UInt32: return numberVariant(VT_UI4, scalarOf<OpcUaType_UInt32>(value));
    case OpcUaType_Int64: return numberVariant(VT_I8, scalarOf<OpcUaType_Int64>(value));
    case OpcUaType_UInt64: return numberVariant(VT_UI8, scalarOf<OpcUaType_UInt64>(value));
    case OpcUaType_Float: return numberVariant(VT_R4, scalarOf<OpcUaType_Float>(value));
    case OpcUaType_Double: return numberVariant(VT_R8, scalarOf<OpcUaType_Double>(value));
    case OpcUaType_String: return textVariant(scalarOf<OpcUaType_String>(value));
    // Converted to a DATE first (BadOutOfRange outside the OLE range), then stored bit for bit
    // like a double.
    case OpcUaType_DateTime: return numberVariant(VT_DATE, uaDateTimeToOleDate(scalarOf<OpcUaType_DateTime>(value)));
    case OpcUaType_Guid: return textVariant(scalarOf<OpcUaType_Guid>(value));
    case OpcUaType_ByteString: return bytesVariant(scalarOf<OpcUaType_ByteString>(value));
    case OpcUaType_XmlElement: return textVariant(scalarOf<OpcUaType_XmlElement>(value));
    case OpcUaType_NodeId: return textVariant(scalarOf<OpcUaType_NodeId>(value));
    case OpcUaType_ExpandedNodeId: return textVariant(scalarOf<OpcUaType_ExpandedNodeId>(value));
    // Only the numeric code is kept, so it reads back as a UInt32, not as a StatusCode.
    case OpcUaType_StatusCode: return numberVariant(VT_UI4, scalarOf<OpcUaType_StatusCode>(value).code);
    case OpcUaType_QualifiedName: return textVariant(scalarOf<OpcUaType_QualifiedName>(value));
    case OpcUaType_LocalizedText: return textVariant(scalarOf<OpcUaType_LocalizedText>(value));
    // Any other built-in type is refused rather than given an approximate form.
    default: unsupported("built-in type without a VARIANT counterpart");
    }
}

// Each ByteString becomes its own VT_UI1 array inside a VT_VARIANT slot, so the elements may
// differ in length. A null ByteString leaves its slot as created, which reads as VT_EMPTY.
VARIANT byteStringArray(const std::vector<UaByteString>& xs) {
    ArrayGuard array(VT_VARIANT, xs.size());
    VARIANT* slots = array.data<VARIANT>();
    for (size_t i = 0; i < xs.size(); ++i)
        if (!xs[i].isNull()) slots[i] = bytesVariant(xs[i]);
    VARIANT v = makeVariant(VT_ARRAY | VT_VARIANT);
    v.parray = array.release();
    return v;
}

VARIANT arrayToOle(const UaVariant& value) {
    switch (value.type()) {
    case OpcUaType_Boolean: {
        const auto& xs = arrayOf<OpcUaType_Boolean>(value);
        // VT_BOOL elements are VARIANT_BOOLs in TRUE/FALSE form, so they are written one by one
        // instead of block-copied through numberArray.
        ArrayGuard array(VT_BOOL, xs.size());
        VARIANT_BOOL* slots = array.data<VARIANT_BOOL>();
        for (size_t i = 0; i < xs.size(); ++i) slots[i] = xs[i] ? VARIANT_TRUE : VARIANT_FALSE;
        VARIANT v = makeVariant(VT_ARRAY | VT_BOOL);
        v.parray = array.release();
        return v;
    }
    case OpcUaType_SByte: return numberArray(VT_I1, arrayOf<OpcUaType_SByte>(value));
    case OpcUaType_Byte: return numberArray(VT_UI1, arrayOf<OpcUaType_Byte>(value));
    case OpcUaType_Int16: return numberArray(VT_I2, arrayOf<OpcUaType_Int16>(value));
    case OpcUaType_UInt16: return numberArray(VT_UI2, arrayOf<OpcUaType_UInt16>(value));
    case OpcUaType_Int32: return numberArray(VT_I4, arrayOf<OpcUaType_Int32>(value));
    case OpcUaType_UInt32: return numberArray(VT_UI4, arrayOf<OpcUaType_UInt32>(value));
    case OpcUaType_Int64: return numberArray(VT_I8, arrayOf<OpcUaType_Int64>(value));
    case OpcUaType_UInt64: return numberArray(VT_UI8, arrayOf<OpcUaType_UInt64>(value));
    case OpcUaType_Float: return numberArray(VT_R4, arrayOf<OpcUaType_Float>(value));
    case OpcUaType_Double: return numberArray(VT_R8, arrayOf<OpcUaType_Double>(value));
    case OpcUaType_String: return textArray(arrayOf<OpcUaType_String>(value));
    // All dates are converted into a temporary vector first, so one out-of-range date throws
    // before any SAFEARRAY exists.
    case OpcUaType_DateTime: {
        const auto& xs = arrayOf<OpcUaType_DateTime>(value);
        std::vector<DATE> dates;
        dates.reserve(xs.size());
        for (const auto& x : xs) dates.push_back(uaDateTimeToOleDate(x));
        return numberArray(VT_DATE, dates);
    }
    case OpcUaType_Guid: return textArray(arrayOf<OpcUaType_Guid>(value));
    case OpcUaType_ByteString: return byteStringArray(arrayOf<OpcUaType_ByteString>(value));
    case OpcUaType_XmlElement: return textArray(arrayOf<OpcUaType_XmlElement>(value));
    case OpcUaType_NodeId: return textArray(arrayOf<OpcUaType_NodeId>(value));
    case OpcUaType_ExpandedNodeId: return textArray(arrayOf<OpcUaType_ExpandedNodeId>(value));
    // The codes are gathered as ULONGs so that numberArray can copy them as one VT_UI4 block.
    case OpcUaType_StatusCode: {
        const auto& xs = arrayOf<OpcUaType_StatusCode>(value);
        std::vector<ULONG> codes;
        codes.reserve(xs.size());
        for (const auto& x : xs) codes.push_back(x.code);
        return numberArray(VT_UI4, codes);
    }
    case OpcUaType_QualifiedName: return textArray(arrayOf<OpcUaType_QualifiedName>(value));
    case OpcUaType_LocalizedText: return textArray(arrayOf<OpcUaType_LocalizedText>(value));
    default: unsupported("built-in type without a VARIANT counterpart");
    }
}

// ---- VARIANT -> OPC UA -----------------------------------------------------------------------------------------

template <int Id>
void numberFromOle(const VARIANT& value, UaVariant& out) {
    // Reads from the start of the union, as numberVariant writes, so only the bytes that the VT
    // names are used; for example VT_I2 reads the two bytes of iVal.
    UaElementType<Id> x;
    std::memcpy(&x, &value.llVal, sizeof x);
    out.setScalar<Id>(x);
}

// The elements of a one-dimensional SAFEARRAY of elements of type T.
template <class T>
std::vector<T> elementsOf(SAFEARRAY* array) {
    if (!array) unsupported("VT_ARRAY without an array");
    if (SafeArrayGetDim(array) != 1) unsupported("SAFEARRAY of more than one dimension");
    // Guards the memcpy below: an array flagged VT_I4 whose elements are 2 bytes wide is refused
    // instead of being read past its data.
    if (SafeArrayGetElemsize(array) != sizeof(T)) unsupported("SAFEARRAY element size does not fit its type");
    // The lower bound is not checked; the elements are taken in storage order, whatever index they
    // start at.
    const ULONG count = array->rgsabound[0].cElements;
    std::vector<T> xs(count);
    if (count == 0) return xs;
    void* data = nullptr;
    // The array is locked only for the copy and unlocked right after it.
    if (FAILED(SafeArrayAccessData(array, &data))) unsupported("SAFEARRAY cannot be accessed");
    // For BSTR elements this copies only the pointers. The array still owns the strings, and
    // arrayFromOle converts them before it returns.
    std::memcpy(xs.data(), data, count * sizeof(T));
    SafeArrayUnaccessData(array);
    return xs;
}

template <int Id>
void numberArrayFromOle(SAFEARRAY* array, UaVariant& out) {
    out.setArray<Id>(elementsOf<UaElementType<Id>>(array));
}

void arrayFromOle(VARTYPE elementType, SAFEARRAY* array, UaVariant& out) {
    switch (elementType) {
    case VT_BOOL: {
        std::vector<OpcUa_Boolean> xs;
        // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
        for (VARIANT_BOOL b : elementsOf<VARIANT_BOOL>(array)) xs.push_back(b != 0 ? OpcUa_True : OpcUa_False);
        out.setBooleanArray(xs);
        return;
    }
    case VT_I1: return numberArrayFromOle<OpcUaType_SByte>(array, out);
    case VT_UI1: return numberArrayFromOle<OpcUaType_Byte>(array, out);
    case VT_I2: return numberArrayFromOle<OpcUaType_Int16>(array, out);
    case VT_UI2: return numberArrayFromOle<OpcUaType_UInt16>(array, out);
    case VT_I4: return numberArrayFromOle<OpcUaType_Int32>(array, out);
    case VT_UI4: return numberArrayFromOle<OpcUaType_UInt32>(array, out);
    case VT_I8: return numberArrayFromOle<OpcUaType_Int64>(array, out);
    case VT_UI8: return numberArrayFromOle<OpcUaType_UInt64>(array, out);
    case VT_R4: return numberArrayFromOle<OpcUaType_Float>(array, out);
    case VT_R8: return numberArrayFromOle<OpcUaType_Double>(array, out);
    case VT_DATE: {
        std::vector<UaDateTime> xs;
        // One out-of-range date throws, and the caller's result is then dropped before it reaches
        // out.
        for (DATE d : elementsOf<DATE>(array)) xs.push_back(uaDateTimeFromOleDate(d));
        out.setDateTimeArray(xs);
        return;
    }
    case VT_BSTR: {
        std::vector<UaString> xs;
        for (BSTR s : elementsOf<BSTR>(array)) xs.push_back(uaUtf8FromBstr(s));
        out.setStringArray(xs);
        return;
    }
    // Only the element types above convert. Arrays of VARIANT, such as those that byteStringArray
    // makes, do not read back.
    default: unsupported("SAFEARRAY element type without an OPC UA counterpart");
    }
}

}  // namespace

void uaVariantToOle(const UaVariant& value, VARIANT& out) {
    // Matrices and null arrays are refused before any conversion starts.
    if (value.isMatrix()) unsupported("matrix");
    if (value.isArray() && value.isNullArray()) unsupported("null array");
    try {
        // The VARIANT is complete before it is assigned, so out is unchanged on failure. out is
        // assigned, not cleared, so releasing whatever it held before is up to the caller.
        out = value.isArray() ? arrayToOle(value) : scalarToOle(value);
    } catch (const std::bad_alloc&) {
        // Only bad_alloc is mapped; a UaBridgeError from the helpers passes through unchanged.
        throw UaBridgeError(OpcUa_BadOutOfMemory, "no memory");
    }
}

void uaVariantFromOle(const VARIANT& value, UaVariant& out) {
    // The conversion fills this local variant, so out keeps its old value when anything throws.
    UaVariant result;
    try {
        if (value.vt & VT_ARRAY) {
            // A by-reference scalar also fails: its vt carries VT_BYREF and so matches no case in
            // the switch below.
            if (value.vt & VT_BYREF) unsupported("VT_BYREF");
            // The element type is vt without its flag bits; for example VT_ARRAY|VT_I4 gives
            // VT_I4.
            arrayFromOle(static_cast<VARTYPE>(value.vt & VT_TYPEMASK), value.parray, result);
        } else {
            switch (value.vt) {
            case VT_EMPTY: break;
            // Any non-zero boolVal counts as true.
            case VT_BOOL: result.setBoolean(value.boolVal != 0 ? OpcUa_True : OpcUa_False); break;
            case VT_I1: numberFromOle<OpcUaType_SByte>(value, result); break;
            case VT_UI1: numberFromOle<OpcUaType_Byte>(value, result); break;
            case VT_I2: numberFromOle<OpcUaType_Int16>(value, result); break;
            case VT_UI2: numberFromOle<OpcUaType_UInt16>(value, result); break;
            case VT_I4: numberFromOle<OpcUaType_Int32>(value, result); break;
            case VT_UI4: numberFromOle<OpcUaType_UInt32>(value, result); break;
            case VT_I8: numberFromOle<OpcUaType_Int64>(value, result); break;
            case VT_UI8: numberFromOle<OpcUaType_UInt64>(value, result); break;
            case VT_R4: numberFromOle<OpcUaType_Float>(value, result); break;
            case VT_R8: numberFromOle<OpcUaType_Double>(value, result); break;
            case VT_DATE: result.setDateTime(uaDateTimeFromOleDate(value.date)); break;
            // A null bstrVal becomes the empty string, because SysStringLen reports 0 for it.
            case VT_BSTR: result.setString(uaUtf8FromBstr(value.bstrVal)); break;
            default: unsupported("VARTYPE without an OPC UA counterpart");
            }
        }
    } catch (const std::bad_alloc&) {
        throw UaBridgeError(OpcUa_BadOutOfMemory, "no memory");
    }
    out = std::move(result);
}

}  // namespace uastack
