// What the VARIANT and SAFEARRAY code needs to know about each VARTYPE.
#pragma once

#include "platform/oleaut/oleaut.h"

// Size of one SAFEARRAY element of the type, or 0 when arrays of the type do not exist.
ULONG PdArrayElementSize(VARTYPE vt);

// True when a VARIANT may carry the type (plain, VT_ARRAY of an array element type, VT_BYREF of either).
bool PdIsValidVariantType(VARTYPE vt);
