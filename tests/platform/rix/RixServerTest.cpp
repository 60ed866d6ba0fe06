// The server component seen from both ends: a requester on the loopback link and a sink in the process.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixServerCore.h"
#include "platform/rix/RixSocket.h"
#include "platform/rix/RixTestSink.h"
#include "rixclient/RixRequester.h"

namespace {

// Bound in milliseconds for each requester wait below; a wait that runs out makes its assertion
// fail instead of leaving the test hanging.
constexpr int kWaitMs = 5000;

// Each test gets its own RegisteredServer in reg, built before SetUp and torn down after the test,
// so the server, sink and responder last exactly one test.
class RixServerTest : public ::testing::Test {
protected:
    // A zero port means nothing is listening, so every Connect would fail; stopping here keeps
    // later failures from hiding the real cause.
    void SetUp() override {
        ASSERT_EQ(reg.hr, S_OK);
        ASSERT_NE(reg.port, 0);
    }
    // hr starts at E_FAIL so a Connect that never sets it counts as a failure; EXPECT rather than
    // ASSERT because gtest's ASSERT macros only work in void functions, so callers check the
    // returned pointer themselves.
    std::unique_ptr<RixRequester> Connect() {
        HRESULT hr = E_FAIL;
        auto requester = RixRequester::Connect(reg.port, hr);
        EXPECT_EQ(hr, S_OK);
        return requester;
    }
    RegisteredServer reg;
};

// No rule is set, so the sink keeps both requests and they are answered only after both arrived,
// in reverse order.
TEST_F(RixServerTest, ReadWriteIsAnsweredLaterFromAnotherThreadWithTheRequestersInvokeId) {
    auto requester = Connect();
    ASSERT_TRUE(requester);
    // The sink must receive this declared address byte for byte (the memcmp below), not the
    // socket's own address.
    const PdRixAddr from = {{10, 1, 2, 3, 1, 1}, 851};
    requester->SetRequesterAddr(from);
    uint32_t first = 0, second = 0;
    // The second request has read length 0 and no data, to show that an empty payload reaches the
    // sink as an empty vector.
    ASSERT_EQ(requester->SendReadWrite(0x40000, 0x50, 8, {1, 2, 3}, first), S_OK);
    ASSERT_EQ(requester->SendReadWrite(0x30000, 0x10, 0, {}, second), S_OK);
    // Take returns kept requests in arrival order, so a is the first request and b the second.
    ASSERT_TRUE(reg.sink->WaitForRequests(2));
    SinkRequest a = reg.sink->Take();
    SinkRequest b = reg.sink->Take();
    EXPECT_EQ(a.kind, kRixKindReadWrite);
    EXPECT_EQ(a.indexGroup, 0x40000u);
    EXPECT_EQ(a.indexOffset, 0x50u);
    EXPECT_EQ(a.readLength, 8u);
    EXPECT_EQ(a.data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(0, std::memcmp(&a.addr, &from, sizeof from));
    EXPECT_TRUE(b.data.empty());
    // The sink's ids differ, yet the requester below waits by its own ids first and second, so the
    // component must map each answer back to the requester's id.
    EXPECT_NE(a.invokeId, b.invokeId);

    // Answered in the other order, from another thread, as the gateway's workers do.
    std::thread worker([&] {
        const BYTE answer[] = {0xAA, 0xBB};
        // b gets a failure code with no bytes; a gets two bytes, within its read length of 8.
        EXPECT_EQ(reg.responder->ReadWriteResponse(&b.addr, b.invokeId, PD_HR(0x98110705u), 0, nullptr), S_OK);
        EXPECT_EQ(reg.responder->ReadWriteResponse(&a.addr, a.invokeId, S_OK, 2, answer), S_OK);
    });
    // Both answers are sent before the requester waits, so each wait must find its answer by id
    // among answers already received.
    worker.join();
    RixReadWriteAnswer answerA, answerB;
    ASSERT_EQ(requester->WaitReadWrite(first, kWaitMs, answerA), S_OK);
    ASSERT_EQ(requester->WaitReadWrite(second, kWaitMs, answerB), S_OK);
    EXPECT_EQ(answerA.result, 0u);
    EXPECT_EQ(answerA.data, (std::vector<uint8_t>{0xAA, 0xBB}));
    // The number given through PD_HR comes back as the same 32-bit result.
    EXPECT_EQ(answerB.result, 0x98110705u);
    EXPECT_TRUE(answerB.data.empty());
}

TEST_F(RixServerTest, DeviceInfoAndStateReachTheSink) {
    // Captured by reference by the rule and compared with the answer's version bytes below.
    BYTE version[4] = {2, 1, 20, 0};
    reg.sink->SetRule([&](const SinkRequest& r) {
        BSTR name = TestAllocBstr(L"UaToRix Server");
        HRESULT hr = reg.responder->ReadDeviceInfoResponse(&r.addr, r.invokeId, S_OK, name, version);
        TestFreeBstr(name);  // the component has copied it
        return hr;
    });
    auto requester = Connect();
    ASSERT_TRUE(requester);
    RixDeviceInfoAnswer info;
    ASSERT_EQ(requester->ReadDeviceInfo(kWaitMs, info), S_OK);
    EXPECT_EQ(info.result, 0u);
    EXPECT_EQ(info.name, "UaToRix Server");
    EXPECT_EQ(0, std::memcmp(info.version, version, 4));

    // No rule branch answers the state: the values are the 5, 5, 0, 0 that TestSink::ReadState
    // writes.
    RixStateAnswer state;
    ASSERT_EQ(requester->ReadState(kWaitMs, state), S_OK);
    EXPECT_EQ(state.result, 0u);
    EXPECT_EQ(state.values[0], 5u);
    EXPECT_EQ(state.values[1], 5u);
    EXPECT_EQ(state.values[2], 0u);
    EXPECT_EQ(state.values[3], 0u);
}

// The other requests travel with their bytes and come back with the fields of their answer operation.
TEST_F(RixServerTest, GeneralRequestsAreAnsweredThroughTheirOwnResponseOperation) {
    // The rule folds the kind and the first data byte into the result so each answer can be traced
    // to its request: kind K with data {0x40} gives 0x1000 + K + 0x40.
    reg.sink->SetRule([&](const SinkRequest& r) -> HRESULT {
        IPdRixResponder* out = reg.responder;
        HRESULT result = PD_HR(0x1000u + uint32_t(r.kind) + (r.data.empty() ? 0 : r.data[0]));
        const BYTE bytes[] = {7, 8, 9};
        switch (r.kind) {
            case kRixKindIndication1: return out->Response1(&r.addr, r.invokeId, result);
            case kRixKindIndication2: return out->Response2(&r.addr, r.invokeId, result, 3, bytes);
            case kRixKindIndication4: return out->Response4(&r.addr, r.invokeId, result);
            case kRixKindIndication5: return out->Response5(&r.addr, r.invokeId, result, 11, 12, 13, 14);
            case kRixKindIndication7: return out->Response7(&r.addr, r.invokeId, result, 17);
            case kRixKindIndication8: return out->Response8(&r.addr, r.invokeId, result);
            case kRixKindIndication9: return out->Response9(&r.addr, r.invokeId, result, 19);
            // Any other kind is refused, which the loop would see as a wrong result.
            default: return E_UNEXPECTED;
        }
    });
    // The kind to send, its bytes, and the four values its answer must carry.
    struct Case {
        uint16_t kind;
        std::vector<uint8_t> data;
        std::vector<uint32_t> values;
    };
    // The numbers the rule passes to Response5, Response7 and Response9 appear in the answer's
    // values in order, unused slots are zero, and only Indication2 carries bytes back.
    const Case cases[] = {
        {kRixKindIndication1, {0x40}, {0, 0, 0, 0}},           {kRixKindIndication2, {}, {0, 0, 0, 0}},
        {kRixKindIndication4, {1, 2}, {0, 0, 0, 0}},           {kRixKindIndication5, {}, {11, 12, 13, 14}},
        {kRixKindIndication7, {0x20}, {17, 0, 0, 0}},          {kRixKindIndication8, {}, {0, 0, 0, 0}},
        {kRixKindIndication9, {3}, {19, 0, 0, 0}},
    };
    auto requester = Connect();
    ASSERT_TRUE(requester);
    for (const Case& c : cases) {
        // Tags every failure inside the loop with the kind being tried.
        SCOPED_TRACE(c.kind);
        RixRequest request;
        request.kind = c.kind;
        request.data = c.data;
        RixAnswer answer;
        ASSERT_EQ(requester->Request(request, kWaitMs, answer), S_OK);
        EXPECT_EQ(answer.kind, c.kind);
        // The same formula the rule applies, computed on the requester side.
        EXPECT_EQ(answer.result, 0x1000u + c.kind + (c.data.empty() ? 0 : c.data[0]));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(answer.values[i], c.values[i]);
        // Response2 is the only answer operation given bytes, so every other kind expects empty
        // data.
        const std::vector<uint8_t> expected =
            c.kind == kRixKindIndication2 ? std::vector<uint8_t>{7, 8, 9} : std::vector<uint8_t>{};
        EXPECT_EQ(answer.data, expected);
    }
}

// Each request gets exactly one answer, whatever the sink does.
TEST_F(RixServerTest, AnswerRules) {
    auto requester = Connect();
    ASSERT_TRUE(requester);

    // A second answer is dropped; so is an answer through the wrong operation or with another address.
    uint32_t id = 0;
    ASSERT_EQ(requester->SendReadWrite(1, 2, 4, {}, id), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(1));
    SinkRequest r = reg.sink->Take();
    PdRixAddr other = r.addr;
    // Flipping the lowest port bit gives an address that differs from the request's only in its
    // port.
    other.port ^= 1;
    // Response1 is the wrong operation for a ReadWrite request; it is refused and the request
    // stays open.
    EXPECT_EQ(reg.responder->Response1(&r.addr, r.invokeId, S_OK), RIX_E_NO_SUCH_REQUEST);
    EXPECT_EQ(reg.responder->ReadWriteResponse(&other, r.invokeId, S_OK, 0, nullptr), RIX_E_NO_SUCH_REQUEST);
    // A null address is refused with E_POINTER before any lookup.
    EXPECT_EQ(reg.responder->ReadWriteResponse(nullptr, r.invokeId, S_OK, 0, nullptr), E_POINTER);
    EXPECT_EQ(reg.responder->ReadWriteResponse(&r.addr, r.invokeId, PD_HR(0x11u), 0, nullptr), S_OK);
    // The answer just above closed the request, so a second answer to the same id finds nothing.
    EXPECT_EQ(reg.responder->ReadWriteResponse(&r.addr, r.invokeId, PD_HR(0x22u), 0, nullptr), RIX_E_NO_SUCH_REQUEST);
    RixReadWriteAnswer answer;
    ASSERT_EQ(requester->WaitReadWrite(id, kWaitMs, answer), S_OK);
    // The requester sees only the first accepted answer, 0x11.
    EXPECT_EQ(answer.result, 0x11u);

    // More answer bytes than the read length asked for: the requester learns of it without data.
    ASSERT_EQ(requester->SendReadWrite(1, 2, 2, {}, id), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(1));
    r = reg.sink->Take();
    const BYTE three[] = {1, 2, 3};
    // The sink's call fails, yet the request is still closed: the requester gets
    // RIX_E_ANSWER_TOO_LONG and no data.
    EXPECT_EQ(reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, 3, three), E_INVALIDARG);
    ASSERT_EQ(requester->WaitReadWrite(id, kWaitMs, answer), S_OK);
    EXPECT_EQ(answer.result, uint32_t(RIX_E_ANSWER_TOO_LONG));
    EXPECT_TRUE(answer.data.empty());

    // A sink that refuses a request without answering it: the component answers with the sink's result, and
    // the sink's late answer is dropped.
    SinkRequest refused;
    // Records the request and fails without answering it.
    reg.sink->SetRule([&](const SinkRequest& req) {
        refused = req;
        return E_UNEXPECTED;
    });
    // ReadWrite sends and blocks for the answer, whose result is the sink's returned HRESULT.
    ASSERT_EQ(requester->ReadWrite(0x40000, 0x10, 4, {}, kWaitMs, answer), S_OK);
    EXPECT_EQ(answer.result, uint32_t(E_UNEXPECTED));
    // The component already answered for the sink, so the late answer finds no request.
    EXPECT_EQ(reg.responder->ReadWriteResponse(&refused.addr, refused.invokeId, S_OK, 0, nullptr),
              RIX_E_NO_SUCH_REQUEST);

    // A sink that answers inside the call and returns the answer's result: one answer.
    reg.sink->SetRule([&](const SinkRequest& req) {
        return reg.responder->ReadWriteResponse(&req.addr, req.invokeId, PD_HR(0x98110702u), 0, nullptr);
    });
    ASSERT_EQ(requester->ReadWrite(0x50000, 0x10, 4, {}, kWaitMs, answer), S_OK);
    // The requester gets the result passed to ReadWriteResponse, not a second answer built from
    // the rule's return value.
    EXPECT_EQ(answer.result, 0x98110702u);
}

// A late answer to a requester that has gone never reaches another requester, even one that declares the same
// address and uses the same invoke ids.
TEST_F(RixServerTest, LateAnswerForAGoneRequesterReachesNobodyElse) {
    auto gone = Connect();
    ASSERT_TRUE(gone);
    uint32_t goneId = 0;
    ASSERT_EQ(gone->SendReadWrite(1, 1, 4, {}, goneId), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(1));
    SinkRequest late = reg.sink->Take();
    // Closes this requester's connection while the sink still holds its request.
    gone.reset();

    auto next = Connect();
    ASSERT_TRUE(next);
    uint32_t nextId = 0;
    ASSERT_EQ(next->SendReadWrite(1, 1, 4, {}, nextId), S_OK);
    // A new requester numbers its invoke ids the same way, so the id alone cannot tell the two
    // requesters' requests apart.
    EXPECT_EQ(nextId, goneId);
    ASSERT_TRUE(reg.sink->WaitForRequests(1));
    SinkRequest current = reg.sink->Take();

    // Its return value is not checked; what matters is that next sees only the answer below.
    reg.responder->ReadWriteResponse(&late.addr, late.invokeId, PD_HR(0xBADu), 0, nullptr);
    EXPECT_EQ(reg.responder->ReadWriteResponse(&current.addr, current.invokeId, PD_HR(0x600Du), 0, nullptr), S_OK);
    RixReadWriteAnswer answer;
    ASSERT_EQ(next->WaitReadWrite(nextId, kWaitMs, answer), S_OK);
    // Had the late answer reached next, its result would be 0xBAD.
    EXPECT_EQ(answer.result, 0x600Du);
}

// Frames that break the rules close their own connection, logged once; other requesters go on.
TEST_F(RixServerTest, MalformedFrameClosesOnlyItsConnection) {
    // A 4-byte length followed by 14 zero header bytes, with the kind little-endian in bytes 4 and
    // 5; the length counts the bytes after the length field, so 13 is one short of the header.
    auto header = [](uint32_t length, uint16_t kind) {
        std::vector<uint8_t> f(4 + 14, 0);
        RixPutU32(f.data(), length);
        f[4] = uint8_t(kind);
        f[5] = uint8_t(kind >> 8);
        return f;
    };
    // Encodes a well-formed ReadWrite, then overwrites the write length 12 bytes into its fields
    // so it disagrees with the bytes sent: readWrite(4, 3, 2) claims 3 bytes but carries 2.
    auto readWrite = [](uint32_t readLength, uint32_t writeLength, size_t dataBytes) {
        RixRequest r;
        r.kind = kRixKindReadWrite;
        r.readLength = readLength;
        r.data.assign(dataBytes, 0x55);
        std::vector<uint8_t> f = RixEncodeRequest(r);
        RixPutU32(f.data() + 4 + 14 + 12, writeLength);
        return f;
    };
    // Adds one byte and corrects the length, so the extra byte is the only fault.
    auto withTrailingByte = [](std::vector<uint8_t> f) {
        f.push_back(0);
        RixPutU32(f.data(), uint32_t(f.size() - 4));
        return f;
    };
    RixRequest state;
    state.kind = kRixKindReadState;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length below the header", header(13, kRixKindReadState)},
        {"length above the maximum", header(kRixMaxFrameLength + 1, kRixKindReadWrite)},
        {"unknown kind", header(14, 0x0042)},
        {"an answer sent to the server", header(14, kRixKindAnswer | kRixKindReadState)},
        {"write length beyond the frame", readWrite(4, 3, 2)},
        {"write length short of the frame", readWrite(4, 1, 2)},
        {"read length above the maximum", readWrite(kRixMaxData + 1, 0, 0)},
        {"bytes after a request", withTrailingByte(RixEncodeRequest(state))},
        {"ReadWrite without its fields", header(14, kRixKindReadWrite)},
    };
    // Answers every ReadWrite at once, so good's request in each round completes.
    reg.sink->SetRule([&](const SinkRequest& r) {
        return reg.responder->ReadWriteResponse(&r.addr, r.invokeId, S_OK, 0, nullptr);
    });
    auto good = Connect();
    ASSERT_TRUE(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        std::mutex linesLock;
        // A fresh log sink per case; the mutex guards lines because the component may log from its
        // own threads.
        RixSetLogSink([&](const std::string& line) {
            std::lock_guard<std::mutex> guard(linesLock);
            lines.push_back(line);
        });
        auto bad = Connect();
        ASSERT_TRUE(bad);
        ASSERT_TRUE(bad->SendRaw(c.bytes));
        // The connection is closed by the component: the next request fails at once rather than timing out.
        RixStateAnswer ignored;
        // A closed connection fails at once with RIX_E_CONNECTION_LOST, well inside kWaitMs.
        EXPECT_EQ(bad->ReadState(kWaitMs, ignored), RIX_E_CONNECTION_LOST);
        RixReadWriteAnswer answer;
        // good was opened before the loop and must keep working after each bad connection is
        // closed.
        EXPECT_EQ(good->ReadWrite(1, 2, 0, {}, kWaitMs, answer), S_OK);
        // The log sink is removed before lines is read, so no line can arrive while it is being
        // checked.
        RixSetLogSink(nullptr);
        std::lock_guard<std::mutex> guard(linesLock);
        // Exactly one line per malformed frame.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("malformed frame"), std::string::npos) << lines[0];
    }
}

