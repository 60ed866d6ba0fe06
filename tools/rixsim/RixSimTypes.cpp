/*
 * Converts between controller type names, their byte sizes and values written as text.
 * RixSimParseType finds a name in the fixed table or reads a STRING length, and gives the
 * RixSimType that RixSimParseValue and RixSimFormatValue use. Those two write or read exactly
 * type.size little-endian bytes. Every kind is handled by one case in each of the two functions.
 */
#include "rixsim/RixSimTypes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row of the fixed-size types: the exact upper-case name RixSimParseType matches, the kind,
// and the byte count.
struct FixedType {
    const char* name;
    RixSimType::Kind kind;
    uint32_t size;
};

// Several names share a kind and size, such as BYTE and USINT or TIME and DATE. The parsed type
// still keeps the name it was given.
const FixedType kFixedTypes[] = {
    {"BOOL", RixSimType::Bool, 1},      {"BYTE", RixSimType::Unsigned, 1},  {"USINT", RixSimType::Unsigned, 1},
    {"SINT", RixSimType::Signed, 1},    {"WORD", RixSimType::Unsigned, 2},  {"UINT", RixSimType::Unsigned, 2},
    {"UINT16", RixSimType::Unsigned, 2}, {"INT", RixSimType::Signed, 2},    {"INT16", RixSimType::Signed, 2},
    {"DWORD", RixSimType::Unsigned, 4}, {"UDINT", RixSimType::Unsigned, 4}, {"TIME", RixSimType::Unsigned, 4},
    {"DATE", RixSimType::Unsigned, 4},  {"DINT", RixSimType::Signed, 4},    {"REAL", RixSimType::Real, 4},
    {"LREAL", RixSimType::Real, 8},
};

// A plain STRING holds this many characters. Like STRING(n), its size adds one byte for the
// terminating NUL, so it is 81.
constexpr uint32_t kDefaultStringChars = 80;
constexpr uint32_t kMaxStringChars = 65535;

// Resizes out to exactly size bytes, dropping what it held, and fills them with the low bytes of
// v, lowest first.
void PutLittleEndian(uint64_t v, uint32_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    for (uint32_t i = 0; i < size; ++i) out[i] = uint8_t(v >> (8 * i));
}

// Stops after 8 bytes or at the end of bytes. A short vector reads as if zero-padded, and the
// larger size of a STRING never shifts past 64 bits.
uint64_t GetLittleEndian(const std::vector<uint8_t>& bytes, uint32_t size) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size && i < 8 && i < bytes.size(); ++i) v |= uint64_t(bytes[i]) << (8 * i);
    return v;
}

}  // namespace

bool RixSimParseType(const std::string& name, RixSimType& out) {
    for (const FixedType& t : kFixedTypes) {
        if (name == t.name) {
            out = {name, t.kind, t.size};
            return true;
        }
    }
    uint32_t chars = kDefaultStringChars;
    // For 'STRING(20)' the size is 10 (more than 8) and it ends in ')', so digits = substr(7, 2) =
    // '20'. 'STRING()' has size 8 and is refused by the size test, so digits is never empty.
    if (name.compare(0, 7, "STRING(") == 0 && name.size() > 8 && name.back() == ')') {
        std::string digits = name.substr(7, name.size() - 8);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
        chars = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
        // 0 characters and anything above kMaxStringChars are refused.
        if (chars == 0 || chars > kMaxStringChars) return false;
    } else if (name != "STRING") {
        return false;
    }
    // The size counts the NUL, so STRING(20) takes 21 bytes.
    out = {name, RixSimType::String, chars + 1};
    return true;
}

