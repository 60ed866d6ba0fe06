/*
 * Keeps a controller item's symbol name, PLC type code and symbol handle, each read and written
 * under the item's lock m_cs. GetHandle fetches a missing or stale handle by name through the
 * owning server while holding that server's exchange lock. A handle counts only while the server's
 * handle epoch still equals the one stored with it. NoteSymbolAnswer and ReportTooLarge keep the
 * log down to changes and first occurrences.
 */
#include "exchange/CPdOpcItemRix.h"

#include <cstring>

#include "conversion/ControllerDataType.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "core/PdOpcErrorCode.h"
#include "exchange/CPdOpcServerRix.h"
#include "exchange/PdOpcCommLayerBase.h"
#include "platform/rix/RixWire.h"

namespace {

struct TypeName {
    const char* name;
    DWORD code;
};

// Compared exactly and in this order; the first match counts.
const TypeName kTypeNames[] = {
    {"BYTE", PlcTypeByte},  {"SINT", PlcTypeSint},   {"USINT", PlcTypeByte}, {"UINT", PlcTypeUint},
    {"UINT16", PlcTypeUint}, {"UDINT", PlcTypeUdint}, {"WORD", PlcTypeUint},  {"DWORD", PlcTypeUdint},
    {"BOOL", PlcTypeBool},  {"LREAL", PlcTypeLreal}, {"REAL", PlcTypeReal},  {"TIME", PlcTypeTime},
    {"DATE", PlcTypeTime},  {"INT", PlcTypeInt},     {"INT16", PlcTypeInt},  {"DINT", PlcTypeDint},
    {"STRING", PlcTypeString},
};

}  // namespace

CPdOpcItemRix::CPdOpcItemRix() {
    g_Logger.Log(4, "**CPdOpcItemRix");
    m_nKind = ItemKindRix;
}

CPdOpcItemRix::~CPdOpcItemRix() {
    m_strSymbol.clear();
    g_Logger.Log(4, "~CPdOpcItemRix");
}

void CPdOpcItemRix::SetSymbolName(const std::string& name) {
    CPdOpcScopedLock lock(&m_cs);
    m_strSymbol = name;
}

std::string CPdOpcItemRix::GetSymbolName() {
    CPdOpcScopedLock lock(&m_cs);
    return m_strSymbol;
}

void CPdOpcItemRix::SetType(const std::string& typeName) {
    // The table is searched before the lock is taken. A name that matches no entry exactly, such
    // as "int" in lower case, leaves PlcTypeUnknown.
    DWORD code = PlcTypeUnknown;
    for (const TypeName& entry : kTypeNames) {
        if (typeName == entry.name) {
            code = entry.code;
            break;
        }
    }
    CPdOpcScopedLock lock(&m_cs);
    m_nType = code;
}

DWORD CPdOpcItemRix::GetType() {
    CPdOpcScopedLock lock(&m_cs);
    return m_nType;
}

void CPdOpcItemRix::ReportTooLarge(const char* what, size_t bytes) {
    {
        CPdOpcScopedLock lock(&m_cs);
        // The flag is tested and set under m_cs so that exactly one caller logs. Nothing here
        // clears it again.
        if (m_bTooLargeReported) return;
        m_bTooLargeReported = true;
    }
    g_Logger.Log(1, "Rix item %s left out: its %s of %u bytes does not fit in one request (at most %u bytes)",
                 GetName().c_str(), what, static_cast<unsigned>(bytes), static_cast<unsigned>(kRixMaxData));
}

void CPdOpcItemRix::NoteSymbolAnswer(DWORD controllerResult) {
    const bool refused = controllerResult != 0;
    // exchange stores the new state and returns the old one in one step. When two groups see the
    // same refusal one after the other, the second finds it already stored and logs nothing.
    if (m_bSymbolRefused.exchange(refused) == refused) return;
    if (refused) {
        g_Logger.Log(1, "RixItem %s (%s): symbol refused by the controller (Error 0x%08x)", GetName().c_str(),
                     GetSymbolName().c_str(), static_cast<unsigned>(controllerResult));
    } else {
        g_Logger.Log(1, "RixItem %s (%s): symbol known to the controller again", GetName().c_str(),
                     GetSymbolName().c_str());
    }
}

CPdOpcServerRix* CPdOpcItemRix::GetRixServerRef() {
    // Controller items are added to controller servers only.
    return static_cast<CPdOpcServerRix*>(GetServerRef());
}

DWORD CPdOpcItemRix::GetSymbolHandle() {
    CPdOpcServerRix* server = GetRixServerRef();
    DWORD epoch = server ? server->GetHandleEpoch() : 0;
    if (server) server->Release();
    CPdOpcScopedLock lock(&m_cs);
    // Example: a handle stored at epoch 3 is dropped, and 0 is returned, once a link failure has
    // moved the server to epoch 4.
    if (m_hSymbol != 0 && m_dwHandleEpoch != epoch) m_hSymbol = 0;
    return m_hSymbol;
}

void CPdOpcItemRix::SetSymbolHandle(DWORD handle, DWORD epoch) {
    CPdOpcScopedLock lock(&m_cs);
    m_hSymbol = handle;
    m_dwHandleEpoch = epoch;
}

void CPdOpcItemRix::ForgetHandle(DWORD handle) {
    CPdOpcScopedLock lock(&m_cs);
    if (m_hSymbol == handle) m_hSymbol = 0;  // unless it has been fetched again meanwhile
}

HRESULT CPdOpcItemRix::GetHandle() {
    std::string symbol = GetSymbolName();
    if (symbol.empty() || GetSymbolHandle() != 0) return 0;
    CPdOpcServerRix* server = GetRixServerRef();
    if (!server) return E_UNEXPECTED;
    // Under the exchange lock a thread that waited finds the handle that another one fetched meanwhile.
    CPdOpcScopedLock exchange(server->ExchangeLock());
    // The handle is checked again under the exchange lock, and EnsureClient runs only when it is
    // still missing.
    HRESULT hr = GetSymbolHandle() != 0 ? 0 : server->EnsureClient();
    if (hr == 0 && GetSymbolHandle() == 0) {
        // The epoch is read before the request, so a link failure counted while it runs leaves the
        // stored handle stale rather than current.
        DWORD epoch = server->GetHandleEpoch();
        BYTE answer[4] = {0, 0, 0, 0};
        hr = server->Request(IgHandleByName, 0, sizeof answer, answer, static_cast<DWORD>(symbol.size()),
                             symbol.data());
        if (hr == 0) {
            SetSymbolHandle(RixGetU32(answer), epoch);
            NoteSymbolAnswer(0);
        } else {
            // A positive result is the controller's own answer about the name; a negative one is the link's
            // and says nothing about it.
            if (hr > 0) NoteSymbolAnswer(static_cast<DWORD>(hr));
            if (hr == kRixRequestTooLarge) ReportTooLarge("symbol name", symbol.size());
            hr = RixErrorCode(static_cast<uint32_t>(hr));
        }
    }
    server->Release();
    return hr;
}
