#pragma once
// Security policies that sign (Sign) or sign and encrypt (SignAndEncrypt) every chunk: Basic128Rsa15 and Basic256.
// OpenSecureChannel chunks are signed with our private key and encrypted with the server's public key; all other
// chunks carry an HMAC with the keys derived from both nonces and, for SignAndEncrypt, are AES-CBC encrypted.
// After a renewal the keys of the previous token are kept for responses the server still secures with them.
#include "uastack/channel/ChannelSecurity.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaChannelKeys.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

namespace uastack {

class SecuritySigned : public ChannelSecurity {
public:
    // Good, or BadCertificateInvalid / BadSecurityChecksFailed when a certificate or the key cannot be used,
    // BadCertificatePolicyCheckFailed when our key or the server's is shorter than the policies allow.
    static OpcUa_StatusCode create(const UaSecurityPolicy& policy, const ChannelSecurityConfig& config,
                                   std::unique_ptr<ChannelSecurity>& out);

    const std::string& policyUri() const override { return m_uri; }
    OpcUa_MessageSecurityMode securityMode() const override { return m_mode; }
    void writeAsymmetricHeader(codec::BinaryEncoder& e) const override;
    OpcUa_StatusCode readAsymmetricHeader(codec::BinaryDecoder& d) override;
    size_t maxBodySize(bool asymmetric, size_t chunkSize, size_t headerSize) const override;
    OpcUa_StatusCode secureChunk(bool asymmetric, codec::SendBuffer& chunk, size_t chunkStart,
                                 size_t securedFrom) const override;
    OpcUa_StatusCode unsecureChunk(bool asymmetric, OpcUa_Byte* chunk, size_t size, size_t securedFrom,
                                   size_t& bodyEnd) const override;
    void selectReceiveToken(bool previous) override { m_receiveWithPrevious = previous; }
    UaByteString createClientNonce() override;
    OpcUa_StatusCode deriveKeys(const UaByteString& clientNonce, const UaByteString& serverNonce) override;

private:
    SecuritySigned(const UaSecurityPolicy& policy, OpcUa_MessageSecurityMode mode) : m_policy(policy), m_mode(mode) {}
    bool encrypts() const { return m_mode == OpcUa_MessageSecurityMode_SignAndEncrypt; }

    const UaSecurityPolicy& m_policy;
    OpcUa_MessageSecurityMode m_mode;
    std::string m_uri;
    UaPkiCertificate m_clientCertificate;
    UaBytes m_clientCertificateDer;
    UaPkiRsaKeyPair m_clientKey;
    UaPkiCertificate m_serverCertificate;
    UaBytes m_serverCertificateDer;
    UaPkiRsaKeyPair m_serverKey;
    UaChannelKeys m_keys;
    UaChannelKeys m_previousKeys;
    bool m_haveKeys = false;
    bool m_havePreviousKeys = false;
    bool m_receiveWithPrevious = false;
};

}  // namespace uastack
