// An X.509 certificate over an OpenSSL object: creation of application instance certificates, DER files and
// bytes, thumbprint, validity and the names an OPC UA client needs. Copies share the certificate.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaPkiIdentity.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

// The most bytes a server certificate (with the chain that may follow it) may have. Real ones, chains of
// RSA 4096 certificates included, stay far below; bytes beyond it are no certificate to check, trust or keep.
constexpr size_t kUaMaxCertificateBytes = 64 * 1024;

class UaPkiCertificate {
public:
    UaPkiCertificate() = default; // the null certificate

    // Makes and signs an X.509 version 3 application instance certificate: subject and issuer names, the
    // subject's public key, validity, a random serial number, subjectAltName (URI, DNS names, IP addresses),
    // basicConstraints CA:FALSE, keyUsage digitalSignature, nonRepudiation, keyEncipherment,
    // dataEncipherment and keyCertSign, extendedKeyUsage serverAuth and clientAuth, and the subject and
    // authority key identifiers. Issuer equal to subject and the subject's own key pair give a self-signed
    // certificate. A failure leaves the certificate null.
    UaPkiCertificate(const UaPkiCertificateInfo& info, const UaPkiIdentity& subject,
                     const UaPkiRsaKeyPair& subjectPublicKey, const UaPkiIdentity& issuer,
                     const UaPkiRsaKeyPair& issuerPrivateKey,
                     UaPkiSignatureHash hash = UaPkiSignatureHash::Sha256);

    UaPkiCertificate(const UaPkiCertificate& other);
    UaPkiCertificate& operator=(const UaPkiCertificate& other);
    UaPkiCertificate(UaPkiCertificate&& other) noexcept;
    UaPkiCertificate& operator=(UaPkiCertificate&& other) noexcept;
    ~UaPkiCertificate();

    bool isNull() const { return m_cert == nullptr; }

    // The first certificate of DER bytes; the bytes may hold a chain of DER certificates one after the other
    // (as OPC UA peers send them). Anything that is not wholly certificates gives the null certificate.
    static UaPkiCertificate fromDER(const UaBytes& der);
    static UaPkiCertificate fromDER(const unsigned char* data, size_t length);
    // Every certificate of a DER chain, leaf first; empty when the bytes are not wholly certificates.
    static std::vector<UaPkiCertificate> chainFromDER(const unsigned char* data, size_t length);
    // The null certificate also when the file cannot be opened; errno then tells why.
    static UaPkiCertificate fromDERFile(const std::string& path);
    // Takes one reference of an OpenSSL certificate.
    static UaPkiCertificate fromX509(X509* cert);

    UaBytes toDER() const;                         // empty for the null certificate
    int toDERFile(const std::string& path) const;  // 0 or -1

    UaBytes thumbprint() const;         // SHA-1 over the DER encoding (20 bytes); empty when null
    std::string thumbprintHex() const;  // 40 upper-case hexadecimal digits; empty when null

    bool isTimeValid() const;                 // validity period contains now; false when null
    bool isTimeValid(std::time_t at) const;
    std::time_t validFrom() const;            // 0 when null
    std::time_t validTo() const;

    UaPkiIdentity subject() const;
    UaPkiIdentity issuer() const;
    std::string subjectAltNameUri() const;    // first URI entry; empty when none
    std::vector<std::string> dnsNames() const;
    std::vector<std::string> ipAddresses() const;
    bool isSelfSigned() const;                // issuer name equals subject and its own key verifies it

    int keySize() const;                       // bits of the public key, 0 when null
    UaPkiRsaKeyPair publicKey() const;         // public key only; null when not RSA
    X509* x509() const { return m_cert; }      // borrowed

private:
    X509* m_cert = nullptr;
};
