// Creation of application instance certificates.
#include "uastack/crypto/UaPkiCertificate.h"

#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "uastack/crypto/OpenSslPtr.h"

namespace {

// An empty value adds no attribute, so empty parts of the identity are left out of the name.
bool addEntry(X509_NAME* name, int nid, const std::string& value)
{
    if (value.empty())
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    int length = static_cast<int>(value.size());
    // MBSTRING_UTF8 lets OpenSSL choose each attribute's standard string type (PrintableString for the
    // country, IA5String for a domain component, UTF8String otherwise); a value that type cannot carry
    // (a non-ASCII domain component) goes in as UTF8String.
    if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, bytes, length, -1, 0))
        return true;
    return X509_NAME_add_entry_by_NID(name, nid, V_ASN1_UTF8STRING, bytes, length, -1, 0) != 0;
}

// Entries are appended in this order, domain component first and common name last, and that is
// their order in the encoded name. If any entry fails, the whole name is null.
UaX509NamePtr makeName(const UaPkiIdentity& id)
{
    UaX509NamePtr name(X509_NAME_new());
    if (!name)
        return nullptr;
    bool ok = addEntry(name.get(), NID_domainComponent, id.domainComponent) &&
              addEntry(name.get(), NID_countryName, id.country) &&
              addEntry(name.get(), NID_stateOrProvinceName, id.state) &&
              addEntry(name.get(), NID_localityName, id.locality) &&
              addEntry(name.get(), NID_organizationName, id.organization) &&
              addEntry(name.get(), NID_organizationalUnitName, id.organizationUnit) &&
              addEntry(name.get(), NID_commonName, id.commonName);
    return ok ? std::move(name) : nullptr;
}

// A positive random serial of 16 bytes.
bool setRandomSerial(X509* cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Clearing the top bit keeps the DER INTEGER positive, and setting 0x40 keeps the first byte
    // nonzero so the serial stays 16 bytes long. Example: a first byte of 0xFF becomes 0x7F, and
    // 0x00 becomes 0x40.
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x40);
    UaBignumPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Key identifier: SHA-1 of the subjectPublicKey bit string (the usual method of RFC 5280).
ASN1_OCTET_STRING* keyIdentifier(EVP_PKEY* key)
{
    // The bit string that get0_param gives points into pub, so the digest has to be taken before
    // pub is freed.
    X509_PUBKEY* pub = nullptr;
    if (!X509_PUBKEY_set(&pub, key))
        return nullptr;
    const unsigned char* bits = nullptr;
    int length = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    bool ok = X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, pub) &&
              EVP_Digest(bits, static_cast<size_t>(length), digest, &digestLength, EVP_sha1(), nullptr);
    X509_PUBKEY_free(pub);
    if (!ok)
        return nullptr;
    // The caller owns the returned string and frees it, or hands it to a structure that frees it.
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    if (id && !ASN1_OCTET_STRING_set(id, digest, static_cast<int>(digestLength))) {
        ASN1_OCTET_STRING_free(id);
        return nullptr;
    }
    return id;
}

bool addConfExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    // The context names cert as both issuer and subject; OpenSSL parses the text value, for
    // example "critical,CA:FALSE", into the extension.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores its own copy of the extension, so this one is freed in both outcomes.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool addGeneralName(GENERAL_NAMES* names, int type, const std::string& value)
{
    GENERAL_NAME* name = nullptr;
    if (type == GEN_IPADD) {
        // Parses dotted IPv4 or IPv6 text into 4 or 16 bytes. Text that does not parse makes
        // creation of the whole certificate fail.
        ASN1_OCTET_STRING* ip = a2i_IPADDRESS(value.c_str());
        if (!ip)
            return false;
        name = GENERAL_NAME_new();
        if (!name) {
            ASN1_OCTET_STRING_free(ip);
            return false;
        }
        // set0 hands ip to name, so ip is freed with name from here on.
        GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
    } else {
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        if (!text || !ASN1_STRING_set(text, value.data(), static_cast<int>(value.size()))) {
            ASN1_IA5STRING_free(text);
            return false;
        }
        name = GENERAL_NAME_new();
        if (!name) {
            ASN1_IA5STRING_free(text);
            return false;
        }
        GENERAL_NAME_set0_value(name, type, text);
    }
    // Once the push succeeds the stack owns name; if it fails, name is freed here.
    if (!sk_GENERAL_NAME_push(names, name)) {
        GENERAL_NAME_free(name);
        return false;
    }
    return true;
}

