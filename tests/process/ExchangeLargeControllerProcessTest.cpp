// Controllers with more than one request of the link carries, end to end: the gateway process and the
// controller simulator, controller to controller (no OPC UA peer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/SimulatorProcess.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

// The controller's address in the simulator's form; the config's NetId and Port repeat its two
// parts.
const std::string kPlc = "5.12.34.57.1.1:851";

class ExchangeLargeControllerProcessTest : public ::testing::Test {
protected:
    // Runs after every test, whatever its outcome. The gateway stops before the simulator it talks
    // to.
    void TearDown() override {
        gateway.Stop();
        sim.Stop();
    }

    // `items` are RixItem elements of the one controller, `pairs` ItemPair elements of the one group.
    void StartAll(const std::string& symbols, const std::string& items, const std::string& pairs) {
        // Written before the simulator starts, since the simulator is given this file with
        // --symbols at start.
        pdtest::WriteFileBytes(gateway.Dir().File("symbols.txt"), symbols);
        ASSERT_TRUE(sim.Start({"--routes", gateway.Dir().File("rixroutes.ini"), "--controller", kPlc, "--symbols",
                               gateway.Dir().File("symbols.txt")}))
            << sim.Error();
        pdtest::WriteFileBytes(gateway.Dir().File("clientconfig.xml"),
                               "<UATRConfig><RixServer ServerId=\"Plc\" NetId=\"5.12.34.57.1.1\" Port=\"851\">" +
                                   items + "</RixServer><Group Type=\"1\" Id=\"Copy\" Interval=\"100\">" + pairs +
                                   "</Group></UATRConfig>");
        // The gateway starts last, once the controller it is configured for is running.
        ASSERT_TRUE(gateway.Start(pdtest::FreeLoopbackPort())) << gateway.Log();
    }

    std::string Get(const std::string& name) { return sim.Ask("get " + kPlc + " " + name); }
    // Polls the simulator until the symbol reads "value <value>". On timeout, the failure shows
    // the last answer and the gateway log.
    bool WaitFor(const std::string& name, const std::string& value, std::chrono::milliseconds timeout = 120s) {
        bool seen = pdtest::WaitUntil([&] { return Get(name) == "value " + value; }, timeout);
        if (!seen) ADD_FAILURE() << name << ": " << Get(name) << " for " << value << "\n" << gateway.Log();
        return seen;
    }
    // Counts occurrences, overlapping ones too, since each search resumes one past the last match:
    // "aa" occurs twice in "aaa".
    size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    pdtest::GatewayProcess gateway;
    pdtest::SimulatorProcess sim;
};

TEST_F(ExchangeLargeControllerProcessTest, ThirteenThousandStringItemsFlowBothWays) {
    const int count = 13000;
    std::ostringstream symbols, items, pairs;
    for (int i = 0; i < count; ++i) {
        // Each IN.Si starts as "ini", and OUT.Si is given no value, so the wait for "ini" succeeds
        // only through a copy.
        symbols << "IN.S" << i << " STRING(80) in" << i << "\nOUT.S" << i << " STRING(80)\n";
        items << "<RixItem ItemId=\"In" << i << "\" Name=\"IN.S" << i << "\" Type=\"STRING\"/>"
              << "<RixItem ItemId=\"Out" << i << "\" Name=\"OUT.S" << i << "\" Type=\"STRING\"/>";
        pairs << "<ItemPair Item1=\"In" << i << "\" Item2=\"Out" << i << "\"/>";
    }
    StartAll(symbols.str(), items.str(), pairs.str());
    // The sum read's answer (4 + 80 bytes an item) is cut after 12483 items.
    for (int i : {0, 12482, 12483, count - 1})
        ASSERT_TRUE(WaitFor("OUT.S" + std::to_string(i), "in" + std::to_string(i)));
    // Changes the last and the first item, which fall in different sum reads.
    ASSERT_EQ(sim.Ask("set " + kPlc + " IN.S12999 changed"), "ok");
    ASSERT_EQ(sim.Ask("set " + kPlc + " IN.S0 also changed"), "ok");
    EXPECT_TRUE(WaitFor("OUT.S12999", "changed"));
    EXPECT_TRUE(WaitFor("OUT.S0", "also changed"));

    // A later cycle: two sum reads (12483 and 517 items) and one sum write of all.
    ASSERT_EQ(sim.Ask("clear " + kPlc), "ok");
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Declared outside the lambda so that the failure message shows the last list fetched.
    std::vector<std::string> requests;
    EXPECT_TRUE(pdtest::WaitUntil(
        [&] {
            requests = sim.Command("requests " + kPlc);
            // 12483 items at 84 bytes each make 1048572, the most that fits in the 1048576 a
            // request may carry; 12484 would need 1048656. The 517 items left read 43428 bytes.
            // The last number is 12 per item in both reads, and the write's 52000 is 4 per item
            // for all 13000.
            return has(requests, "0xf080 12483 1048572 149796") && has(requests, "0xf080 517 43428 6204") &&
                   std::any_of(requests.begin(), requests.end(),
                               [](const std::string& r) { return r.rfind("0xf081 13000 52000 ", 0) == 0; });
        },
        120s))
        << ::testing::PrintToString(requests);
    EXPECT_TRUE(gateway.Stop());
    EXPECT_EQ(gateway.Log().find("Rix sum req failed"), std::string::npos) << gateway.Log();
}