TEST_F(RixServerTest, StoppedServerFailsWaitingRequestsAtOnceAndDropsLateAnswers) {
    auto requester = Connect();
    ASSERT_TRUE(requester);
    uint32_t id = 0;
    ASSERT_EQ(requester->SendReadWrite(1, 1, 4, {}, id), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(1));
    SinkRequest r = reg.sink->Take();
    IPdRixResponder* kept = reg.responder;  // a queued command's own reference
    // The extra reference keeps the responder alive after ReleaseServer drops the fixture's own.
    kept->AddRef();
    reg.ReleaseServer();
    RixReadWriteAnswer answer;
    // The 30 s bound is far above the time the test expects, so a failure has to come from the
    // stop, not from running out of time.
    EXPECT_EQ(requester->WaitReadWrite(id, 30000, answer), RIX_E_CONNECTION_LOST);
    // The stopped server has dropped the request, so the responder that is still alive reports no
    // such request.
    EXPECT_EQ(kept->ReadWriteResponse(&r.addr, r.invokeId, S_OK, 0, nullptr), RIX_E_NO_SUCH_REQUEST);
    kept->Release();
    // Zero once the server has stopped and no longer holds a port.
    EXPECT_EQ(PdRixServerBoundPort(), 0);
}

// A requester cannot take more than its share: requests beyond the in-flight limit are answered at once with
// RIX_E_BUSY. (The limits on connections: RixServerLimitsTest.)
TEST_F(RixServerTest, InFlightLimitPerRequester) {
    auto requester = Connect();
    ASSERT_TRUE(requester);
    const uint32_t limit = RixServerCore::kMaxInFlightPerConnection;
    std::vector<uint32_t> ids(limit + 1);
    // limit + 1 requests, told apart by their index offsets i; the last one goes over the limit.
    for (uint32_t i = 0; i <= limit; ++i) ASSERT_EQ(requester->SendReadWrite(1, i, 0, {}, ids[i]), S_OK);
    RixReadWriteAnswer answer;
    // The request over the limit is answered without the sink ever answering it.
    ASSERT_EQ(requester->WaitReadWrite(ids[limit], kWaitMs, answer), S_OK);
    EXPECT_EQ(answer.result, uint32_t(RIX_E_BUSY));
    // The limit requests within it reached the sink and are kept there.
    ASSERT_TRUE(reg.sink->WaitForRequests(limit));
    // An answer frees a place.
    SinkRequest first = reg.sink->Take();
    ASSERT_EQ(reg.responder->ReadWriteResponse(&first.addr, first.invokeId, S_OK, 0, nullptr), S_OK);
    // Once ids[0] is answered, the connection has one free place again.
    ASSERT_EQ(requester->WaitReadWrite(ids[0], kWaitMs, answer), S_OK);
    uint32_t again = 0;
    // Accepted rather than busy: limit − 1 kept requests plus this new one make limit again.
    ASSERT_EQ(requester->SendReadWrite(1, 0, 0, {}, again), S_OK);
    ASSERT_TRUE(reg.sink->WaitForRequests(limit));
}

