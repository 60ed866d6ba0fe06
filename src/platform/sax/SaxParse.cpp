/*
 * Reads a local file in 64 KiB chunks into a namespace-aware expat parser, and turns expat's
 * callbacks into calls on a content handler. The error that stops the parse goes to an error
 * handler. SaxParseFile opens the file and lets one Parse object own the parser, a Locator and an
 * Attributes object for the whole run. Every callback goes through Event, which does nothing once
 * result_ holds a failure or an exception has been caught. Fail and Deliver record only the first
 * failure and stop expat, so no later event arrives. A caught exception is kept and rethrown by
 * SaxParseFile after the parser is freed and the file is closed.
 */
#include "platform/sax/SaxParse.h"

#include <expat.h>

#include <cwctype>
#include <exception>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/rix/RixComObject.h"
#include "platform/sax/SaxNames.h"

namespace {

// Bytes read per XML_Parse call. expat carries partial tokens over from one call to the next, so a
// chunk border may fall anywhere in the document.
constexpr DWORD kChunkBytes = 64 * 1024;

// The reader's position, for the handlers. Answers 0 once the parse is over.
class Locator final : public RixComObject<ISAXLocator> {
public:
    // Set to the live parser for the run and back to null by ~Parse, so a handler that keeps the
    // locator afterwards gets 0 rather than touching a freed parser.
    void Attach(XML_Parser parser) { parser_ = parser; }

    HRESULT STDMETHODCALLTYPE getColumnNumber(int* pnColumn) override {
        if (pnColumn == nullptr) return E_POINTER;
        *pnColumn = parser_ != nullptr ? int(XML_GetCurrentColumnNumber(parser_)) + 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE getLineNumber(int* pnLine) override {
        if (pnLine == nullptr) return E_POINTER;
        *pnLine = parser_ != nullptr ? int(XML_GetCurrentLineNumber(parser_)) : 0;
        return S_OK;
    }

private:
    XML_Parser parser_ = nullptr;
};

// The attributes of the start tag being reported; refilled for each start tag.
class Attributes final : public RixComObject<ISAXAttributes> {
public:
    // atts is expat's null-terminated array of name/value pairs, so each step moves two entries.
    // The clear drops the previous tag's strings, so pointers handed out by the getters hold only
    // until the next start tag.
    void Fill(const XML_Char** atts) {
        entries_.clear();
        for (; atts != nullptr && atts[0] != nullptr; atts += 2)
            entries_.push_back({SaxSplitName(atts[0]), SaxWiden(atts[1])});
    }

