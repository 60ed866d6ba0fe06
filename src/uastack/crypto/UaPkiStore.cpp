#include "uastack/crypto/UaPkiStore.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "uastack/crypto/OpenSslPtr.h"
#include "uastack/crypto/UaNativePath.h"
#include "uastack/crypto/UaPkiFolder.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// Failures in the order in which they decide the result (lower wins).
enum Rank { Invalid, PolicyCheck, Untrusted, Use, IssuerUse, Time, IssuerTime, Revoked, IssuerRevoked,
            RevocationUnknown, IssuerRevocationUnknown, NoFailure };

const std::uint32_t rankStatus[] = {
    S::BadCertificateInvalid,       S::BadCertificatePolicyCheckFailed,  S::BadCertificateUntrusted,
    S::BadCertificateUseNotAllowed, S::BadCertificateIssuerUseNotAllowed, S::BadCertificateTimeInvalid,
    S::BadCertificateIssuerTimeInvalid, S::BadCertificateRevoked,     S::BadCertificateIssuerRevoked,
    S::BadCertificateRevocationUnknown, S::BadCertificateIssuerRevocationUnknown, S::Good};

// Below these the security policies refuse a certificate: RSA keys of fewer bits, signatures whose hash
// gives fewer bits of security than SHA-1 (MD5 and older).
constexpr int kMinKeyBits = 1024;
constexpr int kMinSignatureSecurityBits = 63;

bool isWeak(X509* cert)
{
    EVP_PKEY* key = X509_get0_pubkey(cert);
    int securityBits = 0;
    if (!key || EVP_PKEY_get_bits(key) < kMinKeyBits)
        return true;
    return X509_get_signature_info(cert, nullptr, nullptr, &securityBits, nullptr) != 1 ||
           securityBits < kMinSignatureSecurityBits;
}

// A server's own certificate is no CA, and where it limits its uses they include signing, key encipherment and
// server authentication.
bool fitsServerUse(X509* cert)
{
    const std::uint32_t flags = X509_get_extension_flags(cert);
    if (flags & EXFLAG_CA)
        return false;
    const std::uint32_t needed = KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT;
    if ((flags & EXFLAG_KUSAGE) && (X509_get_key_usage(cert) & needed) != needed)
        return false;
    return !(flags & EXFLAG_XKUSAGE) || (X509_get_extended_key_usage(cert) & XKU_SSL_SERVER);
}

bool hasCrlOf(X509* issuer, const std::vector<UaX509CrlPtr>& crls)
{
    for (const UaX509CrlPtr& crl : crls)
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) == 0)
            return true;
    return false;
}

// Checks of the chain that the store context does not make: weak keys and hashes, the leaf's uses, and a
// revocation list for every CA of the chain (a CA whose list is missing leaves revocation unknown).
Rank chainFindings(STACK_OF(X509)* chain, const std::vector<UaX509CrlPtr>& crls)
{
    Rank worst = NoFailure;
    const int n = chain ? sk_X509_num(chain) : 0;
    for (int i = 0; i < n; ++i) {
        X509* cert = sk_X509_value(chain, i);
        Rank rank = NoFailure;
        if (isWeak(cert))
            rank = PolicyCheck;
        else if (i == 0 && !fitsServerUse(cert))
            rank = Use;
        else if (i + 1 < n && !hasCrlOf(sk_X509_value(chain, i + 1), crls))
            rank = i == 0 ? RevocationUnknown : IssuerRevocationUnknown;
        if (rank < worst)
            worst = rank;
    }
    return worst;
}

Rank rankOf(int error, int depth)
{
    bool leaf = depth == 0;
    switch (error) {
    // A missing revocation list is judged by chainFindings, which knows which CAs the chain has.
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        return NoFailure;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        return Untrusted;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_PURPOSE:
        return IssuerUse;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return leaf ? Time : IssuerTime;
    case X509_V_ERR_CERT_REVOKED:
        return leaf ? Revoked : IssuerRevoked;
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
        return leaf ? RevocationUnknown : IssuerRevocationUnknown;
    default:
        // Bad signatures, undecodable fields, unhandled critical extensions and whatever else.
        return Invalid;
    }
}

struct Findings {
    Rank worst = NoFailure;
};

int collectFailure(int ok, X509_STORE_CTX* ctx)
{
    if (ok)
        return 1;
    auto* findings = static_cast<Findings*>(X509_STORE_CTX_get_app_data(ctx));
    Rank rank = rankOf(X509_STORE_CTX_get_error(ctx), X509_STORE_CTX_get_error_depth(ctx));
    if (findings && rank < findings->worst)
        findings->worst = rank;
    // Go on, so that every check runs and the most important failure decides.
    return 1;
}

