/*
 * Sets up and tears down the item's value and lock, and guards the name and the server back
 * pointer with that lock. A null name is stored as empty.
 */
#include "core/CPdOpcItem.h"

#include "core/CPdOpcScopedLock.h"
#include "core/CPdOpcServer.h"

CPdOpcItem::CPdOpcItem() {
    VariantInit(&m_vValue);
    InitializeCriticalSection(&m_cs);
}

CPdOpcItem::~CPdOpcItem() {
    DeleteCriticalSection(&m_cs);
    VariantClear(&m_vValue);
}

void CPdOpcItem::SetServer(CPdOpcServer* server) {
    CPdOpcScopedLock lock(&m_cs);
    m_pServer = server;
}

CPdOpcServer* CPdOpcItem::GetServer() {
    CPdOpcScopedLock lock(&m_cs);
    return m_pServer;
}

CPdOpcServer* CPdOpcItem::GetServerRef() {
    CPdOpcScopedLock lock(&m_cs);
    // Null when there is no server or TryAddRef refuses. The check and the reference are taken
    // under m_cs, so the pointer cannot be detached in between.
    if (m_pServer == nullptr || !m_pServer->TryAddRef()) return nullptr;
    return m_pServer;
}

std::string CPdOpcItem::GetName() {
    CPdOpcScopedLock lock(&m_cs);
    return m_strName;
}

DWORD CPdOpcItem::SetName(const char* name) {
    CPdOpcScopedLock lock(&m_cs);
    m_strName = name ? name : "";
    return 0;
}
