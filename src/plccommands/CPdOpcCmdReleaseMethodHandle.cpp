// Release of one method handle: connection handle, method handle.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdReleaseMethodHandle::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, handle = 0;
    // The request needs 8 bytes: the connection, then the method handle. Any bytes after them are
    // not read.
    if (!in.U32(connection) || !in.U32(handle)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    SessionRef session(connection);
    // An unknown connection keeps PDOPC_E_UNKNOWN_CONNECTION, and the answer carries only the
    // result.
    if (session) hr = session->ReleaseMethodHandle(handle);
    g_Logger.Log(1, SUCCEEDED(hr) ? "** CmdLog: SUCCESS release methhdl %x " : "** CmdLog: FAILED release methhdl %x ",
                 handle);
    Answer(hr);
}