bool RixSimParseValue(const RixSimType& type, const std::string& text, std::vector<uint8_t>& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    // Cleared so the integer cases can tell an out-of-range result of strtoull or strtoll from a
    // valid one.
    errno = 0;
    switch (type.kind) {
    case RixSimType::String:
        out.assign(type.size, 0);
        // Copies at most size - 1 bytes, so the last byte stays zero and the stored text always
        // ends in a NUL. 'hello world' in STRING(5) keeps 'hello'.
        std::memcpy(out.data(), s, std::min<size_t>(text.size(), type.size - 1));
        return true;
    case RixSimType::Bool:
        if (text == "TRUE" || text == "1") return PutLittleEndian(1, 1, out), true;
        if (text == "FALSE" || text == "0") return PutLittleEndian(0, 1, out), true;
        return false;
    case RixSimType::Unsigned: {
        // strtoull would accept '-1' and wrap it to a huge number, so a leading minus is refused
        // first.
        if (text.empty() || text[0] == '-') return false;
        unsigned long long v = std::strtoull(s, &end, 10);
        // For a 2-byte WORD, 70000 >> 16 is 1 and is refused, while 65535 >> 16 is 0. The size < 8
        // test keeps the shift below 64 bits.
        if (errno != 0 || *end != '\0' || (type.size < 8 && v >> (8 * type.size)) != 0) return false;
        PutLittleEndian(v, type.size, out);
        return true;
    }
    case RixSimType::Signed: {
        long long v = std::strtoll(s, &end, 10);
        // For INT (2 bytes) the limit is 32768, which accepts -32768..32767.
        long long limit = 1LL << (8 * type.size - 1);
        if (text.empty() || errno != 0 || *end != '\0' || v < -limit || v >= limit) return false;
        // The cast keeps the two's-complement bits, and PutLittleEndian keeps only the low bytes,
        // so -1 as INT stores FF FF.
        PutLittleEndian(uint64_t(v), type.size, out);
        return true;
    }
    case RixSimType::Real: {
        double v = std::strtod(s, &end);
        // A REAL value is rounded to float below, so it may not read back exactly as typed.
        if (text.empty() || *end != '\0') return false;
        if (type.size == 4) {
            float f = float(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutLittleEndian(bits, 4, out);
        } else {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            PutLittleEndian(bits, 8, out);
        }
        return true;
    }
    }
    // Reached only for a kind value outside the enum.
    return false;
}

std::string RixSimFormatValue(const RixSimType& type, const std::vector<uint8_t>& bytes) {
    char text[64];
    // Read once for all numeric kinds; STRING does not use it.
    uint64_t v = GetLittleEndian(bytes, type.size);
    switch (type.kind) {
    case RixSimType::String: {
        // Stops at the first NUL or at the end of bytes, so a value with no NUL still yields all
        // of its bytes.
        size_t n = 0;
        while (n < bytes.size() && bytes[n] != 0) ++n;
        return std::string(bytes.begin(), bytes.begin() + long(n));
    }
    case RixSimType::Bool: return v != 0 ? "TRUE" : "FALSE";
    case RixSimType::Unsigned: std::snprintf(text, sizeof text, "%llu", (unsigned long long)v); break;
    case RixSimType::Signed: {
        uint32_t bits = 8 * type.size;
        // Sign-extends. For INT, v = 0xFFFE has bit 15 set, so the result is 0xFFFE - 0x10000 =
        // -2. An 8-byte value is cast directly.
        long long s = bits < 64 && (v >> (bits - 1)) ? (long long)(v - (uint64_t(1) << bits)) : (long long)v;
        std::snprintf(text, sizeof text, "%lld", s);
        break;
    }
    case RixSimType::Real: {
        // The shortest text that reads back to the same value.
        double d;
        if (type.size == 4) {
            float f;
            uint32_t bits = uint32_t(v);
            std::memcpy(&f, &bits, 4);
            d = double(f);
        } else {
            std::memcpy(&d, &v, 8);
        }
        // Tries 6 to 17 significant digits and stops at the first text that reads back equal. A
        // REAL compares as float, so 0.1f prints as '0.1' and not as its longer double expansion.
        // If no count matches, the 17-digit text stays.
        for (int digits = 6; digits <= 17; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, d);
            double back = std::strtod(text, nullptr);
            if (type.size == 4 ? float(back) == float(d) : back == d) break;
        }
        break;
    }
    }
    return text;
}
