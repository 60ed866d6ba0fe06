// CComVariant is a VARIANT that clears itself. Copies and BSTR values that cannot be made throw
// CAtlException with the failure (the VARIANT is then VT_ERROR carrying it); the HRESULT-returning members
// report failures instead.
#pragma once

#include "platform/atl/Exceptions.h"
#include "platform/oleaut/oleaut.h"

class CComVariant : public VARIANT {
public:
    CComVariant() noexcept { ::VariantInit(this); }
    ~CComVariant() { Clear(); }

    CComVariant(const VARIANT& src);
    CComVariant(const CComVariant& src);
    CComVariant(CComVariant&& src) noexcept;
    CComVariant(LPCOLESTR text);
    CComVariant(LPCSTR text);  // ANSI (CP_ACP)
    CComVariant(bool value) noexcept;
    CComVariant(BYTE value) noexcept;
    CComVariant(CHAR value) noexcept;
    CComVariant(SHORT value) noexcept;
    CComVariant(USHORT value) noexcept;
    // vtSrc: VT_I4, VT_INT, VT_ERROR or VT_HRESULT.
    CComVariant(LONG value, VARTYPE vtSrc = VT_I4) noexcept;
    // vtSrc: VT_UI4 or VT_UINT.
    CComVariant(ULONG value, VARTYPE vtSrc = VT_UI4) noexcept;
    CComVariant(LONGLONG value) noexcept;
    CComVariant(ULONGLONG value) noexcept;
    CComVariant(float value) noexcept;
    // vtSrc: VT_R8 or VT_DATE.
    CComVariant(double value, VARTYPE vtSrc = VT_R8) noexcept;
    CComVariant(CY value) noexcept;
    CComVariant(IUnknown* value) noexcept;
    CComVariant(IDispatch* value) noexcept;
    // A copy of the array, as VT_ARRAY | its element type (a null array throws E_INVALIDARG).
    CComVariant(const SAFEARRAY* value);

    CComVariant& operator=(const VARIANT& src);
    CComVariant& operator=(const CComVariant& src);
    CComVariant& operator=(CComVariant&& src) noexcept;
    CComVariant& operator=(LPCOLESTR text);
    CComVariant& operator=(LPCSTR text);
    template <class T>
    CComVariant& operator=(T value) {
        CComVariant v(value);
        return *this = static_cast<CComVariant&&>(v);
    }

    // Same type and value (texts by content, interfaces and arrays by identity).
    bool operator==(const VARIANT& other) const noexcept;
    bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

    HRESULT Clear() noexcept { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* src) noexcept { return ::VariantCopy(this, src); }
    // The value as a new BSTR (a VT_BSTR copied, another type changed to text).
    HRESULT CopyTo(BSTR* pstrDest) const noexcept;
    // Takes over the caller's VARIANT (which is left VT_EMPTY).
    HRESULT Attach(VARIANT* src) noexcept;
    // Moves the value into the caller's VARIANT (cleared first) and leaves this one VT_EMPTY.
    HRESULT Detach(VARIANT* dest) noexcept;
    // Changes src (this when null) to the type, into this.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* src = nullptr) noexcept {
        return ::VariantChangeType(this, src == nullptr ? this : src, 0, vtNew);
    }

private:
    void InternalCopy(const VARIANT* src);
    void SetText(LPCOLESTR text);
};
