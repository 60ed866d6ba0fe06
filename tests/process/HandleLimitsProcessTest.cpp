// What a controller program can make the gateway hold through its handle tables: the longest identifiers are
// refused before anything is filed or sent, the tables of a session and of all sessions stay within their
// bounds (and so does the gateway's resident memory), and a well-behaved program is served once the
// flooding connections are gone. A configured session whose server is unreachable gives a connection without
// an OPC UA session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plccommands/HandleTableBounds.h"
#include "process/CommandsFixture.h"
#include "support/ProcessFigures.h"
#include "support/ScopedEnv.h"

namespace pdtest {
namespace {

using namespace gwcmd;

constexpr uint32_t kRefused = 0x8000FFFFu, kUnusableId = 0xE4DD0114u;
// Node handles per session in this suite, so that a list of real nodes reaches the bound quickly.
constexpr uint32_t kSessionRecords = 300;
// The configured session's connection handle: it is the first connection there is.
constexpr uint32_t kUnreachable = 1;
// What the gateway may grow by besides the bytes the handle tables may hold.
constexpr long kSlackKiB = 16 * 1024;

// A one-character tag, then characters of four UTF-8 bytes each: the longest String identifier is 16 KiB.
std::string LongestText(size_t characters, char tag) {
    std::string text(1, tag);
    for (size_t i = 1; i < characters; ++i) text += "\xF0\x9F\x98\x80";
    return text;
}

class HandleLimitsProcessTest : public CommandsProcessFixture {
protected:
    static void SetUpTestSuite() {
        ScopedEnv env({{HandleTableBounds::kSessionRecordsVariable, std::to_string(kSessionRecords)}});
        std::ostringstream config;
        config << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UATRConfig>\n"
               << "  <UaSession SessionId=\"Nowhere\" Url=\"opc.tcp://127.0.0.1:" << FreeLoopbackPort() << "\"/>\n"
               << "</UATRConfig>\n";
        StartSuite(config.str());
    }

