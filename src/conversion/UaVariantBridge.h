// Item values are VARIANTs inside the gateway; the OPC UA services carry OPC UA variants. These two cross
// between them through the stack's conversions, catch whatever those throw, and treat the values that a
// VARIANT cannot carry (matrices, null arrays, null ByteStrings) the gateway's way.
#pragma once

#include "platform/oleaut/oleaut.h"
#include "uastack/types/UaDataValue.h"

// `value` is taken as it is and neither changed nor cleared. S_OK, or PDOPC_E_VALUE_CONVERSION when the
// value has no OPC UA counterpart (out untouched).
HRESULT VariantToUaVariant(VARIANT value, UaVariant* out);

// `out` is handed in empty and overwritten without being cleared. A matrix or a null array leaves it as it
// was (S_OK); a null ByteString, and an array of ByteStrings, give VT_BSTR with a null BSTR.
// S_OK, or PDOPC_E_VALUE_CONVERSION (out untouched) when the value has no VARIANT counterpart.
HRESULT UaVariantToVariant(const UaVariant& value, VARIANT* out);
