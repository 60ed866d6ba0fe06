/*
 * Checks the BSTR wrapper. It owns a copy of its text, treats null like empty, reads narrow text
 * through the ANSI code page, appends, hands out its slot as an out argument, and reports
 * allocation failures. The allocation hook makes an allocation fail so the throwing constructors
 * and the failing Append can be reached; each test that arms it disarms it at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/atl/ComBSTR.h"
#include "platform/oleaut/alloc_hook.h"

namespace {

TEST(ComBSTR, OwnsACopyOfItsText) {
    const wchar_t* source = L"abc";
    CComBSTR a(source);
    EXPECT_NE(a.m_str, source);
    EXPECT_EQ(a.Length(), 3u);
    CComBSTR b(a);
    EXPECT_NE(b.m_str, a.m_str);
    EXPECT_TRUE(b == a);
    EXPECT_TRUE(b == L"abc");
    b = L"other";
    EXPECT_TRUE(b != a);
    CComBSTR moved(std::move(b));
    EXPECT_EQ(b.m_str, nullptr);
    EXPECT_TRUE(moved == L"other");
}

TEST(ComBSTR, NullEqualsEmpty) {
    CComBSTR none;
    EXPECT_TRUE(!none);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_TRUE(none == L"");
    EXPECT_TRUE(none == CComBSTR(L""));
    EXPECT_EQ(CComBSTR(static_cast<LPCOLESTR>(nullptr)).m_str, nullptr);
}

TEST(ComBSTR, AnsiTextIsReadInTheAnsiCodePage) {
    CComBSTR text("\x80 5");
    EXPECT_TRUE(text == L"\x20AC 5");
}

TEST(ComBSTR, AppendAndOutArgument) {
    CComBSTR s(L"ab");
    EXPECT_EQ(s.Append(L"cd"), S_OK);
    s += CComBSTR(L"e");
    EXPECT_TRUE(s == L"abcde");
    // The slice is taken from the string's own buffer, so it must be read before that buffer is
    // replaced. The two characters from offset 3 of "abcde" are "de", which gives "abcdede".
    EXPECT_EQ(s.Append(s.m_str + 3, 2), S_OK);  // its own text
    EXPECT_TRUE(s == L"abcdede");

    BSTR* out = &s;  // frees the old text before the callee fills it
    EXPECT_EQ(*out, nullptr);
    *out = SysAllocString(L"filled");
    EXPECT_TRUE(s == L"filled");

    BSTR copy = nullptr;
    EXPECT_EQ(s.CopyTo(&copy), S_OK);
    EXPECT_NE(copy, s.m_str);
    s.Attach(copy);
    BSTR detached = s.Detach();
    EXPECT_EQ(detached, copy);
    EXPECT_EQ(s.m_str, nullptr);
    SysFreeString(detached);
}

TEST(ComBSTR, AllocationFailureThrowsCAtlException) {
    CComBSTR source(L"abc");
    PdOleautFailAllocation(1);
    try {
        CComBSTR copy(source);
        ADD_FAILURE() << "no exception";
    } catch (const CAtlException& e) {
        EXPECT_EQ(HRESULT(e), E_OUTOFMEMORY);
    }
    PdOleautFailAllocation(1);
    EXPECT_THROW(CComBSTR(L"x"), CAtlException);
    PdOleautFailAllocation(1);
    // A failed Append returns E_OUTOFMEMORY instead of throwing, and leaves the old text
    // unchanged.
    EXPECT_EQ(source.Append(L"d"), E_OUTOFMEMORY);
    EXPECT_TRUE(source == L"abc");
    // This disarms the hook so later tests allocate normally.
    PdOleautFailAllocation(0);
}

}  // namespace
