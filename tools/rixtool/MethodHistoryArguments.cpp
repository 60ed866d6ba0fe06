/*
 * Reads method-call arguments and history-update values written as text, and formats method-call
 * answers. Each text names a type from kTypes. Fixed-width values become little-endian bytes
 * through EncodeFixed, strings and bytestrings keep their own length, and an array shape sets
 * valueRank and dimensions. For an output only the type, shape and area size are taken.
 * MethodCallReadLength sums those areas to size the read, and DescribeMethodCallAnswer walks the
 * answer by the same areas, so both need the outputs in the same order.
 */
#include "rixtool/MethodHistoryArguments.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixHex.h"

namespace {

// A width of 0 marks string and bytestring, whose size comes from the value itself.
struct TypeInfo {
    const char* name;
    uint32_t id;
    uint32_t width;  // 0: as long as the text or bytes
};

// Name, id and byte width of each type an argument or history value may name. The id is what a
// request carries as builtInType and what an answer reports. datetime (13) is 4 bytes wide and
// parsed as an unsigned 32-bit number.
const TypeInfo kTypes[] = {
    {"boolean", 1, 1}, {"sbyte", 2, 1},  {"byte", 3, 1},    {"int16", 4, 2},     {"uint16", 5, 2},
    {"int32", 6, 4},   {"uint32", 7, 4}, {"int64", 8, 8},   {"uint64", 9, 8},    {"float", 10, 4},
    {"double", 11, 8}, {"string", 12, 0}, {"datetime", 13, 4}, {"bytestring", 15, 0},
};

const TypeInfo* TypeByName(const std::string& name) {
    for (const TypeInfo& t : kTypes) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

// Returns null for an id that is not in the table, such as 14.
const TypeInfo* TypeById(uint32_t id) {
    for (const TypeInfo& t : kTypes) {
        if (id == t.id) return &t;
    }
    return nullptr;
}

// Appends the low width bytes of v, lowest first. A width of 0 appends nothing.
void AppendLe(std::vector<uint8_t>& out, uint64_t v, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads width bytes from p, lowest first; p must hold that many.
uint64_t LeAt(const uint8_t* p, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Base 0 makes '0x10' 16 and '010' 8. Signs are refused so that '-1' cannot wrap, and errno
// catches overflow past 64 bits.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Unlike ParseUnsigned, a sign is allowed. Overflow past 64 bits sets errno and is refused.
bool ParseSigned(const std::string& text, int64_t min, int64_t max, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// The PLC bytes of one fixed-width value.
bool EncodeFixed(const TypeInfo& type, const std::string& text, std::vector<uint8_t>& out) {
    // Signed values keep their two's-complement bits. For sbyte -1, u is all ones and AppendLe
    // keeps one byte, FF.
    uint64_t u = 0;
    int64_t s = 0;
    switch (type.id) {
        case 1:
            // boolean accepts true, false or any number 0..255, stored as that byte, so 2 stays
            // 02.
            if (text == "true") u = 1;
            else if (text != "false" && !ParseUnsigned(text, 255, u)) return false;
            break;
        case 2: if (!ParseSigned(text, INT8_MIN, INT8_MAX, s)) return false; u = uint64_t(s); break;
        case 3: if (!ParseUnsigned(text, UINT8_MAX, u)) return false; break;
        case 4: if (!ParseSigned(text, INT16_MIN, INT16_MAX, s)) return false; u = uint64_t(s); break;
        case 5: if (!ParseUnsigned(text, UINT16_MAX, u)) return false; break;
        case 6: if (!ParseSigned(text, INT32_MIN, INT32_MAX, s)) return false; u = uint64_t(s); break;
        // datetime shares uint32's 4-byte unsigned parsing.
        case 7: case 13: if (!ParseUnsigned(text, UINT32_MAX, u)) return false; break;
        case 8: if (!ParseSigned(text, INT64_MIN, INT64_MAX, s)) return false; u = uint64_t(s); break;
        case 9: if (!ParseUnsigned(text, UINT64_MAX, u)) return false; break;
        case 10:
        case 11: {
            char* end = nullptr;
            double d = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0') return false;
            if (type.id == 10) {
                // The double is rounded to single precision before its bits are taken.
                float f = float(d);
                uint32_t bits = 0;
                std::memcpy(&bits, &f, 4);
                u = bits;
            } else {
                std::memcpy(&u, &d, 8);
            }
            break;
        }
        // string, bytestring and ids without a case are refused; EncodeInput handles strings and
        // bytestrings itself.
        default: return false;
    }
    AppendLe(out, u, type.width);
    return true;
}

// Always returns at least one part, and empty parts are kept: '' gives [''] and 'a,,b' gives ['a',
// '', 'b'].
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "3", "2x3", "2x3x4" (input) or also "" and "*" (output).
bool ParseShape(const std::string& shape, bool output, RixMethodArgument& out) {
    // An output may leave the brackets empty or write '*'. These set valueRank 1 or 0x7FFFFFFF and
    // leave the dimensions alone.
    if (output && shape.empty()) {
        out.valueRank = 1;
        return true;
    }
    if (output && shape == "*") {
        out.valueRank = 0x7FFFFFFF;
        return true;
    }
    // '2x3' gives dimensions {2, 3} and rank 2. More than three parts, a zero, or a part that is
    // not a number is refused, and an empty input shape splits to one empty part that fails.
    std::vector<std::string> dims = Split(shape, 'x');
    if (dims.size() > 3) return false;
    for (size_t k = 0; k < dims.size(); ++k) {
        uint64_t d = 0;
        if (!ParseUnsigned(dims[k], UINT32_MAX, d) || d == 0) return false;
        out.dimensions[k] = uint32_t(d);
    }
    out.valueRank = dims.size() == 1 ? 1 : int32_t(dims.size());
    return true;
}

bool EncodeInput(const TypeInfo& type, const std::string& values, bool array, RixMethodArgument& out,
                 std::string& error) {
    // Without a shape the whole text is one element. A string is taken byte for byte with no
    // terminator, a bytestring from hex, and any other type through EncodeFixed.
    if (!array) {
        if (type.id == 12) {
            out.data.assign(values.begin(), values.end());
        } else if (type.id == 15) {
            if (!RixParseHex(values, out.data)) return error = "a bytestring is hex digits", false;
        } else if (!EncodeFixed(type, values, out.data)) {
            return error = "not a " + std::string(type.name) + ": " + values, false;
        }
        out.dataLength = uint32_t(out.data.size());
        return true;
    }
    // The element count is the product of the dimensions, with a zero dimension counted as 1, so
    // [2x3] needs 6 comma-separated values.
    uint64_t count = 1;
    for (uint32_t d : out.dimensions) count *= d != 0 ? d : 1;
    std::vector<std::string> items = Split(values, ',');
    if (items.size() != count) return error = "the dimensions need " + std::to_string(count) + " values", false;
    // Array elements of string or bytestring get equal slots, as wide as the longest element, plus
    // one NUL byte for strings. 'ab,cde' as string[2] gives two 4-byte slots: 'ab\0\0cde\0'.
    if (type.id == 12 || type.id == 15) {
        std::vector<std::vector<uint8_t>> elements;
        size_t slot = 0;
        for (const std::string& item : items) {
            std::vector<uint8_t> bytes(item.begin(), item.end());
            if (type.id == 15 && !RixParseHex(item, bytes)) return error = "a bytestring is hex digits", false;
            slot = std::max(slot, bytes.size() + (type.id == 12 ? 1 : 0));
            elements.push_back(bytes);
        }
        for (std::vector<uint8_t>& e : elements) {
            e.resize(slot, 0);
            out.data.insert(out.data.end(), e.begin(), e.end());
        }
    } else {
        for (const std::string& item : items) {
            if (!EncodeFixed(type, item, out.data)) return error = "not a " + std::string(type.name) + ": " + item, false;
        }
    }
    // dataLength is the total byte count of all elements.
    out.dataLength = uint32_t(out.data.size());
    return true;
}

// For a fixed type p must hold type.width bytes. size is used only by string and bytestring.
std::string FormatElement(const TypeInfo& type, const uint8_t* p, size_t size) {
    char text[64];
    uint64_t u = LeAt(p, type.width);
    switch (type.id) {
        case 1: return u != 0 ? "true" : "false";
        case 2: std::snprintf(text, sizeof text, "%d", int(int8_t(u))); break;
        case 4: std::snprintf(text, sizeof text, "%d", int(int16_t(u))); break;
        case 6: std::snprintf(text, sizeof text, "%d", int32_t(u)); break;
        case 8: std::snprintf(text, sizeof text, "%" PRId64, int64_t(u)); break;
        case 10: {
            float f = 0;
            std::memcpy(&f, p, 4);
            // Nine significant digits for float and 17 for double print distinct values as
            // distinct text.
            std::snprintf(text, sizeof text, "%.9g", double(f));
            break;
        }
        case 11: {
            double d = 0;
            std::memcpy(&d, p, 8);
            std::snprintf(text, sizeof text, "%.17g", d);
            break;
        }
        // Stops at the first NUL within size, so the padding of an array slot is dropped.
        case 12: return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
        case 15: return RixFormatHex(std::vector<uint8_t>(p, p + size));
        // byte, uint16, uint32, uint64 and datetime print as unsigned numbers.
        default: std::snprintf(text, sizeof text, "%" PRIu64, u); break;
    }
    return text;
}

// The value's bytes as text: elements separated by commas; "?" for a type without a readable form.
std::string FormatValue(uint32_t typeId, int32_t rank, const uint32_t* dims, const uint8_t* p, uint32_t length) {
    // A type id not in kTypes prints as the hex of all length bytes.
    const TypeInfo* type = TypeById(typeId);
    if (type == nullptr) return RixFormatHex(std::vector<uint8_t>(p, p + length));
    // A rank below 1 formats the whole area as one element.
    if (rank < 1) return FormatElement(*type, p, length);
    uint64_t count = 1;
    // Only the first min(rank, 3) dimensions multiply into the count, so rank 0x7FFFFFFF counts
    // all three.
    for (int k = 0; k < 3 && k < rank; ++k) count *= dims[k];
    if (count == 0) return "";
    // A bytestring array prints as one hex run, with no separation between elements.
    if (type->id == 15) return RixFormatHex(std::vector<uint8_t>(p, p + length));
    // Variable-width elements split the area evenly: 3 strings in 12 bytes take 4 bytes each. The
    // loop stops before an element that would run past length.
    const uint64_t step = type->width != 0 ? type->width : length / count;
    std::string text;
    for (uint64_t i = 0; i < count && (i + 1) * step <= length; ++i) {
        if (i > 0) text += ",";
        text += FormatElement(*type, p + i * step, size_t(step));
    }
    return text;
}

// Accepts whole seconds since the Unix epoch or 'YYYY-MM-DDThh:mm:ss[.fraction]Z' in UTC. The
// result is kUnixEpochTicks plus 10,000,000 ticks per second.
bool ParseTime(const std::string& text, uint64_t& ticks) {
    constexpr uint64_t kUnixEpochTicks = 0x019DB1DED53E8000ull;
    uint64_t seconds = 0;
    if (ParseUnsigned(text, UINT32_MAX, seconds)) {
        ticks = kUnixEpochTicks + seconds * 10000000ull;
        return true;
    }
    std::tm tm = {};
    char fraction[16] = {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &consumed) != 6) {
        return false;
    }
    std::string rest = text.substr(size_t(consumed));
    uint64_t fractionTicks = 0;
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = rest.find_first_not_of("0123456789", 1);
        // The fraction needs 1 to 7 digits. digits is the position after the last one, so npos
        // (nothing after the digits, so no 'Z') fails too.
        if (digits == std::string::npos || digits - 1 > 7 || digits == 1) return false;
        // Pads the digits with zeros and cuts them to 7, so '.5' gives 5000000 ticks and
        // '.1234567' gives 1234567.
        std::snprintf(fraction, sizeof fraction, "%s0000000", rest.substr(1, digits - 1).c_str());
        fraction[7] = '\0';
        fractionTicks = std::strtoull(fraction, nullptr, 10);
        rest = rest.substr(digits);
    }
    if (rest != "Z") return false;
    // sscanf read calendar numbers, but struct tm counts years from 1900 and months from 0. timegm
    // then reads the fields as UTC.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    time_t t = timegm(&tm);
    // Times before the epoch, and timegm's -1 for failure, are refused.
    if (t < 0) return false;
    ticks = kUnixEpochTicks + uint64_t(t) * 10000000ull + fractionTicks;
    return true;
}

}  // namespace

// An input is in:TYPE[SHAPE]=VALUE and an output is out:TYPE[SHAPE]:BYTES, where an output TYPE
// may also be 'any'. 'in:int16[2]=1,2' gives builtInType 4, rank 1, dimensions {2} and 4 data
// bytes.
bool ParseMethodArgument(const std::string& text, bool& isInput, RixMethodArgument& out, std::string& error) {
    out = RixMethodArgument();
    isInput = text.compare(0, 3, "in:") == 0;
    if (!isInput && text.compare(0, 4, "out:") != 0) return error = "an argument begins with in: or out:", false;
    std::string rest = text.substr(isInput ? 3 : 4);
    // An input's type ends at '[' or '=' and an output's at '[' or ':'. Everything after the '='
    // is the value, so an input string may contain ':'.
    const size_t typeEnd = rest.find_first_of(isInput ? "[=" : "[:");
    if (typeEnd == std::string::npos) return error = "incomplete argument: " + text, false;
    const std::string typeName = rest.substr(0, typeEnd);
    std::string shape;
    bool hasShape = rest[typeEnd] == '[';
    size_t after = typeEnd;
    if (hasShape) {
        size_t close = rest.find(']', typeEnd);
        if (close == std::string::npos) return error = "missing ] in " + text, false;
        shape = rest.substr(typeEnd + 1, close - typeEnd - 1);
        after = close + 1;
    }
    if (after >= rest.size() || rest[after] != (isInput ? '=' : ':')) return error = "incomplete argument: " + text, false;
    const std::string value = rest.substr(after + 1);

    const TypeInfo* type = TypeByName(typeName);
    if (type == nullptr && !(!isInput && typeName == "any")) return error = "unknown type " + typeName, false;
    // An 'any' output has no table entry, so it gets builtInType 0xFFFFFFFF and valueRank
    // 0x7FFFFFFF. A known type starts at valueRank -1 until a shape sets it.
    out.builtInType = type != nullptr ? type->id : 0xFFFFFFFFu;
    out.valueRank = type != nullptr ? -1 : 0x7FFFFFFF;
    if (hasShape && !ParseShape(shape, !isInput, out)) return error = "bad dimensions [" + shape + "]", false;
    // type is not null here, because 'any' passes only for outputs.
    if (isInput) return EncodeInput(*type, value, hasShape, out, error);
    uint64_t area = 0;
    // An output carries no value; the number after ':' is the size of the area it may fill.
    if (!ParseUnsigned(value, UINT32_MAX, area)) return error = "an output needs its area size in bytes", false;
    out.dataLength = uint32_t(area);
    return true;
}

uint32_t MethodCallReadLength(const std::vector<RixMethodArgument>& outputs) {
    // 8 bytes before the descriptors, 24 bytes of descriptor per output, then each output's area.
    // Two outputs of 4 and 16 bytes need 8 + 48 + 20 = 76 bytes. The sum is capped at UINT32_MAX.
    uint64_t length = 8 + 24 * uint64_t(outputs.size());
    for (const RixMethodArgument& o : outputs) length += o.dataLength;
    return length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
}

std::string DescribeMethodCallAnswer(const std::vector<uint8_t>& data, const std::vector<RixMethodArgument>& outputs) {
    if (data.size() < 4) return "";
    // The count the answer reports may differ from the number of outputs; lines are printed only
    // up to the smaller of the two.
    const uint32_t n = gwcmd::AnswerU32(data, 0);
    if (n == 0) return "outputs 0\n";
    std::string text = "outputs " + std::to_string(n) + "\n";
    uint64_t area = 8 + 24 * uint64_t(n);
    for (uint32_t i = 0; i < n && i < outputs.size(); ++i) {
        const size_t r = 8 + 24 * size_t(i);
        if (r + 24 > data.size()) break;
        const uint32_t type = gwcmd::AnswerU32(data, r);
        const int32_t rank = int32_t(gwcmd::AnswerU32(data, r + 4));
        // Each 24-byte descriptor holds the type, rank, three dimensions and the length actually
        // written.
        const uint32_t dims[3] = {gwcmd::AnswerU32(data, r + 8), gwcmd::AnswerU32(data, r + 12), gwcmd::AnswerU32(data, r + 16)};
        const uint32_t length = gwcmd::AnswerU32(data, r + 20);
        const TypeInfo* info = TypeById(type);
        char line[160];
        std::snprintf(line, sizeof line, "output %u: %s (%u) rank %d dims %u %u %u length %u value ", i,
                      info != nullptr ? info->name : "type", type, rank, dims[0], dims[1], dims[2], length);
        text += line;
        // The value is printed only when its written length fits inside the answer.
        if (area + length <= data.size()) text += FormatValue(type, rank, dims, data.data() + area, length);
        text += "\n";
        // Advances by the requested area, not the written length, matching the layout
        // MethodCallReadLength sized.
        area += outputs[i].dataLength;
    }
    return text;
}

// insert, replace, update and remove map to 1..4 in that order. Any other number up to UINT32_MAX
// passes through unchanged.
bool ParsePerformUpdateType(const std::string& text, uint32_t& out) {
    const char* names[] = {"insert", "replace", "update", "remove"};
    for (uint32_t i = 0; i < 4; ++i) {
        if (text == names[i]) return out = i + 1, true;
    }
    uint64_t n = 0;
    if (!ParseUnsigned(text, UINT32_MAX, n)) return false;
    out = uint32_t(n);
    return true;
}

// 0 for string, bytestring and unknown types.
uint32_t HistoryValueSize(const std::string& type) {
    const TypeInfo* info = TypeByName(type);
    return info != nullptr ? info->width : 0;
}

bool ParseHistoryValue(const std::string& text, const std::string& typeName, uint32_t valueSize, RixHistoryValue& out,
                       std::string& error) {
    out = RixHistoryValue();
    const TypeInfo* type = TypeByName(typeName);
    if (type == nullptr) return error = "unknown type " + typeName, false;
    // Splits at the last '@', so a string value may itself contain '@'. '5@60#3' gives value 5, a
    // time 60 seconds after the epoch and status 3.
    const size_t at = text.rfind('@');
    if (at == std::string::npos) return error = "a history value is VALUE@TIME[#STATUS]: " + text, false;
    std::string time = text.substr(at + 1);
    const size_t hash = time.find('#');
    if (hash != std::string::npos) {
        uint64_t status = 0;
        if (!ParseUnsigned(time.substr(hash + 1), UINT32_MAX, status)) return error = "bad status in " + text, false;
        out.statusCode = uint32_t(status);
        time.resize(hash);
    }
    if (!ParseTime(time, out.sourceTimestamp)) return error = "bad time in " + text, false;
    RixMethodArgument value;
    // The value is encoded like a single, non-array input argument.
    if (!EncodeInput(*type, text.substr(0, at), false, value, error)) return false;
    out.image = value.data;
    // A non-zero valueSize pads the image with zeros or cuts it to that many bytes.
    if (valueSize != 0) out.image.resize(valueSize, 0);
    return true;
}

// Prints one 4-byte status per value, stopping early when the answer holds fewer than count of
// them.
std::string DescribeHistoryUpdateAnswer(const std::vector<uint8_t>& data, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count && 4 * size_t(i) + 4 <= data.size(); ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "value %u: 0x%08x\n", i, gwcmd::AnswerU32(data, 4 * size_t(i)));
        text += line;
    }
    return text;
}
