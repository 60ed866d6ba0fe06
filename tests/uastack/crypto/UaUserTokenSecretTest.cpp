/*
 * Tests how a user password is encrypted for the server and how session signatures are made and
 * checked. serverDecrypt plays the server with OpenSSL directly, so the layout of the secret is
 * checked without the helpers under test. That layout is a four-byte little-endian length of
 * password plus nonce, then the password, then the nonce. The signature test signs with one key
 * and verifies with the matching certificate. It expects rejection for a different nonce, a
 * different certificate or a changed algorithm.
 */
#include <gtest/gtest.h>

#include <openssl/rsa.h>

#include "uastack/crypto/TestPki.h"
#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecurityStatus.h"
#include "uastack/crypto/UaSessionSignature.h"
#include "uastack/crypto/UaUserTokenSecret.h"

namespace S = UaSecurityStatus;

namespace {

// Decrypts as the server does, with plain OpenSSL, block by block.
UaBytes serverDecrypt(const UaPkiRsaKeyPair& key, int padding, const UaBytes& cipher)
{
    UaBytes plain;
    size_t keyBytes = static_cast<size_t>(key.keyBytes());
    // Works on one key-sized block at a time. A block that fails to decrypt adds nothing, so a
    // failure shows up as a mismatch with the expected bytes.
    for (size_t offset = 0; offset < cipher.size(); offset += keyBytes) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey(), nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
        if (padding == RSA_PKCS1_OAEP_PADDING)
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
        // 512 bytes holds one decrypted block for keys up to 4096 bits.
        unsigned char out[512];
        size_t outLength = sizeof out;
        if (EVP_PKEY_decrypt(ctx, out, &outLength, cipher.data() + offset, keyBytes) == 1)
            plain.insert(plain.end(), out, out + outLength);
        EVP_PKEY_CTX_free(ctx);
    }
    return plain;
}

} // namespace

TEST(UaUserTokenSecret, SecretIsLengthPasswordNonceEncryptedForTheServer)
{
    // A 2048-bit key, so cipher text comes in 256-byte blocks.
    TestCredential server = makeSelfSigned("server", 3600, 0, 2048);
    UaBytes nonce;
    UaCrypto::randomBytes(32, nonce);
    struct Case {
        const char* policy;
        int padding;
        const char* algorithm;
    } cases[] = {
        {UaSecurityPolicyUri::Basic128Rsa15, RSA_PKCS1_PADDING, "http://www.w3.org/2001/04/xmlenc#rsa-1_5"},
        {UaSecurityPolicyUri::Basic256, RSA_PKCS1_OAEP_PADDING, "http://www.w3.org/2001/04/xmlenc#rsa-oaep"},
        {UaSecurityPolicyUri::Basic256Sha256, RSA_PKCS1_OAEP_PADDING, "http://www.w3.org/2001/04/xmlenc#rsa-oaep"},
    };
    for (const Case& c : cases) {
        // The 300-byte password plus 36 bytes of length and nonce is more than one 256-byte RSA
        // block can carry, so the secret spans several blocks; the empty password covers the
        // smallest input.
        for (const std::string& password : {std::string("geheim"), std::string(300, 'p'), std::string()}) {
            UaEncryptedUserSecret secret;
            ASSERT_EQ(
                uaEncryptUserSecret(*uaFindUserTokenSecurityPolicy(c.policy), server.cert, password, nonce, secret),
                S::Good);
            EXPECT_EQ(secret.encryptionAlgorithm, c.algorithm);
            EXPECT_EQ(secret.cipherText.size() % 256, 0u);

            UaBytes expected;
            // The length counts password and nonce but not the four length bytes themselves.
            uint32_t length = static_cast<uint32_t>(password.size() + nonce.size());
            for (int shift = 0; shift < 32; shift += 8)
                expected.push_back(static_cast<unsigned char>(length >> shift));
            expected.insert(expected.end(), password.begin(), password.end());
            expected.insert(expected.end(), nonce.begin(), nonce.end());
            EXPECT_EQ(serverDecrypt(server.key, c.padding, secret.cipherText), expected) << c.policy;
        }
    }
}

TEST(UaUserTokenSecret, NeverInClearTextAndNeverWithoutWhatItNeeds)
{
    TestCredential server = makeSelfSigned("server");
    const UaSecurityPolicy& basic256 = *uaFindUserTokenSecurityPolicy(UaSecurityPolicyUri::Basic256);
    UaEncryptedUserSecret secret;
    EXPECT_EQ(uaEncryptUserSecret(*uaFindUserTokenSecurityPolicy(UaSecurityPolicyUri::None), server.cert, "pw",
                                  UaBytes(32, 1), secret),
              S::BadSecurityPolicyRejected);
    // A rejected policy leaves the output empty, so nothing is produced in clear text.
    EXPECT_TRUE(secret.cipherText.empty());
    EXPECT_EQ(uaEncryptUserSecret(basic256, server.cert, "pw", UaBytes{}, secret), S::BadNonceInvalid);
    EXPECT_EQ(uaEncryptUserSecret(basic256, UaPkiCertificate(), "pw", UaBytes(32, 1), secret),
              S::BadCertificateInvalid);
}

TEST(UaSessionSignature, ClientSignsServerCertificateAndNonceAndChecksTheServersSignature)
{
    TestCredential client = makeSelfSigned("client");
    TestCredential server = makeSelfSigned("server");
    UaBytes serverNonce(32, 0x5A), clientNonce(32, 0xA5);
    for (const char* uri : {UaSecurityPolicyUri::Basic128Rsa15, UaSecurityPolicyUri::Basic256}) {
        const UaSecurityPolicy& policy = *uaFindChannelSecurityPolicy(uri);
        UaSessionSignature mine;
        // The client signs the server's certificate DER followed by the server's nonce.
        ASSERT_EQ(uaSignSessionData(policy, client.key, server.cert.toDER(), serverNonce, mine), S::Good);
        EXPECT_EQ(mine.algorithm, "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
        UaBytes signedData = server.cert.toDER();
        signedData.insert(signedData.end(), serverNonce.begin(), serverNonce.end());
        // Builds the signed data again here, so the test checks the layout of what was signed and
        // not only that a signature comes out.
        EXPECT_TRUE(UaCrypto::rsaVerify(client.cert.publicKey(), UaHash::Sha1, signedData, mine.signature));

        UaSessionSignature theirs;
        ASSERT_EQ(uaSignSessionData(policy, server.key, client.cert.toDER(), clientNonce, theirs), S::Good);
        EXPECT_EQ(uaVerifySessionSignature(policy, server.cert, client.cert.toDER(), clientNonce, theirs), S::Good);
        // Verifying against the wrong nonce must fail: the signature covers the nonce.
        EXPECT_EQ(uaVerifySessionSignature(policy, server.cert, client.cert.toDER(), serverNonce, theirs),
                  S::BadApplicationSignatureInvalid);
        EXPECT_EQ(uaVerifySessionSignature(policy, client.cert, client.cert.toDER(), clientNonce, theirs),
                  S::BadApplicationSignatureInvalid);
        // A signature whose algorithm name does not match the policy is refused even though its
        // bytes are valid.
        theirs.algorithm = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
        EXPECT_EQ(uaVerifySessionSignature(policy, server.cert, client.cert.toDER(), clientNonce, theirs),
                  S::BadApplicationSignatureInvalid);
    }
}
