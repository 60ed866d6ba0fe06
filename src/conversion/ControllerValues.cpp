/*
 * Converts between controller byte images and VARIANTs through kCodes, which gives each PLC type
 * code a VARTYPE, an image width and an optional unsigned range. Reading takes up to the width of
 * little-endian bytes and reinterprets the bits in the code's VARIANT member, or turns ANSI text
 * into a BSTR. Writing first range-checks the unsigned codes and changes the value to the code's
 * type. It then lays out the bits byte by byte or encodes the text, and replaces the ByteBuffer
 * only at the last step.
 */
#include "conversion/ControllerValues.h"

#include <cstring>
#include <string>
#include <vector>

#include "conversion/ValueRange.h"
#include "core/PdOpcErrorCode.h"
#include "platform/atl/ComVariant.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/handles.h"

namespace {

// One row of kCodes. `checked` turns on the [0, high] test that VariantToControllerBytes makes
// before the type change.
struct CodeInfo {
    LONG code;
    VARTYPE vt;
    ULONG width;  // bytes of the image; 0 for text
    bool checked;
    double high;  // range [0, high] when checked
};

// Find searches this table in order. TIME and UDINT share VT_UI4 and 4 bytes, so only the code
// tells them apart.
const CodeInfo kCodes[] = {
    {PlcTypeInt, VT_I2, 2, false, 0},
    {PlcTypeDint, VT_I4, 4, false, 0},
    {PlcTypeReal, VT_R4, 4, false, 0},
    {PlcTypeLreal, VT_R8, 8, false, 0},
    {PlcTypeSint, VT_I1, 1, false, 0},
    {PlcTypeByte, VT_UI1, 1, true, 255.0},
    {PlcTypeUint, VT_UI2, 2, true, 65535.0},
    {PlcTypeUdint, VT_UI4, 4, true, 4294967295.0},
    {PlcTypeTime, VT_UI4, 4, true, 4294967295.0},
    {PlcTypeBool, VT_BOOL, 1, false, 0},
    {PlcTypeString, VT_BSTR, 0, false, 0},
};

const CodeInfo* Find(LONG code) {
    for (const CodeInfo& info : kCodes)
        if (info.code == code) return &info;
    return nullptr;
}

// Little-endian unsigned value of the first `width` bytes; bytes beyond the block count as zero.
ULONGLONG ReadLittleEndian(const ByteBuffer& bytes, ULONG width) {
    ULONGLONG value = 0;
    // A null block, or one shorter than `width`, reads fewer bytes. For example, a 1-byte block
    // {0x34} read for DINT gives 0x34.
    ULONG n = bytes.m_pData == nullptr ? 0 : (bytes.m_nSize < width ? bytes.m_nSize : width);
    for (ULONG i = 0; i < n; ++i) value |= ULONGLONG(bytes.m_pData[i]) << (8 * i);
    return value;
}

HRESULT TextToVariant(const ByteBuffer& bytes, VARIANT* out) {
    const char* text = reinterpret_cast<const char*>(bytes.m_pData);
    size_t length = 0;
    if (text != nullptr) {
        const void* nul = std::memchr(text, 0, bytes.m_nSize);
        length = nul == nullptr ? bytes.m_nSize : size_t(static_cast<const char*>(nul) - text);
    }
    BSTR value = nullptr;
    if (length != 0) {
        // The first call only measures the UTF-16 length, and the second fills a buffer of exactly
        // that size.
        int count = MultiByteToWideChar(CP_ACP, 0, text, int(length), nullptr, 0);
        // A failed measure leaves `value` null, and the result is still S_OK with a null BSTR.
        if (count > 0) {
            std::wstring wide(size_t(count), L'\0');
            MultiByteToWideChar(CP_ACP, 0, text, int(length), &wide[0], count);
            value = SysAllocStringLen(wide.data(), UINT(count));
            if (value == nullptr) return E_OUTOFMEMORY;
        }
    }
    out->vt = VT_BSTR;
    out->bstrVal = value;
    return S_OK;
}

HRESULT StoreText(BSTR text, ByteBuffer* out) {
    const OLECHAR* chars = text == nullptr ? L"" : text;
    size_t length = 0;
    // SysStringLen bounds the scan, so it stops at an embedded NUL or at the BSTR's end, whichever
    // comes first.
    UINT limit = SysStringLen(text);
    while (length < limit && chars[length] != L'\0') ++length;
    // The text and its NUL; two bytes per character leave room for any code page.
    std::vector<char> scratch(2 * length + 2);
    // Passing length + 1 characters converts the terminating NUL too, so `n` counts it and the
    // stored image ends in a 0 byte.
    int n = WideCharToMultiByte(CP_ACP, 0, chars, int(length + 1), scratch.data(), int(scratch.size()), nullptr,
                                nullptr);
    if (n <= 0) return Win32ErrorCode(GetLastError());
    return out->Assign(scratch.data(), ULONG(n)) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT ControllerBytesToVariant(LONG typeCode, const ByteBuffer& bytes, VARIANT* out) {
    const CodeInfo* info = Find(typeCode);
    // A code missing from the table is read as text as well, so every code yields a VARIANT.
    if (info == nullptr || info->vt == VT_BSTR) return TextToVariant(bytes, out);
    // Each case narrows `raw` to its member's width before reinterpreting it. For example, INT
    // bytes {0xFE, 0xFF} give 0xFFFF and then -2.
    ULONGLONG raw = ReadLittleEndian(bytes, info->width);
    switch (info->vt) {
    case VT_I2: out->iVal = SHORT(USHORT(raw)); break;
    case VT_I4: out->lVal = LONG(ULONG(raw)); break;
    case VT_R4: {
        uint32_t bits = uint32_t(raw);
        std::memcpy(&out->fltVal, &bits, sizeof bits);
        break;
    }
    case VT_R8: std::memcpy(&out->dblVal, &raw, sizeof raw); break;
    case VT_I1: out->cVal = CHAR(int8_t(uint8_t(raw))); break;
    case VT_UI1: out->bVal = BYTE(raw); break;
    case VT_UI2: out->uiVal = USHORT(raw); break;
    case VT_UI4: out->ulVal = ULONG(raw); break;
    // Any byte other than 1, for example 2, reads as VARIANT_FALSE.
    case VT_BOOL: out->boolVal = raw == 1 ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: break;
    }
    out->vt = info->vt;
    return S_OK;
}

HRESULT VariantToControllerBytes(VARIANT value, LONG typeCode, ByteBuffer* out) {
    const CodeInfo* info = Find(typeCode);
    // A code without a row leaves `out` exactly as it was.
    if (info == nullptr) return S_OK;
    if (info->checked) {
        CComVariant copy(value);  // a copy that cannot be made throws CAtlException
        // The range is tested on the value as given, before the type change can wrap or round it.
        // For example, -1 for UINT is refused here.
        if (!IsInRange(copy, 0.0, info->high)) return PDOPC_E_VALUE_CONVERSION;
    }
    CComVariant working;
    // The signed codes, REAL, LREAL and BOOL get no range test of their own and depend only on
    // this change succeeding.
    HRESULT hr = VariantChangeTypeEx(&working, &value, LCID_EN_US, 0, info->vt);
    if (FAILED(hr)) return hr;
    if (info->vt == VT_BSTR) return StoreText(working.bstrVal, out);

    BYTE image[8];
    ULONGLONG bits = 0;
    switch (info->vt) {
    case VT_BOOL: bits = working.boolVal == VARIANT_TRUE ? 1 : 0; break;
    case VT_R4: {
        uint32_t single = 0;
        std::memcpy(&single, &working.fltVal, sizeof single);
        bits = single;
        break;
    }
    case VT_R8: std::memcpy(&bits, &working.dblVal, sizeof bits); break;
    case VT_I1: bits = uint8_t(working.cVal); break;
    case VT_UI1: bits = working.bVal; break;
    case VT_I2: bits = USHORT(working.iVal); break;
    case VT_UI2: bits = working.uiVal; break;
    default: bits = working.ulVal; break;  // VT_I4, VT_UI4
    }
    // The lowest byte comes first. A REAL 1.0f has the bits 0x3F800000 and is stored as 00 00 80
    // 3F.
    for (ULONG i = 0; i < info->width; ++i) image[i] = BYTE(bits >> (8 * i));
    // `out` changes only here or in StoreText, so every earlier return leaves it untouched.
    return out->Assign(image, info->width) ? S_OK : E_OUTOFMEMORY;
}
