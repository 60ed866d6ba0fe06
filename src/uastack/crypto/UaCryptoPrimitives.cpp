/*
 * Thin wrappers over OpenSSL EVP calls for random bytes, RSA signatures, block-wise RSA encryption
 * and decryption, HMAC, unpadded AES-CBC and the P_hash key expansion. Functions with an output
 * buffer return a status code and leave the output empty or wiped on failure, clearing OpenSSL's
 * error queue when an OpenSSL call failed. HMAC and P_hash return an empty buffer instead of a
 * status, and callers treat empty as failure. Every OpenSSL object is held in an owning pointer,
 * so early returns free it.
 */
#include "uastack/crypto/UaCryptoPrimitives.h"

#include <algorithm>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "uastack/crypto/OpenSslPtr.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace UaCrypto {

namespace {

// Null for UaHash::None; every caller turns a null digest into a failure.
const EVP_MD* digestOf(UaHash hash)
{
    switch (hash) {
    case UaHash::Sha1:
        return EVP_sha1();
    case UaHash::Sha256:
        return EVP_sha256();
    case UaHash::None:
        break;
    }
    return nullptr;
}

// OAEP uses SHA-1 both as the label hash and for MGF1; any other padding, None included, returns
// false and the caller fails.
bool setPadding(EVP_PKEY_CTX* ctx, UaRsaPadding padding)
{
    if (padding == UaRsaPadding::Pkcs1v15)
        return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
    if (padding == UaRsaPadding::OaepSha1)
        return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
               EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) > 0;
    return false;
}

size_t plainBlockSize(UaRsaPadding padding, size_t keyBytes)
{
    // For None the overhead is the whole key, so the result is 0 and callers reject it as an
    // invalid argument.
    size_t overhead = padding == UaRsaPadding::Pkcs1v15 ? 11 : padding == UaRsaPadding::OaepSha1 ? 42 : keyBytes;
    return keyBytes > overhead ? keyBytes - overhead : 0;
}

// Leaves nothing on OpenSSL's error queue for unrelated later calls.
std::uint32_t fail(std::uint32_t status, UaBytes& out)
{
    ERR_clear_error();
    uaSecureWipe(out);
    return status;
}

const EVP_CIPHER* aesCbc(size_t keyLength)
{
    return keyLength == 16 ? EVP_aes_128_cbc() : keyLength == 32 ? EVP_aes_256_cbc() : nullptr;
}

// OpenSSL padding is switched off, so the input must be whole 16-byte blocks and the output has
// the same length; only 16- and 32-byte keys select a cipher.
std::uint32_t aesCbc(bool encrypt, const UaBytes& key, const UaBytes& iv, const UaBytes& in, UaBytes& out)
{
    out.clear();
    const EVP_CIPHER* cipher = aesCbc(key.size());
    if (!cipher || iv.size() != 16 || in.size() % 16 != 0)
        return S::BadInvalidArgument;
    UaEvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return fail(S::BadInternalError, out);
    // The extra block is room OpenSSL may require for the final call; the resize below trims to
    // what was written.
    out.resize(in.size() + 16);
    int written = 0;
    int final = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final) != 1)
        return fail(S::BadInternalError, out);
    out.resize(static_cast<size_t>(written + final));
    return S::Good;
}

} // namespace

std::uint32_t randomBytes(size_t count, UaBytes& out)
{
    // A count of 0 gives an empty buffer and Good without calling RAND_bytes.
    out.assign(count, 0);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        return fail(S::BadInternalError, out);
    return S::Good;
}

