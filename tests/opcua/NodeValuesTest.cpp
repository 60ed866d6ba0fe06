// Node value reads and writes, namespace look-ups and item reads against the gateway peer.
#include <chrono>

#include "core/PdOpcErrorCode.h"
#include "opcua/GatewayFixture.h"
#include "opcua/NodeValues.h"
#include "platform/oleaut/VariantTestSupport.h"
#include "plccommands/LogCapture.h"
#include "support/TcpRelay.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using std::chrono::milliseconds;

// The default namespace URI for test items. The gateway peer serves it at index 3, as
// NamespaceIndexesComeFromTheServersArray expects.
const char* const kThird = "urn:pdopc:test:third";

// The result of fromString is ignored, so callers pass only texts in the "ns=..;s=.." form that
// parse.
UaNodeId Node(const char* text) {
    UaNodeId id;
    UaNodeId::fromString(text, id);
    return id;
}

// Returns a heap-allocated Ref that the caller owns; the tests wrap it in a unique_ptr, so the
// reference is released at the end of the test. With a null server, the item is named and given
// its node but belongs to no session object.
Ref<CPdOpcItemUa>* NewItem(CPdOpcServerUa* server, const char* name, const char* id, const char* type = "String",
                          const char* uri = kThird) {
    auto* item = new Ref<CPdOpcItemUa>();
    (*item)->SetName(name);
    (*item)->SetNodeId(id, type, uri);
    if (server) server->AddItem(item->get());
    return item;
}

// Fetches the item's current value with VT_UNKNOWN as the requested type and renders it as text,
// in the form "I4 42".
std::string ValueOf(CPdOpcItemUa* item) {
    Var v;
    item->GetValue(&v, VT_UNKNOWN);
    return Describe(v);
}

// The log lines about items whose node or namespace the server does not know.
std::vector<std::string> StandingLines(const LogCapture& log) {
    // Keeps only the lines that begin with the 7 characters "UaItem ", so that other log output
    // does not disturb the comparisons.
    std::vector<std::string> lines;
    for (const std::string& line : SplitCrLf(log.Text()))
        if (line.compare(0, 7, "UaItem ") == 0) lines.push_back(line);
    return lines;
}

// One scripted history of lookup results and statuses, together with the log lines that history
// must produce, in order.
struct StandingCase {
    const char* name;
    std::vector<std::pair<NamespaceLookup, OpcUa_StatusCode>> answers;  // one per read or write, in order
    std::vector<std::string> lines;                                    // after "UaItem t (<NodeId>): "
};

// Drives NoteNodeAnswer directly, without a session. For example, in the second case three
// BadNodeIdUnknown answers log one line, the first Good logs "known to the server again" and the
// second Good logs nothing. In the fourth case the status given with a Missing lookup adds no line
// of its own. NoAnswer leaves the standing unchanged, and any other Bad status counts as known.
TEST(ItemNodeStanding, ChangesAreLoggedOnceAndAnswersWithoutNewsChangeNothing) {
    using L = NamespaceLookup;
    const std::string nodeUnknown = "node unknown to the server (BadNodeIdUnknown)";
    const std::string again = "known to the server again";
    const StandingCase cases[] = {
        {"known throughout",
         {{L::Found, OpcUa_Good}, {L::Found, OpcUa_UncertainLastUsableValue}, {L::Found, OpcUa_BadTypeMismatch}},
         {}},
        {"an unknown node over many answers, then known",
         {{L::Found, OpcUa_BadNodeIdUnknown},
          {L::Found, OpcUa_BadNodeIdUnknown},
          {L::Found, OpcUa_BadNodeIdUnknown},
          {L::Found, OpcUa_Good},
          {L::Found, OpcUa_Good}},
         {nodeUnknown, again}},
        {"an invalid NodeId", {{L::Found, OpcUa_BadNodeIdInvalid}, {L::Found, OpcUa_BadNodeIdInvalid}},
         {"node unknown to the server (BadNodeIdInvalid)"}},
        {"the namespace, then the node, then known",
         {{L::Missing, OpcUa_BadNodeIdUnknown},
          {L::Missing, OpcUa_Good},
          {L::Found, OpcUa_BadNodeIdUnknown},
          {L::Found, OpcUa_Good}},
         {"namespace unknown to the server", nodeUnknown, again}},
        {"no answer says nothing",
         {{L::NoAnswer, OpcUa_BadNodeIdUnknown},
          {L::Found, OpcUa_BadNodeIdUnknown},
          {L::NoAnswer, OpcUa_Good},
          {L::Found, OpcUa_BadNodeIdUnknown}},
         {nodeUnknown}},
        {"another failure of the value means the node is known",
         {{L::Found, OpcUa_BadNodeIdUnknown}, {L::Found, OpcUa_BadTypeMismatch}},
         {nodeUnknown, again}},
    };
    // Each case gets a fresh item and log capture, so the standing of one case never carries into
    // the next.
    for (const StandingCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Ref<CPdOpcItemUa> item;
        item->SetName("t");
        item->SetNodeId("Int32", "String", kThird);
        for (const auto& answer : c.answers) item->NoteNodeAnswer(answer.first, answer.second);
        std::vector<std::string> expected;
        // The prefix names the item and shows its node in the nsu= form, built from the URI rather
        // than from an index.
        for (const std::string& line : c.lines) expected.push_back("UaItem t (nsu=urn:pdopc:test:third;s=Int32): " + line);
        EXPECT_EQ(expected, StandingLines(log));
    }
}

