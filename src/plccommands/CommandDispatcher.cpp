// The command dispatcher: turns a ReadWrite request into a command on the worker pool, or answers it at
// once when it cannot be accepted. It runs on the component's threads, several at once, and waits for
// nothing but the pool's queue lock.
#include "core/CPdOpcThreadPool.h"
#include "plccommands/CPdOpcRixSink.h"
#include "plccommands/CommandTable.h"

HRESULT CPdOpcRixSink::DispatchReadWrite(const PdRixAddr* pAddr, ULONG invokeId, ULONG indexGroup,
                                         ULONG indexOffset, ULONG cbReadLength, ULONG cbWriteLength,
                                         const BYTE* pWriteData) {
    CComPtr<IPdRixResponder> responder = GetResponder();
    if (!responder) return E_UNEXPECTED;

    CommandChoice choice = ChooseCommand(indexGroup, indexOffset);
    if (choice.create == nullptr) return responder->ReadWriteResponse(pAddr, invokeId, choice.rejection, 0, nullptr);

    CPdOpcCmdReadWriteBase* command = choice.create();
    if (command == nullptr) return responder->ReadWriteResponse(pAddr, invokeId, E_UNEXPECTED, 0, nullptr);
    command->AddRef();
    // The request data are valid only during this call: the command keeps its own copy. Without memory for
    // it, or when the bytes that commands hold would pass their bound, the request is answered like one
    // without memory for the command.
    if (!command->Init(responder, pAddr, invokeId, indexGroup, indexOffset, cbReadLength, cbWriteLength,
                       pWriteData)) {
        command->Release();
        return responder->ReadWriteResponse(pAddr, invokeId, E_UNEXPECTED, 0, nullptr);
    }
    g_ThreadPool.Enqueue(command);
    command->Release();
    return S_OK;
}
