// Node and method handles of a session object against the command peer: what a record holds, which handle
// lists come back, what a release keeps, and that handles are never 0 nor handed out twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "opcua/GatewayFixture.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/HandleRecords.h"
#include "plccommands/HandleTableBounds.h"
#include "support/CommandsPeer.h"

namespace {

using pdtest::kCommandsNamespace;

UaNodeId Node(const char* name) { return UaNodeId(UaString(name), kCommandsNamespace); }

std::vector<uint32_t> Words(const AnswerBuffer& answer, size_t count) {
    std::vector<uint32_t> words(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = answer.Data() + 4 * i;
        words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return words;
}

class NodeHandleServicesTest : public pdtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        std::string reason;
        pdtest::UaPeer* peer = pdtest::CommandsPeer(&reason);
        ASSERT_NE(nullptr, peer) << reason;
        ConfigureNone(session.get(), peer->endpointUrl(), 0);
        ASSERT_EQ(S_OK, session->Connect());
    }

    // A list call whose answer area is exactly the status words and handles.
    std::vector<uint32_t> List(const std::vector<UaNodeId>& ids, HRESULT expected = S_OK) {
        AnswerBuffer answer(8 * ids.size());
        EXPECT_EQ(expected, session->GetNodeHandleList(ids, answer));
        return Words(answer, 2 * ids.size());
    }

    pdtest::Ref<CPdOpcServerUa> session;
};

TEST_F(NodeHandleServicesTest, RecordsHoldClassTypeRankAndDimensions) {
    struct Case {
        const char* name;
        uint32_t nodeClass, dataType;
        int32_t valueRank;
        std::vector<uint32_t> dims;
    };
    const Case cases[] = {
        {"Scalar.Int32", 2, 6, -1, {}},
        {"Scalar.String", 2, 12, -1, {}},
        {"Array.Double", 2, 11, 1, {3}},
        {"Matrix.Double", 2, 11, 2, {2, 3}},
        {"Device", 1, 0, 0, {}},
        {"Device.Reset", 4, 0, 0, {}},
    };
    DWORD last = 0;
    for (const Case& c : cases) {
        DWORD handle = 0;
        ASSERT_EQ(S_OK, session->GetNodeHandle(Node(c.name), &handle)) << c.name;
        EXPECT_NE(0u, handle);
        EXPECT_NE(last, handle);
        last = handle;
        auto record = session->FindNodeHandle(handle);
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(c.nodeClass, record->NodeClass) << c.name;
        EXPECT_EQ(c.dataType, record->DataType) << c.name;
        EXPECT_EQ(c.valueRank, record->ValueRank) << c.name;
        EXPECT_EQ(c.dims, record->ArrayDimensions) << c.name;
        // The server's registered alias, not necessarily the NodeId asked for.
        EXPECT_FALSE(record->NodeId.isNull());
    }
}

TEST_F(NodeHandleServicesTest, AllFourIdentifierKindsGetHandles) {
    std::vector<uint8_t> opaque = {1, 2, 3};
    UaGuid guid;
    ASSERT_TRUE(UaGuid::fromString("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", guid));
    const UaNodeId ids[] = {
        UaNodeId(5001, kCommandsNamespace),
        Node("Ids.String"),
        UaNodeId(guid, kCommandsNamespace),
        UaNodeId(UaByteString(opaque.data(), opaque.size()), kCommandsNamespace),
    };
    for (const UaNodeId& id : ids) {
        DWORD handle = 0;
        EXPECT_EQ(S_OK, session->GetNodeHandle(id, &handle)) << id.toString();
        EXPECT_NE(0u, handle);
    }
}

TEST_F(NodeHandleServicesTest, FailedGetsLeaveNoHandle) {
    struct Case {
        const char* name;
        HRESULT result;
    };
    const Case cases[] = {
        {"Mismatch", PDOPC_E_ARRAY_DIMENSIONS},
        {"NoSuchNode", PDOPC_E_READ_BY_HANDLE},
    };
    for (const Case& c : cases) {
        DWORD handle = 1;
        EXPECT_EQ(c.result, session->GetNodeHandle(Node(c.name), &handle)) << c.name;
        EXPECT_EQ(0u, handle);
    }
    DWORD handle = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &handle));
    // Nothing from the failures took a number that is alive: the live one is the only handle.
    EXPECT_TRUE(session->FindNodeHandle(handle));
    EXPECT_FALSE(session->FindNodeHandle(handle - 1));
}

