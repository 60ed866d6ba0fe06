// Memory services of the device's kernel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wintypes.h"

// Fills the bytes with zeros in a way that the optimiser keeps even when they are freed right after: for
// buffers that held secrets. Returns ptr.
LPVOID SecureZeroMemory(LPVOID ptr, SIZE_T count);

// Zeros every byte the vector's storage holds, up to its capacity, and frees the storage.
void PdSecureFree(std::vector<uint8_t>& bytes);

// Zeros a buffer when the scope ends, whichever way it ends.
class PdZeroedOnExit {
public:
    PdZeroedOnExit(LPVOID ptr, SIZE_T count) : m_ptr(ptr), m_count(count) {}
    PdZeroedOnExit(const PdZeroedOnExit&) = delete;
    PdZeroedOnExit& operator=(const PdZeroedOnExit&) = delete;
    ~PdZeroedOnExit() { SecureZeroMemory(m_ptr, m_count); }

private:
    LPVOID m_ptr;
    SIZE_T m_count;
};
