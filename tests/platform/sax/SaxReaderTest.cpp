// The XML reader: events in document order with namespace-aware names, handler references, and the safe
// handling of missing, cut-off, malformed and DTD-carrying files.
#include <gtest/gtest.h>

#include "platform/sax/SaxRecorder.h"
#include "platform/sax/SaxInterfaces.h"
#include "support/Files.h"
#include "support/TempDir.h"

using saxtest::ErrorRecorder;
using saxtest::Recorder;

namespace {

// Each test gets a new reader in a single-threaded apartment with both recorders installed.
// TearDown releases the reader before CoUninitialize, so the object goes while its apartment still
// exists; a test that released it already sets reader to nullptr.
class SaxReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // CoInitializeEx has to come first: without an apartment CoCreateInstance answers
        // CO_E_NOTINITIALIZED, as SaxReaderCreation shows.
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SAXXMLReader, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                         reinterpret_cast<void**>(&reader)));
        // The recorders are fixture members, not heap objects; the reader's reference shows up
        // only in their refs count.
        reader->putContentHandler(&content);
        reader->putErrorHandler(&errors);
    }
    void TearDown() override {
        if (reader != nullptr) reader->Release();
        CoUninitialize();
    }

    // Parse writes the text to doc.xml in the temporary directory and parses it by path, because
    // parseURL refuses URLs and empty text; each call overwrites the file.
    HRESULT Parse(const std::string& text) {
        std::string path = dir.File("doc.xml");
        pdtest::WriteFileBytes(path, text);
        return reader->parseURL(pdtest::Widen(path).c_str());
    }

    pdtest::TempDir dir;
    Recorder content;
    ErrorRecorder errors;
    ISAXXMLReader* reader = nullptr;
};

// Prefix mappings arrive before the element that declares them. Attributes are written as
// {URI}local|qname=value: the unprefixed a has an empty URI even under the default namespace,
// while the unprefixed Child element gets urn:d. The comment gives no event, the references in c
// are resolved to "<&A", and the processing instruction keeps its place after Child.
TEST_F(SaxReaderTest, DeliversEventsInDocumentOrderWithLocalNamesAndNamespaces) {
    ASSERT_EQ(S_OK, Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!-- a comment -->"
                          "<r:Root xmlns:r=\"urn:r\" xmlns=\"urn:d\" a=\"1\" r:b=\"two\">"
                          "<Child c=\"&lt;&amp;&#65;\">text</Child><?app do it?></r:Root>"));
    std::vector<std::wstring> expected = {
        L"locator",
        L"startDocument",
        L"prefix r=urn:r",
        L"prefix =urn:d",
        L"start {urn:r}Root r:Root {}a|a=1 {urn:r}b|r:b=two",
        L"start {urn:d}Child Child {}c|c=<&A",
        L"text text",
        L"end {urn:d}Child Child",
        L"pi app do it",
        L"end {urn:r}Root r:Root",
        L"end prefix r",
        L"end prefix ",
        L"endDocument",
    };
    // Namespace declarations end in either order; compare the set of the last lines loosely.
    ASSERT_EQ(expected.size(), content.events.size());
    // Both end-prefix lines are checked only by their first ten characters, so either order
    // passes.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].compare(0, 10, L"end prefix") == 0)
            EXPECT_EQ(0, content.events[i].compare(0, 10, L"end prefix")) << i;
        else
            EXPECT_EQ(expected[i], content.events[i]) << i;
    }
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(SaxReaderTest, TextIsWideAndNamesAreCaseSensitive) {
    // UTF-8 bytes in the file arrive as the matching wide characters, and Name and name stay two
    // attributes. Index 2 skips the locator and startDocument lines.
    ASSERT_EQ(S_OK, Parse("<a Name=\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\" name=\"x\"/>"));
    ASSERT_EQ(std::wstring(L"start {}a a {}Name|Name=Gr\u00FC\u00DF \u20AC {}name|name=x"), content.events[2]);
}