TEST_F(NodeHandleServicesTest, ListAnswersPerEntryAndNothingAfterAFailingEntry) {
    std::vector<uint32_t> words = List({Node("Scalar.Int32"), Node("Array.Int32")});
    EXPECT_EQ(0u, words[0]);
    EXPECT_EQ(0u, words[1]);
    EXPECT_NE(0u, words[2]);
    EXPECT_NE(0u, words[3]);
    EXPECT_NE(words[2], words[3]);

    // Dimension mismatch in the middle: 8 there, a Bad word and no handle after it.
    words = List({Node("Scalar.Int32"), Node("Mismatch"), Node("Array.Int32")});
    EXPECT_EQ((std::vector<uint32_t>{0, 8, OpcUa_BadOperationAbandoned}), std::vector<uint32_t>(words.begin(), words.begin() + 3));
    EXPECT_NE(0u, words[3]);
    EXPECT_EQ(0u, words[4]);
    EXPECT_EQ(0u, words[5]);

    // An unknown node gets the server's status.
    words = List({Node("NoSuchNode"), Node("Scalar.Int32")});
    EXPECT_EQ(OpcUa_BadNodeIdUnknown, words[0]);
    EXPECT_EQ(OpcUa_BadOperationAbandoned, words[1]);
    EXPECT_EQ(0u, words[2]);
    EXPECT_EQ(0u, words[3]);

    List({}, PDOPC_E_NODE_UNKNOWN);
}

TEST_F(NodeHandleServicesTest, ReleasesKeepOrDropWhatTheyShould) {
    DWORD h1 = 0, h2 = 0, m = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &h1));
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Double"), &h2));
    ASSERT_EQ(S_OK, session->GetMethodHandle(0, Node("Device"), Node("Device.Reset"), &m));
    EXPECT_NE(0u, m);
    ASSERT_TRUE(session->FindMethodHandle(m));
    EXPECT_EQ(Node("Device.Reset"), session->FindMethodHandle(m)->Method);

    // The kinds do not mix.
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseNodeHandle(m));
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseMethodHandle(h1));
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseNodeHandle(0));
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseMethodHandle(0));

    // A handle listed twice: one UnregisterNodes, the first removed, the one after the repeat kept.
    const uint8_t list[] = {uint8_t(h1), uint8_t(h1 >> 8), uint8_t(h1 >> 16), uint8_t(h1 >> 24),
                            uint8_t(h1), uint8_t(h1 >> 8), uint8_t(h1 >> 16), uint8_t(h1 >> 24),
                            uint8_t(h2), uint8_t(h2 >> 8), uint8_t(h2 >> 16), uint8_t(h2 >> 24)};
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseNodeHandleList(3, list));
    EXPECT_FALSE(session->FindNodeHandle(h1));
    EXPECT_TRUE(session->FindNodeHandle(h2));
    EXPECT_EQ(PDOPC_E_SERVICE_FAILED, session->ReleaseNodeHandleList(0, list));

    EXPECT_EQ(S_OK, session->ReleaseNodeHandle(h2));
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseNodeHandle(h2));
    EXPECT_EQ(S_OK, session->ReleaseMethodHandle(m));
    EXPECT_EQ(PDOPC_E_INVALID_NODE_HANDLE, session->ReleaseMethodHandle(m));

    // A released number never comes back.
    DWORD again = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &again));
    EXPECT_NE(h1, again);
    EXPECT_NE(h2, again);
    EXPECT_NE(m, again);
}

