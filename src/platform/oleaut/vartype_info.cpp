/*
 * Classifies VARTYPEs. PdArrayElementSize gives the byte size of one element, and
 * PdIsValidVariantType builds on it, handling VT_EMPTY, VT_NULL, VT_VARIANT and VT_VOID
 * explicitly.
 */
#include "platform/oleaut/vartype_info.h"

ULONG PdArrayElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_HRESULT:
        return 4;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    case VT_DECIMAL:
        return sizeof(DECIMAL);
    default:
        return 0;
    }
}

bool PdIsValidVariantType(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    // Any bit outside the base type, VT_ARRAY and VT_BYREF makes the type invalid.
    if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0) return false;
    // An array, by reference or not, needs a sized element type, so VT_VARIANT arrays pass and
    // VT_EMPTY arrays fail.
    if (vt & VT_ARRAY) return PdArrayElementSize(base) != 0;
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
        // Empty and null carry no storage a reference could point at.
        return (vt & VT_BYREF) == 0;
    case VT_VARIANT:
        return (vt & VT_BYREF) != 0;  // only a reference to a VARIANT, never a VARIANT in a VARIANT
    case VT_VOID:
        return false;
    default:
        return PdArrayElementSize(base) != 0;
    }
}
