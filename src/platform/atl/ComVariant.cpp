/*
 * Implements CComVariant: each constructor starts from VariantInit and then sets vt and the
 * matching union member. Copies go through VariantCopy in InternalCopy and texts through SetText,
 * and both leave the VARIANT as VT_ERROR with the failure code before throwing. Moves copy the raw
 * bits and VariantInit the source, so the source no longer owns the value. Attach and Detach hand
 * a value across the same way: the receiving side is cleared first and the giving side is marked
 * VT_EMPTY.
 */
#include "platform/atl/ComVariant.h"

#include <cstring>
#include <cwchar>

#include "platform/atl/ComBSTR.h"
#include "platform/oleaut/vartype_info.h"

void CComVariant::InternalCopy(const VARIANT* src) {
    // VariantCopy frees whatever this held before copying, so no separate Clear is needed.
    HRESULT hr = ::VariantCopy(this, src);
    if (FAILED(hr)) {
        // VT_ERROR owns nothing, so the destructor's Clear after the throw has nothing to free.
        vt = VT_ERROR;
        scode = hr;
        AtlThrow(hr);
    }
}

void CComVariant::SetText(LPCOLESTR text) {
    // vt is set before allocating, so a null text leaves VT_BSTR with a null bstrVal.
    vt = VT_BSTR;
    bstrVal = text == nullptr ? nullptr : ::SysAllocString(text);
    if (bstrVal == nullptr && text != nullptr) {
        vt = VT_ERROR;
        scode = E_OUTOFMEMORY;
        AtlThrow(E_OUTOFMEMORY);
    }
}

CComVariant::CComVariant(const VARIANT& src) {
    ::VariantInit(this);
    InternalCopy(&src);
}

CComVariant::CComVariant(const CComVariant& src) : VARIANT() {
    ::VariantInit(this);
    InternalCopy(&src);
}

CComVariant::CComVariant(CComVariant&& src) noexcept : VARIANT() {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
    ::VariantInit(&src);
}

CComVariant::CComVariant(LPCOLESTR text) {
    ::VariantInit(this);
    SetText(text);
}

CComVariant::CComVariant(LPCSTR text) {
    ::VariantInit(this);
    // CComBSTR converts with CP_ACP and throws while this is still VT_EMPTY. Detach hands its BSTR
    // over so that it is not freed twice. A null text gives VT_BSTR with a null bstrVal.
    CComBSTR wide(text);
    vt = VT_BSTR;
    bstrVal = wide.Detach();
}

CComVariant::CComVariant(bool value) noexcept {
    ::VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(BYTE value) noexcept {
    ::VariantInit(this);
    vt = VT_UI1;
    bVal = value;
}

CComVariant::CComVariant(CHAR value) noexcept {
    ::VariantInit(this);
    vt = VT_I1;
    cVal = value;
}

CComVariant::CComVariant(SHORT value) noexcept {
    ::VariantInit(this);
    vt = VT_I2;
    iVal = value;
}

CComVariant::CComVariant(USHORT value) noexcept {
    ::VariantInit(this);
    vt = VT_UI2;
    uiVal = value;
}

CComVariant::CComVariant(LONG value, VARTYPE vtSrc) noexcept {
    ::VariantInit(this);
    // Any other vtSrc falls back to VT_I4, so CComVariant(5L, VT_I2) is VT_I4.
    vt = (vtSrc == VT_INT || vtSrc == VT_ERROR || vtSrc == VT_HRESULT) ? vtSrc : VARTYPE(VT_I4);
    lVal = value;
}

CComVariant::CComVariant(ULONG value, VARTYPE vtSrc) noexcept {
    ::VariantInit(this);
    vt = vtSrc == VT_UINT ? vtSrc : VARTYPE(VT_UI4);
    ulVal = value;
}

CComVariant::CComVariant(LONGLONG value) noexcept {
    ::VariantInit(this);
    vt = VT_I8;
    llVal = value;
}

CComVariant::CComVariant(ULONGLONG value) noexcept {
    ::VariantInit(this);
    vt = VT_UI8;
    ullVal = value;
}

CComVariant::CComVariant(float value) noexcept {
    ::VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

CComVariant::CComVariant(double value, VARTYPE vtSrc) noexcept {
    ::VariantInit(this);
    vt = vtSrc == VT_DATE ? vtSrc : VARTYPE(VT_R8);
    dblVal = value;
}

CComVariant::CComVariant(CY value) noexcept {
    ::VariantInit(this);
    vt = VT_CY;
    cyVal = value;
}

CComVariant::CComVariant(IUnknown* value) noexcept {
    ::VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = value;
    // The VARIANT holds its own reference, which Clear releases.
    if (punkVal != nullptr) punkVal->AddRef();
}

CComVariant::CComVariant(IDispatch* value) noexcept {
    ::VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = value;
    if (pdispVal != nullptr) pdispVal->AddRef();
}

CComVariant::CComVariant(const SAFEARRAY* value) {
    ::VariantInit(this);
    SAFEARRAY* array = const_cast<SAFEARRAY*>(value);
    VARTYPE elementType = VT_EMPTY;
    // The element type comes from the array itself, so an array of VT_I4 becomes VT_ARRAY | VT_I4
    // below.
    if (array == nullptr || FAILED(::SafeArrayGetVartype(array, &elementType))) {
        vt = VT_ERROR;
        scode = E_INVALIDARG;
        AtlThrow(E_INVALIDARG);
    }
    SAFEARRAY* copy = nullptr;
    HRESULT hr = ::SafeArrayCopy(array, &copy);
    if (FAILED(hr)) {
        vt = VT_ERROR;
        scode = hr;
        AtlThrow(hr);
    }
    vt = VARTYPE(VT_ARRAY | elementType);
    parray = copy;
}

CComVariant& CComVariant::operator=(const VARIANT& src) {
    // Copying onto itself would let VariantCopy free the source before reading it.
    if (static_cast<const VARIANT*>(this) != &src) InternalCopy(&src);
    return *this;
}

CComVariant& CComVariant::operator=(const CComVariant& src) { return *this = static_cast<const VARIANT&>(src); }

CComVariant& CComVariant::operator=(CComVariant&& src) noexcept {
    if (this != &src) {
        Clear();
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&src), sizeof(VARIANT));
        ::VariantInit(&src);
    }
    return *this;
}

