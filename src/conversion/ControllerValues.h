// Controller variables' byte images (little-endian, by PLC data type code) and the VARIANTs that carry
// their values inside the gateway.
#pragma once

#include "conversion/ByteBuffer.h"
#include "conversion/ControllerDataType.h"
#include "platform/oleaut/oleaut.h"

// Fills `out`, an empty VARIANT, from the bytes: the numeric codes as their VARIANT types (missing bytes of
// a short block read as zero), BOOL as VARIANT_TRUE for the byte 1 only, and every other code as ANSI text
// up to the first NUL in a VT_BSTR (a null BSTR for no text). S_OK; E_OUTOFMEMORY (out untouched) when
// the text cannot be allocated.
HRESULT ControllerBytesToVariant(LONG typeCode, const ByteBuffer& bytes, VARIANT* out);

// Stores the controller bytes of the value (which is only read) for the type code into `out`: the value
// changed to the code's VARIANT type (en-US, OLE Automation's rules) in the code's width; BYTE, UINT, UDINT
// and TIME first checked against their range (PDOPC_E_VALUE_CONVERSION outside); STRING as ANSI text with a
// NUL; BOOL as 1 or 0. A failed change returns its HRESULT. A code without bytes stores nothing and returns
// S_OK. `out` is untouched on every failure. An empty value gives the code's width in zeros.
// Throws CAtlException when the value cannot be copied for the range check.
HRESULT VariantToControllerBytes(VARIANT value, LONG typeCode, ByteBuffer* out);
