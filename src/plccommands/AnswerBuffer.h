// The answer data of a command: a block of the request's read length, zeroed first, filled with
// little-endian fields that are each checked against the end of the block, and freed with the buffer (after
// the answer has gone out). A write that would pass the end returns false and changes nothing.
//
// The answer length is the end of the furthest field written (or what SetLength sets); the zeroed bytes
// before it go out as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class AnswerBuffer {
public:
    // Valid() is false when the block cannot be allocated. A capacity of 0 needs no block.
    explicit AnswerBuffer(size_t capacity);
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;

    bool Valid() const { return m_capacity == 0 || m_data != nullptr; }

    bool PutU8(uint8_t v) { return PutUnsigned(1, v); }
    bool PutU16(uint16_t v) { return PutUnsigned(2, v); }
    bool PutU32(uint32_t v) { return PutUnsigned(4, v); }
    bool PutI32(int32_t v) { return PutUnsigned(4, uint32_t(v)); }
    bool PutU64(uint64_t v) { return PutUnsigned(8, v); }
    bool PutI64(int64_t v) { return PutUnsigned(8, uint64_t(v)); }
    bool PutF32(float v);
    bool PutF64(double v);
    bool PutBytes(const void* data, size_t count);
    // The text and its NUL.
    bool PutString(const std::string& text);
    // A field of `width` bytes: the text, then NULs; false when the text and a NUL do not fit.
    bool PutFixedString(const std::string& text, size_t width);

    // Moves the write position (at most the capacity), e.g. back to a count field written last.
    bool Seek(size_t position);
    bool SetLength(size_t length);

    const uint8_t* Data() const { return m_data.get(); }
    uint8_t* Data() { return m_data.get(); }
    size_t Capacity() const { return m_capacity; }
    size_t Position() const { return m_pos; }
    size_t Length() const { return m_length; }

private:
    bool PutUnsigned(size_t width, uint64_t v);
    bool Reserve(size_t count);  // true when `count` bytes fit at the position
    void Advance(size_t count);

    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity;
    size_t m_pos = 0;
    size_t m_length = 0;
};
