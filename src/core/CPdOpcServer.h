// Base of the OPC UA session object and the controller-protocol server: name, items by name, lock and
// suspension after failures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/CPdOpcRefObject.h"
#include "platform/kernel/sync.h"

class CPdOpcItem;

class CPdOpcServer : public CPdOpcRefObject {
public:
    CPdOpcServer();
    ~CPdOpcServer() override;

    std::string GetName() const { return m_strName; }

    // 0, or PDOPC_E_ITEM_EXISTS when an item of that name is already here (the item is then not taken).
    DWORD AddItem(CPdOpcItem* item);
    // Detaches and releases every item; an item that another holder references lives on without a server.
    DWORD RemoveAllItems();
    // The items in name order, each with a reference that the caller releases.
    std::vector<CPdOpcItem*> CopyItems();

    void StartSuspend();
    bool IsSuspended();

protected:
    std::string m_strName;
    std::map<std::string, CPdOpcItem*> m_items;  // one reference per entry
    // Guards m_items and the suspension fields; the derived classes hold it through a connect or disconnect.
    CRITICAL_SECTION m_cs;
    DWORD m_dwTimeSuspend = 0;   // ms
    DWORD m_dwSuspendStart = 0;  // low 32 bits of the UTC time in ms since 1601-01-01
    bool m_bSuspended = false;
};
