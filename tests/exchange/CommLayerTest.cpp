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
    auto times = [&] {
        const std::string text = "\n" + log.Text();  // the line may be the log's first
        size_t count = 0;
        for (size_t at = text.find("\n" + line + "\r\n"); at != std::string::npos;
             at = text.find("\n" + line + "\r\n", at + 1)) {
            ++count;
        }
        return count;
    };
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
