// A server that presents a fresh untrusted certificate at every connect, or one of a megabyte: the gateway
// keeps the newest rejected certificates within its bound, refuses the oversized one without keeping it, and
// the trust flow stays (the latest refused certificate lies in the folder, named by its thumbprint).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "opcua/PkiStore.h"
#include "rixclient/GatewayCommands.h"
#include "rixclient/RixRequester.h"
#include "support/GatewayProcess.h"
#include "support/ScopedEnv.h"
#include "uastack/FakeServer.h"
#include "uastack/codec/StructCodec.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaPkiCertificate.h"

namespace pdtest {
namespace {

using namespace uastack;

constexpr uint64_t kKept = 5;
constexpr int kWaitMs = 60000;
constexpr uint32_t kUntrusted = 0xE4DD0102u, kConnectFailed = 0xE4DD0101u;

// A self-signed server certificate for 127.0.0.1 with `extraNames` more host names (to make it large).
UaByteString ServerCertificate(const UaPkiRsaKeyPair& key, const std::string& name, size_t extraNames = 0) {
    UaPkiIdentity id;
    id.organization = "fresh certificates";
    id.commonName = name;
    UaPkiCertificateInfo info;
    info.uri = "urn:fresh:server";
    info.ipAddresses = {"127.0.0.1"};
    info.dnsNames = {"localhost"};
    for (size_t i = 0; i < extraNames; ++i) info.dnsNames.push_back("host-" + std::to_string(i) + std::string(50, 'x'));
    info.validTime = 3600;
    const UaBytes der = UaPkiCertificate(info, id, key, id, key).toDER();
    return UaByteString(der.data(), der.size());
}

std::string Thumbprint(const UaByteString& der) {
    return UaPkiCertificate::fromDER(der.data(), size_t(der.size())).thumbprintHex();
}

// Answers GetEndpoints with one endpoint without security whose user-name policy encrypts with the server
// certificate. The gateway asks twice per connect (for the certificate, then the session itself), so every
// second connection of the server gets the next certificate.
class FreshCertificateServer {
public:
    FreshCertificateServer()
        : m_server(FakeServer::Mode::Scripted,
                   [this](const FakeRequest& r, OpcUa_UInt32& seq) { return Answer(r, seq); }) {}
    std::string url() const { return m_server.url(); }
    // The certificate that the connect with this number (from 0) is shown.
    UaByteString CertificateOfConnect(size_t connect) {
        std::lock_guard<std::mutex> guard(m_lock);
        return Certificate(connect);
    }
    // From now on every answer carries this certificate.
    void ShowAlways(const UaByteString& der) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_always = der;
    }

private:
    UaByteString Certificate(size_t connect) {
        while (m_certificates.size() <= connect)
            m_certificates.push_back(ServerCertificate(m_key, "fresh " + std::to_string(m_certificates.size())));
        return m_certificates[connect];
    }

    std::vector<OpcUa_Byte> Answer(const FakeRequest& r, OpcUa_UInt32& seq) {
        if (r.requestTypeId != services::GetEndpointsRequest::description().binaryEncodingId) return {};
        UaEndpointDescription ep;
        ep.EndpointUrl = UaString(url());
        ep.Server.ApplicationUri = UaString("urn:fresh:server");
        ep.Server.ApplicationType = OpcUa_ApplicationType_Server;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ep.ServerCertificate = m_always.size() > 0 ? m_always : Certificate(size_t(r.connection - 1) / 2);
        }
        ep.SecurityMode = OpcUa_MessageSecurityMode_None;
        ep.SecurityPolicyUri = UaString(UaSecurityPolicyUri::None);
        UaUserTokenPolicy user;
        user.PolicyId = UaString("username_basic256");
        user.TokenType = OpcUa_UserTokenType_UserName;
        user.SecurityPolicyUri = UaString(UaSecurityPolicyUri::Basic256);
        ep.UserIdentityTokens = {user};
        ep.TransportProfileUri = UaString("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
        services::GetEndpointsResponse response;
        response.Endpoints = {ep};
        std::vector<OpcUa_Byte> body;
        codec::BinaryEncoder e(body);
        codec::encode(e, UaNodeId(services::GetEndpointsResponse::description().binaryEncodingId, 0));
        codec::encodeValue(e, response);
        return FakeServer::msgChunks(body, r.requestId, seq);
    }

    std::mutex m_lock;
    UaPkiRsaKeyPair m_key{1024};
    std::vector<UaByteString> m_certificates;
    UaByteString m_always;
    FakeServer m_server;  // last: its thread calls Answer() until it is destroyed
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RejectedCertificatesProcessTest, FreshAndOversizedCertificatesLeaveAtMostTheBoundInTheFolder) {
    FreshCertificateServer server;
    GatewayProcess gateway;
    const uint16_t port = FreeLoopbackPort();
    {
        ScopedEnv env({{kRejectedCertificatesVariable, std::to_string(kKept)}});
        ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
    }
    HRESULT hr = E_FAIL;
    std::unique_ptr<RixRequester> requester = RixRequester::Connect(port, hr);
    ASSERT_TRUE(requester) << std::hex << hr;
    const std::string rejected = gateway.Dir().Path() + "/PKI/CA/rejected";
    auto connect = [&] {
        const gwcmd::Request request =
            gwcmd::ConnectEx(1, 1, 1, "operator", "s3cret-Pa55", server.url(), "pdrixtool", 60000, 20000);
        RixReadWriteAnswer answer;
        EXPECT_EQ(S_OK, requester->ReadWrite(gwcmd::kIndexGroup, request.offset, request.readLength, request.data,
                                             kWaitMs, answer));
        return answer.result;
    };

    // Twice the bound of fresh certificates: each is refused and kept, the oldest go.
    const size_t connects = 2 * kKept;
    for (size_t i = 0; i < connects; ++i) ASSERT_EQ(kUntrusted, connect()) << "connect " << i;
    std::vector<std::string> expected;
    for (size_t i = connects - kKept; i < connects; ++i)
        expected.push_back(Thumbprint(server.CertificateOfConnect(i)) + ".der");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, FilesIn(rejected));

    // A megabyte certificate is refused as invalid and not kept.
    UaPkiRsaKeyPair key(1024);
    const UaByteString huge = ServerCertificate(key, "huge", 1024 * 1024 / 60);
    ASSERT_GT(size_t(huge.size()), size_t(1000000));
    server.ShowAlways(huge);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kConnectFailed, connect()) << "connect " << i;
    EXPECT_EQ(expected, FilesIn(rejected));
    EXPECT_TRUE(gateway.Stop());
}

}  // namespace
}  // namespace pdtest