// A second server object; EXPECT because the function returns a value, and the result is null on
// failure.
IPdRixServer* NewServer() {
    IPdRixServer* server = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_PdRixServer, nullptr, CLSCTX_ALL, IID_IPdRixServer,
                               reinterpret_cast<void**>(&server)),
              S_OK);
    return server;
}

TEST_F(RixServerTest, RegisterFailures) {
    IPdRixServer* second = NewServer();
    ASSERT_NE(second, nullptr);
    // Set to a non-null value so the check below shows that a failing Register clears the out
    // pointer.
    IPdRixResponder* responder = reinterpret_cast<IPdRixResponder*>(1);
    VARIANT m = MissingVariant();
    // reg's registration still holds RixServerPort.
    EXPECT_EQ(second->Register(RixServerPort, 0, reg.sink, &responder, m, m), RIX_E_ALREADY_REGISTERED);
    EXPECT_EQ(responder, nullptr);
    EXPECT_EQ(second->Register(RixServerPort, 0, nullptr, &responder, m, m), E_POINTER);
    EXPECT_EQ(second->Register(RixServerPort, 0, reg.sink, nullptr, m, m), E_POINTER);
    // A port of 0 or a nonzero second argument is refused with E_INVALIDARG.
    EXPECT_EQ(second->Register(0, 0, reg.sink, &responder, m, m), E_INVALIDARG);
    EXPECT_EQ(second->Register(RixServerPort, 1, reg.sink, &responder, m, m), E_INVALIDARG);

    // Once the first registration is gone: a TCP port taken by another program, then a bad setting.
    reg.ReleaseServer();
    uint16_t taken = 0;
    int err = 0;
    // Port 0 lets the system pick a free port, which is written to taken.
    int blocker = RixListenLoopback(0, taken, err);
    ASSERT_GE(blocker, 0);
    std::vector<std::string> logged;
    RixSetLogSink([&](const std::string& line) { logged.push_back(line); });
    // Points the registration at the port blocker already listens on.
    setenv(kRixServerTcpPortVariable, std::to_string(taken).c_str(), 1);
    EXPECT_EQ(second->Register(RixServerPort, 0, reg.sink, &responder, m, m), RIX_E_PORT_IN_USE);
    RixClose(blocker);
    // The port failure is logged once.
    EXPECT_EQ(logged.size(), 1u);
    // A setting that is no port number is logged, and the default port is used, as for every other setting.
    // The default port is held here, so that the registration finds it taken whatever else runs on the machine
    // (when another program holds it already, it is taken all the same).
    uint16_t held = 0;
    // holder can fail if another program holds the default port; Register then fails with
    // RIX_E_PORT_IN_USE all the same, and only an opened holder is closed below.
    const int holder = RixListenLoopback(kRixDefaultServerTcpPort, held, err);
    // One setting that is not a number and one above 65535.
    for (const char* setting : {"port", "70000"}) {
        SCOPED_TRACE(setting);
        logged.clear();
        setenv(kRixServerTcpPortVariable, setting, 1);
        EXPECT_EQ(second->Register(RixServerPort, 0, reg.sink, &responder, m, m), RIX_E_PORT_IN_USE);
        // Two lines, in this order: the rejected setting with the fallback port, then the listen
        // failure.
        EXPECT_EQ(logged, (std::vector<std::string>{
                              std::string("PDOPC_RIX_TCP_PORT=\"") + setting +
                                  "\" is not a number from 0 to 65535; 10236 is used",
                              "port 10235: cannot listen on 127.0.0.1:10236 (0x80072740)"}));
    }
    if (holder >= 0) RixClose(holder);
    RixSetLogSink(nullptr);
    // "0" lets the system pick a free port, so this last Register succeeds.
    setenv(kRixServerTcpPortVariable, "0", 1);
    EXPECT_EQ(second->Register(RixServerPort, 0, reg.sink, &responder, m, m), S_OK);
    ASSERT_NE(responder, nullptr);
    EXPECT_NE(PdRixServerBoundPort(), 0);
    // The responder goes first, then the server, the order ReleaseServer uses.
    responder->Release();
    second->Release();
}

}  // namespace