// Every test here uses the shared gateway peer; SetUp stops the test if the peer could not start.
// The session object is configured for security None with the short suspend time.
class NodeValuesTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        peer = Peer();
        ASSERT_NE(peer, nullptr);
        ConfigureNone(session.get(), peer->endpointUrl());
    }
    UaPeer* peer = nullptr;
    Ref<CPdOpcServerUa> session;
};

// The Uncertain node still returns S_OK with its value, so an uncertain status is not a failure of
// the read. The write both changes the server value and empties the caller's variant.
TEST_F(NodeValuesTest, ReadsAndWritesByNodeId) {
    Var value;
    ASSERT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Int32"), &value), S_OK);
    EXPECT_EQ(Describe(value), "I4 42");

    Var written;
    written.vt = VT_R8;
    written.dblVal = 7.25;
    ASSERT_EQ(WriteNodeValue(session.get(), Node("ns=3;s=Double"), &written), S_OK);
    EXPECT_EQ(written.vt, VT_EMPTY) << "the caller's value is cleared once converted";
    Var back;
    ASSERT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Double"), &back), S_OK);
    EXPECT_EQ(Describe(back), "R8 7.25");

    Var uncertain;
    EXPECT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Uncertain"), &uncertain), S_OK);
    EXPECT_EQ(Describe(uncertain), "I4 5");
}

// A failure of one value returns its own error code but keeps the same connected session and does
// not suspend it. An unknown node maps to PDOPC_E_NODE_UNKNOWN with an empty output; a text that
// cannot be converted to Int32 maps to PDOPC_E_SERVICE_FAILED.
TEST_F(NodeValuesTest, PerValueFailuresNeitherSuspendNorDisconnect) {
    Var out;
    EXPECT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=NoSuchNode"), &out), PDOPC_E_NODE_UNKNOWN);
    EXPECT_EQ(out.vt, VT_EMPTY);
    auto connected = session->GetSession();
    ASSERT_NE(connected, nullptr);

    Var text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"not a number");
    EXPECT_EQ(WriteNodeValue(session.get(), Node("ns=3;s=Int32"), &text), PDOPC_E_SERVICE_FAILED);
    Var any;
    any.vt = VT_I4;
    EXPECT_EQ(WriteNodeValue(session.get(), Node("ns=3;s=NoSuchNode"), &any), PDOPC_E_NODE_UNKNOWN);
    EXPECT_EQ(session->GetSession(), connected);
    EXPECT_FALSE(session->IsSuspended());
}

