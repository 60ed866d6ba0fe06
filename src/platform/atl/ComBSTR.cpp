/*
 * Implements CComBSTR, which owns the BSTR in m_str and treats a null BSTR as empty text.
 * Constructors and assignments allocate through AllocOrThrow and throw CAtlException, while Copy,
 * CopyTo and Append return null or an HRESULT instead. Assignments build the whole new BSTR before
 * swapping it in, so a throw leaves the old text in place. Lengths come from SysStringLen, so
 * embedded NULs are copied, compared and appended.
 */
#include "platform/atl/ComBSTR.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <utility>

#include "platform/kernel/codepage.h"

namespace {

BSTR AllocOrThrow(LPCOLESTR text, UINT length) {
    BSTR s = ::SysAllocStringLen(text, length);
    if (s == nullptr) AtlThrow(E_OUTOFMEMORY);
    return s;
}

BSTR FromAnsi(LPCSTR text) {
    if (text == nullptr) return nullptr;
    // An empty input gives an allocated zero-length BSTR, not null.
    if (*text == '\0') return AllocOrThrow(L"", 0);
    // With length -1 the count includes the terminator: "abc" gives n = 4 and a BSTR of length 3,
    // and the second call writes all 4 characters into the room SysAllocStringLen keeps for the
    // terminator.
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) AtlThrow(E_FAIL);
    BSTR s = AllocOrThrow(nullptr, UINT(n - 1));
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, s, n);
    return s;
}

}  // namespace

CComBSTR::CComBSTR(int nSize) : m_str(nSize < 0 ? nullptr : AllocOrThrow(nullptr, UINT(nSize))) {}

CComBSTR::CComBSTR(int nSize, LPCOLESTR sz) : m_str(nSize < 0 ? nullptr : AllocOrThrow(sz, UINT(nSize))) {}

CComBSTR::CComBSTR(LPCOLESTR pSrc)
    : m_str(pSrc == nullptr ? nullptr : AllocOrThrow(pSrc, UINT(std::wcslen(pSrc)))) {}

CComBSTR::CComBSTR(LPCSTR pSrc) : m_str(FromAnsi(pSrc)) {}

CComBSTR::CComBSTR(const CComBSTR& src)
    : m_str(src.m_str == nullptr ? nullptr : AllocOrThrow(src.m_str, src.Length())) {}

CComBSTR& CComBSTR::operator=(const CComBSTR& src) {
    if (this != std::addressof(src)) {
        // The copy may throw before m_str changes; after the swap, the copy's destructor frees the
        // old text.
        CComBSTR copy(src);
        std::swap(m_str, copy.m_str);
    }
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
        Empty();
        std::swap(m_str, src.m_str);
    }
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR pSrc) {
    if (pSrc != m_str) {
        CComBSTR copy(pSrc);
        std::swap(m_str, copy.m_str);
    }
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCSTR pSrc) {
    CComBSTR copy(pSrc);
    std::swap(m_str, copy.m_str);
    return *this;
}

bool CComBSTR::operator==(const CComBSTR& other) const noexcept {
    UINT n = Length();
    // A null BSTR has length 0, so it equals an empty one, and wmemcmp is skipped then because
    // either pointer may be null.
    return n == other.Length() && (n == 0 || std::wmemcmp(m_str, other.m_str, n) == 0);
}

bool CComBSTR::operator==(LPCOLESTR other) const noexcept {
    UINT n = Length();
    size_t m = other == nullptr ? 0 : std::wcslen(other);
    return n == m && (n == 0 || std::wmemcmp(m_str, other, n) == 0);
}

BSTR CComBSTR::Copy() const noexcept {
    return m_str == nullptr ? nullptr : ::SysAllocStringLen(m_str, Length());
}

HRESULT CComBSTR::CopyTo(BSTR* pbstr) const noexcept {
    if (pbstr == nullptr) return E_POINTER;
    *pbstr = Copy();
    return (*pbstr == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
}

void CComBSTR::Attach(BSTR src) noexcept {
    if (src != m_str) {
        ::SysFreeString(m_str);
        m_str = src;
    }
}

HRESULT CComBSTR::Append(LPCOLESTR lpsz) noexcept {
    return lpsz == nullptr ? S_OK : Append(lpsz, int(std::wcslen(lpsz)));
}

HRESULT CComBSTR::Append(LPCOLESTR lpsz, int nLen) noexcept {
    if (lpsz == nullptr || nLen <= 0) return S_OK;
    UINT n = Length();
    // The joined text is built before the old BSTR is freed, so lpsz may point into this object's
    // own text. For example, "ab" plus "cd" gives n = 2, nLen = 2 and a length of 4. On failure
    // the old text stays.
    BSTR joined = ::SysAllocStringLen(nullptr, n + UINT(nLen));
    if (joined == nullptr) return E_OUTOFMEMORY;
    if (n != 0) std::wmemcpy(joined, m_str, n);
    std::wmemcpy(joined + n, lpsz, size_t(nLen));
    ::SysFreeString(m_str);
    m_str = joined;
    return S_OK;
}

CComBSTR& CComBSTR::operator+=(const CComBSTR& other) {
    HRESULT hr = Append(other);
    if (FAILED(hr)) AtlThrow(hr);
    return *this;
}

CComBSTR& CComBSTR::operator+=(LPCOLESTR other) {
    HRESULT hr = Append(other);
    if (FAILED(hr)) AtlThrow(hr);
    return *this;
}
