// Text conversions between wide text and a narrow code page (the ANSI code page CP_ACP unless another is
// named, e.g. CP_UTF8). The object holds the converted text; a null input gives a null pointer. Characters
// that the ANSI code page lacks become "?". Without memory CAtlException(E_OUTOFMEMORY) is thrown.
#pragma once

#include <string>

#include "platform/kernel/codepage.h"

class CW2A {
public:
    explicit CW2A(LPCWSTR text, UINT codePage = CP_ACP);
    CW2A(const CW2A&) = delete;
    CW2A& operator=(const CW2A&) = delete;
    operator LPSTR() noexcept { return m_null ? nullptr : &m_text[0]; }
    operator LPCSTR() const noexcept { return m_null ? nullptr : m_text.c_str(); }

private:
    std::string m_text;
    bool m_null;
};

class CA2W {
public:
    explicit CA2W(LPCSTR text, UINT codePage = CP_ACP);
    CA2W(const CA2W&) = delete;
    CA2W& operator=(const CA2W&) = delete;
    operator LPWSTR() noexcept { return m_null ? nullptr : &m_text[0]; }
    operator LPCWSTR() const noexcept { return m_null ? nullptr : m_text.c_str(); }

private:
    std::wstring m_text;
    bool m_null;
};

// The wide text is also the T form of the device's Unicode build.
typedef CW2A CT2A;
typedef CA2W CA2T;
