// Batched reads and writes of controller items against a controller on the loopback link: the request
// sequences and layouts, per-entry errors, and the failures that must not corrupt values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/ByteImages.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"
#include "exchange/ExchangeRig.h"
#include "exchange/PdOpcCommLayerBase.h"
#include "exchange/SymbolController.h"
#include "platform/atl/ComVariant.h"
#include "platform/rix/RixWire.h"
#include "plccommands/LogCapture.h"

namespace {

using pdtest::SymbolController;

std::string HexOf(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

std::string Text(CComVariant& value) {
    if (FAILED(value.ChangeType(VT_BSTR))) return "?";
    std::string text;
    for (const wchar_t* c = value.bstrVal; c && *c; ++c) text += char(*c);
    return text;
}

// What an item holds as a read value, as text; "-" when its last read was not good.
std::string ReadText(CPdOpcItem* item) {
    CComVariant value;
    return item->GetReadValue(&value) ? Text(value) : "-";
}

// What an item holds, read or not.
std::string StoredText(CPdOpcItem* item) {
    CComVariant value;
    item->GetValue(&value, VT_UNKNOWN);
    return Text(value);
}

void SetI4(CPdOpcItem* item, LONG v) {
    CComVariant value(v);
    item->SetValue(value);
}

class CommLayerTest : public ::testing::Test {
protected:
    void SetUp() override { pdtest::UseExchangeLink(); }

    LogCapture log;
    pdtest::ExchangeRig rig;
};

TEST_F(CommLayerTest, FirstReadFetchesHandlesThenEachReadIsOneSumRead) {
    SymbolController plc("5.1.0.0.1.1:851");
    plc.AddSymbol("MAIN.n", 0x11, {0x34, 0x12});
    plc.AddSymbol("MAIN.s", 0x22, {'h', 'i', 0});
    CPdOpcServerRix* server = rig.Server("PLC1", "5.1.0.0.1.1", "851");
    CPdOpcItem* items[] = {rig.Item(server, "N", "MAIN.n", "INT"), rig.Item(server, "S", "MAIN.s", "STRING")};

    PdOpcCommLayerBase::ReadItems(items, 2, 1);
    EXPECT_EQ(plc.Sequence(), "F082 F003 F003 F080");
    std::vector<pdtest::RecordedRequest> requests = plc.Requests();
    // Get handles: two entries (handle by name, read 4, name length), then the names without NULs.
    EXPECT_EQ(requests[0].indexOffset, 2u);
    EXPECT_EQ(requests[0].readLength, 24u);
    EXPECT_EQ(HexOf(requests[0].data), "03 F0 00 00 00 00 00 00 04 00 00 00 06 00 00 00 "
                                       "03 F0 00 00 00 00 00 00 04 00 00 00 06 00 00 00 "
                                       "4D 41 49 4E 2E 6E 4D 41 49 4E 2E 73");
    EXPECT_EQ(HexOf(requests[1].data), "4D 41 49 4E 2E 6E");
    EXPECT_EQ(requests[1].readLength, 4u);
    // Sum read: value by handle, the handle, the value size (INT 2, STRING 80).
    EXPECT_EQ(requests[3].indexOffset, 2u);
    EXPECT_EQ(requests[3].readLength, 4u * 2 + 2 + 80);
    EXPECT_EQ(HexOf(requests[3].data), "05 F0 00 00 11 00 00 00 02 00 00 00 05 F0 00 00 22 00 00 00 50 00 00 00");
    EXPECT_EQ(ReadText(items[0]), "4660");
    EXPECT_EQ(ReadText(items[1]), "hi");
    EXPECT_TRUE(log.HasLine("Rix sum request for get handles failed... fetch handles with multiple calls"))
        << log.Text();

    plc.ClearRequests();
    plc.SetValue(0x11, {0x01, 0x00});
    PdOpcCommLayerBase::ReadItems(items, 2, 2);
    EXPECT_EQ(plc.Sequence(), "F080");
    EXPECT_EQ(ReadText(items[0]), "1");
}

TEST_F(CommLayerTest, SumWriteSendsEntriesThenValues) {
    SymbolController plc("5.1.0.0.1.2:851");
    plc.AddSymbol("MAIN.d", 0x31, {0, 0, 0, 0});
    plc.AddSymbol("MAIN.b", 0x32, {0});
    plc.AddSymbol("MAIN.s", 0x33, {});
    CPdOpcServerRix* server = rig.Server("PLC2", "5.1.0.0.1.2", "851");
    CPdOpcItem* items[] = {rig.Item(server, "D", "MAIN.d", "DINT"), rig.Item(server, "B", "MAIN.b", "BOOL"),
                           rig.Item(server, "S", "MAIN.s", "STRING")};
    SetI4(items[0], 100000);
    items[1]->SetValue(CComVariant(true));
    items[2]->SetValue(CComVariant(L"ab"));

    PdOpcCommLayerBase::WriteItems(items, 3, 1);
    EXPECT_EQ(plc.Sequence(), "F003 F003 F003 F081");
    pdtest::RecordedRequest write = plc.Requests().back();
    EXPECT_EQ(write.indexOffset, 3u);
    EXPECT_EQ(write.readLength, 12u);
    EXPECT_EQ(HexOf(write.data), "05 F0 00 00 31 00 00 00 04 00 00 00 "
                                 "05 F0 00 00 32 00 00 00 01 00 00 00 "
                                 "05 F0 00 00 33 00 00 00 03 00 00 00 "
                                 "A0 86 01 00 01 61 62 00");
    EXPECT_EQ(HexOf(plc.Value(0x31)), "A0 86 01 00");
    EXPECT_EQ(HexOf(plc.Value(0x33)), "61 62 00");

    plc.ClearRequests();
    PdOpcCommLayerBase::WriteItems(items, 3, 2);
    EXPECT_EQ(plc.Sequence(), "F081");
}

TEST_F(CommLayerTest, ItemsOfTwoServersGoAsOneSumRequestEachInOrderOfFirstItem) {
    SymbolController a("5.1.0.0.2.1:851");
    SymbolController b("5.1.0.0.2.2:851");
    a.AddSymbol("A1", 1, {1, 0});
    a.AddSymbol("A2", 2, {2, 0});
    b.AddSymbol("B1", 1, {3, 0});
    CPdOpcServerRix* sa = rig.Server("A", "5.1.0.0.2.1", "851");
    CPdOpcServerRix* sb = rig.Server("B", "5.1.0.0.2.2", "851");
    CPdOpcItem* items[] = {rig.Item(sb, "B1", "B1", "INT"), rig.Item(sa, "A1", "A1", "INT"),
                           rig.Item(sa, "A2", "A2", "INT")};
    PdOpcCommLayerBase::ReadItems(items, 3, 1);
    EXPECT_EQ(b.Sequence(), "F082 F003 F080");
    EXPECT_EQ(a.Sequence(), "F082 F003 F003 F080");
    EXPECT_EQ(HexOf(a.Requests().back().data), "05 F0 00 00 01 00 00 00 02 00 00 00 05 F0 00 00 02 00 00 00 02 00 00 00");
    EXPECT_EQ(ReadText(items[0]), "3");
    EXPECT_EQ(ReadText(items[2]), "2");
}

TEST_F(CommLayerTest, EmptyListSendsNothing) {
    SymbolController plc("5.1.0.0.3.1:851");
    PdOpcCommLayerBase::ReadItems(nullptr, 0, 1);
    PdOpcCommLayerBase::WriteItems(nullptr, 0, 1);
    EXPECT_EQ(plc.Sequence(), "");
}

TEST_F(CommLayerTest, FailedEntryIsLoggedKeepsTheValueAndItsHandleIsFetchedAgain) {
    SymbolController plc("5.1.0.0.4.1:851");
    plc.AddSymbol("MAIN.a", 5, {7, 0});
    plc.AddSymbol("MAIN.b", 6, {8, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.4.1", "851");
    CPdOpcItem* items[] = {rig.Item(server, "A", "MAIN.a", "INT"), rig.Item(server, "B", "MAIN.b", "INT"),
                           rig.Item(server, "X", "MAIN.unknown", "INT")};
    PdOpcCommLayerBase::ReadItems(items, 3, 1);
    EXPECT_EQ(ReadText(items[0]), "7");
    EXPECT_EQ(ReadText(items[2]), "-");  // never read: nothing to pass on
    EXPECT_TRUE(log.HasLine("Rix sum req : failed to read item 2 (X) Error 0x00000710")) << log.Text();

    // The controller hands out a new handle for MAIN.b (a download): the entry fails once, the handle is
    // fetched by name again, and the next read is right.
    plc.RemoveHandle(6);
    plc.AddSymbol("MAIN.b", 9, {10, 0});
    plc.ClearRequests();
    PdOpcCommLayerBase::ReadItems(items, 3, 2);
    EXPECT_EQ(StoredText(items[1]), "8") << "a failed entry keeps the value";
    EXPECT_EQ(ReadText(items[1]), "-") << "but it is not passed on";
    EXPECT_EQ(plc.Sequence(), "F082 F003 F080");  // only X is without a handle yet
    PdOpcCommLayerBase::ReadItems(items, 3, 3);
    EXPECT_EQ(ReadText(items[1]), "10");
}

TEST_F(CommLayerTest, UnconvertibleValueIsLeftOutOfTheSumWriteAndLogged) {
    SymbolController plc("5.1.0.0.5.1:851");
    plc.AddSymbol("MAIN.byte", 1, {0x2A});
    plc.AddSymbol("MAIN.int", 2, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.5.1", "851");
    CPdOpcItem* items[] = {rig.Item(server, "B", "MAIN.byte", "BYTE"), rig.Item(server, "I", "MAIN.int", "INT")};
    SetI4(items[0], 300);  // outside BYTE
    SetI4(items[1], -2);
    PdOpcCommLayerBase::WriteItems(items, 2, 1);
    pdtest::RecordedRequest write = plc.Requests().back();
    EXPECT_EQ(write.indexGroup, 0xF081u);
    EXPECT_EQ(HexOf(write.data), "05 F0 00 00 02 00 00 00 02 00 00 00 FE FF");
    EXPECT_EQ(HexOf(plc.Value(1)), "2A");
    EXPECT_TRUE(log.Text().find("Rix sum write : value of item 0 (B) does not convert") != std::string::npos)
        << log.Text();
}

TEST_F(CommLayerTest, SumWriteFailuresAreLogged) {
    SymbolController plc("5.1.0.0.6.1:851");
    plc.AddSymbol("MAIN.a", 1, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.6.1", "851");
    CPdOpcItem* items[] = {rig.Item(server, "A", "MAIN.a", "INT"), rig.Item(server, "X", "MAIN.unknown", "INT")};
    SetI4(items[0], 1);
    SetI4(items[1], 2);
    PdOpcCommLayerBase::WriteItems(items, 2, 1);
    EXPECT_TRUE(log.HasLine("Rix sum write req : failed to write item 1 (X) Error 0x00000710")) << log.Text();

    plc.FailGroup(0xF081, 0x705);
    PdOpcCommLayerBase::WriteItems(items, 2, 2);
    EXPECT_TRUE(log.HasLine("Rix sum write req failed 0x705 ")) << log.Text();
}

TEST_F(CommLayerTest, UnreachableControllerCostsOneConnectAttemptPerCycle) {
    CPdOpcServerRix* server = rig.Server("Nowhere", "5.1.0.0.7.9", "851");  // no route
    std::vector<CPdOpcItem*> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(rig.Item(server, "I" + std::to_string(i), "S" + std::to_string(i), "INT"));
    PdOpcCommLayerBase::ReadItems(items.data(), 5, 1);
    PdOpcCommLayerBase::WriteItems(items.data(), 5, 1);
    std::string text = log.Text();
    text.erase(0, text.find("**CPdOpcServerRix"));  // the set-up's own probe of the factory
    size_t attempts = 0;
    for (size_t at = text.find("spPdClient->ConnectTo() FAILED"); at != std::string::npos;
         at = text.find("spPdClient->ConnectTo() FAILED", at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 1u) << text;
    EXPECT_TRUE(log.HasLine("Connect Server failed(0x80070490)")) << text;
    EXPECT_EQ(ReadText(items[0]), "-");

    size_t logged = log.Text().size();
    PdOpcCommLayerBase::ReadItems(items.data(), 5, 2);  // the next cycle tries again
    EXPECT_NE(log.Text().find("spPdClient->ConnectTo() FAILED", logged), std::string::npos);
}

// A controller that restarts and numbers its symbols anew: the link's loss fails one request, every handle is
// fetched again, and no value is ever written through an old handle.
TEST_F(CommLayerTest, RestartedControllerWithRenumberedSymbolsGetsNoValueThroughAnOldHandle) {
    SymbolController plc("5.1.0.0.8.1:851");
    plc.AddSymbol("MAIN.a", 1, {0, 0});
    plc.AddSymbol("MAIN.b", 2, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.8.1", "851");
    CPdOpcItem* items[] = {rig.Item(server, "A", "MAIN.a", "INT"), rig.Item(server, "B", "MAIN.b", "INT")};
    SetI4(items[0], 11);
    SetI4(items[1], 22);
    PdOpcCommLayerBase::WriteItems(items, 2, 1);
    ASSERT_EQ(HexOf(plc.Value(1)), "0B 00");

    plc.Restart();
    plc.AddSymbol("MAIN.a", 2, {0, 0});  // the handles swap
    plc.AddSymbol("MAIN.b", 1, {0, 0});
    SetI4(items[0], 33);
    SetI4(items[1], 44);
    for (DWORD cycle = 2; cycle < 5; ++cycle) {
        PdOpcCommLayerBase::WriteItems(items, 2, cycle);
        // Whatever arrived, MAIN.a (now 2) never holds B's value and MAIN.b (now 1) never A's.
        EXPECT_NE(HexOf(plc.Value(2)), "2C 00");
        EXPECT_NE(HexOf(plc.Value(1)), "21 00");
    }
    EXPECT_EQ(HexOf(plc.Value(2)), "21 00");
    EXPECT_EQ(HexOf(plc.Value(1)), "2C 00");
}

// Controllers with more items than one request of the link carries. A case's items have their handles
// already, as after the first cycle, so that the test shows the sum reads and writes alone.
struct LargeCase {
    const char* what;
    DWORD count;
    const char* type;
    std::vector<uint32_t> readChunks;   // entries of each sum read, in order
    std::vector<uint32_t> writeChunks;  // entries of each sum write
};

std::vector<uint8_t> ControllerValue(const std::string& type, DWORD i) {
    if (type == "INT") return {uint8_t(i), uint8_t(i >> 8)};
    std::string text = "s" + std::to_string(i);
    return std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1);
}

// `count` items "I<i>" of symbols "S<i>" (handle i + 1, ControllerValue) with their handles fetched already.
std::vector<CPdOpcItem*> ItemsWithHandles(pdtest::ExchangeRig& rig, SymbolController& plc, CPdOpcServerRix* server,
                                          DWORD count, const char* type) {
    std::vector<CPdOpcItem*> items;
    if (server->EnsureClient() != S_OK) return items;
    for (DWORD i = 0; i < count; ++i) {
        const std::string symbol = "S" + std::to_string(i);
        plc.AddSymbol(symbol, i + 1, ControllerValue(type, i));
        CPdOpcItemRix* item = rig.Item(server, "I" + std::to_string(i), symbol, type);
        item->SetSymbolHandle(i + 1, server->GetHandleEpoch());
        items.push_back(item);
    }
    return items;
}

TEST_F(CommLayerTest, SumRequestsBeyondTheLinksLimitAreCutInItemOrder) {
    const LargeCase cases[] = {
        // A STRING entry answers 4 + 80 bytes: 12483 entries fill 1 MiB.
        {"13,000 STRING items", 13000, "STRING", {12483, 517}, {13000}},
        // A sum read entry asks 12 bytes (87381 in 1 MiB), a sum write entry of an INT 12 + 2 (74898).
        {"100,000 INT items", 100000, "INT", {87381, 12619}, {74898, 25102}},
    };
    int controller = 0;
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string address = "5.1.0.0.9." + std::to_string(++controller);
        SymbolController plc(address + ":851");
        pdtest::ExchangeRig caseRig;
        CPdOpcServerRix* server = caseRig.Server("PLC", address, "851");
        std::vector<CPdOpcItem*> items = ItemsWithHandles(caseRig, plc, server, c.count, c.type);
        ASSERT_EQ(items.size(), c.count);

        for (int direction = 0; direction < 2; ++direction) {
            const bool reading = direction == 0;
            const std::vector<uint32_t>& expected = reading ? c.readChunks : c.writeChunks;
            plc.ClearRequests();
            if (reading) {
                PdOpcCommLayerBase::ReadItems(items.data(), c.count, 1);
            } else {
                for (DWORD i = 0; i < c.count; ++i) SetI4(items[i], LONG(i % 20000 + 7));
                PdOpcCommLayerBase::WriteItems(items.data(), c.count, 1);
            }
            std::vector<pdtest::RecordedRequest> requests = plc.Requests();
            ASSERT_EQ(requests.size(), expected.size()) << plc.Sequence();
            DWORD first = 0;
            std::vector<DWORD> samples;  // the first and last item of each request
            for (size_t r = 0; r < requests.size(); ++r) {
                EXPECT_EQ(requests[r].indexGroup, reading ? 0xF080u : 0xF081u);
                EXPECT_EQ(requests[r].indexOffset, expected[r]) << r;
                EXPECT_LE(requests[r].readLength, kRixMaxData) << r;
                EXPECT_LE(requests[r].data.size(), kRixMaxData) << r;
                EXPECT_EQ(RixGetU32(&requests[r].data[4]), first + 1) << "request " << r << " begins in item order";
                samples.push_back(first);
                first += expected[r];
                samples.push_back(first - 1);
            }
            EXPECT_EQ(first, c.count);
            for (DWORD i : samples) {
                if (reading) {
                    std::vector<uint8_t> value = ControllerValue(c.type, i);
                    std::string text = c.type == std::string("INT")
                                           ? std::to_string(int16_t(value[0] | value[1] << 8))
                                           : std::string(value.begin(), value.end() - 1);
                    EXPECT_EQ(ReadText(items[i]), text) << i;
                } else {
                    std::string written = std::to_string(i % 20000 + 7);
                    std::vector<uint8_t> value = plc.Value(i + 1);
                    std::string text = c.type == std::string("INT")
                                           ? std::to_string(int16_t(value[0] | value[1] << 8))
                                           : std::string(value.begin(), value.end() - 1);
                    EXPECT_EQ(text, written) << i;
                }
            }
        }
        EXPECT_EQ(log.Text().find("Rix sum req failed"), std::string::npos);
    }
}

// A part of a cut request that fails on the link ends the controller's requests of the cycle: the rest would
// wait as long, and with handles that may name other symbols on a restarted controller.
TEST_F(CommLayerTest, PartFailingOnTheLinkEndsTheControllersCutRequest) {
    SymbolController plc("5.1.0.0.9.9:851");
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.9.9", "851");
    const DWORD count = 13000;  // two sum reads
    std::vector<CPdOpcItem*> items = ItemsWithHandles(rig, plc, server, count, "STRING");
    ASSERT_EQ(items.size(), count);
    PdOpcCommLayerBase::ReadItems(items.data(), count, 1);
    ASSERT_EQ(ReadText(items[count - 1]), "s12999");

    IPdRixConnection* connection = server->GetConnection();
    ASSERT_NE(connection, nullptr);
    connection->SetTimeout(500);  // the controller stays silent: each request ends with the time-out
    connection->Release();
    plc.Silence(true);
    plc.ClearRequests();
    PdOpcCommLayerBase::ReadItems(items.data(), count, 2);
    EXPECT_EQ(plc.Sequence(), "F080");
    EXPECT_TRUE(log.HasLine("Rix sum req failed 0x800705b4 ")) << log.Text();
    EXPECT_EQ(ReadText(items[0]), "-");
    EXPECT_EQ(ReadText(items[count - 1]), "-") << "the part not sent is not read either";
}

// Names so long that the get-handles request passes the link's limit: it goes in several requests, every
// handle is fetched by name as before, and the first read moves every value.
TEST_F(CommLayerTest, GetHandlesBeyondTheLinksLimitIsCutInItemOrder) {
    SymbolController plc("5.1.0.0.10.1:851");
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.10.1", "851");
    const DWORD count = 1000;
    std::vector<CPdOpcItem*> items;
    for (DWORD i = 0; i < count; ++i) {
        std::string symbol = "MAIN." + std::to_string(10000 + i) + std::string(1090, 'x');  // 1100 bytes
        plc.AddSymbol(symbol, i + 1, {uint8_t(i), 0});
        items.push_back(rig.Item(server, "I" + std::to_string(i), symbol, "INT"));
    }
    PdOpcCommLayerBase::ReadItems(items.data(), count, 1);
    std::vector<pdtest::RecordedRequest> requests = plc.Requests();
    ASSERT_EQ(requests.size(), 2 + count + 1) << "two get-handles, a handle each, the sum read";
    // 16 + 1100 bytes an entry: 939 fill 1 MiB.
    EXPECT_EQ(requests[0].indexGroup, 0xF082u);
    EXPECT_EQ(requests[0].indexOffset, 939u);
    EXPECT_EQ(requests[0].data.size(), 939u * 1116);
    EXPECT_EQ(requests[1].indexGroup, 0xF082u);
    EXPECT_EQ(requests[1].indexOffset, 61u);
    EXPECT_EQ(requests[1].readLength, 61u * 12);
    EXPECT_EQ(std::string(requests[1].data.begin() + 61 * 16, requests[1].data.begin() + 61 * 16 + 10), "MAIN.10939");
    EXPECT_EQ(requests[2].indexGroup, 0xF003u);
    EXPECT_EQ(requests.back().indexGroup, 0xF080u);
    EXPECT_EQ(requests.back().indexOffset, count);
    EXPECT_EQ(ReadText(items[0]), "0");
    EXPECT_EQ(ReadText(items[count - 1]), std::to_string((count - 1) % 256));
}

// A name that no request can carry: that item fails alone, once logged; the other items of its controller
// keep their handles and flow both ways, cycle after cycle.
TEST_F(CommLayerTest, ItemTooLargeForTheLinkFailsAloneAndIsLoggedOnce) {
    SymbolController plc("5.1.0.0.11.1:851");
    plc.AddSymbol("MAIN.a", 1, {1, 0});
    plc.AddSymbol("MAIN.b", 2, {2, 0});
    plc.AddSymbol("MAIN.c", 3, {0, 0});
    plc.AddSymbol("MAIN.d", 4, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.11.1", "851");
    const std::string hugeName(2 * 1024 * 1024, 'n');
    CPdOpcItem* sources[] = {rig.Item(server, "A", "MAIN.a", "INT"), rig.Item(server, "Huge", hugeName, "INT"),
                             rig.Item(server, "B", "MAIN.b", "INT")};
    CPdOpcItem* destinations[] = {rig.Item(server, "C", "MAIN.c", "INT"), rig.Item(server, "Huge2", hugeName, "INT"),
                                  rig.Item(server, "D", "MAIN.d", "INT")};
    for (DWORD cycle = 1; cycle <= 3; ++cycle) {
        plc.SetValue(1, {uint8_t(10 * cycle), 0});
        plc.SetValue(2, {uint8_t(10 * cycle + 1), 0});
        PdOpcCommLayerBase::ReadItems(sources, 3, cycle);
        for (int i = 0; i < 3; ++i) {
            CComVariant value;
            sources[i]->GetValue(&value, VT_UNKNOWN);
            destinations[i]->SetValue(value);
        }
        PdOpcCommLayerBase::WriteItems(destinations, 3, cycle);
        EXPECT_EQ(HexOf(plc.Value(3)), HexOf({uint8_t(10 * cycle), 0})) << cycle;
        EXPECT_EQ(HexOf(plc.Value(4)), HexOf({uint8_t(10 * cycle + 1), 0})) << cycle;
    }
    // Handles were fetched in the first cycle only, and nothing asked the controller for the long name.
    size_t handleRequests = 0;
    for (const pdtest::RecordedRequest& r : plc.Requests()) {
        EXPECT_LE(r.data.size(), kRixMaxData);
        if (r.indexGroup == 0xF003) ++handleRequests;
    }
    EXPECT_EQ(handleRequests, 4u) << plc.Sequence();
    EXPECT_EQ(static_cast<CPdOpcItemRix*>(sources[1])->GetHandle(), PD_HR(0xE4DA0057u));

    for (const char* item : {"Huge", "Huge2"}) {
        const std::string line = std::string("Rix item ") + item +
                                 " left out: its symbol name of 2097152 bytes does not fit in one request (at most "
                                 "1048576 bytes)";
        EXPECT_EQ(log.LineCount(line), 1u) << "logged once: " << item << "\n" << log.Text();
    }
    EXPECT_EQ(log.Text().find("Rix sum req failed"), std::string::npos) << log.Text();
}

// A text too long for any sum write (a STRING that came from an OPC UA node): that item is not written, once
// logged; the other items of its controller are written cycle after cycle.
TEST_F(CommLayerTest, ValueTooLargeForTheLinkIsLeftOutOfTheSumWriteAndLoggedOnce) {
    SymbolController plc("5.1.0.0.11.2:851");
    plc.AddSymbol("MAIN.text", 1, {});
    plc.AddSymbol("MAIN.n", 2, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.11.2", "851");
    CPdOpcItem* items[] = {rig.Item(server, "Text", "MAIN.text", "STRING"), rig.Item(server, "N", "MAIN.n", "INT")};
    items[0]->SetValue(CComVariant(std::wstring(2 * 1024 * 1024, L'x').c_str()));
    for (DWORD cycle = 1; cycle <= 2; ++cycle) {
        SetI4(items[1], LONG(cycle));
        PdOpcCommLayerBase::WriteItems(items, 2, cycle);
        EXPECT_EQ(HexOf(plc.Value(2)), HexOf({uint8_t(cycle), 0})) << cycle;
    }
    EXPECT_EQ(HexOf(plc.Requests().back().data), "05 F0 00 00 02 00 00 00 02 00 00 00 02 00");
    EXPECT_TRUE(plc.Value(1).empty());
    const std::string line =
        "Rix item Text left out: its value of 2097153 bytes does not fit in one request (at most 1048576 bytes)";
    EXPECT_EQ(log.LineCount(line), 1u) << "logged once\n" << log.Text();
}

// A symbol that the controller does not know (a misspelled name) keeps the per-cycle lines of its entries,
// and is named once when the controller refuses it and once when the controller knows it again; a link that
// fails meanwhile changes neither.
TEST_F(CommLayerTest, RefusedSymbolIsLoggedOnceAndOnceMoreWhenKnownAgain) {
    SymbolController plc("5.1.0.0.21.3:851");
    plc.AddSymbol("MAIN.a", 1, {7, 0});
    plc.AddSymbol("MAIN.b", 2, {0, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.21.3", "851");
    CPdOpcItem* sources[] = {rig.Item(server, "A", "MAIN.a", "INT"), rig.Item(server, "Typo", "MAIN.cuont", "INT")};
    CPdOpcItem* destinations[] = {rig.Item(server, "B", "MAIN.b", "INT"),
                                  rig.Item(server, "Typo2", "MAIN.cuont2", "INT")};
    SetI4(destinations[0], 5);
    SetI4(destinations[1], 6);
    DWORD cycle = 0;
    auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ++cycle;
            PdOpcCommLayerBase::ReadItems(sources, 2, cycle);
            PdOpcCommLayerBase::WriteItems(destinations, 2, cycle);
        }
    };
    const std::string refusedRead = "RixItem Typo (MAIN.cuont): symbol refused by the controller (Error 0x00000710)";
    const std::string refusedWrite = "RixItem Typo2 (MAIN.cuont2): symbol refused by the controller (Error 0x00000710)";
    cycles(3);
    EXPECT_EQ(1u, log.LineCount(refusedRead)) << log.Text();
    EXPECT_EQ(1u, log.LineCount(refusedWrite)) << log.Text();
    EXPECT_EQ(3u, log.LineCount("Rix sum req : failed to read item 1 (Typo) Error 0x00000710")) << log.Text();
    EXPECT_EQ(3u, log.LineCount("Rix sum write req : failed to write item 1 (Typo2) Error 0x00000710"));
    EXPECT_EQ(ReadText(sources[0]), "7");

    // A restart loses the link once, here while an item that has no handle yet asks for its own: every handle
    // is fetched again, and the link's failure is no answer about any name.
    plc.Restart();
    CPdOpcItem* late[] = {rig.Item(server, "C", "MAIN.a", "INT")};
    SetI4(late[0], 8);
    PdOpcCommLayerBase::WriteItems(late, 1, ++cycle);
    cycles(2);
    EXPECT_EQ(1u, log.LineCount(refusedRead)) << log.Text();
    EXPECT_EQ(std::string::npos, log.Text().find("known to the controller again")) << log.Text();

    // The controller's program is corrected: both symbols are known again, each said once.
    plc.AddSymbol("MAIN.cuont", 3, {9, 0});
    plc.AddSymbol("MAIN.cuont2", 4, {0, 0});
    cycles(3);
    EXPECT_EQ(1u, log.LineCount("RixItem Typo (MAIN.cuont): symbol known to the controller again")) << log.Text();
    EXPECT_EQ(1u, log.LineCount("RixItem Typo2 (MAIN.cuont2): symbol known to the controller again")) << log.Text();
    EXPECT_EQ(ReadText(sources[1]), "9");
    EXPECT_EQ(HexOf(plc.Value(4)), "06 00");
    EXPECT_EQ(1u, log.LineCount(refusedRead));
    for (const char* known : {"RixItem A (", "RixItem B (", "RixItem C ("})
        EXPECT_EQ(std::string::npos, log.Text().find(known)) << "a known symbol is never named\n" << log.Text();
}

// A refused sum read is logged with its result and the line's trailing blank; the values stay unread.
TEST_F(CommLayerTest, RefusedSumReadIsLoggedWithItsResult) {
    SymbolController plc("5.1.0.0.22.1:851");
    plc.AddSymbol("MAIN.a", 1, {7, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.22.1", "851");
    CPdOpcItem* items[] = {rig.Item(server, "A", "MAIN.a", "INT")};
    PdOpcCommLayerBase::ReadItems(items, 1, 1);
    ASSERT_EQ(ReadText(items[0]), "7");
    plc.FailGroup(0xF080, 0x705);
    PdOpcCommLayerBase::ReadItems(items, 1, 2);
    EXPECT_TRUE(log.HasLine("Rix sum req failed 0x705 ")) << log.Text();
    EXPECT_EQ(ReadText(items[0]), "-");
}

// An item of neither kind is logged (by reads and writes alike, in the same words) and left out; the items
// beside it are exchanged as ever.
TEST_F(CommLayerTest, ItemOfNoKnownKindIsLoggedAndLeftOut) {
    SymbolController plc("5.1.0.0.22.2:851");
    plc.AddSymbol("MAIN.a", 1, {7, 0});
    CPdOpcServerRix* server = rig.Server("PLC", "5.1.0.0.22.2", "851");
    CPdOpcItem* bare = new CPdOpcItem;  // the base alone has kind 0
    bare->AddRef();
    CPdOpcItem* items[] = {bare, rig.Item(server, "A", "MAIN.a", "INT")};
    const std::string line = "PdOpcCommLayerBase::WriteItems() unsupported itemtype (0)";
    auto times = [&] { return log.LineCount(line); };
    PdOpcCommLayerBase::ReadItems(items, 2, 1);
    EXPECT_EQ(1u, times()) << log.Text();
    EXPECT_EQ(ReadText(items[1]), "7");
    SetI4(items[1], 9);
    PdOpcCommLayerBase::WriteItems(items, 2, 2);
    EXPECT_EQ(2u, times()) << log.Text();
    EXPECT_EQ(HexOf(plc.Value(1)), "09 00");
    bare->Release();
}

}  // namespace
