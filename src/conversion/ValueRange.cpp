/*
 * Reduces a VARIANT to one double and checks it against a closed range.
 */
#include "conversion/ValueRange.h"

double VariantToDouble(const VARIANT& value) {
    if (value.vt == VT_BOOL) return value.boolVal == VARIANT_TRUE ? 1.0 : 0.0;
    VARIANT number;
    VariantInit(&number);
    double result = 0.0;
    if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) result = number.dblVal;
    VariantClear(&number);
    return result;
}

bool IsInRange(const VARIANT& value, double low, double high) {
    double number = VariantToDouble(value);
    // Written as a negation so that a NaN, for which every comparison is false, fails here.
    if (!(number >= low)) return false;
    return number <= high;
}
