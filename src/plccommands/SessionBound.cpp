/*
 * Reads the session bound into the client configuration, and holds one reserved place in the
 * connection map for a session a controller program opens, giving it back when it goes unless File
 * passed it on.
 */
#include "plccommands/SessionBound.h"

#include <string>

#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "platform/rix/RixSettings.h"

void SessionBound::LoadLimit() {
    uint64_t limit = CPdOpcClientConfig::kDefaultSessionLimit;
    for (const std::string& problem : RixNumberSettings({{kVariable, kMinLimit, kMaxLimit, limit}}))
        g_Logger.Log(1, "%s", problem.c_str());
    g_ClientConfig.SetSessionLimit(limit);
}

SessionPlace::SessionPlace() : m_bTaken(g_ClientConfig.ReserveSession()) {}

SessionPlace::~SessionPlace() {
    if (m_bTaken) g_ClientConfig.CancelSessionReservation();
}

DWORD SessionPlace::File(CPdOpcServerUa* session) {
    // Cleared first, so the destructor no longer cancels the reservation once it has been handed
    // to AddReservedConnection.
    m_bTaken = false;
    return g_ClientConfig.AddReservedConnection(session);
}
