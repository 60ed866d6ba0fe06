/*
 * Implements the XML reader object. It keeps a content handler and an error handler and passes
 * both to SaxParseFile on each parseURL, refusing a second parse while one is running.
 */
#include "platform/sax/SaxReader.h"

#include "platform/atl/ComPtr.h"
#include "platform/rix/RixComObject.h"
#include "platform/sax/SaxParse.h"

namespace {

class Reader final : public RixComObject<ISAXXMLReader> {
public:
    HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* pHandler) override {
        content_ = pHandler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler* pHandler) override {
        errors_ = pHandler;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE parseURL(const WCHAR* pwchPath) override {
        // A parseURL made while a parse is running, for example from inside a handler, gets
        // E_UNEXPECTED.
        if (parsing_) return E_UNEXPECTED;
        // The handlers stay alive for the whole parse, also when one of them is replaced meanwhile.
        CComPtr<ISAXContentHandler> content(content_);
        CComPtr<ISAXErrorHandler> errors(errors_);
        parsing_ = true;
        // Clears parsing_ on every way out, including an exception rethrown by SaxParseFile.
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{parsing_};
        return SaxParseFile(pwchPath, content, errors);
    }

private:
    CComPtr<ISAXContentHandler> content_;
    CComPtr<ISAXErrorHandler> errors_;
    bool parsing_ = false;
};

}  // namespace

HRESULT SaxXmlReaderCreate(REFIID riid, void** ppv) { return RixCreateObject<Reader>(riid, ppv); }
