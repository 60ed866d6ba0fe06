/*
 * Turns a VARIANT into the byte image a simple read answers. VariantToBytes checks the pointers,
 * then sends arrays to ArrayToBytes, VT_BSTR to TextToBytes and fixed-width scalars to
 * ScalarToBytes. Each helper checks the capacity in *length before it writes, and it sets *length
 * to the bytes written only on success. ScalarToBytes packs a scalar into 64 bits and
 * PutLittleEndian writes it low byte first. A date becomes 32-bit seconds since 1970.
 */
#include "conversion/VariantBytes.h"

#include <cmath>
#include <cstring>

#include "core/PdOpcErrorCode.h"
#include "platform/atl/ComBSTR.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/handles.h"

// Arrays are answered as their element memory, which is the little-endian image only on such a host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PLC byte images are little-endian");

namespace {

// OLE dates count days from 1899-12-30, so this day number is the Unix epoch.
const double kUnixEpochAsOleDate = 25569.0;  // 1970-01-01 00:00:00

// Width of a scalar's image, 0 for a type without one.
ULONG ScalarWidth(VARTYPE vt) {
    switch (vt) {
    case VT_BOOL:
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_R4:
    case VT_UI4:
    case VT_HRESULT:
    // VT_DATE is 4 wide because it is written as 32-bit seconds, not as its 8-byte double.
    case VT_DATE: return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8: return 8;
    default: return 0;
    }
}

// Accepts the same types that ScalarWidth gives a width. Arrays of these are answered as their raw
// element memory, except VT_BOOL.
bool IsArrayElementType(VARTYPE vt) {
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_HRESULT:
    case VT_BOOL: return true;
    default: return false;
    }
}

void PutLittleEndian(ULONGLONG bits, ULONG width, BYTE* out) {
    // Byte i takes bits 8i to 8i+7, and bits above the width are dropped. For example, 0x1234 with
    // width 2 gives 0x34, then 0x12.
    for (ULONG i = 0; i < width; ++i) out[i] = BYTE(bits >> (8 * i));
}

// Seconds since 1970 of an OLE date, to the nearest millisecond and then truncated; false before 1970
// or beyond 32 bits.
bool DateToUnixSeconds(DATE date, ULONG* seconds) {
    // Rounded to whole milliseconds first, so that a date stored a hair below a whole second does
    // not lose that second to truncation. For example, 25569.5 gives 43200000 ms, which is 43200
    // s.
    double ms = std::round((date - kUnixEpochAsOleDate) * 86400000.0);
    // The negated test also refuses NaN. The upper bound is 2^32 seconds, the most a ULONG holds.
    if (!(ms >= 0.0) || ms / 1000.0 >= 4294967296.0) return false;
    *seconds = ULONG(ULONGLONG(ms) / 1000u);
    return true;
}

HRESULT ScalarToBytes(const VARIANT& value, BYTE* out, ULONG* length) {
    ULONG width = ScalarWidth(value.vt);
    // Capacity is checked before any conversion. On any failure, neither out nor *length is
    // touched.
    if (*length < width) return PDOPC_E_VALUE_CONVERSION;
    ULONGLONG bits = 0;
    switch (value.vt) {
    case VT_BOOL: bits = value.boolVal == VARIANT_TRUE ? 1 : 0; break;
    // The cast through an unsigned byte keeps a negative value from sign-extending into the upper
    // bits. VT_I2 does the same through USHORT.
    case VT_I1: bits = uint8_t(value.cVal); break;
    case VT_UI1: bits = value.bVal; break;
    case VT_I2: bits = USHORT(value.iVal); break;
    case VT_UI2: bits = value.uiVal; break;
    case VT_R4: {
        uint32_t single = 0;
        // memcpy takes the float's IEEE bit pattern without an arithmetic conversion.
        std::memcpy(&single, &value.fltVal, sizeof single);
        bits = single;
        break;
    }
    case VT_DATE: {
        ULONG seconds = 0;
        if (!DateToUnixSeconds(value.date, &seconds)) return PDOPC_E_VALUE_CONVERSION;
        bits = seconds;
        break;
    }
    case VT_R8: std::memcpy(&bits, &value.dblVal, sizeof bits); break;
    case VT_I8:
    // Both 8-byte integers share the same union storage, so ullVal also yields the bits of a
    // VT_I8.
    case VT_UI8: bits = value.ullVal; break;
    default: bits = value.ulVal; break;  // VT_I4, VT_UI4, VT_HRESULT
    }
    PutLittleEndian(bits, width, out);
    *length = width;
    return S_OK;
}

