// The simple commands' checks that come before any OPC UA work: length rules, offsets and strings inside the
// request, unknown connections, in the order a controller program's results rely on. (Their work against an
// OPC UA server is shown by the process tests.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/CPdOpcThreadPool.h"
#include "core/PdOpcErrorCode.h"
#include "plccommands/CommandTable.h"
#include "plccommands/SinkFixture.h"
#include "rixclient/SimpleCommandRequests.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace simplecmd;

// A connection id that no session has, so requests that pass every check end with the
// unknown-connection result.
const uint32_t kUnknownConnection = 0x7777;
const std::string kUri = "urn:pdopc:test:third";

// The request is taken by value, so each case changes its own copy, and good stays intact for the
// next case.
std::vector<uint8_t> With(std::vector<uint8_t> request, size_t position, uint32_t value) {
    PutU32At(request, position, value);
    return request;
}
// The appended bytes bring no NUL of their own.
std::vector<uint8_t> Appended(std::vector<uint8_t> request, const std::string& bytes) {
    request.insert(request.end(), bytes.begin(), bytes.end());
    return request;
}
// Shrinking cuts the tail off; growing pads with zero bytes.
std::vector<uint8_t> Resized(std::vector<uint8_t> request, size_t size) {
    request.resize(size, 0);
    return request;
}

// offset selects the command within kIndexGroup, data is the whole request, and result is the
// answer's expected result.
struct Case {
    std::string what;
    uint32_t offset;
    uint32_t readLength;
    std::vector<uint8_t> data;
    HRESULT result;
};

class SimpleCommandsTest : public SinkFixture {
protected:
    // Commands answer from the pool's two workers, not on the calling thread, so the pool must run
    // before requests are sent.
    void SetUp() override {
        SinkFixture::SetUp();
        ASSERT_EQ(0u, g_ThreadPool.Start(2));
        Register();
    }
    // The workers are stopped and flushed before the fixture's TearDown releases the server.
    void TearDown() override {
        g_ThreadPool.Stop(INFINITE);
        g_ThreadPool.Flush();
        SinkFixture::TearDown();
    }

    // Log lines of the session object are its own; the commands add none.
    void Check(const std::vector<Case>& cases, bool sessionLogs = false) {
        const std::string logBefore = log.Text();
        ULONG invokeId = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            size_t before = component.responder.AnswerCount();
            // Dispatch accepts even a malformed request with S_OK; the check's verdict arrives
            // later, as the answer's result.
            ASSERT_EQ(S_OK, sink->DispatchReadWrite(&from, invokeId, kIndexGroup, c.offset, c.readLength,
                                                    ULONG(c.data.size()), c.data.data()));
            // The count is taken before dispatch, so only a new answer ends the wait, which lasts
            // at most 30 seconds.
            ASSERT_TRUE(pdtest::WaitUntil([&] { return component.responder.AnswerCount() > before; }, 30s));
            FakeAnswer answer = component.responder.Answers().back();
            EXPECT_EQ(invokeId, answer.invokeId);
            EXPECT_EQ(unsigned(c.result), unsigned(answer.result));
            // A refused request is answered with a zero value and no data.
            EXPECT_EQ(0u, answer.values[0]);
            EXPECT_TRUE(answer.data.empty());
            ++invokeId;
        }
        // Cases that reach a session may log that session's lines; the commands' own checks must
        // add no log line at all.
        if (!sessionLogs) {
            EXPECT_EQ(logBefore, log.Text()) << "the simple commands log nothing";
        }
        EXPECT_EQ(std::string::npos, log.Text().find("CmdLog"));
    }
};

const HRESULT kSize = RIX_E_INVALID_SIZE;
const HRESULT kData = RIX_E_INVALID_DATA;
const HRESULT kUnknown = PDOPC_E_UNKNOWN_CONNECTION;

TEST_F(SimpleCommandsTest, ConnectChecksLengthsThenOffsetsThenStrings) {
    const std::vector<uint8_t> good = ConnectRequest("opc.tcp://127.0.0.1:4840", 1, 1);
    // The first 32 bytes are the fixed part before the URL, so a 31-byte request is one byte
    // short.
    const std::vector<uint8_t> head(good.begin(), good.begin() + 32);  // without the URL
    // The read length must be exactly 4, and a short request fails on its length even with bad
    // offsets, before any offset is looked at; the fields at 4, 8 and 12 are the offsets of the
    // three strings.
    Check({
        {"31 bytes", kConnect, 4, Resized(head, 31), kSize},
        {"read length 8", kConnect, 8, good, kSize},
        {"read length 3", kConnect, 3, good, kSize},
        {"read length 0", kConnect, 0, good, kSize},
        {"empty request", kConnect, 4, {}, kSize},
        {"short request with bad offsets", kConnect, 4, With(Resized(head, 31), 4, 0), kSize},
        {"URL offset 0", kConnect, 4, With(good, 4, 0), kData},
        {"URL offset at the end: no NUL inside", kConnect, 4, With(good, 4, uint32_t(good.size())), kData},
        {"URL offset beyond the end", kConnect, 4, With(good, 4, 0xFFFFFFFF), kData},
        {"URL without NUL", kConnect, 4, Resized(good, good.size() - 1), kData},
        {"second string beyond the end", kConnect, 4, With(good, 8, uint32_t(good.size()) + 1), kData},
        {"third string beyond the end", kConnect, 4, With(good, 12, 0x80000000), kData},
        {"second string at the end: no NUL", kConnect, 4, With(good, 8, uint32_t(good.size())), kData},
        {"third string runs to the end without NUL", kConnect, 4,
         With(Appended(good, "abc"), 12, uint32_t(good.size())), kData},
    });
}

