// The command sink on its own: identity and lifetime, registration and its failures, the requests it answers
// on the spot and its synchronous operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/kernel/kernel.h"
#include "plccommands/SinkFixture.h"

namespace {

using RixSinkTest = SinkFixture;

// The executable's version bytes by the rule controller programs expect: the low bytes of the first two
// numbers of the file version, then the fourth number little-endian.
void ExpectedVersion(uint8_t out[4]) {
    // The extra zeroed element keeps the path terminated, since only MAX_PATH characters are
    // offered to GetModuleFileNameW, which with a null module gives the running test executable's
    // own path.
    wchar_t path[MAX_PATH + 1] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD handle = 0;
    // A size of zero means the executable carries no version resource, and the assertion then
    // fails the test.
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, handle, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\\" yields the fixed VS_FIXEDFILEINFO block that holds the four version
    // numbers.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length));
    // Each DWORD packs two numbers, high word first: for file version 3.4.0.1234, MS is 0x00030004
    // and LS is 0x000004D2, so the bytes come out 3, 4, 0xD2, 0x04.
    const unsigned major = info->dwFileVersionMS >> 16, minor = info->dwFileVersionMS & 0xFFFF;
    const unsigned build = info->dwFileVersionLS & 0xFFFF;
    out[0] = uint8_t(major);
    out[1] = uint8_t(minor);
    out[2] = uint8_t(build);
    out[3] = uint8_t(build >> 8);
}

// Both IID_IUnknown and IID_IPdRixAsync must hand out the same IPdRixAsync pointer; any other
// interface is refused.
TEST_F(RixSinkTest, QueryInterfaceGivesOnlyItsTwoInterfacesAndCounts) {
    void* p = nullptr;
    EXPECT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, &p));
    EXPECT_EQ(static_cast<IPdRixAsync*>(sink), p);
    EXPECT_EQ(S_OK, sink->QueryInterface(IID_IPdRixAsync, &p));
    EXPECT_EQ(static_cast<IPdRixAsync*>(sink), p);
    // A non-null value beforehand proves that the refusal writes null into the out pointer.
    p = &p;
    EXPECT_EQ(E_NOINTERFACE, sink->QueryInterface(IID_IPdRixResponder, &p));
    EXPECT_EQ(nullptr, p);
    // The fixture's reference and the two from QueryInterface.
    EXPECT_EQ(4u, sink->AddRef());
    EXPECT_EQ(3u, sink->Release());
    EXPECT_EQ(2u, sink->Release());
    // The count ends at the fixture's own reference, which TearDown releases.
    EXPECT_EQ(1u, sink->Release());
}

TEST_F(RixSinkTest, RegistersOnItsPortAndLetsGoOfResponderBeforeComponent) {
    Register();
    EXPECT_EQ(10235u, component.registeredPort);
    // Registration leaves the sink holding exactly one reference to the fake's responder.
    EXPECT_EQ(1u, component.responder.refs.load());

    // A second creation finds the component and makes nothing.
    EXPECT_EQ(S_OK, sink->CreateRixServer());
    EXPECT_EQ(1, component.serversMade.load());

    // The fake records whether the responder's last reference went before the server was
    // destroyed.
    EXPECT_EQ(0, sink->ReleaseRixServer());
    EXPECT_EQ(1, component.serversDestroyed.load());
    EXPECT_TRUE(component.responderReleasedBeforeServer.load());
    EXPECT_EQ(0u, component.responder.refs.load());
    // After release, indications are refused with E_UNEXPECTED, and the responder is never used
    // without a reference held.
    EXPECT_EQ(E_UNEXPECTED, sink->Indication1(&from, 1, 0, nullptr));
    EXPECT_EQ(0, component.responder.usesWithoutReference.load());
}

