/*
 * Formats a status as its name plus the eight-digit hex code, or the hex alone when no name comes
 * back.
 */
#include "uastack/types/UaStatus.h"

#include <cstdio>

std::string UaStatus::toString() const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(m_code));
    const char* name = OpcUa_StatusCodeName(m_code);
    if (*name == '\0') return hex;
    return std::string(name) + " (" + hex + ")";
}
