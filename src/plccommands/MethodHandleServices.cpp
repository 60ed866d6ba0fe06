// The session object's method handles: an (object, method) pair under a number; nothing goes to the server.
#include <memory>

#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/HandleTableBounds.h"

HRESULT CPdOpcServerUa::GetMethodHandle(DWORD callerWord, const UaNodeId& object, const UaNodeId& method,
                                        DWORD* handle) {
    *handle = 0;
    // The record is built before the lock is taken, so its size is known for the bound check and
    // the lock is held only for filing.
    auto record = std::make_shared<MethodHandleRecord>();
    record->CallerWord = callerWord;
    record->Object = object;
    record->Method = method;
    CPdOpcScopedLock lock(&m_csHandles);
    // The bound check and the insertion share one lock, so the holdings always match the table. A
    // refusal leaves *handle 0 and files nothing.
    if (!HandleTableBounds::TryTake(m_handleHoldings, 1, HandleRecordBytes(*record))) return E_UNEXPECTED;
    *handle = NextHandle();
    m_methodHandles.emplace(*handle, std::move(record));
    return S_OK;
}

HRESULT CPdOpcServerUa::ReleaseMethodHandle(DWORD handle) {
    CPdOpcScopedLock lock(&m_csHandles);
    // Handle 0 is never looked up and is treated as unknown.
    auto it = handle != 0 ? m_methodHandles.find(handle) : m_methodHandles.end();
    if (it == m_methodHandles.end()) return PDOPC_E_INVALID_NODE_HANDLE;
    // HandleRecordBytes of the same record gives back exactly the bytes that TryTake took for it.
    HandleTableBounds::Give(m_handleHoldings, 1, HandleRecordBytes(*it->second));
    m_methodHandles.erase(it);
    return S_OK;
}

std::shared_ptr<const MethodHandleRecord> CPdOpcServerUa::FindMethodHandle(DWORD handle) {
    CPdOpcScopedLock lock(&m_csHandles);
    auto it = m_methodHandles.find(handle);
    // The shared pointer lets a caller keep using the record after a concurrent release erases it
    // from the table.
    return it != m_methodHandles.end() ? it->second : nullptr;
}

void CPdOpcServerUa::DropHandles() {
    CPdOpcScopedLock lock(&m_csHandles);
    // Everything held is given back in one call, and both tables are then cleared under the same
    // lock.
    HandleTableBounds::Give(m_handleHoldings, m_handleHoldings.records, m_handleHoldings.bytes);
    m_nodeHandles.clear();
    m_methodHandles.clear();
}
