// The configuration file's error handler: a file that cannot be parsed loads what came before the error, so
// an error never stops the load; the one that ends the parse is logged with its place and reason, so that a
// broken file does not pass for a complete one.
#pragma once

#include "platform/sax/SaxInterfaces.h"

class CPdOpcConfigErrorHandler : public ISAXErrorHandler {
public:
    // IUnknown by hand: the count starts at 0; the Release that brings it to 0 deletes the object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE error(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage,
                                    HRESULT hrErrorCode) override;
    HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage,
                                         HRESULT hrErrorCode) override;
    HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage,
                                               HRESULT hrErrorCode) override;

    virtual ~CPdOpcConfigErrorHandler() = default;

private:
    ULONG volatile m_cRef = 0;
};