CComVariant& CComVariant::operator=(LPCOLESTR text) {
    // Assigning the BSTR this already holds would otherwise free it in Clear before SetText reads
    // it.
    if (vt == VT_BSTR && bstrVal == text) return *this;
    Clear();
    SetText(text);
    return *this;
}

CComVariant& CComVariant::operator=(LPCSTR text) {
    // Converting into a temporary first means a failed conversion throws before this value is
    // cleared.
    CComVariant v(text);
    return *this = static_cast<CComVariant&&>(v);
}

bool CComVariant::operator==(const VARIANT& other) const noexcept {
    if (vt != other.vt) return false;
    if (vt == VT_EMPTY || vt == VT_NULL) return true;
    if (vt == VT_BSTR) {
        UINT n = ::SysStringLen(bstrVal);
        // Null and empty BSTRs both have length 0 and compare equal.
        return n == ::SysStringLen(other.bstrVal) && (n == 0 || std::wmemcmp(bstrVal, other.bstrVal, n) == 0);
    }
    // Only scale, sign and the magnitude fields are compared; other bytes of the DECIMAL do not
    // matter.
    if (vt == VT_DECIMAL)
        return decVal.scale == other.decVal.scale && decVal.sign == other.decVal.sign &&
               decVal.Hi32 == other.decVal.Hi32 && decVal.Lo64 == other.decVal.Lo64;
    if (vt == VT_R4) return fltVal == other.fltVal;
    if (vt == VT_R8 || vt == VT_DATE) return dblVal == other.dblVal;
    // Interfaces, arrays and by-reference values match only when they point to the same thing.
    if ((vt & (VT_ARRAY | VT_BYREF)) || vt == VT_UNKNOWN || vt == VT_DISPATCH) return byref == other.byref;
    // Other types compare the first PdArrayElementSize(vt) bytes of the value union, and a size of
    // 0 counts as unequal.
    ULONG size = PdArrayElementSize(vt);
    return size != 0 && std::memcmp(&llVal, &other.llVal, size) == 0;
}

HRESULT CComVariant::CopyTo(BSTR* pstrDest) const noexcept {
    if (pstrDest == nullptr) return E_POINTER;
    *pstrDest = nullptr;
    if (vt == VT_BSTR) {
        if (bstrVal == nullptr) return S_OK;
        *pstrDest = ::SysAllocStringLen(bstrVal, ::SysStringLen(bstrVal));
        return *pstrDest == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    VARIANT text;
    ::VariantInit(&text);
    HRESULT hr = ::VariantChangeType(&text, this, 0, VT_BSTR);
    // On success the converted BSTR is handed to the caller, so text is not cleared.
    if (SUCCEEDED(hr)) *pstrDest = text.bstrVal;
    return hr;
}

HRESULT CComVariant::Attach(VARIANT* src) noexcept {
    if (src == nullptr) return E_INVALIDARG;
    if (src == this) return S_OK;
    // If this cannot be cleared, nothing is taken over.
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    std::memcpy(static_cast<VARIANT*>(this), src, sizeof(VARIANT));
    // Marking the source VT_EMPTY keeps the caller from freeing the value that is now owned here.
    src->vt = VT_EMPTY;
    return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* dest) noexcept {
    if (dest == nullptr) return E_POINTER;
    if (dest == this) return S_OK;
    // dest must hold a valid VARIANT, since it is cleared before being overwritten.
    HRESULT hr = ::VariantClear(dest);
    if (FAILED(hr)) return hr;
    std::memcpy(dest, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return S_OK;
}
