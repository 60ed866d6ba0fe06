// Method calls and history updates through the real gateway: a controller program (the tool library's
// requester) connects, makes handles and calls methods and updates history on the test peer's methods
// namespace; the peer's counters show whether a call or an update reached it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process/MethodsConnectionFixture.h"
#include "rixclient/GatewayCommands.h"
#include "rixclient/RixMethodHistory.h"
#include "support/MethodsPeerProbe.h"
#include "uastack/Platform.h"

namespace {

using gwcmd::AnswerU32;

// Result codes the commands answer.
constexpr uint32_t kInvalidSize = 0x98110705u;
// The codes named here are shared by several cases. One-off codes of the status mapping appear
// inline in the tables below.
constexpr uint32_t kBytesNotConvertible = 0xE4DD0105u;
constexpr uint32_t kUnknownConnection = 0xE4DD0112u;
constexpr uint32_t kNodeUnknown = 0xE4DD0113u;
constexpr uint32_t kInvalidNodeHandle = 0xE4DD0116u;
constexpr uint32_t kInvalidMethodHandle = 0xE4DD0119u;
constexpr uint32_t kCallFailed = 0xE4DD011Au;
constexpr uint32_t kResultMismatch = 0xE4DD011Bu;
constexpr uint32_t kOutputMismatch = 0xE4DD0124u;

// Appends each word with RixAppendU32 in the given order. It builds both request bodies and the
// expected answer bytes, so both use the same byte order as AnswerU32 reads back.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) RixAppendU32(out, w);
    return out;
}

// The bytes and `zeros` zero bytes after them.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t zeros) {
    // Gives requests an exact odd length. For example, three words plus 3 zeros make 15 bytes, one
    // short of the 16-byte call head.
    bytes.resize(bytes.size() + zeros, 0);
    return bytes;
}

std::vector<uint8_t> DoubleBytes(double v) {
    std::vector<uint8_t> out(8);
    // Copies the double's 8 bytes as the host holds them.
    std::memcpy(out.data(), &v, 8);
    return out;
}

double DoubleAt(const std::vector<uint8_t>& data, size_t offset) {
    double v = 0;
    // Gives 0 when fewer than 8 bytes remain past offset, so a short answer fails the comparison
    // instead of reading out of range; an expected value of 0 would not tell the two apart.
    if (offset + 8 <= data.size()) std::memcpy(&v, data.data() + offset, 8);
    return v;
}

// The six words of the answer record of output i.
std::vector<uint32_t> AnswerRecord(const std::vector<uint8_t>& data, size_t i) {
    std::vector<uint32_t> words;
    // The records start after the 8-byte head, at 24 bytes each; for example, i = 1 reads the
    // words at 32, 36, …, 52. Per the expected records below, the words are type, rank (-1 as
    // 0xFFFFFFFF), three dimensions and value length.
    for (size_t k = 0; k < 6; ++k) words.push_back(AnswerU32(data, 8 + 24 * i + 4 * k));
    return words;
}

// Copies as many dimension words as dims holds into a.dimensions, so dims may not have more
// entries than that array. dataLength follows the data's size.
RixMethodArgument Argument(uint32_t type, int32_t rank, std::vector<uint32_t> dims, std::vector<uint8_t> data) {
    RixMethodArgument a;
    a.builtInType = type;
    a.valueRank = rank;
    for (size_t k = 0; k < dims.size(); ++k) a.dimensions[k] = dims[k];
    a.dataLength = uint32_t(data.size());
    a.data = std::move(data);
    return a;
}

RixMethodArgument Expect(uint32_t type, int32_t rank, std::vector<uint32_t> dims, uint32_t area) {
    // An expected output carries no bytes, and dataLength is the area reserved for its value in
    // the answer rather than a data size.
    RixMethodArgument a = Argument(type, rank, dims, {});
    a.dataLength = area;
    return a;
}

// OPC UA DateTime of whole seconds since 1970.
uint64_t Ticks(uint64_t unixSeconds) { return 0x019DB1DED53E8000ull + unixSeconds * 10000000ull; }