std::uint32_t rsaSign(const UaPkiRsaKeyPair& privateKey, UaHash hash, const UaBytes& data, UaBytes& signature)
{
    signature.clear();
    const EVP_MD* md = digestOf(hash);
    if (!privateKey.isValid() || !md)
        return S::BadInvalidArgument;
    UaEvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr; // owned by ctx
    size_t length = 0;
    // The first EVP_DigestSign call with a null buffer only reports the maximum signature length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, privateKey.pkey()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
        return fail(S::BadSecurityChecksFailed, signature);
    signature.resize(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
        return fail(S::BadSecurityChecksFailed, signature);
    // The second call may report a shorter length than the first, so the buffer is trimmed to it.
    signature.resize(length);
    return S::Good;
}

bool rsaVerify(const UaPkiRsaKeyPair& publicKey, UaHash hash, const UaBytes& data, const UaBytes& signature)
{
    const EVP_MD* md = digestOf(hash);
    if (!publicKey.isValid() || !md || signature.empty())
        return false;
    UaEvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    // Any failure, including a mismatching signature, yields false; the error queue is cleared
    // because a failed verification leaves entries on it.
    bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, publicKey.pkey()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    ERR_clear_error();
    return ok;
}

std::uint32_t rsaEncrypt(const UaPkiRsaKeyPair& publicKey, UaRsaPadding padding, const UaBytes& plain,
                         UaBytes& cipher)
{
    cipher.clear();
    size_t keyBytes = static_cast<size_t>(publicKey.keyBytes());
    size_t block = plainBlockSize(padding, keyBytes);
    if (!publicKey.isValid() || block == 0)
        return S::BadInvalidArgument;
    UaEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey.pkey(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !setPadding(ctx.get(), padding))
        return fail(S::BadInternalError, cipher);
    // Plaintext is cut into block-size pieces, each producing exactly keyBytes: 300 bytes, OAEP,
    // 256-byte key gives pieces of 214 and 86 and 512 cipher bytes.
    size_t blocks = (plain.size() + block - 1) / block; // nothing to encrypt gives no block
    cipher.resize(blocks * keyBytes);
    for (size_t i = 0; i < blocks; ++i) {
        size_t offset = i * block;
        // Only the last piece is shorter than a block.
        size_t length = std::min(block, plain.size() - std::min(offset, plain.size()));
        size_t outLength = keyBytes;
        if (EVP_PKEY_encrypt(ctx.get(), cipher.data() + i * keyBytes, &outLength, plain.data() + offset,
                             length) <= 0 ||
            outLength != keyBytes)
            return fail(S::BadInternalError, cipher);
    }
    return S::Good;
}

std::uint32_t rsaDecrypt(const UaPkiRsaKeyPair& privateKey, UaRsaPadding padding, const UaBytes& cipher,
                         UaBytes& plain)
{
    plain.clear();
    size_t keyBytes = static_cast<size_t>(privateKey.keyBytes());
    if (!privateKey.isValid() || plainBlockSize(padding, keyBytes) == 0)
        return S::BadInvalidArgument;
    // Cipher text that is empty or not a whole number of key-size blocks is rejected before
    // OpenSSL is touched.
    if (cipher.empty() || cipher.size() % keyBytes != 0)
        return S::BadSecurityChecksFailed;
    UaEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.pkey(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !setPadding(ctx.get(), padding))
        return fail(S::BadInternalError, plain);
    // The cipher length is an upper bound on the plaintext, since each block decrypts to fewer
    // bytes than keyBytes.
    plain.resize(cipher.size());
    size_t total = 0;
    for (size_t offset = 0; offset < cipher.size(); offset += keyBytes) {
        // Tells OpenSSL how much room remains; each block's plaintext is appended at total and the
        // buffer is trimmed afterwards.
        size_t outLength = plain.size() - total;
        if (EVP_PKEY_decrypt(ctx.get(), plain.data() + total, &outLength, cipher.data() + offset, keyBytes) <= 0)
            return fail(S::BadSecurityChecksFailed, plain);
        total += outLength;
    }
    plain.resize(total);
    return S::Good;
}

UaBytes hmac(UaHash hash, const UaBytes& key, const unsigned char* data, size_t length)
{
    const EVP_MD* md = digestOf(hash);
    if (!md)
        return {};
    UaEvpMacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    UaEvpMacCtxPtr ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    if (!ctx)
        return {};
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(md)), 0),
        OSSL_PARAM_construct_end()};
    // HMAC takes an empty key, but OpenSSL wants a non-null pointer for it.
    static const unsigned char noKey = 0;
    // The output length follows the digest: 20 bytes for SHA-1, 32 for SHA-256.
    UaBytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    size_t outLength = 0;
    if (EVP_MAC_init(ctx.get(), key.empty() ? &noKey : key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), data, length) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &outLength, out.size()) != 1 || outLength != out.size()) {
        ERR_clear_error();
        return {};
    }
    return out;
}

bool hmacVerify(UaHash hash, const UaBytes& key, const unsigned char* data, size_t length,
                const unsigned char* mac, size_t macLength)
{
    // An empty result means the HMAC failed, which counts as a mismatch; the comparison takes time
    // independent of where the bytes differ.
    UaBytes expected = hmac(hash, key, data, length);
    return !expected.empty() && expected.size() == macLength &&
           CRYPTO_memcmp(expected.data(), mac, macLength) == 0;
}

std::uint32_t aesCbcEncrypt(const UaBytes& key, const UaBytes& iv, const UaBytes& plain, UaBytes& cipher)
{
    return aesCbc(true, key, iv, plain, cipher);
}

std::uint32_t aesCbcDecrypt(const UaBytes& key, const UaBytes& iv, const UaBytes& cipher, UaBytes& plain)
{
    return aesCbc(false, key, iv, cipher, plain);
}

UaBytes pHash(UaHash hash, const UaBytes& secret, const UaBytes& seed, size_t length)
{
    // A(0) = seed, A(i) = HMAC(secret, A(i-1)); output = HMAC(secret, A(1) + seed) | HMAC(secret, A(2) + seed) ...
    UaBytes out;
    // Each round adds one HMAC output and the last is trimmed: 48 bytes under SHA-1 take chunks of
    // 20, 20 and 8; a length of 0 runs no round.
    out.reserve(length);
    UaBytes a = seed;
    while (out.size() < length) {
        UaBytes next = hmac(hash, secret, a.data(), a.size());
        // Any HMAC failure discards everything built so far and returns empty, which split
        // rejects.
        if (next.empty()) {
            uaSecureWipe(out);
            return {};
        }
        uaSecureWipe(a);
        a = std::move(next);
        // A(i) is kept for the next round, so the concatenation with the seed is built in a copy
        // that is wiped after use.
        UaBytes input = a;
        input.insert(input.end(), seed.begin(), seed.end());
        UaBytes chunk = hmac(hash, secret, input.data(), input.size());
        uaSecureWipe(input);
        if (chunk.empty()) {
            uaSecureWipe(out);
            return {};
        }
        // Takes only what is still missing, so the result is exactly length bytes.
        size_t take = std::min(chunk.size(), length - out.size());
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(take));
        uaSecureWipe(chunk);
    }
    uaSecureWipe(a);
    return out;
}

} // namespace UaCrypto
