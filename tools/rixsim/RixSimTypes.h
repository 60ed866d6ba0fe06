// The controller data types that the simulator's symbols can have: their sizes and their values as text.
//
// Type names: BOOL (1 byte, 0 or 1), BYTE and USINT (1, unsigned), SINT (1, signed), WORD, UINT and UINT16
// (2, unsigned), INT and INT16 (2, signed), DWORD, UDINT, TIME and DATE (4, unsigned), DINT (4, signed),
// REAL (4, IEEE single), LREAL (8, IEEE double), STRING (81 bytes: 80 characters and a NUL) and STRING(n)
// (n + 1 bytes). Names are upper case as written here. Every value is little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RixSimType {
    enum Kind { Unsigned, Signed, Bool, Real, String };
    std::string name;  // as written, e.g. "STRING(20)"
    Kind kind = Unsigned;
    uint32_t size = 0;
};

// False for a name that is not one of the above.
bool RixSimParseType(const std::string& name, RixSimType& out);
// The bytes of a value given as text: decimal numbers (a number out of the type's range is refused), TRUE,
// FALSE, 1 or 0 for BOOL, the text itself for STRING (cut to fit, the rest zeros). False when the text does
// not fit the type.
bool RixSimParseValue(const RixSimType& type, const std::string& text, std::vector<uint8_t>& out);
// The text of a value's bytes (STRING up to its first NUL).
std::string RixSimFormatValue(const RixSimType& type, const std::vector<uint8_t>& bytes);
