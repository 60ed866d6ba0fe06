/*
 * Formats (from, to) pairs as NumericRange text; the byte form is first copied into host-order
 * words, then formatted like the aligned form.
 */
#include "plccommands/IndexRangeText.h"

#include <vector>

#include "plccommands/RequestReader.h"

long FormatIndexRangeAligned(const uint32_t* pairs, uint32_t count, std::string& text) {
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        const uint32_t from = pairs[2 * i], to = pairs[2 * i + 1];
        text += std::to_string(from);
        // The pair (1,3) adds "1:3"; the pair (5,5) adds only "5".
        if (to != from) text += ':' + std::to_string(to);
    }
    return 0;
}

long FormatIndexRange(const uint8_t* pairs, uint16_t count, std::string& text) {
    std::vector<uint32_t> words(2 * size_t(count));
    RequestReader in(pairs, words.size() * 4);
    for (uint32_t& w : words) in.U32(w);
    return FormatIndexRangeAligned(words.data(), count, text);
}
