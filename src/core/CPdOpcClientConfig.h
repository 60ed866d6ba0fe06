// The central configuration object: every OPC UA session by connection handle, the configured
// controller-protocol servers and groups in file order, the index of configured items by name, and the
// registry settings with the installation paths.
//
// It is shared by the command workers, the main thread and the group threads, so one lock guards it. The
// lock is a leaf: while it is held no other lock is taken and no object is released, so destructors (a
// session's disconnect) never run under it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/wintypes.h"

class CPdOpcServerUa;
class CPdOpcServerRix;
class CPdOpcGroup;
class CPdOpcItem;

typedef std::map<DWORD, CPdOpcServerUa*> ConnectionMap;
typedef std::map<std::string, CPdOpcItem*> ItemNameIndex;

class CPdOpcClientConfig {
public:
    CPdOpcClientConfig();
    ~CPdOpcClientConfig();
    CPdOpcClientConfig(const CPdOpcClientConfig&) = delete;
    CPdOpcClientConfig& operator=(const CPdOpcClientConfig&) = delete;

    // ---- sessions by connection handle ----
    // The new handle (non-zero, unique among the registered sessions), or 0 when already registered or sealed.
    DWORD AddConnection(CPdOpcServerUa* session);
    // As AddConnection, for a session of the configuration file: its handle cannot be closed by a command,
    // since the configured exchange depends on the session until the gateway stops.
    DWORD AddConfiguredConnection(CPdOpcServerUa* session);
    // The registered session or null; no reference is taken, so the pointer is only safe while nothing can
    // close the handle. Commands use FindConnectionRef.
    CPdOpcServerUa* FindConnection(DWORD handle);
    // The registered session with a reference for the caller (who releases it), or null. The session stays
    // alive while the caller uses it, also when another thread closes its handle meanwhile.
    CPdOpcServerUa* FindConnectionRef(DWORD handle);
    // 0; PDOPC_E_UNKNOWN_CONNECTION; E_UNEXPECTED for the handle of a configured session, which stays.
    DWORD CloseConnection(DWORD handle);
    // For the stop: nothing is filed from now on (the Add calls give 0). The sessions filed now, each with a
    // reference for the caller; they stay in the map until ReleaseAll.
    std::vector<CPdOpcServerUa*> SealConnections();

    // ---- the bound on session objects ----
    // Every session object costs memory and, connected, a socket, so those that controller programs open are
    // bounded: the sessions of the map and those being opened may not pass the limit. Configured sessions
    // (AddConfiguredConnection) are filed whatever the count and count like any other.
    static constexpr uint64_t kDefaultSessionLimit = 200;
    void SetSessionLimit(uint64_t limit);
    uint64_t SessionLimit();
    // Reserves a place for a session that a controller program opens: false when the count is at the limit.
    // The first refusal is logged, the next only once the count has come down to half the limit.
    bool ReserveSession();
    // Files the session in its reserved place (the handle as AddConnection gives it; the place is given back
    // when it returns 0).
    DWORD AddReservedConnection(CPdOpcServerUa* session);
    // Gives a reserved place back: the session could not be opened.
    void CancelSessionReservation();

    // ---- configured servers and groups (the loader fills them, one reference each) ----
    void AddServer(CPdOpcServerRix* server);
    void AddGroup(CPdOpcGroup* group);
    // The groups in file order, each with a reference that the caller releases.
    std::vector<CPdOpcGroup*> CopyGroups();

    // ---- item-name index ----
    CPdOpcItem* FindItemByName(const std::string& name);  // no reference for the caller
    CPdOpcItem* FindItemByNameRef(const std::string& name);  // with a reference the caller releases
    void BuildItemIndex();
    void ClearItemIndex();

    // Releases every session, server and group and the item-name index. Groups are not stopped here.
    void ReleaseAll();

    // ---- registry settings and installation paths ----
    HRESULT ReadRegistrySettings();
    std::wstring GetInstallDir();
    std::wstring GetConfigFile();
    std::wstring GetLogFile();
    DWORD GetLogMode();

    // Loads the configuration file (defined with the configuration loader).
    HRESULT LoadCurrentConfigXML(const std::wstring& path);

private:
    DWORD NextHandle();
    DWORD RegisterConnection(CPdOpcServerUa* session, bool configured);
    // Files the session under a new handle (caller holds m_cs); 0 when it is filed already or the map is sealed.
    DWORD File(CPdOpcServerUa* session, bool configured);
    // Lets the next refusal be logged once the count is down to half the limit (caller holds m_cs).
    void NoteSessionsGone();

    ConnectionMap m_connections;
    std::set<DWORD> m_configuredHandles;  // the handles in m_connections of the configuration file's sessions
    std::vector<CPdOpcServerRix*> m_servers;
    std::vector<CPdOpcGroup*> m_groups;
    ItemNameIndex m_itemIndex;
    std::wstring m_strInstallDir;
    std::wstring m_strConfigFile;
    DWORD m_dwLogMode = 0;
    std::wstring m_strLogFile;

    CRITICAL_SECTION m_cs;
    DWORD m_dwLastHandle = 0;
    uint64_t m_nSessionLimit = kDefaultSessionLimit;
    uint64_t m_nSessionsOpening = 0;  // reserved places
    bool m_bRefusingSessions = false;  // a refusal was logged since the count was last down to half
    bool m_bSealed = false;            // SealConnections was called
};

extern CPdOpcClientConfig g_ClientConfig;