// The peer hands out one alias per node and session: releasing one of two handles of a node must not
// unregister the alias that the other still uses.
TEST_F(NodeHandleServicesTest, TwoHandlesOfOneNodeOutliveEachOthersRelease) {
    DWORD first = 0, second = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &first));
    std::vector<uint32_t> words = List({Node("Scalar.Int32")});
    second = words[1];
    ASSERT_NE(0u, second);
    EXPECT_EQ(session->FindNodeHandle(first)->NodeId, session->FindNodeHandle(second)->NodeId);
    ASSERT_EQ(S_OK, session->ReleaseNodeHandle(first));
    AnswerBuffer value(4);
    EXPECT_EQ(S_OK, session->ReadByHandle(second, value, "", OpcUa_Attributes_Value));
    EXPECT_EQ(4u, value.Length());
    ASSERT_EQ(S_OK, session->ReleaseNodeHandle(second));
    // Now the alias is gone, and a new handle gets a fresh registration.
    DWORD third = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &third));
    EXPECT_EQ(S_OK, session->ReadByHandle(third, value, "", OpcUa_Attributes_Value));
}

// Node handles count against the tables' bounds: beyond them a get is refused and files nothing, a release
// makes room again.
TEST_F(NodeHandleServicesTest, GetsBeyondTheBoundAreRefused) {
    struct LimitsGuard {
        ~LimitsGuard() { HandleTableBounds::SetLimits(HandleLimits()); }
    } guard;
    HandleLimits limits;
    limits.sessionRecords = 2;
    HandleTableBounds::SetLimits(limits);
    DWORD first = 0, second = 0, refused = 1;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &first));
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Double"), &second));
    EXPECT_EQ(E_UNEXPECTED, session->GetNodeHandle(Node("Scalar.Int32"), &refused));
    EXPECT_EQ(0u, refused);
    List({Node("Scalar.Double")}, E_UNEXPECTED);
    EXPECT_EQ(2u, HandleTableBounds::HeldRecords());
    ASSERT_EQ(S_OK, session->ReleaseNodeHandle(first));
    EXPECT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &first));
    // The records of a list count all together: two do not fit where one is left.
    const uint8_t list[] = {uint8_t(first), uint8_t(first >> 8), uint8_t(first >> 16), uint8_t(first >> 24)};
    ASSERT_EQ(S_OK, session->ReleaseNodeHandleList(1, list));
    std::vector<uint32_t> words = List({Node("Scalar.Int32"), Node("Scalar.Double")}, E_UNEXPECTED);
    EXPECT_EQ(std::vector<uint32_t>(4, 0), words);
    EXPECT_EQ(1u, HandleTableBounds::HeldRecords());
}

TEST_F(NodeHandleServicesTest, WithoutAnOpcUaSessionOnlyMethodHandlesWork) {
    DWORD kept = 0;
    ASSERT_EQ(S_OK, session->GetNodeHandle(Node("Scalar.Int32"), &kept));
    session->Disconnect();
    DWORD handle = 0;
    EXPECT_EQ(E_UNEXPECTED, session->GetNodeHandle(Node("Scalar.Int32"), &handle));
    List({Node("Scalar.Int32")}, E_UNEXPECTED);
    EXPECT_EQ(E_UNEXPECTED, session->ReleaseNodeHandle(kept));
    const uint8_t list[] = {uint8_t(kept), uint8_t(kept >> 8), uint8_t(kept >> 16), uint8_t(kept >> 24)};
    EXPECT_EQ(E_UNEXPECTED, session->ReleaseNodeHandleList(1, list));
    EXPECT_TRUE(session->FindNodeHandle(kept));
    // The missing session comes first, before the handles are looked at.
    const uint8_t unknown[] = {0xF0, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(E_UNEXPECTED, session->ReleaseNodeHandle(0x7FFFFFF0u));
    EXPECT_EQ(E_UNEXPECTED, session->ReleaseNodeHandle(0));
    EXPECT_EQ(E_UNEXPECTED, session->ReleaseNodeHandleList(1, unknown));
    ASSERT_EQ(S_OK, session->GetMethodHandle(0, Node("Device"), Node("Device.Reset"), &handle));
    EXPECT_EQ(S_OK, session->ReleaseMethodHandle(handle));
}

}  // namespace
