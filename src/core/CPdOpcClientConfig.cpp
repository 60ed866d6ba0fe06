/*
 * Keeps the gateway's registries of sessions, servers, groups and indexed items, each holding one
 * reference per entry, under the single critical section m_cs. Mutating calls change the
 * containers under the lock but call Release only after leaving it, so no destructor runs while
 * m_cs is held. Sessions that controller programs open go through ReserveSession, then
 * AddReservedConnection or CancelSessionReservation, so filed sessions plus reservations stay
 * below the limit. SealConnections stops all filing for the shutdown, and ReleaseAll empties
 * everything.
 */
#include "core/CPdOpcClientConfig.h"

#include "core/CPdOpcItem.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
// The object holds references to sessions, servers and groups; it only uses their reference counts and the
// server base, but the conversions to those bases need the complete types.
#include "exchange/CPdOpcGroup.h"
#include "exchange/CPdOpcServerRix.h"
#include "opcua/CPdOpcServerUa.h"

namespace {

// Gives back one reference per pointer. Callers run it only after leaving m_cs.
template <typename T>
void ReleaseEach(const std::vector<T*>& objects) {
    for (T* object : objects) object->Release();
}

}  // namespace

CPdOpcClientConfig::CPdOpcClientConfig() { InitializeCriticalSection(&m_cs); }

CPdOpcClientConfig::~CPdOpcClientConfig() {
    ReleaseAll();
    DeleteCriticalSection(&m_cs);
}

DWORD CPdOpcClientConfig::NextHandle() {
    // A counter rather than the object's address (addresses are wider than 32 bits); it skips 0 and the
    // handles still registered once it wraps.
    do {
        // The caller holds m_cs, so the check against m_connections cannot race a filing. For
        // example, after 0xFFFFFFFF the counter wraps to 0, skips it and tries 1.
        ++m_dwLastHandle;
    } while (m_dwLastHandle == 0 || m_connections.count(m_dwLastHandle));
    return m_dwLastHandle;
}

DWORD CPdOpcClientConfig::AddConnection(CPdOpcServerUa* session) { return RegisterConnection(session, false); }

DWORD CPdOpcClientConfig::AddConfiguredConnection(CPdOpcServerUa* session) { return RegisterConnection(session, true); }

DWORD CPdOpcClientConfig::RegisterConnection(CPdOpcServerUa* session, bool configured) {
    // A null session gets 0 without the lock being taken.
    if (!session) return 0;
    CPdOpcScopedLock lock(&m_cs);
    return File(session, configured);
}

DWORD CPdOpcClientConfig::File(CPdOpcServerUa* session, bool configured) {
    if (m_bSealed) return 0;
    // The map is keyed by handle, so a session that is already filed can only be found by scanning
    // the values.
    for (const auto& entry : m_connections) {
        if (entry.second == session) return 0;
    }
    DWORD handle = NextHandle();
    m_connections.emplace(handle, session);
    if (configured) m_configuredHandles.insert(handle);
    // The reference is taken only once the session is filed, so a refused session's count is left
    // unchanged.
    session->AddRef();
    return handle;
}

CPdOpcServerUa* CPdOpcClientConfig::FindConnection(DWORD handle) {
    CPdOpcScopedLock lock(&m_cs);
    auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : it->second;
}

CPdOpcServerUa* CPdOpcClientConfig::FindConnectionRef(DWORD handle) {
    CPdOpcScopedLock lock(&m_cs);
    auto it = m_connections.find(handle);
    if (it == m_connections.end()) return nullptr;
    // AddRef runs under m_cs, so a concurrent CloseConnection cannot drop the last reference
    // between the find and the AddRef.
    it->second->AddRef();
    return it->second;
}

DWORD CPdOpcClientConfig::CloseConnection(DWORD handle) {
    CPdOpcServerUa* session = nullptr;
    {
        CPdOpcScopedLock lock(&m_cs);
        auto it = m_connections.find(handle);
        if (it == m_connections.end()) return static_cast<DWORD>(PDOPC_E_UNKNOWN_CONNECTION);
        // A program that closes a handle it did not open would stop the configured exchange for good.
        if (m_configuredHandles.count(handle)) return static_cast<DWORD>(E_UNEXPECTED);
        session = it->second;
        m_connections.erase(it);
        // The count just fell, so a later refusal may be logged again.
        NoteSessionsGone();
    }
    session->Release();  // the last reference disconnects the session: not under the lock
    return 0;
}

std::vector<CPdOpcServerUa*> CPdOpcClientConfig::SealConnections() {
    CPdOpcScopedLock lock(&m_cs);
    // Set under the same lock that File checks, so no session is filed after the snapshot below.
    m_bSealed = true;
    std::vector<CPdOpcServerUa*> sessions;
    sessions.reserve(m_connections.size());
    for (const auto& entry : m_connections) {
        entry.second->AddRef();
        sessions.push_back(entry.second);
    }
    return sessions;
}

void CPdOpcClientConfig::SetSessionLimit(uint64_t limit) {
    CPdOpcScopedLock lock(&m_cs);
    m_nSessionLimit = limit;
}

uint64_t CPdOpcClientConfig::SessionLimit() {
    CPdOpcScopedLock lock(&m_cs);
    return m_nSessionLimit;
}

