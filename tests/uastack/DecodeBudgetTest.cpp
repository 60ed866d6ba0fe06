// How much memory decoding one received message may take: a hostile server must not make a small message cost
// many times its size, while legitimate responses of small values still decode.
#include <gtest/gtest.h>

#include <malloc.h>

#include "uastack/channel/SecureChannel.h"
#include "uastack/services/Messages.h"

using namespace uastack;

namespace {

using Bytes = std::vector<OpcUa_Byte>;

// A Read response body (type id and all) with `count` DataValues of the given encoding.
Bytes readResponse(size_t count, const Bytes& dataValue) {
    Bytes body;
    codec::BinaryEncoder e(body);
    codec::encode(e, UaNodeId(services::ReadResponse::description().binaryEncodingId, 0));
    codec::encodeValue(e, services::ResponseHeader());
    e.writeInt32(static_cast<OpcUa_Int32>(count));
    for (size_t i = 0; i < count; ++i) body.insert(body.end(), dataValue.begin(), dataValue.end());
    e.writeInt32(-1);  // no diagnostic infos
    return body;
}

OpcUa_StatusCode decodeAsChannel(const Bytes& body, services::ReadResponse& resp) {
    codec::DecodeLimits limits;
    limits.memoryBudget = decodeBudget(body.size());
    codec::BinaryDecoder d(body.data(), body.size(), limits);
    UaNodeId type;
    if (!codec::decode(d, type) || !codec::decodeStruct(d, services::ReadResponse::description(), &resp))
        return d.status();
    return OpcUa_Good;
}

const Bytes kEmptyDataValue = {0x00};
const Bytes kNullValue = {0x01, 0x00};
const Bytes kBooleanValue = {0x01, 0x01, 0x01};

TEST(DecodeBudget, IsSixteenTimesTheMessagePlusOneMebibyte) {
    EXPECT_EQ(decodeBudget(0), 1024u * 1024);
    EXPECT_EQ(decodeBudget(4 * 1024 * 1024), 65u * 1024 * 1024);
}

TEST(DecodeBudget, HostileMessageOfEmptyValuesFailsBeforeItsMemoryIsTaken) {
    const Bytes body = readResponse(4 * 1024 * 1024 - 64, kEmptyDataValue);  // a 4 MiB response
    services::ReadResponse resp;
    EXPECT_EQ(decodeAsChannel(body, resp), OpcUa_BadEncodingLimitsExceeded);
    EXPECT_TRUE(resp.Results.empty());
}

TEST(DecodeBudget, LegitimateResponsesOfSmallValuesDecode) {
    for (const Bytes& value : {kBooleanValue, kNullValue}) {
        services::ReadResponse resp;
        ASSERT_EQ(decodeAsChannel(readResponse(10000, value), resp), OpcUa_Good);
        EXPECT_EQ(resp.Results.size(), 10000u);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The heap a decoded message holds, measured: the largest message of empty DataValues that the budget lets
// through grows the heap by no more than the budget.
TEST(DecodeBudget, MeasuredHeapOfTheCostliestAcceptedMessageStaysWithinTheBudget) {
    const size_t count = 1024 * 1024 / (sizeof(UaDataValue) - 16);
    const Bytes body = readResponse(count, kEmptyDataValue);
    ASSERT_LE(count * sizeof(UaDataValue), decodeBudget(body.size()));
    const size_t before = mallinfo2().uordblks;
    services::ReadResponse resp;
    ASSERT_EQ(decodeAsChannel(body, resp), OpcUa_Good);
    const size_t grown = mallinfo2().uordblks - before;
    EXPECT_LE(grown, decodeBudget(body.size()));
    std::printf("decoded %zu bytes into %zu bytes of heap (%.1f times)\n", body.size(), grown,
                static_cast<double>(grown) / static_cast<double>(body.size()));
}
#endif

}  // namespace
