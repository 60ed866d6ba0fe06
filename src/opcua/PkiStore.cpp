/*
 * Manages the on-disk PKI tree of the OPC UA client. It creates the store folders and a
 * self-signed certificate with its key, reports which part of the tree is missing, fetches the
 * server certificate of the matching endpoint, and stores rejected server certificates with a cap
 * on their number. Certificate creation and the saving of rejected certificates are serialized by
 * the re-entrant PkiFilesLock. The base folder comes from a test override when one is set,
 * otherwise from the executable's folder; the rejected-certificate cap is an atomic setting loaded
 * from the environment.
 */
#include "opcua/PkiStore.h"

#include <atomic>
#include <cwchar>

#include "core/CPdOpcLogger.h"
#include "platform/atl/Conversions.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/rix/RixSettings.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiFolder.h"
#include "uastack/discovery/UaDiscovery.h"

const char* const kPkiIssuerCertsFolder = "PKI\\CA\\issuers\\certs\\";
const char* const kPkiIssuerCrlFolder = "PKI\\CA\\issuers\\crl\\";
const char* const kPkiTrustedCertsFolder = "PKI\\CA\\trusted\\certs\\";
const char* const kPkiTrustedCrlFolder = "PKI\\CA\\trusted\\crl\\";
const char* const kPkiRejectedFolder = "PKI\\CA\\rejected\\";
const char* const kPkiOwnCertsFolder = "PKI\\CA\\own\\certs\\";
const char* const kPkiOwnPrivateFolder = "PKI\\CA\\own\\private\\";
const char* const kPkiCertificateFile = "PdOpcUaClient.der";
const char* const kPkiPrivateKeyFile = "PdOpcUaClient.pem";

namespace {

// 2048 bits rather than 1024: 1024-bit RSA keys are below today's minimum, and both supported policies
// accept 2048-bit keys.
constexpr int kKeyBits = 2048;
constexpr long kValiditySeconds = 157680000;  // 1825 days
// Longest prefix that CreateDirectoryChain looks at; backslashes beyond it are ignored.
constexpr size_t kMaxDirectoryPath = 255;

std::mutex g_baseLock;
// Guarded by g_baseLock; empty means no override is set.
std::string g_baseOverride;
// Atomic because connects on several threads read the cap while it may be set.
std::atomic<uint64_t> g_rejectedLimit{kDefaultRejectedCertificates};

// A conversion that yields a null buffer gives an empty string instead of constructing from null.
std::wstring Wide(const std::string& utf8) {
    CA2W wide(utf8.c_str(), CP_UTF8);
    return static_cast<LPCWSTR>(wide) ? std::wstring(static_cast<LPCWSTR>(wide)) : std::wstring();
}

// UTF-8 for the certificate's UTF8String entries; a name that does not convert is empty.
std::string Utf8(const std::wstring& wide) {
    return std::string(CW2A(wide.c_str(), CP_UTF8));
}

OpcUa_StatusCode CreateOwnCertificateLocked(const std::string& base) {
    // CreateDirectoryChain always returns 0, so its result is not looked at; anything not made
    // shows later, when the files are written or loaded.
    for (const char* folder : {kPkiIssuerCertsFolder, kPkiIssuerCrlFolder, kPkiTrustedCertsFolder,
                               kPkiTrustedCrlFolder, kPkiRejectedFolder, kPkiOwnCertsFolder, kPkiOwnPrivateFolder})
        CreateDirectoryChain(Wide(base + folder));
    const std::string certPath = base + kPkiOwnCertsFolder + kPkiCertificateFile;
    const std::string keyPath = base + kPkiOwnPrivateFolder + kPkiPrivateKeyFile;

    // The device name fills the domain component, the application URI and the DNS name; an empty
    // name gives the URI "urn:".
    const std::string device = Utf8(GetDeviceName());
    UaPkiIdentity identity;
    identity.domainComponent = device;
    identity.country = "DE";
    identity.state = "KSV";
    identity.locality = "Brenvik";
    identity.organization = "Morvane";
    identity.organizationUnit = "Ua";
    identity.commonName = "PdOpcUaClient";
    UaPkiCertificateInfo info;
    info.uri = "urn:" + device;
    info.dnsNames.push_back(device);
    info.validTime = kValiditySeconds;

    UaPkiRsaKeyPair keys(kKeyBits, 65537);
    // The old key and certificate are deleted before the new ones are written, so a failed write
    // leaves the file missing rather than an older file that no longer matches.
    DeleteFileW(Wide(keyPath).c_str());
    keys.toPEMFile(keyPath);
    DeleteFileW(Wide(certPath).c_str());
    // Subject and issuer are the same identity and key pair, which makes the certificate
    // self-signed.
    UaPkiCertificate certificate(info, identity, keys, identity, keys);
    certificate.toDERFile(certPath);
    return OpcUa_Good;
}

}  // namespace

std::recursive_mutex& PkiFilesLock() {
    static std::recursive_mutex lock;
    return lock;
}

OpcUa_StatusCode CreateOwnCertificate(const UaString& baseFolder) {
    // Holding the lock over the whole creation keeps connecting sessions from loading a
    // half-written pair.
    std::lock_guard<std::recursive_mutex> guard(PkiFilesLock());
    try {
        return CreateOwnCertificateLocked(baseFolder.str());
    } catch (...) {
        return OpcUa_Good;  // what could not be made shows when a connect loads the files
    }
}

