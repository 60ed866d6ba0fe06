// What each OPC UA security policy uses: algorithms, key and block lengths, nonce lengths, algorithm URIs.
#pragma once

#include <cstddef>
#include <string>

enum class UaRsaPadding { None, Pkcs1v15, OaepSha1 };
enum class UaHash { None, Sha1, Sha256 };

struct UaSecurityPolicy {
    const char* uri;

    // Asymmetric (OpenSecureChannel, session signatures, user token secrets)
    UaHash asymmetricSignatureHash;        // RSA PKCS#1 v1.5 signature with this hash
    UaRsaPadding asymmetricEncryption;
    const char* asymmetricSignatureAlgorithmUri;
    const char* asymmetricEncryptionAlgorithmUri;

    // Symmetric (messages after OpenSecureChannel)
    UaHash symmetricSignatureHash;         // HMAC and key derivation P_hash with this hash
    size_t symmetricSignatureSize;         // HMAC output bytes
    size_t signingKeyLength;               // derived signing key bytes
    size_t encryptingKeyLength;            // derived AES key bytes
    size_t symmetricBlockSize;             // AES block and IV bytes

    size_t secureChannelNonceLength;       // our OpenSecureChannel nonce (peers insist on exactly this length);
                                           // the server's may be longer, never shorter
    size_t sessionNonceLength;             // client nonce of CreateSession (peers want at least 32 bytes)

    bool isNone() const { return asymmetricEncryption == UaRsaPadding::None; }

    // RSA: plaintext bytes per block for a key of keyBytes (modulus length); cipher block = keyBytes.
    size_t asymmetricPlainBlockSize(size_t keyBytes) const;
    // Cipher text bytes for plainLength bytes under a key of keyBytes.
    size_t asymmetricCipherTextSize(size_t plainLength, size_t keyBytes) const;
    size_t derivedKeyMaterialLength() const { return signingKeyLength + encryptingKeyLength + symmetricBlockSize; }
};

// The smallest RSA key (bits) the channel policies accept, for our key and the server's.
constexpr int kUaMinAsymmetricKeyBits = 1024;

namespace UaSecurityPolicyUri {
constexpr const char* None = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr const char* Basic128Rsa15 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";
constexpr const char* Basic256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";
constexpr const char* Basic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
} // namespace UaSecurityPolicyUri

// The policies a secure channel can use: None, Basic128Rsa15, Basic256. Any other URI (also Basic256Sha256 and
// "...#Basic128") gives null: the connect then fails with BadSecurityPolicyRejected before anything is sent.
const UaSecurityPolicy* uaFindChannelSecurityPolicy(const std::string& uri);

// The policies a user token policy may name for encrypting the token secret: the channel policies and
// Basic256Sha256. Null for any other URI.
const UaSecurityPolicy* uaFindUserTokenSecurityPolicy(const std::string& uri);
