// The failure of a conversion between the stack's variants and OLE Automation values.
#pragma once

#include <stdexcept>
#include <string>

#include "uastack/types/UaStatus.h"

namespace uastack {

class UaBridgeError : public std::runtime_error {
public:
    UaBridgeError(OpcUa_StatusCode status, const std::string& what) : std::runtime_error(what), m_status(status) {}
    OpcUa_StatusCode status() const noexcept { return m_status; }

private:
    OpcUa_StatusCode m_status;
};

}  // namespace uastack
