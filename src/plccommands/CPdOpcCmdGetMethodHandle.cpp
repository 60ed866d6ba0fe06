// Method handle of an (object, method) pair: connection handle, 8 unused bytes, the object's NodeId record,
// the method's NodeId record. Answers the 4-byte handle.
#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/HandleCommands.h"
#include "plccommands/NodeIdRecord.h"
#include "plccommands/SessionRef.h"

// Each request field must be present, and the read length must hold the 4-byte handle; otherwise
// the answer is a size error with no session lookup.
void CPdOpcCmdGetMethodHandle::Execute() {
    RequestReader in = Request();
    uint32_t connection = 0;
    NodeIdRecordHeader objectHeader, methodHeader;
    const uint8_t* objectId = nullptr;
    const uint8_t* methodId = nullptr;
    // The fields are read in order: the connection u32, 8 skipped bytes, the object's NodeId
    // record, then the method's.
    if (!in.U32(connection) || !in.Skip(8) || !ReadNodeIdRecord(in, objectHeader, objectId) ||
        !ReadNodeIdRecord(in, methodHeader, methodId) || m_nReadLength < 4) {
        Answer(RIX_E_INVALID_SIZE);
        return;
    }
    DWORD handle = 0;
    // If the connection is not in the map, this result stays and no data is answered.
    HRESULT hr = PDOPC_E_UNKNOWN_CONNECTION;
    SessionRef session(connection);
    if (session) {
        UaNodeId object, method;
        hr = MakeNodeId(objectHeader, objectId, object);
        if (SUCCEEDED(hr)) hr = MakeNodeId(methodHeader, methodId, method);
        if (SUCCEEDED(hr)) hr = session->GetMethodHandle(0, object, method, &handle);
        // A zero handle reported with success becomes E_UNEXPECTED, so zero never goes back as a
        // handle.
        if (SUCCEEDED(hr) && handle == 0) hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        g_Logger.Log(1, "** CmdLog: SUCCESS get methhdl %x", handle);
    } else {
        g_Logger.Log(1, "** CmdLog: FAILED get methhdl err %x ", unsigned(hr));
    }
    AnswerBuffer answer(m_nReadLength);
    // The 4-byte handle is put only on success.
    if (SUCCEEDED(hr)) answer.PutU32(handle);
    Answer(hr, answer);
}
