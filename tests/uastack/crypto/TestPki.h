// Certificates, authorities and revocation lists for the tests, made with OpenSSL directly where the product
// code makes no such thing (CA certificates, CRLs).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

struct TestCredential {
    UaPkiRsaKeyPair key;
    UaPkiCertificate cert;
    UaPkiIdentity identity;
};

UaPkiIdentity testIdentity(const std::string& commonName);

// A self-signed application certificate through the product code (validity from 'from' for 'seconds').
TestCredential makeSelfSigned(const std::string& commonName, long seconds = 3600, std::time_t from = 0,
                              int bits = 1024);

// A CA certificate (basicConstraints CA:TRUE, keyCertSign and cRLSign), self-signed or signed by 'issuer'.
TestCredential makeAuthority(const std::string& commonName, const TestCredential* issuer = nullptr,
                             long seconds = 3600, std::time_t from = 0);

// An application certificate issued by 'issuer' through the product code.
TestCredential makeIssued(const std::string& commonName, const TestCredential& issuer, long seconds = 3600);

// An application certificate made field by field, for the certificates the product code would never make.
struct CustomCertificate {
    std::string commonName = "custom";
    int bits = 1024;
    const EVP_MD* hash = nullptr;                       // null: SHA-256
    std::string basicConstraints = "critical,CA:FALSE";  // empty: no extension
    std::string keyUsage = "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment";
    std::string extendedKeyUsage = "serverAuth,clientAuth";
    std::string subjectAltName = "URI:urn:custom,DNS:localhost,IP:127.0.0.1";
    const TestCredential* issuer = nullptr;             // null: self-signed
    bool breakSignature = false;                        // one bit of the signature flipped
};
TestCredential makeCustom(const CustomCertificate& wanted);

// A CRL of 'issuer' that revokes the given certificates; valid from an hour ago for a day.
X509_CRL* makeCrl(const TestCredential& issuer, const std::vector<const UaPkiCertificate*>& revoked);
UaBytes crlDer(X509_CRL* crl);
std::string crlPem(X509_CRL* crl);
std::string certPem(const UaPkiCertificate& cert);

void writeFile(const std::string& path, const UaBytes& bytes);
void writeFile(const std::string& path, const std::string& text);
UaBytes readFile(const std::string& path);
UaBytes hexBytes(const std::string& hex);
