// The simple commands: a controller program opens and closes an OPC UA connection, and reads or writes the
// value of a node that it names by namespace URI and identifier text, each in one request. They log nothing.
#pragma once

#include "plccommands/CPdOpcCmdReadWriteBase.h"

class CPdOpcCmdSimpleConnect : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdSimpleDisconnect : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdSimpleRead : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};

class CPdOpcCmdSimpleWrite : public CPdOpcCmdReadWriteBase {
public:
    void Execute() override;
};