// The look-up matches the URI exactly: "THIRD" and the empty string both fail and leave the output
// at 77. A null session object, or a server that cannot be reached at port 1, gives E_UNEXPECTED.
TEST_F(NodeValuesTest, NamespaceIndexesComeFromTheServersArray) {
    DWORD index = 0;
    ASSERT_EQ(GetNamespaceIndex(session.get(), kThird, &index), S_OK);
    EXPECT_EQ(index, 3u);
    USHORT index16 = 0;
    ASSERT_EQ(GetNamespaceIndex16(session.get(), kThird, &index16), S_OK);
    EXPECT_EQ(index16, 3u);
    ASSERT_EQ(GetNamespaceIndex(session.get(), "http://opcfoundation.org/UA/", &index), S_OK);
    EXPECT_EQ(index, 0u);
    index = 77;
    EXPECT_EQ(GetNamespaceIndex(session.get(), "urn:pdopc:test:THIRD", &index), PDOPC_E_NAMESPACE_NOT_FOUND);
    EXPECT_EQ(GetNamespaceIndex(session.get(), "", &index), PDOPC_E_NAMESPACE_NOT_FOUND);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(GetNamespaceIndex(nullptr, kThird, &index), E_UNEXPECTED);

    Ref<CPdOpcServerUa> unreachable;
    ConfigureNone(unreachable.get(), "opc.tcp://127.0.0.1:1");
    EXPECT_EQ(GetNamespaceIndex(unreachable.get(), kThird, &index), E_UNEXPECTED) << "not the connect result";
}

// The node id is built when the item is added, from the session's namespace array. "42.9" with
// type Numeric becomes i=42. The type "string" in lower case leaves the numeric null identifier.
// An unknown URI or a missing session gives a null id, and namespace 0 is printed without an ns
// prefix.
TEST_F(NodeValuesTest, ItemsResolveTheirNamespaceAtEveryCall) {
    std::unique_ptr<Ref<CPdOpcItemUa>> numeric(NewItem(session.get(), "n", "42.9", "Numeric"));
    EXPECT_EQ((*numeric)->GetNodeId().toString(), "ns=3;i=42");
    std::unique_ptr<Ref<CPdOpcItemUa>> lower(NewItem(session.get(), "l", "x", "string"));
    const UaNodeId unchanged = (*lower)->GetNodeId();  // still the null identifier, in the item's namespace
    EXPECT_EQ(unchanged.identifierType(), OpcUa_IdentifierType_Numeric);
    EXPECT_EQ(unchanged.identifierNumeric(), 0u);
    std::unique_ptr<Ref<CPdOpcItemUa>> unknownUri(NewItem(session.get(), "u", "Int32", "String", "urn:unknown"));
    EXPECT_TRUE((*unknownUri)->GetNodeId().isNull());
    std::unique_ptr<Ref<CPdOpcItemUa>> orphan(NewItem(nullptr, "o", "Int32"));
    EXPECT_TRUE((*orphan)->GetNodeId().isNull());
    std::unique_ptr<Ref<CPdOpcItemUa>> zero(NewItem(session.get(), "z", "UA", "String", "http://opcfoundation.org/UA/"));
    EXPECT_EQ((*zero)->GetNodeId().toString(), "s=UA");
}

