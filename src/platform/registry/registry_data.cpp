/*
 * Keeps the key map consistent and converts text. Fold gives the case-insensitive map form of
 * names, AddKey inserts a key together with its missing ancestors, and ToUtf16 and FromUtf16 move
 * REG_SZ text between wide strings and the stored UTF-16LE bytes.
 */
#include "platform/registry/registry_data.h"

namespace pdregistry {

std::wstring Fold(const std::wstring& s) {
    std::wstring out(s);
    for (wchar_t& c : out) {
        // Lowers ASCII and the Latin-1 range 0xC0 to 0xDE (except 0xD7) by 0x20, e.g. 0xC9 becomes
        // 0xE9; other characters keep their case.
        if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = wchar_t(c + 0x20);
    }
    return out;
}

bool AddKey(Keys& keys, const std::wstring& path) {
    std::wstring folded = Fold(path);
    if (keys.count(folded)) return false;
    if (!path.empty()) {
        size_t slash = path.rfind(L'\\');
        // The parent is added first, so "A\\B" adds "", then "A", then "A\\B"; existing parents
        // keep their spelling.
        AddKey(keys, slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
    }
    keys[folded].path = path;
    return true;
}

std::vector<BYTE> ToUtf16(const std::wstring& text) {
    std::vector<BYTE> out;
    out.reserve(text.size() * 2);
    auto unit = [&](uint32_t u) {
        out.push_back(BYTE(u & 0xFF));
        out.push_back(BYTE(u >> 8));
    };
    for (wchar_t c : text) {
        uint32_t cp = uint32_t(c);
        // Values beyond the Unicode range become U+FFFD.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        // Splits into a pair, e.g. U+1F600 gives units 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::wstring FromUtf16(const BYTE* data, size_t bytes) {
    std::wstring out;
    // An odd trailing byte is ignored.
    size_t n = bytes / 2;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = uint32_t(data[2 * i]) | (uint32_t(data[2 * i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            uint32_t low = uint32_t(data[2 * i + 2]) | (uint32_t(data[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                out.push_back(wchar_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        // Unpaired surrogates are kept as single characters.
        out.push_back(wchar_t(u));
    }
    return out;
}

}  // namespace pdregistry
