// Connection and handle commands of the real gateway, sent by a controller program, against the command peer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "process/CommandsFixture.h"

namespace pdtest {
namespace {

using namespace gwcmd;

// Adds nothing to CommandsProcessFixture; it gives the three connection and handle tests a suite
// name of their own.
class ConnectionCommandsProcessTest : public CommandsProcessFixture {};

// Each number lands on the channel it names: the peer reports the policy, mode and identity of every session
// it activates, so a swapped number (Sign for SignAndEncrypt, Basic256 for Basic128Rsa15) shows.
TEST_F(ConnectionCommandsProcessTest, ConnectsWithEachModePolicyAndIdentity) {
    // One connect attempt and what it must give. A result of 0 expects a handle and a peer report
    // equal to `session`; any other result expects an empty answer and no new session.
    struct Case {
        const char* what;
        uint32_t mode, policy, identity;
        std::string user, password;
        uint32_t result;
        std::string session;  // as the peer reports it; none for a failed connect
    };
    // Anonymous: the same numbers through both connect commands.
    const Case anonymous[] = {
        {"None", 1, 1, 0, "", "", 0, "None None anonymous"},
        {"Basic128Rsa15 Sign", 2, 3, 0, "", "", 0, "Basic128Rsa15 Sign anonymous"},
        {"Basic128Rsa15 SignAndEncrypt", 3, 3, 0, "", "", 0, "Basic128Rsa15 SignAndEncrypt anonymous"},
        {"Basic128Rsa15 mode 0", 0, 3, 0, "", "", 0, "Basic128Rsa15 SignAndEncrypt anonymous"},
        {"Basic256 Sign", 2, 4, 0, "", "", 0, "Basic256 Sign anonymous"},
        {"Basic256 SignAndEncrypt", 3, 4, 0, "", "", 0, "Basic256 SignAndEncrypt anonymous"},
        {"Basic256 mode 0", 0, 4, 0, "", "", 0, "Basic256 SignAndEncrypt anonymous"},
        {"#Basic128, known to no stack", 2, 2, 0, "", "", 0xE4DD0101u, ""},
        {"policy 0 is Invalid", 1, 0, 0, "", "", 0xE4DD0101u, ""},
        {"policy 5 is Invalid", 1, 5, 0, "", "", 0xE4DD0101u, ""},
        {"mode 4 is Invalid, refused even with policy None", 4, 1, 0, "", "", 0xE4DD0101u, ""},
    };
    // Cases with a user, or with an identity type other than 0, run only through ConnectEx, since
    // Connect takes only mode, policy and URL.
    const Case users[] = {
        {"user on Basic256", 3, 4, 1, kPeerUser, kPeerPassword, 0, std::string("Basic256 SignAndEncrypt user ") + kPeerUser},
        {"user on Basic128Rsa15 Sign", 2, 3, 1, kPeerUser, kPeerPassword, 0,
         std::string("Basic128Rsa15 Sign user ") + kPeerUser},
        {"user on None", 1, 1, 1, kPeerUser, kPeerPassword, 0, std::string("None None user ") + kPeerUser},
        {"wrong password", 3, 4, 1, kPeerUser, "wrong", 0xE4DD0101u, ""},
        {"unknown identity type", 1, 1, 2, "", "", 0xE4DD0127u, ""},
    };
    // Runs one case through one of the two connect commands. Each successful case closes its
    // handle again, so no case leaves a connection open for the next. An ASSERT failing in here
    // returns from this lambda only, and the remaining cases still run.
    auto check = [&](const Case& c, bool ex) {
        const std::string what = std::string(ex ? "ConnectEx " : "Connect ") + c.what;
        Request request = ex ? ConnectEx(c.mode, c.policy, c.identity, c.user, c.password, s_peer->endpointUrl())
                             : gwcmd::Connect(c.mode, c.policy, s_peer->endpointUrl());
        // Counted before sending. A failure can then prove that no session was added, and a
        // success asks the peer for exactly the session that came after this count.
        const size_t before = s_peer->sessions().size();
        const size_t logged = LogSize();
        RixReadWriteAnswer a = Send(request);
        EXPECT_EQ(c.result, a.result) << what;
        if (c.result != 0) {
            EXPECT_TRUE(a.data.empty()) << what;
            EXPECT_EQ(before, s_peer->sessions().size()) << what << ": no session reached the server";
            // Its own line: each failed connect is logged, whichever step it failed at.
            const std::vector<std::string> lines = CmdLogLinesAfter(logged);
            // Exactly one new CmdLog line is expected: a failed connect must neither go unlogged
            // nor log twice.
            ASSERT_EQ(1u, lines.size()) << what;
            EXPECT_EQ(0u, lines[0].find("** CmdLog: FAILED connect")) << what << ": " << lines[0];
            return;
        }
        EXPECT_EQ(c.session, s_peer->sessionAfter(before)) << what;
        // The answer is exactly four bytes, read as one 32-bit handle at offset 0.
        ASSERT_EQ(4u, a.data.size()) << what;
        const uint32_t handle = AnswerU32(a.data, 0);
        EXPECT_NE(0u, handle);
        // The trailing space ends the match at the handle's hex text, so a longer handle that
        // merely begins with it would not count.
        EXPECT_TRUE(Logged("** CmdLog: SUCCESS connect hdl " + Hex(handle) + " ")) << what;
        EXPECT_EQ(0u, Send(Close(handle)).result) << what;
        EXPECT_TRUE(Logged("** CmdLog: SUCCESS close hdl " + Hex(handle) + " "));
    };
    // Eleven anonymous cases, each sent by both commands, then five user cases through ConnectEx
    // alone: 27 connects in all.
    for (const Case& c : anonymous) {
        check(c, false);
        check(c, true);
    }
    for (const Case& c : users) check(c, true);
    // The password never reaches the log.
    EXPECT_EQ(std::string::npos, s_gateway->Log().find(kPeerPassword));
}

// Two connections get distinct handles. Closing one ends its handle for every command, but the
// other keeps working.
TEST_F(ConnectionCommandsProcessTest, TwoConnectionsNamespaceIndexAndCloseTwice) {
    const uint32_t a = Connect(), b = Connect();
    ASSERT_NE(0u, a);
    ASSERT_NE(a, b);
    RixReadWriteAnswer ns = Send(NamespaceIndex(a, kCommandsNamespaceUri));
    EXPECT_EQ(0u, ns.result);
    EXPECT_EQ((std::vector<uint8_t>{kCommandsNamespace, 0}), ns.data);
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS get nsidx on connection " + Hex(a) + " "));
    // An unknown namespace URI is refused, while the connection itself stays usable.
    EXPECT_EQ(0xE4DD0109u, Send(NamespaceIndex(a, "urn:nowhere")).result);
    EXPECT_TRUE(Logged("** CmdLog: FAILED get nsidx on connection " + Hex(a) + " "));

    EXPECT_EQ(0u, Send(Close(a)).result);
    // A second close is refused with the same code that NamespaceIndex then gives, so a closed
    // handle counts as unknown to both commands.
    EXPECT_EQ(0xE4DD0112u, Send(Close(a)).result);
    EXPECT_TRUE(Logged("** CmdLog: FAILED close hdl " + Hex(a) + " "));
    EXPECT_EQ(0xE4DD0112u, Send(NamespaceIndex(a, kCommandsNamespaceUri)).result);
    // The other connection is untouched.
    EXPECT_EQ(0u, Send(NamespaceIndex(b, kCommandsNamespaceUri)).result);
    EXPECT_EQ(0u, Send(Close(b)).result);
}

// Gets node handles one by one and as a list, then a method handle, then releases each kind. The
// result code and the CmdLog line of every step are checked.
TEST_F(ConnectionCommandsProcessTest, NodeHandlesOfAllIdentifierKindsListsMethodsAndReleases) {
    const uint32_t c = Connect();
    ASSERT_NE(0u, c);
    // One node for each identifier kind from 1 to 4, each written in that kind's text form. All
    // four must resolve to nonzero handles.
    const NodeIdText nodes[] = {
        {kCommandsNamespace, 1, "Ids.String"},
        {kCommandsNamespace, 2, "5001"},
        {kCommandsNamespace, 3, "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
        {kCommandsNamespace, 4, "AQID"},
    };
    std::vector<uint32_t> handles;
    for (const NodeIdText& n : nodes) {
        RixReadWriteAnswer a = Send(NodeHandle(c, n));
        EXPECT_EQ(0u, a.result) << n.id;
        ASSERT_EQ(4u, a.data.size());
        handles.push_back(AnswerU32(a.data, 0));
        EXPECT_NE(0u, handles.back());
        // The two spaces after SUCCESS are part of the logged text and must stay for the match.
        EXPECT_TRUE(Logged("** CmdLog: SUCCESS  get hdl " + Hex(handles.back()) + " "));
    }
    // Each failure logs its own line, all alike.
    const std::pair<NodeIdText, uint32_t> failures[] = {
        {{kCommandsNamespace, 5, "x"}, 0xE4DD0114u},
        {Node("Mismatch"), 0xE4DD0125u},
        {Node("NoSuchNode"), 0xE4DD0117u},
    };
    // Each failure takes its own log mark, so only that request's lines are seen. All three log
    // the same line with handle 0, whatever code they return.
    for (const auto& failure : failures) {
        const size_t before = LogSize();
        EXPECT_EQ(failure.second, Send(NodeHandle(c, failure.first)).result) << failure.first.id;
        EXPECT_EQ(std::vector<std::string>{"** CmdLog: FAILED get hdl 0 "}, CmdLogLinesAfter(before))
            << failure.first.id;
    }

    // A list with a bad entry in the middle; read length with room to spare, answered in full.
    Request list = NodeHandleList(c, {Node("Scalar.Int32"), Node("NoSuchNode"), Node("Scalar.Double")});
    // This is more than the answer needs, yet the reply still carries all 32 bytes; six 32-bit
    // words are checked one by one and the last eight bytes are zero.
    list.readLength = 32;
    RixReadWriteAnswer l = Send(list);
    // The list command as a whole succeeds, although its middle entry names an unknown node.
    EXPECT_EQ(0u, l.result);
    ASSERT_EQ(32u, l.data.size());
    EXPECT_EQ(0u, AnswerU32(l.data, 0));
    EXPECT_EQ(0x80340000u, AnswerU32(l.data, 4));
    EXPECT_EQ(0x80B30000u, AnswerU32(l.data, 8));
    EXPECT_NE(0u, AnswerU32(l.data, 12));
    EXPECT_EQ(0u, AnswerU32(l.data, 16));
    EXPECT_EQ(0u, AnswerU32(l.data, 20));
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(l.data.begin() + 24, l.data.end()));
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS  get hdl list count: 3 "));
    // An empty node list is refused, and its log line still names the count 0.
    EXPECT_EQ(0xE4DD0113u, Send(NodeHandleList(c, {})).result);
    EXPECT_TRUE(Logged("** CmdLog: FAILED get hdl list count: 0 "));

    RixReadWriteAnswer m = Send(MethodHandle(c, Node("Device"), Node("Device.Reset")));
    EXPECT_EQ(0u, m.result);
    const uint32_t method = AnswerU32(m.data, 0);
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS get methhdl " + Hex(method)));
    EXPECT_EQ(0xE4DD0114u, Send(MethodHandle(c, Node("Device"), {kCommandsNamespace, 9, "x"})).result);
    // For a failed method lookup, the log line carries the error code in lower-case hex instead of
    // a handle.
    EXPECT_TRUE(Logged("** CmdLog: FAILED get methhdl err e4dd0114 "));

    EXPECT_EQ(0u, Send(ReleaseNodeHandle(c, handles[0])).result);
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS release hdl " + Hex(handles[0]) + " "));
    EXPECT_EQ(0xE4DD0116u, Send(ReleaseNodeHandle(c, handles[0])).result);
    EXPECT_TRUE(Logged("** CmdLog: FAILED release hdl " + Hex(handles[0]) + " "));
    EXPECT_EQ(0u, Send(ReleaseNodeHandleList(c, {handles[1], handles[2], handles[3]})).result);
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS release hdl list counter: 3 "));
    // An empty release list is refused with a different code from the empty node-handle list
    // above.
    EXPECT_EQ(0xE4DD0001u, Send(ReleaseNodeHandleList(c, {})).result);
    EXPECT_TRUE(Logged("** CmdLog: FAILED release hdl list counter: 0 "));
    // handles[1] was already released by the list just above. Passed as a method handle, it is
    // refused with the same code as a double release.
    EXPECT_EQ(0xE4DD0116u, Send(ReleaseMethodHandle(c, handles[1])).result);
    EXPECT_EQ(0u, Send(ReleaseMethodHandle(c, method)).result);
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS release methhdl " + Hex(method) + " "));
    EXPECT_TRUE(Logged("** CmdLog: FAILED release methhdl " + Hex(handles[1]) + " "));
    EXPECT_EQ(0u, Send(Close(c)).result);
}

}  // namespace
}  // namespace pdtest

