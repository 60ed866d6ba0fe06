/*
 * Reads little-endian integers, floats, byte spans and strings from a bounded byte buffer. Every
 * typed read goes through Unsigned, so a read that does not fit fails without moving the position.
 * The signed and float readers reinterpret the unsigned bits. Bytes returns pointers into the
 * buffer itself, so those pointers are valid only while the buffer is.
 */
#include "plccommands/RequestReader.h"

#include <cstring>

bool RequestReader::Unsigned(size_t width, uint64_t& out) {
    // This check fails before anything is read, so the position stays where it was.
    if (width > Remaining()) return false;
    uint64_t value = 0;
    // Little-endian: the bytes 01 02 give 0x0201.
    for (size_t i = 0; i < width; ++i) value |= uint64_t(m_data[m_pos + i]) << (8 * i);
    m_pos += width;
    out = value;
    return true;
}

bool RequestReader::U8(uint8_t& out) {
    uint64_t v = 0;
    if (!Unsigned(1, v)) return false;
    out = uint8_t(v);
    return true;
}

bool RequestReader::I8(int8_t& out) {
    uint8_t v = 0;
    if (!U8(v)) return false;
    // The bits are reinterpreted as two's complement: 0xFF gives -1.
    out = int8_t(v);
    return true;
}

bool RequestReader::U16(uint16_t& out) {
    uint64_t v = 0;
    if (!Unsigned(2, v)) return false;
    out = uint16_t(v);
    return true;
}

bool RequestReader::I16(int16_t& out) {
    uint16_t v = 0;
    if (!U16(v)) return false;
    out = int16_t(v);
    return true;
}

bool RequestReader::U32(uint32_t& out) {
    uint64_t v = 0;
    if (!Unsigned(4, v)) return false;
    out = uint32_t(v);
    return true;
}

bool RequestReader::I32(int32_t& out) {
    uint32_t v = 0;
    if (!U32(v)) return false;
    out = int32_t(v);
    return true;
}

bool RequestReader::U64(uint64_t& out) { return Unsigned(8, out); }

bool RequestReader::I64(int64_t& out) {
    uint64_t v = 0;
    if (!U64(v)) return false;
    out = int64_t(v);
    return true;
}

bool RequestReader::F32(float& out) {
    uint32_t bits = 0;
    if (!U32(bits)) return false;
    // memcpy reinterprets the bits without aliasing problems: 0x3F800000 gives 1.0f.
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool RequestReader::F64(double& out) {
    uint64_t bits = 0;
    if (!U64(bits)) return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool RequestReader::Bytes(size_t count, const uint8_t*& out) {
    // A count of zero succeeds and points at the current position.
    if (count > Remaining()) return false;
    out = m_data + m_pos;
    m_pos += count;
    return true;
}

bool RequestReader::Bytes(size_t count, std::vector<uint8_t>& out) {
    const uint8_t* p = nullptr;
    if (!Bytes(count, p)) return false;
    out.assign(p, p + count);
    return true;
}

bool RequestReader::FixedString(size_t width, std::string& out) {
    const uint8_t* p = nullptr;
    if (!Bytes(width, p)) return false;
    const void* nul = width > 0 ? std::memchr(p, 0, width) : nullptr;
    // A field with no NUL is taken whole. For example, width 8 holding "AB" and a NUL gives "AB"
    // and still consumes all 8 bytes.
    size_t length = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - p) : width;
    out.assign(reinterpret_cast<const char*>(p), length);
    return true;
}

bool RequestReader::String(std::string& out) {
    size_t left = Remaining();
    const void* nul = left > 0 ? std::memchr(m_data + m_pos, 0, left) : nullptr;
    // If no terminator comes before the end, nothing is read and the position stays where it was.
    if (nul == nullptr) return false;
    size_t length = size_t(static_cast<const uint8_t*>(nul) - (m_data + m_pos));
    out.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
    // The position moves past the NUL as well.
    m_pos += length + 1;
    return true;
}

bool RequestReader::Skip(size_t count) {
    if (count > Remaining()) return false;
    m_pos += count;
    return true;
}

bool RequestReader::Seek(size_t position) {
    // Seeking to the very end is allowed and leaves nothing to read.
    if (position > m_size) return false;
    m_pos = position;
    return true;
}
