// The gateway's PKI folder tree below its installation folder and its application instance certificate.
#pragma once

#include <string>

#include "uastack/session/SessionSecurityInfo.h"
#include "uastack/types/UaString.h"

// Makes the PKI folders below baseFolder (which ends with a backslash) and a new certificate and key.
OpcUa_StatusCode CreateOwnCertificate(const UaString& baseFolder);
// Makes every folder along a path that ends with a backslash. Returns 0.
int CreateDirectoryChain(const std::wstring& path);
// The device name (registry value Name under HKLM\Ident); empty when it cannot be read.
std::wstring GetDeviceName();
// GetEndpoints at the URL; the first endpoint's server certificate goes into the security settings.
OpcUa_StatusCode GetServerCertificate(const UaString& endpointUrl, UaClientSdk::SessionSecurityInfo& security);
// Writes a server certificate that the store did not trust into folder (ending with a backslash), named by
// its thumbprint.
OpcUa_StatusCode SaveRejectedCertificate(const UaByteString& der, UaString& path, const UaString& folder);
