// The session object's share of the PKI store: the security settings of one connect.
#include "core/CPdOpcLogger.h"
#include "opcua/CPdOpcServerUa.h"
#include "opcua/PkiStore.h"
#include "opcua/SecuritySetup.h"
#include "platform/atl/Conversions.h"
#include "platform/kernel/files.h"

namespace {

bool FileExists(const std::string& path) {
    CA2W wide(path.c_str(), CP_UTF8);
    const DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void LogBlock(const char* second, const char* third) {
    g_Logger.Log(1, "*******************************************************\n");
    g_Logger.Log(1, second);
    g_Logger.Log(1, third);
    g_Logger.Log(1, "*******************************************************\n");
}

}  // namespace

OpcUa_StatusCode CPdOpcServerUa::setupSecurity(UaClientSdk::SessionSecurityInfo& security) {
    const std::string base = PkiBaseFolder();
    const std::string certPath = base + kPkiOwnCertsFolder + kPkiCertificateFile;
    const std::string keyPath = base + kPkiOwnPrivateFolder + kPkiPrivateKeyFile;
    m_strRejectedFolder = UaString(base + kPkiRejectedFolder);

    // One lock over the check, the recreation and the loading: two sessions that find the files missing at
    // the same moment make them once, and none loads a file that another is writing.
    std::lock_guard<std::recursive_mutex> guard(PkiFilesLock());
    if (!FileExists(certPath) || !FileExists(keyPath)) {
        g_Logger.Log(3, "Certificate not found - try autocreate\n");
        CreateOwnCertificate(UaString(base));
    }
    OpcUa_StatusCode status = InitializeCertificateStore(security, base + kPkiTrustedCrlFolder,
                                                         base + kPkiTrustedCertsFolder, base + kPkiIssuerCrlFolder,
                                                         base + kPkiIssuerCertsFolder);
    if (OpcUa_IsBad(status)) {
        LogBlock("** setupSecurity failed!\n", "** Could not initialize PKI\n");
        return status;
    }
    // A channel without security needs no private key (a password is encrypted with the server's public key):
    // it is not read at all then.
    const bool needsKey = m_strSecurityPolicy != uastack::kSecurityPolicyNone;
    status = LoadClientCertificate(security, certPath, keyPath, needsKey);
    // The files are there (see above): one that cannot be opened for want of descriptors is no certificate
    // problem, the connect says what it is.
    if (OpcUa_IsBad(status) && status != OpcUa_BadResourceUnavailable) {
        LogBlock("** setupSecurity failed! \n", "** Could not load Client certificate\n");
        return status;
    }
    return status;
}
