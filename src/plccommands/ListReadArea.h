// The list area of a list read (the request from byte 8 on): `count` node handles, `count` value sizes, then
// one block per entry of attribute id (u32), pair count (u16), an unused u16 and maxPairs (from, to) slots.
// Fields are read one by one, little-endian, whatever their alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ListReadEntry {
    uint32_t handle = 0;
    uint32_t valueSize = 0;
    uint32_t attributeId = 0;
    std::string indexRange;  // of the entry's used pairs; empty for none
};

// Size of the area: count x (16 + 8 x maxPairs) bytes.
uint64_t ListReadAreaSize(uint16_t count, uint32_t maxPairs);
// Bytes the answer needs: 16 per entry and every value size.
uint64_t ListReadAnswerSize(const std::vector<ListReadEntry>& entries);
// False when the area is shorter than its entries. A pair count above maxPairs is taken as maxPairs, so that
// no entry reads into the next block.
bool ReadListArea(const uint8_t* area, size_t size, uint16_t count, uint32_t maxPairs,
                  std::vector<ListReadEntry>& entries);
