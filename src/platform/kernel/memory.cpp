#include "platform/kernel/memory.h"

#include <string.h>

LPVOID SecureZeroMemory(LPVOID ptr, SIZE_T count) {
    if (ptr != nullptr && count > 0) explicit_bzero(ptr, count);
    return ptr;
}

void PdSecureFree(std::vector<uint8_t>& bytes) {
    // Bytes beyond the size may still hold what a longer content left there.
    bytes.resize(bytes.capacity());
    SecureZeroMemory(bytes.data(), bytes.size());
    std::vector<uint8_t>().swap(bytes);
}
