/*
 * Implements the server's side of a secured channel for the fake server. begin() takes the policy
 * and the client's certificate from the first OPN chunk. The asymmetric methods open and secure
 * OPN chunks with the credential's key pair against the client's public key. deriveKeys() stores
 * one key set per token id, and the symmetric methods look that set up by the token id in each
 * chunk's own header. begin() has to succeed before any call that uses the policy, because those
 * calls dereference m_policy without checking it.
 */
#include "uastack/FakeChannelSecurity.h"

#include <cstring>

#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecureChunk.h"

namespace pdtest {

namespace {

constexpr size_t kTokenIdOffset = 12;   // MSG header 8, channel id 4
// The symmetric security header ends here: 12 header bytes plus the 4-byte token id. So the
// sequence header that the symmetric open and secure calls protect starts at byte 16, and no
// shorter chunk can name a token.
constexpr size_t kSymmetricSecuredFrom = 16;

// One direction's keys: P_hash(secret, seed) cut into signing key, encrypting key and IV.
UaSymmetricKeys cut(const UaSecurityPolicy& policy, const UaBytes& secret, const UaBytes& seed) {
    // The material is consumed from its start in a fixed order: signing key, then encrypting key,
    // then IV. The order of the three take() calls below therefore fixes the layout.
    const UaBytes material = UaCrypto::pHash(policy.symmetricSignatureHash, secret, seed,
                                             policy.derivedKeyMaterialLength());
    UaSymmetricKeys keys;
    auto at = material.begin();
    // take() copies n bytes from the running iterator and advances it, with no length check
    // against the material.
    auto take = [&](size_t n, UaBytes& out) {
        out.assign(at, at + static_cast<std::ptrdiff_t>(n));
        at += static_cast<std::ptrdiff_t>(n);
    };
    take(policy.signingKeyLength, keys.signingKey);
    take(policy.encryptingKeyLength, keys.encryptingKey);
    take(policy.symmetricBlockSize, keys.iv);
    return keys;
}

}  // namespace

bool FakeChannelSecurity::begin(const std::string& policyUri, const UaByteString& clientCertificate) {
    m_policyUri = policyUri;
    const UaSecurityPolicy* policy = uaFindChannelSecurityPolicy(policyUri);
    if (policy == nullptr || policy->isNone()) return false;
    m_clientCertificate = UaPkiCertificate::fromDER(clientCertificate.bytes());
    if (m_clientCertificate.isNull()) return false;
    m_policy = policy;
    return true;
}

UaByteString FakeChannelSecurity::newServerNonce() const {
    UaBytes nonce;
    UaCrypto::randomBytes(m_policy->secureChannelNonceLength, nonce);
    return UaByteString(nonce);
}

UaByteString FakeChannelSecurity::clientThumbprint() const {
    return UaByteString(m_clientCertificate.thumbprint());
}

bool FakeChannelSecurity::openAsymmetric(std::vector<OpcUa_Byte>& chunk, size_t securedFrom) const {
    return uaOpenAsymmetricChunk(*m_policy, m_credential.key, m_clientCertificate.publicKey(), securedFrom, chunk) ==
           OpcUa_Good;
}

bool FakeChannelSecurity::secureAsymmetric(std::vector<OpcUa_Byte>& chunk, size_t securedFrom) const {
    return uaSecureAsymmetricChunk(*m_policy, m_credential.key, m_clientCertificate.publicKey(), securedFrom,
                                   chunk) == OpcUa_Good;
}

void FakeChannelSecurity::deriveKeys(OpcUa_UInt32 tokenId, const UaByteString& clientNonce,
                                     const UaByteString& serverNonce) {
    // operator[] creates the token's entry, or overwrites it if the id was derived before. The two
    // directions swap secret and seed: the client's keys use the server nonce as secret and the
    // client nonce as seed, and the server's keys the reverse.
    UaChannelKeys& keys = m_keys[tokenId];
    keys.client = cut(*m_policy, serverNonce.bytes(), clientNonce.bytes());
    keys.server = cut(*m_policy, clientNonce.bytes(), serverNonce.bytes());
}

const UaChannelKeys* FakeChannelSecurity::keysOf(const std::vector<OpcUa_Byte>& chunk) const {
    // A chunk too short to hold a token id yields null, which makes both openSymmetric and
    // secureSymmetric return false.
    if (chunk.size() < kSymmetricSecuredFrom) return nullptr;
    OpcUa_UInt32 tokenId = 0;
    // The token id is copied in host byte order, as the fake server reads every header field.
    std::memcpy(&tokenId, chunk.data() + kTokenIdOffset, 4);
    const auto it = m_keys.find(tokenId);
    return it == m_keys.end() ? nullptr : &it->second;
}

bool FakeChannelSecurity::openSymmetric(std::vector<OpcUa_Byte>& chunk) const {
    // The client's chunks are opened with the client-direction keys of the token they name. A
    // chunk naming a token never derived fails.
    const UaChannelKeys* keys = keysOf(chunk);
    return keys != nullptr &&
           uaOpenSymmetricChunk(*m_policy, m_encrypted, keys->client, kSymmetricSecuredFrom, chunk) == OpcUa_Good;
}

bool FakeChannelSecurity::secureSymmetric(std::vector<OpcUa_Byte>& chunk) const {
    // Answers are secured with the server-direction keys of the token written into the answer's
    // header. So whoever builds the chunk chooses the keys by choosing the token id.
    const UaChannelKeys* keys = keysOf(chunk);
    return keys != nullptr &&
           uaSecureSymmetricChunk(*m_policy, m_encrypted, keys->server, kSymmetricSecuredFrom, chunk) == OpcUa_Good;
}

}  // namespace pdtest
