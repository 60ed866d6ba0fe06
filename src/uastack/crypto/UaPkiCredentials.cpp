#include "uastack/crypto/UaPkiCredentials.h"

#include <openssl/err.h>

#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

std::uint32_t uaLoadCredentials(const std::string& certificatePath, const std::string& privateKeyPath,
                                UaPkiCredentials& out)
{
    out = UaPkiCredentials();
    UaPkiCertificate certificate = UaPkiCertificate::fromDERFile(certificatePath);
    if (certificate.isNull())
        return S::BadCertificateInvalid;
    UaPkiRsaKeyPair key = UaPkiRsaKeyPair::fromPEMFile(privateKeyPath);
    if (!key.isValid())
        return S::BadSecurityChecksFailed;
    bool matches = X509_check_private_key(certificate.x509(), key.pkey()) == 1;
    ERR_clear_error();
    if (!matches)
        return S::BadCertificateInvalid;
    out.certificate = std::move(certificate);
    out.privateKey = std::move(key);
    return S::Good;
}
