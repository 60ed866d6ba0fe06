/*
 * Maps a request's index group and offset to a command factory. The group is checked against the
 * two command groups first, then the fixed rows are searched in order, then any rows that tests
 * add. The outcome carries either the factory or the HRESULT to answer with. The fixed table is
 * read without a lock. The test rows sit behind a mutex plus an atomic flag, so a lookup skips the
 * mutex entirely while no test row exists.
 */
#include "plccommands/CommandTable.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "plccommands/SimpleCommands.h"
#include "plccommands/ConnectionCommands.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/MethodHistoryCommands.h"
#include "plccommands/ReadWriteCommands.h"

namespace {

// One row per command class. The last row only closes the list.
const CommandRow kCommandRows[] = {
    {IgSimpleCmd, 0x10, &NewCommand<CPdOpcCmdSimpleConnect>},
    {IgSimpleCmd, 0x20, &NewCommand<CPdOpcCmdSimpleDisconnect>},
    {IgSimpleCmd, 0x30, &NewCommand<CPdOpcCmdSimpleRead>},
    {IgSimpleCmd, 0x40, &NewCommand<CPdOpcCmdSimpleWrite>},
    {IgCmd, 0x10, &NewCommand<CPdOpcCmdConnect>},
    {IgCmd, 0x11, &NewCommand<CPdOpcCmdCloseHandle>},
    {IgCmd, 0x12, &NewCommand<CPdOpcCmdConnectEx>},
    {IgCmd, 0x30, &NewCommand<CPdOpcCmdGetNamespaceIndex>},
    {IgCmd, 0x40, &NewCommand<CPdOpcCmdGetNodeHandle>},
    {IgCmd, 0x41, &NewCommand<CPdOpcCmdReleaseNodeHandle>},
    {IgCmd, 0x42, &NewCommand<CPdOpcCmdGetNodeHandleList>},
    {IgCmd, 0x43, &NewCommand<CPdOpcCmdReleaseNodeHandleList>},
    {IgCmd, 0x50, &NewCommand<CPdOpcCmdRead>},
    {IgCmd, 0x51, &NewCommand<CPdOpcCmdReadList>},
    {IgCmd, 0x60, &NewCommand<CPdOpcCmdWrite>},
    {IgCmd, 0x80, &NewCommand<CPdOpcCmdGetMethodHandle>},
    {IgCmd, 0x81, &NewCommand<CPdOpcCmdReleaseMethodHandle>},
    {IgCmd, 0x90, &NewCommand<CPdOpcCmdMethodCall>},
    {IgCmd, 0x1060, &NewCommand<CPdOpcCmdHistoryUpdate>},
    {0, 0, nullptr},
};

// Rows that tests add. Looked at only while there are any, so that the dispatcher takes no lock otherwise.
std::mutex g_testRowsLock;
// Duplicate keys may be added; a lookup uses the first matching row.
std::vector<CommandRow> g_testRows;
std::atomic<bool> g_hasTestRows{false};

PdOpcCommandFactory FindTestRow(ULONG indexGroup, ULONG indexOffset) {
    // This acquire load pairs with the release stores in ScopedTestCommandRow. A lookup that reads
    // false ignores rows added after that read.
    if (!g_hasTestRows.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::mutex> guard(g_testRowsLock);
    for (const CommandRow& row : g_testRows) {
        if (row.indexGroup == indexGroup && row.indexOffset == indexOffset) return row.create;
    }
    return nullptr;
}

}  // namespace

CommandChoice ChooseCommand(ULONG indexGroup, ULONG indexOffset) {
    CommandChoice choice;
    // Groups are rejected before any row is searched, so a test row of another group can never be
    // found.
    if (indexGroup != IgSimpleCmd && indexGroup != IgCmd) {
        choice.rejection = RIX_E_INVALID_INDEX_GROUP;
        return choice;
    }
    // The walk stops at the closing row's null factory, not at the array's end. A row with a null
    // factory placed earlier would hide every row after it.
    for (const CommandRow* row = kCommandRows; row->create != nullptr; ++row) {
        if (row->indexGroup == indexGroup && row->indexOffset == indexOffset) {
            choice.create = row->create;
            return choice;
        }
    }
    // Test rows are consulted only after the fixed rows miss, so a test row with a fixed row's key
    // is never used.
    choice.create = FindTestRow(indexGroup, indexOffset);
    if (choice.create == nullptr) {
        // For example, IgSimpleCmd with offset 0x50 gives RIX_E_INVALID_INDEX_GROUP, IgCmd with
        // 0x50 finds CPdOpcCmdRead, and IgCmd with 0x70 gives RIX_E_INVALID_INDEX_OFFSET.
        choice.rejection = indexGroup == IgSimpleCmd ? RIX_E_INVALID_INDEX_GROUP : RIX_E_INVALID_INDEX_OFFSET;
    }
    return choice;
}

ScopedTestCommandRow::ScopedTestCommandRow(const CommandRow& row) : m_row(row) {
    std::lock_guard<std::mutex> guard(g_testRowsLock);
    g_testRows.push_back(row);
    g_hasTestRows.store(true, std::memory_order_release);
}

ScopedTestCommandRow::~ScopedTestCommandRow() {
    std::lock_guard<std::mutex> guard(g_testRowsLock);
    // Only the first entry matching all three fields is erased. Two objects with equal rows
    // therefore each remove one copy.
    auto it = std::find_if(g_testRows.begin(), g_testRows.end(), [&](const CommandRow& r) {
        return r.indexGroup == m_row.indexGroup && r.indexOffset == m_row.indexOffset && r.create == m_row.create;
    });
    if (it != g_testRows.end()) g_testRows.erase(it);
    // The flag is cleared only when the last test row goes, after which lookups stop taking the
    // lock.
    g_hasTestRows.store(!g_testRows.empty(), std::memory_order_release);
}
