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

    std::string GetName();
    DWORD SetName(const char* name);

    EItemKind GetKind() const { return m_nKind; }

    // VT_UNKNOWN copies the stored value unchanged; any other type converts a copy to that type.
    HRESULT GetValue(VARIANT* out, VARTYPE type);
    HRESULT SetValue(VARIANT value);

protected:
    VARIANT m_vValue;
    std::string m_strName;
    // Guards the value, the name and the server pointer: groups that share an item read and write its
    // value from their own threads.
    CRITICAL_SECTION m_cs;
    CPdOpcServer* m_pServer = nullptr;
    EItemKind m_nKind = ItemKindNone;
};
