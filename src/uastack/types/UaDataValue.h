/*
 * Holds one value with the status and timestamps reported for it, through plain getters and
 * setters that check no part. Equality compares every field, picoseconds included, so two values
 * that differ only in the sub-tick part of a timestamp are unequal. The four-argument constructor
 * leaves both picosecond fields at zero.
 */
#pragma once
// DataValue: a value with its status code and timestamps; each part may be absent on the wire.
#include "uastack/types/UaVariant.h"

class UaDataValue {
public:
    UaDataValue() = default;
    UaDataValue(const UaVariant& value, OpcUa_StatusCode status, const UaDateTime& sourceTimestamp,
                const UaDateTime& serverTimestamp)
        : m_value(value), m_status(status), m_sourceTimestamp(sourceTimestamp), m_serverTimestamp(serverTimestamp) {}

    const UaVariant& value() const { return m_value; }
    UaVariant& value() { return m_value; }
    void setValue(const UaVariant& v) { m_value = v; }
    void setValue(UaVariant&& v) { m_value = std::move(v); }
    OpcUa_StatusCode statusCode() const { return m_status; }
    void setStatusCode(OpcUa_StatusCode s) { m_status = s; }
    const UaDateTime& sourceTimestamp() const { return m_sourceTimestamp; }
    const UaDateTime& serverTimestamp() const { return m_serverTimestamp; }
    void setSourceTimestamp(const UaDateTime& t) { m_sourceTimestamp = t; }
    void setServerTimestamp(const UaDateTime& t) { m_serverTimestamp = t; }
    OpcUa_UInt16 sourcePicoseconds() const { return m_sourcePico; }
    OpcUa_UInt16 serverPicoseconds() const { return m_serverPico; }
    void setSourcePicoseconds(OpcUa_UInt16 p) { m_sourcePico = p; }
    void setServerPicoseconds(OpcUa_UInt16 p) { m_serverPico = p; }

    bool operator==(const UaDataValue& o) const {
        return m_value == o.m_value && m_status == o.m_status && m_sourceTimestamp == o.m_sourceTimestamp &&
               m_serverTimestamp == o.m_serverTimestamp && m_sourcePico == o.m_sourcePico &&
               m_serverPico == o.m_serverPico;
    }

private:
    // Ordered so that no padding sits between the members: results come in arrays of thousands.
    UaVariant m_value;
    // Defaults to Good, so a default-constructed DataValue reads as good, with a default value and
    // zero-tick timestamps.
    OpcUa_StatusCode m_status = OpcUa_Good;
    // Sub-tick resolution for the matching timestamp, kept beside it rather than inside
    // UaDateTime; nothing here limits its range.
    OpcUa_UInt16 m_sourcePico = 0;
    OpcUa_UInt16 m_serverPico = 0;
    UaDateTime m_sourceTimestamp;
    UaDateTime m_serverTimestamp;
};
