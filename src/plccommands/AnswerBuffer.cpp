/*
 * Writes little-endian fields into a fixed, zero-filled block, checking each write against the
 * capacity before touching memory. Reserve is the single bounds check. Advance moves the position
 * and stretches the length to the furthest byte written. Seek and SetLength move those two marks
 * anywhere within the capacity.
 */
#include "plccommands/AnswerBuffer.h"

#include <cstring>
#include <new>

AnswerBuffer::AnswerBuffer(size_t capacity)
    : m_data(capacity > 0 ? new (std::nothrow) uint8_t[capacity]() : nullptr), m_capacity(capacity) {}

// capacity minus position cannot underflow because Seek keeps the position at most the capacity.
// With no block, only a zero-byte write fits.
bool AnswerBuffer::Reserve(size_t count) { return m_data != nullptr ? count <= m_capacity - m_pos : count == 0; }

void AnswerBuffer::Advance(size_t count) {
    m_pos += count;
    if (m_pos > m_length) m_length = m_pos;
}

bool AnswerBuffer::PutUnsigned(size_t width, uint64_t v) {
    if (!Reserve(width)) return false;
    // Byte i takes bits 8i to 8i+7, so 0x1234 at width 2 is written as 34 12.
    for (size_t i = 0; i < width; ++i) m_data[m_pos + i] = uint8_t(v >> (8 * i));
    Advance(width);
    return true;
}

bool AnswerBuffer::PutF32(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return PutU32(bits);
}

bool AnswerBuffer::PutF64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return PutU64(bits);
}

bool AnswerBuffer::PutBytes(const void* data, size_t count) {
    if (count == 0) return true;
    if (data == nullptr || !Reserve(count)) return false;
    std::memcpy(m_data.get() + m_pos, data, count);
    Advance(count);
    return true;
}

bool AnswerBuffer::PutString(const std::string& text) {
    if (!Reserve(text.size() + 1)) return false;
    std::memcpy(m_data.get() + m_pos, text.data(), text.size());
    m_data[m_pos + text.size()] = 0;
    Advance(text.size() + 1);
    return true;
}

bool AnswerBuffer::PutFixedString(const std::string& text, size_t width) {
    // The >= refuses text with no room for its NUL: width 4 takes at most 3 characters.
    if (text.size() >= width || !Reserve(width)) return false;
    std::memcpy(m_data.get() + m_pos, text.data(), text.size());
    std::memset(m_data.get() + m_pos + text.size(), 0, width - text.size());
    Advance(width);
    return true;
}

bool AnswerBuffer::Seek(size_t position) {
    if (position > (m_data != nullptr ? m_capacity : 0)) return false;
    m_pos = position;
    return true;
}

bool AnswerBuffer::SetLength(size_t length) {
    if (length > (m_data != nullptr ? m_capacity : 0)) return false;
    m_length = length;
    return true;
}
