/*
 * Converts between SYSTEMTIME and DATE with the Pd helpers, returning TRUE or FALSE and FALSE for
 * null pointers.
 */
#include "platform/oleaut/date_text.h"
#include "platform/oleaut/oleaut.h"

INT SystemTimeToVariantTime(SYSTEMTIME* lpSystemTime, DATE* pvtime) {
    if (lpSystemTime == nullptr || pvtime == nullptr) return FALSE;
    // Milliseconds are zeroed in a copy, leaving the caller's struct unchanged.
    SYSTEMTIME whole = *lpSystemTime;
    whole.wMilliseconds = 0;
    return PdSystemTimeToOleDate(whole, pvtime) ? TRUE : FALSE;
}

INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* lpSystemTime) {
    if (lpSystemTime == nullptr) return FALSE;
    return PdOleDateToSystemTime(vtime, lpSystemTime) ? TRUE : FALSE;
}
