/*
 * A reference-counted SAX error handler. It ignores errors and warnings, and logs each fatal error
 * with its position and message. Every callback returns S_OK.
 */
#include "exchange/CPdOpcConfigErrorHandler.h"

#include <string>

#include "core/CPdOpcLogger.h"
#include "platform/atl/Conversions.h"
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
    // The object deletes itself when the count reaches zero, so it must be allocated with new.
    if (count == 0) delete this;
    return count;
}

HRESULT CPdOpcConfigErrorHandler::error(ISAXLocator*, const WCHAR*, HRESULT) { return S_OK; }
HRESULT CPdOpcConfigErrorHandler::fatalError(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage, HRESULT) {
    int line = 0;
    int column = 0;
    if (pLocator != nullptr) {
        pLocator->getLineNumber(&line);
        pLocator->getColumnNumber(&column);
    }
    // A null message is logged as empty text.
    const std::string reason(CW2A(pwchErrorMessage != nullptr ? pwchErrorMessage : L""));
    g_Logger.Log(1, "Config file error at line %i, column %i: %s; only what came before it was loaded", line,
                 column, reason.c_str());
    return S_OK;
}
HRESULT CPdOpcConfigErrorHandler::ignorableWarning(ISAXLocator*, const WCHAR*, HRESULT) { return S_OK; }
