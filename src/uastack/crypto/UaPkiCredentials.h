// The client's own certificate and private key, loaded together for a connect.
#pragma once

#include <cstdint>
#include <string>

#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"

struct UaPkiCredentials {
    UaPkiCertificate certificate;
    UaPkiRsaKeyPair privateKey;
};

// Reads the DER certificate and the PEM key (no pass phrase); paths may use '\' or '/'. Good;
// BadCertificateInvalid when the certificate cannot be read or parsed, or the key does not belong to it;
// BadSecurityChecksFailed when the key cannot be read; BadResourceUnavailable when either file cannot be opened
// for want of descriptors or memory. On failure 'out' is left empty.
std::uint32_t uaLoadCredentials(const std::string& certificatePath, const std::string& privateKeyPath,
                                UaPkiCredentials& out);

// Reads the DER certificate alone: Good; BadCertificateInvalid when it cannot be read or parsed;
// BadResourceUnavailable when it cannot be opened for want of descriptors or memory.
std::uint32_t uaLoadCertificate(const std::string& certificatePath, UaPkiCertificate& out);
