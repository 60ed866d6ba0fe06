/*
 * Parses the list area of a list read into entries, and sizes the area and the answer.
 * ReadListArea checks that the whole area fits before it reads any field, so the later reads
 * cannot pass its end.
 */
#include "plccommands/ListReadArea.h"

#include "plccommands/IndexRangeText.h"
#include "plccommands/RequestReader.h"

// The 16 bytes are the handle, the value size, the attribute id, and the pair count with the
// unused word. For example, count 2 and maxPairs 3 give 2 x (16 + 24) = 80 bytes.
uint64_t ListReadAreaSize(uint16_t count, uint32_t maxPairs) { return uint64_t(count) * (16 + 8 * uint64_t(maxPairs)); }

uint64_t ListReadAnswerSize(const std::vector<ListReadEntry>& entries) {
    uint64_t size = 16 * uint64_t(entries.size());
    for (const ListReadEntry& e : entries) size += e.valueSize;
    return size;
}

bool ReadListArea(const uint8_t* area, size_t size, uint16_t count, uint32_t maxPairs,
                  std::vector<ListReadEntry>& entries) {
    if (ListReadAreaSize(count, maxPairs) > size) return false;
    RequestReader in(area, size);
    entries.assign(count, ListReadEntry());
    for (ListReadEntry& e : entries) in.U32(e.handle);
    for (ListReadEntry& e : entries) in.U32(e.valueSize);
    std::vector<uint32_t> words;
    for (ListReadEntry& e : entries) {
        uint16_t used = 0, unused = 0;
        in.U32(e.attributeId);
        in.U16(used);
        in.U16(unused);
        // Only the used pairs are read, and the unused slots are skipped so the next block starts
        // in its place. With maxPairs 3 and used 1, two words are read and 16 bytes skipped.
        const uint32_t pairs = used < maxPairs ? used : maxPairs;
        words.assign(2 * size_t(pairs), 0);
        for (uint32_t& w : words) in.U32(w);
        in.Skip((uint64_t(maxPairs) - pairs) * 8);
        FormatIndexRangeAligned(words.data(), pairs, e.indexRange);
    }
    return true;
}