// Adds a probe, a separate client of the peer, whose counters and texts show whether a call or
// update actually reached the peer.
class MethodHistoryProcessTest : public pdtest::MethodsConnectionFixture {
protected:
    void SetUp() override {
        MethodsConnectionFixture::SetUp();
        // After a fatal failure in the base SetUp, no probe is made; TearDown then resets an empty
        // pointer.
        if (HasFatalFailure()) return;
        // The platform layer is set up before the probe exists. TearDown resets the probe before
        // the cleanup, in reverse order.
        UaPlatformLayer::init();
        probe_ = std::make_unique<pdtest::MethodsPeerProbe>();
        ASSERT_TRUE(probe_->Connect(s_peer->endpointUrl(), ns_));
    }
    void TearDown() override {
        probe_.reset();
        UaPlatformLayer::cleanup();
        MethodsConnectionFixture::TearDown();
    }

    uint32_t NodeHandle(const std::string& node) {
        // A failure is only recorded, and the test goes on with whatever the first answer word
        // reads as.
        RixReadWriteAnswer answer = Send(gwcmd::NodeHandle(connection_, Name(node)));
        EXPECT_EQ(0u, answer.result) << node;
        return AnswerU32(answer.data, 0);
    }

    RixReadWriteAnswer Call(uint32_t method, const std::vector<RixMethodArgument>& inputs,
                            const std::vector<RixMethodArgument>& outputs, uint32_t readLength) {
        // readLength is the room offered for the answer. Several cases below make it just too
        // small to check the room rules.
        return SendRaw(kRixMethodCallOffset, readLength, RixMethodCallRequest(connection_, method, inputs, outputs));
    }

    RixReadWriteAnswer Update(uint32_t node, uint32_t type, uint32_t valueSize,
                              const std::vector<RixHistoryValue>& values, uint32_t readLength) {
        // Same as Call, for history updates: the request is built by RixHistoryUpdateRequest and
        // sent to the history update offset.
        return SendRaw(kRixHistoryUpdateOffset, readLength,
                       RixHistoryUpdateRequest(connection_, node, type, valueSize, values));
    }

    // The command's log line with the handle in lower-case hex.
    static bool LoggedWith(const std::string& head, uint32_t handle) { return Logged(head + Hex(handle) + " "); }
    // The same among the lines after the first `from` bytes of the log.
    static bool LoggedWith(size_t from, const std::string& head, uint32_t handle) {
        // Only lines after the first from bytes count, so a line from an earlier case cannot
        // satisfy the check; the trailing space ends the hex handle.
        return LoggedAfter(from, head + Hex(handle) + " ");
    }

    // The probe is owned by the fixture; it is made in SetUp and reset in TearDown before the
    // platform cleanup.
    std::unique_ptr<pdtest::MethodsPeerProbe> probe_;
};

