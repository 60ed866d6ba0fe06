// The answer to a request posted without waiting (the keep-alive's) is taken or dropped whole: a call that skips
// its first chunk gives it up, so that its last chunk, arriving later, is never decoded as a whole answer.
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

TEST(PostedAnswer, SplitAroundACallThatTimesOutIsDroppedWhole) {
    // The posted request gets no answer at first; the call's request brings the first half of the posted one's
    // answer and nothing of its own; the renewal brings the second half in front of its own answer.
    std::mutex lock;
    OpcUa_UInt32 postedId = 0;
    std::vector<OpcUa_Byte> lastHalf;  // guarded by lock
    auto script = [&](const FakeRequest& r, OpcUa_UInt32& sequence) {
        std::lock_guard<std::mutex> guard(lock);
        if (postedId == 0) {
            postedId = r.requestId;
            return FakeServer::noAnswer();
        }
        services::ReadResponse resp;
        resp.Results.resize(1);
        resp.Results[0].value().setScalar<OpcUaType_Int32>(7);
        const std::vector<OpcUa_Byte> body = encodeMessage(resp);
        const auto middle = body.begin() + static_cast<long>(body.size() / 2);
        const std::vector<OpcUa_Byte> first = FakeServer::msgChunk({body.begin(), middle}, postedId, sequence++, 'C');
        lastHalf = FakeServer::msgChunk({middle, body.end()}, postedId, sequence++, 'F');
        return first;
    };
    auto beforeRenewal = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return lastHalf;
    };
    FakeServer server(FakeServer::Mode::Scripted, script, nullptr, std::nullopt, beforeRenewal);
    SecureChannelSettings settings;
    settings.endpointUrl = server.url();
    settings.security.securityPolicyUri = UaSecurityPolicyUri::None;
    SecureChannel channel;
    ASSERT_EQ(channel.open(settings, Deadline::in(5000)), OpcUa_Good);

    ASSERT_EQ(channel.post<services::ReadResponse>(readOf(2259), Deadline::in(5000)), OpcUa_Good);
    services::ReadResponse own;
    EXPECT_EQ(channel.call(readOf(2255), own, Deadline::in(500)), OpcUa_BadTimeout);
    EXPECT_FALSE(channel.awaitsPosted()) << "a posted answer skipped in part is given up";
    ASSERT_EQ(channel.postRenewal(Deadline::in(5000), 5000), OpcUa_Good);
    ASSERT_TRUE(WaitUntil(
        [&] {
            services::ReadResponse posted;
            bool collected = false;
            EXPECT_EQ(channel.collectAnswers(posted, Deadline::in(5000), &collected), OpcUa_Good);
            EXPECT_FALSE(collected) << "the last half alone taken for the posted request's answer";
            return !channel.awaitsRenewal() || !channel.isOpen();
        },
        30s));
    EXPECT_TRUE(channel.isOpen());
    EXPECT_EQ(channel.tokenId(), FakeServer::kTokenId + 1) << "the renewal's answer behind the skipped half";
}

}  // namespace