TEST_F(ExchangeLargeControllerProcessTest, ItemNameBeyondTheLinksLimitLeavesTheOtherItemsFlowing) {
    // 2097152 bytes, twice the 1048576 that one request may carry.
    const std::string hugeName(2 * 1024 * 1024, 'n');
    // The simulator has no symbol of that name. Huge is the source of the pair into OUT.X (initial
    // 99) and the destination of IN.Y's pair, so neither pair can move anything, while A and B
    // copy as usual.
    StartAll("IN.A INT 5\nIN.B INT 6\nIN.Y INT 8\nOUT.A INT\nOUT.B INT\nOUT.X INT 99\n",
             "<RixItem ItemId=\"A\" Name=\"IN.A\" Type=\"INT\"/><RixItem ItemId=\"Huge\" Name=\"" + hugeName +
                 "\" Type=\"INT\"/><RixItem ItemId=\"B\" Name=\"IN.B\" Type=\"INT\"/>"
                 "<RixItem ItemId=\"Y\" Name=\"IN.Y\" Type=\"INT\"/><RixItem ItemId=\"C\" Name=\"OUT.A\" Type=\"INT\"/>"
                 "<RixItem ItemId=\"D\" Name=\"OUT.B\" Type=\"INT\"/>"
                 "<RixItem ItemId=\"X\" Name=\"OUT.X\" Type=\"INT\"/>",
             "<ItemPair Item1=\"A\" Item2=\"C\"/><ItemPair Item1=\"Huge\" Item2=\"X\"/>"
             "<ItemPair Item1=\"B\" Item2=\"D\"/><ItemPair Item1=\"Y\" Item2=\"Huge\"/>");
    ASSERT_TRUE(WaitFor("OUT.A", "5"));
    ASSERT_TRUE(WaitFor("OUT.B", "6"));
    ASSERT_EQ(sim.Ask("set " + kPlc + " IN.B 7"), "ok");
    EXPECT_TRUE(WaitFor("OUT.B", "7"));
    // Several cycles later the item is still logged once; its own pairs move nothing.
    const std::string failedRead = "Rix sum req : failed to read item 1 (Huge)";
    // Waits until at least three cycles have each logged the failed read, so the once-only check
    // of the left-out line spans several cycles.
    EXPECT_TRUE(pdtest::WaitUntil([&] { return Count(gateway.Log(), failedRead) >= 3; }, 120s)) << gateway.Log();
    EXPECT_TRUE(gateway.Stop());
    const std::string log = gateway.Log();
    EXPECT_EQ(Count(log, "Rix item Huge left out: its symbol name of 2097152 bytes does not fit in one request (at "
                         "most 1048576 bytes)"),
              1u)
        << log;
    // OUT.X's only source is Huge, so it keeps its initial 99.
    EXPECT_EQ(Get("OUT.X"), "value 99");
    EXPECT_EQ(Count(log, "Rix sum req failed"), 0u) << log;
}

}  // namespace
