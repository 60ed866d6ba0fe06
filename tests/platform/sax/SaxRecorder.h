// Handlers for the XML reader's tests: they write every event they get as a line of wide text.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/sax/SaxInterfaces.h"

namespace saxtest {

// A null pointer gives an empty string whatever n is; otherwise exactly n characters are copied,
// so the text needs no terminator.
inline std::wstring Part(const WCHAR* p, int n) { return p == nullptr ? std::wstring() : std::wstring(p, size_t(n)); }

// Counts its references without ever deleting itself (it lives on the test's stack).
template <typename Interface>
class StackObject : public Interface {
public:
    // IUnknown and the one interface named by Interface::Iid both get the same pointer and a
    // reference; any other request clears ppv.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == Interface::Iid()) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release only count and never delete; tests compare refs to see whether the reader
    // kept its references balanced.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // refs starts at 0, so a count of 1 after putContentHandler means one reference held by the
    // reader.
    std::atomic<ULONG> refs{0};
};

// Each content callback appends one line of text to events, and the tests compare those lines with
// the expected order.
class Recorder : public StackObject<ISAXContentHandler> {
public:
    std::vector<std::wstring> events;
    // startElement of this local name answers this result (0: never).
    std::wstring failAt;
    // startElement pushes its line before comparing its local name with failAt, so the element
    // that fails still appears in events.
    HRESULT failWith = S_OK;

    // Only whether a locator was given is recorded, not the position it reports.
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) override {
        events.push_back(pLocator != nullptr ? L"locator" : L"no locator");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE startDocument() override { return Add(L"startDocument"); }
    HRESULT STDMETHODCALLTYPE endDocument() override { return Add(L"endDocument"); }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const WCHAR* p, int np, const WCHAR* u, int nu) override {
        return Add(L"prefix " + Part(p, np) + L"=" + Part(u, nu));
    }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const WCHAR* p, int np) override {
        return Add(L"end prefix " + Part(p, np));
    }
    HRESULT STDMETHODCALLTYPE startElement(const WCHAR* u, int nu, const WCHAR* l, int nl, const WCHAR* q, int nq,
                                           ISAXAttributes* a) override {
        // The line reads "start {uri}local qname", followed by " {uri}local|qname=value" for each
        // attribute in getLength order.
        std::wstring line = L"start {" + Part(u, nu) + L"}" + Part(l, nl) + L" " + Part(q, nq);
        // count starts at -1, so the loop does not run if getLength fails without setting it.
        int count = -1;
        a->getLength(&count);
        for (int i = 0; i < count; ++i) {
            const WCHAR *uri, *local, *qname, *value;
            int nUri, nLocal, nQName, nValue;
            a->getURI(i, &uri, &nUri);
            a->getLocalName(i, &local, &nLocal);
            a->getQName(i, &qname, &nQName);
            a->getValue(i, &value, &nValue);
            line += L" {" + Part(uri, nUri) + L"}" + Part(local, nLocal) + L"|" + Part(qname, nQName) + L"=" +
                    Part(value, nValue);
        }
        events.push_back(line);
        return Part(l, nl) == failAt ? failWith : S_OK;
    }
    HRESULT STDMETHODCALLTYPE endElement(const WCHAR* u, int nu, const WCHAR* l, int nl, const WCHAR* q,
                                         int nq) override {
        return Add(L"end {" + Part(u, nu) + L"}" + Part(l, nl) + L" " + Part(q, nq));
    }
    // Only the line just before is joined to, so text on each side of another event stays as two
    // lines; this is why the order test sees one "text text".
    HRESULT STDMETHODCALLTYPE characters(const WCHAR* c, int n) override {
        // Pieces of one text may come in several calls: join them.
        if (!events.empty() && events.back().compare(0, 5, L"text ") == 0) {
            events.back() += Part(c, n);
            return S_OK;
        }
        return Add(L"text " + Part(c, n));
    }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const WCHAR* c, int n) override {
        // Ignorable whitespace gets its own prefix, so it is never joined to text lines.
        return Add(L"whitespace " + Part(c, n));
    }
    HRESULT STDMETHODCALLTYPE processingInstruction(const WCHAR* t, int nt, const WCHAR* d, int nd) override {
        return Add(L"pi " + Part(t, nt) + L" " + Part(d, nd));
    }
    HRESULT STDMETHODCALLTYPE skippedEntity(const WCHAR* n, int nn) override { return Add(L"skipped " + Part(n, nn)); }

    // The events without text and the document's start and end, for structural checks.
    std::vector<std::wstring> Elements() const {
        std::vector<std::wstring> out;
        for (const auto& e : events) {
            if (e.compare(0, 6, L"start ") == 0 || e.compare(0, 4, L"end ") == 0) out.push_back(e);
        }
        return out;
    }

private:
    // Add always answers S_OK, so among the content callbacks only startElement can stop a parse.
    HRESULT Add(const std::wstring& line) {
        events.push_back(line);
        return S_OK;
    }
};

// Every error callback records its kind, message, code and line, and answers S_OK.
class ErrorRecorder : public StackObject<ISAXErrorHandler> {
public:
    struct Report {
        std::wstring kind;
        std::wstring message;
        HRESULT code;
        int line;
    };
    std::vector<Report> reports;

    HRESULT STDMETHODCALLTYPE error(ISAXLocator* l, const WCHAR* m, HRESULT hr) override {
        return Add(L"error", l, m, hr);
    }
    HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* l, const WCHAR* m, HRESULT hr) override {
        return Add(L"fatalError", l, m, hr);
    }
    HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* l, const WCHAR* m, HRESULT hr) override {
        return Add(L"ignorableWarning", l, m, hr);
    }

private:
    HRESULT Add(const wchar_t* kind, ISAXLocator* l, const WCHAR* m, HRESULT hr) {
        // line stays -1 when no locator is given; otherwise it takes the locator's line number.
        int line = -1;
        if (l != nullptr) l->getLineNumber(&line);
        reports.push_back({kind, m, hr, line});
        return S_OK;
    }
};

}  // namespace saxtest
