// VariantChangeType(Ex): the source is read as a number, a text or a truth value, and the target built from
// that by OLE Automation's rules (rounding half to even, DISP_E_OVERFLOW outside the target's range,
// DISP_E_TYPEMISMATCH for what does not convert). Text is en-US for every locale.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/oleaut/date_text.h"
#include "platform/oleaut/number_text.h"
#include "platform/oleaut/ole_number.h"
#include "platform/oleaut/oleaut.h"
#include "platform/oleaut/vartype_info.h"

namespace {

// Every target listed here goes to ToInteger, which takes its bounds from IntegerRange and its
// storage from StoreInteger; VT_BOOL is not among them.
bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

// Inclusive bounds of each target; PdInt128 holds all of them, up to 2^64-1 for VT_UI8. Any type
// not named gets the VT_UI8 bounds, so only types that IsIntegerType accepts belong here.
void IntegerRange(VARTYPE vt, PdInt128* low, PdInt128* high) {
    switch (vt) {
    case VT_I1: *low = -128; *high = 127; break;
    case VT_UI1: *low = 0; *high = 255; break;
    case VT_I2: *low = -32768; *high = 32767; break;
    case VT_UI2: *low = 0; *high = 65535; break;
    case VT_I4:
    case VT_INT: *low = -PdInt128(2147483648LL); *high = 2147483647; break;
    case VT_UI4:
    case VT_UINT: *low = 0; *high = 4294967295LL; break;
    case VT_I8: *low = -(PdInt128(1) << 63); *high = (PdInt128(1) << 63) - 1; break;
    default: *low = 0; *high = (PdInt128(1) << 64) - 1; break;  // VT_UI8
    }
}

// Stores the low bits of the value in the integer field of the type (two's complement for negatives).
void StoreInteger(VARIANT* out, VARTYPE vt, PdInt128 value) {
    out->vt = vt;
    // The cast through PdUInt128 keeps the low 64 bits, and each narrower field keeps the low bits
    // of those: -1 becomes 0xFF as VT_UI1 and 0xFFFFFFFF as VT_UI4.
    auto bits = static_cast<ULONGLONG>(static_cast<PdUInt128>(value));
    switch (vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(static_cast<int8_t>(bits)); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(bits); break;
    case VT_I2: out->iVal = static_cast<SHORT>(bits); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(bits); break;
    case VT_I4:
    case VT_INT: out->lVal = static_cast<LONG>(bits); break;
    case VT_UI4:
    case VT_UINT: out->ulVal = static_cast<ULONG>(bits); break;
    default: out->ullVal = bits; break;  // VT_I8, VT_UI8
    }
}

// A null BSTR reads as empty text; the length comes from the prefix, so embedded NULs are kept.
std::wstring TextOf(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

// The source's value as a number; DISP_E_TYPEMISMATCH for sources that are no number.
HRESULT ReadNumber(const VARIANT& src, OleNumber* out) {
    // VT_EMPTY reads as 0 and VT_BOOL as its stored value (-1 for VARIANT_TRUE); a VT_DATE is its
    // day count as a double; text goes to PdParseNumber, whose result is returned unchanged.
    switch (src.vt) {
    case VT_EMPTY: *out = OleNumber::FromInteger(0); return S_OK;
    case VT_I1: *out = OleNumber::FromInteger(static_cast<int8_t>(src.cVal)); return S_OK;
    case VT_UI1: *out = OleNumber::FromInteger(src.bVal); return S_OK;
    case VT_I2: *out = OleNumber::FromInteger(src.iVal); return S_OK;
    case VT_UI2: *out = OleNumber::FromInteger(src.uiVal); return S_OK;
    case VT_I4:
    case VT_INT: *out = OleNumber::FromInteger(src.lVal); return S_OK;
    case VT_UI4:
    case VT_UINT: *out = OleNumber::FromInteger(src.ulVal); return S_OK;
    case VT_I8: *out = OleNumber::FromInteger(src.llVal); return S_OK;
    case VT_UI8: *out = OleNumber::FromUnsigned(src.ullVal); return S_OK;
    case VT_BOOL: *out = OleNumber::FromInteger(src.boolVal); return S_OK;
    case VT_R4: *out = OleNumber::FromDouble(src.fltVal); return S_OK;
    case VT_R8: *out = OleNumber::FromDouble(src.dblVal); return S_OK;
    case VT_DATE: *out = OleNumber::FromDouble(src.date); return S_OK;
    case VT_CY: *out = OleNumber::FromCy(src.cyVal); return S_OK;
    case VT_DECIMAL: *out = OleNumber::FromDecimal(src.decVal); return S_OK;
    case VT_BSTR: {
        std::wstring text = TextOf(src.bstrVal);
        return PdParseNumber(text.data(), text.size(), out);
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToInteger(const VARIANT& src, VARTYPE vt, VARIANT* out) {
    if (src.vt == VT_BOOL) {  // OLE Automation casts a BOOL: VARIANT_TRUE becomes 255 as a VT_UI1
        // No range check here: VARIANT_TRUE as VT_I2 is -1 and as VT_UI2 is 65535.
        StoreInteger(out, vt, src.boolVal);
        return S_OK;
    }
    OleNumber number;
    HRESULT hr = ReadNumber(src, &number);
    if (FAILED(hr)) return hr;
    PdInt128 low = 0, high = 0, value = 0;
    IntegerRange(vt, &low, &high);
    // On failure out is left untouched, so the caller's zeroed result stays VT_EMPTY.
    hr = number.ToInteger(low, high, &value);
    if (FAILED(hr)) return hr;
    StoreInteger(out, vt, value);
    return S_OK;
}

HRESULT ToReal(const VARIANT& src, VARTYPE vt, VARIANT* out) {
    OleNumber number;
    HRESULT hr = ReadNumber(src, &number);
    double value = 0.0;
    if (SUCCEEDED(hr)) hr = number.ToDouble(&value);
    if (FAILED(hr)) return hr;
    if (vt == VT_R4) {
        // Checked before narrowing, since converting a double outside the range of float is
        // undefined; infinities fail here too.
        if (value > FLT_MAX || value < -FLT_MAX) return DISP_E_OVERFLOW;
        out->fltVal = static_cast<float>(value);
    } else {
        out->dblVal = value;
    }
    // vt is set last, so a failed conversion leaves the result VT_EMPTY.
    out->vt = vt;
    return S_OK;
}

HRESULT ToDate(const VARIANT& src, VARIANT* out) {
    double value = 0.0;
    // Text is read as a date by PdParseDate, with its own limits; every other source is read as a
    // number of days.
    if (src.vt == VT_BSTR) {
        std::wstring text = TextOf(src.bstrVal);
        HRESULT hr = PdParseDate(text.data(), text.size(), &value);
        if (FAILED(hr)) return hr;
    } else {
        OleNumber number;
        HRESULT hr = ReadNumber(src, &number);
        if (SUCCEEDED(hr)) hr = number.ToDouble(&value);
        if (FAILED(hr)) return hr;
        // NaN compares false with everything, so it needs its own test; the limits are exclusive
        // and widened by one day, so fractional values beyond the whole-day limits still pass.
        if (std::isnan(value) || value <= PD_OLE_DATE_MIN_DAY - 1.0 || value >= PD_OLE_DATE_MAX_DAY + 1.0)
            return DISP_E_OVERFLOW;
    }
    out->vt = VT_DATE;
    out->date = value;
    return S_OK;
}

HRESULT ToCy(const VARIANT& src, VARIANT* out) {
    OleNumber number;
    HRESULT hr = ReadNumber(src, &number);
    // ToCy writes straight into the result; vt is set only on success.
    if (SUCCEEDED(hr)) hr = number.ToCy(&out->cyVal);
    if (SUCCEEDED(hr)) out->vt = VT_CY;
    return hr;
}

HRESULT ToDecimal(const VARIANT& src, VARIANT* out) {
    OleNumber number;
    DECIMAL value;
    HRESULT hr = ReadNumber(src, &number);
    if (SUCCEEDED(hr)) hr = number.ToDecimal(&value);
    if (FAILED(hr)) return hr;
    // vt is written after decVal, which overlaps vt in the OLE Automation layout.
    out->decVal = value;
    out->vt = VT_DECIMAL;
    return S_OK;
}

bool EqualsNoCase(const std::wstring& text, const wchar_t* word) {
    // Lengths are compared first, then each character through towlower under the current C locale.
    size_t n = std::wcslen(word);
    if (text.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(text[i]) != std::towlower(word[i])) return false;
    return true;
}

HRESULT ToBool(const VARIANT& src, VARIANT* out) {
    bool value = false;
    if (src.vt == VT_BSTR) {
        std::wstring text = TextOf(src.bstrVal);
        // Only spaces and tabs are trimmed for the word match; the number parse gets the untrimmed
        // text. " true " gives VARIANT_TRUE, "0" gives VARIANT_FALSE and "2" gives VARIANT_TRUE.
        size_t first = text.find_first_not_of(L" \t");
        size_t last = text.find_last_not_of(L" \t");
        std::wstring word = first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
        if (EqualsNoCase(word, L"True")) {
            value = true;
        } else if (EqualsNoCase(word, L"False")) {
            value = false;
        } else {
            OleNumber number;
            HRESULT hr = PdParseNumber(text.data(), text.size(), &number);
            if (FAILED(hr)) return hr;
            value = !number.IsZero();
        }
    } else {
        OleNumber number;
        HRESULT hr = ReadNumber(src, &number);
        if (FAILED(hr)) return hr;
        value = !number.IsZero();
    }
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToText(const VARIANT& src, USHORT flags, VARIANT* out) {
    std::wstring text;
    switch (src.vt) {
    // VT_EMPTY becomes an allocated empty BSTR, not a null one.
    case VT_EMPTY: break;
    case VT_R4: text = PdFormatDouble(src.fltVal, 7); break;
    case VT_R8: text = PdFormatDouble(src.dblVal, 15); break;
    case VT_DATE: {
        HRESULT hr = PdFormatDate(src.date, &text);
        if (FAILED(hr)) return hr;
        break;
    }
    case VT_BOOL:
        // Either flag gives English words; without them a BOOL is written as its number, "-1" for
        // VARIANT_TRUE or "0".
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            text = src.boolVal ? L"True" : L"False";
        else
            text = PdFormatExact(OleNumber::FromInteger(src.boolVal));
        break;
    default: {
        OleNumber number;
        HRESULT hr = ReadNumber(src, &number);
        if (FAILED(hr)) return hr;
        text = PdFormatExact(number);
    }
    }
    // A null BSTR, whether from the length limit or the allocation hook, becomes E_OUTOFMEMORY.
    BSTR value = SysAllocStringLen(text.data(), UINT(text.size()));
    if (value == nullptr) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = value;
    return S_OK;
}

HRESULT Coerce(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
    // Same type is a plain VariantCopy, which copies text and adds references as needed.
    if (src.vt == vt) return VariantCopy(out, &src);
    if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    // Integer targets come first, so the switch below only covers the rest.
    if (IsIntegerType(vt)) return ToInteger(src, vt, out);
    switch (vt) {
    // out is the caller's VT_EMPTY result, so every source becomes empty.
    case VT_EMPTY: return S_OK;
    case VT_NULL:
        if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out->vt = VT_NULL;
        return S_OK;
    case VT_R4:
    case VT_R8: return ToReal(src, vt, out);
    case VT_DATE: return ToDate(src, out);
    case VT_CY: return ToCy(src, out);
    case VT_DECIMAL: return ToDecimal(src, out);
    case VT_BOOL: return ToBool(src, out);
    case VT_BSTR: return ToText(src, flags, out);
    // Only an IDispatch becomes an IUnknown; a null one gives a null IUnknown with S_OK, otherwise
    // QueryInterface supplies the reference that the result then owns, and its HRESULT is returned
    // unchanged.
    case VT_UNKNOWN:
        if (src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        out->vt = VT_UNKNOWN;
        out->punkVal = nullptr;
        if (src.pdispVal == nullptr) return S_OK;
        return src.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&out->punkVal));
    default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags, VARTYPE vt) {
    // Checks run in this order: null arguments, the source's type, a VT_BYREF target, then the
    // target's type. The LCID is not read.
    if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
    if (!PdIsValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
    if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
    if (!PdIsValidVariantType(vt)) return DISP_E_BADVARTYPE;

    // A reference is changed as the value it points at; the source is only read.
    VARIANT source;
    VariantInit(&source);
    // The copy follows a VT_BYREF source to its value and owns it, so the coercion never writes
    // through the reference and pvargDest may equal pvarSrc.
    HRESULT hr = VariantCopyInd(&source, pvarSrc);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    // Zeroing the value bits means a field narrower than eight bytes leaves no leftovers in the
    // rest.
    result.llVal = 0;
    hr = Coerce(source, wFlags, vt, &result);
    // The private copy is released on every path before the result is judged.
    VariantClear(&source);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // The destination (which may be the source) is replaced only once the result stands.
    hr = VariantClear(pvargDest);
    // Clearing the old destination can fail; the result is then released and the error returned.
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // A byte copy moves ownership of any BSTR or interface from result into the destination;
    // result is not cleared afterwards.
    std::memcpy(pvargDest, &result, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