std::string MissingPkiPart(const UaString& baseFolder, bool& everyConnect) {
    const std::string base = baseFolder.str();
    auto there = [](const std::string& path, bool folder) {
        const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        // A path of the wrong kind counts as missing, for example a file where a folder is
        // expected.
        return attributes != INVALID_FILE_ATTRIBUTES && bool(attributes & FILE_ATTRIBUTE_DIRECTORY) == folder;
    };
    // everyConnect stays true through the store folders and the certificate and is cleared just
    // before the key check, so it is false only when the key alone is missing.
    everyConnect = true;
    // Checked in this order, so when both the trusted CRL folder and the issuer certificate folder
    // are missing, the trusted CRL folder is reported.
    for (const char* folder : {kPkiTrustedCrlFolder, kPkiTrustedCertsFolder, kPkiIssuerCrlFolder,
                               kPkiIssuerCertsFolder})
        if (!there(base + folder, true)) return base + folder;
    const std::string certPath = base + kPkiOwnCertsFolder + kPkiCertificateFile;
    if (!there(certPath, false)) return certPath;
    everyConnect = false;
    const std::string keyPath = base + kPkiOwnPrivateFolder + kPkiPrivateKeyFile;
    if (!there(keyPath, false)) return keyPath;
    return std::string();
}

int CreateDirectoryChain(const std::wstring& path) {
    const size_t length = std::min(path.size(), kMaxDirectoryPath);
    for (size_t i = 0; i < length; ++i) {
        if (path[i] != L'\\') continue;
        const std::wstring prefix = path.substr(0, i + 1);
        if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        // An existing or refused prefix lets the walk go on; any other error stops it.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) break;
    }
    return 0;
}

std::wstring GetDeviceName() {
    HKEY key = nullptr;
    // A missing key or value gives an empty name.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Ident", 0, KEY_READ, &key) != ERROR_SUCCESS) return std::wstring();
    WCHAR buffer[130] = {};  // 260 bytes on the device: 129 characters and the NUL
    DWORD bytes = sizeof buffer;
    DWORD type = 0;
    LONG result = RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::wstring();
    // bytes is what the registry reported, so it is clipped to the buffer; the name then ends at
    // the first NUL within it, which also drops the terminator.
    const size_t units = std::min<size_t>(bytes / sizeof(WCHAR), sizeof buffer / sizeof(WCHAR));
    size_t end = 0;
    while (end < units && buffer[end] != 0) ++end;
    return std::wstring(buffer, end);
}

OpcUa_StatusCode GetServerCertificate(const UaString& endpointUrl, UaClientSdk::SessionSecurityInfo& security) {
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 10000;
    UaEndpointDescriptions endpoints;
    UaStatus status = discovery.getEndpoints(settings, endpointUrl, security, endpoints);
    if (status.isBad()) return status.code();
    // The certificate of the endpoint that the connect will use: another endpoint may carry another certificate.
    for (const UaEndpointDescription& endpoint : endpoints)
        if (endpoint.SecurityPolicyUri == security.sSecurityPolicy &&
            endpoint.SecurityMode == security.messageSecurityMode) {
            security.serverCertificate = endpoint.ServerCertificate;
            break;
        }
    // When no endpoint matches, serverCertificate keeps whatever it held, and the GetEndpoints
    // status is still returned.
    return status.code();
}

OpcUa_StatusCode SaveRejectedCertificate(const UaByteString& der, UaString& path, const UaString& folder) {
    // The size is checked before parsing, so oversized bytes are never parsed.
    if (static_cast<size_t>(der.size()) > kUaMaxCertificateBytes) return OpcUa_BadCertificateInvalid;
    UaPkiCertificate certificate = UaPkiCertificate::fromDER(der.data(), static_cast<size_t>(der.size()));
    if (!certificate.isTimeValid()) return OpcUa_BadCertificateInvalid;
    // Naming by thumbprint makes a repeated certificate overwrite its own file instead of adding
    // another.
    const std::string name = certificate.thumbprintHex() + ".der";
    const std::string target = folder.str() + name;
    // Sessions connect on several threads: the write and the count of the folder go together.
    std::lock_guard<std::recursive_mutex> guard(PkiFilesLock());
    if (certificate.toDERFile(target) != 0) return OpcUa_BadInternalError;
    // The trim runs after the write and under the same lock, so its count includes the file just
    // written.
    uaTrimFolder(folder.str(), ".der", static_cast<size_t>(RejectedCertificateLimit()), name);
    path = UaString(target);
    return OpcUa_Good;
}

void LoadRejectedCertificateLimit() {
    uint64_t limit = kDefaultRejectedCertificates;
    // Each problem reported for the variable is logged before the limit is stored.
    for (const std::string& problem : RixNumberSettings({{kRejectedCertificatesVariable, 1, 10000, limit}}))
        g_Logger.Log(1, "%s", problem.c_str());
    SetRejectedCertificateLimit(limit);
}

void SetRejectedCertificateLimit(uint64_t limit) { g_rejectedLimit.store(limit); }

uint64_t RejectedCertificateLimit() { return g_rejectedLimit.load(); }

std::string PkiBaseFolder() {
    {
        std::lock_guard<std::mutex> guard(g_baseLock);
        // The override is returned as a copy taken under the lock, so a concurrent
        // PdSetPkiBaseFolder cannot change it mid-return.
        if (!g_baseOverride.empty()) return g_baseOverride;
    }
    WCHAR module[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, module, 260);
    // The path is cut to at most 259 characters, and everything after its last backslash is
    // dropped: C:\app\gw.exe gives C:\app\, and a path without any backslash gives a single
    // backslash.
    std::wstring path(module, std::min<DWORD>(n, 259));
    const size_t slash = path.rfind(L'\\');
    path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    return Utf8(path) + "\\";
}

void PdSetPkiBaseFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_baseLock);
    g_baseOverride = folder;
}
