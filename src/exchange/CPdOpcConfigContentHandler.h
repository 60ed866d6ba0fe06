// The content handler that turns clientconfig.xml into sessions, controller servers, their items and groups.
// Elements and attributes are recognised by their local name; an element of another name is transparent.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "exchange/CPdOpcSaxContentHandler.h"

class CPdOpcServerUa;
class CPdOpcServerRix;
class CPdOpcGroup;
class CPdOpcRefObject;

enum EConfigElementKind : uint32_t {
    ConfigElementRoot = 1,       // UATRConfig
    ConfigElementUaSession = 2,
    ConfigElementRixServer = 3,
    ConfigElementUaItem = 4,
    ConfigElementRixItem = 5,
    ConfigElementGroup = 6,
};

struct ElementStackEntry {
    EConfigElementKind kind;
    void* object;  // the object made for the element; a root entry carries the handler itself
};

class CPdOpcConfigContentHandler : public CPdOpcSaxContentHandler {
public:
    CPdOpcConfigContentHandler() = default;
    ~CPdOpcConfigContentHandler() override;

    HRESULT STDMETHODCALLTYPE startElement(const WCHAR* pwchNamespaceUri, int cchNamespaceUri,
                                           const WCHAR* pwchLocalName, int cchLocalName, const WCHAR* pwchQName,
                                           int cchQName, ISAXAttributes* pAttributes) override;
    HRESULT STDMETHODCALLTYPE endElement(const WCHAR* pwchNamespaceUri, int cchNamespaceUri,
                                         const WCHAR* pwchLocalName, int cchLocalName, const WCHAR* pwchQName,
                                         int cchQName) override;

    // The value of the first attribute of that local name, or the default.
    static std::wstring GetAttributeValueW(ISAXAttributes* attributes, const std::wstring& name,
                                           const std::wstring& defaultValue);
    // The same in the ANSI code page.
    static std::string GetAttributeValue(ISAXAttributes* attributes, const std::string& name,
                                         const std::string& defaultValue);

    // Gives up the loader's reference to every filed session, server and group and empties the lists.
    void ReleaseLoadedObjects();

    // The filed objects in the order of their end tags; each entry holds the loader's reference.
    const std::vector<CPdOpcServerUa*>& GetSessions() const { return m_sessions; }
    const std::vector<CPdOpcServerRix*>& GetServers() const { return m_servers; }
    const std::vector<CPdOpcGroup*>& GetGroups() const { return m_groups; }

private:
    void StartUaSession(ISAXAttributes* attributes);
    void StartRixServer(ISAXAttributes* attributes);
    void StartUaItem(ISAXAttributes* attributes);
    void StartRixItem(ISAXAttributes* attributes);
    void StartGroup(ISAXAttributes* attributes);
    void StartItemPair(ISAXAttributes* attributes);
    // Pushes an entry that the element's end tag removes.
    void Push(EConfigElementKind kind, void* object);
    const ElementStackEntry* Top() const;
    // Takes the element's own entry off the stack and files or releases its object.
    void End(const ElementStackEntry& entry);
    static CPdOpcRefObject* RefObjectOf(const ElementStackEntry& entry);

    std::deque<ElementStackEntry> m_stack;
    std::vector<CPdOpcServerUa*> m_sessions;
    std::vector<CPdOpcServerRix*> m_servers;
    std::vector<CPdOpcGroup*> m_groups;
    // Per open element, the object of the entry that its start tag pushed and its end tag removes, or null.
    // That entry is not always the top one: a root entry stays until the end of the document.
    std::vector<void*> m_openObjects;
};
