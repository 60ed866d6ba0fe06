// OPC UA DateTime <-> OLE date (days since 1899-12-30; before that day the fraction still counts forward
// from the start of the day, so -1.25 is 1899-12-29 06:00).
#pragma once

#include "platform/oleaut/oleaut.h"
#include "uastack/types/UaDateTime.h"

namespace uastack {

// Both throw UaBridgeError (BadOutOfRange) for dates outside the OLE range (years 100 to 9999) or before
// 1601, the start of OPC UA time. OLE dates are kept to the millisecond.
DATE uaDateTimeToOleDate(const UaDateTime& value);
UaDateTime uaDateTimeFromOleDate(DATE value);

}  // namespace uastack