// With one attribute, index 1 is outside the list: getValue must answer E_INVALIDARG and clear
// both outputs, which start as a non-null text and 7 so that clearing them shows.
TEST_F(SaxReaderTest, AttributeOutsideTheListGivesNothing) {
    struct Probe : saxtest::Recorder {
        HRESULT result = S_OK;
        const WCHAR* text = L"x";
        int length = 7;
        HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int,
                                               ISAXAttributes* a) override {
            result = a->getValue(1, &text, &length);
            return S_OK;
        }
    } probe;
    reader->putContentHandler(&probe);
    // The result is kept rather than asserted here, so a failing assertion cannot leave the test
    // with the reader still pointing at the local probe.
    HRESULT parsed = Parse("<a b=\"1\"/>");
    reader->putContentHandler(&content);  // the probe goes before the reader does
    ASSERT_EQ(S_OK, parsed);
    EXPECT_EQ(E_INVALIDARG, probe.result);
    EXPECT_EQ(nullptr, probe.text);
    EXPECT_EQ(0, probe.length);
}

// refs starts at 0 in each recorder, so 1 means the reader holds exactly one reference. Replacing
// the content handler gives the old one back, a parse returns any reference it took, and releasing
// the reader gives back both. reader is cleared so TearDown does not release it again.
TEST_F(SaxReaderTest, HoldsOneReferenceToEachHandlerUntilReplacedOrReleased) {
    EXPECT_EQ(1u, content.refs);
    EXPECT_EQ(1u, errors.refs);
    Recorder other;
    reader->putContentHandler(&other);
    EXPECT_EQ(0u, content.refs);
    EXPECT_EQ(1u, other.refs);
    ASSERT_EQ(S_OK, Parse("<a/>"));
    EXPECT_EQ(1u, other.refs);  // the parse's own references are given back
    reader->Release();
    reader = nullptr;
    EXPECT_EQ(0u, other.refs);
    EXPECT_EQ(0u, errors.refs);
}

// A missing file gives the Win32 not-found code, http and file URLs and empty text give
// E_INVALIDARG, and a directory gives E_ACCESSDENIED. None of them reaches either handler, not
// even with a locator or a fatal error.
TEST_F(SaxReaderTest, MissingFileAndUrlsAreNotRead) {
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              reader->parseURL(pdtest::Widen(dir.File("missing.xml")).c_str()));
    EXPECT_EQ(E_INVALIDARG, reader->parseURL(L"http://127.0.0.1:1/clientconfig.xml"));
    EXPECT_EQ(E_INVALIDARG, reader->parseURL(L"file:///etc/hostname"));
    EXPECT_EQ(E_INVALIDARG, reader->parseURL(L""));
    EXPECT_EQ(E_ACCESSDENIED, reader->parseURL(pdtest::Widen(dir.Path()).c_str()));
    EXPECT_TRUE(content.events.empty());
    EXPECT_TRUE(errors.reports.empty());
}

// result is expected both from the parse and in the single fatal error report; elements is
// compared with Recorder::Elements.
struct BrokenCase {
    const char* name;
    const char* text;
    HRESULT result;
    std::vector<std::wstring> elements;  // the start and end events before the error
};

