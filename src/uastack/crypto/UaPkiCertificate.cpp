/*
 * Wraps one reference-counted OpenSSL X509 object. Copies take another reference with X509_up_ref,
 * moves hand the pointer over, and the destructor drops one reference, so copies share one
 * certificate. Every DER form of loading goes through chainFromDER, and toDER and toDERFile encode
 * the certificate back. The accessors read the validity times, the subject and issuer names and
 * the subjectAltName entries; on a null certificate most of them give an empty value, 0 or false.
 */
#include "uastack/crypto/UaPkiCertificate.h"

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include "uastack/crypto/OpenSslPtr.h"
#include "uastack/crypto/UaNativePath.h"

namespace {

// Reads the time as UTC through timegm, so the local time zone plays no part. An absent or
// unparsable time gives 0, the same value a null certificate gives.
std::time_t asn1TimeToTimeT(const ASN1_TIME* time)
{
    struct tm tm = {};
    if (!time || !ASN1_TIME_to_tm(time, &tm))
        return 0;
    return timegm(&tm);
}

// Reads only the first entry with that nid. The UTF-8 buffer from OpenSSL is copied and then freed
// with OPENSSL_free. A missing attribute and a failed conversion both give an empty string.
std::string entryText(const X509_NAME* name, int nid)
{
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

UaPkiIdentity identityOf(const X509_NAME* name)
{
    UaPkiIdentity id;
    if (!name)
        return id;
    id.domainComponent = entryText(name, NID_domainComponent);
    id.country = entryText(name, NID_countryName);
    id.state = entryText(name, NID_stateOrProvinceName);
    id.locality = entryText(name, NID_localityName);
    id.organization = entryText(name, NID_organizationName);
    id.organizationUnit = entryText(name, NID_organizationalUnitName);
    id.commonName = entryText(name, NID_commonName);
    return id;
}

// Calls visit(GENERAL_NAME*) for each subjectAltName entry.
template <typename Visit>
void forEachAltName(X509* cert, Visit visit)
{
    if (!cert)
        return;
    // The decoded stack lives only as long as names, so the GENERAL_NAME pointers handed to visit
    // must not be kept after the call.
    UaGeneralNamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names)
        return;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i)
        visit(sk_GENERAL_NAME_value(names.get(), i));
}

// ASN1 string bytes need not end in a NUL, so the explicit length is used and any embedded NUL
// bytes are kept.
std::string asn1Text(const ASN1_STRING* s)
{
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

} // namespace

// Takes its own reference, so either object can be destroyed first.
UaPkiCertificate::UaPkiCertificate(const UaPkiCertificate& other) : m_cert(other.m_cert)
{
    if (m_cert)
        X509_up_ref(m_cert);
}

// Copy and swap: copy takes a reference to the other certificate, and after the swap copy holds
// the old one and releases it when it goes out of scope.
UaPkiCertificate& UaPkiCertificate::operator=(const UaPkiCertificate& other)
{
    if (this != &other) {
        UaPkiCertificate copy(other);
        std::swap(m_cert, copy.m_cert);
    }
    return *this;
}

UaPkiCertificate::UaPkiCertificate(UaPkiCertificate&& other) noexcept : m_cert(other.m_cert)
{
    other.m_cert = nullptr;
}

// The other object gets this object's old certificate and releases it when it is destroyed.
UaPkiCertificate& UaPkiCertificate::operator=(UaPkiCertificate&& other) noexcept
{
    std::swap(m_cert, other.m_cert);
    return *this;
}

// Drops this holder's reference. X509_free does nothing on null, so the null certificate needs no
// check.
UaPkiCertificate::~UaPkiCertificate() { X509_free(m_cert); }

// The caller keeps its own reference. If up_ref fails, the result is the null certificate.
UaPkiCertificate UaPkiCertificate::fromX509(X509* cert)
{
    UaPkiCertificate c;
    if (cert && X509_up_ref(cert))
        c.m_cert = cert;
    return c;
}

// d2i_X509 advances p past each certificate it parses, so the loop reads certificates placed back
// to back. Example: certificates of 900 and 1100 bytes with length 2000 give two entries. Ten
// extra trailing bytes make the last parse fail, and the whole result is then empty.
std::vector<UaPkiCertificate> UaPkiCertificate::chainFromDER(const unsigned char* data, size_t length)
{
    std::vector<UaPkiCertificate> chain;
    if (!data || length == 0)
        return chain;
    const unsigned char* p = data;
    const unsigned char* end = data + length;
    while (p < end) {
        const unsigned char* start = p;
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(end - p));
        // The p <= start check stops the loop if a parse succeeds without consuming bytes.
        if (!cert || p <= start)
            return {};
        UaPkiCertificate c;
        c.m_cert = cert;
        chain.push_back(std::move(c));
    }
    return chain;
}

UaPkiCertificate UaPkiCertificate::fromDER(const unsigned char* data, size_t length)
{
    std::vector<UaPkiCertificate> chain = chainFromDER(data, length);
    // Returns a copy of the front, which takes its own reference; the chain's references are
    // dropped when the vector goes out of scope.
    return chain.empty() ? UaPkiCertificate() : chain.front();
}

UaPkiCertificate UaPkiCertificate::fromDER(const UaBytes& der) { return fromDER(der.data(), der.size()); }

