// Commands that call a method behind a method handle and write values into the history of the node behind a
// node handle.
#pragma once

#include "plccommands/CPdOpcCmdReadWriteBase.h"

class CPdOpcCmdMethodCall : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdHistoryUpdate : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};