HRESULT TextToBytes(BSTR text, BYTE* out, ULONG* length) {
    CComBSTR copy(text);  // throws CAtlException without memory
    const OLECHAR* chars = copy.m_str == nullptr ? L"" : copy.m_str;
    size_t count = 0;
    // Counts up to the BSTR's length or its first embedded NUL, whichever comes first. A null BSTR
    // counts as empty and yields a single NUL byte.
    UINT limit = copy.Length();
    while (count < limit && chars[count] != L'\0') ++count;
    ULONGLONG needed = ULONGLONG(count) + 1;
    if (*length < needed) return PDOPC_E_VALUE_CONVERSION;
    // Converting count+1 characters writes the terminator too. If a code page needs more bytes
    // than needed, the call fails and its error is returned.
    int written = WideCharToMultiByte(CP_ACP, 0, chars, int(needed), reinterpret_cast<LPSTR>(out), int(needed),
                                      "?", nullptr);
    if (written <= 0) return Win32ErrorCode(GetLastError());
    *length = ULONG(written);
    return S_OK;
}

HRESULT ArrayToBytes(VARTYPE elementType, SAFEARRAY* array, BYTE* out, ULONG* length) {
    if (array == nullptr) {  // no array: no elements
        *length = 0;
        return S_OK;
    }
    // Every element of every dimension, in storage order.
    ULONGLONG count = 1;
    // The element count is the product of all bounds, checked after each step so that it stays
    // within 32 bits. A dimension with zero elements makes the count zero.
    for (USHORT i = 0; i < array->cDims; ++i) {
        count *= array->rgsabound[i].cElements;
        if (count > 0xFFFFFFFFull) return PDOPC_E_VALUE_CONVERSION;
    }
    // VT_BOOL elements shrink to one byte each. For example, 2x3 VARIANT_BOOLs need 6 bytes, while
    // 2x3 VT_R8 need 48.
    ULONGLONG needed = elementType == VT_BOOL ? count : count * array->cbElements;
    if (needed > *length) return PDOPC_E_VALUE_CONVERSION;
    void* data = nullptr;
    // The array's memory is read only between SafeArrayAccessData and the matching
    // SafeArrayUnaccessData below.
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) return hr;
    if (elementType == VT_BOOL) {
        const auto* items = static_cast<const VARIANT_BOOL*>(data);
        for (ULONGLONG i = 0; i < count; ++i) out[i] = items[i] == VARIANT_TRUE ? 1 : 0;
    } else if (needed != 0) {
        std::memcpy(out, data, size_t(needed));
    }
    SafeArrayUnaccessData(array);
    *length = ULONG(needed);
    return S_OK;
}

}  // namespace

HRESULT VariantToBytes(const VARIANT* value, BYTE* out, ULONG* length) {
    if (value == nullptr || length == nullptr) return E_POINTER;
    // A null out is accepted only with zero capacity. A null array fits then, while any scalar or
    // text is refused as too large.
    if (out == nullptr && *length != 0) return E_POINTER;
    VARTYPE vt = value->vt;
    if (vt & VT_ARRAY) {
        // VT_ARRAY is a flag; clearing it leaves the element type. A VT_BYREF bit that remains
        // makes the element type unsupported.
        VARTYPE element = vt & ~VT_ARRAY;
        if (!IsArrayElementType(element)) return PDOPC_E_UNSUPPORTED_VARTYPE;
        return ArrayToBytes(element, value->parray, out, length);
    }
    if (vt == VT_BSTR) return TextToBytes(value->bstrVal, out, length);
    if (ScalarWidth(vt) == 0) return PDOPC_E_UNSUPPORTED_VARTYPE;
    return ScalarToBytes(*value, out, length);
}