    HRESULT STDMETHODCALLTYPE getLength(int* pnLength) override {
        if (pnLength == nullptr) return E_POINTER;
        *pnLength = int(entries_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE getURI(int nIndex, const WCHAR** ppwch, int* pcch) override {
        return Give(nIndex, &SaxName::uri, ppwch, pcch);
    }
    HRESULT STDMETHODCALLTYPE getLocalName(int nIndex, const WCHAR** ppwch, int* pcch) override {
        return Give(nIndex, &SaxName::local, ppwch, pcch);
    }
    HRESULT STDMETHODCALLTYPE getQName(int nIndex, const WCHAR** ppwch, int* pcch) override {
        return Give(nIndex, &SaxName::qualified, ppwch, pcch);
    }
    HRESULT STDMETHODCALLTYPE getValue(int nIndex, const WCHAR** ppwch, int* pcch) override {
        // A null output pointer gives E_POINTER. An index out of range gives E_INVALIDARG, with
        // the outputs already set to null and 0.
        if (!Valid(nIndex, ppwch, pcch)) return ppwch == nullptr || pcch == nullptr ? E_POINTER : E_INVALIDARG;
        return Text(entries_[size_t(nIndex)].value, ppwch, pcch);
    }

private:
    struct Entry {
        SaxName name;
        std::wstring value;
    };

    // Both outputs are cleared before the index is checked, so a caller that gets E_INVALIDARG
    // never sees stale values.
    bool Valid(int nIndex, const WCHAR** ppwch, int* pcch) {
        if (ppwch == nullptr || pcch == nullptr) return false;
        *ppwch = nullptr;
        *pcch = 0;
        return nIndex >= 0 && size_t(nIndex) < entries_.size();
    }
    static HRESULT Text(const std::wstring& text, const WCHAR** ppwch, int* pcch) {
        *ppwch = text.c_str();
        *pcch = int(text.size());
        return S_OK;
    }
    // part selects which of the three SaxName strings is handed out, so the three name getters
    // share one range check.
    HRESULT Give(int nIndex, std::wstring SaxName::*part, const WCHAR** ppwch, int* pcch) {
        if (!Valid(nIndex, ppwch, pcch)) return ppwch == nullptr || pcch == nullptr ? E_POINTER : E_INVALIDARG;
        return Text(entries_[size_t(nIndex)].name.*part, ppwch, pcch);
    }

    std::vector<Entry> entries_;
};

// A path with a URL scheme ("http://...", "file://...") is not a local file path for this reader.
bool LooksLikeUrl(const WCHAR* path) {
    const WCHAR* p = path;
    while (std::iswalnum(wint_t(*p)) || *p == L'+' || *p == L'-' || *p == L'.') ++p;
    return p != path && p - path > 1 && p[0] == L':' && p[1] == L'/' && p[2] == L'/';
}

class Parse {
public:
    // The locator and attributes objects are given to handlers for the whole parse; Parse drops
    // its references to them in the destructor.
    Parse(ISAXContentHandler* content, ISAXErrorHandler* errors) : content_(content), errors_(errors) {
        locator_ = new Locator;
        attributes_ = new Attributes;
    }
    ~Parse() {
        if (parser_ != nullptr) XML_ParserFree(parser_);
        // The parser is freed first; detaching afterwards makes a locator still held by a handler
        // answer 0.
        locator_->Attach(nullptr);
        locator_->Release();
        attributes_->Release();
    }
    Parse(const Parse&) = delete;
    Parse& operator=(const Parse&) = delete;

    HRESULT Run(HANDLE file) {
        // The separator makes expat join URI, local name and, with triplets on, the prefix into
        // one string that SaxSplitName takes apart.
        parser_ = XML_ParserCreateNS(nullptr, kSaxNamespaceSeparator);
        if (parser_ == nullptr) return E_OUTOFMEMORY;
        Configure();
        locator_->Attach(parser_);
        // A failure from putDocumentLocator or startDocument sets result_, so the read loop below
        // never starts.
        if (content_ != nullptr) {
            Deliver(content_->putDocumentLocator(locator_));
            Deliver(content_->startDocument());
        }
        std::vector<char> chunk(kChunkBytes);
        bool done = false;
        while (!done && Going()) {
            DWORD got = 0;
            // A read error ends the parse with its Win32 code. It is not passed to the error
            // handler, and endDocument is skipped because result_ is no longer S_OK.
            if (!ReadFile(file, chunk.data(), kChunkBytes, &got, nullptr)) {
                result_ = HRESULT_FROM_WIN32(GetLastError());
                break;
            }
            // A read of 0 bytes is end of file. The empty final call tells expat the input is
            // complete, so an unclosed element is reported as an error there.
            done = got == 0;
            if (XML_Parse(parser_, chunk.data(), int(got), done ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
                // XML_Parse also returns an error after XML_StopParser. When a handler has already
                // stopped the parse, Going is false and no second error is reported.
                if (Going()) Fail(SAX_E_NOT_WELL_FORMED, XML_ErrorString(XML_GetErrorCode(parser_)));
                break;
            }
        }
        // endDocument follows only a parse that ended with no failure and no exception.
        if (Going() && content_ != nullptr) Deliver(content_->endDocument());
        return result_;
    }

    std::exception_ptr Thrown() const { return thrown_; }

private:
    static Parse* Self(void* userData) { return static_cast<Parse*>(userData); }

    void Configure() {
        XML_SetUserData(parser_, this);
        // With triplets on, a prefixed name carries its prefix as a third part, which becomes the
        // qualified name "prefix:local".
        XML_SetReturnNSTriplet(parser_, XML_TRUE);
        // No document type declaration, hence no DTD, no declared entities and nothing external to fetch.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        // A DOCTYPE fails the parse as soon as it starts, with SAX_E_DTD_PROHIBITED.
        XML_SetStartDoctypeDeclHandler(parser_, [](void* self, const XML_Char*, const XML_Char*,
                                                   const XML_Char*, int) {
            Self(self)->Fail(SAX_E_DTD_PROHIBITED, "document type declarations are not allowed");
        });
        XML_SetEntityDeclHandler(parser_, [](void* self, const XML_Char*, int, const XML_Char*, int,
                                             const XML_Char*, const XML_Char*, const XML_Char*,
                                             const XML_Char*) {
            Self(self)->Fail(SAX_E_DTD_PROHIBITED, "entity declarations are not allowed");
        });
        // Returning XML_STATUS_ERROR makes expat fail the parse on an external entity reference
        // instead of loading it.
        XML_SetExternalEntityRefHandler(parser_, [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                                    const XML_Char*) { return int(XML_STATUS_ERROR); });
        XML_SetElementHandler(parser_, &Parse::OnStart, &Parse::OnEnd);
        // expat may split one run of text over several calls, for example at a chunk border, so a
        // handler can get characters more than once for one text node.
        XML_SetCharacterDataHandler(parser_, [](void* self, const XML_Char* s, int len) {
            Self(self)->Text(s, len);
        });
        XML_SetProcessingInstructionHandler(parser_, [](void* self, const XML_Char* target, const XML_Char* data) {
            Self(self)->Instruction(target, data);
        });
        XML_SetNamespaceDeclHandler(parser_, &Parse::OnPrefixStart, &Parse::OnPrefixEnd);
    }

    // The parse keeps going only while no failure code and no exception have been recorded.
    bool Going() const { return result_ == S_OK && !thrown_; }

    // Stops the parse at once: no event after this one reaches a handler.
    void Stop() {
        // A non-resumable stop: expat ends the current XML_Parse call with an error, which Run
        // then leaves unreported.
        if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
    }

    // The early return keeps the first failure as the one that is returned and reported.
    void Fail(HRESULT hr, const char* what) {
        if (!Going()) return;
        result_ = hr;
        Stop();
        if (errors_ == nullptr) return;
        // Only the reason: the locator tells the handler where the error is.
        std::wstring message = SaxWiden(what);
        // An exception from the error handler is kept like one from the content handler, and
        // SaxParseFile rethrows it.
        try {
            errors_->fatalError(locator_, message.c_str(), hr);
        } catch (...) {
            thrown_ = std::current_exception();
        }
    }

    // A handler's failure or exception ends the parse.
    void Deliver(HRESULT hr) {
        // Only a failing code ends the parse; a success code such as S_FALSE lets it go on.
        if (FAILED(hr) && Going()) {
            result_ = hr;
            Stop();
        }
    }
    // The wide strings built inside call are locals of the lambda, so they live until the handler
    // call returns.
    template <typename Call>
    void Event(Call call) {
        if (!Going() || content_ == nullptr) return;
        try {
            Deliver(call());
        } catch (...) {
            thrown_ = std::current_exception();
            Stop();
        }
    }

    static void OnStart(void* self, const XML_Char* name, const XML_Char** atts) {
        Parse* parse = Self(self);
        parse->Event([&] {
            SaxName n = SaxSplitName(name);
            // The attributes object is refilled just before startElement, so during that call it
            // describes this start tag.
            parse->attributes_->Fill(atts);
            return parse->content_->startElement(n.uri.data(), int(n.uri.size()), n.local.data(),
                                                 int(n.local.size()), n.qualified.data(), int(n.qualified.size()),
                                                 parse->attributes_);
        });
    }
    static void OnEnd(void* self, const XML_Char* name) {
        Parse* parse = Self(self);
        parse->Event([&] {
            SaxName n = SaxSplitName(name);
            return parse->content_->endElement(n.uri.data(), int(n.uri.size()), n.local.data(),
                                               int(n.local.size()), n.qualified.data(), int(n.qualified.size()));
        });
    }
    static void OnPrefixStart(void* self, const XML_Char* prefix, const XML_Char* uri) {
        Parse* parse = Self(self);
        parse->Event([&] {
            std::wstring p = SaxWiden(prefix), u = SaxWiden(uri);
            return parse->content_->startPrefixMapping(p.data(), int(p.size()), u.data(), int(u.size()));
        });
    }
    static void OnPrefixEnd(void* self, const XML_Char* prefix) {
        Parse* parse = Self(self);
        parse->Event([&] {
            std::wstring p = SaxWiden(prefix);
            return parse->content_->endPrefixMapping(p.data(), int(p.size()));
        });
    }
    void Text(const XML_Char* s, int len) {
        Event([&] {
            std::wstring text = SaxWiden(s, len);
            return content_->characters(text.data(), int(text.size()));
        });
    }
    void Instruction(const XML_Char* target, const XML_Char* data) {
        Event([&] {
            std::wstring t = SaxWiden(target), d = SaxWiden(data);
            return content_->processingInstruction(t.data(), int(t.size()), d.data(), int(d.size()));
        });
    }

    ISAXContentHandler* const content_;
    ISAXErrorHandler* const errors_;
    XML_Parser parser_ = nullptr;
    Locator* locator_;
    Attributes* attributes_;
    // Stays S_OK until the first read error, well-formedness or DTD error, or failing handler
    // result.
    HRESULT result_ = S_OK;
    std::exception_ptr thrown_;
};

}  // namespace

// A null path gives E_POINTER, and an empty path or a URL gives E_INVALIDARG, before any file is
// opened.
HRESULT SaxParseFile(const WCHAR* path, ISAXContentHandler* content, ISAXErrorHandler* errors) {
    if (path == nullptr) return E_POINTER;
    if (*path == L'\0' || LooksLikeUrl(path)) return E_INVALIDARG;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = S_OK;
    std::exception_ptr thrown;
    {
        // The scope ends the Parse, freeing the parser, before the file is closed and any
        // exception is rethrown.
        Parse parse(content, errors);
        hr = parse.Run(file);
        thrown = parse.Thrown();
    }
    CloseHandle(file);
    // A handler's exception reaches the caller in place of hr.
    if (thrown) std::rethrow_exception(thrown);
    return hr;
}
