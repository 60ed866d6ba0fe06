// A controller reached through the controller protocol. For now only its name (the ServerId); the
// controller address and connection come with the configured data exchange.
#pragma once

#include <string>

#include "core/CPdOpcServer.h"

class CPdOpcServerRix : public CPdOpcServer {
public:
    explicit CPdOpcServerRix(const std::string& serverId) { m_strName = serverId; }
    ~CPdOpcServerRix() override = default;
};
