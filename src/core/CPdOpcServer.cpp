/*
 * Holds a server's items by name, one reference per entry, and a timed suspension, all under m_cs.
 * AddItem links an item to this server, RemoveAllItems unlinks and releases each, and CopyItems
 * returns referenced copies.
 */
#include "core/CPdOpcServer.h"

#include "core/CPdOpcItem.h"
#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "platform/kernel/time.h"

namespace {

// The current UTC time in ms since 1601-01-01, cut to 32 bits: suspension compares these modulo 2^32.
DWORD NowMs32() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.u.LowPart = ft.dwLowDateTime;
    t.u.HighPart = ft.dwHighDateTime;
    // Dividing the 100 ns intervals by 10000 gives ms; the cast keeps the low 32 bits, which wrap
    // about every 49.7 days.
    return static_cast<DWORD>(t.QuadPart / 10000);
}

}  // namespace

CPdOpcServer::CPdOpcServer() { InitializeCriticalSection(&m_cs); }

CPdOpcServer::~CPdOpcServer() {
    RemoveAllItems();
    DeleteCriticalSection(&m_cs);
}

DWORD CPdOpcServer::AddItem(CPdOpcItem* item) {
    CPdOpcScopedLock lock(&m_cs);
    std::string name = item->GetName();
    if (m_items.count(name)) return static_cast<DWORD>(PDOPC_E_ITEM_EXISTS);
    m_items.emplace(name, item);
    item->SetServer(this);
    // This reference belongs to the map entry and is dropped by RemoveAllItems.
    item->AddRef();
    return 0;
}

DWORD CPdOpcServer::RemoveAllItems() {
    CPdOpcScopedLock lock(&m_cs);
    for (auto& entry : m_items) {
        entry.second->SetServer(nullptr);
        entry.second->Release();
    }
    m_items.clear();
    return 0;
}

std::vector<CPdOpcItem*> CPdOpcServer::CopyItems() {
    CPdOpcScopedLock lock(&m_cs);
    std::vector<CPdOpcItem*> items;
    items.reserve(m_items.size());
    for (auto& entry : m_items) {
        entry.second->AddRef();
        items.push_back(entry.second);
    }
    return items;
}

void CPdOpcServer::StartSuspend() {
    CPdOpcScopedLock lock(&m_cs);
    m_dwSuspendStart = NowMs32();
    m_bSuspended = true;
}

bool CPdOpcServer::IsSuspended() {
    CPdOpcScopedLock lock(&m_cs);
    if (!m_bSuspended) return false;
    DWORD passed = NowMs32() - m_dwSuspendStart;  // modulo 2^32, so the wrap of the count does not matter
    // The suspension ends once more than m_dwTimeSuspend ms have passed: a start of 4294967000 and
    // a now of 500 give 796 passed.
    if (passed > m_dwTimeSuspend) m_bSuspended = false;
    return m_bSuspended;
}