bool addSubjectAltName(X509* cert, const UaPkiCertificateInfo& info)
{
    UaGeneralNamesPtr names(GENERAL_NAMES_new());
    if (!names)
        return false;
    // Empty URI and DNS strings are skipped, but IP strings are not checked for emptiness, so
    // every listed address has to parse.
    if (!info.uri.empty() && !addGeneralName(names.get(), GEN_URI, info.uri))
        return false;
    for (const std::string& dns : info.dnsNames)
        if (!dns.empty() && !addGeneralName(names.get(), GEN_DNS, dns))
            return false;
    for (const std::string& ip : info.ipAddresses)
        if (!addGeneralName(names.get(), GEN_IPADD, ip))
            return false;
    // With no names at all the extension is left out, and that is no error.
    if (sk_GENERAL_NAME_num(names.get()) == 0)
        return true;
    // X509_add1_ext_i2d encodes names into the certificate, and the stack is still freed by its
    // holder.
    return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool addKeyIdentifiers(X509* cert, EVP_PKEY* subjectKey, EVP_PKEY* issuerKey)
{
    // The subject key identifier comes from the subject's key and the authority key identifier
    // from the issuer's, so for a self-signed certificate the two are equal.
    ASN1_OCTET_STRING* ski = keyIdentifier(subjectKey);
    if (!ski)
        return false;
    bool ok = X509_add1_ext_i2d(cert, NID_subject_key_identifier, ski, 0, X509V3_ADD_DEFAULT) == 1;
    ASN1_OCTET_STRING_free(ski);
    if (!ok)
        return false;
    AUTHORITY_KEYID* akid = AUTHORITY_KEYID_new();
    if (!akid)
        return false;
    // akid owns keyid from here on, so AUTHORITY_KEYID_free releases both.
    akid->keyid = keyIdentifier(issuerKey);
    ok = akid->keyid && X509_add1_ext_i2d(cert, NID_authority_key_identifier, akid, 0, X509V3_ADD_DEFAULT) == 1;
    AUTHORITY_KEYID_free(akid);
    return ok;
}

} // namespace

UaPkiCertificate::UaPkiCertificate(const UaPkiCertificateInfo& info, const UaPkiIdentity& subject,
                                   const UaPkiRsaKeyPair& subjectPublicKey, const UaPkiIdentity& issuer,
                                   const UaPkiRsaKeyPair& issuerPrivateKey, UaPkiSignatureHash hash)
{
    // validTime is an offset in seconds (it is the offset_sec argument of X509_time_adj_ex below).
    // Zero or negative gives the null certificate.
    if (!subjectPublicKey.isValid() || !issuerPrivateKey.isValid() || info.validTime <= 0)
        return;
    UaX509Ptr cert(X509_new());
    UaX509NamePtr subjectName = makeName(subject);
    UaX509NamePtr issuerName = makeName(issuer);
    if (!cert || !subjectName || !issuerName)
        return;
    // A validFrom of 0 means the current time.
    std::time_t from = info.validFrom != 0 ? info.validFrom : std::time(nullptr);
    // The && chain stops at the first failed step. In that case nothing is signed, m_cert stays
    // null and cert's holder frees the partly built certificate. Example: a validTime of 31536000
    // puts notAfter 365 days after from.
    bool ok = X509_set_version(cert.get(), X509_VERSION_3) && setRandomSerial(cert.get()) &&
              X509_set_subject_name(cert.get(), subjectName.get()) &&
              X509_set_issuer_name(cert.get(), issuerName.get()) &&
              X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &from) &&
              X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, info.validTime, &from) &&
              X509_set_pubkey(cert.get(), subjectPublicKey.pkey()) &&
              addConfExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
              addConfExtension(cert.get(), NID_key_usage,
                               "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,"
                               "keyCertSign") &&
              addConfExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth") &&
              addSubjectAltName(cert.get(), info) &&
              addKeyIdentifiers(cert.get(), subjectPublicKey.pkey(), issuerPrivateKey.pkey());
    // Sha1 selects SHA-1; any other value signs with SHA-256.
    const EVP_MD* md = hash == UaPkiSignatureHash::Sha1 ? EVP_sha1() : EVP_sha256();
    if (!ok || X509_sign(cert.get(), issuerPrivateKey.pkey(), md) <= 0)
        return;
    // Ownership moves to m_cert only after signing has succeeded.
    m_cert = cert.release();
}
