// VARIANT life cycle: initialise, clear (releasing what the value owns) and deep copy.
#include <cstring>

#include "platform/oleaut/oleaut.h"
#include "platform/oleaut/vartype_info.h"

// Only the type and the reserved words are set; the value bytes keep whatever they held, and
// VT_EMPTY makes VariantClear free nothing.
void VariantInit(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    // The type is checked before anything is freed, so an unknown vt returns DISP_E_BADVARTYPE and
    // leaves the variant untouched.
    if (!PdIsValidVariantType(vt)) return DISP_E_BADVARTYPE;
    // A by-reference variant owns nothing, so only its tag and value are reset.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            // If the array cannot be destroyed, the variant keeps its type and array pointer.
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
        }
    }
    pvarg->vt = VT_EMPTY;
    // Zeroes the 8-byte llVal member so no stale pointer is left behind.
    pvarg->llVal = 0;
    return S_OK;
}

namespace {

// Copies the value of src into dest, which holds nothing: BSTRs and arrays are duplicated, interfaces
// AddRef'd, references copied as they are.
HRESULT CopyValue(VARIANT* dest, const VARIANT* src) {
    VARTYPE vt = src->vt;
    if (vt & VT_BYREF) {
        // References are copied bit for bit: both variants point at the same storage.
        std::memcpy(dest, src, sizeof(VARIANT));
        return S_OK;
    }
    if (vt & VT_ARRAY) {
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(src->parray, &copy);
        if (FAILED(hr)) return hr;
        // dest is written only after a successful copy, so on failure it stays as it was (empty
        // when called from VariantCopy).
        dest->vt = vt;
        dest->parray = copy;
        return S_OK;
    }
    if (vt == VT_BSTR) {
        BSTR copy = nullptr;
        // A null BSTR stays null rather than becoming an allocated empty string.
        if (src->bstrVal != nullptr) {
            // The length comes from SysStringLen, so embedded NULs are copied too.
            copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (copy == nullptr) return E_OUTOFMEMORY;
        }
        dest->vt = VT_BSTR;
        dest->bstrVal = copy;
        return S_OK;
    }
    // Plain numbers need only the bytes; interfaces also take their own reference.
    std::memcpy(dest, src, sizeof(VARIANT));
    if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && dest->punkVal != nullptr) dest->punkVal->AddRef();
    return S_OK;
}

// The by-value VARIANT that a VT_BYREF source points at, without copying what it owns.
HRESULT Dereference(const VARIANT* src, VARIANT* view) {
    VariantInit(view);
    // Drops only the reference bit, e.g. VT_BYREF|VT_I4 gives VT_I4.
    VARTYPE vt = src->vt & ~VT_BYREF;
    if (src->byref == nullptr) return E_INVALIDARG;
    if (vt == VT_VARIANT) {
        const VARIANT* inner = src->pvarVal;
        if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;  // no chains of references
        // The view shares what the inner variant owns; CopyValue makes the real copy.
        std::memcpy(view, inner, sizeof(VARIANT));
        return S_OK;
    }
    if (vt == VT_DECIMAL) {
        view->decVal = *src->pdecVal;
        view->vt = VT_DECIMAL;
        return S_OK;
    }
    view->vt = vt;
    if (vt & VT_ARRAY) {
        view->parray = *src->pparray;
        return S_OK;
    }
    size_t size = PdArrayElementSize(vt);
    // Copies as many bytes as one element of the type, e.g. 2 for VT_BYREF|VT_I2, into the start
    // of the value.
    std::memcpy(&view->llVal, src->byref, size);
    return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    // Without this return, clearing the destination would free the source.
    if (pvargDest == pvargSrc) return S_OK;
    if (!PdIsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // The destination is emptied first, so if CopyValue fails it is left VT_EMPTY.
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    return CopyValue(pvargDest, pvargSrc);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    if (!PdIsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // Non-reference sources need no dereferencing and follow VariantCopy's rules.
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    VARIANT view;
    HRESULT hr = Dereference(pvargSrc, &view);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    VariantInit(&copy);
    hr = CopyValue(&copy, &view);
    if (FAILED(hr)) return hr;
    // The source may live inside the destination: replace the destination only once the copy is made.
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        // The new copy is released, and the destination keeps its old contents.
        VariantClear(&copy);
        return hr;
    }
    // A bitwise move: ownership passes from the temporary to the destination without a further
    // AddRef.
    std::memcpy(pvarDest, &copy, sizeof(VARIANT));
    return S_OK;
}
