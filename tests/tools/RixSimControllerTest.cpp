// The simulated controller as the gateway's client component sees it: route, handles, sum requests with their
// per-entry results, and the fault switches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/rix/RixResults.h"
#include "platform/rix/RixSettings.h"
#include "rixsim/RixSimController.h"
#include "support/TempDir.h"

namespace {

// The address the simulator serves and the tests connect to; SetUp's route file maps it to the
// simulator's TCP port, in the form the first test checks.
const PdRixAddr kAddr = {{5, 12, 34, 56, 1, 1}, 851};

// Packs each word with RixPutU32 into four bytes in order; for example, {0xF005, i, 2} gives
// twelve bytes.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(4 * words.size());
    size_t i = 0;
    for (uint32_t w : words) RixPutU32(out.data() + 4 * i++, w);
    return out;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}
// Appends the string's chars; std::string("abc", 4) thus carries its terminating NUL.
void Append(std::vector<uint8_t>& to, const std::string& more) { to.insert(to.end(), more.begin(), more.end()); }

class RixSimControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RixSimSymbols symbols;
        std::string problem;
        // Each line holds a name, a type and an initial value; handles follow this order, which
        // later tests rely on.
        ASSERT_TRUE(symbols.Load("MAIN.i INT 7\nMAIN.r REAL 1.5\nMAIN.s STRING hello\n", problem));
        controller = std::make_unique<RixSimController>(kAddr, std::move(symbols));
        ASSERT_TRUE(controller->Listening());
        routes = dir.File("rixroutes.ini");
        // The route file is written only after the controller exists, since the route line holds
        // its TCP port. It is named by the environment variable before the client is created.
        std::ofstream(routes) << controller->RouteLine() << "\n";
        setenv(kRixRoutesVariable, routes.c_str(), 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PdClient, nullptr, CLSCTX_ALL, IID_IPdClient,
                                         reinterpret_cast<void**>(&client)));
    }
    void TearDown() override {
        // The connection is released before the client that made it, and both before COM is
        // uninitialised.
        if (connection != nullptr) connection->Release();
        if (client != nullptr) client->Release();
        CoUninitialize();
        unsetenv(kRixRoutesVariable);
    }

    HRESULT Connect() {
        // A VT_ERROR variant with DISP_E_PARAMNOTFOUND is the COM form of an omitted optional
        // argument.
        VARIANT missing;
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        // Any earlier connection is released so that a reconnect does not leak it.
        if (connection != nullptr) connection->Release();
        connection = nullptr;
        return client->ConnectTo(kAddr.netId, kAddr.port, 0, &connection, 0, missing, missing);
    }

    HRESULT Call(uint32_t group, uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& write,
                 std::vector<uint8_t>& read) {
        // The buffer is filled with 0xCC and then cut to the count the call reports, so a failed
        // call leaves it empty.
        read.assign(readLength, 0xCC);
        ULONG got = 0;
        HRESULT hr = connection->ReadWrite(group, offset, readLength, read.data(), ULONG(write.size()), write.data(),
                                           &got);
        read.resize(got);
        return hr;
    }

    uint32_t Handle(const std::string& name) {
        std::vector<uint8_t> read;
        // Index group 0xF003 with the name as write data returns the handle in four bytes; any
        // other answer length yields 0.
        EXPECT_EQ(S_OK, Call(0xF003, 0, 4, std::vector<uint8_t>(name.begin(), name.end()), read));
        return read.size() == 4 ? RixGetU32(read.data()) : 0;
    }

    pdtest::TempDir dir;
    std::string routes;
    std::unique_ptr<RixSimController> controller;
    IPdClient* client = nullptr;
    IPdRixConnection* connection = nullptr;
};

TEST_F(RixSimControllerTest, ServesItsRouteAndAnswersHandlesByName) {
    EXPECT_EQ("5.12.34.56.1.1:851 = 127.0.0.1:" + std::to_string(controller->TcpPort()), controller->RouteLine());
    ASSERT_EQ(S_OK, Connect());
    // Names match without regard to case, and MAIN.r, loaded second, gets the first handle plus
    // one.
    EXPECT_EQ(kRixSimFirstHandle + 1, Handle("main.R"));
    std::vector<uint8_t> read;
    EXPECT_EQ(HRESULT(0x710), Call(0xF003, 0, 4, {'n', 'o'}, read));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(HRESULT(0x701), Call(0x4020, 0, 4, {}, read));
    ASSERT_EQ(1u, controller->ConnectionsAccepted());
}

