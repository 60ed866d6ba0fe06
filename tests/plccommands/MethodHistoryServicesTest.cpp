// Method calls and history updates of a session object against the peer's methods namespace: order of the
// checks, what the answer buffer and its length hold, and that refused requests never reach the server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "opcua/GatewayFixture.h"
#include "opcua/NodeValues.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/CommandQueueBytes.h"
#include "rixclient/RixMethodHistory.h"
#include "support/CommandsPeer.h"
#include "support/MethodsPeerProbe.h"

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) RixAppendU32(out, w);
    return out;
}

std::vector<uint8_t> DoubleBytes(double v) {
    std::vector<uint8_t> out(8);
    std::memcpy(out.data(), &v, 8);
    return out;
}

class MethodHistoryServicesTest : public pdtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        std::string reason;
        pdtest::UaPeer* peer = pdtest::CommandsPeer(&reason);
        ASSERT_NE(nullptr, peer) << reason;
        ConfigureNone(session.get(), peer->endpointUrl(), 0);
        ASSERT_EQ(S_OK, session->Connect());
        ASSERT_EQ(S_OK, GetNamespaceIndex16(session.get(), "urn:pdopc:test:methods", &ns));
        ASSERT_TRUE(probe->Connect(peer->endpointUrl(), ns));
    }
    void TearDown() override {
        probe.reset();
        GatewayTest::TearDown();
    }

    UaNodeId Node(const char* name) const { return UaNodeId(UaString(name), ns); }

    DWORD Method(const char* name) {
        DWORD handle = 0;
        EXPECT_EQ(S_OK, session->GetMethodHandle(0, Node("MH"), Node(name), &handle));
        return handle;
    }

    DWORD NodeHandle(const char* name) {
        DWORD handle = 0;
        EXPECT_EQ(S_OK, session->GetNodeHandle(Node(name), &handle));
        return handle;
    }

    uint32_t Counter(const char* name) { return probe->Counter(name); }

    // CallMethod with the request that the tool library builds; `length` is the answer length afterwards.
    HRESULT Call(DWORD method, const std::vector<RixMethodArgument>& inputs,
                 const std::vector<RixMethodArgument>& outputs, AnswerBuffer& answer, DWORD& length) {
        std::vector<uint8_t> request = RixMethodCallRequest(1, method, inputs, outputs);
        length = DWORD(answer.Capacity());
        return session->CallMethod(method, DWORD(inputs.size()), DWORD(outputs.size()), DWORD(request.size()),
                                   request.data() + 16, length, answer);
    }

    HRESULT Update(DWORD node, const std::vector<RixHistoryValue>& values, AnswerBuffer& answer, DWORD valueSize = 8) {
        std::vector<uint8_t> request = RixHistoryUpdateRequest(1, node, 3, valueSize, values);
        return session->HistoryUpdate(node, 3, valueSize, DWORD(values.size()), request.data() + 20,
                                      DWORD(answer.Capacity()), answer);
    }

    pdtest::Ref<CPdOpcServerUa> session;
    USHORT ns = 0;
    std::unique_ptr<pdtest::MethodsPeerProbe> probe = std::make_unique<pdtest::MethodsPeerProbe>();
};

TEST_F(MethodHistoryServicesTest, CallSetsTheAnswerLengthOnlyOnSuccess) {
    const DWORD half = Method("MH.Half");
    AnswerBuffer answer(64);
    DWORD length = 0;
    ASSERT_EQ(S_OK, Call(half, {RixScalarInput(6, Words({9}))}, {RixAnyOutput(8)}, answer, length));
    EXPECT_EQ(40u, length);
    EXPECT_EQ(40u, answer.Length());

    AnswerBuffer small(64);
    std::vector<uint8_t> request = RixMethodCallRequest(1, half, {RixScalarInput(6, Words({9}))}, {RixAnyOutput(8)});
    DWORD room = 39;
    EXPECT_EQ(PDOPC_E_RESULT_MISMATCH,
              session->CallMethod(half, 1, 1, DWORD(request.size()), request.data() + 16, room, small));
    EXPECT_EQ(39u, room);
}

TEST_F(MethodHistoryServicesTest, CallChecksHandleThenRequestThenSession) {
    const DWORD noArgs = Method("MH.NoArgs");
    const DWORD node = NodeHandle("MH.HistDouble");
    DWORD released = Method("MH.NoArgs");
    ASSERT_EQ(S_OK, session->ReleaseMethodHandle(released));
    AnswerBuffer answer(64);
    DWORD length = 0;
    EXPECT_EQ(PDOPC_E_INVALID_METHOD_HANDLE, Call(0, {}, {}, answer, length));
    EXPECT_EQ(PDOPC_E_INVALID_METHOD_HANDLE, Call(released, {}, {}, answer, length));
    EXPECT_EQ(PDOPC_E_INVALID_METHOD_HANDLE, Call(node, {}, {}, answer, length));

    // A method handle of another connection is unknown here.
    pdtest::Ref<CPdOpcServerUa> other;
    DWORD foreign = 0;
    ASSERT_EQ(S_OK, other->GetMethodHandle(0, Node("MH"), Node("MH.NoArgs"), &foreign));
    EXPECT_EQ(PDOPC_E_INVALID_METHOD_HANDLE, Call(foreign, {}, {}, answer, length));

    // Without an OPC UA session: a short request and an input that cannot be converted still come first.
    const uint32_t calls = Counter("MH.Calls");
    ASSERT_EQ(S_OK, session->Disconnect());
    std::vector<uint8_t> head = RixMethodCallRequest(1, noArgs, {}, {});
    DWORD room = 64;
    EXPECT_EQ(PDOPC_E_BYTES_NOT_CONVERTIBLE, session->CallMethod(noArgs, 0, 0, 15, head.data() + 16, room, answer));
    RixMethodArgument badDate = RixScalarInput(13, {1, 2, 3});
    EXPECT_EQ(PDOPC_E_BYTES_NOT_CONVERTIBLE, Call(noArgs, {badDate}, {}, answer, length));
    EXPECT_EQ(E_UNEXPECTED, Call(noArgs, {}, {}, answer, length));
    ASSERT_EQ(S_OK, session->Connect());
    EXPECT_EQ(calls, Counter("MH.Calls"));
    EXPECT_EQ(S_OK, Call(noArgs, {}, {}, answer, length));
    EXPECT_EQ(4u, length);
}

