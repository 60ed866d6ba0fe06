// Close: removes a connection handle from the connection map. A command still using the session keeps it alive
// until it is done; the last release disconnects it.
#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/ConnectionCommands.h"

void CPdOpcCmdCloseHandle::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0;
    if (m_nWriteLength != 4 || !in.U32(connection)) {
        g_Logger.Log(1, "** CmdLog: FAILED close hdl (invs)");
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    HRESULT hr = HRESULT(g_ClientConfig.CloseConnection(connection));
    g_Logger.Log(1, SUCCEEDED(hr) ? "** CmdLog: SUCCESS close hdl %x " : "** CmdLog: FAILED close hdl %x ", connection);
    Answer(hr);
}
