// What the signing channel security accepts as keys before any chunk is secured with them.
#include <gtest/gtest.h>

#include "uastack/channel/ChannelSecurity.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/TestPki.h"

namespace {

// Turns a test certificate into DER and copies it into the byte string form the channel config
// takes.
UaByteString derOf(const TestCredential& c) {
    const UaBytes der = c.cert.toDER();
    return UaByteString(der.data(), der.size());
}

// Two self-signed credentials are made, one with a 1024-bit key and one with a 512-bit key. Under
// Basic256 with SignAndEncrypt, createChannelSecurity must accept the strong pair and refuse the
// config as soon as either side uses the 512-bit key.
TEST(ChannelSecurity, KeysShorterThanThePoliciesAllowAreRefused) {
    const TestCredential strong = makeSelfSigned("strong", 3600, 0, 1024);
    const TestCredential weak = makeSelfSigned("weak", 3600, 0, 512);
    const struct {
        const char* name;
        const TestCredential& client;
        const TestCredential& server;
        OpcUa_StatusCode expected;
    } cases[] = {
        {"both 1024 bits", strong, strong, OpcUa_Good},
        {"our key 512 bits", weak, strong, OpcUa_BadCertificatePolicyCheckFailed},
        {"the server's key 512 bits", strong, weak, OpcUa_BadCertificatePolicyCheckFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uastack::ChannelSecurityConfig config;
        config.securityPolicyUri = UaSecurityPolicyUri::Basic256;
        config.securityMode = OpcUa_MessageSecurityMode_SignAndEncrypt;
        config.clientCertificate = derOf(c.client);
        std::string pem = c.client.key.toPEM();
        // The private key goes in as PEM text bytes, while both certificates go in as DER.
        config.clientPrivateKey = UaByteString(reinterpret_cast<const OpcUa_Byte*>(pem.data()), pem.size());
        config.serverCertificate = derOf(c.server);
        std::unique_ptr<uastack::ChannelSecurity> security;
        EXPECT_EQ(uastack::createChannelSecurity(config, security), c.expected);
    }
}

}  // namespace
