// Controller servers and items: address and type texts, the connect step and symbol handles by name.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "conversion/ByteImages.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"
#include "exchange/ExchangeRig.h"
#include "exchange/SymbolController.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

// Hexes the PdRixAddr's bytes as they lie in memory: six net id bytes, then the port's two bytes
// low first, so port 801 (0x321) shows as "21 03".
std::string AddrHex(CPdOpcServerRix* server) {
    PdRixAddr addr = server->GetAddr();
    return Hex(reinterpret_cast<const BYTE*>(&addr), sizeof addr);
}

TEST(ServerRixTest, NetIdAndPortTexts) {
    struct Case {
        const char* netId;
        const char* port;
        const char* bytes;
    };
    // Each number keeps only its low bits: 300 (0x12C) gives 2C, -1 gives FF, and port 65537
    // (0x10001) gives "01 00".
    const Case cases[] = {
        {"127.0.0.0.0.1", "801", "7F 00 00 00 00 01 21 03"},
        {"1.2.3.4.5.6.7", "851", "01 02 03 04 05 06 53 03"},  // a seventh number is ignored
        {"300.-1.0.0.0.1", "65537", "2C FF 00 00 00 01 01 00"},  // low bits only
        {"5.6", "port", "05 06 00 00 00 00 00 00"},  // missing numbers 0; no number gives port 0
    };
    for (const Case& c : cases) {
        CPdOpcServerRix server("S");
        server.SetNetId(c.netId);
        server.SetPort(c.port);
        EXPECT_EQ(AddrHex(&server), c.bytes) << c.netId << " " << c.port;
    }
}

TEST(ServerRixTest, TypeNames) {
    // Names must match in capitals ("int" gives 0), an empty or unknown name gives 0, and several
    // names share one code, such as BYTE and USINT both giving 17.
    const std::pair<const char*, DWORD> cases[] = {
        {"BYTE", 17}, {"SINT", 16}, {"USINT", 17}, {"UINT", 18},  {"UINT16", 18}, {"UDINT", 19},
        {"WORD", 18}, {"DWORD", 19}, {"BOOL", 33}, {"LREAL", 5},  {"REAL", 4},    {"TIME", 65},
        {"DATE", 65}, {"INT", 2},    {"INT16", 2}, {"DINT", 3},   {"STRING", 30}, {"int", 0},
        {"", 0},      {"LINT", 0},
    };
    for (const auto& c : cases) {
        CPdOpcItemRix item;
        item.SetType(c.first);
        EXPECT_EQ(item.GetType(), c.second) << c.first;
    }
}

TEST(ServerRixTest, HandleIsFetchedOnceAndNeverForAnEmptyName) {
    pdtest::UseExchangeLink();
    pdtest::SymbolController plc("5.3.0.0.1.1:851");
    plc.AddSymbol("MAIN.x", 0x1234, {0});
    pdtest::ExchangeRig rig;
    CPdOpcServerRix* server = rig.Server("PLC", "5.3.0.0.1.1", "851");
    CPdOpcItemRix* item = rig.Item(server, "X", "MAIN.x", "BYTE");
    CPdOpcItemRix* unnamed = rig.Item(server, "Empty", "", "BYTE");
    CPdOpcItemRix* unknown = rig.Item(server, "U", "MAIN.none", "BYTE");

    // The first call asks the controller by name; the second returns S_OK without a new request,
    // so the sequence below holds just two F003 requests, the other being the unknown name's.
    EXPECT_EQ(item->GetHandle(), S_OK);
    EXPECT_EQ(item->GetSymbolHandle(), 0x1234u);
    EXPECT_EQ(item->GetHandle(), S_OK);
    // An empty symbol name sends no request, yet succeeds and leaves the handle 0.
    EXPECT_EQ(unnamed->GetHandle(), S_OK);
    EXPECT_EQ(unnamed->GetSymbolHandle(), 0u);
    EXPECT_EQ(unknown->GetHandle(), PD_HR(0xE4DA0710u));
    // A name the controller does not know fails and leaves the handle 0.
    EXPECT_EQ(unknown->GetSymbolHandle(), 0u);
    EXPECT_EQ(plc.Sequence(), "F003 F003");
    // Four bytes are asked for because the controller answers a handle request with a four-byte
    // handle.
    EXPECT_EQ(plc.Requests()[0].readLength, 4u);
}

TEST(ServerRixTest, UnreachableControllerIsAskedAgainAtEachUse) {
    pdtest::UseExchangeLink();
    pdtest::ExchangeRig rig;
    CPdOpcServerRix* server = rig.Server("PLC", "5.3.0.0.9.9", "851");  // no route
    // No controller has written this address into the route book yet, so there is no route and the
    // connect step fails.
    EXPECT_EQ(server->EnsureClient(), PD_HR(0x80070490u));
    pdtest::SymbolController plc("5.3.0.0.9.9:851");
    // Making the controller writes its route, so the next call connects and the call after it
    // reuses that one connection.
    EXPECT_EQ(server->EnsureClient(), S_OK);
    EXPECT_EQ(server->EnsureClient(), S_OK);
    EXPECT_TRUE(pdtest::WaitUntil([&] { return plc.StandIn().ConnectionsAccepted() == 1; }, 30s));
}

// Groups that use a controller for the first time together end up with one connection.
TEST(ServerRixConcurrency, ThreadsConnectingAtOnceMakeOneConnection) {
    pdtest::UseExchangeLink();
    pdtest::SymbolController plc("5.3.0.0.2.1:851");
    plc.AddSymbol("MAIN.x", 7, {0});
    pdtest::ExchangeRig rig;
    CPdOpcServerRix* server = rig.Server("PLC", "5.3.0.0.2.1", "851");
    CPdOpcItemRix* item = rig.Item(server, "X", "MAIN.x", "BYTE");
    std::vector<std::thread> threads;
    // Four threads race into the first GetHandle; only one connection and one handle request
    // (F003) may follow.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { item->GetHandle(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(item->GetSymbolHandle(), 7u);
    // GetConnection hands out a reference, which the test releases.
    IPdRixConnection* connection = server->GetConnection();
    ASSERT_NE(connection, nullptr);
    connection->Release();
    EXPECT_TRUE(pdtest::WaitUntil([&] { return plc.StandIn().ConnectionsAccepted() == 1; }, 30s));
    EXPECT_EQ(plc.Sequence(), "F003");
}

}  // namespace
