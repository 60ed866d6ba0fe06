/*
 * Checks the narrow and wide text converters: the ANSI code page by default, another code page on
 * request, null and empty kept as they are, and an unsupported code page throwing. It also checks
 * that both exception types carry their result. A character the ANSI code page lacks comes out as
 * a question mark.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/atl/Conversions.h"
#include "platform/atl/Exceptions.h"

namespace {

TEST(TextConversions, AnsiCodePageByDefault) {
    CW2A narrow(L"a\x20AC\x00E4\x4E2D");  // euro sign and a-umlaut exist in the ANSI code page, the last not
    EXPECT_STREQ(narrow, "a\x80\xE4?");
    CA2W wide("a\x80\xE4");
    EXPECT_EQ(std::wstring(static_cast<LPCWSTR>(wide)), L"a\x20AC\x00E4");
}

TEST(TextConversions, OtherCodePageOnRequest) {
    CW2A utf8(L"\x00E4" L"b", CP_UTF8);
    EXPECT_STREQ(utf8, "\xC3\xA4" "b");
    CA2W wide("\xC3\xA4" "b", CP_UTF8);
    EXPECT_EQ(std::wstring(static_cast<LPCWSTR>(wide)), L"\x00E4" L"b");
}

TEST(TextConversions, NullStaysNullAndEmptyStaysEmpty) {
    // Null input gives a null pointer, not an empty string.
    EXPECT_EQ(static_cast<LPCSTR>(CW2A(nullptr)), nullptr);
    EXPECT_EQ(static_cast<LPCWSTR>(CA2W(nullptr)), nullptr);
    EXPECT_STREQ(CW2A(L""), "");
    EXPECT_EQ(std::wstring(static_cast<LPCWSTR>(CA2W(""))), L"");
}

TEST(TextConversions, UnknownCodePageThrows) {
    // Code page 1250 is not accepted by this converter, so it throws instead of converting.
    EXPECT_THROW(CW2A(L"x", 1250), CAtlException);
}

TEST(Exceptions, CarryTheirResult) {
    try {
        AtlThrow(E_INVALIDARG);
    } catch (const CAtlException& e) {
        EXPECT_EQ(HRESULT(e), E_INVALIDARG);
    }
    try {
        _com_issue_error(DISP_E_OVERFLOW);
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_OVERFLOW);
    }
}

}  // namespace
