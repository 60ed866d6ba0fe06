// The platform's SAX2 XML reader: an event reader that calls a content handler for each start tag, end tag
// and piece of text in document order, synchronously on the caller's thread from within parseURL.
//
// Text crosses these interfaces as WCHAR pointer + length (not NUL-terminated), valid only during the call.
// Names are namespace-aware: the local name is the part after any prefix, the URI the namespace it is bound to
// (empty when none), the qualified name the name as written.
//
// The reader is safe for untrusted files: it reads one local file (a path, no URL), refuses any document with a
// document type declaration (so no DTD, no entity declarations, no external entities; only the five predefined
// entities and character references are expanded), and never opens anything else.
#pragma once

#include "platform/atl/IidOf.h"
#include "platform/com/com.h"

extern const CLSID CLSID_SAXXMLReader;
extern const IID IID_ISAXXMLReader;
extern const IID IID_ISAXContentHandler;
extern const IID IID_ISAXErrorHandler;
extern const IID IID_ISAXAttributes;
extern const IID IID_ISAXLocator;

// Results of parseURL besides S_OK (the error handler has been told about the last two).
// The path names no local file (also any URL) or it cannot be read: HRESULT_FROM_WIN32 of the error.
// The document is not well-formed XML, or is cut off:
#define SAX_E_NOT_WELL_FORMED PD_HR(0x80041001u)
// The document has a document type declaration (refused before anything after it is read):
#define SAX_E_DTD_PROHIBITED PD_HR(0x80041002u)

// Where the reader is in the document (1-based line and column), for the handlers' messages.
struct ISAXLocator : IUnknown {
    static REFIID Iid() { return IID_ISAXLocator; }

    virtual HRESULT STDMETHODCALLTYPE getColumnNumber(int* pnColumn) = 0;
    virtual HRESULT STDMETHODCALLTYPE getLineNumber(int* pnLine) = 0;

protected:
    ~ISAXLocator() = default;
};

// The attributes of one start tag, in document order; namespace declarations (xmlns) are not among them.
// Each text operation fails with E_INVALIDARG for an index outside 0..length-1 and then leaves the outputs as
// null and 0.
struct ISAXAttributes : IUnknown {
    static REFIID Iid() { return IID_ISAXAttributes; }

    virtual HRESULT STDMETHODCALLTYPE getLength(int* pnLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE getURI(int nIndex, const WCHAR** ppwchUri, int* pcchUri) = 0;
    virtual HRESULT STDMETHODCALLTYPE getLocalName(int nIndex, const WCHAR** ppwchLocalName,
                                                   int* pcchLocalName) = 0;
    virtual HRESULT STDMETHODCALLTYPE getQName(int nIndex, const WCHAR** ppwchQName, int* pcchQName) = 0;
    virtual HRESULT STDMETHODCALLTYPE getValue(int nIndex, const WCHAR** ppwchValue, int* pcchValue) = 0;

protected:
    ~ISAXAttributes() = default;
};

// The document's events. A handler's failure result stops the parse; parseURL then returns it.
struct ISAXContentHandler : IUnknown {
    static REFIID Iid() { return IID_ISAXContentHandler; }

    virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) = 0;
    virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const WCHAR* pwchPrefix, int cchPrefix,
                                                         const WCHAR* pwchUri, int cchUri) = 0;
    virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const WCHAR* pwchPrefix, int cchPrefix) = 0;
    virtual HRESULT STDMETHODCALLTYPE startElement(const WCHAR* pwchNamespaceUri, int cchNamespaceUri,
                                                   const WCHAR* pwchLocalName, int cchLocalName,
                                                   const WCHAR* pwchQName, int cchQName,
                                                   ISAXAttributes* pAttributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE endElement(const WCHAR* pwchNamespaceUri, int cchNamespaceUri,
                                                 const WCHAR* pwchLocalName, int cchLocalName,
                                                 const WCHAR* pwchQName, int cchQName) = 0;
    virtual HRESULT STDMETHODCALLTYPE characters(const WCHAR* pwchChars, int cchChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const WCHAR* pwchChars, int cchChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE processingInstruction(const WCHAR* pwchTarget, int cchTarget,
                                                            const WCHAR* pwchData, int cchData) = 0;
    virtual HRESULT STDMETHODCALLTYPE skippedEntity(const WCHAR* pwchName, int cchName) = 0;

protected:
    ~ISAXContentHandler() = default;
};

// Told about a document that cannot be parsed; pwchErrorMessage is the reason, NUL-terminated, and the locator
// gives the line and column where the reader met it (valid during the call only). The reader reports a
// well-formedness error or a refused document type declaration through fatalError, once, after the events up
// to the error, and then stops.
struct ISAXErrorHandler : IUnknown {
    static REFIID Iid() { return IID_ISAXErrorHandler; }

    virtual HRESULT STDMETHODCALLTYPE error(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage,
                                            HRESULT hrErrorCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage,
                                                 HRESULT hrErrorCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator* pLocator, const WCHAR* pwchErrorMessage,
                                                       HRESULT hrErrorCode) = 0;

protected:
    ~ISAXErrorHandler() = default;
};

// The reader (CLSID_SAXXMLReader). It holds one reference to each handler it is given, gives up the one it
// held before, and releases them when it is itself destroyed. One parse at a time per reader.
struct ISAXXMLReader : IUnknown {
    static REFIID Iid() { return IID_ISAXXMLReader; }

    virtual HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* pHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler* pHandler) = 0;
    // Parses the local file at pwchPath (a path, not a URL). S_OK after a whole, well-formed document.
    virtual HRESULT STDMETHODCALLTYPE parseURL(const WCHAR* pwchPath) = 0;

protected:
    ~ISAXXMLReader() = default;
};

PD_DECLARE_IID(ISAXXMLReader, IID_ISAXXMLReader)
PD_DECLARE_IID(ISAXContentHandler, IID_ISAXContentHandler)
PD_DECLARE_IID(ISAXErrorHandler, IID_ISAXErrorHandler)
PD_DECLARE_IID(ISAXAttributes, IID_ISAXAttributes)
PD_DECLARE_IID(ISAXLocator, IID_ISAXLocator)
