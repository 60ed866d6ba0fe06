// The dispatch table: which command class serves a ReadWrite request, by index group and index offset.
//
// A command class joins by one row in CommandTable.cpp:
//
//     {IgCmd, 0x50, &NewCommand<CPdOpcCmdRead>},
//
// A request whose group or offset has no row is rejected: any group but the two command groups, and an
// unknown offset of IgSimpleCmd, with RIX_E_INVALID_INDEX_GROUP; an unknown offset of IgCmd with
// RIX_E_INVALID_INDEX_OFFSET.
#pragma once

#include <new>

#include "plccommands/CPdOpcCmdReadWriteBase.h"

constexpr ULONG IgSimpleCmd = 0x30000;
constexpr ULONG IgCmd = 0x40000;

// Makes a new command object (reference count 0), or null when there is no memory.
typedef CPdOpcCmdReadWriteBase* (*PdOpcCommandFactory)();

template <class Command>
CPdOpcCmdReadWriteBase* NewCommand() {
    return new (std::nothrow) Command();
}

struct CommandRow {
    ULONG indexGroup;
    ULONG indexOffset;
    PdOpcCommandFactory create;
};

// The outcome of a look-up: the factory of the command class, or (factory null) the result to answer.
struct CommandChoice {
    PdOpcCommandFactory create = nullptr;
    HRESULT rejection = S_OK;
};

CommandChoice ChooseCommand(ULONG indexGroup, ULONG indexOffset);

// For tests only: adds a row for the life of the object (checked after the fixed rows, so it cannot hide
// one). Rows of groups other than IgSimpleCmd and IgCmd are never reached.
class ScopedTestCommandRow {
public:
    explicit ScopedTestCommandRow(const CommandRow& row);
    ~ScopedTestCommandRow();
    ScopedTestCommandRow(const ScopedTestCommandRow&) = delete;
    ScopedTestCommandRow& operator=(const ScopedTestCommandRow&) = delete;

private:
    CommandRow m_row;
};
