// The number of a VARIANT as the range checks of controller values see it.
#pragma once

#include "platform/oleaut/oleaut.h"

// VT_BOOL: 1.0 for VARIANT_TRUE, else 0.0; any other type its value changed to VT_R8, or 0.0 when it has none.
double VariantToDouble(const VARIANT& value);

// True when the value's number lies in [low, high]; a NaN never does.
bool IsInRange(const VARIANT& value, double low, double high);
