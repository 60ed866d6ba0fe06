// A gateway process and the command peer shared by the tests of one suite, with a controller program's
// requester: the gateway trusts the peer's certificate, so every security mode and policy can connect.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixRequester.h"
#include "support/CommandsPeer.h"
#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "uastack/Platform.h"
#include "uastack/discovery/UaDiscovery.h"

namespace pdtest {

constexpr int kCommandWaitMs = 30000;

class CommandsProcessFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSuite(); }
    // The peer, and the gateway with the configuration file's text when one is given; `prepare` may set the
    // gateway up further before it starts.
    static void StartSuite(const std::string& clientConfig = {},
                           const std::function<void(GatewayProcess&)>& prepare = {}) {
        s_peer = CommandsPeer(&s_why);
        if (!s_peer) return;
        StartGateway(clientConfig, prepare);
    }
    // The same with a peer of the suite's own, started with these arguments of server.js, for a suite that needs
    // the peer to behave otherwise than the shared one; it stops with the suite.
    static void StartSuiteWithOwnPeer(const std::vector<std::string>& peerArgs) {
        s_peer = nullptr;
        s_ownPeer = std::make_unique<UaPeer>(peerArgs);
        s_why = s_ownPeer->start(0, 90000) ? "" : s_ownPeer->error();  // generous: node starts slowly when busy
        if (!s_why.empty()) return;
        s_peer = s_ownPeer.get();
        StartGateway();
    }
    static void StartGateway(const std::string& clientConfig = {},
                             const std::function<void(GatewayProcess&)>& prepare = {}) {
        s_gateway = new GatewayProcess();
        if (prepare) prepare(*s_gateway);
        TrustPeer();
        if (!clientConfig.empty()) WriteFileBytes(s_gateway->Dir().File("clientconfig.xml"), clientConfig);
        s_port = FreeLoopbackPort();
        if (!s_gateway->Start(s_port)) s_why = "gateway did not start: " + s_gateway->Log();
    }
    static void TearDownTestSuite() {
        if (s_gateway) {
            EXPECT_TRUE(s_gateway->Stop());
        }
        delete s_gateway;
        s_gateway = nullptr;
        if (s_ownPeer && s_peer == s_ownPeer.get()) s_peer = nullptr;
        s_ownPeer.reset();
    }

    void SetUp() override {
        ASSERT_NE(nullptr, s_peer) << s_why;
        ASSERT_TRUE(s_why.empty()) << s_why;
        HRESULT hr = E_FAIL;
        requester = RixRequester::Connect(s_port, hr);
        ASSERT_TRUE(requester) << std::hex << hr;
    }

    // The peer's certificate into the gateway's trust list, before it starts.
    static void TrustPeer() {
        UaPlatformLayer::init();
        UaClientSdk::UaDiscovery discovery;
        UaClientSdk::ServiceSettings settings;
        UaEndpointDescriptions endpoints;
        discovery.getEndpoints(settings, UaString(s_peer->endpointUrl()), {}, endpoints);
        UaPlatformLayer::cleanup();
        if (endpoints.empty()) return;
        const std::string folder = s_gateway->Dir().Path() + "/PKI/CA/trusted/certs";
        std::filesystem::create_directories(folder);
        const UaByteString& der = endpoints[0].ServerCertificate;
        WriteFileBytes(folder + "/peer.der", std::string(reinterpret_cast<const char*>(der.data()), der.size()));
    }

    RixReadWriteAnswer Send(const gwcmd::Request& request) {
        return SendRaw(request.offset, request.readLength, request.data);
    }
    RixReadWriteAnswer SendRaw(uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& data,
                               uint32_t group = gwcmd::kIndexGroup) {
        RixReadWriteAnswer answer;
        EXPECT_EQ(S_OK, requester->ReadWrite(group, offset, readLength, data, kCommandWaitMs, answer));
        return answer;
    }

    // An anonymous connection without security; 0 when it fails.
    uint32_t Connect() {
        RixReadWriteAnswer a = Send(gwcmd::Connect(1, 1, s_peer->endpointUrl()));
        EXPECT_EQ(0u, a.result);
        return a.result == 0 ? gwcmd::AnswerU32(a.data, 0) : 0;
    }
    static gwcmd::NodeIdText Node(const std::string& name) { return {kCommandsNamespace, 1, name}; }
    uint32_t Handle(uint32_t connection, const std::string& name) {
        RixReadWriteAnswer a = Send(gwcmd::NodeHandle(connection, Node(name)));
        EXPECT_EQ(0u, a.result) << name;
        return gwcmd::AnswerU32(a.data, 0);
    }

    // A line of the gateway's log, exactly (with its blanks and line end).
    static bool Logged(const std::string& line) {
        return s_gateway->Log().find("\n" + line + "\r\n") != std::string::npos;
    }
    // The same among the lines after the first `from` bytes of the log (LogSize before a request): for a line
    // that an earlier request may have logged already.
    static bool LoggedAfter(size_t from, const std::string& line) {
        const std::vector<std::string> lines = SplitCrLf(s_gateway->Log().substr(from));
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static size_t LogSize() { return s_gateway->Log().size(); }
    // The CmdLog lines that the gateway logged after the first `from` bytes of its log, without line ends.
    static std::vector<std::string> CmdLogLinesAfter(size_t from) {
        std::vector<std::string> lines;
        for (const std::string& line : SplitCrLf(s_gateway->Log().substr(from))) {
            if (line.find("CmdLog") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    static std::string Hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", v);
        return text;
    }

    std::unique_ptr<RixRequester> requester;

    static inline UaPeer* s_peer = nullptr;
    static inline std::unique_ptr<UaPeer> s_ownPeer;
    static inline GatewayProcess* s_gateway = nullptr;
    static inline uint16_t s_port = 0;
    static inline std::string s_why;
};

}  // namespace pdtest
