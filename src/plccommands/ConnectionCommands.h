// Commands that open and close a controller program's OPC UA connection and look up a namespace index.
#pragma once

#include "plccommands/CPdOpcCmdReadWriteBase.h"

class CPdOpcCmdConnect : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdConnectEx : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdCloseHandle : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdGetNamespaceIndex : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};
