/*
 * Wipes secrets with OPENSSL_cleanse before emptying the container, and formats bytes as
 * upper-case hex, two digits per byte.
 */
#include "uastack/crypto/UaBytes.h"

#include <openssl/crypto.h>

void uaSecureWipe(UaBytes& bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

void uaSecureWipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

std::string uaHexUpper(const UaBytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first: byte 0xA5 gives "A5".
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}
