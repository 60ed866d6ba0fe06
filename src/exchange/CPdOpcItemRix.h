// A variable of a controller: its symbol name, its PLC data type and, once fetched, its symbol handle.
#pragma once

#include <atomic>
#include <string>

#include "core/CPdOpcItem.h"

class CPdOpcServerRix;

class CPdOpcItemRix : public CPdOpcItem {
public:
    CPdOpcItemRix();
    ~CPdOpcItemRix() override;

    void SetSymbolName(const std::string& name);
    std::string GetSymbolName();
    // PLC type name ("INT", "REAL", "STRING", ...); an unknown name gives type code 0.
    void SetType(const std::string& typeName);
    DWORD GetType();

    // Fetches the symbol handle by name when the item has none (or a stale one): 0, the connect's failure,
    // or the request's failure as a controller-protocol error code.
    HRESULT GetHandle();
    // The handle for requests: 0 when none has been fetched or the one fetched has gone stale.
    DWORD GetSymbolHandle();
    // Takes a handle fetched by a batch request, valid from the server's epoch `epoch` on.
    void SetSymbolHandle(DWORD handle, DWORD epoch);
    // Forgets the handle (a request entry failed for it): the next use fetches it again.
    void ForgetHandle(DWORD handle);

    // Logs, the first time only, that this item's `what` ("symbol name", "value") of `bytes` bytes cannot go
    // to its controller in one request. The item is left out of such requests each cycle again; the other
    // items of its controller go on.
    void ReportTooLarge(const char* what, size_t bytes);

    // Takes note of the controller's answer when the symbol's handle was asked for by name: 0, or the
    // controller's own error number. A symbol that the controller refuses (a misspelled name) is logged when
    // it is first refused and once more when the controller knows it again, never at every cycle.
    void NoteSymbolAnswer(DWORD controllerResult);

    // The owning server with a reference for the caller, or null (typed GetServerRef).
    CPdOpcServerRix* GetRixServerRef();

protected:
    std::string m_strSymbol;
    DWORD m_nType = 0;
    DWORD m_hSymbol = 0;
    DWORD m_dwHandleEpoch = 0;  // the server's handle epoch when m_hSymbol was fetched
    bool m_bTooLargeReported = false;
    // Groups that share the item fetch its handle one after the other: each change is logged by one of them.
    std::atomic<bool> m_bSymbolRefused{false};
};
