// Test helpers for byte images: bytes written as hex text ("A0 86 01 00") and back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wintypes.h"

inline std::string Hex(const BYTE* data, size_t size) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", unsigned(data[i]));
        text += byte;
    }
    return text;
}

inline std::vector<BYTE> Bytes(const std::string& hex) {
    std::vector<BYTE> out;
    for (size_t i = 0; i + 2 <= hex.size(); i += 3) {
        out.push_back(BYTE(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}