// Two session objects on one peer are each read for their own items. The stale value 1 on a2 is
// replaced by EMPTY because the node is unknown.
TEST_F(NodeValuesTest, ItemsOfTwoSessionsAreReadPerSessionAndUnknownNodesComeBackEmpty) {
    Ref<CPdOpcServerUa> other;
    ConfigureNone(other.get(), peer->endpointUrl());
    std::unique_ptr<Ref<CPdOpcItemUa>> a1(NewItem(session.get(), "a1", "Int32"));
    std::unique_ptr<Ref<CPdOpcItemUa>> b1(NewItem(other.get(), "b1", "String"));
    std::unique_ptr<Ref<CPdOpcItemUa>> a2(NewItem(session.get(), "a2", "NoSuchNode"));
    Var stale;
    stale.vt = VT_I4;
    stale.lVal = 1;
    (*a2)->SetValue(stale);
    CPdOpcItemUa* items[] = {a1->get(), b1->get(), a2->get()};
    EXPECT_EQ(ReadUaItemsByServer(items, 3), S_OK);
    EXPECT_EQ(ValueOf(a1->get()), "I4 42");
    EXPECT_EQ(ValueOf(b1->get()), "BSTR 'text'");
    EXPECT_EQ(ValueOf(a2->get()), "EMPTY");
    EXPECT_NE(session->GetSession(), nullptr);
    // Only a good value counts as read: the unknown node's empty value is never passed on.
    Var copy;
    EXPECT_TRUE((*a1)->GetReadValue(&copy));
    EXPECT_FALSE((*a2)->GetReadValue(&copy));

    // A suspended session object's items are not read; the other session's are.
    session->Disconnect();
    // Once suspended, the session's own read returns PDOPC_E_SUSPENDED. The read by server still
    // returns S_OK overall, reads b1, and leaves a1's marker -1 in place.
    session->StartSuspend();
    Var marker;
    marker.vt = VT_I4;
    marker.lVal = -1;
    (*a1)->SetValue(marker);
    EXPECT_EQ(ReadUaItems(session.get(), items, 1), PDOPC_E_SUSPENDED);
    EXPECT_EQ(ReadUaItemsByServer(items, 3), S_OK);
    EXPECT_EQ(ValueOf(a1->get()), "I4 -1");
    EXPECT_EQ(ValueOf(b1->get()), "BSTR 'text'");
    EXPECT_FALSE((*a1)->GetReadValue(&copy)) << "kept, but not read";
    EXPECT_TRUE((*b1)->GetReadValue(&copy));
    // Detaches the items from both session objects before the test's item references are released.
    session->RemoveAllItems();
    other->RemoveAllItems();
}

// Three rounds of reading and writing the same four items still produce exactly one line for each
// problem item. The misspelt URI "thrid" is reported as a namespace problem, not a node problem;
// the good item and the session object are unaffected.
TEST_F(NodeValuesTest, AnUnknownNodeOrNamespaceIsLoggedOnceOverManyReadsAndWrites) {
    LogCapture log;
    std::unique_ptr<Ref<CPdOpcItemUa>> good(NewItem(session.get(), "good", "Int32"));
    std::unique_ptr<Ref<CPdOpcItemUa>> node(NewItem(session.get(), "node", "Int32x"));
    std::unique_ptr<Ref<CPdOpcItemUa>> numeric(NewItem(session.get(), "numeric", "4711", "Numeric"));
    std::unique_ptr<Ref<CPdOpcItemUa>> space(NewItem(session.get(), "space", "Int32", "String", "urn:pdopc:test:thrid"));
    CPdOpcItemUa* items[] = {good->get(), node->get(), numeric->get(), space->get()};
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ReadUaItemsByServer(items, 4), S_OK);
        EXPECT_EQ(WriteUaItems(items, 4), S_OK);
    }
    EXPECT_EQ(StandingLines(log),
              (std::vector<std::string>{
                  "UaItem node (nsu=urn:pdopc:test:third;s=Int32x): node unknown to the server (BadNodeIdUnknown)",
                  "UaItem numeric (nsu=urn:pdopc:test:third;i=4711): node unknown to the server (BadNodeIdUnknown)",
                  "UaItem space (nsu=urn:pdopc:test:thrid;s=Int32): namespace unknown to the server"}));
    EXPECT_EQ(ValueOf(good->get()), "I4 42") << "the known node is read as before";
    EXPECT_FALSE(session->IsSuspended());
    session->RemoveAllItems();
}

