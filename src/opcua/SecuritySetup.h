// What a connect's security settings need from the certificate layer: the folder store that validates the
// server certificate, and the client certificate and key read from their files.
#pragma once

#include <string>

#include "uastack/session/SessionSecurityInfo.h"

// Opens the folder store (trusted CRLs, trusted certificates, issuer CRLs, issuer certificates) and makes
// it the validator of the server certificate. Good, or the store's failure (nothing changed).
OpcUa_StatusCode InitializeCertificateStore(UaClientSdk::SessionSecurityInfo& security,
                                            const std::string& trustedCrlFolder,
                                            const std::string& trustedCertFolder,
                                            const std::string& issuerCrlFolder,
                                            const std::string& issuerCertFolder);

// Reads the DER certificate and, when withKey, its PEM key (no pass phrase) into the security settings: the
// certificate as DER, the key parsed (its text never stays in memory). Good, or the failure of reading either
// (nothing changed): BadResourceUnavailable when a file cannot be opened for want of descriptors or memory.
OpcUa_StatusCode LoadClientCertificate(UaClientSdk::SessionSecurityInfo& security, const std::string& certificatePath,
                                       const std::string& privateKeyPath, bool withKey = true);
