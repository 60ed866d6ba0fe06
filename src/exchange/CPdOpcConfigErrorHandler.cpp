#include "exchange/CPdOpcConfigErrorHandler.h"

#include "platform/kernel/sync.h"

HRESULT CPdOpcConfigErrorHandler::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISAXErrorHandler) {
        *ppvObject = static_cast<ISAXErrorHandler*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG CPdOpcConfigErrorHandler::AddRef() { return InterlockedIncrement(&m_cRef); }

ULONG CPdOpcConfigErrorHandler::Release() {
    ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}

HRESULT CPdOpcConfigErrorHandler::error(ISAXLocator*, const WCHAR*, HRESULT) { return S_OK; }
HRESULT CPdOpcConfigErrorHandler::fatalError(ISAXLocator*, const WCHAR*, HRESULT) { return S_OK; }
HRESULT CPdOpcConfigErrorHandler::ignorableWarning(ISAXLocator*, const WCHAR*, HRESULT) { return S_OK; }