TEST_F(MethodHistoryServicesTest, HistoryUpdateChecksSessionThenHandleThenValuesThenRoom) {
    const DWORD node = NodeHandle("MH.HistDouble");
    const std::vector<RixHistoryValue> two = {{0, 0, 0x01DB000000000001ull, DoubleBytes(1)},
                                              {0, 0, 0x01DB000000000002ull, DoubleBytes(2)}};
    const uint32_t updates = Counter("MH.Updates");
    AnswerBuffer answer(16);
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, Update(0, two, answer));
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, Update(Method("MH.NoArgs"), two, answer));
    EXPECT_EQ(PDOPC_E_BYTES_NOT_CONVERTIBLE, Update(NodeHandle("MH.HistDateTime"), two, answer));
    AnswerBuffer oneWord(4);
    EXPECT_EQ(PDOPC_E_RESULT_MISMATCH, Update(node, two, oneWord));
    EXPECT_EQ(updates, Counter("MH.Updates"));

    ASSERT_EQ(S_OK, session->Disconnect());
    EXPECT_EQ(E_UNEXPECTED, Update(0, two, answer));
    ASSERT_EQ(S_OK, session->Connect());

    // No values: one UpdateDataDetails without values, no words. (A new session knows the node under a new
    // registered alias only: a new handle.)
    AnswerBuffer none(0);
    EXPECT_EQ(S_OK, Update(NodeHandle("MH.HistDouble"), {}, none));
    EXPECT_EQ(updates + 1, Counter("MH.Updates"));
}

// Decoded, values can hold many times their request bytes. Inputs, history values and written values whose
// decoded form would pass the commands' bound are refused like values that cannot be converted, before
// anything is sent, and what the services took from the bound is back when they return.
TEST_F(MethodHistoryServicesTest, ValuesThatWouldPassTheCommandsBoundDecodedAreRefusedUnsent) {
    struct LimitGuard {
        ~LimitGuard() { CommandQueueBytes::SetLimit(CommandQueueBytes::kDefaultLimit); }
    } restore;
    CommandQueueBytes::SetLimit(CommandQueueBytes::kMinLimit);
    const DWORD echo = Method("MH.Echo");
    const DWORD half = Method("MH.Half");
    const DWORD history = NodeHandle("MH.HistDouble");
    USHORT commandsNs = 0;
    ASSERT_EQ(S_OK, GetNamespaceIndex16(session.get(), "urn:pdopc:test:commands", &commandsNs));
    DWORD array = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(UaNodeId(UaString("Array.Double"), commandsNs), &array));
    const uint32_t calls = Counter("MH.Calls");
    const uint32_t updates = Counter("MH.Updates");

    // 4000 ByteStrings of one byte each: a request of 4 KB.
    RixMethodArgument byteStrings;
    byteStrings.builtInType = 15;
    byteStrings.valueRank = 1;
    byteStrings.dimensions[0] = 4000;
    byteStrings.data.assign(4000, 7);
    byteStrings.dataLength = 4000;
    AnswerBuffer answer(64);
    DWORD length = 0;
    EXPECT_EQ(PDOPC_E_BYTES_NOT_CONVERTIBLE, Call(echo, {byteStrings}, {RixAnyOutput(8)}, answer, length));
    EXPECT_EQ(calls, Counter("MH.Calls"));

    // 3000 Doubles with their records: 84 KB of history values.
    std::vector<RixHistoryValue> values(3000, RixHistoryValue{0, 0, 0x01DB000000000001ull, DoubleBytes(1)});
    AnswerBuffer words(4 * values.size());
    EXPECT_EQ(PDOPC_E_BYTES_NOT_CONVERTIBLE, Update(history, values, words));
    EXPECT_EQ(updates, Counter("MH.Updates"));

    // 4000 Doubles written to an array: 32 KB.
    const std::vector<uint8_t> doubles(4000 * 8, 0);
    EXPECT_EQ(PDOPC_E_BYTES_NOT_CONVERTIBLE, session->WriteByHandle(array, DWORD(doubles.size()), doubles.data(), "",
                                                                    OpcUa_Attributes_Value));
    EXPECT_EQ(0u, CommandQueueBytes::Held());

    // Small values still fit.
    EXPECT_EQ(S_OK, Call(half, {RixScalarInput(6, Words({9}))}, {RixAnyOutput(8)}, answer, length));
    EXPECT_EQ(0u, CommandQueueBytes::Held());
}

TEST_F(MethodHistoryServicesTest, BadResultStatusFailsWithTheWordsThatCame) {
    const DWORD node = NodeHandle("MH.HistDouble");
    ASSERT_TRUE(probe->SetHistoryMode(5));
    AnswerBuffer answer(8);
    EXPECT_EQ(PDOPC_E_CALL_FAILED, Update(node, {{0, 0, 0x01DB000000001000ull, DoubleBytes(1)}}, answer));
    EXPECT_EQ(Words({0x00A20000u}), std::vector<uint8_t>(answer.Data(), answer.Data() + answer.Length()));
    ASSERT_TRUE(probe->SetHistoryMode(0));
}

}  // namespace