TEST_F(SimpleCommandsTest, AnEmptyUrlPassesTheChecksAndTheSessionRefusesIt) {
    std::vector<uint8_t> request = ConnectRequest("", 1, 1);
    // The empty URL is NUL-terminated inside the request, so only the session refuses it, which is
    // why session log lines are allowed here.
    Check({{"empty URL", kConnect, 4, request, PDOPC_E_CONNECT_COMMUNICATION}}, true);
}

TEST_F(SimpleCommandsTest, DisconnectNeedsExactlyFourBytes) {
    // The read length is not checked: both 0 and 64 reach the connection look-up, and connection 0
    // is unknown too.
    Check({
        {"8 bytes", kDisconnect, 0, Resized(DisconnectRequest(kUnknownConnection), 8), kSize},
        {"3 bytes", kDisconnect, 0, Resized(DisconnectRequest(kUnknownConnection), 3), kSize},
        {"no bytes", kDisconnect, 0, {}, kSize},
        {"unknown connection", kDisconnect, 0, DisconnectRequest(kUnknownConnection), kUnknown},
        {"connection 0", kDisconnect, 64, DisconnectRequest(0), kUnknown},
    });
}

TEST_F(SimpleCommandsTest, ReadChecksLengthOffsetsStringsThenTheConnection) {
    const std::vector<uint8_t> good = ReadRequest(kUnknownConnection, kStringId, kUri, "Int32");
    // Requests under 16 bytes are refused; the namespace offset sits at 8 and the identifier
    // offset at 12. Identifier type 9 at byte 4 still gets the unknown-connection result, so the
    // connection is checked before the type, and a read length of 0 is not refused earlier either.
    Check({
        {"15 bytes", kRead, 64, Resized(good, 15), kSize},
        {"namespace offset 0", kRead, 64, With(good, 8, 0), kData},
        {"identifier offset 0", kRead, 64, With(good, 12, 0), kData},
        {"identifier offset beyond", kRead, 64, With(good, 12, uint32_t(good.size()) + 1), kData},
        {"namespace offset far beyond", kRead, 64, With(good, 8, 0xFFFFFFFF), kData},
        {"identifier without NUL", kRead, 64, Resized(good, good.size() - 1), kData},
        {"identifier offset at the end", kRead, 64, With(good, 12, uint32_t(good.size())), kData},
        {"unknown connection", kRead, 64, good, kUnknown},
        {"unknown connection, identifier type 9: the connection first", kRead, 64, With(good, 4, 9), kUnknown},
        {"unknown connection, read length 0", kRead, 0, good, kUnknown},
    });
}

TEST_F(SimpleCommandsTest, WriteChecksLengthOffsetsDataStringsThenTheConnection) {
    const std::vector<uint8_t> good = WriteRequest(kUnknownConnection, kStringId, kUri, "Bytes", {1, 2, 3});
    const uint32_t size = uint32_t(good.size());
    // Requests under 24 bytes are refused; the data length sits at 16 and the data offset at 20.
    // 0xFFFFFFF0 plus 0x20 wraps to 0x10 in 32 bits and is still refused, while empty data at the
    // very end passes.
    Check({
        {"23 bytes", kWrite, 0, Resized(good, 23), kSize},
        {"namespace offset 0", kWrite, 0, With(good, 8, 0), kData},
        {"identifier offset beyond", kWrite, 0, With(good, 12, size + 1), kData},
        {"data offset 0", kWrite, 0, With(good, 20, 0), kData},
        {"data one byte past the end", kWrite, 0, With(good, 16, 4), kData},
        {"data offset beyond the end", kWrite, 0, With(With(good, 20, size + 1), 16, 0), kData},
        {"data length that wraps around", kWrite, 0, With(good, 16, 0xFFFFFFFF), kData},
        {"data offset that wraps around", kWrite, 0, With(With(good, 20, 0xFFFFFFF0), 16, 0x20), kData},
        {"namespace without NUL", kWrite, 0, With(good, 8, size - 1), kData},
        {"unknown connection", kWrite, 0, good, kUnknown},
        {"unknown connection, no data at the end", kWrite, 0, With(With(good, 20, size), 16, 0), kUnknown},
    });
}

}  // namespace
