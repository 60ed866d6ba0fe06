// Base of the OPC UA item and the controller-protocol item: name, current value, owning server and kind.
#pragma once

#include <string>

#include "core/CPdOpcRefObject.h"
#include "core/EItemKind.h"
#include "platform/kernel/sync.h"
#include "platform/oleaut/oleaut.h"

class CPdOpcServer;

class CPdOpcItem : public CPdOpcRefObject {
public:
    CPdOpcItem();
    ~CPdOpcItem() override;

    // The owning server is a back pointer: no reference is held.
    void SetServer(CPdOpcServer* server);
    CPdOpcServer* GetServer();
    // The owning server with a reference for the caller, or null: safe while the server is being destroyed
    // on another thread (its destructor detaches its items under their locks).
    CPdOpcServer* GetServerRef();

    std::string GetName();
    DWORD SetName(const char* name);

    EItemKind GetKind() const { return m_nKind; }

    // VT_UNKNOWN copies the stored value unchanged; any other type converts a copy to that type.
    HRESULT GetValue(VARIANT* out, VARTYPE type);
    HRESULT SetValue(VARIANT value);

    // The outcome of reading the item from its server: a good value is stored and marks the item as read;
    // a failed read keeps the value and marks the item as not read, until its next good read.
    HRESULT SetReadValue(VARIANT value);
    void SetReadFailed();
    // Copies the stored value when the item's last read was good; false (nothing copied) otherwise.
    bool GetReadValue(VARIANT* out);

protected:
    VARIANT m_vValue;
    std::string m_strName;
    // Guards the value, the name and the server pointer: groups that share an item read and write its
    // value from their own threads.
    CRITICAL_SECTION m_cs;
    CPdOpcServer* m_pServer = nullptr;
    EItemKind m_nKind = ItemKindNone;
    bool m_bReadGood = false;  // the last read of the value from the server was good
};
