#include "uastack/bridge/OleDate.h"

#include <cmath>

#include "uastack/bridge/UaBridgeError.h"

namespace uastack {

namespace {

constexpr OpcUa_Int64 kTicksPerDay = 864000000000LL;
constexpr OpcUa_Int64 kTicksPerMs = 10000LL;
// 1899-12-30 counted from 1601-01-01: 109205 days.
constexpr OpcUa_Int64 kOleEpochTicks = 109205LL * kTicksPerDay;

[[noreturn]] void outOfRange() { throw UaBridgeError(OpcUa_BadOutOfRange, "date outside the OLE date range"); }

}  // namespace

DATE uaDateTimeToOleDate(const UaDateTime& value) {
    const OpcUa_Int64 ticks = value.ticks();
    const OpcUa_Int64 fromEpoch = ticks - kOleEpochTicks;  // no overflow: both operands are far from the limits
    OpcUa_Int64 days = fromEpoch / kTicksPerDay;
    OpcUa_Int64 rest = fromEpoch % kTicksPerDay;
    if (rest < 0) {
        rest += kTicksPerDay;
        --days;
    }
    if (days < static_cast<OpcUa_Int64>(PD_OLE_DATE_MIN_DAY) || days > static_cast<OpcUa_Int64>(PD_OLE_DATE_MAX_DAY))
        outOfRange();
    const double fraction = static_cast<double>(rest / kTicksPerMs) / (kTicksPerDay / kTicksPerMs);
    const double whole = static_cast<double>(days);
    return days >= 0 ? whole + fraction : whole - fraction;
}

UaDateTime uaDateTimeFromOleDate(DATE value) {
    if (!std::isfinite(value) || value <= PD_OLE_DATE_MIN_DAY - 1 || value >= PD_OLE_DATE_MAX_DAY + 1) outOfRange();
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    // Milliseconds of the day, rounded; a day that rounds up to its end moves to the next day.
    OpcUa_Int64 ms = std::llround(fraction * (kTicksPerDay / kTicksPerMs));
    OpcUa_Int64 days = static_cast<OpcUa_Int64>(whole);
    // Negative OLE dates count the day backwards but its time forwards.
    OpcUa_Int64 ticks = kOleEpochTicks + days * kTicksPerDay + ms * kTicksPerMs;
    if (ticks < 0) outOfRange();
    return UaDateTime(ticks);
}

}  // namespace uastack
