// Malformed and misdirected requests of every command: each is answered with its code and no data, logs what
// it must (a length failure only in the connect and close commands, the simple commands never, every other
// failure one FAILED line), and the gateway keeps serving.
#include <gtest/gtest.h>

#include "process/CommandsFixture.h"
#include "rixclient/RixMethodHistory.h"
#include "rixclient/SimpleCommandRequests.h"

namespace pdtest {
namespace {

using namespace gwcmd;
using Bytes = std::vector<uint8_t>;

// Takes the request by value, so the builder's result is left as it was, and drops the last data
// byte. The data must not be empty. Applying it twice, as the "list short" case does, cuts two
// bytes.
Request Short(Request r) {
    r.data.pop_back();
    return r;
}
// Only the room offered for the answer changes; the data stays well-formed. The "read length"
// cases use this so that the sole fault is too little room.
Request WithReadLength(Request r, uint32_t readLength) {
    r.readLength = readLength;
    return r;
}
// Writes v low byte first into data[position] to data[position + 3], overwriting a field of a
// built request. For example, 0x40000001 becomes 01 00 00 40. The four bytes must lie inside the
// data, because operator[] does not check bounds.
Request Put32(Request r, size_t position, uint32_t v) {
    for (int i = 0; i < 4; ++i) r.data[position + i] = uint8_t(v >> (8 * i));
    return r;
}
// The same for a 16-bit field, low byte first; for example, 0xFFFF becomes FF FF at position and
// position + 1.
Request Put16(Request r, size_t position, uint16_t v) {
    r.data[position] = uint8_t(v);
    r.data[position + 1] = uint8_t(v >> 8);
    return r;
}

// Sends the release request's data, built with handle 0, to the close offset. The close command
// answers kSize for it and logs its length-failure line.
Request CloseOf8Bytes(uint32_t connection) {
    Request r = ReleaseNodeHandle(connection, 0);
    r.offset = kClose;
    return r;
}

// A history update of count 2 and value size 8 needs 20 + 2 x (20 + 8) = 76 bytes: one short.
Bytes HistoryUpdateOf75Bytes(uint32_t connection, uint32_t handle) {
    Request r{0, 0, Bytes(75, 0)};
    // The nested Put32 calls write connection at 0, handle at 4, value size 8 at 12 and count 2 at
    // 16; the word at 8 stays zero. This is the same word order as the history update requests
    // built with U32s elsewhere. The rest is zeros up to the 75th byte.
    r = Put32(Put32(Put32(Put32(r, 0, connection), 4, handle), 12, 8), 16, 2);
    return r.data;
}

// Of the length failures only the connect and close commands log; the others answer silently.
std::vector<std::string> LengthFailureLines(uint32_t offset) {
    // kConnect and kConnectEx share one expected line. The expected close line ends at "(invs)"
    // and names no handle, unlike the unknown-connection close line checked after the loop.
    switch (offset) {
    case kConnect:
    case kConnectEx: return {"** CmdLog: FAILED connect (lchck)"};
    case kClose: return {"** CmdLog: FAILED close hdl (invs)"};
    default: return {};
    }
}

// The test uses what the base fixture provides: the gateway s_gateway, the peer s_peer, the
// requester, and the helpers Connect, Handle, Send, SendRaw, CmdLogLinesAfter and Logged.
class MalformedCommandsProcessTest : public CommandsProcessFixture {};

TEST_F(MalformedCommandsProcessTest, EveryCommandAnswersItsCodeAndTheGatewayKeepsServing) {
    const std::string url = s_peer->endpointUrl();
    // There are two connections so that one connection's handles can be offered on the other and
    // refused with kHandle.
    const uint32_t a = Connect(), b = Connect();
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    const uint32_t mine = Handle(a, "Scalar.Int32");
    const uint32_t theirs = Handle(b, "Scalar.Int32");
    // The handle is made and released at once, so the "released handle" cases name a handle that
    // existed but is gone; the release must answer 0 first.
    const uint32_t released = Handle(a, "Scalar.Double");
    ASSERT_EQ(0u, Send(ReleaseNodeHandle(a, released)).result);
    RixReadWriteAnswer m = Send(MethodHandle(b, Node("Device"), Node("Device.Reset")));
    // This is b's method handle, the first word of the answer, used for the "release another
    // connection's method" case.
    const uint32_t theirMethod = AnswerU32(m.data, 0);
    // Every case that uses this value expects kConnection, so it must not be a connection the
    // gateway knows.
    const uint32_t unknownConnection = 0x7FFF0001u;
    const NodeIdText node = Node("Scalar.Int32");
    // The handle of this one entry is mine, a valid handle, so the read-list cases fail only
    // through the counts, sizes or room they mangle.
    const ListEntry entry{mine, 13, 4, {{0, 0}}};
    // kSize covers both short requests and too little room, kConnection covers unknown
    // connections, and kHandle covers handles that are foreign or already released.
    constexpr uint32_t kSize = 0x98110705u, kConnection = 0xE4DD0112u, kHandle = 0xE4DD0116u;

    // The request is built once so that the "simple read unknown" case can overwrite its first
    // word with unknownConnection through Put32 on a Request whose offset and read length are 0.
    const Bytes simpleRead = simplecmd::ReadRequest(a, simplecmd::kStringId, kCommandsNamespaceUri, "Scalar.Int32");
    // group defaults to the gateway commands' index group; only the simple-command cases set
    // simplecmd::kIndexGroup.
    struct Case {
        const char* what;
        Request request;
        uint32_t result;
        uint32_t group = kIndexGroup;
    };
    // Every case must fail, so none changes the gateway's state. In particular, the "release
    // short" and "release list" cases must leave mine alive, because later cases and the final
    // read of mine still rely on it.
    const Case cases[] = {
        // One byte short.
        {"connect short", Short(gwcmd::Connect(1, 1, url)), kSize},
        {"connectex short", Short(ConnectEx(1, 1, 1, "u", "p", url)), kSize},
        {"close short", Short(Close(a)), kSize},
        {"nsidx short", Short(NamespaceIndex(a, kCommandsNamespaceUri)), kSize},
        {"nodehandle short", Short(NodeHandle(a, node)), kSize},
        {"release short", Short(ReleaseNodeHandle(a, mine)), kSize},
        // The last slot's last byte is the one behind its identifier: two bytes short cut the identifier.
        {"list short", Short(Short(NodeHandleList(a, {node, node}))), kSize},
        {"release list short", Short(ReleaseNodeHandleList(a, {mine, mine, mine})), kSize},
        {"methodhandle short", Short(MethodHandle(a, Node("Device"), Node("Device.Reset"))), kSize},
        {"release method short", Short(ReleaseMethodHandle(a, 1)), kSize},
        {"read short", Short(Read(a, mine, 4, {{0, 0}, {1, 1}})), kSize},
        {"write short", Short(Write(a, mine, Bytes(4, 1))), kSize},
        {"readlist short", Short(ReadList(a, {entry, entry})), kSize},
        {"method call short", {kRixMethodCallOffset, 64, Bytes(15, 0)}, kSize},
        {"history update short", {kRixHistoryUpdateOffset, 64, Bytes(19, 0)}, kSize},
        {"history update values short", {kRixHistoryUpdateOffset, 64, HistoryUpdateOf75Bytes(a, mine)}, kSize},
        {"simple connect short", {simplecmd::kConnect, 4, Bytes(31, 0)}, kSize, simplecmd::kIndexGroup},
        {"simple disconnect short", {simplecmd::kDisconnect, 0, Bytes(3, 0)}, kSize, simplecmd::kIndexGroup},
        {"simple read short", {simplecmd::kRead, 64, Bytes(15, 0)}, kSize, simplecmd::kIndexGroup},
        {"simple write short", {simplecmd::kWrite, 0, Bytes(23, 0)}, kSize, simplecmd::kIndexGroup},
        // Counts and lengths whose 32-bit sums would wrap, or that point far past the data.
        {"connect lengths wrap", Put32(Put32(gwcmd::Connect(1, 1, url), 20, 0xFFFFFFFFu), 24, 1), kSize},
        {"connectex lengths wrap", Put32(ConnectEx(1, 1, 1, "u", "p", url), 32, 0xFFFFFFF0u), kSize},
        {"close of 8 bytes", CloseOf8Bytes(a), kSize},
        {"nsidx length", Put32(NamespaceIndex(a, "x"), 4, 0xFFFFFFFFu), kSize},
        {"nodehandle length", Put32(NodeHandle(a, node), 12, 0xFFFFFFF8u), kSize},
        {"list count", Put16(NodeHandleList(a, {node}), 4, 0xFFFF), kSize},
        {"list slot size", Put32(NodeHandleList(a, {node, node}), 6, 0xFFFFFFFFu), kSize},
        {"release list count wraps", Put32(ReleaseNodeHandleList(a, {mine}), 4, 0x40000001u), kSize},
        {"method record length", Put32(MethodHandle(a, Node("Device"), Node("Device.Reset")), 20, 0xFFFFFFF0u), kSize},
        {"read pairs", Put16(Read(a, mine, 4), 12, 0xFFFF), kSize},
        {"write length", Put32(Write(a, mine, Bytes(4, 1)), 12, 0xFFFFFFFFu), kSize},
        {"write pairs and length wrap", Put16(Put32(Write(a, mine, Bytes(4, 1)), 12, 0xFFFFFFF8u), 16, 1), kSize},
        {"readlist counts", Put16(Put16(ReadList(a, {entry}), 4, 0xFFFF), 6, 0xFFFF), kSize},
        {"readlist sizes wrap", Put32(Put32(ReadList(a, {entry, entry}), 16, 0xFFFFFFF0u), 20, 0x20), kSize},
        // Read lengths too small for the answer.
        {"connect read length 8", WithReadLength(gwcmd::Connect(1, 1, url), 8), kSize},
        {"nsidx read length 1", WithReadLength(NamespaceIndex(a, kCommandsNamespaceUri), 1), kSize},
        {"nodehandle read length 3", WithReadLength(NodeHandle(a, node), 3), kSize},
        {"list read length", WithReadLength(NodeHandleList(a, {node, node}), 15), kSize},
        {"methodhandle read length 3", WithReadLength(MethodHandle(a, Node("Device"), Node("Device.Reset")), 3), kSize},
        {"readlist read length", WithReadLength(ReadList(a, {entry, entry}), 2 * 16 + 8 - 1), kSize},
        // Unknown connection.
        {"close unknown", Close(unknownConnection), kConnection},
        {"nsidx unknown", NamespaceIndex(unknownConnection, kCommandsNamespaceUri), kConnection},
        {"nodehandle unknown", NodeHandle(unknownConnection, node), kConnection},
        {"release unknown", ReleaseNodeHandle(unknownConnection, mine), kConnection},
        {"list unknown", NodeHandleList(unknownConnection, {node}), kConnection},
        {"release list unknown", ReleaseNodeHandleList(unknownConnection, {mine}), kConnection},
        {"methodhandle unknown", MethodHandle(unknownConnection, node, node), kConnection},
        {"release method unknown", ReleaseMethodHandle(unknownConnection, 1), kConnection},
        {"read unknown", Read(unknownConnection, mine, 4), kConnection},
        {"write unknown", Write(unknownConnection, mine, Bytes(4, 1)), kConnection},
        {"readlist unknown", ReadList(unknownConnection, {entry}), kConnection},
        {"simple read unknown", {simplecmd::kRead, 64, Put32({0, 0, simpleRead}, 0, unknownConnection).data},
         kConnection, simplecmd::kIndexGroup},
        {"simple disconnect unknown", {simplecmd::kDisconnect, 0, simplecmd::DisconnectRequest(unknownConnection)},
         kConnection, simplecmd::kIndexGroup},
        // Handles that are not (or no longer) this connection's.
        {"read unknown handle", Read(a, 0x7FFFFFF0u, 4), kHandle},
        {"read another connection's handle", Read(a, theirs, 4), kHandle},
        {"read released handle", Read(a, released, 4), kHandle},
        {"write another connection's handle", Write(a, theirs, Bytes(4, 1)), kHandle},
        {"write released handle", Write(a, released, Bytes(4, 1)), kHandle},
        {"readlist released handle", ReadList(a, {entry, {released, 13, 4, {}}}), kHandle},
        {"release another connection's handle", ReleaseNodeHandle(a, theirs), kHandle},
        {"release released handle", ReleaseNodeHandleList(a, {mine, released}), kHandle},
        {"release another connection's method", ReleaseMethodHandle(a, theirMethod), kHandle},
        {"release node handle as method", ReleaseMethodHandle(a, mine), kHandle},
    };
    // The log size is taken before each request so that CmdLogLinesAfter sees only the lines of
    // this one command.
    for (const Case& c : cases) {
        const size_t logged = s_gateway->Log().size();
        // c.group sends the simple-command cases to their own index group with the same offset,
        // read length and data.
        RixReadWriteAnswer answer = SendRaw(c.request.offset, c.request.readLength, c.request.data, c.group);
        EXPECT_EQ(c.result, answer.result) << c.what;
        EXPECT_TRUE(answer.data.empty()) << c.what;
        // The answer goes out after the command's log line, so its line is there by now.
        const std::vector<std::string> lines = CmdLogLinesAfter(logged);
        // Each case gets one of three checks. Simple commands must log nothing. kSize failures
        // must log exactly the lines LengthFailureLines names; for kConnect with read length 8
        // that is the "lchck" line. Every other failure must log exactly one line starting with
        // FAILED.
        if (c.group == simplecmd::kIndexGroup) {
            EXPECT_EQ(std::vector<std::string>{}, lines) << c.what << ": the simple commands log nothing";
        } else if (c.result == kSize) {
            EXPECT_EQ(LengthFailureLines(c.request.offset), lines) << c.what;
        } else {
            ASSERT_EQ(1u, lines.size()) << c.what << ": one line per command";
            EXPECT_EQ(0u, lines[0].find("** CmdLog: FAILED ")) << c.what << ": " << lines[0];
        }
    }
    // The trailing space ensures that the logged hex handle ends there and is not just the start
    // of a longer number.
    EXPECT_TRUE(Logged("** CmdLog: FAILED close hdl " + Hex(unknownConnection) + " "));

    // Still serving: the handles that were refused elsewhere still work where they belong.
    EXPECT_EQ(0u, Send(Read(a, mine, 4)).result);
    // b's handle still reads, even after a tried to read, write and release it.
    EXPECT_EQ(0u, Send(Read(b, theirs, 4)).result);
    RixDeviceInfoAnswer info;
    // Device info is not a gateway command, so its answer shows that the link itself still serves
    // after all the failures.
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(kCommandWaitMs, info));
    EXPECT_EQ("UaToRix Server", info.name);
    // Both closes answer 0, which shows that both connections survived every failing case aimed at
    // them.
    EXPECT_EQ(0u, Send(Close(a)).result);
    EXPECT_EQ(0u, Send(Close(b)).result);
}

}  // namespace
}  // namespace pdtest
