// The PLC byte image of a VARIANT (scalars and arrays of fixed-width types), as the simple read answers it.
#pragma once

#include "platform/oleaut/oleaut.h"

// Writes the image of *value into out. On entry *length is the capacity of out; on success it is the
// number of bytes written. Little-endian values in their own width; VT_BOOL as one byte (1 for
// VARIANT_TRUE, else 0); VT_BSTR as ANSI text up to its first NUL and a NUL ("?" for characters the code
// page lacks); VT_DATE as 4 bytes of seconds since 1970-01-01 00:00:00 (PDOPC_E_VALUE_CONVERSION when the
// date does not fit); arrays as their element memory (VT_BOOL arrays one byte per element).
// Results: S_OK; PDOPC_E_VALUE_CONVERSION when the capacity is too small (nothing written);
// PDOPC_E_UNSUPPORTED_VARTYPE for other types; Win32ErrorCode(error) when the text does not convert.
// *length keeps its value on failure. Throws CAtlException when the text cannot be copied.
HRESULT VariantToBytes(const VARIANT* value, BYTE* out, ULONG* length);
