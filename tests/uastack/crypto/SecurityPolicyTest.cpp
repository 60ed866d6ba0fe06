/*
 * Checks the table of security policies and the channel key derivation built on it. Lookups by URI
 * are split into channel policies and user-token policies, and each policy found carries the
 * padding, hash, algorithm URIs and key, block and nonce lengths that the later tests read.
 * Derivation takes a policy and both nonces and fills a UaChannelKeys with a client set and a
 * server set of signing key, encrypting key and IV, or returns a UaSecurityStatus code for a bad
 * nonce or a policy without crypto. The keys are checked three ways: against a recomputation with
 * UaCrypto::pSha1, by an AES-CBC round trip, and against fixed known answers.
 */
#include <gtest/gtest.h>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaChannelKeys.h"
#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

// Each URI is looked up in both tables, and the result must match that row's flags: Basic256Sha256
// is found only as a user-token policy, and a lookup is exact, so an unknown name or a different
// letter case finds nothing.
TEST(UaSecurityPolicy, LookupKnowsOnlyWhatTheStackImplements)
{
    struct Case {
        const char* uri;
        bool channel;
        bool userToken;
    } cases[] = {
        {"http://opcfoundation.org/UA/SecurityPolicy#None", true, true},
        {"http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15", true, true},
        {"http://opcfoundation.org/UA/SecurityPolicy#Basic256", true, true},
        {"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", false, true},
        {"http://opcfoundation.org/UA/SecurityPolicy#Basic128", false, false},
        {"http://opcfoundation.org/UA/SecurityPolicy#basic256", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const UaSecurityPolicy* channel = uaFindChannelSecurityPolicy(c.uri);
        const UaSecurityPolicy* token = uaFindUserTokenSecurityPolicy(c.uri);
        EXPECT_EQ(channel != nullptr, c.channel) << c.uri;
        EXPECT_EQ(token != nullptr, c.userToken) << c.uri;
        // A channel policy that is found must also report the URI it was looked up by.
        if (channel) {
            EXPECT_STREQ(channel->uri, c.uri);
        }
    }
}

// Basic128Rsa15 signs with SHA-1 and encrypts with PKCS#1 v1.5, while the two Basic256 policies
// encrypt with OAEP-SHA1 and Basic256Sha256 hashes its signatures with SHA-256.
TEST(UaSecurityPolicy, AlgorithmsAndLengthsPerPolicy)
{
    const UaSecurityPolicy* b128 = uaFindChannelSecurityPolicy(UaSecurityPolicyUri::Basic128Rsa15);
    const UaSecurityPolicy* b256 = uaFindChannelSecurityPolicy(UaSecurityPolicyUri::Basic256);
    const UaSecurityPolicy* b256s = uaFindUserTokenSecurityPolicy(UaSecurityPolicyUri::Basic256Sha256);
    ASSERT_TRUE(b128 && b256 && b256s);

    EXPECT_EQ(b128->asymmetricEncryption, UaRsaPadding::Pkcs1v15);
    EXPECT_EQ(b256->asymmetricEncryption, UaRsaPadding::OaepSha1);
    EXPECT_EQ(b256s->asymmetricEncryption, UaRsaPadding::OaepSha1);
    EXPECT_STREQ(b128->asymmetricEncryptionAlgorithmUri, "http://www.w3.org/2001/04/xmlenc#rsa-1_5");
    EXPECT_STREQ(b256->asymmetricEncryptionAlgorithmUri, "http://www.w3.org/2001/04/xmlenc#rsa-oaep");
    EXPECT_STREQ(b256s->asymmetricEncryptionAlgorithmUri, "http://www.w3.org/2001/04/xmlenc#rsa-oaep");
    EXPECT_STREQ(b128->asymmetricSignatureAlgorithmUri, "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    EXPECT_STREQ(b256->asymmetricSignatureAlgorithmUri, "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    EXPECT_EQ(b256s->asymmetricSignatureHash, UaHash::Sha256);

    // PKCS#1 v1.5 takes 11 bytes of each block, so a 128-byte key leaves 117. OAEP-SHA1 takes 42,
    // so a 256-byte key leaves 214. Then 215 plain bytes need two blocks, giving 2 × 256 = 512
    // cipher bytes.
    EXPECT_EQ(b128->asymmetricPlainBlockSize(128), 117u);
    EXPECT_EQ(b256->asymmetricPlainBlockSize(256), 214u);
    EXPECT_EQ(b256->asymmetricCipherTextSize(215, 256), 512u);

    // signing key, encrypting key, block / IV, HMAC size, channel nonce, session nonce
    EXPECT_EQ(
        (std::vector<size_t>{b128->signingKeyLength, b128->encryptingKeyLength, b128->symmetricBlockSize,
                             b128->symmetricSignatureSize, b128->secureChannelNonceLength, b128->sessionNonceLength}),
        (std::vector<size_t>{16, 16, 16, 20, 16, 32}));
    EXPECT_EQ(
        (std::vector<size_t>{b256->signingKeyLength, b256->encryptingKeyLength, b256->symmetricBlockSize,
                             b256->symmetricSignatureSize, b256->secureChannelNonceLength, b256->sessionNonceLength}),
        (std::vector<size_t>{24, 32, 16, 20, 32, 32}));
    EXPECT_TRUE(uaFindChannelSecurityPolicy(UaSecurityPolicyUri::None)->isNone());
}

// Client keys come from P_SHA1 with the server nonce as secret and the client nonce as seed, and
// server keys from the same with the two swapped. Each output is cut into signing key, encrypting
// key and a 16-byte IV, in that order.
TEST(UaChannelKeys, EachSideDerivesItsKeysFromTheOtherSidesNonceAsSecret)
{
    for (const char* uri : {UaSecurityPolicyUri::Basic128Rsa15, UaSecurityPolicyUri::Basic256}) {
        const UaSecurityPolicy& policy = *uaFindChannelSecurityPolicy(uri);
        UaBytes clientNonce, serverNonce;
        UaCrypto::randomBytes(policy.secureChannelNonceLength, clientNonce);
        UaCrypto::randomBytes(policy.secureChannelNonceLength, serverNonce);
        UaChannelKeys keys;
        ASSERT_EQ(uaDeriveChannelKeys(policy, clientNonce, serverNonce, keys), S::Good) << uri;

        size_t sig = policy.signingKeyLength, enc = policy.encryptingKeyLength;
        // For Basic128Rsa15 this asks for 16 + 16 + 16 = 48 bytes, and for Basic256 for 24 + 32 +
        // 16 = 72.
        UaBytes clientMaterial = UaCrypto::pSha1(serverNonce, clientNonce, sig + enc + 16);
        UaBytes serverMaterial = UaCrypto::pSha1(clientNonce, serverNonce, sig + enc + 16);
        auto part = [](const UaBytes& m, size_t from, size_t n) {
            return UaBytes(m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from + n));
        };
        EXPECT_EQ(keys.client.signingKey, part(clientMaterial, 0, sig));
        EXPECT_EQ(keys.client.encryptingKey, part(clientMaterial, sig, enc));
        EXPECT_EQ(keys.client.iv, part(clientMaterial, sig + enc, 16));
        EXPECT_EQ(keys.server.signingKey, part(serverMaterial, 0, sig));
        EXPECT_EQ(keys.server.encryptingKey, part(serverMaterial, sig, enc));
        EXPECT_EQ(keys.server.iv, part(serverMaterial, sig + enc, 16));

        // What one side encrypts with its keys the other side decrypts with the same derivation.
        UaBytes cipher, plain;
        // The round trip shows the 16-byte IV and the encrypting key fit AES-CBC; 48 bytes is
        // three whole blocks, so no padding is involved.
        ASSERT_EQ(UaCrypto::aesCbcEncrypt(keys.client.encryptingKey, keys.client.iv, UaBytes(48, 7), cipher), S::Good);
        ASSERT_EQ(UaCrypto::aesCbcDecrypt(keys.client.encryptingKey, keys.client.iv, cipher, plain), S::Good);
        EXPECT_EQ(plain, UaBytes(48, 7));

        // Our nonce has exactly the policy's length; the server's may be longer (some servers send 32 bytes for
        // every policy), never shorter.
        const size_t n = policy.secureChannelNonceLength;
        // A client nonce one byte short or one byte long is refused, and so is a server nonce one
        // byte short, while a longer server nonce is used whole as secret or seed.
        const struct {
            size_t client, server;
            std::uint32_t expected;
        } lengths[] = {
            {n - 1, n, S::BadNonceInvalid}, {n + 1, n, S::BadNonceInvalid}, {n, n - 1, S::BadNonceInvalid},
            {n, n + 1, S::Good},           {n, 64, S::Good},
        };
        for (const auto& l : lengths) {
            SCOPED_TRACE(std::string(uri) + ": client " + std::to_string(l.client) + ", server " +
                         std::to_string(l.server));
            const UaBytes ours(l.client, 1), theirs(l.server, 2);
            EXPECT_EQ(uaDeriveChannelKeys(policy, ours, theirs, keys), l.expected);
            // On refusal the output keys must be left empty, so a caller that ignores the status
            // cannot go on with stale keys.
            if (l.expected != S::Good) {
                EXPECT_TRUE(keys.client.signingKey.empty());
                continue;
            }
            EXPECT_EQ(keys.client.signingKey, part(UaCrypto::pSha1(theirs, ours, sig + enc + 16), 0, sig));
            EXPECT_EQ(keys.server.iv, part(UaCrypto::pSha1(ours, theirs, sig + enc + 16), sig + enc, 16));
        }
    }
    // The None policy has no key lengths to derive, so asking for its keys is refused.
    UaChannelKeys keys;
    EXPECT_EQ(uaDeriveChannelKeys(*uaFindChannelSecurityPolicy(UaSecurityPolicyUri::None), UaBytes(32, 1),
                                  UaBytes(32, 2), keys),
              S::BadSecurityPolicyRejected);
}

// A known-answer check: constant nonces must yield these exact hex strings, so a swap of secret
// and seed, or a change in how the output is split, shows up here even though the recomputation
// above would agree with it.
TEST(UaChannelKeys, KeysAgreeWithTheTestPeersDerivation)
{
    // Computed by the OPC UA test peer's own implementation for the same nonces.
    UaChannelKeys keys;
    ASSERT_EQ(uaDeriveChannelKeys(*uaFindChannelSecurityPolicy(UaSecurityPolicyUri::Basic128Rsa15), UaBytes(16, 1),
                                  UaBytes(16, 2), keys),
              S::Good);
    EXPECT_EQ(uaHexUpper(keys.client.signingKey), "78F7FA10F5F2050968C864AD5A86169B");
    EXPECT_EQ(uaHexUpper(keys.client.encryptingKey), "EE21409379F50DB4F0F1AA73B48A39A7");
    EXPECT_EQ(uaHexUpper(keys.client.iv), "401D8E7DE3E26393E4BFF5FEFCA267C9");
    EXPECT_EQ(uaHexUpper(keys.server.signingKey), "306505906AD66CE8510E76CEDA07ECFC");
    EXPECT_EQ(uaHexUpper(keys.server.encryptingKey), "D90802C961646B1AA3694DE3F096081E");
    EXPECT_EQ(uaHexUpper(keys.server.iv), "18459AA73EF7AEDCB8EFAA4230C97201");

    ASSERT_EQ(uaDeriveChannelKeys(*uaFindChannelSecurityPolicy(UaSecurityPolicyUri::Basic256), UaBytes(32, 1),
                                  UaBytes(32, 2), keys),
              S::Good);
    EXPECT_EQ(uaHexUpper(keys.client.signingKey), "FDF085E588DA274C57D9ECFD788AA64F5795BEBE048D1419");
    EXPECT_EQ(uaHexUpper(keys.client.encryptingKey),
              "F8F19AC2DC6F7D34828C284553C437AFD2AA516A2E51729882AEC0DF3287D216");
    EXPECT_EQ(uaHexUpper(keys.client.iv), "91AB5AEB988D6CC331D735D0CA436EDE");
}
