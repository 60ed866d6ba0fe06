/*
 * Defines the fixed parameter sets of four security policies, finds them by URI and computes RSA
 * block arithmetic for the policy's padding. The channel lookup knows only None, Basic128Rsa15 and
 * Basic256; the user-token lookup adds Basic256Sha256 on top of those. The sizes here decide the
 * derived key material length used by channel key derivation and the nonce lengths checked there.
 */
#include "uastack/crypto/SecurityPolicy.h"

namespace {

constexpr const char* rsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* rsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char* rsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
constexpr const char* rsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";

// Fields: uri; asymmetric signature hash, encryption padding, signature URI, encryption URI; symmetric signature
// hash, HMAC size, signing key, encrypting key, block; channel nonce, session nonce.
const UaSecurityPolicy none = {UaSecurityPolicyUri::None, UaHash::None, UaRsaPadding::None, "", "",
                               UaHash::None, 0, 0, 0, 0, 0, 0};

// Derived key material is 16 + 16 + 16 = 48 bytes per direction.
const UaSecurityPolicy basic128Rsa15 = {UaSecurityPolicyUri::Basic128Rsa15, UaHash::Sha1, UaRsaPadding::Pkcs1v15,
                                        rsaSha1, rsa15, UaHash::Sha1, 20, 16, 16, 16, 16, 32};

// Derived key material is 24 + 32 + 16 = 72 bytes per direction.
const UaSecurityPolicy basic256 = {UaSecurityPolicyUri::Basic256, UaHash::Sha1, UaRsaPadding::OaepSha1,
                                   rsaSha1, rsaOaep, UaHash::Sha1, 20, 24, 32, 16, 32, 32};

// Used here only for user token secrets; its symmetric values are listed for completeness.
const UaSecurityPolicy basic256Sha256 = {UaSecurityPolicyUri::Basic256Sha256, UaHash::Sha256,
                                         UaRsaPadding::OaepSha1, rsaSha256, rsaOaep, UaHash::Sha256, 32, 32, 32,
                                         16, 32, 32};

} // namespace

// Plain bytes per RSA block are the modulus length minus the padding overhead (11 for PKCS#1 v1.5,
// 42 for OAEP-SHA1); 0 means the key is too small or the policy has no asymmetric encryption.
size_t UaSecurityPolicy::asymmetricPlainBlockSize(size_t keyBytes) const
{
    switch (asymmetricEncryption) {
    case UaRsaPadding::Pkcs1v15:
        // For a 1024-bit key (128 bytes): 117 plain bytes per block here, 86 under OAEP.
        return keyBytes > 11 ? keyBytes - 11 : 0;
    case UaRsaPadding::OaepSha1:
        return keyBytes > 42 ? keyBytes - 42 : 0;
    case UaRsaPadding::None:
        break;
    }
    return 0;
}

size_t UaSecurityPolicy::asymmetricCipherTextSize(size_t plainLength, size_t keyBytes) const
{
    size_t block = asymmetricPlainBlockSize(keyBytes);
    if (block == 0)
        return 0;
    // Rounds up to whole blocks, each of keyBytes cipher bytes: 200 bytes, OAEP, 128-byte key
    // gives 3 blocks of 86, so 384 bytes; plainLength 0 gives 0.
    return (plainLength + block - 1) / block * keyBytes;
}

const UaSecurityPolicy* uaFindChannelSecurityPolicy(const std::string& uri)
{
    // Comparison is by full string, so a URI that only starts like a known one gives null.
    for (const UaSecurityPolicy* policy : {&none, &basic128Rsa15, &basic256})
        if (uri == policy->uri)
            return policy;
    return nullptr;
}

const UaSecurityPolicy* uaFindUserTokenSecurityPolicy(const std::string& uri)
{
    // Basic256Sha256 is tried first because the channel lookup deliberately does not know it.
    if (uri == basic256Sha256.uri)
        return &basic256Sha256;
    return uaFindChannelSecurityPolicy(uri);
}
