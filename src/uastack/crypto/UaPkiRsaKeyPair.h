// An RSA key pair (or only a public key) over an OpenSSL key object. Copies share the key.
#pragma once

#include <string>

#include <openssl/evp.h>

#include "uastack/crypto/UaBytes.h"

class UaPkiRsaKeyPair {
public:
    UaPkiRsaKeyPair() = default;
    // A new key pair; null (isValid false) when the size or exponent is unusable or generation fails.
    explicit UaPkiRsaKeyPair(int bits, unsigned long publicExponent = 65537);

    UaPkiRsaKeyPair(const UaPkiRsaKeyPair& other);
    UaPkiRsaKeyPair& operator=(const UaPkiRsaKeyPair& other);
    UaPkiRsaKeyPair(UaPkiRsaKeyPair&& other) noexcept;
    UaPkiRsaKeyPair& operator=(UaPkiRsaKeyPair&& other) noexcept;
    ~UaPkiRsaKeyPair();

    bool isValid() const { return m_key != nullptr; }
    int keySize() const;        // bits, 0 when null
    int keyBytes() const;       // modulus length in bytes, 0 when null

    // Writes the private key as unencrypted PEM (PKCS#8). A new file is created with mode 0600; an existing
    // file is narrowed to 0600 before the key is written into it. Returns 0 or -1.
    int toPEMFile(const std::string& path) const;
    // The private key as PEM text; the caller wipes it (uaSecureWipe) when done.
    std::string toPEM() const;
    // Reads a PEM private key without pass phrase (an encrypted key fails; nothing is ever prompted). When the
    // file cannot be opened, errno tells why.
    static UaPkiRsaKeyPair fromPEMFile(const std::string& path);
    static UaPkiRsaKeyPair fromPEM(const std::string& pem);

    // Takes one reference of an RSA key (public or private); a non-RSA key gives a null pair.
    static UaPkiRsaKeyPair fromEvpKey(EVP_PKEY* key);

    EVP_PKEY* pkey() const { return m_key; } // borrowed

private:
    EVP_PKEY* m_key = nullptr;
};