// Each unnamed request: the answer it gets, and that the sink returns the answer call's result.
TEST_F(RixSinkTest, UnnamedRequestsAreAnsweredAtOnce) {
    // Each case names the indication for the trace, the kind the answer must carry, how to send it
    // and the result the answer must report.
    struct Case {
        const char* name;
        int kind;
        std::function<HRESULT(CPdOpcRixSink*, const PdRixAddr*, ULONG)> call;
        HRESULT result;
    };
    // The three request bytes must not be echoed: every answer's data stays empty.
    const BYTE data[] = {1, 2, 3};
    const Case cases[] = {
        {"1", kRixKindIndication1, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication1(a, id, 3, data); }, E_NOTIMPL},
        {"2", kRixKindIndication2, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication2(a, id, 3, data); }, E_NOTIMPL},
        {"4", kRixKindIndication4, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication4(a, id, 3, data); }, E_NOTIMPL},
        {"5", kRixKindIndication5, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication5(a, id, 3, data); }, E_NOTIMPL},
        {"7", kRixKindIndication7, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication7(a, id, 3, data); }, E_NOTIMPL},
        {"8", kRixKindIndication8, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication8(a, id, 3, data); }, E_NOTIMPL},
        {"9", kRixKindIndication9, [&](CPdOpcRixSink* s, const PdRixAddr* a, ULONG id) { return s->Indication9(a, id, 3, data); }, S_OK},
    };

    // Before registration nothing is answered.
    for (const Case& c : cases) EXPECT_EQ(E_UNEXPECTED, c.call(sink, &from, 7)) << c.name;
    // Before registration, no call reaches the responder.
    EXPECT_EQ(0u, component.responder.AnswerCount());

    Register();
    // The fake's answer call returns this result, and every indication must pass it back to its
    // caller unchanged, whatever result it put in the answer itself.
    component.responder.answerResult = PD_HR(0x80070490u);  // the component's "no such request"
    // Invoke ids start at 100 and rise by one per case, so each answer shows it belongs to its own
    // request.
    ULONG invokeId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PD_HR(0x80070490u), c.call(sink, &from, invokeId));
        std::vector<FakeAnswer> answers = component.responder.Answers();
        ASSERT_FALSE(answers.empty());
        // Each case adds one answer, so the last one is this case's.
        const FakeAnswer& a = answers.back();
        EXPECT_EQ(c.kind, a.kind);
        EXPECT_EQ(invokeId, a.invokeId);
        EXPECT_EQ(0, std::memcmp(&from, &a.addr, sizeof from));
        // Indication9 is answered with S_OK, and every other unnamed request with E_NOTIMPL.
        EXPECT_EQ(c.result, a.result);
        // OR-ing the four values checks in one step that all are zero.
        EXPECT_EQ(0u, a.values[0] | a.values[1] | a.values[2] | a.values[3]);
        EXPECT_TRUE(a.data.empty());
        ++invokeId;
    }
    // Exactly one answer per case, and none from the calls made before registration.
    EXPECT_EQ(std::size(cases), component.responder.AnswerCount());
}

TEST_F(RixSinkTest, DeviceInfoRequestAnswersNameAndVersionBytes) {
    uint8_t expected[4];
    ExpectedVersion(expected);
    Register();
    EXPECT_EQ(S_OK, sink->ReadDeviceInfoIndication(&from, 42));
    // The second request is made while the version resource cannot be read, and availability is
    // restored right after.
    PdSetVersionResourceAvailable(false);
    EXPECT_EQ(S_OK, sink->ReadDeviceInfoIndication(&from, 43));
    PdSetVersionResourceAvailable(true);

    std::vector<FakeAnswer> answers = component.responder.Answers();
    ASSERT_EQ(2u, answers.size());
    for (const FakeAnswer& a : answers) {
        EXPECT_EQ(kRixKindReadDeviceInfo, a.kind);
        EXPECT_EQ(S_OK, a.result);
        EXPECT_EQ(L"UaToRix Server", a.name);
        // Even without a readable resource, the answer still claims a version; it then carries
        // zero bytes.
        EXPECT_TRUE(a.hasVersion);
    }
    EXPECT_EQ(42u, answers[0].invokeId);
    EXPECT_EQ(0, std::memcmp(expected, answers[0].version, 4));
    // Without a readable version resource the bytes stay zero.
    const uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(zeros, answers[1].version, 4));
}

