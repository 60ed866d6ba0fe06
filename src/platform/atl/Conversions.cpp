/*
 * Builds CW2A and CA2W: each asks the converter for the length, fills a buffer of that size and
 * trims the terminator. Null or empty input converts nothing.
 */
#include "platform/atl/Conversions.h"

#include <cwchar>
#include <new>

#include "platform/atl/Exceptions.h"

CW2A::CW2A(LPCWSTR text, UINT codePage) : m_null(text == nullptr) {
    if (m_null || *text == L'\0') return;
    try {
        int n = ::WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (n <= 0) AtlThrowLastWin32();
        // With length -1, n counts the terminator, so "abc" gives n = 4 and a final size of 3.
        m_text.resize(size_t(n));
        ::WideCharToMultiByte(codePage, 0, text, -1, &m_text[0], n, nullptr, nullptr);
        m_text.resize(size_t(n - 1));
    } catch (const std::bad_alloc&) {
        AtlThrow(E_OUTOFMEMORY);
    }
}

CA2W::CA2W(LPCSTR text, UINT codePage) : m_null(text == nullptr) {
    if (m_null || *text == '\0') return;
    try {
        int n = ::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
        if (n <= 0) AtlThrowLastWin32();
        m_text.resize(size_t(n));
        ::MultiByteToWideChar(codePage, 0, text, -1, &m_text[0], n);
        m_text.resize(size_t(n - 1));
    } catch (const std::bad_alloc&) {
        AtlThrow(E_OUTOFMEMORY);
    }
}
