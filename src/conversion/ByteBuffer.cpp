/*
 * Owns one block from malloc and its size. Moves hand the block over and leave the source empty.
 * Assign builds a new block before freeing the old one. Release frees the block and zeroes both
 * fields, and the destructor calls it.
 */
#include "conversion/ByteBuffer.h"

#include <cstdlib>
#include <cstring>

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : m_pData(other.m_pData), m_nSize(other.m_nSize) {
    other.m_pData = nullptr;
    other.m_nSize = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        // The current block is freed first, or it would leak when the other buffer's block takes
        // its place.
        Release();
        m_pData = other.m_pData;
        m_nSize = other.m_nSize;
        other.m_pData = nullptr;
        other.m_nSize = 0;
    }
    return *this;
}

bool ByteBuffer::Assign(const void* data, ULONG size) {
    if (size != 0 && data == nullptr) return false;
    // A new block first, so that `data` may point into the old one.
    BYTE* block = nullptr;
    if (size != 0) {
        block = static_cast<BYTE*>(std::malloc(size));
        if (block == nullptr) {
            Release();
            return false;
        }
        std::memcpy(block, data, size);
    }
    Release();
    m_pData = block;
    m_nSize = size;
    return true;
}

void ByteBuffer::Release() {
    std::free(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
}
