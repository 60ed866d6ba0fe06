// Bytes as hex text and back, for people typing request data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "0a1B ff", "0A:1b:FF" and "0a1bff" give the same bytes; blanks, ':' and '-' between bytes are skipped.
// False for an odd number of digits or any other character.
bool RixParseHex(const std::string& text, std::vector<uint8_t>& out);
// "0a 1b ff".
std::string RixFormatHex(const std::vector<uint8_t>& bytes);
