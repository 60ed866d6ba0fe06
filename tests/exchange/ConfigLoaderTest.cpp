// Loading clientconfig.xml: what is made from which elements and attributes, in which order it is logged, and
// what a missing, cut-off, malformed or DTD-carrying file leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "core/CPdOpcClientConfig.h"
#include "core/Doubles.h"
#include "exchange/CPdOpcGroupAtoB.h"
#include "exchange/CPdOpcItemRix.h"
#include "exchange/CPdOpcServerRix.h"
#include "exchange/SymbolController.h"
#include "opcua/CPdOpcItemUa.h"
#include "opcua/CPdOpcServerUa.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"
#include "platform/sax/SaxReader.h"
#include "plccommands/LogCapture.h"
#include "rixsim/RixSimController.h"
#include "support/Wait.h"

namespace {

// Views of protected members, for the checks.
struct GroupView : CPdOpcGroupAtoB {
    // The pointer's type names a member of CPdOpcGroupAtoB, not of GroupView, so
    // group->*GroupView::pairs reads the protected pair list of any real group object without a
    // cast. GroupView itself is never instantiated.
    static constexpr auto pairs = &GroupView::m_pairs;
    static constexpr auto owner = &GroupView::m_pOwner;
};
// The same approach for the server base: ServerView::timeSuspend reads m_dwTimeSuspend from a
// CPdOpcServerUa through its CPdOpcServer base.
struct ServerView : CPdOpcServer {
    static constexpr auto timeSuspend = &ServerView::m_dwTimeSuspend;
};

// The policy URI a session gets when the file gives no SecurityPolicy. The connection-release test
// also passes it to Configure.
const char kPolicyNone[] = "http://opcfoundation.org/UA/SecurityPolicy#None";

// One case of a file the reader cannot finish. It holds the Load lines expected before the reader
// stops, and the position and reason that ErrorLine turns into the one expected "Config file"
// line.
struct BrokenFile {
    const char* name;
    const char* xml;
    std::vector<std::string> loaded;  // the Load lines
    const char* error;                // where the reader stopped and why
};

std::string ErrorLine(const std::string& error) {
    return "Config file error at " + error + "; only what came before it was loaded";
}

class ConfigLoaderTest : public ::testing::Test {
protected:
    // Controllers are reached through the test program's route table (RouteBook) and the client factory; an
    // address without a route fails to connect at once.
    void SetUp() override { pdtest::UseExchangeLink(); }

    // The file is rewritten under the same name on each call. A test that loads twice therefore
    // reads only the second text, into the same config object.
    HRESULT Load(const std::string& xml) {
        pdtest::WriteFileBytes(dir.File("clientconfig.xml"), xml);
        return config.LoadCurrentConfigXML(pdtest::Widen(dir.File("clientconfig.xml")));
    }

    // The loader's "Load ..." lines in the order logged.
    std::vector<std::string> LoadLines() const {
        std::vector<std::string> lines;
        // Reads the fixture-wide capture, so within one test it also includes lines from every
        // earlier Load. Tests that load once per case use a fresh LogCapture instead.
        for (const std::string& line : pdtest::SplitCrLf(log.Text())) {
            if (line.compare(0, 5, "Load ") == 0) lines.push_back(line);
        }
        return lines;
    }

