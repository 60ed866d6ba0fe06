// Commands that turn a controller program's NodeIds into node and method handles and release them again.
#pragma once

#include "plccommands/CPdOpcCmdReadWriteBase.h"

class CPdOpcCmdGetNodeHandle : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdReleaseNodeHandle : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdGetNodeHandleList : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdReleaseNodeHandleList : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdGetMethodHandle : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdReleaseMethodHandle : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};
