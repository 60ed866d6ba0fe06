// Commands that read and write node attributes by node handle, singly and as a list.
#pragma once

#include "plccommands/CPdOpcCmdReadWriteBase.h"

class CPdOpcCmdRead : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdReadList : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdWrite : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};
