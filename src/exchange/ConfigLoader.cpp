// Loading of the configuration file into the central configuration object.
#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "exchange/CPdOpcConfigContentHandler.h"
#include "exchange/CPdOpcConfigErrorHandler.h"
#include "exchange/CPdOpcGroupAtoB.h"
#include "exchange/CPdOpcServerRix.h"
#include "opcua/CPdOpcServerUa.h"
#include "platform/atl/Conversions.h"
#include "platform/kernel/files.h"

HRESULT CPdOpcClientConfig::LoadCurrentConfigXML(const std::wstring& path) {
    g_Logger.LogW(4, L"LoadCurrentConfigXML(%s)", PdSystemPath(path).c_str());
    // Also the sessions that controller programs opened before: a command still working on one holds its own
    // reference (FindConnectionRef), so the session lives on until that command has finished with it.
    ReleaseAll();

    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        g_Logger.Log(1, "CoInitializeEx( NULL, COINIT_MULTITHREADED ) failed (0x%08x)", hr);
        return hr;
    }
    ISAXXMLReader* reader = nullptr;
    hr = CoCreateInstance(CLSID_SAXXMLReader, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                          reinterpret_cast<void**>(&reader));
    if (FAILED(hr)) {
        g_Logger.Log(1, "Failed to create SAXXMLReader (0x%08x)", hr);
        CoUninitialize();
        return hr;
    }

    // The reader holds the only references to the handlers; they live until it is released.
    CPdOpcConfigContentHandler* content = new CPdOpcConfigContentHandler;
    reader->putContentHandler(content);
    reader->putErrorHandler(new CPdOpcConfigErrorHandler);

    // A missing, unreadable or malformed file loads what came before the reader stopped. A malformed one the
    // error handler has logged; a file that could not be read at all is logged here.
    const HRESULT parsed = reader->parseURL(path.c_str());
    if (FAILED(parsed) && parsed != SAX_E_NOT_WELL_FORMED && parsed != SAX_E_DTD_PROHIBITED) {
        const bool missing = parsed == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
                             parsed == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        g_Logger.Log(1, "Config file %s %s (0x%08x)", static_cast<const char*>(CW2A(PdSystemPath(path).c_str())),
                     missing ? "is missing" : "cannot be read", parsed);
    }

    const std::vector<CPdOpcServerRix*>& servers = content->GetServers();
    const std::vector<CPdOpcGroup*>& groups = content->GetGroups();
    {
        // The lists take their own references at once, so that no pointer in them is ever without one.
        CPdOpcScopedLock lock(&m_cs);
        for (CPdOpcServerRix* server : servers) {
            server->AddRef();
            m_servers.push_back(server);
        }
        for (CPdOpcGroup* group : groups) {
            group->AddRef();
            m_groups.push_back(group);
        }
    }
    for (CPdOpcServerUa* session : content->GetSessions()) AddConfiguredConnection(session);
    for (CPdOpcGroup* group : groups) group->SetOwner(this);
    BuildItemIndex();
    // Every item is indexed now; a pair that names another would otherwise sit out every cycle unnoticed. Only
    // the pairs that can take part in a cycle count as loaded.
    size_t pairs = 0;
    for (CPdOpcGroup* group : groups) {
        if (group->GetType() == 1) pairs += static_cast<CPdOpcGroupAtoB*>(group)->LogUnknownItems(this);
    }
    // A file that is cut off or misspelled early loads nothing, and the gateway then runs without any exchange;
    // this line says so where the log otherwise shows only the parser's complaint.
    const size_t sessions = content->GetSessions().size();
    const bool nothing = sessions == 0 && servers.empty() && groups.empty();
    g_Logger.Log(3, "Config loaded: %ssessions %u, controllers %u, groups %u, item pairs %u%s",
                 nothing ? "nothing (" : "", unsigned(sessions), unsigned(servers.size()), unsigned(groups.size()),
                 unsigned(pairs), nothing ? ")" : "");

    // Releases the handlers: the content handler gives up the loader's references.
    reader->Release();
    CoUninitialize();
    return S_OK;
}
