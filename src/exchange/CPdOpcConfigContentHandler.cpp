/*
 * Builds the configured objects from SAX callbacks. Every start tag pushes one slot onto
 * m_openObjects. A recognised element creates its object holding one reference, pushes a stack
 * entry through Push and records the object in that slot; UATRConfig instead pushes a root entry
 * without recording it. Each end tag pops its slot, removes the matching entry from m_stack and
 * hands it to End. End files a session, server or group whose parent entry is the root, and
 * releases every other object. Items go to their parent at their start tag.
 */
#include "exchange/CPdOpcConfigContentHandler.h"

#include <cstdlib>
#include <cwchar>
#include <limits>

#include "core/CPdOpcLogger.h"
#include "exchange/CPdOpcGroupAtoB.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"
#include "opcua/CPdOpcItemUa.h"
#include "opcua/CPdOpcServerUa.h"
#include "platform/atl/Conversions.h"
#include "uastack/crypto/SecurityPolicy.h"

namespace {

const char kDefaultUrl[] = "opc.tcp://localhost:4840";

// Decimal text as the C library's atol and _wtol read it (white space, a sign, digits up to the first other
// character, 0 without digits), with a 32-bit result.
LONG ToLong(long value) {
    // Where LONG is narrower than long, values beyond its range are clamped. strtol itself
    // saturates on overflow, so "99999999999" gives LONG's maximum either way.
    if (value > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
    if (value < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
    return LONG(value);
}
// For example, " 12ms" gives 12, while "abc" and "" give 0.
LONG NarrowToLong(const std::string& text) { return ToLong(std::strtol(text.c_str(), nullptr, 10)); }
LONG WideToLong(const std::wstring& text) { return ToLong(std::wcstol(text.c_str(), nullptr, 10)); }

bool Is(const WCHAR* name, int length, const wchar_t* wanted) {
    // Compares exactly length units, so the SAX name need not end in NUL. "Group" does not match
    // "GroupX", and a negative length matches nothing.
    return length >= 0 && std::wcslen(wanted) == size_t(length) && std::wmemcmp(name, wanted, size_t(length)) == 0;
}

}  // namespace

CPdOpcConfigContentHandler::~CPdOpcConfigContentHandler() {
    ReleaseLoadedObjects();
    // A document cut short leaves entries whose end tag never came.
    for (const ElementStackEntry& entry : m_stack) {
        // A root entry carries the handler itself and holds no reference, so it is skipped.
        if (entry.kind != ConfigElementRoot) RefObjectOf(entry)->Release();
    }
    m_stack.clear();
}

std::wstring CPdOpcConfigContentHandler::GetAttributeValueW(ISAXAttributes* attributes, const std::wstring& name,
                                                            const std::wstring& defaultValue) {
    int count = 0;
    attributes->getLength(&count);
    for (int i = 0; i < count; ++i) {
        const WCHAR* localName = nullptr;
        int localLength = 0;
        const WCHAR* value = nullptr;
        int valueLength = 0;
        attributes->getLocalName(i, &localName, &localLength);
        attributes->getValue(i, &value, &valueLength);
        // Skips attributes that have a null name or a length different from the wanted name.
        if (localName == nullptr || localLength < 0 || size_t(localLength) != name.size()) continue;
        if (std::wmemcmp(localName, name.data(), name.size()) != 0) continue;
        // An attribute that is present but empty gives an empty string, not the default. For
        // example, Port="" gives "" rather than "801".
        return value != nullptr && valueLength > 0 ? std::wstring(value, size_t(valueLength)) : std::wstring();
    }
    return defaultValue;
}

std::string CPdOpcConfigContentHandler::GetAttributeValue(ISAXAttributes* attributes, const std::string& name,
                                                          const std::string& defaultValue) {
    // Name and default go through the wide lookup, and the result is converted back to the ANSI
    // code page.
    std::wstring value = GetAttributeValueW(attributes, std::wstring(CA2W(name.c_str())),
                                            std::wstring(CA2W(defaultValue.c_str())));
    return std::string(CW2A(value.c_str()));
}

void CPdOpcConfigContentHandler::ReleaseLoadedObjects() {
    // Clearing the lists afterwards keeps a second call, or the destructor, from releasing the
    // same objects again.
    for (CPdOpcServerUa* session : m_sessions) session->Release();
    for (CPdOpcServerRix* server : m_servers) server->Release();
    for (CPdOpcGroup* group : m_groups) group->Release();
    m_sessions.clear();
    m_servers.clear();
    m_groups.clear();
}

HRESULT CPdOpcConfigContentHandler::startElement(const WCHAR*, int, const WCHAR* pwchLocalName, int cchLocalName,
                                                 const WCHAR*, int, ISAXAttributes* pAttributes) {
    // Every element gets a slot, recognised or not, so each end tag pops exactly the slot of its
    // own start tag.
    m_openObjects.push_back(nullptr);
    if (Is(pwchLocalName, cchLocalName, L"UaSession")) {
        StartUaSession(pAttributes);
    } else if (Is(pwchLocalName, cchLocalName, L"RixServer")) {
        StartRixServer(pAttributes);
    } else if (Is(pwchLocalName, cchLocalName, L"UaItem")) {
        StartUaItem(pAttributes);
    } else if (Is(pwchLocalName, cchLocalName, L"RixItem")) {
        StartRixItem(pAttributes);
    } else if (Is(pwchLocalName, cchLocalName, L"Group")) {
        StartGroup(pAttributes);
    } else if (Is(pwchLocalName, cchLocalName, L"ItemPair")) {
        StartItemPair(pAttributes);
    } else if (Is(pwchLocalName, cchLocalName, L"UATRConfig")) {
        // Not recorded as the element's own entry: the root entry stays until the end of the document.
        m_stack.push_back({ConfigElementRoot, this});
    }
    return S_OK;
}

HRESULT CPdOpcConfigContentHandler::endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) {
    // An end tag with no start slot is ignored.
    if (m_openObjects.empty()) return S_OK;
    void* object = m_openObjects.back();
    m_openObjects.pop_back();
    // Null slots belong to unknown elements, to UATRConfig, and to items, groups and pairs that
    // were skipped.
    if (object == nullptr) return S_OK;
    // Searches from the top for the entry holding this slot's object. That entry may sit below a
    // root entry pushed by a nested UATRConfig.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (it->object != object) continue;
        ElementStackEntry entry = *it;
        // next(it).base() is the forward iterator to the same element. Erasing before End makes
        // Top inside End show the parent entry.
        m_stack.erase(std::next(it).base());
        End(entry);
        break;
    }
    return S_OK;
}

