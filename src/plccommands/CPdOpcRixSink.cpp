#include "plccommands/CPdOpcRixSink.h"

#include <string>

#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "opcua/PkiStore.h"
#include "plccommands/CommandQueueBytes.h"
#include "plccommands/HandleTableBounds.h"
#include "plccommands/OpenFileLimit.h"
#include "plccommands/SessionBound.h"
#include "platform/rix/RixSettings.h"
#include "platform/atl/Conversions.h"
#include "platform/kernel/kernel.h"

CPdOpcRixSink* g_pRixSink = nullptr;

namespace {

VARIANT MissingArgument() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// The executable's folder in device form, with its closing backslash, as UTF-8.
std::string ExecutableFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    size_t cut = folder.rfind(L'\\');
    folder.erase(cut == std::wstring::npos ? 0 : cut);
    folder += L'\\';
    return std::string(CW2A(folder.c_str(), CP_UTF8));
}

// Every connect sets up the certificate store and loads the certificate, so a PKI folder that cannot be made
// (a plain file named PKI, a folder that cannot be written) fails connects later; said once at start, where the
// operator looks first.
void LogUnusablePki(const std::string& base) {
    bool everyConnect = true;
    const std::string missing = MissingPkiPart(UaString(base), everyConnect);
    if (missing.empty()) return;
    g_Logger.LogW(1,
                  L"PKI not usable: %s could not be made; %s fail with 0xE4DD0102 (setupSecurity failed) until "
                  L"it can",
                  PdSystemPath(std::wstring(CA2W(missing.c_str(), CP_UTF8))).c_str(),
                  everyConnect ? L"all connects" : L"secured connects");
}

// The component as the runtime hands it out: created for IUnknown, put into its running state, then asked
// for its server interface.
HRESULT CreateServerComponent(CComPtr<IPdRixServer>& server) {
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_PdRixServer, nullptr, CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) return hr;
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) {
        IPdRixServer* raw = nullptr;
        hr = unknown->QueryInterface(IID_IPdRixServer, reinterpret_cast<void**>(&raw));
        if (SUCCEEDED(hr)) server.Attach(raw);
    }
    unknown->Release();
    return hr;
}

}  // namespace

CPdOpcRixSink::~CPdOpcRixSink() {
    m_spRixResponder.Release();
    m_spRixServer.Release();
}

HRESULT CPdOpcRixSink::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPdRixAsync) {
        *ppv = static_cast<IPdRixAsync*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CPdOpcRixSink::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG CPdOpcRixSink::Release() {
    ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}

CComPtr<IPdRixResponder> CPdOpcRixSink::GetResponder() {
    std::lock_guard<std::mutex> guard(m_responderLock);
    return m_spRixResponder;
}

HRESULT CPdOpcRixSink::CreateRixServer() {
    if (m_spRixServer) return S_OK;

    IPdRixAsync* self = nullptr;
    HRESULT hr = QueryInterface(IID_IPdRixAsync, reinterpret_cast<void**>(&self));
    if (FAILED(hr)) {
        g_Logger.Log(1, "QueryInterface() for IPdRixAsync failed with 0x%08x", hr);
        return hr;
    }

    CreateOwnCertificate(UaString(ExecutableFolder()));
    LogUnusablePki(ExecutableFolder());
    LoadRejectedCertificateLimit();
    CommandQueueBytes::LoadLimit();
    HandleTableBounds::LoadLimits();
    SessionBound::LoadLimit();
    RaiseOpenFileLimit(RixMaxConnectionsFromEnvironment(), g_ClientConfig.SessionLimit());

    hr = CreateServerComponent(m_spRixServer);
    if (FAILED(hr)) {
        m_spRixServer.Release();
        g_Logger.Log(1, "m_spRixServer.CreateInstance(CLSID_PdRixServer) failed with 0x%08x", hr);
        self->Release();
        return hr;
    }

    IPdRixResponder* responder = nullptr;
    hr = m_spRixServer->Register(RixServerPort, 0, self, &responder, MissingArgument(), MissingArgument());
    self->Release();
    if (FAILED(hr)) {
        if (responder != nullptr) responder->Release();
        g_Logger.Log(1, "Error 0x%08x while creating RixServer", hr);
        return hr;
    }
    {
        std::lock_guard<std::mutex> guard(m_responderLock);
        m_spRixResponder.Attach(responder);
    }
    return hr;
}

HRESULT CPdOpcRixSink::ReleaseRixServer() {
    CComPtr<IPdRixResponder> responder;
    {
        std::lock_guard<std::mutex> guard(m_responderLock);
        responder.Attach(m_spRixResponder.Detach());
    }
    // Released outside the lock: a request operation that copied the pointer just before keeps its own
    // reference, and the last Release may run the component's clean-up.
    responder.Release();
    m_spRixServer.Release();
    return 0;
}
