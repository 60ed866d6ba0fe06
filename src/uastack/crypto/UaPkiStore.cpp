#include "uastack/crypto/UaPkiStore.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "uastack/crypto/OpenSslPtr.h"
#include "uastack/crypto/UaNativePath.h"
#include "uastack/crypto/UaPkiFolder.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

// Failures in the order in which they decide the result (lower wins).
enum Rank { Invalid, Untrusted, IssuerUse, Time, IssuerTime, Revoked, IssuerRevoked, RevocationUnknown,
            IssuerRevocationUnknown, NoFailure };

const std::uint32_t rankStatus[] = {
    S::BadCertificateInvalid,       S::BadCertificateUntrusted,        S::BadCertificateIssuerUseNotAllowed,
    S::BadCertificateTimeInvalid,   S::BadCertificateIssuerTimeInvalid, S::BadCertificateRevoked,
    S::BadCertificateIssuerRevoked, S::BadCertificateRevocationUnknown, S::BadCertificateIssuerRevocationUnknown,
    S::Good};

Rank rankOf(int error, int depth)
{
    bool leaf = depth == 0;
    switch (error) {
    // No revocation list for a certificate: most trust lists carry none, so that is no failure.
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

    std::vector<UaX509Ptr> trusted = uaLoadFolderCertificates(m_trustedCerts);
    std::vector<UaX509Ptr> issuers = uaLoadFolderCertificates(m_issuerCerts);
    std::vector<UaX509CrlPtr> crls = uaLoadFolderCrls(m_trustedCrls);
    for (UaX509CrlPtr& crl : uaLoadFolderCrls(m_issuerCrls))
        crls.push_back(std::move(crl));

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
    X509_STORE_set_flags(store.get(),
                         X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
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
    return rankStatus[findings.worst];
}

std::uint32_t UaPkiStore::validate(const UaBytes& derChain, const OverrideCallback& mayOverride) const
{
    std::uint32_t status = validate(derChain);
    if (S::isBad(status) && mayOverride && mayOverride(UaPkiCertificate::fromDER(derChain), status))
        return S::Good;
    return status;
}
