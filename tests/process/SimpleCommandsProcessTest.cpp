// The simple commands of the real gateway, driven by a separate controller program against the OPC UA test
// peer: connect with the policy and mode numbers, read and write nodes named by namespace URI and string,
// numeric and GUID identifier text, disconnect; malformed requests answered with their codes while the
// gateway keeps serving; and the same commands through pdrixtool.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "rixclient/RixHex.h"
#include "rixclient/RixRequester.h"
#include "rixclient/SimpleCommandRequests.h"
#include "support/GatewayProcess.h"
#include "plccommands/CommandQueueBytes.h"
#include "support/PeerTrust.h"
#include "support/ScopedEnv.h"
#include "support/UaPeer.h"

namespace {

using namespace simplecmd;

// Connects include a secure channel and, the first time, the gateway's own certificate: generous.
constexpr int kWaitMs = 60000;
// The namespace every read and write names by default; a read that names another URI the peer does
// not know is answered 0xE4DD0109 (see the malformed cases).
const std::string kUri = "urn:pdopc:test:third";
// The GUID identifier text, upper case without braces; the same node is read again in braces and
// lower case, and both must give the same eight bytes.
const std::string kGuid = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";

const uint32_t kOk = 0;
// Answered when a request's length does not fit its command, e.g. a connect one byte short or with
// a read length other than 4.
const uint32_t kSize = 0x98110705u;
// Answered when the request has the right length but its contents point outside it, lack a NUL or
// hold a type or text the gateway refuses before sending.
const uint32_t kData = 0x98110706u;
// Answered for a read, write or disconnect on a handle that is not open, including one already
// disconnected.
const uint32_t kUnknownConnection = 0xE4DD0112u;

// One peer serves the whole suite; each test gets its own gateway on a free port, with the peer's
// certificate trusted, and its own requester on the link.
class SimpleCommandsProcessTest : public ::testing::Test {
protected:
    // A failed start does not abort the suite here: the error is kept and every test's SetUp fails
    // with it.
    static void SetUpTestSuite() {
        peer_ = new pdtest::UaPeer({"--gateway", "--secure"});
        if (!peer_->start(0, 90000)) peerError_ = peer_->error();  // generous: the machine may be busy
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    // The trust is set up before the gateway starts, and the requester connects only once Start
    // has returned on the chosen port.
    void SetUp() override {
        ASSERT_TRUE(peer_->running()) << peerError_;
        port_ = pdtest::FreeLoopbackPort();
        ASSERT_NE(0, port_);
        ASSERT_TRUE(pdtest::TrustPeerCertificate(*peer_, gateway_));
        ASSERT_TRUE(gateway_.Start(port_)) << gateway_.Log();
        HRESULT hr = E_FAIL;
        requester_ = RixRequester::Connect(port_, hr);
        ASSERT_TRUE(requester_) << std::hex << hr;
    }
    void TearDown() override {
        // The requester goes first, so its link connection has ended before the gateway is
        // stopped.
        requester_.reset();
        EXPECT_TRUE(gateway_.Stop()) << "the gateway did not stop cleanly";
        EXPECT_EQ(std::string::npos, gateway_.Log().find("CmdLog")) << "the simple commands log nothing";
    }

    // Every request goes to the simple commands' index group; a link failure is a non-fatal
    // expectation, so the test goes on with a default answer.
    RixReadWriteAnswer Send(uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& data) {
        RixReadWriteAnswer answer;
        EXPECT_EQ(S_OK, requester_->ReadWrite(kIndexGroup, offset, readLength, data, kWaitMs, answer));
        return answer;
    }
    // A new connection; 0 when the connect failed.
    uint32_t Connect(uint32_t policy = 1, uint32_t mode = 1) {
        // Policy 1 and mode 1 are None and None (see PolicyAndModeNumbers); the answer must be
        // exactly the 4-byte handle.
        RixReadWriteAnswer answer = Send(kConnect, 4, ConnectRequest(peer_->endpointUrl(), policy, mode));
        EXPECT_EQ(kOk, answer.result) << std::hex << answer.result;
        EXPECT_EQ(4u, answer.data.size());
        return answer.result == kOk ? U32Of(answer.data) : 0;
    }
    // 64 bytes of answer room are more than any value read here needs; the answer's data holds
    // only the value's own bytes.
    RixReadWriteAnswer Read(uint32_t connection, uint32_t idType, const std::string& id, uint32_t readLength = 64,
                            const std::string& uri = kUri) {
        return Send(kRead, readLength, ReadRequest(connection, idType, uri, id));
    }
    static std::string Hex(const std::vector<uint8_t>& bytes) { return RixFormatHex(bytes); }

    static pdtest::UaPeer* peer_;
    static std::string peerError_;
    pdtest::GatewayProcess gateway_;
    uint16_t port_ = 0;
    std::unique_ptr<RixRequester> requester_;
};

pdtest::UaPeer* SimpleCommandsProcessTest::peer_ = nullptr;
std::string SimpleCommandsProcessTest::peerError_;

// One connection serves every read and the write, and its disconnect is checked by using the
// handle afterwards.
TEST_F(SimpleCommandsProcessTest, ConnectReadWriteAndDisconnect) {
    const uint32_t connection = Connect();
    ASSERT_NE(0u, connection);

    struct Case {
        std::string what;
        uint32_t idType;
        std::string id;
        std::string image;
    };
    // The numeric cases show the identifier text is converted the way atoi converts it: leading
    // blanks skipped, trailing text ignored, no digits giving 0, which names a different node
    // rather than failing.
    const Case reads[] = {
        {"string identifier, Int32", kStringId, "Int32", "2a 00 00 00"},
        {"string identifier, Double", kStringId, "Double", "00 00 00 00 00 00 04 40"},
        {"string identifier, String: text and NUL", kStringId, "String", "74 65 78 74 00"},
        {"String in the ANSI code page", kStringId, "Simple.Text", "47 72 fc df 65 00"},
        {"Int16 array", kStringId, "Simple.Int16Array", "01 00 fe ff 03 00"},
        {"numeric identifier", kNumericId, "4242", "92 10 00 00"},
        {"numeric identifier as atoi reads it", kNumericId, " 4242 and more", "92 10 00 00"},
        {"numeric identifier without digits is 0", kNumericId, "abc", "f9 ff ff ff"},
        {"GUID identifier", kGuidId, kGuid, "00 00 00 00 00 00 19 40"},
        {"GUID identifier in braces, lower case", kGuidId, "{1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d}",
         "00 00 00 00 00 00 19 40"},
    };
    for (const Case& c : reads) {
        RixReadWriteAnswer answer = Read(connection, c.idType, c.id);
        EXPECT_EQ(kOk, answer.result) << c.what << std::hex << " " << answer.result;
        EXPECT_EQ(c.image, Hex(answer.data)) << c.what;
    }

    // The simple write sends its data as a byte array.
    RixReadWriteAnswer written =
        Send(kWrite, 0, WriteRequest(connection, kStringId, kUri, "Simple.Bytes", {9, 8, 7, 6}));
    // A write has a read length of 0, so its answer carries only the result.
    EXPECT_EQ(kOk, written.result) << std::hex << written.result;
    EXPECT_TRUE(written.data.empty());
    // Read back with the default room of 64: the answer still holds only the four written bytes.
    EXPECT_EQ("09 08 07 06", Hex(Read(connection, kStringId, "Simple.Bytes").data));
    // Exactly the room the value needs.
    EXPECT_EQ("09 08 07 06", Hex(Read(connection, kStringId, "Simple.Bytes", 4).data));

    // After the disconnect the handle is unknown to a read and to a second disconnect alike.
    RixReadWriteAnswer closed = Send(kDisconnect, 0, DisconnectRequest(connection));
    EXPECT_EQ(kOk, closed.result);
    EXPECT_TRUE(closed.data.empty());
    EXPECT_EQ(kUnknownConnection, Read(connection, kStringId, "Int32").result);
    EXPECT_EQ(kUnknownConnection, Send(kDisconnect, 0, DisconnectRequest(connection)).result);
}

// The peer reports the policy and mode of every session it activates: each number must land on the channel
// it names, not merely on one that connects.
TEST_F(SimpleCommandsProcessTest, PolicyAndModeNumbers) {
    struct Case {
        std::string what;
        uint32_t policy, mode;
        uint32_t result;
        std::string session;  // as the peer reports it; none for a failed connect
    };
    const Case cases[] = {
        {"None, None", 1, 1, kOk, "None None anonymous"},
        {"Basic128Rsa15, Sign", 3, 2, kOk, "Basic128Rsa15 Sign anonymous"},
        {"Basic128Rsa15, SignAndEncrypt", 3, 3, kOk, "Basic128Rsa15 SignAndEncrypt anonymous"},
        {"Basic256, Sign", 4, 2, kOk, "Basic256 Sign anonymous"},
        {"Basic256, SignAndEncrypt", 4, 3, kOk, "Basic256 SignAndEncrypt anonymous"},
        {"None, mode 9 (Invalid, taken as None)", 1, 9, kOk, "None None anonymous"},
        {"None, mode 4 (Invalid, taken as None)", 1, 4, kOk, "None None anonymous"},
        {"policy 7 (Invalid)", 7, 1, 0xE4DD0101u, ""},
        {"policy 2 (#Basic128, which no server offers)", 2, 2, 0xE4DD0101u, ""},
    };
    // The session count before the connect lets sessionAfter report only the session this connect
    // activated; a failed connect must leave the count unchanged, so nothing reached the peer.
    for (const Case& c : cases) {
        const size_t before = peer_->sessions().size();
        RixReadWriteAnswer answer = Send(kConnect, 4, ConnectRequest(peer_->endpointUrl(), c.policy, c.mode));
        EXPECT_EQ(c.result, answer.result) << c.what << std::hex << " " << answer.result;
        if (answer.result != kOk) {
            EXPECT_TRUE(answer.data.empty()) << c.what;
            EXPECT_EQ(before, peer_->sessions().size()) << c.what << ": no session reached the server";
            continue;
        }
        EXPECT_EQ(c.session, peer_->sessionAfter(before)) << c.what;
        ASSERT_EQ(4u, answer.data.size()) << c.what;
        // A read over the new connection shows the channel is usable, and the disconnect frees it
        // before the next case.
        uint32_t connection = U32Of(answer.data);
        EXPECT_EQ("2a 00 00 00", Hex(Read(connection, kStringId, "Int32").data)) << c.what;
        EXPECT_EQ(kOk, Send(kDisconnect, 0, DisconnectRequest(connection)).result) << c.what;
    }
}

TEST_F(SimpleCommandsProcessTest, MalformedRequestsAreAnsweredWithTheirCodesAndTheGatewayKeepsServing) {
    const uint32_t connection = Connect();
    ASSERT_NE(0u, connection);
    const std::vector<uint8_t> read = ReadRequest(connection, kStringId, kUri, "Int32");
    const std::vector<uint8_t> write = WriteRequest(connection, kStringId, kUri, "Simple.Bytes", {1, 2});
    // Overwrites one 4-byte field of a copy: in a read the connection is at 0, the identifier type
    // at 4 and the identifier offset at 12; in a write the data length is at 16 and the data
    // offset at 20; in a connect the URL offset is at 4.
    auto with = [](std::vector<uint8_t> request, size_t position, uint32_t value) {
        PutU32At(request, position, value);
        return request;
    };
    // Truncates a copy: the cuts to 31, 15 and 23 bytes are one short of fixed parts of 32, 16 and
    // 24 bytes; cutting a connect to 32 + url.size() drops only the URL's NUL.
    auto cut = [](std::vector<uint8_t> request, size_t size) {
        request.resize(size);
        return request;
    };
    struct Case {
        std::string what;
        uint32_t offset, readLength;
        std::vector<uint8_t> data;
        uint32_t result;
    };
    const std::string url = peer_->endpointUrl();
    // The 4096- and 4097-character cases place the bound on identifier length: 4096 characters are
    // sent and the server answers unknown node, 4097 are refused as kData before anything is sent.
    const Case cases[] = {
        {"connect one byte short", kConnect, 4, cut(ConnectRequest(url, 1, 1), 31), kSize},
        {"connect with read length 8", kConnect, 8, ConnectRequest(url, 1, 1), kSize},
        {"connect URL offset beyond", kConnect, 4, with(ConnectRequest(url, 1, 1), 4, 0xFFFFFFFF), kData},
        {"connect URL without NUL", kConnect, 4, cut(ConnectRequest(url, 1, 1), 32 + url.size()), kData},
        {"connect to nothing", kConnect, 4, ConnectRequest("opc.tcp://127.0.0.1:1", 1, 1), 0xE4DD0110u},
        {"disconnect of 8 bytes with a valid handle", kDisconnect, 0, with(DisconnectRequest(connection), 4, 0), kSize},
        {"read one byte short", kRead, 64, cut(read, 15), kSize},
        {"read with the identifier offset beyond", kRead, 64, with(read, 12, 0x7FFFFFFF), kData},
        {"read identifier without NUL", kRead, 64, cut(read, read.size() - 1), kData},
        {"read on an unknown connection", kRead, 64, with(read, 0, connection + 1000), kUnknownConnection},
        {"read identifier type 4", kRead, 64, with(read, 4, 4), kData},
        {"read identifier type 0 on an unknown namespace: the look-up first", kRead, 64,
         with(ReadRequest(connection, kStringId, "urn:nowhere", "Int32"), 4, 0), 0xE4DD0109u},
        {"read of an unknown namespace", kRead, 64, ReadRequest(connection, kStringId, "urn:nowhere", "Int32"),
         0xE4DD0109u},
        {"read of an unknown node", kRead, 64, ReadRequest(connection, kStringId, kUri, "NoSuchNode"), 0xE4DD0113u},
        {"read of a String identifier of 4096 characters: the server decides", kRead, 64,
         ReadRequest(connection, kStringId, kUri, std::string(4096, 'n')), 0xE4DD0113u},
        {"read of a String identifier of 4097 characters", kRead, 64,
         ReadRequest(connection, kStringId, kUri, std::string(4097, 'n')), kData},
        {"write to a String identifier of 4097 characters", kWrite, 0,
         WriteRequest(connection, kStringId, kUri, std::string(4097, 'n'), {1, 2}), kData},
        {"read of a letter and 100000 stray UTF-8 continuation bytes", kRead, 64,
         ReadRequest(connection, kStringId, kUri, "a" + std::string(100000, '\xBF')), kData},
        {"write to 500000 stray UTF-8 continuation bytes", kWrite, 0,
         WriteRequest(connection, kStringId, kUri, std::string(500000, '\x80'), {1, 2}), kData},
        {"read of a text that is no GUID: the null GUID", kRead, 64, ReadRequest(connection, kGuidId, kUri, "xyz"),
         0xE4DD0113u},
        {"read with too little answer room", kRead, 3, read, 0xE4DD0106u},
        {"read of a text without room for its NUL", kRead, 4, ReadRequest(connection, kStringId, kUri, "String"),
         0xE4DD0106u},
        {"read of an array with too little room", kRead, 5,
         ReadRequest(connection, kStringId, kUri, "Simple.Int16Array"), 0xE4DD0106u},
        {"read with read length 0", kRead, 0, read, 0xE4DD0106u},
        {"write one byte short", kWrite, 0, cut(write, 23), kSize},
        {"write data one byte past the end", kWrite, 0, with(write, 16, 3), kData},
        {"write data length that wraps around", kWrite, 0, with(write, 16, 0xFFFFFFFF), kData},
        {"write data offset 0", kWrite, 0, with(write, 20, 0), kData},
        {"write on an unknown connection", kWrite, 0, with(write, 0, 0), kUnknownConnection},
        {"write bytes to a String node", kWrite, 0, WriteRequest(connection, kStringId, kUri, "String", {0x41}),
         0xE4DD0001u},
    };
    // Every case must be answered without data, and all use the same connection, so a case that
    // broke it would show in later cases and in the final read.
    for (const Case& c : cases) {
        RixReadWriteAnswer answer = Send(c.offset, c.readLength, c.data);
        EXPECT_EQ(c.result, answer.result) << c.what << std::hex << " " << answer.result;
        EXPECT_TRUE(answer.data.empty()) << c.what;
    }
    // Still serving, the connection still usable.
    EXPECT_EQ("2a 00 00 00", Hex(Read(connection, kStringId, "Int32").data));
    RixDeviceInfoAnswer info;
    // A device-info answer shows the link itself still serves.
    EXPECT_EQ(S_OK, requester_->ReadDeviceInfo(kWaitMs, info));
    EXPECT_EQ(kOk, Send(kDisconnect, 0, DisconnectRequest(connection)).result);
}

// A gateway whose commands may hold no more than the least bound allows.
class SimpleWriteBoundProcessTest : public SimpleCommandsProcessTest {
protected:
    void SetUp() override {
        // The bound is in the environment while the base SetUp starts the gateway, so this
        // gateway's commands may hold no more than the least bound.
        pdtest::ScopedEnv bound({{CommandQueueBytes::kVariable, std::to_string(CommandQueueBytes::kMinLimit)}});
        SimpleCommandsProcessTest::SetUp();
    }
};

// While it is sent, a written value is held three times besides its request (the byte array, its variant and
// the encoding): a value whose request alone fits the commands' bound, but not with those, is refused unsent,
// as a write by handle refuses it; one that fits with them is written.
TEST_F(SimpleWriteBoundProcessTest, TheWrittenValueCountsAgainstTheCommandsBytes) {
    const uint32_t connection = Connect();
    ASSERT_NE(0u, connection);
    const uint32_t kRefused = 0x8000FFFFu;
    const uint64_t bound = CommandQueueBytes::kMinLimit;
    struct Case {
        uint32_t bytes;
        uint32_t result;
    };
    // With bound B, a value of B/4 + 2048 bytes held four times needs B + 8192, over the bound,
    // though its request alone fits; B/4 - 2048 held four times needs B - 8192, leaving room for
    // the request's own header.
    const Case cases[] = {
        {uint32_t(bound / 4 - 2048), kOk},      // request and three copies fit
        {uint32_t(bound / 4 + 2048), kRefused},  // the request alone fits, with its copies not
        {16, kOk},
    };
    // Each value's bytes equal its size, so the cases' contents differ; the small case last shows
    // the connection still writes after a refusal.
    for (const Case& c : cases) {
        const std::vector<uint8_t> value(c.bytes, uint8_t(c.bytes));
        EXPECT_EQ(c.result, Send(kWrite, 0, WriteRequest(connection, kStringId, kUri, "Simple.Bytes", value)).result)
            << c.bytes << " bytes";
        // What the node holds: the last value written.
        RixReadWriteAnswer read = Read(connection, kStringId, "Simple.Bytes", 20000);
        ASSERT_EQ(kOk, read.result);
        // After a refusal the node still holds the earlier value, whose size differs from the
        // refused one.
        if (c.result == kOk) {
            EXPECT_EQ(value, read.data) << c.bytes << " bytes";
        } else {
            EXPECT_NE(c.bytes, read.data.size()) << c.bytes << " bytes";
        }
    }
    EXPECT_EQ(kOk, Send(kDisconnect, 0, DisconnectRequest(connection)).result);
}

// What a person types: the tool's output and exit status.
struct ToolRun {
    std::string out;
    // Stays -1 when the pipe cannot be opened or the tool did not exit normally.
    int status = -1;
};

TEST_F(SimpleCommandsProcessTest, PdrixtoolDrivesTheSimpleCommands) {
    // The tool is run through the shell with the link's port and the same wait as the requests;
    // each call appends its own arguments.
    const std::string tool = std::string(PD_BINARY_DIR) + "/tools/rixtool/pdrixtool --port " + std::to_string(port_) +
                             " --timeout " + std::to_string(kWaitMs) + " ";
    auto run = [&](const std::string& arguments) {
        ToolRun result;
        // Only the tool's standard output is read; standard error passes through unless the
        // arguments redirect it, as the last call does.
        FILE* pipe = popen((tool + arguments).c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) result.out += buffer;
        // pclose returns the wait status, from which the exit code is taken.
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    };

    ToolRun connected = run("sconnect " + peer_->endpointUrl() + " --policy basic256 --mode signandencrypt");
    ASSERT_EQ(0, connected.status) << connected.out;
    const std::string prefix = "result 0x00000000\nconnection ";
    ASSERT_EQ(0u, connected.out.find(prefix)) << connected.out;
    // The rest of the output after the prefix, minus its final newline, is the handle's text: for
    // an output ending in "connection 7\n" it takes "7".
    const std::string connection = connected.out.substr(prefix.size(), connected.out.size() - prefix.size() - 1);

    ToolRun read = run("sread " + connection + " " + kUri + " 4242 --id-type numeric --as int32");
    EXPECT_EQ(0, read.status);
    EXPECT_EQ("result 0x00000000\nlength 4\ndata 92 10 00 00\nvalue 4242\n", read.out);

    ToolRun text = run("sread " + connection + " " + kUri + " String --as text");
    EXPECT_EQ("result 0x00000000\nlength 5\ndata 74 65 78 74 00\nvalue text\n", text.out);

    ToolRun written = run("swrite " + connection + " " + kUri + " Simple.Bytes 0a0b");
    EXPECT_EQ(0, written.status);
    EXPECT_EQ("result 0x00000000\n", written.out);
    EXPECT_EQ("result 0x00000000\nlength 2\ndata 0a 0b\n",
              run("sread " + connection + " " + kUri + " Simple.Bytes").out);

    ToolRun guid = run("sread " + connection + " " + kUri + " " + kGuid + " --id-type guid --as double");
    EXPECT_EQ("result 0x00000000\nlength 8\ndata 00 00 00 00 00 00 19 40\nvalue 6.25\n", guid.out);

    // Two bytes of room for an Int32: the gateway answers 0xE4DD0106 without data, and the tool
    // exits with 1 for a failed result.
    ToolRun tooSmall = run("sread " + connection + " " + kUri + " Int32 --length 2");
    EXPECT_EQ(1, tooSmall.status);
    EXPECT_EQ("result 0xe4dd0106\nlength 0\ndata \n", tooSmall.out);

    EXPECT_EQ(0, run("sdisconnect " + connection).status);
    ToolRun again = run("sdisconnect " + connection);
    EXPECT_EQ(1, again.status);
    EXPECT_EQ("result 0xe4dd0112\n", again.out);
    // A read missing its identifier is a usage error: exit status 2, with the message discarded by
    // the shell.
    EXPECT_EQ(2, run("sread " + connection + " " + kUri + " 2>/dev/null").status) << "too few arguments";
}

}  // namespace