void CPdOpcConfigContentHandler::StartUaSession(ISAXAttributes* attributes) {
    CPdOpcServerUa* session = new CPdOpcServerUa;
    session->AddRef();
    // Numbers are read as text and parsed afterwards. "30000" gives 30000, and a value without
    // digits gives 0.
    std::string timeSuspend = GetAttributeValue(attributes, "TimeSuspend", "30000");
    std::string mode = GetAttributeValue(attributes, "MessageSecurityMode", "None");
    std::string policy = GetAttributeValue(attributes, "SecurityPolicy", UaSecurityPolicyUri::None);
    std::string url = GetAttributeValue(attributes, "Url", kDefaultUrl);
    std::string sessionId = GetAttributeValue(attributes, "SessionId", "");
    session->Configure(sessionId, url, policy, mode, DWORD(NarrowToLong(timeSuspend)));
    // The session goes on the stack so that the UaItem elements inside it find it on top.
    Push(ConfigElementUaSession, session);
}

void CPdOpcConfigContentHandler::StartRixServer(ISAXAttributes* attributes) {
    CPdOpcServerRix* server = new CPdOpcServerRix(GetAttributeValue(attributes, "ServerId", ""));
    server->AddRef();
    server->SetNetId(GetAttributeValue(attributes, "NetId", "127.0.0.0.0.1"));
    server->SetPort(GetAttributeValue(attributes, "Port", "801"));
    server->EnsureClient();
    Push(ConfigElementRixServer, server);
}

void CPdOpcConfigContentHandler::StartUaItem(ISAXAttributes* attributes) {
    const ElementStackEntry* top = Top();
    // An item is taken only when a session is directly on top. Anywhere else it is ignored and its
    // slot stays null.
    if (top == nullptr || top->kind != ConfigElementUaSession) return;
    std::string itemId = GetAttributeValue(attributes, "ItemId", "");
    std::string nodeId = GetAttributeValue(attributes, "NodeId", "");
    std::string nodeIdType = GetAttributeValue(attributes, "NodeIdType", "String");
    std::string namespaceUri = GetAttributeValue(attributes, "Namespace", "");
    CPdOpcItemUa* item = new CPdOpcItemUa;
    item->AddRef();
    item->SetName(itemId.c_str());
    item->SetNodeId(nodeId, nodeIdType, namespaceUri);
    // The item is handed to its session here, at its start tag, before the session's own end tag
    // decides whether the session is filed.
    static_cast<CPdOpcServerUa*>(top->object)->AddItem(item);
    g_Logger.Log(4, "Load UaItem : %s", item->GetName().c_str());
    Push(ConfigElementUaItem, item);
}

