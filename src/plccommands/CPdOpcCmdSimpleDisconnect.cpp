// Simple disconnect: closes a connection handle.
#include "core/CPdOpcClientConfig.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/SimpleCommands.h"
#include "plccommands/SimpleRequest.h"

void CPdOpcCmdSimpleDisconnect::Execute() {
    // The request must be exactly 4 bytes, the connection handle at offset 0. CloseConnection's
    // return is answered as the result, with no data.
    if (m_nWriteLength != 4) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    Answer(HRESULT(g_ClientConfig.CloseConnection(FieldAt(Request(), 0))));
}