TEST_F(MethodHistoryProcessTest, MethodCallsWithEachArgumentShape) {
    const uint32_t noArgs = MethodHandle("MH.NoArgs");
    // The counter is read before the 11 successful calls below and compared at the end: NoArgs,
    // Half, Text, Two, Int32Array, Matrix, four Echo calls and Uncertain.
    const uint32_t calls = probe_->Counter("MH.Calls");

    // No inputs, no outputs: a request of its 16-byte head; the answer is the word 0.
    RixReadWriteAnswer answer = Call(noArgs, {}, {}, 8);
    EXPECT_EQ(0u, answer.result);
    // With read length 8 only the 4-byte output count of 0 comes back, not 8 bytes.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), answer.data);
    EXPECT_TRUE(LoggedWith("** CmdLog: SUCCESS Call on methhdl ", noArgs)) << s_gateway->Log();

    // Int32 in, Double out into an area of 8 with a read length of 64: 40 bytes.
    answer = Call(MethodHandle("MH.Half"), {RixScalarInput(6, U32s({5}))}, {RixAnyOutput(8)}, 64);
    ASSERT_EQ(0u, answer.result);
    // 8 head bytes + 24 for one record + the area of 8 gives 40; the answer is not padded to the
    // read length of 64.
    ASSERT_EQ(40u, answer.data.size());
    EXPECT_EQ(1u, AnswerU32(answer.data, 0));
    EXPECT_EQ(0u, AnswerU32(answer.data, 4));
    // The record shows type 11, rank -1 and no dimensions. Its last word is the value length of 8.
    EXPECT_EQ((std::vector<uint32_t>{11, 0xFFFFFFFFu, 0, 0, 0, 8}), AnswerRecord(answer.data, 0));
    // The value starts right after the record, at 8 + 24 = 32; the method halves 5 into 2.5.
    EXPECT_EQ(2.5, DoubleAt(answer.data, 32));

    // A String into an area of 80: the area is reserved in full, zeros behind the text.
    answer = Call(MethodHandle("MH.Text"), {}, {Expect(12, -1, {}, 80)}, 200);
    ASSERT_EQ(0u, answer.result);
    // 8 + 24 + 80 = 112 bytes: the whole area of 80 comes back even though the text is shorter.
    ASSERT_EQ(8u + 24 + 80, answer.data.size());
    // The length 12 is the 11 characters of "hello world" plus the terminating zero.
    EXPECT_EQ((std::vector<uint32_t>{12, 0xFFFFFFFFu, 0, 0, 0, 12}), AnswerRecord(answer.data, 0));
    // The 12 bytes of text with its zero are followed by 68 zeros to fill the area: 12 + 68 = 80.
    EXPECT_EQ(std::string("hello world", 12) + std::string(68, '\0'), std::string(answer.data.begin() + 32, answer.data.end()));

    // Two outputs: the second area follows the first one's full size.
    answer = Call(MethodHandle("MH.Two"), {RixScalarInput(6, U32s({21}))},
                  {Expect(6, -1, {}, 4), Expect(12, -1, {}, 16)}, 100);
    ASSERT_EQ(0u, answer.result);
    // 8 + 2 × 24 + 4 + 16 = 76 bytes. The record words at 4 and the area words behind the records
    // are what is laid out.
    ASSERT_EQ(8u + 48 + 4 + 16, answer.data.size());
    EXPECT_EQ(2u, AnswerU32(answer.data, 0));
    EXPECT_EQ((std::vector<uint32_t>{6, 0xFFFFFFFFu, 0, 0, 0, 4}), AnswerRecord(answer.data, 0));
    // The second record gives the value length 5 ("n=21" and its zero), not its area of 16.
    EXPECT_EQ((std::vector<uint32_t>{12, 0xFFFFFFFFu, 0, 0, 0, 5}), AnswerRecord(answer.data, 1));
    // The first area starts at 8 + 48 = 56. The second starts at 60, after the first area's full 4
    // bytes; 21 doubled is 42.
    EXPECT_EQ(42u, AnswerU32(answer.data, 56));
    EXPECT_EQ(std::string("n=21\0", 5), std::string(answer.data.begin() + 60, answer.data.begin() + 65));

    // An Int32 array of five and a 2 x 3 matrix of Double, each with its dimensions required.
    answer = Call(MethodHandle("MH.Int32Array"), {}, {Expect(6, 1, {5}, 20)}, 52);
    ASSERT_EQ(0u, answer.result);
    // The record gives rank 1, dimensions 5, 0, 0 and length 5 × 4 = 20. The read length 52 = 8 +
    // 24 + 20 is exactly the room needed.
    EXPECT_EQ((std::vector<uint32_t>{6, 1, 5, 0, 0, 20}), AnswerRecord(answer.data, 0));
    EXPECT_EQ(U32s({1, 2, 3, 4, 5}), std::vector<uint8_t>(answer.data.begin() + 32, answer.data.end()));
    answer = Call(MethodHandle("MH.Matrix"), {}, {Expect(11, 2, {2, 3}, 48)}, 80);
    ASSERT_EQ(0u, answer.result);
    // A 2 × 3 matrix of 8-byte doubles is 48 bytes; 8 + 24 + 48 = 80 is the read length.
    EXPECT_EQ((std::vector<uint32_t>{11, 2, 2, 3, 0, 48}), AnswerRecord(answer.data, 0));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(k + 1.0, DoubleAt(answer.data, 32 + 8 * size_t(k)));

    // Input shapes, echoed back: an array whose dimension words after the first 0 are not used, a matrix, a
    // String and a DateTime.
    const uint32_t echo = MethodHandle("MH.Echo");
    // The 7 after the 0 in the dimensions is dropped: the echo's record shows 3, 0, 0.
    answer = Call(echo, {Argument(6, 1, {3, 0, 7}, U32s({7, 8, 9}))}, {RixAnyOutput(12)}, 44);
    ASSERT_EQ(0u, answer.result);
    EXPECT_EQ((std::vector<uint32_t>{6, 1, 3, 0, 0, 12}), AnswerRecord(answer.data, 0));
    EXPECT_EQ(U32s({7, 8, 9}), std::vector<uint8_t>(answer.data.begin() + 32, answer.data.end()));
    // Four 2-byte elements of 2 × 2 make 8 bytes. They come back unchanged, including the FF FF
    // element.
    answer = Call(echo, {Argument(4, 2, {2, 2}, {1, 0, 2, 0, 3, 0, 0xFF, 0xFF})}, {RixAnyOutput(8)}, 40);
    ASSERT_EQ(0u, answer.result);
    EXPECT_EQ((std::vector<uint32_t>{4, 2, 2, 2, 0, 8}), AnswerRecord(answer.data, 0));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0xFF, 0xFF}), std::vector<uint8_t>(answer.data.begin() + 32, answer.data.end()));
    // Three characters come back as length 4, with a terminating zero. The read length 42 = 8 + 24
    // + 10.
    answer = Call(echo, {RixScalarInput(12, {'a', 'b', 'c'})}, {RixAnyOutput(10)}, 42);
    ASSERT_EQ(0u, answer.result);
    EXPECT_EQ((std::vector<uint32_t>{12, 0xFFFFFFFFu, 0, 0, 0, 4}), AnswerRecord(answer.data, 0));
    // A DateTime travels as 4 bytes of seconds, in the input as in the output, so the area and the
    // value are both 4 bytes.
    answer = Call(echo, {RixScalarInput(13, U32s({1700000000}))}, {RixAnyOutput(4)}, 36);
    ASSERT_EQ(0u, answer.result);
    EXPECT_EQ(13u, AnswerU32(answer.data, 8));
    EXPECT_EQ(1700000000u, AnswerU32(answer.data, 32));

    // An Uncertain status is a success.
    const uint32_t uncertain = MethodHandle("MH.Uncertain");
    answer = Call(uncertain, {}, {Expect(6, -1, {}, 4)}, 36);
    EXPECT_EQ(0u, answer.result);
    // The value 7 is delivered at 32 even though the peer's status was not Good.
    EXPECT_EQ(7u, AnswerU32(answer.data, 32));
    EXPECT_TRUE(LoggedWith("** CmdLog: SUCCESS Call on methhdl ", uncertain));

    // Only successful calls are counted here, so all 11 reached the peer exactly once.
    EXPECT_EQ(calls + 11, probe_->Counter("MH.Calls"));
}