void CPdOpcConfigContentHandler::StartRixItem(ISAXAttributes* attributes) {
    const ElementStackEntry* top = Top();
    if (top == nullptr || top->kind != ConfigElementRixServer) return;
    CPdOpcItemRix* item = new CPdOpcItemRix;
    item->AddRef();
    item->SetName(GetAttributeValue(attributes, "ItemId", "").c_str());
    item->SetSymbolName(GetAttributeValue(attributes, "Name", ""));
    item->SetType(GetAttributeValue(attributes, "Type", ""));
    static_cast<CPdOpcServerRix*>(top->object)->AddItem(item);
    g_Logger.Log(4, "Load RixItem : %s", item->GetName().c_str());
    Push(ConfigElementRixItem, item);
}

void CPdOpcConfigContentHandler::StartGroup(ISAXAttributes* attributes) {
    std::wstring type = GetAttributeValueW(attributes, L"Type", L"0");
    std::string id = GetAttributeValue(attributes, "Id", "");
    // Only Type 1 creates a group. Type="2", or a missing Type (which defaults to "0"), is
    // ignored, and so are its ItemPair elements, because no group entry is pushed.
    if (WideToLong(type) != 1) return;
    CPdOpcGroupAtoB* group = new CPdOpcGroupAtoB;
    group->AddRef();
    // Parsed like the other numbers: "250" gives 250, and a missing Interval gives 1000.
    group->m_dwInterval = DWORD(WideToLong(GetAttributeValueW(attributes, L"Interval", L"1000")));
    group->SetName(id);
    // Stored as CPdOpcGroup* because End and RefObjectOf cast the void* back to exactly that type.
    Push(ConfigElementGroup, static_cast<CPdOpcGroup*>(group));
}

void CPdOpcConfigContentHandler::StartItemPair(ISAXAttributes* attributes) {
    std::string item1 = GetAttributeValue(attributes, "Item1", "");
    std::string item2 = GetAttributeValue(attributes, "Item2", "");
    const ElementStackEntry* top = Top();
    // ItemPair pushes no entry. Its pair is kept only when a group is directly on top and that
    // group's GetType is 1.
    if (top == nullptr || top->kind != ConfigElementGroup) return;
    CPdOpcGroup* group = static_cast<CPdOpcGroup*>(top->object);
    if (group->GetType() == 1) static_cast<CPdOpcGroupAtoB*>(group)->AddItemPair(item1, item2);
}

void CPdOpcConfigContentHandler::Push(EConfigElementKind kind, void* object) {
    m_stack.push_back({kind, object});
    // Overwrites the slot that startElement has just pushed, so Push may only be called from a
    // Start method during startElement.
    m_openObjects.back() = object;
}

const ElementStackEntry* CPdOpcConfigContentHandler::Top() const {
    // The pointer stays valid only until the next push or erase on m_stack.
    return m_stack.empty() ? nullptr : &m_stack.back();
}

void CPdOpcConfigContentHandler::End(const ElementStackEntry& entry) {
    const ElementStackEntry* top = Top();
    // An object is filed when its parent entry is the root. In
    // <UATRConfig><UaSession/></UATRConfig> the session is filed; a session inside a Group, or
    // outside any UATRConfig, is released at its end tag.
    const bool filed = top != nullptr && top->kind == ConfigElementRoot;
    switch (entry.kind) {
    case ConfigElementUaSession:
        if (!filed) break;
        m_sessions.push_back(static_cast<CPdOpcServerUa*>(entry.object));
        g_Logger.Log(4, "Load UaSession : %s", m_sessions.back()->GetName().c_str());
        return;
    case ConfigElementRixServer:
        if (!filed) break;
        m_servers.push_back(static_cast<CPdOpcServerRix*>(entry.object));
        g_Logger.Log(4, "Load RixServer : %s", m_servers.back()->GetName().c_str());
        return;
    case ConfigElementGroup:
        if (!filed) break;
        m_groups.push_back(static_cast<CPdOpcGroup*>(entry.object));
        g_Logger.Log(4, "Load Group : %s", m_groups.back()->GetName().c_str());
        return;
    default:
        break;
    }
    // Items always, and sessions, servers and groups that are not filed: the loader's reference goes.
    RefObjectOf(entry)->Release();
}

CPdOpcRefObject* CPdOpcConfigContentHandler::RefObjectOf(const ElementStackEntry& entry) {
    switch (entry.kind) {
    // The void* is cast back to the type it was stored as before converting to the base. A root
    // entry gives null, which callers exclude.
    case ConfigElementUaSession: return static_cast<CPdOpcServerUa*>(entry.object);
    case ConfigElementRixServer: return static_cast<CPdOpcServerRix*>(entry.object);
    case ConfigElementUaItem: return static_cast<CPdOpcItemUa*>(entry.object);
    case ConfigElementRixItem: return static_cast<CPdOpcItemRix*>(entry.object);
    case ConfigElementGroup: return static_cast<CPdOpcGroup*>(entry.object);
    default: return nullptr;
    }
}
