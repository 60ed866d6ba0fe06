// A session object whose keep-alive finds the connection gone says so in the log, with its name, URL and the
// status, once.
#include "opcua/GatewayFixture.h"
#include "plccommands/LogCapture.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

class SessionKeepAliveLog : public GatewayTest {};

TEST_F(SessionKeepAliveLog, KeepAliveThatFindsTheConnectionGoneIsLoggedOnce) {
    UaPeer peer(GatewayPeerArguments());  // a peer of its own: the test kills it
    ASSERT_TRUE(peer.start()) << peer.error();
    const std::string url = peer.endpointUrl();
    LogCapture log;
    Ref<CPdOpcServerUa> session;
    // Session time-out 0: 30 s, a keep-alive after 10 s without calls.
    ASSERT_EQ(session->ConfigureForPlc(url, "keep-alive test", 1, uastack::kSecurityPolicyNone, 10000, 0, 0), S_OK);
    ASSERT_EQ(session->Connect(), S_OK);
    peer.kill();
    const std::string line =
        "** Keep-alive of InternalSessionObject (" + url + ") failed! 80ae0000 **********************";
    ASSERT_TRUE(WaitUntil([&] { return log.HasLine(line); }, 60s)) << log.Text();
    EXPECT_EQ(log.LineCount(line), 1u);
    EXPECT_EQ(log.Text().find("Keep-alive"), log.Text().rfind("Keep-alive")) << log.Text();
}

}  // namespace
}  // namespace pdtest
