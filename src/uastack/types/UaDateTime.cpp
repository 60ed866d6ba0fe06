#include "uastack/types/UaDateTime.h"

#include <cstdio>
#include <ctime>

UaDateTime UaDateTime::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UaDateTime(kUnixEpochTicks + static_cast<OpcUa_Int64>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100);
}

UaDateTime UaDateTime::fromUnixSeconds(OpcUa_Int64 seconds) {
    return UaDateTime(kUnixEpochTicks + seconds * kTicksPerSecond);
}

OpcUa_Int64 UaDateTime::toUnixSeconds() const {
    // m_ticks - kUnixEpochTicks overflows for the earliest values a peer may send, so the epoch (a whole number
    // of seconds) is taken off the whole seconds and the fraction only decides the truncation toward zero.
    OpcUa_Int64 seconds = m_ticks / kTicksPerSecond - kUnixEpochTicks / kTicksPerSecond;
    OpcUa_Int64 fraction = m_ticks % kTicksPerSecond;
    if (seconds < 0 && fraction > 0) return seconds + 1;
    if (seconds > 0 && fraction < 0) return seconds - 1;
    return seconds;
}

std::string UaDateTime::toString() const {
    OpcUa_Int64 rel = m_ticks - kUnixEpochTicks;
    OpcUa_Int64 secs = rel / kTicksPerSecond;
    OpcUa_Int64 frac = rel % kTicksPerSecond;
    if (frac < 0) {
        frac += kTicksPerSecond;
        --secs;
    }
    time_t t = static_cast<time_t>(secs);
    tm parts{};
    gmtime_r(&t, &parts);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long long>(frac));
    return buf;
}
