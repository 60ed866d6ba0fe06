/*
 * Converts expat's UTF-8 text to wide strings through the platform's code-page conversion, and
 * splits expat's namespace-expanded names into URI, local name and qualified name, widening each
 * part on its own.
 */
#include "platform/sax/SaxNames.h"

#include <cstring>

#include "platform/kernel/codepage.h"

std::wstring SaxWiden(const char* utf8, int length) {
    if (utf8 == nullptr) return std::wstring();
    if (length < 0) length = int(std::strlen(utf8));
    if (length == 0) return std::wstring();
    // This first call only measures: with no output buffer it returns the wide-character count, so
    // the second call fills a string of exactly that size.
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring out(size_t(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, length, &out[0], needed);
    return out;
}

SaxName SaxSplitName(const char* expanded) {
    SaxName name;
    const char* first = std::strchr(expanded, kSaxNamespaceSeparator);
    if (first == nullptr) {
        name.local = SaxWiden(expanded);
        name.qualified = name.local;
        return name;
    }
    name.uri = SaxWiden(expanded, int(first - expanded));
    const char* local = first + 1;
    const char* second = std::strchr(local, kSaxNamespaceSeparator);
    if (second == nullptr) {
        name.local = SaxWiden(local);
        name.qualified = name.local;
        return name;
    }
    name.local = SaxWiden(local, int(second - local));
    // With a prefix, "u SEP item SEP p" gives uri "u", local "item" and qualified "p:item".
    name.qualified = SaxWiden(second + 1) + L":" + name.local;
    return name;
}
