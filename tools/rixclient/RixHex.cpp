/*
 * Parses hex text, with separators between bytes, into bytes, and formats bytes as lowercase digit
 * pairs split by single blanks.
 */
#include "rixclient/RixHex.h"

namespace {
int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Two digits make a byte, high digit first. Blanks, tabs, ':' and '-' may stand only between
// bytes, so "0 a" fails, and so does a lone last digit as in "0a 1". Empty text gives true with no
// bytes. out changes only on success.
bool RixParseHex(const std::string& text, std::vector<uint8_t>& out) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-' || c == '\t') {
            if (high >= 0) return false;  // a separator inside a byte
            continue;
        }
        int d = Digit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(uint8_t(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) return false;
    out = std::move(bytes);
    return true;
}

// Empty input gives empty text.
std::string RixFormatHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}
