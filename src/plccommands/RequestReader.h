// Reads the fields of a controller program's request data: little-endian, unaligned, each read checked
// against the end of the data. A read that would pass the end returns false and changes neither its output
// nor the position, so a command can test a whole run of reads at once:
//
//     RequestReader in(m_pData.get(), m_nWriteLength);
//     ULONG handle = 0, count = 0;
//     if (!in.U32(handle) || !in.U32(count)) { Answer(RIX_E_INVALID_SIZE); return; }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RequestReader {
public:
    RequestReader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    bool U8(uint8_t& out);
    bool I8(int8_t& out);
    bool U16(uint16_t& out);
    bool I16(int16_t& out);
    bool U32(uint32_t& out);
    bool I32(int32_t& out);
    bool U64(uint64_t& out);
    bool I64(int64_t& out);
    bool F32(float& out);
    bool F64(double& out);

    // A view of the next `count` bytes (valid as long as the request data are).
    bool Bytes(size_t count, const uint8_t*& out);
    bool Bytes(size_t count, std::vector<uint8_t>& out);
    // A text field of `width` bytes: the text ends at its first NUL, or fills the field when it has none.
    bool FixedString(size_t width, std::string& out);
    // A text that ends with a NUL; the position moves past the NUL. False when no NUL comes before the end.
    bool String(std::string& out);

    bool Skip(size_t count);
    // Moves to an absolute position (at most the size).
    bool Seek(size_t position);

    size_t Position() const { return m_pos; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_pos; }

private:
    // Little-endian unsigned value of `width` bytes at the position.
    bool Unsigned(size_t width, uint64_t& out);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