TEST_F(RixSimControllerTest, SumReadAnswersResultsThenOneSlotPerEntry) {
    ASSERT_EQ(S_OK, Connect());
    uint32_t i = Handle("MAIN.i"), r = Handle("MAIN.r"), s = Handle("MAIN.s");
    std::vector<uint8_t> read;
    // Four entries, each of group, handle and length; the read length is 16 bytes of results plus
    // 2 + 4 + 2 + 80 data bytes, 104 in all.
    ASSERT_EQ(S_OK, Call(0xF080, 4, 4 * 4 + 2 + 4 + 2 + 80,
                         U32s({0xF005, i, 2, 0xF005, r, 4, 0xF005, 0x999, 2, 0xF005, s, 80}), read));
    ASSERT_EQ(16u + 88u, read.size());
    // The unknown handle 0x999 answers 0x711 yet still occupies its two-byte slot, which stays
    // zeroed.
    EXPECT_EQ(U32s({0, 0, 0x711, 0}), std::vector<uint8_t>(read.begin(), read.begin() + 16));
    EXPECT_EQ((std::vector<uint8_t>{7, 0}), std::vector<uint8_t>(read.begin() + 16, read.begin() + 18));
    // The REAL 1.5 appears as the bytes of its IEEE single value, low byte first.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0xC0, 0x3F}), std::vector<uint8_t>(read.begin() + 18, read.begin() + 22));
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), std::vector<uint8_t>(read.begin() + 22, read.begin() + 24));
    EXPECT_EQ("hello", std::string(reinterpret_cast<const char*>(&read[24])));

    // Eight bytes cannot hold two results plus six data bytes; offset 3 promises three entries
    // where only two are sent.
    EXPECT_EQ(HRESULT(0x705), Call(0xF080, 2, 8, U32s({0xF005, i, 2, 0xF005, r, 4}), read)) << "read length short";
    EXPECT_EQ(HRESULT(0x705), Call(0xF080, 3, 100, U32s({0xF005, i, 2, 0xF005, r, 4}), read)) << "entries short";
    EXPECT_EQ(HRESULT(0x705), Call(0xF080, 0, 100, {}, read)) << "no entries";
}

TEST_F(RixSimControllerTest, SumWriteStoresEachEntryAndAnswersPerEntryResults) {
    ASSERT_EQ(S_OK, Connect());
    uint32_t i = Handle("MAIN.i"), s = Handle("MAIN.s");
    // Data follows the entries in their order: FE FF for MAIN.i, two bytes skipped for the unknown
    // handle, "abc" with NUL for MAIN.s, and three bytes for the fourth entry.
    std::vector<uint8_t> write = U32s({0xF005, i, 2, 0xF005, 0x999, 2, 0xF005, s, 4, 0xF005, i, 3});
    Append(write, std::vector<uint8_t>{0xFE, 0xFF, 1, 2});
    Append(write, std::string("abc", 4));
    Append(write, std::vector<uint8_t>{1, 2, 3});
    std::vector<uint8_t> read;
    ASSERT_EQ(S_OK, Call(0xF081, 4, 16, write, read));
    EXPECT_EQ(U32s({0, 0x711, 0, 0x705}), read) << "three bytes do not fit an INT";
    std::string text;
    ASSERT_TRUE(controller->GetValue("MAIN.i", text));
    // The -2 from FE FF survives because the failed fourth entry stores nothing.
    EXPECT_EQ("-2", text);
    ASSERT_TRUE(controller->GetValue("MAIN.s", text));
    EXPECT_EQ("abc", text);
}

TEST_F(RixSimControllerTest, SumReadWriteFetchesHandlesWithCompactAnswers) {
    ASSERT_EQ(S_OK, Connect());
    // Each entry asks for a four-byte handle, with write lengths 6, 2 and 6 matching the
    // concatenated names below.
    std::vector<uint8_t> write = U32s({0xF003, 0, 4, 6, 0xF003, 0, 4, 2, 0xF003, 0, 4, 6});
    Append(write, std::string("MAIN.ixxMAIN.s"));
    std::vector<uint8_t> read;
    ASSERT_EQ(S_OK, Call(0xF082, 3, 36, write, read));
    // A result and a length for each entry come first, then data only for the entries that
    // succeeded, so 32 of the 36 bytes asked for are used.
    EXPECT_EQ(U32s({0, 4, 0x710, 0, 0, 4, kRixSimFirstHandle, kRixSimFirstHandle + 2}), read);
    ASSERT_FALSE(controller->Requests().empty());
    // The recorded names include the unknown one, in request order.
    EXPECT_EQ((std::vector<std::string>{"MAIN.i", "xx", "MAIN.s"}), controller->Requests().back().names);
}

