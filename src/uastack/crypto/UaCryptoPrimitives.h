// The cryptographic operations of the security policies, over OpenSSL. Functions that can fail return an
// OPC UA status (Good or Bad...) and leave their output empty on failure. Nothing here logs or traces.
#pragma once

#include <cstdint>

#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

namespace UaCrypto {

// Cryptographically strong random bytes (nonces).
std::uint32_t randomBytes(size_t count, UaBytes& out);

// RSA PKCS#1 v1.5 signature over data with the hash (Sha1 or Sha256); the signature has the key's length.
std::uint32_t rsaSign(const UaPkiRsaKeyPair& privateKey, UaHash hash, const UaBytes& data, UaBytes& signature);
bool rsaVerify(const UaPkiRsaKeyPair& publicKey, UaHash hash, const UaBytes& data, const UaBytes& signature);

// RSA encryption block by block: the plaintext is cut into blocks of the padding's plaintext block size, each
// block becomes one cipher block of the key's length (no plaintext, no block). Decryption wants a whole number
// of cipher blocks.
std::uint32_t rsaEncrypt(const UaPkiRsaKeyPair& publicKey, UaRsaPadding padding, const UaBytes& plain, UaBytes& cipher);
std::uint32_t rsaDecrypt(const UaPkiRsaKeyPair& privateKey, UaRsaPadding padding, const UaBytes& cipher,
                         UaBytes& plain);

// HMAC with the hash (Sha1: 20 bytes, Sha256: 32 bytes); empty on failure.
UaBytes hmac(UaHash hash, const UaBytes& key, const unsigned char* data, size_t length);
inline UaBytes hmacSha1(const UaBytes& key, const UaBytes& data)
{
    return hmac(UaHash::Sha1, key, data.data(), data.size());
}
// Compares an HMAC in constant time.
bool hmacVerify(UaHash hash, const UaBytes& key, const unsigned char* data, size_t length, const unsigned char* mac,
                size_t macLength);

// AES-CBC without padding (the secure channel pads the message itself): key of 16 or 32 bytes, IV of 16 bytes,
// data a multiple of 16 bytes, else BadInvalidArgument.
std::uint32_t aesCbcEncrypt(const UaBytes& key, const UaBytes& iv, const UaBytes& plain, UaBytes& cipher);
std::uint32_t aesCbcDecrypt(const UaBytes& key, const UaBytes& iv, const UaBytes& cipher, UaBytes& plain);

// P_SHA1 / P_SHA256 of TLS 1.0 style: HMAC chaining that yields length bytes from secret and seed.
UaBytes pHash(UaHash hash, const UaBytes& secret, const UaBytes& seed, size_t length);
inline UaBytes pSha1(const UaBytes& secret, const UaBytes& seed, size_t length)
{
    return pHash(UaHash::Sha1, secret, seed, length);
}

} // namespace UaCrypto
