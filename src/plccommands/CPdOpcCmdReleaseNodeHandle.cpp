// Release of one node handle: connection handle, node handle.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/SessionRef.h"

void CPdOpcCmdReleaseNodeHandle::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0, handle = 0;
    // The request needs the connection u32 and then the node handle. A shorter request is answered
    // as a size error.
    if (!in.U32(connection) || !in.U32(handle)) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    SessionRef session(connection);
    // Only the result is answered, with no data, whether the release succeeds or fails.
    if (session) hr = session->ReleaseNodeHandle(handle);
    g_Logger.Log(1, SUCCEEDED(hr) ? "** CmdLog: SUCCESS release hdl %x " : "** CmdLog: FAILED release hdl %x ", handle);
    Answer(hr);
}