TEST_F(RixSinkTest, ReadDeviceInfoStoresWhatItIsAskedFor) {
    uint8_t expected[4];
    ExpectedVersion(expected);

    BSTR name = nullptr;
    // Pre-filling with 0xAA shows that all four bytes get overwritten.
    BYTE version[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(S_OK, sink->ReadDeviceInfo(&name, version));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::wstring(L"UaToRix Server"), name);
    EXPECT_EQ(0, std::memcmp(expected, version, 4));
    // The returned BSTR belongs to the caller, who must free it.
    SysFreeString(name);

    name = nullptr;
    // Either output may be null, and then only the other is filled; only both null gives
    // E_POINTER.
    EXPECT_EQ(S_OK, sink->ReadDeviceInfo(&name, nullptr));
    ASSERT_NE(nullptr, name);
    SysFreeString(name);

    BYTE only[4] = {0, 0, 0, 0};
    EXPECT_EQ(S_OK, sink->ReadDeviceInfo(nullptr, only));
    EXPECT_EQ(0, std::memcmp(expected, only, 4));

    EXPECT_EQ(E_POINTER, sink->ReadDeviceInfo(nullptr, nullptr));

    // An unreadable version leaves the caller's bytes as they were.
    PdSetVersionResourceAvailable(false);
    // Non-zero bytes show that a failed version read writes nothing, yet the call still succeeds.
    BYTE kept[4] = {9, 8, 7, 6};
    EXPECT_EQ(S_OK, sink->ReadDeviceInfo(nullptr, kept));
    PdSetVersionResourceAvailable(true);
    const BYTE same[4] = {9, 8, 7, 6};
    EXPECT_EQ(0, std::memcmp(same, kept, 4));
}

