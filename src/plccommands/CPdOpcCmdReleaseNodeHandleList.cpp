// Release of a list of node handles: connection handle, count (u32), count node handles.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdReleaseNodeHandleList::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, count = 0;
    const uint8_t* handles = nullptr;
    // count * 4 is taken in 64 bits so a huge count cannot wrap to a small size. For example,
    // count 3 needs 12 bytes after the 8-byte head.
    if (!in.U32(connection) || !in.U32(count) || !in.Bytes(uint64_t(count) * 4, handles)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    SessionRef session(connection);
    // The handles stay raw request bytes, passed with their count.
    if (session) hr = session->ReleaseNodeHandleList(count, handles);
    g_Logger.Log(1,
                 SUCCEEDED(hr) ? "** CmdLog: SUCCESS release hdl list counter: %x "
                               : "** CmdLog: FAILED release hdl list counter: %x ",
                 count);
    Answer(hr);
}