TEST_F(MethodHistoryProcessTest, MethodCallFailuresAnswerTheirCodesWithoutData) {
    const uint32_t failWith = MethodHandle("MH.FailWith");
    struct Case {
        uint32_t status, result;
    };
    // Each peer status maps to one gateway code; 0x80010000 falls back to kCallFailed. 0x80AB0000,
    // 0x80740000, 0x80750000 and 0x80340000 give the same codes as the "BadInvalidArgument",
    // Double-for-Int32, missing-method and unknown-object shapes below.
    const Case cases[] = {
        {0x80020000u, 0xE4DD011Du}, {0x80340000u, 0xE4DD0113u}, {0x803C0000u, 0xE4DD0122u},
        {0x80460000u, 0xE4DD0123u}, {0x80740000u, 0xE4DD0121u}, {0x80750000u, 0xE4DD011Eu},
        {0x80AB0000u, 0xE4DD0120u}, {0x80010000u, kCallFailed},
    };
    for (const Case& c : cases) {
        const size_t before = LogSize();
        // The status to fail with is passed as a type 7 scalar input.
        RixReadWriteAnswer answer = Call(failWith, {RixScalarInput(7, U32s({c.status}))}, {}, 8);
        EXPECT_EQ(c.result, answer.result) << std::hex << c.status;
        EXPECT_TRUE(answer.data.empty());
        EXPECT_TRUE(LoggedWith(before, "** CmdLog: FAILED Call on methhdl ", failWith)) << std::hex << c.status;
    }

    const uint32_t half = MethodHandle("MH.Half");
    struct Shape {
        const char* what;
        uint32_t method;
        std::vector<RixMethodArgument> inputs, outputs;
        uint32_t result;
    };
    // The read length of 200 is ample, so each failure comes from the shape and not from the room.
    // Unlike the echoed input, an expected output whose dimension words have a 3 after two zeros
    // fails with kOutputMismatch.
    const Shape shapes[] = {
        {"BadInvalidArgument", MethodHandle("MH.Fails"), {}, {}, 0xE4DD0120u},
        {"a Double where an Int32 goes", half, {RixScalarInput(11, DoubleBytes(1))}, {RixAnyOutput(8)}, 0xE4DD0121u},
        {"an input missing", half, {}, {RixAnyOutput(8)}, kCallFailed},
        {"a method the object does not have", MethodHandle("MH.NoSuchMethod"), {}, {}, 0xE4DD011Eu},
        {"an object the server does not know", MethodHandle("MH.NoArgs", "NoSuchObject"), {}, {}, kNodeUnknown},
        {"another type expected", half, {RixScalarInput(6, U32s({1}))}, {Expect(6, -1, {}, 8)}, kOutputMismatch},
        {"an array where a scalar comes", half, {RixScalarInput(6, U32s({1}))}, {Expect(11, 1, {}, 8)}, kOutputMismatch},
        {"other dimensions expected", MethodHandle("MH.Int32Array"), {}, {Expect(6, 1, {4}, 16)}, kOutputMismatch},
        {"a third dimension expected", MethodHandle("MH.Int32Array"), {}, {Expect(6, 1, {0, 0, 3}, 20)}, kOutputMismatch},
        {"two outputs expected of one", half, {RixScalarInput(6, U32s({1}))}, {RixAnyOutput(8), RixAnyOutput(8)}, kResultMismatch},
        {"an area too small for the value", MethodHandle("MH.Text"), {}, {RixAnyOutput(5)}, kResultMismatch},
    };
    for (const Shape& s : shapes) {
        // Every one of these failures answers with its code and no data bytes.
        RixReadWriteAnswer answer = Call(s.method, s.inputs, s.outputs, 200);
        EXPECT_EQ(s.result, answer.result) << s.what;
        EXPECT_TRUE(answer.data.empty()) << s.what;
    }
}

