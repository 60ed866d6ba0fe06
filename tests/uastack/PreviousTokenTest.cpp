// After a renewal, answers that the server secured under the previous token may still be on the way: they are
// taken for a quarter of that token's lifetime past its end, and refused after that.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "uastack/FakeServer.h"
#include "uastack/channel/SecureChannel.h"
#include "uastack/crypto/SecurityPolicy.h"

using namespace pdtest;
using namespace uastack;
using namespace std::chrono_literals;

namespace {

struct LateAnswer {
    const char* name;
    std::chrono::milliseconds afterIssue;  // when the server answers, counted from the token's issue
    OpcUa_StatusCode expected;
};

TEST(PreviousToken, AnswerUnderItIsTakenForAQuarterOfItsLifetimePastItsEnd) {
    // Tokens live 4 s. A renewal goes out, then a Read under the token it renews; the server answers the renewal
    // at once and the Read late, under the token the Read carried (as servers do that answer each request under
    // its own token).
    constexpr OpcUa_UInt32 kLifetimeMs = 4000;
    const LateAnswer cases[] = {
        {"at 112 % of the previous token's lifetime", 4500ms, OpcUa_Good},
        {"at 137 % of the previous token's lifetime", 5500ms, OpcUa_BadSecureChannelTokenUnknown},
    };
    for (const LateAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::chrono::steady_clock::time_point issued;  // guarded by lock
        auto script = [&](const FakeRequest& r, OpcUa_UInt32& sequence) {
            std::chrono::steady_clock::time_point answerAt;
            {
                std::lock_guard<std::mutex> guard(lock);
                answerAt = issued + c.afterIssue;
            }
            std::this_thread::sleep_until(answerAt);  // the late answer this test is about
            services::ReadResponse resp;
            resp.Results.resize(1);
            resp.Results[0].value().setScalar<OpcUaType_Int32>(42);
            return FakeServer::msgChunk(encodeMessage(resp), r.requestId, sequence++, 'F', FakeServer::kChannelId,
                                        r.tokenId);
        };
        auto openHook = [&](services::OpenSecureChannelResponse& resp, OpcUa_UInt32&) {
            resp.SecurityToken.RevisedLifetime = kLifetimeMs;
            std::lock_guard<std::mutex> guard(lock);
            if (issued == std::chrono::steady_clock::time_point()) issued = std::chrono::steady_clock::now();
        };
        FakeServer server(FakeServer::Mode::Scripted, script, openHook);
        SecureChannelSettings settings;
        settings.endpointUrl = server.url();
        settings.security.securityPolicyUri = UaSecurityPolicyUri::None;
        SecureChannel channel;
        ASSERT_EQ(channel.open(settings, Deadline::in(5000)), OpcUa_Good);
        ASSERT_EQ(channel.postRenewal(Deadline::in(5000), 5000), OpcUa_Good);
        services::ReadResponse resp;
        EXPECT_EQ(channel.call(readOf(2255), resp, Deadline::in(15000)), c.expected);
        EXPECT_EQ(channel.tokenId(), FakeServer::kTokenId + 1) << "the renewal's answer came first";
        EXPECT_EQ(channel.isOpen(), c.expected == OpcUa_Good);
    }
}

}  // namespace
