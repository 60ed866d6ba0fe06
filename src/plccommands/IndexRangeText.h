// The OPC UA NumericRange text of a controller program's (from, to) pairs: pairs joined by ",", a pair with
// equal bounds as its lower bound alone, else "from:to", numbers in unsigned decimal. (1,3),(5,5) give "1:3,5";
// no pairs give the empty text (no range).
#pragma once

#include <cstdint>
#include <string>

// Appends the text of `count` pairs read from request bytes (little-endian, any alignment); returns 0.
long FormatIndexRange(const uint8_t* pairs, uint16_t count, std::string& text);
// Appends the text of `count` pairs held as host-order words: from0, to0, from1, to1, ...; returns 0.
long FormatIndexRangeAligned(const uint32_t* pairs, uint32_t count, std::string& text);
