/*
 * Prints, parses and compares GUIDs held as data1, data2, data3 and the eight bytes of data4.
 * fromString reads the first three groups most significant byte first and data4 in byte order, the
 * same layout toString prints, so a GUID survives a round trip through text, with letters coming
 * back upper-case. A null GUID is one equal to a default-constructed UaGuid.
 */
#include "uastack/types/UaGuid.h"

#include <cstdio>
#include <cstring>

bool UaGuid::isNull() const { return *this == UaGuid(); }

std::string UaGuid::toString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, data4[0],
                  data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool UaGuid::fromString(const std::string& textIn, UaGuid& out) {
    std::string text = textIn;
    // Braces are stripped only when both are present and the length is exactly 38; anything else
    // must already be in the 36-character form.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    std::string hex;
    for (char c : text)
        if (c != '-') hex += c;
    // An extra dash anywhere besides the four checked places would leave fewer than 32 digits.
    if (hex.size() != 32) return false;
    OpcUa_Byte b[16];
    for (int i = 0; i < 16; ++i) {
        int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = static_cast<OpcUa_Byte>(hi * 16 + lo);
    }
    UaGuid g;
    g.data1 = (OpcUa_UInt32(b[0]) << 24) | (OpcUa_UInt32(b[1]) << 16) | (OpcUa_UInt32(b[2]) << 8) | b[3];
    g.data2 = static_cast<OpcUa_UInt16>((b[4] << 8) | b[5]);
    g.data3 = static_cast<OpcUa_UInt16>((b[6] << 8) | b[7]);
    std::memcpy(g.data4, b + 8, 8);
    out = g;
    return true;
}

bool UaGuid::operator==(const UaGuid& o) const {
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

bool UaGuid::operator<(const UaGuid& o) const {
    if (data1 != o.data1) return data1 < o.data1;
    if (data2 != o.data2) return data2 < o.data2;
    if (data3 != o.data3) return data3 < o.data3;
    return std::memcmp(data4, o.data4, 8) < 0;
}
