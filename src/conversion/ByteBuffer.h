// ByteBuffer: one value's controller bytes in a block from the C heap, with its size. A buffer starts
// empty (no block, size 0) and gives its block back when it is released or destroyed; it can be moved but
// not copied.
#pragma once

#include "platform/wintypes.h"

struct ByteBuffer {
    BYTE* m_pData = nullptr;
    ULONG m_nSize = 0;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer() { Release(); }

    // Makes the block exactly `size` bytes long and copies them from `data` (which may lie in the block).
    // Without memory the buffer is left empty and false returned. Size 0 leaves no block.
    bool Assign(const void* data, ULONG size);
    void Release();
};