TEST_F(RixSinkTest, ReadStateFillsOnlyTheOutputsGiven) {
    // Starting at 1 shows that the zero outputs are really written: the four come back as 5, 5, 0,
    // 0.
    ULONG s = 1, d = 1, e1 = 1, e2 = 1;
    EXPECT_EQ(S_OK, sink->ReadState(&s, &d, &e1, &e2));
    EXPECT_EQ(5u, s);
    EXPECT_EQ(5u, d);
    EXPECT_EQ(0u, e1);
    EXPECT_EQ(0u, e2);

    ULONG first = 9, fourth = 9;
    EXPECT_EQ(S_OK, sink->ReadState(&first, nullptr, nullptr, &fourth));
    EXPECT_EQ(5u, first);
    EXPECT_EQ(0u, fourth);
    // With every output null there is nothing to fill, and the call still succeeds.
    EXPECT_EQ(S_OK, sink->ReadState(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RixSinkTest, SynchronousOperationsLogTheirNamesAndServeNothing) {
    BYTE buffer[4];
    ULONG n = 0;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT result;
    };
    // The ReadWrite case with a zero length before its null pointer gets E_NOTIMPL, not E_POINTER:
    // null is accepted there.
    const Case cases[] = {
        {"Write", [&] { return sink->Write(1, 2, 4, buffer); }, E_NOTIMPL},
        {"Read", [&] { return sink->Read(1, 2, 4, buffer); }, E_NOTIMPL},
        {"Read", [&] { return sink->Read(1, 2, 4, nullptr); }, E_POINTER},
        {"ReadEx", [&] { return sink->ReadEx(1, 2, 4, buffer, &n); }, E_NOTIMPL},
        {"ReadEx", [&] { return sink->ReadEx(1, 2, 4, nullptr, &n); }, E_POINTER},
        {"ReadEx", [&] { return sink->ReadEx(1, 2, 4, buffer, nullptr); }, E_POINTER},
        {"ReadWrite", [&] { return sink->ReadWrite(1, 2, 4, buffer, 4, buffer, &n); }, E_NOTIMPL},
        {"ReadWrite", [&] { return sink->ReadWrite(1, 2, 4, nullptr, 4, buffer, &n); }, E_POINTER},
        {"ReadWrite", [&] { return sink->ReadWrite(1, 2, 4, buffer, 4, nullptr, nullptr); }, E_POINTER},
        {"ReadWrite", [&] { return sink->ReadWrite(1, 2, 4, buffer, 0, nullptr, &n); }, E_NOTIMPL},
        {"WriteControl", [&] { return sink->WriteControl(1, 2, 4, buffer); }, E_NOTIMPL},
        {"AddDeviceNotification", [&] { return sink->AddDeviceNotification(1, 2, 4, 100, &n); }, E_NOTIMPL},
        {"AddDeviceNotification", [&] { return sink->AddDeviceNotification(1, 2, 4, 100, nullptr); }, E_POINTER},
        {"DelDeviceNotification", [&] { return sink->DelDeviceNotification(1); }, E_NOTIMPL},
        {"DeviceNotification", [&] { return sink->DeviceNotification(1, 4, buffer); }, E_NOTIMPL},
        {"ReadState", [&] { return sink->ReadState(nullptr, nullptr, nullptr, nullptr); }, S_OK},
        {"ReadDeviceInfo", [&] { return sink->ReadDeviceInfo(nullptr, nullptr); }, E_POINTER},
    };
    for (const Case& c : cases) {
        // Only the text this call adds is compared, so each operation must log exactly its name
        // and CRLF, on E_POINTER paths too.
        size_t before = log.Text().size();
        EXPECT_EQ(c.result, c.call()) << c.name;
        EXPECT_EQ(std::string(c.name) + "\r\n", log.Text().substr(before)) << c.name;
    }
}

TEST_F(RixSinkTest, FailedCreationIsLoggedAndLeavesNoResponder) {
    // With the class unregistered, creation fails with REGDB_E_CLASSNOTREG, 0x80040154, which the
    // log shows in hex.
    PdUnregisterClass(CLSID_PdRixServer);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, sink->CreateRixServer());
    EXPECT_TRUE(log.HasLine("m_spRixServer.CreateInstance(CLSID_PdRixServer) failed with 0x80040154")) << log.Text();
    // Without a server, dispatch is refused before any answer is attempted.
    EXPECT_EQ(E_UNEXPECTED, sink->DispatchReadWrite(&from, 1, 0x40000, 0x20, 0, 0, nullptr));
    EXPECT_EQ(0u, component.responder.AnswerCount());
}

TEST_F(RixSinkTest, FailedRegistrationIsLoggedKeepsComponentUntilRelease) {
    // The fake's registration call returns this result, after the component has already been made.
    component.registerResult = PD_HR(0x80072740u);
    EXPECT_EQ(PD_HR(0x80072740u), sink->CreateRixServer());
    EXPECT_TRUE(log.HasLine("Error 0x80072740 while creating RixServer")) << log.Text();
    EXPECT_EQ(1, component.serversMade.load());
    EXPECT_EQ(0, component.serversDestroyed.load());
    // A failed registration leaves the sink unable to answer, though the component lives on.
    EXPECT_EQ(E_UNEXPECTED, sink->ReadDeviceInfoIndication(&from, 1));
    EXPECT_EQ(E_UNEXPECTED, sink->DispatchReadWrite(&from, 2, 0x40000, 0x20, 0, 0, nullptr));
    EXPECT_EQ(0u, component.responder.AnswerCount());
    // The component is there: creating again does nothing.
    EXPECT_EQ(S_OK, sink->CreateRixServer());
    EXPECT_EQ(1, component.serversMade.load());

    // Only ReleaseRixServer destroys the component kept after the failed registration.
    sink->ReleaseRixServer();
    EXPECT_EQ(1, component.serversDestroyed.load());
}

}  // namespace