TEST_F(RixSimControllerTest, ValuesCanBeReadAndSetByTheTest) {
    ASSERT_EQ(S_OK, Connect());
    ASSERT_TRUE(controller->SetValue("MAIN.i", "-300"));
    // 40000 is out of range for INT and MAIN.x is unknown, so both are refused.
    EXPECT_FALSE(controller->SetValue("MAIN.i", "40000"));
    EXPECT_FALSE(controller->SetValue("MAIN.x", "1"));
    std::vector<uint8_t> read;
    ASSERT_EQ(S_OK, Call(0xF005, Handle("MAIN.i"), 2, {}, read));
    // -300 is 0xFED4 as sixteen bits, low byte first.
    EXPECT_EQ((std::vector<uint8_t>{0xD4, 0xFE}), read);
    EXPECT_EQ("MAIN.i INT 0x100 -300", controller->Dump()[0]);
}

TEST_F(RixSimControllerTest, RefusesConnectsUntilItAcceptsAgain) {
    controller->Refuse();
    EXPECT_EQ(RIX_E_REFUSED, Connect());
    ASSERT_TRUE(controller->Accept());
    EXPECT_EQ(S_OK, Connect());
}

TEST_F(RixSimControllerTest, AnswersLateWhenAskedAndDropsConnections) {
    ASSERT_EQ(S_OK, Connect());
    uint32_t i = Handle("MAIN.i");
    connection->SetTimeout(300);
    controller->SetAnswerDelay(std::chrono::milliseconds(3000));
    std::vector<uint8_t> read;
    EXPECT_EQ(RIX_E_TIMEOUT, Call(0xF005, i, 2, {}, read));
    controller->SetAnswerDelay(std::chrono::milliseconds(0));
    controller->DropConnections();  // also ends the late answer still waiting
    connection->SetTimeout(10000);
    // The client component makes its link again for the next request.
    HRESULT hr = Call(0xF005, i, 2, {}, read);
    // The first request after a drop may report the lost link, so one retry is allowed; two
    // accepted connections prove that a new one was made.
    if (hr == RIX_E_CONNECTION_LOST) hr = Call(0xF005, i, 2, {}, read);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(2u, controller->ConnectionsAccepted());
}

TEST_F(RixSimControllerTest, RestartWithRenumberedHandlesMakesOldHandlesNameOtherSymbols) {
    ASSERT_EQ(S_OK, Connect());
    uint32_t oldI = Handle("MAIN.i");
    ASSERT_TRUE(controller->Restart(true));
    std::vector<uint8_t> read;
    HRESULT hr = Call(0xF005, oldI, 2, {}, read);
    if (hr == RIX_E_CONNECTION_LOST) hr = Call(0xF005, oldI, 2, {}, read);
    ASSERT_EQ(S_OK, hr) << "the old handle now names MAIN.s";
    // After renumbering, the old handle reads the first two bytes of "hello".
    EXPECT_EQ((std::vector<uint8_t>{'h', 'e'}), read);
    EXPECT_NE(oldI, Handle("MAIN.i"));
}

TEST_F(RixSimControllerTest, RecordsTheRequestsInOrder) {
    ASSERT_EQ(S_OK, Connect());
    uint32_t i = Handle("MAIN.i");
    std::vector<uint8_t> read;
    ASSERT_EQ(S_OK, Call(0xF080, 1, 6, U32s({0xF005, i, 2}), read));
    // Waits up to 30 s for both records: the handle lookup and the sum read.
    ASSERT_TRUE(controller->WaitForRequests([](const std::vector<RixSimRecord>& r) { return r.size() == 2; },
                                            std::chrono::seconds(30)));
    std::vector<RixSimRecord> requests = controller->Requests();
    EXPECT_EQ(0xF003u, requests[0].indexGroup);
    EXPECT_EQ((std::vector<std::string>{"MAIN.i"}), requests[0].names);
    EXPECT_EQ(0xF080u, requests[1].indexGroup);
    EXPECT_EQ(1u, requests[1].indexOffset);
    EXPECT_EQ(6u, requests[1].readLength);
    EXPECT_EQ((std::vector<uint32_t>{i}), requests[1].handles);
    controller->ClearRequests();
    EXPECT_TRUE(controller->Requests().empty());
}

}  // namespace