namespace pdtest {
namespace {

// pdrixtool, as a person drives the gateway by hand: connect, look up, read, write, list read, release, close.
class ToolCommandsProcessTest : public CommandsProcessFixture {
protected:
    // Runs pdrixtool from the build tree against the fixture's port and returns all it printed,
    // with stderr merged in. The exit status goes to `status` if one is given. When popen fails,
    // the status is -1 and the text is empty.
    std::string Tool(const std::string& arguments, int* status = nullptr) {
        const std::string line = std::string(PD_BINARY_DIR) + "/tools/rixtool/pdrixtool --port " +
                                 std::to_string(s_port) + " " + arguments + " 2>&1";
        FILE* out = popen(line.c_str(), "r");
        std::string text;
        char buffer[512];
        while (out != nullptr && fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
        const int exit = out != nullptr ? WEXITSTATUS(pclose(out)) : -1;
        if (status != nullptr) *status = exit;
        return text;
    }
    // Returns the decimal number after the first "name " in the text, or 0 when the name is
    // absent. For example, "connection" in "result 0x00000000\nconnection 7\n" gives 7. std::stoul
    // throws if no digit follows.
    static uint32_t Field(const std::string& text, const std::string& name) {
        size_t at = text.find(name + " ");
        return at == std::string::npos ? 0 : uint32_t(std::stoul(text.substr(at + name.size() + 1)));
    }
};

// Drives one connection through the tool's commands, with the mode and policy given by name. It
// ends by checking the exit statuses of two failing calls.
TEST_F(ToolCommandsProcessTest, DrivesASessionWithReadableArguments) {
    std::string out = Tool("connect " + s_peer->endpointUrl() + " --mode sign --policy basic256");
    ASSERT_NE(std::string::npos, out.find("result 0x00000000\nconnection ")) << out;
    const std::string conn = std::to_string(Field(out, "connection"));
    EXPECT_EQ("result 0x00000000\nnamespace 2\n", Tool("nsindex " + conn + " urn:pdopc:test:commands"));
    out = Tool("nodehandle " + conn + " \"ns=2;s=Array.Int16\"");
    const std::string handle = std::to_string(Field(out, "handle"));
    EXPECT_EQ("result 0x00000000\n", Tool("write " + conn + " " + handle + " 010002000300"));
    // The answer is 02 00 03 00, the last four of the six bytes written, which are the elements at
    // indices 1 and 2 of the three.
    EXPECT_EQ("result 0x00000000\nlength 4\ndata 02 00 03 00\n",
              Tool("read " + conn + " " + handle + " --range 1:2 --length 4"));
    // Two entries for the same handle in one list read. The first asks for six bytes and gets back
    // everything written.
    out = Tool("readlist " + conn + " " + handle + ":6 " + handle + ":2:0");
    EXPECT_NE(std::string::npos, out.find("entry 0 status 0x00000000 length 6 time ")) << out;
    EXPECT_NE(std::string::npos, out.find("data 01 00 02 00 03 00\n")) << out;
    EXPECT_NE(std::string::npos, out.find("entry 1 status 0x00000000 length 2 time ")) << out;
    int status = 0;
    // Handle 0 is refused by the gateway; the tool prints only the result and exits with 1.
    out = Tool("read " + conn + " 0 --length 4", &status);
    EXPECT_EQ("result 0xe4dd0116\n", out);
    EXPECT_EQ(1, status);
    // This node text ends in exit status 2, not the 1 of a refused command; the output is not
    // checked.
    Tool("nodehandle " + conn + " \"ns=2;x=1\"", &status);
    EXPECT_EQ(2, status);
    EXPECT_EQ("result 0x00000000\n", Tool("release " + conn + " " + handle));
    EXPECT_EQ("result 0x00000000\n", Tool("close " + conn));
}

}  // namespace
}  // namespace pdtest