bool CPdOpcClientConfig::ReserveSession() {
    uint64_t count = 0, limit = 0;
    {
        CPdOpcScopedLock lock(&m_cs);
        // Reservations count like filed sessions, so concurrent opens cannot together pass the
        // limit. For example, a limit of 200 with 199 filed and 1 opening refuses.
        count = m_connections.size() + m_nSessionsOpening;
        limit = m_nSessionLimit;
        if (count < limit) {
            ++m_nSessionsOpening;
            return true;
        }
        // Only the first refusal since the count last fell to half is logged, and the log line is
        // written after the lock is dropped.
        if (m_bRefusingSessions) return false;
        m_bRefusingSessions = true;
    }
    g_Logger.Log(1, "Connections hold %llu sessions, the bound is %llu: connects are refused until connections "
                    "are closed",
                 static_cast<unsigned long long>(count), static_cast<unsigned long long>(limit));
    return false;
}

DWORD CPdOpcClientConfig::AddReservedConnection(CPdOpcServerUa* session) {
    CPdOpcScopedLock lock(&m_cs);
    // The reservation ends whether or not filing succeeds. On success, the filed session takes its
    // place in the count.
    --m_nSessionsOpening;
    const DWORD handle = session ? File(session, false) : 0;
    // A null or refused session lowers the count, so the refusal flag may be reset.
    if (handle == 0) NoteSessionsGone();
    return handle;
}

void CPdOpcClientConfig::CancelSessionReservation() {
    CPdOpcScopedLock lock(&m_cs);
    --m_nSessionsOpening;
    NoteSessionsGone();
}

void CPdOpcClientConfig::NoteSessionsGone() {
    // With a limit of 200, the flag clears only at 100 or fewer. A count hovering near the limit
    // is therefore logged once, not on every refusal.
    if (m_connections.size() + m_nSessionsOpening <= m_nSessionLimit / 2) m_bRefusingSessions = false;
}

void CPdOpcClientConfig::AddServer(CPdOpcServerRix* server) {
    if (!server) return;
    server->AddRef();
    CPdOpcScopedLock lock(&m_cs);
    m_servers.push_back(server);
}

void CPdOpcClientConfig::AddGroup(CPdOpcGroup* group) {
    if (!group) return;
    group->AddRef();
    CPdOpcScopedLock lock(&m_cs);
    m_groups.push_back(group);
}

std::vector<CPdOpcGroup*> CPdOpcClientConfig::CopyGroups() {
    CPdOpcScopedLock lock(&m_cs);
    // Each group gets its reference under the lock, so the copy stays valid even if ReleaseAll
    // runs afterwards.
    for (CPdOpcGroup* group : m_groups) group->AddRef();
    return m_groups;
}

CPdOpcItem* CPdOpcClientConfig::FindItemByName(const std::string& name) {
    CPdOpcScopedLock lock(&m_cs);
    auto it = m_itemIndex.find(name);
    return it == m_itemIndex.end() ? nullptr : it->second;
}

CPdOpcItem* CPdOpcClientConfig::FindItemByNameRef(const std::string& name) {
    CPdOpcScopedLock lock(&m_cs);
    auto it = m_itemIndex.find(name);
    if (it == m_itemIndex.end()) return nullptr;
    it->second->AddRef();
    return it->second;
}

void CPdOpcClientConfig::BuildItemIndex() {
    // Sessions in handle order first, then servers in file order: the first item of a name wins. The
    // servers' item maps have locks of their own, so their items are collected outside this object's lock.
    std::vector<CPdOpcServer*> owners;
    {
        CPdOpcScopedLock lock(&m_cs);
        for (const auto& entry : m_connections) owners.push_back(entry.second);
        for (CPdOpcServerRix* server : m_servers) owners.push_back(server);
        // These references keep the owners alive while their items are copied outside the lock.
        for (CPdOpcServer* owner : owners) owner->AddRef();
    }
    std::vector<std::pair<std::string, CPdOpcItem*>> items;
    for (CPdOpcServer* owner : owners) {
        for (CPdOpcItem* item : owner->CopyItems()) items.emplace_back(item->GetName(), item);
    }
    std::vector<CPdOpcItem*> surplus;
    {
        CPdOpcScopedLock lock(&m_cs);
        // A name already in the index keeps its old entry. A rebuild without ClearItemIndex
        // therefore keeps the earlier items.
        for (const auto& named : items) {
            // The reference from CopyItems becomes the index's reference, or is given back.
            if (!m_itemIndex.insert(named).second) surplus.push_back(named.second);
        }
    }
    ReleaseEach(surplus);
    ReleaseEach(owners);
}

void CPdOpcClientConfig::ClearItemIndex() {
    ItemNameIndex index;
    {
        CPdOpcScopedLock lock(&m_cs);
        // Swapping the index out under the lock and releasing afterwards keeps item destructors
        // outside m_cs.
        index.swap(m_itemIndex);
    }
    for (auto& entry : index) entry.second->Release();
}

void CPdOpcClientConfig::ReleaseAll() {
    ConnectionMap connections;
    std::vector<CPdOpcServerRix*> servers;
    std::vector<CPdOpcGroup*> groups;
    {
        CPdOpcScopedLock lock(&m_cs);
        connections.swap(m_connections);
        m_configuredHandles.clear();
        servers.swap(m_servers);
        groups.swap(m_groups);
        // Runs after the swap, so with no sessions left the flag clears unless reservations alone
        // exceed half the limit.
        NoteSessionsGone();
    }
    // Released outside the lock, because the last reference to a session disconnects it.
    for (auto& entry : connections) entry.second->Release();
    ReleaseEach(servers);
    ReleaseEach(groups);
    // Cleared last and outside the block, since ClearItemIndex takes m_cs itself.
    ClearItemIndex();
}