    // Sends the request `times` times; counts the answers of each result.
    std::map<uint32_t, int> SendTimes(const Request& request, int times) {
        std::map<uint32_t, int> results;
        for (int i = 0; i < times; ++i) ++results[Send(request).result];
        return results;
    }
};

TEST_F(HandleLimitsProcessTest, ReleasesWithoutAnOpcUaSessionAnswerThatBeforeLookingAtTheHandle) {
    struct Case {
        const char* what;
        Request request;
        std::string line;
    };
    const Case cases[] = {
        {"unknown handle", ReleaseNodeHandle(kUnreachable, 0x7FFFFFF0u), "** CmdLog: FAILED release hdl 7ffffff0 "},
        {"handle 0", ReleaseNodeHandle(kUnreachable, 0), "** CmdLog: FAILED release hdl 0 "},
        {"list of unknown handles", ReleaseNodeHandleList(kUnreachable, {0x7FFFFFF0u, 0}),
         "** CmdLog: FAILED release hdl list counter: 2 "},
    };
    for (const Case& c : cases) {
        const size_t before = LogSize();
        RixReadWriteAnswer answer = Send(c.request);
        EXPECT_EQ(kRefused, answer.result) << c.what;
        EXPECT_TRUE(answer.data.empty()) << c.what;
        EXPECT_TRUE(LoggedAfter(before, c.line)) << c.what;
    }
    // Method handles need no server, there as elsewhere.
    RixReadWriteAnswer method = Send(MethodHandle(kUnreachable, Node("Device"), Node("Device.Reset")));
    ASSERT_EQ(0u, method.result);
    EXPECT_EQ(0u, Send(ReleaseMethodHandle(kUnreachable, AnswerU32(method.data, 0))).result);
}

TEST_F(HandleLimitsProcessTest, IdentifiersTooLongForANodeIdAreRefusedAndNodeHandlesStayBounded) {
    const uint32_t connection = Connect();
    ASSERT_NE(0u, connection);
    const long startKiB = ResidentKiB(s_gateway->Pid());
    // The longest String identifier goes to the server (which knows no such node); one character more, or an
    // opaque identifier of 4097 bytes, goes nowhere.
    const NodeIdText longest{kCommandsNamespace, 1, LongestText(4096, 'x')};
    const NodeIdText tooLong{kCommandsNamespace, 1, LongestText(4097, 'x')};
    const NodeIdText tooLongOpaque{kCommandsNamespace, 4, std::string(4 * 1366, 'A')};  // 4098 bytes
    EXPECT_EQ((std::map<uint32_t, int>{{0xE4DD0117u, 20}}), SendTimes(NodeHandle(connection, longest), 20));
    size_t before = LogSize();
    EXPECT_EQ((std::map<uint32_t, int>{{kUnusableId, 100}}), SendTimes(NodeHandle(connection, tooLong), 100));
    EXPECT_TRUE(LoggedAfter(before, "** CmdLog: FAILED get hdl 0 "));
    EXPECT_EQ((std::map<uint32_t, int>{{kUnusableId, 100}}), SendTimes(NodeHandle(connection, tooLongOpaque), 100));
    before = LogSize();
    EXPECT_EQ(kUnusableId, Send(NodeHandleList(connection, {Node("Scalar.Int32"), tooLong})).result);
    EXPECT_TRUE(LoggedAfter(before, "** CmdLog: FAILED get hdl list count: 2 "));
    EXPECT_EQ(kUnusableId, Send(MethodHandle(connection, Node("Device"), tooLong)).result);

    // Real nodes up to the session's bound: one list fills it, the next handle is refused.
    const std::vector<NodeIdText> nodes(kSessionRecords, Node("Scalar.Int32"));
    RixReadWriteAnswer full = Send(NodeHandleList(connection, nodes));
    ASSERT_EQ(0u, full.result);
    EXPECT_NE(0u, AnswerU32(full.data, 4 * (2 * kSessionRecords - 1)));
    before = LogSize();
    EXPECT_EQ(kRefused, Send(NodeHandle(connection, Node("Scalar.Int32"))).result);
    EXPECT_TRUE(LoggedAfter(before, "** CmdLog: FAILED get hdl 0 "));
    const std::string held = "Handles of a session hold " + std::to_string(kSessionRecords) + " records";
    EXPECT_NE(std::string::npos, s_gateway->Log().find(held, before));
    // A release makes room; closing the connection gives everything back.
    ASSERT_EQ(0u, Send(ReleaseNodeHandle(connection, AnswerU32(full.data, 4 * kSessionRecords))).result);
    EXPECT_NE(0u, Handle(connection, "Scalar.Int32"));
    EXPECT_EQ(0u, Send(Close(connection)).result);

    const long endKiB = ResidentKiB(s_gateway->Pid());
    std::printf("node handles: gateway resident memory %ld KiB before, %ld KiB after\n", startKiB, endKiB);
    if (ResidentMemoryBoundsApply()) {
        EXPECT_LT(endKiB - startKiB, kSlackKiB);
    }
}

// Method handles cost the server nothing: a program that files the longest identifiers on several
// connections, the unreachable one among them, meets the bound of each session and then the bound of all.
TEST_F(HandleLimitsProcessTest, MethodHandlesOfTheLongestIdentifiersStayWithinTheBounds) {
    const HandleLimits limits;  // the defaults (only the record count per session is lowered here)
    const NodeIdText object{kCommandsNamespace, 1, LongestText(4096, 'o')};
    const NodeIdText method{kCommandsNamespace, 1, LongestText(4096, 'm')};
    const uint64_t cost = HandleTableBounds::kPerRecord + object.id.size() + method.id.size();
    const uint64_t perSession = limits.sessionBytes / cost, all = limits.totalBytes / cost;
    ASSERT_LT(perSession, kSessionRecords);
    // The unreachable session, then connections to the peer until their sessions' room passes the room of all.
    std::vector<uint32_t> connections{kUnreachable};
    while (connections.size() * perSession <= all) connections.push_back(Connect());
    const long startKiB = ResidentKiB(s_gateway->Pid());

    // The review's flood: two identifiers of 500 KB each, refused before anything is filed.
    const NodeIdText huge{kCommandsNamespace, 1, std::string(500000, 'h')};
    EXPECT_EQ((std::map<uint32_t, int>{{kUnusableId, 50}}),
              SendTimes(MethodHandle(kUnreachable, huge, huge), 50));
    // Bytes that are no UTF-8 character count one each: they are refused like any identifier past the bound.
    const NodeIdText stray{kCommandsNamespace, 1, std::string(500000, '\x80')};
    const NodeIdText letterAndStray{kCommandsNamespace, 1, "a" + std::string(100000, '\xBF')};
    EXPECT_EQ((std::map<uint32_t, int>{{kUnusableId, 50}}),
              SendTimes(MethodHandle(kUnreachable, stray, stray), 50));
    EXPECT_EQ((std::map<uint32_t, int>{{kUnusableId, 20}}),
              SendTimes(MethodHandle(kUnreachable, letterAndStray, letterAndStray), 20));

    const size_t before = LogSize();
    uint64_t filed = 0;
    for (uint32_t connection : connections) {
        ASSERT_NE(0u, connection);
        const uint64_t room = std::min<uint64_t>(perSession, all - filed);
        // Twice what fits: unbounded, the connections would file far more than the bound of all.
        std::map<uint32_t, int> results = SendTimes(MethodHandle(connection, object, method), 2 * int(perSession));
        EXPECT_EQ(int(room), results[0]) << connection;
        EXPECT_EQ(2 * int(perSession) - int(room), results[kRefused]) << connection;
        filed += room;
    }
    EXPECT_EQ(all, filed);
    EXPECT_NE(std::string::npos, s_gateway->Log().find("Handles of a session hold ", before));
    EXPECT_NE(std::string::npos, s_gateway->Log().find("Handles of all sessions hold ", before));

    const long fullKiB = ResidentKiB(s_gateway->Pid());
    std::printf("method handles: gateway resident memory %ld KiB before, %ld KiB with the tables full\n", startKiB,
                fullKiB);
    if (ResidentMemoryBoundsApply()) {
        EXPECT_LT(fullKiB - startKiB, long(limits.totalBytes / 1024) + kSlackKiB);
    }

    // Another program meets the bound of all sessions too, and is served once the flooding connections are
    // closed.
    const uint32_t mine = Connect();
    ASSERT_NE(0u, mine);
    EXPECT_EQ(kRefused, Send(MethodHandle(mine, object, method)).result);
    for (uint32_t connection : connections) {
        if (connection != kUnreachable) {
            EXPECT_EQ(0u, Send(Close(connection)).result);
        }
    }
    EXPECT_EQ(0u, Send(MethodHandle(mine, object, method)).result);
    const uint32_t handle = Handle(mine, "Scalar.Int32");
    ASSERT_NE(0u, handle);
    RixReadWriteAnswer value = Send(Read(mine, handle, 4));
    EXPECT_EQ(0u, value.result);
    EXPECT_EQ(4u, value.data.size());
    EXPECT_EQ(0u, Send(Close(mine)).result);
}

}  // namespace
}  // namespace pdtest
