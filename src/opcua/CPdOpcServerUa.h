// The OPC UA session object. For now only what the central configuration object needs: a server whose
// items are OPC UA items. Connect settings, session and handle tables come with the OPC UA connection.
#pragma once

#include "core/CPdOpcServer.h"

class CPdOpcServerUa : public CPdOpcServer {
public:
    CPdOpcServerUa() = default;
    ~CPdOpcServerUa() override = default;
};