    // The loader's lines about the file itself and about the pairs of its groups.
    static std::vector<std::string> ConfigLines(const LogCapture& capture) {
        std::vector<std::string> lines;
        for (const std::string& line : pdtest::SplitCrLf(capture.Text())) {
            // Keeps the "Config file ..." lines (missing, unreadable or broken file) and the
            // per-pair complaints, which carry ": ItemPair " after the group's name, as in "Group
            // G1: ItemPair names unknown item ...".
            if (line.compare(0, 12, "Config file ") == 0 || line.find(": ItemPair ") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    // Each file is loaded in turn, with a log of its own: the Load lines and the lines about the file.
    template <size_t N>
    void ExpectLoadedAndReported(const BrokenFile (&files)[N]) {
        for (const BrokenFile& c : files) {
            SCOPED_TRACE(c.name);
            // Constructed before the load, so it holds only this case's lines, while the config
            // object is reused from case to case.
            LogCapture fresh;
            EXPECT_EQ(S_OK, Load(c.xml));
            std::vector<std::string> loaded;
            for (const std::string& line : pdtest::SplitCrLf(fresh.Text()))
                if (line.compare(0, 5, "Load ") == 0) loaded.push_back(line);
            EXPECT_EQ(c.loaded, loaded);
            // Each broken file yields exactly one report line, the error line, and no complaints
            // about pairs.
            EXPECT_EQ((std::vector<std::string>{ErrorLine(c.error)}), ConfigLines(fresh));
        }
    }

    std::vector<std::string> GroupNames() {
        std::vector<std::string> names;
        // CopyGroups hands out one reference per group, which is released here once the name is
        // copied. The names come back in the order the groups were filed.
        for (CPdOpcGroup* group : config.CopyGroups()) {
            names.push_back(group->GetName());
            group->Release();
        }
        return names;
    }

    CPdOpcGroupAtoB* FirstGroup() {
        std::vector<CPdOpcGroup*> groups = config.CopyGroups();
        // The static_cast relies on every group made from these files being of Type 1, the only
        // kind the loader files in these tests.
        for (CPdOpcGroup* group : groups) group->Release();  // the configuration keeps them
        return groups.empty() ? nullptr : static_cast<CPdOpcGroupAtoB*>(groups[0]);
    }

    std::vector<std::string> SessionNames() {
        std::vector<std::string> names;
        // Handles are handed out from 1 upward; the tests register only a few.
        for (DWORD handle = 1; handle <= 16; ++handle) {
            // FindConnection gives a plain pointer without a reference, so nothing is released
            // here, unlike FindConnectionRef.
            if (CPdOpcServerUa* session = config.FindConnection(handle)) names.push_back(session->GetName());
        }
        return names;
    }

    // Members are destroyed in reverse order: config first, then the log capture, then the
    // temporary folder that holds clientconfig.xml.
    pdtest::TempDir dir;
    LogCapture log;
    CPdOpcClientConfig config;
};

TEST_F(ConfigLoaderTest, LoadsTheExampleAndLogsInDocumentOrder) {
    // The simulated controller holds two symbols, one INT and one STRING, matching the RixItems in
    // the file below.
    RixSimSymbols symbols;
    std::string problem;
    ASSERT_TRUE(symbols.Load("MAIN.a INT 1\nMAIN.b STRING hi\n", problem));
    RixSimController controller({{5, 12, 34, 56, 1, 1}, 851}, std::move(symbols));
    ASSERT_TRUE(controller.Listening());
    // The route maps the file's NetId and Port to the simulator's local TCP port, so the RixServer
    // read from the file reaches this controller.
    pdtest::RouteBook::Instance().Set("5.12.34.56.1.1:851", controller.TcpPort());

    ASSERT_EQ(S_OK, Load(R"(<?xml version="1.0" encoding="utf-8"?>
<UATRConfig>
  <UaSession SessionId="Plant" Url="opc.tcp://127.0.0.1:48010" TimeSuspend="5000" MessageSecurityMode="Sign"
             SecurityPolicy="http://opcfoundation.org/UA/SecurityPolicy#Basic256">
    <UaItem ItemId="UaA" NodeId="Demo.A" Namespace="urn:demo"/>
    <UaItem ItemId="UaB" NodeId="1001" NodeIdType="Numeric" Namespace="urn:demo"/>
  </UaSession>
  <RixServer ServerId="Plc1" NetId="5.12.34.56.1.1" Port="851">
    <RixItem ItemId="RixA" Name="MAIN.a" Type="INT"/>
    <RixItem ItemId="RixB" Name="MAIN.b" Type="STRING"/>
  </RixServer>
  <Group Type="1" Id="G1" Interval="250">
    <ItemPair Item1="UaA" Item2="RixA"/>
    <ItemPair Item1="RixB" Item2="UaB"/>
  </Group>
</UATRConfig>
)"));
    // Each element is logged when it closes. Items therefore come before the session or server
    // that holds them, and the order follows closing tags, not opening tags.
    EXPECT_EQ((std::vector<std::string>{"Load UaItem : UaA", "Load UaItem : UaB", "Load UaSession : Plant",
                                        "Load RixItem : RixA", "Load RixItem : RixB", "Load RixServer : Plc1",
                                        "Load Group : G1"}),
              LoadLines());

    ASSERT_EQ((std::vector<std::string>{"Plant"}), SessionNames());
    CPdOpcServerUa* session = config.FindConnection(1);
    EXPECT_EQ("opc.tcp://127.0.0.1:48010", session->GetUrl());
    EXPECT_EQ("http://opcfoundation.org/UA/SecurityPolicy#Basic256", session->GetSecurityPolicy());
    // MessageSecurityMode "Sign" is stored as 2 in OPC UA numbering, where 1 is None, the default
    // seen in the next test.
    EXPECT_EQ(2u, session->GetMessageSecurityMode());
    EXPECT_EQ(5000u, session->*ServerView::timeSuspend);

    for (const char* name : {"UaA", "UaB", "RixA", "RixB"}) EXPECT_NE(nullptr, config.FindItemByName(name)) << name;
    // An item records the session it was read inside, here the one session, which has handle 1.
    EXPECT_EQ(session, config.FindItemByName("UaB")->GetServer());
    auto* rixB = static_cast<CPdOpcItemRix*>(config.FindItemByName("RixB"));
    EXPECT_EQ("MAIN.b", rixB->GetSymbolName());
    EXPECT_EQ(30u, rixB->GetType());
    auto* server = static_cast<CPdOpcServerRix*>(rixB->GetServer());
    EXPECT_EQ("Plc1", server->GetName());
    PdRixAddr addr = server->GetAddr();
    // The address is checked as six raw bytes plus the port taken from the file.
    EXPECT_EQ(0, std::memcmp(addr.netId, "\x05\x0c\x22\x38\x01\x01", 6));
    EXPECT_EQ(851, addr.port);
    // The server asked for its controller connection while it was read.
    EXPECT_TRUE(pdtest::WaitUntil([&] { return controller.ConnectionsAccepted() == 1; }, std::chrono::seconds(30)))
        << log.Text();
    // GetConnection hands out a counted reference, so it is released after the check.
    IPdRixConnection* connection = server->GetConnection();
    EXPECT_NE(nullptr, connection);
    if (connection != nullptr) connection->Release();

    CPdOpcGroupAtoB* group = FirstGroup();
    ASSERT_NE(nullptr, group);
    EXPECT_EQ("G1", group->GetName());
    EXPECT_EQ(1u, group->GetType());
    EXPECT_EQ(250u, group->m_dwInterval);
    // The group's owner is the configuration that read it.
    EXPECT_EQ(&config, group->*GroupView::owner);
    const std::vector<ItemPair*>& pairs = group->*GroupView::pairs;
    ASSERT_EQ(2u, pairs.size());
    // Pairs keep document order and the item names exactly as written. A pair may go from either
    // kind of item to the other.
    EXPECT_EQ("UaA", pairs[0]->m_strItem1);
    EXPECT_EQ("RixA", pairs[0]->m_strItem2);
    EXPECT_EQ("RixB", pairs[1]->m_strItem1);
    EXPECT_EQ("UaB", pairs[1]->m_strItem2);
    // A clean file produces no "Config file" line and no complaint about a pair.
    EXPECT_TRUE(ConfigLines(log).empty()) << log.Text();
}

TEST_F(ConfigLoaderTest, MissingAttributesTakeTheirDefaults) {
    // Every element is present but its attributes are left out. The RixItem alone gets an id, so
    // that it can be looked up.
    ASSERT_EQ(S_OK, Load("<UATRConfig><UaSession><UaItem/></UaSession><RixServer><RixItem ItemId=\"r\"/></RixServer>"
                         "<Group Type=\"1\"><ItemPair/></Group></UATRConfig>"));
    CPdOpcServerUa* session = config.FindConnection(1);
    ASSERT_NE(nullptr, session);
    EXPECT_EQ("", session->GetName());
    EXPECT_EQ("opc.tcp://localhost:4840", session->GetUrl());
    EXPECT_EQ(kPolicyNone, session->GetSecurityPolicy());
    EXPECT_EQ(1u, session->GetMessageSecurityMode());
    EXPECT_EQ(30000u, session->*ServerView::timeSuspend);
    // A UaItem without ItemId is still indexed, under the empty name.
    EXPECT_NE(nullptr, config.FindItemByName(""));
    auto* item = static_cast<CPdOpcItemRix*>(config.FindItemByName("r"));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("", item->GetSymbolName());
    EXPECT_EQ(0u, item->GetType());
    auto* server = static_cast<CPdOpcServerRix*>(item->GetServer());
    EXPECT_EQ("", server->GetName());
    PdRixAddr addr = server->GetAddr();
    // The controller address a RixServer gets with neither NetId nor Port, with port 801.
    EXPECT_EQ(0, std::memcmp(addr.netId, "\x7f\x00\x00\x00\x00\x01", 6));
    EXPECT_EQ(801, addr.port);
    CPdOpcGroupAtoB* group = FirstGroup();
    ASSERT_NE(nullptr, group);
    EXPECT_EQ("", group->GetName());
    // The interval falls back to 1000 only when Interval is absent. The next test shows that an
    // explicit "0" stays 0.
    EXPECT_EQ(1000u, group->m_dwInterval);
    ASSERT_EQ(1u, (group->*GroupView::pairs).size());
    // A pair without Item1 is still kept, with an empty name.
    EXPECT_EQ("", (group->*GroupView::pairs)[0]->m_strItem1);
}

TEST_F(ConfigLoaderTest, NumbersAreReadAsTheCLibraryReadsThem) {
    // Values are read like strtoul: leading blanks and a sign are accepted, digits are read up to
    // the first non-digit, and no digits at all give 0.
    ASSERT_EQ(S_OK, Load("<UATRConfig><UaSession SessionId=\"a\" TimeSuspend=\" 42x\"/>"
                         "<UaSession SessionId=\"b\" TimeSuspend=\"none\"/>"
                         "<Group Type=\" +1\" Id=\"zero\" Interval=\"0\"/>"
                         "<Group Type=\"1\" Id=\"text\" Interval=\"soon\"/>"
                         "<Group Type=\"1.9\" Id=\"fraction\" Interval=\"75ms\"/><Group Type=\"x\" Id=\"no\"/>"
                         "</UATRConfig>"));
    // " 42x" gives 42 and "none" gives 0.
    EXPECT_EQ(42u, config.FindConnection(1)->*ServerView::timeSuspend);
    EXPECT_EQ(0u, config.FindConnection(2)->*ServerView::timeSuspend);
    std::vector<CPdOpcGroup*> groups = config.CopyGroups();
    // Type " +1" and Type "1.9" both read as 1, so groups zero, text and fraction are made. Type
    // "x" reads as 0, so group "no" is not.
    ASSERT_EQ(3u, groups.size());
    // Interval "0" and "soon" both give 0, and "75ms" gives 75.
    EXPECT_EQ(0u, groups[0]->m_dwInterval);
    EXPECT_EQ(0u, groups[1]->m_dwInterval);
    EXPECT_EQ(75u, groups[2]->m_dwInterval);
    for (CPdOpcGroup* group : groups) group->Release();
}

TEST_F(ConfigLoaderTest, GroupsOfAnotherTypeAreNotMadeAndTheirPairsIgnored) {
    ASSERT_EQ(S_OK, Load("<UATRConfig><Group Type=\"2\" Id=\"two\"><ItemPair Item1=\"a\" Item2=\"b\"/></Group>"
                         "<Group Id=\"none\"><ItemPair Item1=\"a\" Item2=\"b\"/></Group>"
                         "<Group Type=\"1\" Id=\"one\"/><UaSession SessionId=\"after\"/></UATRConfig>"));
    // Groups of Type 2 and without Type are skipped. Their pairs do not spill into the later group
    // "one", which stays empty.
    EXPECT_EQ((std::vector<std::string>{"one"}), GroupNames());
    EXPECT_TRUE((FirstGroup()->*GroupView::pairs).empty());
    // A session after the skipped groups still loads and is logged.
    EXPECT_EQ((std::vector<std::string>{"after"}), SessionNames());
    EXPECT_EQ((std::vector<std::string>{"Load Group : one", "Load UaSession : after"}), LoadLines());
}

TEST_F(ConfigLoaderTest, UnknownElementsAreTransparentAndMisplacedOnesIgnored) {
    ASSERT_EQ(S_OK, Load(R"(<UATRConfig>
  <UaItem ItemId="loose"/>
  <uasession SessionId="lower"><UaItem ItemId="inLower"/></uasession>
  <UaSession SessionId="S">
    <Folder><Deeper><UaItem ItemId="wrapped"/></Deeper></Folder>
    <UaSession SessionId="inner"/>
    <UaItem ItemId="i1"><UaItem ItemId="nested"/></UaItem>
  </UaSession>
  <RixServer ServerId="R"><UaSession SessionId="inServer"/><RixItem ItemId="r1"/></RixServer>
  <Group Type="1" Id="G"><UaItem ItemId="inGroup"/><Wrap><ItemPair Item1="i1" Item2="r1"/></Wrap></Group>
  <Other><UaSession SessionId="inOther"/></Other>
</UATRConfig>)"));
    // Unknown elements such as Folder, Deeper, Wrap, Other and the lowercase uasession pass their
    // children through as if absent. A known element in a wrong place, such as a session inside a
    // session or server, or an item inside an item or group, is dropped with its contents.
    EXPECT_EQ((std::vector<std::string>{"Load UaItem : wrapped", "Load UaItem : i1", "Load UaSession : S",
                                        "Load RixItem : r1", "Load RixServer : R", "Load Group : G",
                                        "Load UaSession : inOther"}),
              LoadLines());
    EXPECT_EQ((std::vector<std::string>{"S", "inOther"}), SessionNames());
    // "loose" and "inLower" end up directly under the root, "nested" sits inside another item, and
    // "inGroup" sits inside a group. None of them is indexed.
    for (const char* name : {"loose", "inLower", "nested", "inGroup"}) EXPECT_EQ(nullptr, config.FindItemByName(name));
    // "wrapped" belongs to S through Folder and Deeper. S has handle 1 because it was the first
    // session filed.
    EXPECT_EQ(config.FindConnection(1), config.FindItemByName("wrapped")->GetServer());
    // The pair inside Wrap still reaches group G.
    ASSERT_EQ(1u, (FirstGroup()->*GroupView::pairs).size());
}

TEST_F(ConfigLoaderTest, ANestedRootKeepsItsEntryUntilTheEnd) {
    // The inner UATRConfig's entry stays: the session still leaves exactly its own entry, is filed, and what
    // follows it counts as standing in a root.
    ASSERT_EQ(S_OK, Load("<Top><UaSession SessionId=\"S\"><UATRConfig/></UaSession><RixServer ServerId=\"R\"/></Top>"));
    // Neither S nor R is logged in the no-root test below, so here the inner root is what lets
    // both be filed.
    EXPECT_EQ((std::vector<std::string>{"Load UaSession : S", "Load RixServer : R"}), LoadLines());
}

TEST_F(ConfigLoaderTest, NamesAreCaseSensitiveAndPrefixesAreIgnored) {
    ASSERT_EQ(S_OK, Load(R"(<c:UATRConfig xmlns:c="urn:config" xmlns:a="urn:attributes" xmlns:b="urn:other">
  <c:UaSession a:SessionId="S" a:Url="opc.tcp://first:1" b:Url="opc.tcp://second:2" url="opc.tcp://lower:3"/>
  <UaSession sessionid="lower"/>
</c:UATRConfig>)"));
    // Elements and attributes match by local name: c:UaSession counts as UaSession and a:SessionId
    // as SessionId. The lowercase sessionid does not match, so the second session's name is empty.
    EXPECT_EQ((std::vector<std::string>{"S", ""}), SessionNames());
    // Of the two prefixed Url attributes, the first in the tag is taken, and the lowercase url is
    // not read.
    EXPECT_EQ("opc.tcp://first:1", config.FindConnection(1)->GetUrl());
}

TEST_F(ConfigLoaderTest, TwoSessionsWithOneSessionIdGetTwoHandles) {
    ASSERT_EQ(S_OK, Load("<UATRConfig><UaSession SessionId=\"S\"><UaItem ItemId=\"x\"/></UaSession>"
                         "<UaSession SessionId=\"S\"><UaItem ItemId=\"x\"/><UaItem ItemId=\"x\"/></UaSession>"
                         "</UATRConfig>"));
    // Sessions are not merged by SessionId: the two get handles 1 and 2.
    EXPECT_EQ((std::vector<std::string>{"S", "S"}), SessionNames());
    // The first item of a name wins, also across sessions; the refused duplicate is still logged.
    EXPECT_EQ(config.FindConnection(1), config.FindItemByName("x")->GetServer());
    // Three "UaItem : x" lines are logged, although only the first item is indexed.
    EXPECT_EQ((std::vector<std::string>{"Load UaItem : x", "Load UaSession : S", "Load UaItem : x", "Load UaItem : x",
                                        "Load UaSession : S"}),
              LoadLines());
}

TEST_F(ConfigLoaderTest, PairsNamingUnknownItemsAreLoggedOnceTheWholeFileIsIndexed) {
    ASSERT_EQ(S_OK, Load(R"(<UATRConfig>
  <Group Type="1" Id="G1">
    <ItemPair Item1="a" Item2="later"/>
    <ItemPair Item1="typo" Item2="a"/>
    <ItemPair Item2="a"/>
  </Group>
  <UaSession SessionId="S"><UaItem ItemId="a"/><UaItem ItemId="later"/></UaSession>
  <Group Type="1" Id="G2"><ItemPair Item1="later" Item2="A"/></Group>
  <Group Type="2" Id="NotMade"><ItemPair Item1="x" Item2="y"/></Group>
</UATRConfig>)"));
    // Only names that fail to resolve are reported. "later" resolves although it is declared after
    // G1. A missing Item1 is reported as "". "A" does not match "a". The pairs of the unmade group
    // are never checked.
    EXPECT_EQ((std::vector<std::string>{"Group G1: ItemPair names unknown item \"typo\"",
                                        "Group G1: ItemPair names unknown item \"\"",
                                        "Group G2: ItemPair names unknown item \"A\""}),
              ConfigLines(log));
    EXPECT_EQ(3u, (FirstGroup()->*GroupView::pairs).size()) << "the pairs stay, to be tried in every cycle";
}

TEST_F(ConfigLoaderTest, NothingIsFiledWithoutARoot) {
    // Config is not the root, so the same elements inside it are neither filed nor logged.
    ASSERT_EQ(S_OK, Load("<Config><UaSession SessionId=\"S\"/><Group Type=\"1\" Id=\"G\"/></Config>"));
    EXPECT_TRUE(SessionNames().empty());
    EXPECT_TRUE(GroupNames().empty());
    EXPECT_TRUE(LoadLines().empty());
}

struct UnreadableFile {
    const char* name;
    std::string path;
    std::string line;  // what is logged about it, after the file's path
};

TEST_F(ConfigLoaderTest, AFileThatCannotBeReadLoadsNothingAndIsLogged) {
    pdtest::WriteFileBytes(dir.File("locked.xml"), "<UATRConfig><UaSession SessionId=\"S\"/></UATRConfig>");
    // Share mode 0 makes the loader's own open fail with a sharing violation for as long as this
    // handle stays open.
    HANDLE locked = CreateFileW(pdtest::Widen(dir.File("locked.xml")).c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    // The Win32 codes are file not found (0x80070002), path not found (0x80070003), access denied
    // for a folder (0x80070005) and sharing violation (0x80070020).
    const UnreadableFile cases[] = {
        {"missing file", dir.File("absent.xml"), " is missing (0x80070002)"},
        {"missing folder", dir.File("absent/clientconfig.xml"), " is missing (0x80070003)"},
        {"a folder", dir.Path(), " cannot be read (0x80070005)"},
        {"opened elsewhere without sharing", dir.File("locked.xml"), " cannot be read (0x80070020)"},
    };
    for (const UnreadableFile& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture fresh;
        CPdOpcClientConfig other;
        // A file that cannot be read still returns S_OK; the failure shows only in the log and in
        // the empty configuration.
        EXPECT_EQ(S_OK, other.LoadCurrentConfigXML(pdtest::Widen(c.path)));
        EXPECT_EQ(nullptr, other.FindConnection(1));
        EXPECT_EQ((std::vector<std::string>{"Config file " + c.path + c.line}), ConfigLines(fresh));
    }
    CloseHandle(locked);
}

TEST_F(ConfigLoaderTest, BrokenFilesKeepWhatWasClosedBeforeTheErrorAndLogTheError) {
    // In the first case, R and G are filed, and i is logged when its tag closes, but S never
    // closes, so neither S nor i is kept. In the mismatched case, G is still open when the error
    // hits, so it is not filed.
    const BrokenFile cases[] = {
        {"cut inside a session",
         "<UATRConfig><RixServer ServerId=\"R\"/><Group Type=\"1\" Id=\"G\"/>"
         "<UaSession SessionId=\"S\"><UaItem ItemId=\"i\"/>",
         {"Load RixServer : R", "Load Group : G", "Load UaItem : i"}, "line 1, column 107: no element found"},
        {"cut inside a tag", "<UATRConfig><UaSession SessionId=\"A\"/><UaSession SessionId=\"B",
         {"Load UaSession : A"}, "line 1, column 39: unclosed token"},
        {"mismatched end tag",
         "<UATRConfig>\n  <UaSession SessionId=\"A\"/>\n  <Group Type=\"1\" Id=\"G\"></UaSession>",
         {"Load UaSession : A"}, "line 3, column 28: mismatched tag"},
        {"undeclared entity", "<UATRConfig><UaSession SessionId=\"A\"/><UaSession SessionId=\"&x;\"/></UATRConfig>",
         {"Load UaSession : A"}, "line 1, column 39: undefined entity"},
        {"garbage", "\x01\xff<<<", {}, "line 1, column 1: not well-formed (invalid token)"},
        {"empty", "", {}, "line 1, column 1: no element found"},
    };
    ExpectLoadedAndReported(cases);
    EXPECT_EQ(nullptr, config.FindItemByName("i")) << "an item of an unfiled session is not indexed";
}

// One line after the load says what the file gave, so that a file that gave nothing (cut off, or written
// without its root) does not pass for one that loaded.
TEST_F(ConfigLoaderTest, WhatWasLoadedIsSummedUpInOneLine) {
    struct Case {
        const char* name;
        const char* xml;
        const char* line;
    };
    // "whole" counts S and T, R, G and H, and three pairs. In the second case only r/u names two
    // known items. In "cut inside a later session", S never closes and the pair's names a and b
    // are unknown, so both counts are 0.
    const Case cases[] = {
        {"whole",
         "<UATRConfig><UaSession SessionId=\"S\"><UaItem ItemId=\"u\"/></UaSession><UaSession SessionId=\"T\"/>"
         "<RixServer ServerId=\"R\"><RixItem ItemId=\"r\"/></RixServer><Group Type=\"1\" Id=\"G\">"
         "<ItemPair Item1=\"u\" Item2=\"r\"/><ItemPair Item1=\"r\" Item2=\"u\"/></Group>"
         "<Group Type=\"1\" Id=\"H\"><ItemPair Item1=\"u\" Item2=\"r\"/></Group></UATRConfig>",
         "Config loaded: sessions 2, controllers 1, groups 2, item pairs 3"},
        {"pairs that name unknown items, which never take part in a cycle",
         "<UATRConfig><UaSession SessionId=\"S\"><UaItem ItemId=\"u\"/></UaSession>"
         "<RixServer ServerId=\"R\"><RixItem ItemId=\"r\"/></RixServer><Group Type=\"1\" Id=\"G\">"
         "<ItemPair Item1=\"u\" Item2=\"Ua.Levl\"/><ItemPair Item1=\"r\" Item2=\"u\"/>"
         "<ItemPair Item1=\"x\" Item2=\"r\"/></Group></UATRConfig>",
         "Config loaded: sessions 1, controllers 1, groups 1, item pairs 1"},
        {"cut inside its first session",
         "<UATRConfig>\n  <UaSession SessionId=\"S\" Url=\"opc.tcp://127.0.0.1:4840\">\n"
         "    <UaItem ItemId=\"u\" NodeId=\"Tank.Le",
         "Config loaded: nothing (sessions 0, controllers 0, groups 0, item pairs 0)"},
        {"cut inside a later session",
         "<UATRConfig><RixServer ServerId=\"R\"/><Group Type=\"1\" Id=\"G\"><ItemPair Item1=\"a\" Item2=\"b\"/>"
         "</Group><UaSession SessionId=\"S\">",
         "Config loaded: sessions 0, controllers 1, groups 1, item pairs 0"},
        {"no root", "<Config><UaSession SessionId=\"S\"/></Config>",
         "Config loaded: nothing (sessions 0, controllers 0, groups 0, item pairs 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture fresh;
        EXPECT_EQ(S_OK, Load(c.xml));
        std::vector<std::string> lines;
        for (const std::string& line : pdtest::SplitCrLf(fresh.Text()))
            if (line.compare(0, 14, "Config loaded:") == 0) lines.push_back(line);
        // Exactly one summary line per load; the full log is printed on mismatch.
        EXPECT_EQ(std::vector<std::string>{c.line}, lines) << fresh.Text();
    }
}

TEST_F(ConfigLoaderTest, AFileWithADocumentTypeIsRefusedWholeAndLogged) {
    // In each case the error is reported at the DOCTYPE, before the root opens. No Load line is
    // written, not even for the plain session, whether or not the entities are used.
    const BrokenFile files[] = {
        {"entity from a file",
         "<!DOCTYPE UATRConfig [<!ENTITY id SYSTEM \"/etc/hostname\">]>\n"
         "<UATRConfig><UaSession SessionId=\"&id;\"/><UaSession SessionId=\"plain\"/></UATRConfig>",
         {}, "line 1, column 22: document type declarations are not allowed"},
        {"external DTD",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE UATRConfig SYSTEM \"http://127.0.0.1:9/config.dtd\">"
         "<UATRConfig><UaSession SessionId=\"plain\"/></UATRConfig>",
         {}, "line 2, column 60: document type declarations are not allowed"},
        {"entity expansion",
         "<!DOCTYPE UATRConfig [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<UATRConfig><UaSession SessionId=\"&b;\"/></UATRConfig>",
         {}, "line 1, column 22: document type declarations are not allowed"},
    };
    ExpectLoadedAndReported(files);
    // The config holds no sessions after the last refused file.
    EXPECT_TRUE(SessionNames().empty());
}

TEST_F(ConfigLoaderTest, LoadReleasesProgramConnectionsWhileACommandFinishesOnItsOwn) {
    pdtest::Graveyard graveyard;
    // TrackedSession adds one to the graveyard's count when it is destroyed, which shows when the
    // last reference went.
    auto* opened = new pdtest::TrackedSession(&graveyard);
    DWORD handle = config.AddConnection(opened);
    ASSERT_NE(0u, handle);
    // Unlike FindConnection, this takes a reference for the caller, standing for a command still
    // using the connection.
    CPdOpcServerUa* inUse = config.FindConnectionRef(handle);  // a command working on the connection
    ASSERT_EQ(opened, inUse);

    ASSERT_EQ(S_OK, Load("<UATRConfig><UaSession SessionId=\"configured\"/></UATRConfig>"));
    // Loading drops connections the program added: the old handle no longer resolves.
    EXPECT_EQ(nullptr, config.FindConnectionRef(handle));
    EXPECT_EQ(0, graveyard.count.load()) << "still in use by the command";
    // The command's reference is now the only one left, so the object stays alive after leaving
    // the table.
    EXPECT_EQ(1u, opened->Count());
    inUse->Configure("still usable", "opc.tcp://127.0.0.1:1", kPolicyNone, "None", 0);
    EXPECT_EQ("still usable", inUse->GetName());
    // Releasing the last reference destroys the session, which the graveyard count confirms.
    inUse->Release();
    EXPECT_EQ(1, graveyard.count.load());
    EXPECT_EQ((std::vector<std::string>{"configured"}), SessionNames());
}

TEST_F(ConfigLoaderTest, ComFailuresAreLoggedAndReturned) {
    HRESULT inMta = S_OK;
    // The thread joins the multithreaded apartment before calling the loader. The loader's own COM
    // initialisation then fails with RPC_E_CHANGED_MODE, which is logged and returned instead of
    // loading.
    std::thread mta([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        inMta = config.LoadCurrentConfigXML(pdtest::Widen(dir.File("absent.xml")));
        CoUninitialize();
    });
    mta.join();
    EXPECT_EQ(RPC_E_CHANGED_MODE, inMta);
    EXPECT_TRUE(log.HasLine("CoInitializeEx( NULL, COINIT_MULTITHREADED ) failed (0x80010106)"));

    // Removing the SAX reader's factory makes its creation fail with REGDB_E_CLASSNOTREG. It is
    // registered again right after the load, before any check, so later loads use the normal
    // reader.
    PdUnregisterClass(CLSID_SAXXMLReader);
    HRESULT noReader = Load("<UATRConfig><UaSession/></UATRConfig>");
    PdRegisterClass(CLSID_SAXXMLReader, SaxXmlReaderCreate);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, noReader);
    EXPECT_TRUE(log.HasLine("Failed to create SAXXMLReader (0x80040154)"));
    // Without a reader nothing is read, so no session is made.
    EXPECT_TRUE(SessionNames().empty());
    // The apartment was left again: a later load on this thread works.
    EXPECT_EQ(S_OK, Load("<UATRConfig><UaSession/></UATRConfig>"));
    EXPECT_EQ(1u, SessionNames().size());
}

}  // namespace
