// The session object's method handles: an (object, method) pair under a number; nothing goes to the server.
#include <memory>

#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/HandleRecords.h"

HRESULT CPdOpcServerUa::GetMethodHandle(DWORD callerWord, const UaNodeId& object, const UaNodeId& method,
                                        DWORD* handle) {
    auto record = std::make_shared<MethodHandleRecord>();
    record->CallerWord = callerWord;
    record->Object = object;
    record->Method = method;
    CPdOpcScopedLock lock(&m_csHandles);
    *handle = NextHandle();
    m_methodHandles.emplace(*handle, std::move(record));
    return S_OK;
}

HRESULT CPdOpcServerUa::ReleaseMethodHandle(DWORD handle) {
    CPdOpcScopedLock lock(&m_csHandles);
    return handle != 0 && m_methodHandles.erase(handle) == 1 ? S_OK : PDOPC_E_INVALID_NODE_HANDLE;
}

std::shared_ptr<const MethodHandleRecord> CPdOpcServerUa::FindMethodHandle(DWORD handle) {
    CPdOpcScopedLock lock(&m_csHandles);
    auto it = m_methodHandles.find(handle);
    return it != m_methodHandles.end() ? it->second : nullptr;
}
