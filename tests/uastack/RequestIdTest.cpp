// Request ids wrap after 2^32 requests on one connection: no request ever gets id 0, which is no id, nor the id of
// a request whose answer is still awaited.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "support/Wait.h"
#include "uastack/FakeServer.h"
#include "uastack/channel/SecureChannel.h"
#include "uastack/crypto/SecurityPolicy.h"

using namespace pdtest;
using namespace uastack;
using namespace std::chrono_literals;

namespace {

constexpr OpcUa_UInt32 kLastId = 0xFFFFFFFFu;

OpcUa_Int32 valueOf(const services::ReadResponse& resp) {
    OpcUa_Int32 v = -1;
    if (resp.Results.size() == 1) resp.Results[0].value().getScalar<OpcUaType_Int32>(v);
    return v;
}

// Answers a Read of node i=N with the Int32 N, so that each answer tells which request it belongs to. The answer
// to a Read of heldNode is held back until the next Read comes, and then sent in front of that one's answer.
class ReadServer {
public:
    explicit ReadServer(OpcUa_UInt32 heldNode = 0)
        : m_heldNode(heldNode),
          m_server(FakeServer::Mode::Scripted,
                   [this](const FakeRequest& r, OpcUa_UInt32& sequence) { return answer(r, sequence); }) {}
    std::string url() const { return m_server.url(); }
    const FakeServer& server() const { return m_server; }
    // The request id of the last Read that came.
    OpcUa_UInt32 lastReadId() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lastReadId;
    }

private:
    std::vector<OpcUa_Byte> answer(const FakeRequest& r, OpcUa_UInt32& sequence) {
        services::ReadRequest req;
        codec::BinaryDecoder d(r.body.data(), r.body.size());
        if (!codec::decodeValue(d, req) || req.NodesToRead.size() != 1) return {};
        const OpcUa_UInt32 node = req.NodesToRead[0].NodeId.identifierNumeric();
        services::ReadResponse resp;
        resp.Results.resize(1);
        resp.Results[0].value().setScalar<OpcUaType_Int32>(static_cast<OpcUa_Int32>(node));
        std::vector<OpcUa_Byte> out = FakeServer::msgChunk(encodeMessage(resp), r.requestId, sequence++);
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastReadId = r.requestId;
        if (node == m_heldNode) {
            m_held = std::move(out);
            return FakeServer::noAnswer();
        }
        out.insert(out.begin(), m_held.begin(), m_held.end());
        m_held.clear();
        return out;
    }

    const OpcUa_UInt32 m_heldNode;
    std::mutex m_lock;
    std::vector<OpcUa_Byte> m_held;  // guarded by m_lock
    OpcUa_UInt32 m_lastReadId = 0;   // guarded by m_lock
    FakeServer m_server;             // last: its thread calls answer() until it is destroyed
};

void open(SecureChannel& channel, const ReadServer& server) {
    SecureChannelSettings settings;
    settings.endpointUrl = server.url();
    settings.security.securityPolicyUri = UaSecurityPolicyUri::None;
    ASSERT_EQ(channel.open(settings, Deadline::in(5000)), OpcUa_Good);
}

enum class Request { Call, Posted, Renewal };

TEST(RequestIds, CallPostedRequestAndRenewalAcrossTheWrap) {
    for (const Request next : {Request::Call, Request::Posted, Request::Renewal}) {
        SCOPED_TRACE(next == Request::Call ? "call" : next == Request::Posted ? "posted request" : "renewal");
        ReadServer server;
        SecureChannel channel;
        open(channel, server);
        channel.setNextRequestIdForTests(kLastId);
        services::ReadResponse resp;
        ASSERT_EQ(channel.call(readOf(2255), resp, Deadline::in(5000)), OpcUa_Good) << "under the last id";
        EXPECT_EQ(valueOf(resp), 2255);
        EXPECT_EQ(server.lastReadId(), kLastId);
        // The next request comes after the wrap: 0 is no id, so it gets 1.
        if (next == Request::Call) {
            services::ReadResponse own;
            EXPECT_EQ(channel.call(readOf(2258), own, Deadline::in(5000)), OpcUa_Good);
            EXPECT_EQ(valueOf(own), 2258);
            EXPECT_EQ(server.lastReadId(), 1u);
        } else if (next == Request::Posted) {
            ASSERT_EQ(channel.post<services::ReadResponse>(readOf(2259), Deadline::in(5000)), OpcUa_Good);
            EXPECT_TRUE(channel.awaitsPosted());
            ASSERT_TRUE(WaitUntil([&] { return server.lastReadId() != kLastId; }, 30s));
            EXPECT_EQ(server.lastReadId(), 1u);
            services::ReadResponse posted;
            bool collected = false;
            EXPECT_TRUE(WaitUntil(
                [&] {
                    EXPECT_EQ(channel.collectAnswers(posted, Deadline::in(1000), &collected), OpcUa_Good);
                    return collected || !channel.awaitsPosted();
                },
                30s));
            EXPECT_TRUE(collected);
            EXPECT_EQ(valueOf(posted), 2259);
        } else {
            ASSERT_EQ(channel.postRenewal(Deadline::in(5000), 5000), OpcUa_Good);
            EXPECT_TRUE(channel.awaitsRenewal());
            EXPECT_TRUE(WaitUntil(
                [&] {
                    services::ReadResponse none;
                    bool collected = false;
                    EXPECT_EQ(channel.collectAnswers(none, Deadline::in(1000), &collected), OpcUa_Good);
                    return !channel.awaitsRenewal();
                },
                30s));
            EXPECT_EQ(channel.tokenId(), FakeServer::kTokenId + 1);
            EXPECT_EQ(server.server().lastOpenRequestId(), 1u);
        }
        EXPECT_TRUE(channel.isOpen());
    }
}

TEST(RequestIds, IdOfARequestStillAwaitedIsNotGivenAgain) {
    // The posted request's answer comes in front of the call's: were both under one id, the call would take it.
    ReadServer server(2259);
    SecureChannel channel;
    open(channel, server);
    channel.setNextRequestIdForTests(kLastId);
    ASSERT_EQ(channel.post<services::ReadResponse>(readOf(2259), Deadline::in(5000)), OpcUa_Good);
    channel.setNextRequestIdForTests(kLastId);
    services::ReadResponse resp;
    ASSERT_EQ(channel.call(readOf(2255), resp, Deadline::in(5000)), OpcUa_Good);
    EXPECT_EQ(valueOf(resp), 2255) << "the call took the posted request's answer";
    EXPECT_EQ(server.lastReadId(), 1u) << "past the awaited id and 0";
    EXPECT_FALSE(channel.awaitsPosted()) << "the posted answer, met by the call, is skipped";
    EXPECT_TRUE(channel.isOpen());
}

}  // namespace
