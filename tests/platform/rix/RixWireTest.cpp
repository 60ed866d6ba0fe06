// The link's frames, addresses, route table lines, limit settings and the tool's hex text.
#include <gtest/gtest.h>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"
#include "rixclient/RixHex.h"
#include "support/ScopedEnv.h"

namespace {

// The expected bytes pin the request layout: a four-byte length counting only what follows it,
// then kind, invoke id, six address bytes and a two-byte port, group, offset, read length, write
// length and data, each multi-byte field low byte first. The invoke id 0x01020304 goes out as 4,
// 3, 2, 1 and the port 0x8089 as 0x89, 0x80. The length 32 is 2 + 4 + 8 + 12 + 4 + 2.
TEST(RixWire, ReadWriteRequestBytesAreLittleEndianAndRoundTrip) {
    RixRequest r;
    r.kind = kRixKindReadWrite;
    r.invokeId = 0x01020304;
    r.addr = PdRixAddr{{127, 0, 0, 1, 1, 1}, 0x8089};
    r.indexGroup = 0x40000;
    r.indexOffset = 0x50;
    r.readLength = 0x10;
    r.data = {0xAA, 0xBB};
    const std::vector<uint8_t> expected = {
        32, 0, 0, 0,                            // length after this field
        3, 0,                                   // kind
        4, 3, 2, 1,                             // invoke id
        127, 0, 0, 1, 1, 1, 0x89, 0x80,         // requester address
        0, 0, 4, 0, 0x50, 0, 0, 0, 0x10, 0, 0, 0,  // group, offset, read length
        2, 0, 0, 0, 0xAA, 0xBB};                // write length, data
    std::vector<uint8_t> bytes = RixEncodeRequest(r);
    EXPECT_EQ(bytes, expected);
    RixRequest back;
    std::string reason;
    // The decoder is given the bytes after the length prefix, so both the pointer and the size
    // skip 4; on failure reason holds its text, which the assertion prints.
    ASSERT_TRUE(RixDecodeRequest(bytes.data() + 4, bytes.size() - 4, back, reason)) << reason;
    EXPECT_EQ(back.invokeId, r.invokeId);
    EXPECT_EQ(back.indexGroup, r.indexGroup);
    EXPECT_EQ(back.indexOffset, r.indexOffset);
    EXPECT_EQ(back.readLength, r.readLength);
    EXPECT_EQ(back.data, r.data);
    // Eight bytes are compared: the six address bytes and the two-byte port that the wire carries
    // for the address.
    EXPECT_EQ(0, std::memcmp(&back.addr, &r.addr, 8));
}

// Kinds 1 to 10 each get only the payload their kind is built with here: byte data for
// Indication2, ReadWrite and ReadDeviceInfo, four values for Indication5 and ReadState, one value
// for Indication7 and Indication9, and a version as well for ReadDeviceInfo; the other kinds carry
// just an invoke id and a result.
TEST(RixWire, EveryAnswerKindRoundTripsAndRejectsATruncatedCopy) {
    for (uint16_t kind = 1; kind <= 10; ++kind) {
        SCOPED_TRACE(kind);
        RixAnswer a;
        a.kind = kind;
        a.invokeId = 77;
        a.result = 0x98110702;
        bool hasData = kind == kRixKindIndication2 || kind == kRixKindReadWrite || kind == kRixKindReadDeviceInfo;
        bool fourValues = kind == kRixKindIndication5 || kind == kRixKindReadState;
        bool oneValue = kind == kRixKindIndication7 || kind == kRixKindIndication9;
        if (hasData) a.data = {1, 2, 3};
        if (fourValues) a.values[0] = 1, a.values[1] = 2, a.values[2] = 3, a.values[3] = 4;
        if (oneValue) a.values[0] = 9;
        if (kind == kRixKindReadDeviceInfo) a.version[0] = 2, a.version[2] = 20;
        std::vector<uint8_t> bytes = RixEncodeAnswer(a);
        // The prefix must equal the encoded size less its own four bytes, the same relation as the
        // 32 in the request test.
        EXPECT_EQ(RixGetU32(bytes.data()), bytes.size() - 4);
        RixAnswer back;
        std::string reason;
        ASSERT_TRUE(RixDecodeAnswer(bytes.data() + 4, bytes.size() - 4, back, reason)) << reason;
        EXPECT_EQ(back.kind, kind);
        EXPECT_EQ(back.result, a.result);
        EXPECT_EQ(back.data, a.data);
        // Values and version are compared for every kind, so a kind that does not carry them must
        // decode them as a default-constructed RixAnswer holds them.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(back.values[i], a.values[i]);
        EXPECT_EQ(0, std::memcmp(back.version, a.version, 4));
        // Requests and answers are not interchangeable, and a byte less breaks the frame.
        RixRequest asRequest;
        // The same bytes must fail as a request for every kind, and one byte short (size - 5) must
        // fail as an answer, even for kinds with no data.
        EXPECT_FALSE(RixDecodeRequest(bytes.data() + 4, bytes.size() - 4, asRequest, reason));
        EXPECT_FALSE(RixDecodeAnswer(bytes.data() + 4, bytes.size() - 5, back, reason));
    }
}

// The checked value is the length field, the bytes after the prefix: 13 is refused, 14 accepted,
// the bound itself accepted and one past it refused, as is the largest 32-bit value.
TEST(RixWire, FrameLengthBounds) {
    std::string reason;
    EXPECT_FALSE(RixCheckFrameLength(0, reason));
    EXPECT_FALSE(RixCheckFrameLength(13, reason));
    EXPECT_TRUE(RixCheckFrameLength(14, reason));
    EXPECT_TRUE(RixCheckFrameLength(kRixMaxFrameLength, reason));
    EXPECT_FALSE(RixCheckFrameLength(kRixMaxFrameLength + 1, reason));
    EXPECT_FALSE(RixCheckFrameLength(0xFFFFFFFFu, reason));
    // The largest ReadWrite request fits.
    RixRequest r;
    r.kind = kRixKindReadWrite;
    r.readLength = kRixMaxData;
    r.data.assign(kRixMaxData, 0);
    // A request carrying kRixMaxData both as read length and as written data must still pass,
    // which ties kRixMaxFrameLength to kRixMaxData; the four prefix bytes are taken off as
    // RixCheckFrameLength expects.
    EXPECT_TRUE(RixCheckFrameLength(uint32_t(RixEncodeRequest(r).size() - 4), reason));
}

// The text is six dot-separated decimal bytes, followed by ":port" only when withPort is set.
// Refused: a byte over 255, five or seven bytes, a port over 65535, a missing port where one is
// required, a port where none is allowed, a space after the colon, and empty text.
TEST(RixWire, AddressText) {
    const struct {
        const char* text;
        bool withPort;
        bool ok;
        PdRixAddr addr;
    } cases[] = {
        {"127.0.0.1.1.1:32905", true, true, {{127, 0, 0, 1, 1, 1}, 32905}},
        {"5.12.34.56.1.1", false, true, {{5, 12, 34, 56, 1, 1}, 0}},
        {"255.255.255.255.255.255:65535", true, true, {{255, 255, 255, 255, 255, 255}, 65535}},
        {"256.0.0.0.0.1:1", true, false, {}},
        {"1.2.3.4.5:1", true, false, {}},
        {"1.2.3.4.5.6.7:1", true, false, {}},
        {"1.2.3.4.5.6:65536", true, false, {}},
        {"1.2.3.4.5.6", true, false, {}},
        {"1.2.3.4.5.6:80", false, false, {}},
        {"1.2.3.4.5.6: 80", true, false, {}},
        {"", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PdRixAddr addr{};
        // addr starts zeroed in each case, so a success that left part of it unwritten would show
        // in the memcmp.
        EXPECT_EQ(RixParseAddr(c.text, c.withPort, addr), c.ok);
        if (c.ok) {
            EXPECT_EQ(0, std::memcmp(&addr, &c.addr, 8));
            if (c.withPort) {
                // Only cases with a port go back through RixAddrText, which must produce exactly
                // the "a.b.c.d.e.f:port" text the parser took.
                EXPECT_EQ(RixAddrText(addr), c.text);
            }
        }
    }
}

TEST(RixRoutes, LinesOfTheTable) {
    std::vector<std::string> problems;
    std::vector<RixRoute> routes = RixParseRoutes(
        "# controllers\n"
        "\n"
        "5.12.34.56.1.1:851 = 127.0.0.1:48900\r\n"
        "  ; old one\n"
        "5.12.34.56.1.1:852=127.0.0.1:48901\n"
        "5.12.34.56.1.1:853 = 10.0.0.1:48902\n"     // not loopback
        "5.12.34.56.1.1:854 = 127.0.0.1:0\n"        // no port
        "5.12.34.56.1.1 = 127.0.0.1:48903\n"        // no controller port
        "5.12.34.56.1.1:855 127.0.0.1:48904\n",     // no '='
        problems);
    // Only the two well-formed lines become routes, in file order.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].addr.port, 851);
    EXPECT_EQ(routes[0].tcpPort, 48900);
    EXPECT_EQ(routes[1].addr.port, 852);
    EXPECT_EQ(routes[1].tcpPort, 48901);
    ASSERT_EQ(problems.size(), 4u);
    // rfind with position 0 tests that the problem text starts with the line number.
    EXPECT_EQ(problems[0].rfind("line 6:", 0), 0u) << problems[0];
    EXPECT_EQ(problems[3].rfind("line 9:", 0), 0u) << problems[3];
}

// A limit that is unset keeps its default; one that is not a whole number within its range is logged and
// keeps its default too.
TEST(RixSettings, LimitsFromTheEnvironment) {
    // A default-constructed RixServerLimits holds the values a limit keeps when unset or refused.
    const RixServerLimits defaults;
    struct Case {
        const char* text;
        uint64_t expected;
        bool logged;
    };
    // Accepted: 25, " 7 " with its spaces ignored, and 10000. Refused, each with one log line: 0
    // and 10001 on either side of the accepted range, trailing letters, empty text, a minus sign,
    // and a number too large for 64 bits.
    const Case cases[] = {
        {"25", 25, false}, {" 7 ", 7, false}, {"10000", 10000, false}, {"0", defaults.maxConnections, true},
        {"10001", defaults.maxConnections, true}, {"12x", defaults.maxConnections, true},
        {"", defaults.maxConnections, true}, {"-3", defaults.maxConnections, true},
        {"99999999999999999999999", defaults.maxConnections, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int logged = 0;
        // The sink counts log lines only while the limits are read, and is reset to nullptr right
        // after, because the lambda holds a reference to logged, which ends with this iteration.
        RixSetLogSink([&](const std::string&) { ++logged; });
        // The frame timeout gets a valid 1500 in every case, showing that a refused connection
        // limit does not disturb another variable; the send timeout is not set here and keeps its
        // default.
        pdtest::ScopedEnv env({{kRixMaxConnectionsVariable, c.text}, {kRixFrameTimeoutVariable, "1500"}});
        RixServerLimits limits = RixServerLimitsFromEnvironment();
        RixSetLogSink(nullptr);
        EXPECT_EQ(limits.maxConnections, c.expected);
        EXPECT_EQ(limits.frameTimeoutMs, 1500u);
        EXPECT_EQ(limits.sendTimeoutMs, defaults.sendTimeoutMs);
        // One log line for a refused value and none for an accepted one.
        EXPECT_EQ(logged, c.logged ? 1 : 0);
    }
}

// Hex text is pairs of digits in either case, with spaces, colons or hyphens allowed between
// bytes. An odd number of digits, a separator inside a pair, a "0x" prefix or a non-hex character
// fails; empty text succeeds with no bytes.
TEST(RixHex, TextAndBytes) {
    const struct {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", true, {}},
        {"0a1BfF", true, {0x0A, 0x1B, 0xFF}},
        {"0a 1b:ff-00", true, {0x0A, 0x1B, 0xFF, 0x00}},
        {"abc", false, {}},
        {"a bc", false, {}},
        {"0x01", false, {}},
        {"zz", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(RixParseHex(c.text, bytes), c.ok);
        if (c.ok) {
            // The bytes are compared only on success; what is left in them after a failure is not
            // fixed by this test.
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    // Formatting writes lower-case pairs separated by single spaces, a form RixParseHex reads
    // back.
    EXPECT_EQ(RixFormatHex({0x0A, 0x1B, 0xFF}), "0a 1b ff");
}

}  // namespace