// The peer started with --demo has no third namespace, so both items log "namespace unknown" once
// and the writes fail.
TEST_F(NodeValuesTest, ANamespaceThatAppearsAfterAServerRestartIsLoggedAsKnownAgainOnce) {
    // A server without the item's namespace, restarted with it (as a fixed server configuration would be).
    UaPeer own({"--demo"});
    ASSERT_TRUE(own.start()) << own.error();
    ConfigureNone(session.get(), own.endpointUrl());
    LogCapture log;
    std::unique_ptr<Ref<CPdOpcItemUa>> read(NewItem(session.get(), "read", "Int32"));
    std::unique_ptr<Ref<CPdOpcItemUa>> written(NewItem(session.get(), "written", "Double"));
    Var value;
    value.vt = VT_R8;
    value.dblVal = 1.5;
    (*written)->SetValue(value);
    CPdOpcItemUa* items[] = {read->get()};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReadUaItemsByServer(items, 1), S_OK);
        EXPECT_NE(WriteUaItem(written->get()), S_OK);
    }

    // The restart switches to the gateway address space. The loops allow up to 60 s for the
    // reconnect, and afterwards each item logs "known to the server again" exactly once.
    own.setArguments(GatewayPeerArguments());
    ASSERT_TRUE(own.restart()) << own.error();
    Var copy;
    EXPECT_TRUE(WaitUntil([&] { return ReadUaItemsByServer(items, 1) == S_OK && (*read)->GetReadValue(&copy); },
                          milliseconds(60000)));
    EXPECT_TRUE(WaitUntil([&] { return WriteUaItem(written->get()) == S_OK; }, milliseconds(60000)));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReadUaItemsByServer(items, 1), S_OK);
        EXPECT_EQ(WriteUaItem(written->get()), S_OK);
    }
    EXPECT_EQ(StandingLines(log),
              (std::vector<std::string>{
                  "UaItem read (nsu=urn:pdopc:test:third;s=Int32): namespace unknown to the server",
                  "UaItem written (nsu=urn:pdopc:test:third;s=Double): namespace unknown to the server",
                  "UaItem read (nsu=urn:pdopc:test:third;s=Int32): known to the server again",
                  "UaItem written (nsu=urn:pdopc:test:third;s=Double): known to the server again"}));
    EXPECT_EQ(ValueOf(read->get()), "I4 42");
    session->RemoveAllItems();
}

TEST_F(NodeValuesTest, ItemsWriteTheirValue) {
    std::unique_ptr<Ref<CPdOpcItemUa>> item(NewItem(session.get(), "d", "Double"));
    Var value;
    value.vt = VT_R8;
    value.dblVal = 9.5;
    (*item)->SetValue(value);
    CPdOpcItemUa* items[] = {item->get()};
    EXPECT_EQ(WriteUaItem(item->get()), S_OK);
    EXPECT_EQ(WriteUaItems(items, 1), S_OK);
    Var back;
    ASSERT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Double"), &back), S_OK);
    EXPECT_EQ(Describe(back), "R8 9.5");
    EXPECT_EQ(ValueOf(item->get()), "R8 9.5") << "the item keeps its value";
    session->RemoveAllItems();
}

// The relay sits between the session object and the peer and counts TCP connections. When the peer
// is killed, the read fails, the session is dropped and the object suspends. While suspended,
// reads and writes return PDOPC_E_SUSPENDED without opening a connection and leave the caller's
// variant unchanged.
TEST_F(NodeValuesTest, AKilledServerSuspendsAndDisconnectsAndTheObjectReconnectsOnceItIsBack) {
    UaPeer own(GatewayPeerArguments());
    ASSERT_TRUE(own.start()) << own.error();
    TcpRelay relay(own.port());
    ConfigureNone(session.get(), relay.url(), kShortSuspendMs);
    Var value;
    ASSERT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Int32"), &value), S_OK);

    own.kill();
    EXPECT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Int32"), &value), PDOPC_E_SERVICE_FAILED);
    EXPECT_EQ(session->GetSession(), nullptr);
    EXPECT_TRUE(session->IsSuspended());
    const int connections = relay.connections();
    EXPECT_EQ(ReadNodeValue(session.get(), Node("ns=3;s=Int32"), &value), PDOPC_E_SUSPENDED);
    Var any;
    any.vt = VT_I4;
    EXPECT_EQ(WriteNodeValue(session.get(), Node("ns=3;s=Int32"), &any), PDOPC_E_SUSPENDED);
    EXPECT_EQ(any.vt, VT_I4) << "left as it was when nothing was converted";
    EXPECT_EQ(relay.connections(), connections);

    // Restarting on the same port keeps the relay's target valid. The read is retried for up to 10
    // s, until the suspension ends and the object reconnects.
    ASSERT_TRUE(own.start(own.port())) << own.error();
    Var back;
    EXPECT_TRUE(WaitUntil([&] { return ReadNodeValue(session.get(), Node("ns=3;s=Int32"), &back) == S_OK; },
                          milliseconds(10000)));
    EXPECT_EQ(Describe(back), "I4 42");
}

}  // namespace
}  // namespace pdtest