TEST_F(MethodHistoryProcessTest, HistoryUpdatesOfEachTypeAnswerOneStatusWordPerValue) {
    const uint32_t node = NodeHandle("MH.HistDouble");
    // Times of this test only, so that the shared peer's history holds nothing at them.
    const uint64_t t1 = Ticks(1800000001), t2 = Ticks(1800000002), t3 = Ticks(1800000003);
    // These are the four per-value status words the update answers, each compared as the whole
    // word.
    const uint32_t inserted = 0x00A20000u, replaced = 0x00A30000u, exists = 0x809F0000u, noEntry = 0x80A00000u;

    // Insert two values: records at 0 and 20, values at 40 and 48, one status word each.
    RixReadWriteAnswer answer =
        Update(node, 1, 8, {{0, 0x0102030405060708ull, t1, DoubleBytes(1.5)}, {0x40000000u, 0, t2, DoubleBytes(2.5)}}, 8);
    // The read length 8 is exactly two status words.
    ASSERT_EQ(0u, answer.result);
    EXPECT_EQ(U32s({inserted, inserted}), answer.data);
    EXPECT_TRUE(LoggedWith("** CmdLog: SUCCESS HaUpdate on methhdl ", node)) << s_gateway->Log();
    // The peer records the values as sent: a server time of 0 shows as "none" and the status word
    // travels unchanged.
    EXPECT_EQ("type=1 count=2; 1.5 status=0x0 server=" + std::to_string(0x0102030405060708ull) + " source=" +
                  std::to_string(t1) + "; 2.5 status=0x40000000 server=none source=" + std::to_string(t2),
              probe_->Text("MH.LastUpdate"));

    struct Step {
        uint32_t type;
        std::vector<RixHistoryValue> values;
        std::vector<uint8_t> words;
    };
    // Each step depends on the history the earlier steps left. t1 already exists for type 1; type
    // 2 replaces t1 but finds no entry at t3; type 3 then replaces t2 and inserts t3; type 4
    // answers 0 at t1 and no entry at t1 + 1.
    const Step steps[] = {
        {1, {{0, 0, t1, DoubleBytes(9)}}, U32s({exists})},
        {2, {{0, 0, t1, DoubleBytes(3.5)}, {0, 0, t3, DoubleBytes(4)}}, U32s({replaced, noEntry})},
        {3, {{0, 0, t2, DoubleBytes(5)}, {0, 0, t3, DoubleBytes(6)}}, U32s({replaced, inserted})},
        {4, {{0, 0, t1, DoubleBytes(0)}, {0, 0, t1 + 1, DoubleBytes(0)}}, U32s({0, noEntry})},
    };
    for (const Step& s : steps) {
        // The read length is exactly 4 bytes per value.
        answer = Update(node, s.type, 8, s.values, uint32_t(4 * s.values.size()));
        EXPECT_EQ(0u, answer.result) << s.type;
        EXPECT_EQ(s.words, answer.data) << s.type;
    }

    // The answer is the whole read length: the status word, then zeros.
    answer = Update(node, 4, 8, {{0, 0, t2, DoubleBytes(0)}}, 16);
    ASSERT_EQ(0u, answer.result);
    // Unlike a method call's answer, this answer fills the whole read length of 16: the one status
    // word, then 12 zero bytes.
    EXPECT_EQ(U32s({0, 0, 0, 0}), answer.data);

    // A DateTime value is 4 bytes of seconds.
    const uint32_t dates = NodeHandle("MH.HistDateTime");
    // The DateTime node takes a value size of 4. The probe's text shows the seconds as sent.
    answer = Update(dates, 3, 4, {{0, 0, t1, U32s({1700000000})}}, 4);
    EXPECT_EQ(0u, answer.result);
    EXPECT_EQ(U32s({inserted}), answer.data);
    EXPECT_NE(std::string::npos, probe_->Text("MH.LastUpdate").find("date:1700000000 "));
}

