// The gateway's PKI folder tree below its installation folder and its application instance certificate.
// Paths are in the device's form: backslash-separated, folders ending with a backslash.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "uastack/session/SessionSecurityInfo.h"
#include "uastack/types/UaString.h"

// Folders below the base folder, in the order in which they are made.
extern const char* const kPkiIssuerCertsFolder;   // "PKI\CA\issuers\certs\"
extern const char* const kPkiIssuerCrlFolder;     // "PKI\CA\issuers\crl\"
extern const char* const kPkiTrustedCertsFolder;  // "PKI\CA\trusted\certs\"
extern const char* const kPkiTrustedCrlFolder;    // "PKI\CA\trusted\crl\"
extern const char* const kPkiRejectedFolder;      // "PKI\CA\rejected\"
extern const char* const kPkiOwnCertsFolder;      // "PKI\CA\own\certs\"
extern const char* const kPkiOwnPrivateFolder;    // "PKI\CA\own\private\"
extern const char* const kPkiCertificateFile;     // "PdOpcUaClient.der"
extern const char* const kPkiPrivateKeyFile;      // "PdOpcUaClient.pem"

// Makes the PKI folders below baseFolder (UTF-8, ending with a backslash) and a new certificate and key,
// replacing the old ones. Always returns Good: a failed creation shows when a connect loads the files.
OpcUa_StatusCode CreateOwnCertificate(const UaString& baseFolder);
// What of the PKI tree below baseFolder (UTF-8, ending with a backslash) is not there, after CreateOwnCertificate
// failed to make it: the first missing store folder or certificate file (device form), or else the missing
// private key; empty when everything is there. `everyConnect` tells whether connects without security need the
// missing part too (the key is read only for secured ones).
std::string MissingPkiPart(const UaString& baseFolder, bool& everyConnect);
// Makes every folder along a path that ends with a backslash. Returns 0.
int CreateDirectoryChain(const std::wstring& path);
// The device name (registry value Name under HKLM\Ident); empty when it cannot be read.
std::wstring GetDeviceName();
// GetEndpoints at the URL; the server certificate of the endpoint with the security settings' policy and mode
// goes into the security settings (none when no endpoint has them). Returns the GetEndpoints status.
OpcUa_StatusCode GetServerCertificate(const UaString& endpointUrl, UaClientSdk::SessionSecurityInfo& security);
// Writes a server certificate that the store did not trust into folder (ending with a backslash), named by
// its thumbprint in upper-case hexadecimal followed by ".der", and removes the oldest ".der" files of the folder
// beyond RejectedCertificateLimit(). Good (path set), BadCertificateInvalid for bytes that are no certificate
// valid now or more than kUaMaxCertificateBytes (nothing written), BadInternalError when the file cannot be
// written.
OpcUa_StatusCode SaveRejectedCertificate(const UaByteString& der, UaString& path, const UaString& folder);

// How many rejected certificates the folder keeps: a server that presents a fresh certificate at every connect
// must not fill the storage. Read from the environment at start (LoadRejectedCertificateLimit); a value that
// is not a number within 1 to 10000 is logged and the default is used.
constexpr const char* kRejectedCertificatesVariable = "PDOPC_REJECTED_CERTIFICATES";
constexpr uint64_t kDefaultRejectedCertificates = 100;
void LoadRejectedCertificateLimit();
void SetRejectedCertificateLimit(uint64_t limit);
uint64_t RejectedCertificateLimit();

// The folder of the executable with a trailing backslash (UTF-8, device form): the base of the PKI tree.
std::string PkiBaseFolder();
// Held while the certificate files are checked, recreated or loaded, so that sessions connecting on several
// threads never see (or make) half-written files. CreateOwnCertificate holds it too (it is re-entrant).
std::recursive_mutex& PkiFilesLock();

// Test support: the base folder to use instead of the executable's (empty: the executable's again).
void PdSetPkiBaseFolder(const std::string& folder);
