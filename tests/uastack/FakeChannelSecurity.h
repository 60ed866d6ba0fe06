#pragma once
// The server's half of a signed or encrypted secure channel, for the fake server: it opens the client's
// OpenSecureChannel chunks with the server's private key, secures its answers for the client's certificate, and
// keeps the symmetric keys of every token it has issued. The keys come from the nonces as any server derives
// them, for nonces of any length, so that a test can hand the client whatever server nonce it likes.
#include <map>
#include <string>
#include <vector>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaChannelKeys.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"
#include "uastack/types/StatusCodes.h"
#include "uastack/types/UaString.h"

namespace pdtest {

// A server's key and its certificate (DER).
struct FakeServerCredential {
    UaPkiRsaKeyPair key;
    UaByteString der;  // its certificate
};

class FakeChannelSecurity {
public:
    explicit FakeChannelSecurity(const FakeServerCredential& credential) : m_credential(credential) {}

    // Takes the policy and the client's certificate from an OPN chunk's security header; false for policy None
    // (nothing to secure) and for a policy or certificate that cannot be used.
    bool begin(const std::string& policyUri, const UaByteString& clientCertificate);
    bool secured() const { return m_policy != nullptr; }
    const std::string& policyUri() const { return m_policyUri; }
    // SignAndEncrypt encrypts the symmetric chunks too; Sign only signs them.
    void setEncrypted(bool encrypted) { m_encrypted = encrypted; }
    // A fresh server nonce of the policy's length.
    UaByteString newServerNonce() const;

    // The security header of the server's OPN chunk: policy, our certificate, the client certificate's thumbprint.
    UaByteString certificate() const { return m_credential.der; }
    UaByteString clientThumbprint() const;

    // OPN chunks, in place: securedFrom is the offset of the sequence header.
    bool openAsymmetric(std::vector<OpcUa_Byte>& chunk, size_t securedFrom) const;
    bool secureAsymmetric(std::vector<OpcUa_Byte>& chunk, size_t securedFrom) const;

    // Derives the keys of a token from the client's and the server's nonce.
    void deriveKeys(OpcUa_UInt32 tokenId, const UaByteString& clientNonce, const UaByteString& serverNonce);

    // MSG and CLO chunks, in place, with the keys of the token that the chunk names.
    bool openSymmetric(std::vector<OpcUa_Byte>& chunk) const;
    bool secureSymmetric(std::vector<OpcUa_Byte>& chunk) const;

private:
    const UaChannelKeys* keysOf(const std::vector<OpcUa_Byte>& chunk) const;

    FakeServerCredential m_credential;
    const UaSecurityPolicy* m_policy = nullptr;
    std::string m_policyUri;
    bool m_encrypted = false;
    UaPkiCertificate m_clientCertificate;
    std::map<OpcUa_UInt32, UaChannelKeys> m_keys;
};

}  // namespace pdtest