UaPkiCertificate UaPkiCertificate::fromDERFile(const std::string& path)
{
    std::ifstream in(uaNativePath(path), std::ios::binary);
    if (!in)
        return {};
    // Reads the whole file. An empty file gives empty bytes and so the null certificate.
    UaBytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromDER(der);
}

UaBytes UaPkiCertificate::toDER() const
{
    if (!m_cert)
        return {};
    // Encodes in two passes: the call with a null output only reports the length, and the second
    // call writes into der and advances p.
    int length = i2d_X509(m_cert, nullptr);
    if (length <= 0)
        return {};
    UaBytes der(static_cast<size_t>(length));
    unsigned char* p = der.data();
    if (i2d_X509(m_cert, &p) != length)
        return {};
    return der;
}

int UaPkiCertificate::toDERFile(const std::string& path) const
{
    UaBytes der = toDER();
    if (der.empty())
        return -1;
    std::ofstream out(uaNativePath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return -1;
    out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    // The stream state is checked after close, so a failed flush of the written bytes still gives
    // -1.
    out.close();
    return out ? 0 : -1;
}

UaBytes UaPkiCertificate::thumbprint() const
{
    if (!m_cert)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(m_cert, EVP_sha1(), digest, &length))
        return {};
    return UaBytes(digest, digest + length);
}

std::string UaPkiCertificate::thumbprintHex() const { return uaHexUpper(thumbprint()); }

// Example: a certificate whose notAfter is 12:00, checked at exactly 12:00, is not valid, while a
// check at its notBefore time is. A comparison error gives false.
bool UaPkiCertificate::isTimeValid(std::time_t at) const
{
    if (!m_cert)
        return false;
    // X509_cmp_time answers -1 when the certificate time is at or before 'at', 1 after it, 0 on error.
    return X509_cmp_time(X509_get0_notBefore(m_cert), &at) == -1 &&
           X509_cmp_time(X509_get0_notAfter(m_cert), &at) == 1;
}

bool UaPkiCertificate::isTimeValid() const { return isTimeValid(std::time(nullptr)); }

std::time_t UaPkiCertificate::validFrom() const
{
    return m_cert ? asn1TimeToTimeT(X509_get0_notBefore(m_cert)) : 0;
}

std::time_t UaPkiCertificate::validTo() const
{
    return m_cert ? asn1TimeToTimeT(X509_get0_notAfter(m_cert)) : 0;
}

UaPkiIdentity UaPkiCertificate::subject() const
{
    return m_cert ? identityOf(X509_get_subject_name(m_cert)) : UaPkiIdentity();
}

UaPkiIdentity UaPkiCertificate::issuer() const
{
    return m_cert ? identityOf(X509_get_issuer_name(m_cert)) : UaPkiIdentity();
}

std::string UaPkiCertificate::subjectAltNameUri() const
{
    std::string uri;
    bool found = false;
    // The found flag keeps only the first URI, because visit cannot end the loop early.
    forEachAltName(m_cert, [&](GENERAL_NAME* name) {
        if (!found && name->type == GEN_URI) {
            uri = asn1Text(name->d.uniformResourceIdentifier);
            found = true;
        }
    });
    return uri;
}

std::vector<std::string> UaPkiCertificate::dnsNames() const
{
    std::vector<std::string> names;
    forEachAltName(m_cert, [&](GENERAL_NAME* name) {
        if (name->type == GEN_DNS)
            names.push_back(asn1Text(name->d.dNSName));
    });
    return names;
}

std::vector<std::string> UaPkiCertificate::ipAddresses() const
{
    std::vector<std::string> addresses;
    forEachAltName(m_cert, [&](GENERAL_NAME* name) {
        if (name->type != GEN_IPADD)
            return;
        const unsigned char* bytes = ASN1_STRING_get0_data(name->d.iPAddress);
        int length = ASN1_STRING_length(name->d.iPAddress);
        // Only 4-byte (IPv4) and 16-byte (IPv6) entries are turned into text; entries of any other
        // length are skipped.
        char text[INET6_ADDRSTRLEN] = {};
        if ((length == 4 && inet_ntop(AF_INET, bytes, text, sizeof text)) ||
            (length == 16 && inet_ntop(AF_INET6, bytes, text, sizeof text)))
            addresses.emplace_back(text);
    });
    return addresses;
}

bool UaPkiCertificate::isSelfSigned() const
{
    // Matching names alone are not enough. A certificate whose issuer name equals its subject but
    // that another key signed gives false, because its own public key must verify the signature.
    if (!m_cert || X509_NAME_cmp(X509_get_subject_name(m_cert), X509_get_issuer_name(m_cert)) != 0)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(m_cert);
    return key && X509_verify(m_cert, key) == 1;
}

int UaPkiCertificate::keySize() const
{
    EVP_PKEY* key = m_cert ? X509_get0_pubkey(m_cert) : nullptr;
    // EVP_PKEY_get_bits reports the size for any key type, not only RSA.
    return key ? EVP_PKEY_get_bits(key) : 0;
}

UaPkiRsaKeyPair UaPkiCertificate::publicKey() const
{
    return UaPkiRsaKeyPair::fromEvpKey(m_cert ? X509_get0_pubkey(m_cert) : nullptr);
}
