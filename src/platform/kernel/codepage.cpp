/*
 * Implements MultiByteToWideChar and WideCharToMultiByte for CP_UTF8 and CP_ACP; the ANSI page
 * maps bytes through the Windows-1252 table. Each call checks its arguments and converts the whole
 * input into a std::wstring or std::string. It then hands the result to CopyOut, which either
 * reports the size or copies the text into the caller's buffer. Failures return 0 with the reason
 * set through SetLastError.
 */
#include "platform/kernel/codepage.h"

#include <string>

#include "platform/kernel/handles.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
const wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F keep their value; byte 0x85, for example, reads kCp1252High[5].
wchar_t AnsiToWide(unsigned char c) { return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : wchar_t(c); }

// The ANSI byte of a character, or -1 when the code page lacks it.
int WideToAnsi(wchar_t w) {
    // Characters below 0x80 and from 0xA0 to 0xFF are their own byte. Other characters are
    // searched in the table, and the index found plus 0x80 is the byte.
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) return int(w);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == w) return 0x80 + i;
    return -1;
}

const wchar_t kReplacement = 0xFFFD;

// Decodes UTF-8; invalid sequences become U+FFFD, or fail the whole call when `strict`.
bool DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out, bool strict) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(wchar_t(c));
            ++i;
            continue;
        }
        // Lead bytes C2..DF, E0..EF and F0..F4 take one, two or three continuation bytes, and any
        // other lead byte is invalid on its own. For C3 A9, cp starts as 0x03 and becomes (0x03 <<
        // 6) | 0x29 = 0xE9.
        int extra = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 0;
        uint32_t cp = extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = extra > 0;
        size_t used = 1;  // bytes consumed: the lead byte and every continuation byte that was valid
        for (int k = 1; ok && k <= extra; ++k) {
            // A missing or non-continuation byte stops the sequence, and used then covers only the
            // bytes already checked. For E2 41, the 0x41 is decoded next as itself.
            if (i + size_t(k) >= n || (s[i + size_t(k)] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + size_t(k)] & 0x3Fu);
            ++used;
        }
        if (ok) {
            // Overlong three- and four-byte forms, values above 0x10FFFF and surrogate values are
            // rejected. Two-byte overlongs cannot occur because C0 and C1 are not lead bytes.
            bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
            if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
        }
        if (!ok) {
            if (strict) return false;
            out.push_back(kReplacement);
            i += used;
            continue;
        }
        out.push_back(wchar_t(cp));
        i += used;
    }
    return true;
}

void EncodeUtf8(const wchar_t* s, size_t n, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = uint32_t(s[i]);
        // Out-of-range values and surrogate values are written as U+FFFD; 0xE9, for example,
        // becomes 0xC3 0xA9.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
}

template <typename Char>
int CopyOut(const std::basic_string<Char>& text, Char* out, int capacity) {
    // A capacity of 0 is a size query. The text includes the terminator only when the input length
    // was -1, since nothing here adds one.
    if (capacity == 0) return int(text.size());
    if (size_t(capacity) < text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(out, text.size());
    return int(text.size());
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr) || (CodePage != CP_ACP && CodePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating NUL is converted too, so it appears in the output and in the count.
    size_t n = cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1 : size_t(cbMultiByte);
    const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    std::wstring text;
    text.reserve(n);
    if (CodePage == CP_UTF8) {
        if (!DecodeUtf8(bytes, n, text, (dwFlags & MB_ERR_INVALID_CHARS) != 0)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        for (size_t i = 0; i < n; ++i) text.push_back(AnsiToWide(bytes[i]));
    }
    return CopyOut(text, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
    // For UTF-8, a default character can be neither given nor reported.
    bool badArgs = lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
                   (cbMultiByte > 0 && lpMultiByteStr == nullptr) || (CodePage != CP_ACP && CodePage != CP_UTF8) ||
                   (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr));
    if (badArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = cchWideChar == -1 ? std::char_traits<wchar_t>::length(lpWideCharStr) + 1 : size_t(cchWideChar);
    std::string text;
    text.reserve(n);
    if (CodePage == CP_UTF8) {
        EncodeUtf8(lpWideCharStr, n, text);
    } else {
        char defaultChar = lpDefaultChar != nullptr ? *lpDefaultChar : '?';
        bool usedDefault = false;
        for (size_t i = 0; i < n; ++i) {
            int b = WideToAnsi(lpWideCharStr[i]);
            if (b < 0) {
                usedDefault = true;
                text.push_back(defaultChar);
            } else {
                text.push_back(char(b));
            }
        }
        // Reports whether any character was replaced by the default character, which is '?' when
        // none was given.
        if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    return CopyOut(text, lpMultiByteStr, cbMultiByte);
}
