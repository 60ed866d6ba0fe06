/*
 * Implements IUnknown by hand and answers every content event with S_OK, so a parse goes on
 * through anything a derived handler does not override. QueryInterface gives out only IUnknown and
 * ISAXContentHandler, adding a reference each time. Any other interface yields E_NOINTERFACE and a
 * null pointer.
 */
#include "exchange/CPdOpcSaxContentHandler.h"

#include "platform/kernel/sync.h"

HRESULT CPdOpcSaxContentHandler::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISAXContentHandler) {
        *ppvObject = static_cast<ISAXContentHandler*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG CPdOpcSaxContentHandler::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG CPdOpcSaxContentHandler::Release() {
    // The count returned by InterlockedDecrement is used rather than m_cRef, because the member
    // must not be read after delete.
    ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}

HRESULT CPdOpcSaxContentHandler::putDocumentLocator(ISAXLocator*) { return S_OK; }
HRESULT CPdOpcSaxContentHandler::startDocument() { return S_OK; }
HRESULT CPdOpcSaxContentHandler::endDocument() { return S_OK; }
HRESULT CPdOpcSaxContentHandler::startPrefixMapping(const WCHAR*, int, const WCHAR*, int) { return S_OK; }
HRESULT CPdOpcSaxContentHandler::endPrefixMapping(const WCHAR*, int) { return S_OK; }
HRESULT CPdOpcSaxContentHandler::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int,
                                              ISAXAttributes*) {
    return S_OK;
}
HRESULT CPdOpcSaxContentHandler::endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) {
    return S_OK;
}
HRESULT CPdOpcSaxContentHandler::characters(const WCHAR*, int) { return S_OK; }
HRESULT CPdOpcSaxContentHandler::ignorableWhitespace(const WCHAR*, int) { return S_OK; }
HRESULT CPdOpcSaxContentHandler::processingInstruction(const WCHAR*, int, const WCHAR*, int) { return S_OK; }
HRESULT CPdOpcSaxContentHandler::skippedEntity(const WCHAR*, int) { return S_OK; }