// Events before the error are delivered, then exactly one fatalError with the same code and a
// message, and endDocument never follows. Any DOCTYPE, with internal, external or nested entities
// or none, stops with SAX_E_DTD_PROHIBITED before the root element, so no entity is ever expanded.
// With two roots the first element is delivered whole before the second is refused.
TEST_F(SaxReaderTest, BrokenDocumentsDeliverEventsUpToTheErrorThenOneFatalError) {
    const BrokenCase cases[] = {
        {"cut off", "<a><b x=\"1\"></b><c", SAX_E_NOT_WELL_FORMED,
         {L"start {}a a", L"start {}b b {}x|x=1", L"end {}b b"}},
        {"cut off in a tag", "<a><b>", SAX_E_NOT_WELL_FORMED, {L"start {}a a", L"start {}b b"}},
        {"mismatched end tag", "<a><b></a>", SAX_E_NOT_WELL_FORMED, {L"start {}a a", L"start {}b b"}},
        {"undeclared entity", "<a>&x;</a>", SAX_E_NOT_WELL_FORMED, {L"start {}a a"}},
        {"unbound prefix", "<a><p:b/></a>", SAX_E_NOT_WELL_FORMED, {L"start {}a a"}},
        {"empty file", "", SAX_E_NOT_WELL_FORMED, {}},
        {"binary", "\x01\x02\xff", SAX_E_NOT_WELL_FORMED, {}},
        {"two roots", "<a/><b/>", SAX_E_NOT_WELL_FORMED, {L"start {}a a", L"end {}a a"}},
        {"doctype", "<!DOCTYPE a><a/>", SAX_E_DTD_PROHIBITED, {}},
        {"internal entity", "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", SAX_E_DTD_PROHIBITED, {}},
        {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>", SAX_E_DTD_PROHIBITED, {}},
        {"external DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/a.dtd\"><a/>",
         SAX_E_DTD_PROHIBITED, {}},
        {"entity expansion", "<!DOCTYPE a [<!ENTITY a0 \"xx\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;\">]><a>&a1;</a>",
         SAX_E_DTD_PROHIBITED, {}},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders are shared by all cases, so they are emptied before each one.
        content.events.clear();
        errors.reports.clear();
        EXPECT_EQ(c.result, Parse(c.text));
        EXPECT_EQ(c.elements, content.Elements());
        ASSERT_EQ(1u, errors.reports.size());
        EXPECT_EQ(L"fatalError", errors.reports[0].kind);
        EXPECT_EQ(c.result, errors.reports[0].code);
        EXPECT_FALSE(errors.reports[0].message.empty());
        // The empty check keeps back() from being called on an empty vector.
        EXPECT_NE(L"endDocument", content.events.empty() ? L"" : content.events.back());
    }
}

TEST_F(SaxReaderTest, ADoctypeAfterAnythingStillStopsBeforeTheRootElement) {
    EXPECT_EQ(SAX_E_DTD_PROHIBITED, Parse("<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a [\n]>\n<a><b/></a>"));
    EXPECT_TRUE(content.Elements().empty());
    ASSERT_EQ(1u, errors.reports.size());
    EXPECT_EQ(3, errors.reports[0].line);
}

// Recorder pushes its line before comparing with failAt, so b is recorded; the parse then stops
// with b's E_ABORT, with no end event for b and nothing for c, and a handler's own failure is not
// passed to the error handler.
TEST_F(SaxReaderTest, HandlerFailureStopsTheParseAndIsReturned) {
    content.failAt = L"b";
    content.failWith = E_ABORT;
    EXPECT_EQ(E_ABORT, Parse("<a><b/><c/></a>"));
    EXPECT_EQ((std::vector<std::wstring>{L"start {}a a", L"start {}b b"}), content.Elements());
    EXPECT_TRUE(errors.reports.empty());
}

// With no handlers the reader still parses and still returns the error code for a broken document;
// the content recorder was detached and gets nothing.
TEST_F(SaxReaderTest, WorksWithoutHandlers) {
    reader->putContentHandler(nullptr);
    reader->putErrorHandler(nullptr);
    EXPECT_EQ(S_OK, Parse("<a><b/></a>"));
    EXPECT_EQ(SAX_E_NOT_WELL_FORMED, Parse("<a>"));
    EXPECT_TRUE(content.events.empty());
}

// Without an apartment creation fails with CO_E_NOTINITIALIZED. The object then answers IUnknown
// and ISAXXMLReader but not ISAXContentHandler, and clears the output it was refused, which starts
// non-null so that shows. Releasing r first leaves the IUnknown reference as the last, so its
// Release returns 0.
TEST(SaxReaderCreation, NeedsAnApartmentAndAnswersItsInterfaces) {
    void* p = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_SAXXMLReader, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, &p));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SAXXMLReader, nullptr, CLSCTX_ALL, IID_IUnknown, &p));
    IUnknown* unknown = static_cast<IUnknown*>(p);
    void* r = nullptr;
    EXPECT_EQ(S_OK, unknown->QueryInterface(IID_ISAXXMLReader, &r));
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(IID_ISAXContentHandler, &other));
    EXPECT_EQ(nullptr, other);
    static_cast<ISAXXMLReader*>(r)->Release();
    EXPECT_EQ(0u, unknown->Release());
    CoUninitialize();
}

}  // namespace