bool isFolder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(uaNativePath(path), ec);
}

struct X509StackRef {
    STACK_OF(X509)* stack = sk_X509_new_null();
    ~X509StackRef() { sk_X509_free(stack); } // the certificates belong to their vectors
};

} // namespace

std::uint32_t UaPkiStore::open(const std::string& trustedCrlFolder, const std::string& trustedCertFolder,
                               const std::string& issuerCrlFolder, const std::string& issuerCertFolder)
{
    m_open = false;
    const std::string* folders[] = {&trustedCrlFolder, &trustedCertFolder, &issuerCrlFolder, &issuerCertFolder};
    for (const std::string* folder : folders) {
        if (folder->empty())
            return S::BadInvalidArgument;
        if (!isFolder(*folder))
            return S::BadConfigurationError;
    }
    m_trustedCrls = trustedCrlFolder;
    m_trustedCerts = trustedCertFolder;
    m_issuerCrls = issuerCrlFolder;
    m_issuerCerts = issuerCertFolder;
    m_open = true;
    return S::Good;
}

std::uint32_t UaPkiStore::validate(const UaBytes& derChain) const
{
    return validate(derChain.data(), derChain.size());
}

std::uint32_t UaPkiStore::validate(const unsigned char* der, size_t length) const
{
    if (!m_open)
        return S::BadConfigurationError;
    std::vector<UaPkiCertificate> chain = UaPkiCertificate::chainFromDER(der, length);
    if (chain.empty())
        return S::BadCertificateInvalid;

    // A folder that could not be read whole would make a trusted certificate look untrusted, or a revoked one
    // look good: without descriptors or memory nothing is decided.
    bool resourcesShort = false;
    std::vector<UaX509Ptr> trusted = uaLoadFolderCertificates(m_trustedCerts, &resourcesShort);
    std::vector<UaX509Ptr> issuers = uaLoadFolderCertificates(m_issuerCerts, &resourcesShort);
    std::vector<UaX509CrlPtr> crls = uaLoadFolderCrls(m_trustedCrls, &resourcesShort);
    for (UaX509CrlPtr& crl : uaLoadFolderCrls(m_issuerCrls, &resourcesShort))
        crls.push_back(std::move(crl));
    if (resourcesShort)
        return S::BadResourceUnavailable;

    UaX509StorePtr store(X509_STORE_new());
    UaX509StoreCtxPtr ctx(X509_STORE_CTX_new());
    X509StackRef untrusted;
    if (!store || !ctx || !untrusted.stack)
        return S::BadOutOfMemory;
    for (const UaX509Ptr& cert : trusted)
        X509_STORE_add_cert(store.get(), cert.get()); // a duplicate is refused, which is fine
    for (const UaX509CrlPtr& crl : crls)
        X509_STORE_add_crl(store.get(), crl.get());
    // A trusted certificate need not be a self-signed root: trusting the peer's own certificate or any CA of
    // its chain is enough. Revocation lists are checked for every certificate of the chain that has one.
    // The signature of a self-signed trusted certificate is checked too, or a certificate whose content was
    // altered after it was trusted would still count.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL |
                                          X509_V_FLAG_CHECK_SS_SIGNATURE);
    for (size_t i = 1; i < chain.size(); ++i)
        sk_X509_push(untrusted.stack, chain[i].x509());
    for (const UaX509Ptr& cert : issuers)
        sk_X509_push(untrusted.stack, cert.get());

    Findings findings;
    if (X509_STORE_CTX_init(ctx.get(), store.get(), chain.front().x509(), untrusted.stack) != 1)
        return S::BadInternalError;
    X509_STORE_CTX_set_app_data(ctx.get(), &findings);
    X509_STORE_CTX_set_verify_cb(ctx.get(), collectFailure);
    int verified = X509_verify_cert(ctx.get());
    ERR_clear_error();
    if (verified != 1 && findings.worst == NoFailure)
        return S::BadCertificateInvalid; // verification stopped without naming a reason
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
    Rank worst = findings.worst;
    Rank more = built ? chainFindings(built, crls) : isWeak(chain.front().x509()) ? PolicyCheck : NoFailure;
    return rankStatus[more < worst ? more : worst];
}

std::uint32_t UaPkiStore::validate(const UaBytes& derChain, const OverrideCallback& mayOverride) const
{
    std::uint32_t status = validate(derChain);
    if (S::isBad(status) && mayOverride && mayOverride(UaPkiCertificate::fromDER(derChain), status))
        return S::Good;
    return status;
}
