// Codes of the controllers' PLC data types. For the numeric codes 2 to 19 the code equals the VARTYPE of
// the matching VARIANT type.
#pragma once

#include "platform/wintypes.h"

enum PlcDataType : LONG {
    PlcTypeUnknown = 0,  // a type name that is not known
    PlcTypeInt = 2,      // INT, INT16: 2 bytes signed
    PlcTypeDint = 3,     // DINT: 4 bytes signed
    PlcTypeReal = 4,     // REAL: IEEE single
    PlcTypeLreal = 5,    // LREAL: IEEE double
    PlcTypeSint = 16,    // SINT: 1 byte signed
    PlcTypeByte = 17,    // BYTE, USINT: 1 byte unsigned
    PlcTypeUint = 18,    // UINT, UINT16, WORD: 2 bytes unsigned
    PlcTypeUdint = 19,   // UDINT, DWORD: 4 bytes unsigned
    PlcTypeString = 30,  // STRING: ANSI text and a NUL
    PlcTypeBool = 33,    // BOOL: 1 byte
    PlcTypeTime = 65,    // TIME, DATE: 4 bytes unsigned
};
