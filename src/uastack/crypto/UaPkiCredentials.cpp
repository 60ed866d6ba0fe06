/*
 * Loads a certificate file and a private key file, and fills out only when the key belongs to the
 * certificate. Clearing errno before each read lets a shortage of descriptors or memory be told
 * apart from a bad file.
 */
#include "uastack/crypto/UaPkiCredentials.h"

#include <openssl/err.h>

#include "uastack/crypto/UaResourceShortage.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

std::uint32_t uaLoadCertificate(const std::string& certificatePath, UaPkiCertificate& out)
{
    // The file readers leave the error of a failed open in errno.
    errno = 0;
    out = UaPkiCertificate::fromDERFile(certificatePath);
    if (out.isNull())
        return uaResourceShortage(errno) ? S::BadResourceUnavailable : S::BadCertificateInvalid;
    return S::Good;
}

std::uint32_t uaLoadCredentials(const std::string& certificatePath, const std::string& privateKeyPath,
                                UaPkiCredentials& out)
{
    // out is emptied first, so every early return leaves it empty.
    out = UaPkiCredentials();
    UaPkiCertificate certificate;
    const std::uint32_t read = uaLoadCertificate(certificatePath, certificate);
    if (S::isBad(read))
        return read;
    errno = 0;
    UaPkiRsaKeyPair key = UaPkiRsaKeyPair::fromPEMFile(privateKeyPath);
    if (!key.isValid())
        return uaResourceShortage(errno) ? S::BadResourceUnavailable : S::BadSecurityChecksFailed;
    // OpenSSL compares the certificate's public key with the key. Its error queue is cleared
    // whatever the answer, so a mismatch leaves nothing queued for later OpenSSL calls.
    bool matches = X509_check_private_key(certificate.x509(), key.pkey()) == 1;
    ERR_clear_error();
    if (!matches)
        return S::BadCertificateInvalid;
    out.certificate = std::move(certificate);
    out.privateKey = std::move(key);
    return S::Good;
}
