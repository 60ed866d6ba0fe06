/*
 * Checks the kernel's code-page conversions in both directions, over the ANSI code page and UTF-8.
 * It covers the default character for text that cannot be mapped, how invalid UTF-8 is replaced or
 * rejected, size queries and buffers that are too small. ToWide wraps the narrow-to-wide direction
 * into a std::wstring for easy comparison, and each test checks results and the last error against
 * fixed expectations.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"

namespace {

// Converts through a fixed 64-character buffer, so inputs must stay short. A zero result becomes
// the marker "<fail>" so a failed conversion shows up plainly in a failed EXPECT_EQ.
std::wstring ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    wchar_t buf[64];
    int n = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), buf, 64);
    return n == 0 ? L"<fail>" : std::wstring(buf, size_t(n));
}

TEST(CodePage, AnsiTable) {
    struct {
        std::string ansi;
        std::wstring wide;
    } cases[] = {
        {"A", L"A"},
        {"\x80", L"\x20AC"},
        {"\x9F", L"\x0178"},
        {"\x81", L"\x0081"},  // unassigned: the C1 control of the same value
        {"\xE4\xFF", L"\x00E4\x00FF"},
    };
    // Each case is checked both ways, so every byte listed must round-trip through the ANSI code
    // page without the default character.
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(CP_ACP, c.ansi), c.wide);
        char buf[8];
        // Starts TRUE so that the EXPECT_FALSE below proves the call cleared the flag rather than
        // left it alone.
        BOOL usedDefault = TRUE;
        int n = WideCharToMultiByte(CP_ACP, 0, c.wide.data(), int(c.wide.size()), buf, 8, nullptr, &usedDefault);
        EXPECT_EQ(std::string(buf, size_t(n)), c.ansi);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CodePage, UnmappableBecomesTheDefaultCharacter) {
    char buf[8];
    // Starts FALSE so that the EXPECT_TRUE below proves the call set it.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, L"a\x4E2D", -1, buf, 8, nullptr, &usedDefault);
    // A length of -1 converts the terminator as well, so 3 counts 'a', the default '?' for the
    // unmappable character and the NUL.
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "a?");
    EXPECT_TRUE(usedDefault);
    // A caller-supplied default character replaces '?', and a null used-default pointer is
    // accepted for the ANSI code page.
    n = WideCharToMultiByte(CP_ACP, 0, L"\x0100", 1, buf, 8, "*", nullptr);
    EXPECT_EQ(std::string(buf, size_t(n)), "*");
}

TEST(CodePage, Utf8RoundTripAndInvalidInput) {
    const std::wstring text = L"a\x00E9\x20AC\x4E2D\x0001F600";
    char utf8[32];
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8, 32, nullptr, nullptr);
    // Compared against fixed UTF-8 bytes and then decoded back, so both directions must agree,
    // including the last character of text, which lies above U+FFFF.
    EXPECT_EQ(std::string(utf8, size_t(n)), "a\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(ToWide(CP_UTF8, std::string(utf8, size_t(n))), text);

    // A truncated sequence at the end becomes one replacement character instead of failing the
    // conversion.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xC3"), L"a\xFFFD");
    EXPECT_EQ(ToWide(CP_UTF8, "\xE0\x80\x80z"), L"\xFFFDz");  // over-long form
    EXPECT_EQ(ToWide(CP_UTF8, "\xED\xA0\x80"), L"\xFFFD");    // a surrogate
    // Cleared first so the error checked next can only come from the strict conversion.
    SetLastError(0);
    EXPECT_EQ(ToWide(CP_UTF8, "a\xC3", MB_ERR_INVALID_CHARS), L"<fail>");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    BOOL used;
    // For CP_UTF8 a non-null used-default pointer is refused with ERROR_INVALID_PARAMETER even for
    // plain ASCII input; the last error still holds the previous failure's code, so this also
    // shows the call overwrote it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, utf8, 32, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, SizeQueryAndTooSmallBuffer) {
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // NUL counted
    // The one character takes three UTF-8 bytes, and with -1 the NUL is counted too: 3 + 1 = 4.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\x20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    wchar_t wide[2];
    SetLastError(0);
    // "abc" needs 4 wide characters with its NUL, and only 2 are offered, so the call returns 0
    // instead of a partial result.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    char narrow[2];
    SetLastError(0);
    // The character needs 3 bytes and the buffer holds 2.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\x20AC", 1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
