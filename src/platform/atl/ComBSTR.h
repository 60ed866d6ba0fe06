// CComBSTR owns one BSTR (null is the empty text). Constructors and copies throw CAtlException
// (E_OUTOFMEMORY) when the BSTR cannot be allocated; the HRESULT-returning members report it instead.
#pragma once

#include <cstddef>

#include "platform/atl/Exceptions.h"
#include "platform/oleaut/oleaut.h"

class CComBSTR {
public:
    CComBSTR() noexcept : m_str(nullptr) {}
    CComBSTR(std::nullptr_t) noexcept : m_str(nullptr) {}
    // A text of nSize characters, all NUL.
    explicit CComBSTR(int nSize);
    // The first nSize characters of sz (nSize NULs when sz is null).
    CComBSTR(int nSize, LPCOLESTR sz);
    CComBSTR(LPCOLESTR pSrc);
    // ANSI (code page CP_ACP) text.
    CComBSTR(LPCSTR pSrc);
    CComBSTR(const CComBSTR& src);
    CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
    ~CComBSTR() { ::SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src);
    CComBSTR& operator=(CComBSTR&& src) noexcept;
    CComBSTR& operator=(LPCOLESTR pSrc);
    CComBSTR& operator=(LPCSTR pSrc);

    UINT Length() const noexcept { return ::SysStringLen(m_str); }
    UINT ByteLength() const noexcept { return ::SysStringByteLen(m_str); }
    operator BSTR() const noexcept { return m_str; }
    // The address of the BSTR, for out arguments; what it held is freed first.
    BSTR* operator&() noexcept {
        Empty();
        return &m_str;
    }
    bool operator!() const noexcept { return m_str == nullptr; }
    // Equal texts (a null BSTR equals the empty text).
    bool operator==(const CComBSTR& other) const noexcept;
    bool operator==(LPCOLESTR other) const noexcept;
    bool operator!=(const CComBSTR& other) const noexcept { return !(*this == other); }
    bool operator!=(LPCOLESTR other) const noexcept { return !(*this == other); }

    // A new BSTR with the same text, owned by the caller; null when there is none or no memory.
    BSTR Copy() const noexcept;
    HRESULT CopyTo(BSTR* pbstr) const noexcept;
    // Takes over a BSTR that the caller owns.
    void Attach(BSTR src) noexcept;
    // Hands the BSTR to the caller.
    BSTR Detach() noexcept {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() noexcept {
        ::SysFreeString(m_str);
        m_str = nullptr;
    }

    HRESULT Append(LPCOLESTR lpsz) noexcept;
    HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept;
    HRESULT Append(const CComBSTR& other) noexcept { return Append(other.m_str, int(other.Length())); }
    HRESULT AppendBSTR(BSTR p) noexcept { return Append(p, int(::SysStringLen(p))); }
    // Appending throws CAtlException without memory.
    CComBSTR& operator+=(const CComBSTR& other);
    CComBSTR& operator+=(LPCOLESTR other);

    BSTR m_str;
};
