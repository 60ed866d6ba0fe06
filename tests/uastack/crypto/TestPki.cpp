#include "uastack/crypto/TestPki.h"

#include <fstream>
#include <iterator>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

UaPkiIdentity testIdentity(const std::string& commonName)
{
    UaPkiIdentity id;
    id.country = "DE";
    id.organization = "Test";
    id.commonName = commonName;
    return id;
}

TestCredential makeSelfSigned(const std::string& commonName, long seconds, std::time_t from, int bits)
{
    TestCredential c;
    c.identity = testIdentity(commonName);
    c.key = UaPkiRsaKeyPair(bits);
    UaPkiCertificateInfo info;
    info.uri = "urn:" + commonName;
    info.dnsNames = {"localhost"};
    info.validTime = seconds;
    info.validFrom = from;
    c.cert = UaPkiCertificate(info, c.identity, c.key, c.identity, c.key);
    return c;
}

namespace {

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

long nextSerial = 1000;

} // namespace

TestCredential makeAuthority(const std::string& commonName, const TestCredential* issuer, long seconds,
                             std::time_t from)
{
    TestCredential c;
    c.identity = testIdentity(commonName);
    c.key = UaPkiRsaKeyPair(1024);
    X509* cert = X509_new();
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++nextSerial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("DE"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_subject_name(cert, name);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.x509()) : name);
    X509_NAME_free(name);
    std::time_t start = from ? from : std::time(nullptr);
    X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &start);
    X509_time_adj_ex(X509_getm_notAfter(cert), 0, seconds, &start);
    X509_set_pubkey(cert, c.key.pkey());
    X509* issuerCert = issuer ? issuer->cert.x509() : cert;
    addExt(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(cert, issuerCert, NID_subject_key_identifier, "hash");
    addExt(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, issuer ? issuer->key.pkey() : c.key.pkey(), EVP_sha256());
    c.cert = UaPkiCertificate::fromX509(cert);
    X509_free(cert);
    return c;
}

TestCredential makeIssued(const std::string& commonName, const TestCredential& issuer, long seconds)
{
    TestCredential c;
    c.identity = testIdentity(commonName);
    c.key = UaPkiRsaKeyPair(1024);
    UaPkiCertificateInfo info;
    info.uri = "urn:" + commonName;
    info.validTime = seconds;
    UaPkiIdentity issuerId = issuer.cert.subject();
    c.cert = UaPkiCertificate(info, c.identity, c.key, issuerId, issuer.key);
    return c;
}

TestCredential makeCustom(const CustomCertificate& wanted)
{
    TestCredential c;
    c.identity = testIdentity(wanted.commonName);
    c.key = UaPkiRsaKeyPair(wanted.bits);
    X509* cert = X509_new();
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++nextSerial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(wanted.commonName.c_str()), -1, -1, 0);
    X509_set_subject_name(cert, name);
    X509_set_issuer_name(cert, wanted.issuer ? X509_get_subject_name(wanted.issuer->cert.x509()) : name);
    X509_NAME_free(name);
    std::time_t start = std::time(nullptr) - 60;
    X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &start);
    X509_time_adj_ex(X509_getm_notAfter(cert), 1, 0, &start);
    X509_set_pubkey(cert, c.key.pkey());
    X509* issuerCert = wanted.issuer ? wanted.issuer->cert.x509() : cert;
    const std::pair<int, const std::string*> extensions[] = {
        {NID_basic_constraints, &wanted.basicConstraints}, {NID_key_usage, &wanted.keyUsage},
        {NID_ext_key_usage, &wanted.extendedKeyUsage}, {NID_subject_alt_name, &wanted.subjectAltName}};
    for (const auto& e : extensions)
        if (!e.second->empty())
            addExt(cert, issuerCert, e.first, e.second->c_str());
    addExt(cert, issuerCert, NID_subject_key_identifier, "hash");
    addExt(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, wanted.issuer ? wanted.issuer->key.pkey() : c.key.pkey(), wanted.hash ? wanted.hash : EVP_sha256());
    UaBytes der = UaPkiCertificate::fromX509(cert).toDER();
    X509_free(cert);
    if (wanted.breakSignature)
        der[der.size() - 3] ^= 0x01;  // the signature is the last field
    c.cert = UaPkiCertificate::fromDER(der);
    return c;
}

X509_CRL* makeCrl(const TestCredential& issuer, const std::vector<const UaPkiCertificate*>& revoked)
{
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert.x509()));
    std::time_t now = std::time(nullptr);
    ASN1_TIME* last = X509_time_adj_ex(nullptr, 0, -3600, &now);
    ASN1_TIME* next = X509_time_adj_ex(nullptr, 1, 0, &now);
    X509_CRL_set1_lastUpdate(crl, last);
    X509_CRL_set1_nextUpdate(crl, next);
    for (const UaPkiCertificate* cert : revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(cert->x509()));
        X509_REVOKED_set_revocationDate(entry, last);
        X509_CRL_add0_revoked(crl, entry);
    }
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, issuer.key.pkey(), EVP_sha256());
    return crl;
}

UaBytes crlDer(X509_CRL* crl)
{
    unsigned char* data = nullptr;
    int length = i2d_X509_CRL(crl, &data);
    UaBytes der(data, data + (length > 0 ? length : 0));
    OPENSSL_free(data);
    return der;
}

std::string crlPem(X509_CRL* crl)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string certPem(const UaPkiCertificate& cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.x509());
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

void writeFile(const std::string& path, const UaBytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

UaBytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return UaBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

UaBytes hexBytes(const std::string& hex)
{
    UaBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}
