#pragma once
// A status code with its class tests and name, as the client API returns it.
#include <string>

#include "uastack/types/StatusCodes.h"

class UaStatus {
public:
    UaStatus() = default;
    UaStatus(OpcUa_StatusCode code) : m_code(code) {}  // NOLINT: implicit on purpose, statuses flow freely

    OpcUa_StatusCode statusCode() const { return m_code; }
    OpcUa_StatusCode code() const { return m_code; }
    bool isGood() const { return OpcUa_IsGood(m_code); }
    bool isBad() const { return OpcUa_IsBad(m_code); }
    bool isUncertain() const { return OpcUa_IsUncertain(m_code); }
    bool isNotBad() const { return !isBad(); }
    operator OpcUa_StatusCode() const { return m_code; }

    // "BadTimeout (0x800A0000)"
    std::string toString() const;

private:
    OpcUa_StatusCode m_code = OpcUa_Good;
};

// Plain status code value as it travels in arrays of results.
struct UaStatusCode {
    OpcUa_StatusCode code = OpcUa_Good;
    UaStatusCode() = default;
    UaStatusCode(OpcUa_StatusCode c) : code(c) {}  // NOLINT
    operator OpcUa_StatusCode() const { return code; }
};
