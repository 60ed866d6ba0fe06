#include <gtest/gtest.h>

#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include "uastack/crypto/TestPki.h"
#include "uastack/crypto/UaCryptoPrimitives.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// P_SHA1 written out from its definition with OpenSSL's one-shot HMAC, as a reference independent of the
// product's loop.
UaBytes referencePSha1(const UaBytes& secret, const UaBytes& seed, size_t length)
{
    auto mac = [&](const UaBytes& data) {
        unsigned char out[20];
        unsigned int n = 0;
        HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), data.data(), data.size(), out, &n);
        return UaBytes(out, out + n);
    };
    UaBytes result;
    UaBytes a = mac(seed);
    while (result.size() < length) {
        UaBytes input = a;
        input.insert(input.end(), seed.begin(), seed.end());
        UaBytes block = mac(input);
        result.insert(result.end(), block.begin(), block.end());
        a = mac(a);
    }
    result.resize(length);
    return result;
}

UaBytes text(const std::string& s)
{
    return UaBytes(s.begin(), s.end());
}

UaBytes pattern(size_t length)
{
    UaBytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

} // namespace

TEST(UaCryptoPrimitives, HmacSha1MatchesPublishedVectors)
{
    EXPECT_EQ(UaCrypto::hmacSha1(UaBytes(20, 0x0b), text("Hi There")),
              hexBytes("b617318655057264e28bc0b6fb378c8ef146be00"));
    EXPECT_EQ(UaCrypto::hmacSha1(text("Jefe"), text("what do ya want for nothing?")),
              hexBytes("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
    UaBytes data = text("message");
    UaBytes mac = UaCrypto::hmacSha1(text("key"), data);
    EXPECT_TRUE(UaCrypto::hmacVerify(UaHash::Sha1, text("key"), data.data(), data.size(), mac.data(), mac.size()));
    mac[0] ^= 1;
    EXPECT_FALSE(UaCrypto::hmacVerify(UaHash::Sha1, text("key"), data.data(), data.size(), mac.data(), mac.size()));
    EXPECT_FALSE(UaCrypto::hmacVerify(UaHash::Sha1, text("key"), data.data(), data.size(), mac.data(), 19));
}

TEST(UaCryptoPrimitives, PSha1MatchesItsDefinitionForEveryLength)
{
    UaBytes secret = pattern(32);
    UaBytes seed = pattern(16);
    for (size_t length : {0u, 1u, 19u, 20u, 21u, 48u, 56u, 64u, 100u})
        EXPECT_EQ(UaCrypto::pSha1(secret, seed, length), referencePSha1(secret, seed, length)) << length;
    // Secret and seed have distinct roles.
    EXPECT_NE(UaCrypto::pSha1(seed, secret, 48), UaCrypto::pSha1(secret, seed, 48));
}

TEST(UaCryptoPrimitives, AesCbcMatchesNistVectorsAndRoundTrips)
{
    UaBytes iv = hexBytes("000102030405060708090a0b0c0d0e0f");
    UaBytes plain = hexBytes("6bc1bee22e409f96e93d7e117393172a");
    struct Case {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
    };
    for (const Case& c : cases) {
        UaBytes cipher;
        ASSERT_EQ(UaCrypto::aesCbcEncrypt(hexBytes(c.key), iv, plain, cipher), S::Good);
        EXPECT_EQ(cipher, hexBytes(c.cipher));
        UaBytes longPlain = pattern(16 * 9);
        UaBytes back;
        ASSERT_EQ(UaCrypto::aesCbcEncrypt(hexBytes(c.key), iv, longPlain, cipher), S::Good);
        EXPECT_EQ(cipher.size(), longPlain.size()) << "no padding is added";
        ASSERT_EQ(UaCrypto::aesCbcDecrypt(hexBytes(c.key), iv, cipher, back), S::Good);
        EXPECT_EQ(back, longPlain);
    }
    UaBytes out;
    EXPECT_EQ(UaCrypto::aesCbcEncrypt(UaBytes(16), iv, pattern(15), out), S::BadInvalidArgument);
    EXPECT_EQ(UaCrypto::aesCbcEncrypt(UaBytes(24), iv, pattern(16), out), S::BadInvalidArgument);
    EXPECT_EQ(UaCrypto::aesCbcDecrypt(UaBytes(16), UaBytes(8), pattern(16), out), S::BadInvalidArgument);
}

TEST(UaCryptoPrimitives, RsaEncryptionRoundTripsOverManyBlocksForBothPaddings)
{
    UaPkiRsaKeyPair key(1024);
    UaPkiRsaKeyPair other(1024);
    struct Case {
        UaRsaPadding padding;
        size_t plainBlock;
        int rawPadding;
    } cases[] = {{UaRsaPadding::Pkcs1v15, 117, RSA_PKCS1_PADDING},
                 {UaRsaPadding::OaepSha1, 86, RSA_PKCS1_OAEP_PADDING}};
    for (const Case& c : cases) {
        for (size_t length : {size_t{1}, c.plainBlock - 1, c.plainBlock, c.plainBlock + 1, 3 * c.plainBlock + 5}) {
            UaBytes plain = pattern(length);
            UaBytes cipher;
            ASSERT_EQ(UaCrypto::rsaEncrypt(key, c.padding, plain, cipher), S::Good);
            EXPECT_EQ(cipher.size(), (length + c.plainBlock - 1) / c.plainBlock * 128) << length;
            UaBytes back;
            ASSERT_EQ(UaCrypto::rsaDecrypt(key, c.padding, cipher, back), S::Good);
            EXPECT_EQ(back, plain);
            EXPECT_TRUE(S::isBad(UaCrypto::rsaDecrypt(other, c.padding, cipher, back))) << "wrong key";
        }
        // Each cipher block stands alone: a peer decrypts it with plain OpenSSL.
        UaBytes plain = pattern(2 * c.plainBlock);
        UaBytes cipher;
        ASSERT_EQ(UaCrypto::rsaEncrypt(key, c.padding, plain, cipher), S::Good);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.pkey(), nullptr);
        ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
        EVP_PKEY_CTX_set_rsa_padding(ctx, c.rawPadding);
        unsigned char out[128];
        size_t outLength = sizeof out;
        ASSERT_EQ(EVP_PKEY_decrypt(ctx, out, &outLength, cipher.data() + 128, 128), 1);
        EVP_PKEY_CTX_free(ctx);
        EXPECT_EQ(UaBytes(out, out + outLength), UaBytes(plain.begin() + static_cast<long>(c.plainBlock), plain.end()));

        UaBytes back;
        cipher.pop_back();
        EXPECT_EQ(UaCrypto::rsaDecrypt(key, c.padding, cipher, back), S::BadSecurityChecksFailed) << "partial block";
        EXPECT_TRUE(back.empty());
    }
}

TEST(UaCryptoPrimitives, RsaSignaturesVerifyAndCatchChanges)
{
    TestCredential c = makeSelfSigned("signer");
    UaBytes data = pattern(300);
    for (UaHash hash : {UaHash::Sha1, UaHash::Sha256}) {
        UaBytes signature;
        ASSERT_EQ(UaCrypto::rsaSign(c.key, hash, data, signature), S::Good);
        EXPECT_EQ(signature.size(), 128u);
        EXPECT_TRUE(UaCrypto::rsaVerify(c.cert.publicKey(), hash, data, signature));

        // Independent check: PKCS#1 v1.5 with the named hash, as a peer verifies it.
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        ASSERT_EQ(
            EVP_DigestVerifyInit(md, nullptr, hash == UaHash::Sha1 ? EVP_sha1() : EVP_sha256(), nullptr, c.key.pkey()),
            1);
        EXPECT_EQ(EVP_DigestVerify(md, signature.data(), signature.size(), data.data(), data.size()), 1);
        EVP_MD_CTX_free(md);

        UaBytes changed = data;
        changed[10] ^= 0x40;
        EXPECT_FALSE(UaCrypto::rsaVerify(c.cert.publicKey(), hash, changed, signature));
        EXPECT_FALSE(UaCrypto::rsaVerify(c.cert.publicKey(), hash == UaHash::Sha1 ? UaHash::Sha256 : UaHash::Sha1, data,
                                         signature));
    }
    UaBytes signature;
    EXPECT_EQ(UaCrypto::rsaSign(UaPkiRsaKeyPair(), UaHash::Sha1, data, signature), S::BadInvalidArgument);
    EXPECT_FALSE(UaCrypto::rsaVerify(c.key, UaHash::Sha1, data, UaBytes{}));
}

TEST(UaCryptoPrimitives, RandomBytesAreFreshEachTime)
{
    UaBytes a, b;
    ASSERT_EQ(UaCrypto::randomBytes(32, a), S::Good);
    ASSERT_EQ(UaCrypto::randomBytes(32, b), S::Good);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}
