// Reads and writes by node handle through the real gateway: every type as scalar, array and 2 x 3 matrix,
// index ranges, list reads with per-entry status words and source time stamps, and their log lines.
#include <gtest/gtest.h>

#include <cstring>

#include "process/CommandsFixture.h"

namespace pdtest {
namespace {

using namespace gwcmd;
using Bytes = std::vector<uint8_t>;

Bytes Le(uint64_t v, size_t width) {
    Bytes out(width);
    for (size_t i = 0; i < width; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

enum class Kind { Fixed, Float, Double, Text, Blob };

struct Type {
    const char* name;
    Kind kind;
    size_t width;  // fixed-width element size; the slot size for texts and blobs
};

const Type kTypes[] = {
    {"Boolean", Kind::Fixed, 1}, {"SByte", Kind::Fixed, 1},   {"Byte", Kind::Fixed, 1},
    {"Int16", Kind::Fixed, 2},   {"UInt16", Kind::Fixed, 2},  {"Int32", Kind::Fixed, 4},
    {"UInt32", Kind::Fixed, 4},  {"Int64", Kind::Fixed, 8},   {"UInt64", Kind::Fixed, 8},
    {"Float", Kind::Float, 4},   {"Double", Kind::Double, 8}, {"String", Kind::Text, 4},
    {"DateTime", Kind::Fixed, 4}, {"ByteString", Kind::Blob, 2},
};

// Element k of a value to write, as the image the gateway reads back unchanged.
Bytes Element(const Type& t, int k) {
    switch (t.kind) {
    case Kind::Float: {
        float f = float(k) + 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return Le(bits, 4);
    }
    case Kind::Double: {
        double d = -double(k) - 0.25;
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return Le(bits, 8);
    }
    case Kind::Text: {
        Bytes slot(t.width, 0);
        for (int i = 0; i <= k % 3; ++i) slot[i] = uint8_t('a' + k + i);
        return slot;
    }
    case Kind::Blob: return {uint8_t(k), uint8_t(0xF0 + k)};
    case Kind::Fixed:
        if (std::strcmp(t.name, "Boolean") == 0) return {uint8_t(k % 2)};
        if (std::strcmp(t.name, "DateTime") == 0) return Le(1600000000u + 77u * k, 4);
        return Le(0x0102030405060708ull * (k + 1) + k, t.width);
    }
    return {};
}

class ReadWriteCommandsProcessTest : public CommandsProcessFixture {
protected:
    void SetUp() override {
        CommandsProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        connection = Connect();
        ASSERT_NE(0u, connection);
    }
    void TearDown() override {
        if (connection != 0) Send(Close(connection));
    }
    uint32_t connection = 0;
};

TEST_F(ReadWriteCommandsProcessTest, EveryTypeAsScalarArrayAndMatrixWritesAndReadsBack) {
    struct Shape {
        const char* prefix;
        int count;
    };
    const Shape shapes[] = {{"Scalar.", 1}, {"Array.", 3}, {"Matrix.", 6}};
    for (const Type& t : kTypes) {
        for (const Shape& s : shapes) {
            const std::string name = std::string(s.prefix) + t.name;
            std::vector<Bytes> elements;
            for (int k = 0; k < s.count; ++k) elements.push_back(Element(t, k + 1));
            Bytes image = Concat(elements);
            const uint32_t handle = Handle(connection, name);
            ASSERT_NE(0u, handle) << name;

            RixReadWriteAnswer w = Send(Write(connection, handle, image));
            EXPECT_EQ(0u, w.result) << name;
            EXPECT_TRUE(w.data.empty());
            EXPECT_TRUE(Logged("** CmdLog: SUCCESS write hdl " + Hex(handle) + " ")) << name;

            // What comes back: a scalar text with its NUL, a scalar blob as it is, ByteString elements one after
            // the other; everything else as written.
            Bytes expected = image;
            uint32_t room = uint32_t(image.size());
            if (t.kind == Kind::Text && s.count == 1) {
                expected.resize(std::strlen(reinterpret_cast<const char*>(image.data())) + 1);
                room = 16;
            } else if (t.kind == Kind::Blob && s.count == 1) {
                room = 16;
            }
            RixReadWriteAnswer r = Send(Read(connection, handle, room));
            EXPECT_EQ(0u, r.result) << name;
            EXPECT_EQ(expected, r.data) << name;
        }
    }
}

TEST_F(ReadWriteCommandsProcessTest, KnownValuesIndexRangesAndFailures) {
    const uint32_t int32 = Handle(connection, "Scalar.Int32");
    const uint32_t text = Handle(connection, "Scalar.String");
    const uint32_t date = Handle(connection, "Scalar.DateTime");
    const uint32_t array = Handle(connection, "Array.UInt16");
    const uint32_t bad = Handle(connection, "Bad");
    const uint32_t device = Handle(connection, "Device");

    // Texts go out in the ANSI code page and come back in UTF-8 with a NUL; a DateTime as seconds since 1970.
    ASSERT_EQ(0u, Send(Write(connection, int32, Le(uint32_t(-123456789), 4))).result);
    RixReadWriteAnswer r = Send(Read(connection, int32, 8));
    EXPECT_EQ(Le(uint32_t(-123456789), 4), r.data);
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS read hdl " + Hex(int32) + " "));
    ASSERT_EQ(0u, Send(Write(connection, text, {'G', 0xFC, '!'})).result);
    EXPECT_EQ((Bytes{'G', 0xC3, 0xBC, '!', 0}), Send(Read(connection, text, 32)).data);
    ASSERT_EQ(0u, Send(Write(connection, date, Le(1700000000u, 4))).result);
    EXPECT_EQ(Le(1700000000u, 4), Send(Read(connection, date, 4)).data);

    // Index ranges: write element 1 alone, read 1:2.
    ASSERT_EQ(0u, Send(Write(connection, array, Concat({Le(10, 2), Le(20, 2), Le(30, 2)}))).result);
    EXPECT_EQ(0u, Send(Write(connection, array, Le(99, 2), {{1, 1}})).result);
    EXPECT_EQ(Concat({Le(99, 2), Le(30, 2)}), Send(Read(connection, array, 4, {{1, 2}})).data);
    EXPECT_EQ(Le(10, 2), Send(Read(connection, array, 2, {{0, 0}})).data);

    struct Case {
        const char* what;
        Request request;
        uint32_t result;
    };
    const Case cases[] = {
        {"attribute 99", Read(connection, int32, 8, {}, 99), 0xE4DD0126u},
        {"room for 2 of 4 bytes", Read(connection, int32, 2), 0xE4DD0117u},
        {"array room not its size", Read(connection, array, 8), 0xE4DD0117u},
        {"Bad value", Read(connection, bad, 4), 0xE4DD0117u},
        {"Value of an object", Read(connection, device, 4), 0xE4DD0126u},
        {"write to an object", Write(connection, device, Le(1, 4)), 0xE4DD0116u},
        {"write no bytes", Write(connection, int32, {}), 0x80070057u},
        {"DateTime of 3 bytes", Write(connection, date, Le(1, 3)), 0xE4DD0105u},
        {"text to an Int32 attribute NodeClass", Write(connection, int32, Le(1, 4), {}, 2), 0xE4DD0118u},
        {"unknown handle", Read(connection, 0x7FFFFFF0u, 4), 0xE4DD0116u},
        {"handle 0", Write(connection, 0, Le(1, 4)), 0xE4DD0116u},
    };
    for (const Case& c : cases) {
        RixReadWriteAnswer a = Send(c.request);
        EXPECT_EQ(c.result, a.result) << c.what;
        EXPECT_TRUE(a.data.empty()) << c.what;
    }
    EXPECT_TRUE(Logged("** CmdLog: FAILED read hdl " + Hex(bad) + " "));
    EXPECT_TRUE(Logged("** CmdLog: FAILED write hdl " + Hex(device) + " "));
}

TEST_F(ReadWriteCommandsProcessTest, ListReadAnswersStatusLengthTimeStampAndSlotPerEntry) {
    const uint32_t int32 = Handle(connection, "Scalar.Int32");
    const uint32_t bad = Handle(connection, "Bad");
    const uint32_t doubles = Handle(connection, "Array.Double");
    const uint32_t text = Handle(connection, "Scalar.String");
    ASSERT_EQ(0u, Send(Write(connection, int32, Le(4711, 4))).result);
    ASSERT_EQ(0u, Send(Write(connection, text, {'l', 'o', 'n', 'g'})).result);
    Bytes three = Concat({Element(kTypes[10], 1), Element(kTypes[10], 2), Element(kTypes[10], 3)});
    ASSERT_EQ(0u, Send(Write(connection, doubles, three)).result);

    const std::vector<ListEntry> entries = {
        {int32, 13, 8, {}},            // room to spare: 4 bytes written
        {bad, 13, 4, {}},               // the server's Bad status
        {doubles, 13, 16, {{1, 2}}},    // a range of two elements
        {text, 13, 3, {}},              // no room for the text and its NUL: the conversion's status
    };
    RixReadWriteAnswer a = Send(ReadList(connection, entries));
    ASSERT_EQ(0u, a.result);
    ASSERT_EQ(16u * 4 + 8 + 4 + 16 + 3, a.data.size());
    const uint32_t status[] = {0, 0x808C0000u /* BadSensorFailure */, 0, 0x80AB0000u};
    const uint32_t length[] = {4, 0, 16, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(status[i], AnswerU32(a.data, 16 * i)) << i;
        if (i != 3) {
            EXPECT_EQ(length[i], AnswerU32(a.data, 16 * i + 4)) << i;
        }
        const uint64_t stamp = uint64_t(AnswerU32(a.data, 16 * i + 12)) << 32 | AnswerU32(a.data, 16 * i + 8);
        // A written value has a source time stamp of this century; a Bad entry carries none.
        if (i == 1) {
            EXPECT_EQ(0u, stamp);
        } else {
            EXPECT_GT(stamp, 0x01D0000000000000ull) << i;
        }
    }
    const size_t slots = 64;
    EXPECT_EQ(Concat({Le(4711, 4), Bytes(4, 0)}), Bytes(a.data.begin() + slots, a.data.begin() + slots + 8));
    EXPECT_EQ(Bytes(4, 0), Bytes(a.data.begin() + slots + 8, a.data.begin() + slots + 12));
    EXPECT_EQ(Bytes(three.begin() + 8, three.end()), Bytes(a.data.begin() + slots + 12, a.data.begin() + slots + 28));
    EXPECT_TRUE(Logged("** CmdLog: SUCCESS read list count 4 "));

    // One unknown handle reads nothing.
    std::vector<ListEntry> withUnknown = entries;
    withUnknown.push_back({0, 13, 4, {}});
    RixReadWriteAnswer u = Send(ReadList(connection, withUnknown));
    EXPECT_EQ(0xE4DD0116u, u.result);
    EXPECT_TRUE(u.data.empty());
    EXPECT_TRUE(Logged("** CmdLog: FAILED read list count 5 "));
}

// The record's time stamp is the source time stamp that the server set, as 100-nanosecond intervals since
// 1601, low word first: the peer's s=Stamped carries 2024-01-02 03:04:05.678 UTC.
TEST_F(ReadWriteCommandsProcessTest, ListReadAnswersTheSourceTimeStampLowWordFirst) {
    const uint32_t stamped = Handle(connection, "Stamped");
    RixReadWriteAnswer a = Send(ReadList(connection, {{stamped, 13, 4, {}}}));
    ASSERT_EQ(0u, a.result);
    const uint64_t msSince1970 = 1704164645678ull, msFrom1601To1970 = 11644473600000ull;
    const uint64_t stamp = (msSince1970 + msFrom1601To1970) * 10000;
    EXPECT_EQ(Concat({Le(0, 4), Le(4, 4), Le(stamp & 0xFFFFFFFFu, 4), Le(stamp >> 32, 4), Le(4242, 4)}), a.data);
}

}  // namespace
}  // namespace pdtest
