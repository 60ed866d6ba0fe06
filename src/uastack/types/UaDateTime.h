/*
 * Wraps a signed 64-bit tick count, with conversions to and from Unix seconds through
 * kUnixEpochTicks and kTicksPerSecond and a text form; every comparison is on the raw ticks.
 */
#pragma once
// OPC UA DateTime: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
#include <string>

#include "uastack/types/UaPrimitives.h"

class UaDateTime {
public:
    UaDateTime() = default;
    explicit UaDateTime(OpcUa_Int64 ticks) : m_ticks(ticks) {}

    static UaDateTime now();
    // Seconds since 1970-01-01 UTC.
    static UaDateTime fromUnixSeconds(OpcUa_Int64 seconds);
    OpcUa_Int64 toUnixSeconds() const;  // truncated toward zero

    OpcUa_Int64 ticks() const { return m_ticks; }
    // Zero ticks, the default, counts as null, so the base instant itself also reads as null.
    bool isNull() const { return m_ticks == 0; }
    // ISO 8601 UTC "2024-05-01T12:00:00.1234567Z"
    std::string toString() const;

    bool operator==(const UaDateTime& o) const { return m_ticks == o.m_ticks; }
    bool operator!=(const UaDateTime& o) const { return m_ticks != o.m_ticks; }
    bool operator<(const UaDateTime& o) const { return m_ticks < o.m_ticks; }

    static constexpr OpcUa_Int64 kUnixEpochTicks = 0x019DB1DED53E8000LL;
    static constexpr OpcUa_Int64 kTicksPerSecond = 10000000LL;

private:
    OpcUa_Int64 m_ticks = 0;
};
