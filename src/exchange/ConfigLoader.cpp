// Loading of the configuration file into the central configuration object.
#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "exchange/CPdOpcConfigContentHandler.h"
#include "exchange/CPdOpcConfigErrorHandler.h"
#include "exchange/CPdOpcGroup.h"
#include "exchange/CPdOpcServerRix.h"
#include "opcua/CPdOpcServerUa.h"

HRESULT CPdOpcClientConfig::LoadCurrentConfigXML(const std::wstring& path) {
    g_Logger.LogW(4, L"LoadCurrentConfigXML(%s)", path.c_str());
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

    // A missing, unreadable or malformed file loads what came before the reader stopped.
    reader->parseURL(path.c_str());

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
    for (CPdOpcServerUa* session : content->GetSessions()) AddConnection(session);
    for (CPdOpcGroup* group : groups) group->SetOwner(this);
    BuildItemIndex();

    // Releases the handlers: the content handler gives up the loader's references.
    reader->Release();
    CoUninitialize();
    return S_OK;
}