TEST_F(MethodHistoryProcessTest, HistoryUpdateFailuresAnswerTheirCodesWithoutData) {
    const uint32_t node = NodeHandle("MH.HistDouble");
    const std::vector<RixHistoryValue> one = {{0, 0, Ticks(1800000100), DoubleBytes(1)}};
    struct Case {
        const char* what;
        uint32_t mode, result;
    };
    const Case cases[] = {
        {"Bad service result", 1, kCallFailed},
        {"Bad result status without values", 2, kCallFailed},
        {"two results", 3, kResultMismatch},
        {"no result", 4, kResultMismatch},
        {"Bad result status with values", 5, kCallFailed},
    };
    for (const Case& c : cases) {
        // The probe puts the peer into a mode in which it answers the update wrongly. Each mode
        // maps to kCallFailed or kResultMismatch, and each failure logs one FAILED HaUpdate line.
        ASSERT_TRUE(probe_->SetHistoryMode(c.mode));
        const size_t before = LogSize();
        RixReadWriteAnswer answer = Update(node, 3, 8, one, 16);
        EXPECT_EQ(c.result, answer.result) << c.what;
        EXPECT_TRUE(answer.data.empty()) << c.what;
        EXPECT_TRUE(LoggedWith(before, "** CmdLog: FAILED HaUpdate on methhdl ", node)) << c.what;
    }
    // Mode 0 puts the peer back to answering updates normally for the steps that follow.
    ASSERT_TRUE(probe_->SetHistoryMode(0));

    // Refused before anything is sent: 8 bytes for a DateTime node, a method handle as node handle.
    const uint32_t updates = probe_->Counter("MH.Updates");
    RixReadWriteAnswer answer = Update(NodeHandle("MH.HistDateTime"), 3, 8, one, 16);
    // The DateTime node's values are 4 bytes, so a value size of 8 is refused with
    // kBytesNotConvertible.
    EXPECT_EQ(kBytesNotConvertible, answer.result);
    answer = Update(MethodHandle("MH.NoArgs"), 3, 8, one, 16);
    // A method handle is not accepted where a node handle goes.
    EXPECT_EQ(kInvalidNodeHandle, answer.result);
    // The unchanged counter shows that neither refused request reached the peer.
    EXPECT_EQ(updates, probe_->Counter("MH.Updates"));
}

// Requests that lie about their sizes, name unknown handles or leave too little room: each is answered with
// its code, the gateway goes on, and where the room was too small the peer saw no call and no update.
TEST_F(MethodHistoryProcessTest, MalformedRequestsAreAnsweredWithTheirCodes) {
    const uint32_t noArgs = MethodHandle("MH.NoArgs"), half = MethodHandle("MH.Half");
    const uint32_t node = NodeHandle("MH.HistDouble");
    const uint32_t calls = probe_->Counter("MH.Calls"), updates = probe_->Counter("MH.Updates");
    const uint32_t kUnlogged = 0x5EED;  // the handle of the requests that are too short

    // This request is valid; the case list reuses it with a read length of 39 and, one byte
    // shorter, as shortInput.
    std::vector<uint8_t> halfRequest = RixMethodCallRequest(connection_, half, {RixScalarInput(6, U32s({4}))}, {RixAnyOutput(8)});
    std::vector<uint8_t> shortInput = halfRequest;
    shortInput.pop_back();
    RixMethodArgument hugeLength = RixScalarInput(6, U32s({4}));
    // The length claims 0xFFFFFFFF bytes while only the 4 bytes of the value follow.
    hugeLength.dataLength = 0xFFFFFFFFu;
    // A string array of rank 3 whose dimensions each claim 0xFFFFFFFF elements, with only 2 bytes
    // behind them.
    RixMethodArgument hugeStrings = Argument(12, 3, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {'a', 'b'});
    const std::vector<RixHistoryValue> two = {{0, 0, Ticks(1800000200), DoubleBytes(1)},
                                              {0, 0, Ticks(1800000201), DoubleBytes(2)}};
    std::vector<uint8_t> twoValues = RixHistoryUpdateRequest(connection_, node, 3, 8, two);
    // The last value is one byte short.
    std::vector<uint8_t> oneShort(twoValues.begin(), twoValues.end() - 1);

    struct Case {
        const char* what;
        uint32_t offset;
        std::vector<uint8_t> request;
        uint32_t readLength, result;
    };
    // The request of 15 bytes is one short of the 16-byte call head. The read length 39 is one
    // short of the 40 bytes that Half's answer needs. With no outputs, 7 bytes of room fail even
    // though only 4 bytes came back with room 8. For "value size past 32 bits", 20 + (20 +
    // 0xFFFFFFF0) wraps to 24 in 32 bits, under the 84 bytes sent, yet the case expects
    // kInvalidSize.
    const Case cases[] = {
        {"call: 15 bytes", kRixMethodCallOffset, Padded(U32s({connection_, kUnlogged, 0}), 3), 64, kInvalidSize},
        {"call: unknown connection", kRixMethodCallOffset, RixMethodCallRequest(connection_ + 1000, noArgs, {}, {}), 8, kUnknownConnection},
        {"call: method handle 0", kRixMethodCallOffset, RixMethodCallRequest(connection_, 0, {}, {}), 8, kInvalidMethodHandle},
        {"call: unknown method handle", kRixMethodCallOffset, RixMethodCallRequest(connection_, 0xFFFFFFF0u, {}, {}), 8, kInvalidMethodHandle},
        {"call: node handle", kRixMethodCallOffset, RixMethodCallRequest(connection_, node, {}, {}), 8, kInvalidMethodHandle},
        {"call: input one byte short", kRixMethodCallOffset, shortInput, 64, kBytesNotConvertible},
        {"call: counts past the request", kRixMethodCallOffset, U32s({connection_, half, 0xFFFFFFFFu, 0xFFFFFFFFu}), 64, kBytesNotConvertible},
        {"call: records past 32 bits", kRixMethodCallOffset, Padded(U32s({connection_, half, 0x0AAAAAABu, 0}), 8), 64, kBytesNotConvertible},
        {"call: data length past the request", kRixMethodCallOffset, RixMethodCallRequest(connection_, half, {hugeLength}, {}), 64, kBytesNotConvertible},
        {"call: dimensions past the bytes", kRixMethodCallOffset, RixMethodCallRequest(connection_, MethodHandle("MH.Echo"), {hugeStrings}, {RixAnyOutput(8)}), 64, kBytesNotConvertible},
        {"call: no outputs, 7 bytes of room", kRixMethodCallOffset, RixMethodCallRequest(connection_, noArgs, {}, {}), 7, kResultMismatch},
        {"call: room for the head only", kRixMethodCallOffset, halfRequest, 39, kResultMismatch},
        {"call: huge area expected", kRixMethodCallOffset, RixMethodCallRequest(connection_, half, {RixScalarInput(6, U32s({4}))}, {RixAnyOutput(0xFFFFFFF8u)}), 64, kResultMismatch},
        {"update: 19 bytes", kRixHistoryUpdateOffset, Padded(U32s({connection_, kUnlogged, 3, 8}), 3), 8, kInvalidSize},
        {"update: one byte short of its values", kRixHistoryUpdateOffset, oneShort, 8, kInvalidSize},
        {"update: count past 32 bits", kRixHistoryUpdateOffset, Padded(U32s({connection_, node, 3, 8, 0xFFFFFFFFu}), 64), 8, kInvalidSize},
        {"update: value size past 32 bits", kRixHistoryUpdateOffset, Padded(U32s({connection_, node, 3, 0xFFFFFFF0u, 1}), 64), 8, kInvalidSize},
        {"update: unknown connection", kRixHistoryUpdateOffset, RixHistoryUpdateRequest(connection_ + 1000, node, 3, 8, two), 8, kUnknownConnection},
        {"update: node handle 0", kRixHistoryUpdateOffset, RixHistoryUpdateRequest(connection_, 0, 3, 8, two), 8, kInvalidNodeHandle},
        {"update: unknown node handle", kRixHistoryUpdateOffset, RixHistoryUpdateRequest(connection_, 0xFFFFFFF0u, 3, 8, two), 8, kInvalidNodeHandle},
        {"update: room for one of two words", kRixHistoryUpdateOffset, twoValues, 7, kResultMismatch},
        {"update: no room at all", kRixHistoryUpdateOffset, twoValues, 0, kResultMismatch},
    };
    for (const Case& c : cases) {
        const size_t before = LogSize();
        // Each request goes out raw, so its bytes are sent exactly as built.
        RixReadWriteAnswer answer = SendRaw(c.offset, c.readLength, c.request);
        EXPECT_EQ(c.result, answer.result) << c.what;
        EXPECT_TRUE(answer.data.empty()) << c.what;
        // Requests too short for their fields are answered without a log line; every other failure logs its own.
        const std::vector<std::string> lines = CmdLogLinesAfter(before);
        // Requests too short for their fields carry kUnlogged, and the check after the loop shows
        // that that handle never appears in the log.
        if (c.result == kInvalidSize) {
            EXPECT_EQ(std::vector<std::string>{}, lines) << c.what;
        } else {
            ASSERT_EQ(1u, lines.size()) << c.what;
            const char* head = c.offset == kRixMethodCallOffset ? "** CmdLog: FAILED Call on methhdl "
                                                                : "** CmdLog: FAILED HaUpdate on methhdl ";
            EXPECT_EQ(0u, lines[0].find(head)) << c.what << ": " << lines[0];
        }
    }
    // Not one case reached the peer, not even those that failed only for lack of room.
    EXPECT_EQ(calls, probe_->Counter("MH.Calls"));
    EXPECT_EQ(updates, probe_->Counter("MH.Updates"));
    EXPECT_EQ(std::string::npos, s_gateway->Log().find(" on methhdl " + Hex(kUnlogged)));

    RixDeviceInfoAnswer info;
    // The link still answers after every malformed request.
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(pdtest::kCommandWaitMs, info));
    EXPECT_EQ(0u, info.result);
}

TEST_F(MethodHistoryProcessTest, ToolCallsAMethodWithReadableArguments) {
    const uint32_t half = MethodHandle("MH.Half");
    // The tool takes readable arguments: an Int32 input of 7 and a Double output with an area of
    // 8.
    std::string command = std::string(PD_BINARY_DIR) + "/tools/rixtool/pdrixtool --port " + std::to_string(s_port) +
                          " methodcall " + std::to_string(connection_) + " " + std::to_string(half) +
                          " in:int32=7 out:double:8";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, out);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    // pclose gives the wait status, from which WEXITSTATUS extracts the tool's exit code.
    EXPECT_EQ(0, WEXITSTATUS(pclose(out)));
    // The length of 40 is the same 8 + 24 + 8 layout as Half's call above.
    EXPECT_NE(std::string::npos, text.find("result 0x00000000\nlength 40\n")) << text;
    // The tool prints the output record and the value; 7 halved is 3.5.
    EXPECT_NE(std::string::npos, text.find("output 0: double (11) rank -1 dims 0 0 0 length 8 value 3.5\n")) << text;
}

}  // namespace
