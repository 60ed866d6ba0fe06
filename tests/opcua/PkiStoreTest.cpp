// The PKI folders, the application certificate, rejected server certificates and what a connect does with
// them.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/CPdOpcLogger.h"
#include "core/PdOpcErrorCode.h"
#include "opcua/GatewayFixture.h"
#include "support/Files.h"
#include "support/GatewayIdentity.h"
#include "support/TcpRelay.h"
#include "support/Wait.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiCredentials.h"
#include "uastack/discovery/UaDiscovery.h"

namespace pdtest {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Paths are relative to the PKI root and are resolved through PkiFile.
const char* const kCert = "PKI/CA/own/certs/PdOpcUaClient.der";
const char* const kKey = "PKI/CA/own/private/PdOpcUaClient.pem";
const char* const kBasic256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";

// The error_code overload makes a missing folder give an empty list instead of throwing.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

// Subject and issuer are the same identity and the same fresh 1024-bit key pair signs the
// certificate. validTime is added to validFrom, so SelfSigned(now − 864000, 86400) ends nine days
// before now.
UaPkiCertificate SelfSigned(std::time_t validFrom, long validTime) {
    UaPkiRsaKeyPair keys(1024);
    UaPkiIdentity id;
    id.commonName = "server";
    UaPkiCertificateInfo info;
    info.uri = "urn:server";
    info.validFrom = validFrom;
    info.validTime = validTime;
    return UaPkiCertificate(info, id, keys, id, keys);
}

// Copies the DER bytes into the UaByteString form that SaveRejectedCertificate takes.
UaByteString Der(const UaPkiCertificate& c) {
    const UaBytes der = c.toDER();
    return UaByteString(der.data(), der.size());
}

class PkiStoreTest : public GatewayTest {};

TEST_F(PkiStoreTest, CreatesTheFoldersAndASelfSignedCertificateForTheDevice) {
    // base is the root under which all seven folders below must exist after creation.
    EXPECT_EQ(CreateOwnCertificate(UaString(base)), OpcUa_Good);
    for (const char* folder : {"PKI/CA/issuers/certs", "PKI/CA/issuers/crl", "PKI/CA/trusted/certs", "PKI/CA/trusted/crl",
                               "PKI/CA/rejected", "PKI/CA/own/certs", "PKI/CA/own/private"})
        EXPECT_TRUE(fs::is_directory(PkiFile(folder))) << folder;

    const UaPkiCertificate cert = UaPkiCertificate::fromDERFile(PkiFile(kCert));
    ASSERT_FALSE(cert.isNull());
    // PLC01 is the device name that the fixture's registry supplies.
    const UaPkiIdentity expected = GatewayCertificateIdentity("PLC01");
    EXPECT_TRUE(cert.subject() == expected);
    EXPECT_TRUE(cert.issuer() == expected);
    EXPECT_TRUE(cert.isSelfSigned());
    EXPECT_EQ(cert.subjectAltNameUri(), "urn:PLC01");
    EXPECT_EQ(cert.dnsNames(), std::vector<std::string>{"PLC01"});
    EXPECT_TRUE(cert.ipAddresses().empty());
    EXPECT_EQ(cert.validTo() - cert.validFrom(), 157680000);
    // validFrom must lie within a minute of now, which allows for the time the test itself takes.
    EXPECT_LE(std::abs(cert.validFrom() - std::time(nullptr)), 60);

    UaPkiCredentials credentials;
    EXPECT_EQ(uaLoadCredentials(PkiFile(kCert), PkiFile(kKey), credentials), OpcUa_Good) << "key and certificate pair";
    // The private key file must be readable and writable by its owner only.
    struct stat st {};
    ASSERT_EQ(stat(PkiFile(kKey).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Every creation replaces both with new ones.
    EXPECT_EQ(CreateOwnCertificate(UaString(base)), OpcUa_Good);
    // A different thumbprint shows the certificate was generated anew, and the following load
    // shows the key was replaced along with it.
    EXPECT_NE(UaPkiCertificate::fromDERFile(PkiFile(kCert)).thumbprintHex(), cert.thumbprintHex());
    EXPECT_EQ(uaLoadCredentials(PkiFile(kCert), PkiFile(kKey), credentials), OpcUa_Good);
}

TEST_F(PkiStoreTest, DeviceNameComesFromTheRegistryAndIsEmptyWithoutIt) {
    EXPECT_EQ(GetDeviceName(), L"PLC01");
    // Points at a registry file without the Ident entry, so no device name can be read.
    PdSetRegistryFilePath(dir.File("empty-registry.ini"));
    EXPECT_EQ(GetDeviceName(), L"");
    EXPECT_EQ(CreateOwnCertificate(UaString(base)), OpcUa_Good);
    const UaPkiCertificate cert = UaPkiCertificate::fromDERFile(PkiFile(kCert));
    ASSERT_FALSE(cert.isNull());
    // With an empty name the URI is only the "urn:" prefix, and creation still succeeds.
    EXPECT_EQ(cert.subjectAltNameUri(), "urn:");
}

// The name as a user writes it into registry.ini goes whole into the subject and the subjectAltName; one that
// does not fit the 260-byte buffer of the device (130 characters and more) is not read at all.
TEST_F(PkiStoreTest, DeviceNameOfTheRegistryFileGoesWholeIntoTheCertificate) {
    // 129 characters is the longest name that is read. At 130 GetDeviceName returns empty and the
    // certificate gets the bare prefix.
    const struct {
        std::string written, expected;
    } cases[] = {
        {"PLC01", "PLC01"},
        {"demo", "demo"},
        {"A", "A"},
        {std::string(129, 'n'), std::string(129, 'n')},
        {std::string(130, 'n'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string file = dir.File("ident.ini");
        // Writes a registry export with the Name value under HKEY_LOCAL_MACHINE\Ident, the form
        // PdSetRegistryFilePath reads.
        WriteFileBytes(file, "[HKEY_LOCAL_MACHINE\\Ident]\n\"Name\"=\"" + c.written + "\"\n");
        PdSetRegistryFilePath(file);
        EXPECT_EQ(GetDeviceName(), Widen(c.expected));
        ASSERT_EQ(CreateOwnCertificate(UaString(base)), OpcUa_Good);
        const UaPkiCertificate cert = UaPkiCertificate::fromDERFile(PkiFile(kCert));
        ASSERT_FALSE(cert.isNull());
        EXPECT_EQ(cert.subjectAltNameUri(), "urn:" + c.expected);
        // An empty name leaves nothing to compare in the subject or the DNS names.
        if (c.expected.empty()) continue;
        // Printing domainComponent on failure shows which part of the identity came out wrong.
        EXPECT_TRUE(cert.subject() == GatewayCertificateIdentity(c.expected)) << cert.subject().domainComponent;
        EXPECT_EQ(cert.dnsNames(), std::vector<std::string>{c.expected});
    }
}

TEST_F(PkiStoreTest, FolderChainsAreMadeOnceAndExistingOnesStayAsTheyAre) {
    // A backslash-separated path that ends with a separator, so every level, including c, is a
    // folder to create.
    const std::wstring chain = Widen(base) + L"a\\b\\c\\";
    EXPECT_EQ(CreateDirectoryChain(chain), 0);
    ASSERT_TRUE(fs::is_directory(dir.Path() + "/a/b/c"));
    WriteFileBytes(dir.File("a/b/keep"), "x");
    // A second call on the existing chain still returns 0 and leaves the file inside untouched.
    EXPECT_EQ(CreateDirectoryChain(chain), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("a/b/keep")), "x");
    // Without a trailing separator the last component is not created, yet the call still returns
    // 0.
    EXPECT_EQ(CreateDirectoryChain(Widen(base) + L"no-trailing-separator"), 0);
    EXPECT_FALSE(fs::exists(dir.Path() + "/no-trailing-separator"));
}

TEST_F(PkiStoreTest, RejectedCertificatesAreNamedByTheirThumbprintAndOnlyWhenValid) {
    CreateDirectoryChain(Widen(base + "rejected\\"));
    // The folder argument ends in a backslash, and the saved path is this folder with the file
    // name appended.
    const UaString folder(base + "rejected\\");
    const UaPkiCertificate valid = SelfSigned(0, 3600);
    UaString path;
    ASSERT_EQ(SaveRejectedCertificate(Der(valid), path, folder), OpcUa_Good);
    // Saving the same certificate twice leaves one file, because the name comes from its
    // thumbprint.
    ASSERT_EQ(SaveRejectedCertificate(Der(valid), path, folder), OpcUa_Good);
    const std::string name = valid.thumbprintHex() + ".der";
    EXPECT_EQ(FilesIn(dir.Path() + "/rejected"), std::vector<std::string>{name});
    EXPECT_EQ(path.str(), base + "rejected\\" + name);
    // The name is 40 uppercase hex digits plus ".der", 44 characters in all.
    ASSERT_EQ(name.size(), 44u);
    for (size_t i = 0; i < 40; ++i) EXPECT_TRUE(std::isdigit(name[i]) || (name[i] >= 'A' && name[i] <= 'F')) << name;

    // A failed save must leave the out path as it was.
    UaString untouched("unchanged");
    // Valid from ten days ago for one day, so it expired nine days before now.
    const UaPkiCertificate expired = SelfSigned(std::time(nullptr) - 10 * 86400, 86400);
    EXPECT_EQ(SaveRejectedCertificate(Der(expired), untouched, folder), OpcUa_BadCertificateInvalid);
    const OpcUa_Byte garbage[] = {1, 2, 3};
    // Three bytes that are not DER get the same status as an expired certificate.
    EXPECT_EQ(SaveRejectedCertificate(UaByteString(garbage, 3), untouched, folder), OpcUa_BadCertificateInvalid);
    EXPECT_EQ(untouched.str(), "unchanged");
    EXPECT_EQ(FilesIn(dir.Path() + "/rejected").size(), 1u);
    // A folder that does not exist gives an internal error, distinct from an invalid certificate.
    EXPECT_EQ(SaveRejectedCertificate(Der(valid), untouched, UaString(base + "missing\\")), OpcUa_BadInternalError);
}

// A certificate of more bytes than any real one is neither parsed nor kept, however valid it is.
TEST_F(PkiStoreTest, ARejectedCertificateLargerThan64KiBIsNotKept) {
    CreateDirectoryChain(Widen(base + "rejected\\"));
    const UaString folder(base + "rejected\\");
    // One key pair and one identity serve every attempt, so only the added DNS names make the
    // certificate grow.
    UaPkiRsaKeyPair keys(1024);
    UaPkiIdentity id;
    id.commonName = "server";
    UaPkiCertificateInfo info;
    info.uri = "urn:server";
    info.validTime = 3600;
    // Names of 60 characters until the certificate passes the bound; one name fewer and it is kept.
    UaPkiCertificate large, largestKept;
    // large starts null, and each pass keeps the previous certificate in largestKept. When the
    // loop ends, large is the first certificate over kUaMaxCertificateBytes and largestKept is the
    // last one at or below it.
    while (large.isNull() || large.toDER().size() <= kUaMaxCertificateBytes) {
        largestKept = large;
        // Each name is "host" plus its index, 50 n's and ".example". The index keeps the names
        // distinct.
        info.dnsNames.push_back("host" + std::to_string(info.dnsNames.size()) + std::string(50, 'n') + ".example");
        large = UaPkiCertificate(info, id, keys, id, keys);
        ASSERT_FALSE(large.isNull());
    }
    UaString path("unchanged");
    EXPECT_EQ(SaveRejectedCertificate(Der(large), path, folder), OpcUa_BadCertificateInvalid);
    EXPECT_EQ(path.str(), "unchanged");
    EXPECT_TRUE(FilesIn(dir.Path() + "/rejected").empty());
    // If the very first certificate were already over the bound, largestKept would still be null.
    ASSERT_FALSE(largestKept.isNull());
    EXPECT_EQ(SaveRejectedCertificate(Der(largestKept), path, folder), OpcUa_Good);
    EXPECT_EQ(FilesIn(dir.Path() + "/rejected"), std::vector<std::string>{largestKept.thumbprintHex() + ".der"});
}

// The folder keeps the newest rejected certificates: the oldest ".der" files go first, never the one just
// written (even when its time stamp lies behind), and other files stay.
TEST_F(PkiStoreTest, TheRejectedFolderKeepsTheNewestCertificatesWithinItsBound) {
    CreateDirectoryChain(Widen(base + "rejected\\"));
    const std::string rejected = dir.Path() + "/rejected/";
    const UaString folder(base + "rejected\\");
    // Allows three ".der" files in the folder.
    SetRejectedCertificateLimit(3);
    // Four older files, each an hour newer than the one before; a note of the administrator's.
    const auto now = fs::file_time_type::clock::now();
    const char* const older[] = {"A1.der", "B2.der", "C3.der", "D4.der"};
    for (int i = 0; i < 4; ++i) {
        WriteFileBytes(rejected + older[i], "old");
        // The stamps come out as A1 10 h old, B2 9 h, C3 8 h and D4 7 h.
        fs::last_write_time(rejected + older[i], now - std::chrono::hours(10 - i));
    }
    WriteFileBytes(rejected + "note.txt", "kept");
    // note.txt is older than every certificate but is not a ".der" file, so it must survive.
    fs::last_write_time(rejected + "note.txt", now - std::chrono::hours(100));

    const UaPkiCertificate fresh = SelfSigned(0, 3600);
    UaString path;
    // After this save there are five ".der" files against a limit of three. A1 and B2, the oldest,
    // are removed.
    ASSERT_EQ(SaveRejectedCertificate(Der(fresh), path, folder), OpcUa_Good);
    std::vector<std::string> names = FilesIn(rejected);
    std::sort(names.begin(), names.end());
    const std::string freshName = fresh.thumbprintHex() + ".der";
    std::vector<std::string> expected = {"C3.der", "D4.der", freshName, "note.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // After the clock was set back, the file just written is the oldest by its time stamp: it stays all the same.
    fs::last_write_time(rejected + "C3.der", now + std::chrono::hours(1));
    fs::last_write_time(rejected + "D4.der", now + std::chrono::hours(2));
    fs::last_write_time(rejected + freshName, now + std::chrono::hours(3));
    const UaPkiCertificate another = SelfSigned(0, 3600);
    // The new file's stamp is about now, behind all three. With four ".der" files the oldest of
    // the others, C3, goes, and the file just written stays.
    ASSERT_EQ(SaveRejectedCertificate(Der(another), path, folder), OpcUa_Good);
    names = FilesIn(rejected);
    std::sort(names.begin(), names.end());
    expected = {"D4.der", freshName, another.thumbprintHex() + ".der", "note.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Restores the default so later tests do not run with a bound of three.
    SetRejectedCertificateLimit(kDefaultRejectedCertificates);
}

TEST_F(PkiStoreTest, AConnectRecreatesAMissingKeyTogetherWithItsCertificate) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    // Both files exist first; then only the key is removed.
    CreateOwnCertificate(UaString(base));
    const std::string oldCert = ReadFileBytes(PkiFile(kCert));
    ASSERT_TRUE(fs::remove(PkiFile(kKey)));
    // Logs into log.txt so the autocreate message can be checked afterwards.
    g_Logger.Init(2, Widen(dir.File("log.txt")).c_str());

    Ref<CPdOpcServerUa> session;
    ConfigureNone(session.get(), peer->endpointUrl());
    EXPECT_EQ(session->Connect(), S_OK);
    // Logging stops before the file is read.
    g_Logger.Init(0, L"");
    EXPECT_NE(ReadFileBytes(dir.File("log.txt")).find("Certificate not found - try autocreate"), std::string::npos);
    // New certificate bytes show the pair was recreated, not just the key.
    EXPECT_NE(ReadFileBytes(PkiFile(kCert)), oldCert);
    UaPkiCredentials credentials;
    EXPECT_EQ(uaLoadCredentials(PkiFile(kCert), PkiFile(kKey), credentials), OpcUa_Good);
}

TEST_F(PkiStoreTest, AnUnreadableCertificateFailsTheConnectWithoutSuspending) {
    CreateOwnCertificate(UaString(base));
    // The certificate is replaced with text that is not DER, and the key is left intact.
    WriteFileBytes(PkiFile(kCert), "no certificate");
    g_Logger.Init(2, Widen(dir.File("log.txt")).c_str());
    Ref<CPdOpcServerUa> session;
    TcpRelay relay(1);
    ConfigureNone(session.get(), relay.url());
    EXPECT_EQ(session->Connect(), PDOPC_E_CERTIFICATE);
    g_Logger.Init(0, L"");
    // A local certificate failure does not suspend the session, unlike an untrusted server
    // certificate.
    EXPECT_FALSE(session->IsSuspended());
    // No connection reached the relay, so the failure came before any network contact.
    EXPECT_EQ(relay.connections(), 0);
    const std::string log = ReadFileBytes(dir.File("log.txt"));
    EXPECT_NE(log.find("** Could not load Client certificate"), std::string::npos) << log;
    EXPECT_NE(log.find("** setupSecurity failed! 80"), std::string::npos) << log;
}

// Without security the private key is not needed, so it is not read: an unreadable one does not matter.
TEST_F(PkiStoreTest, AConnectWithoutSecurityDoesNotReadThePrivateKey) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    CreateOwnCertificate(UaString(base));
    // Only the key is corrupted; the certificate stays loadable.
    WriteFileBytes(PkiFile(kKey), "no key");
    Ref<CPdOpcServerUa> none;
    ConfigureNone(none.get(), peer->endpointUrl());
    EXPECT_EQ(none->Connect(), S_OK);
    Ref<CPdOpcServerUa> secured;
    secured->Configure("S", peer->endpointUrl(), kBasic256, "SignAndEncrypt", kShortSuspendMs);
    EXPECT_EQ(secured->Connect(), PDOPC_E_CERTIFICATE) << "a secured connect needs the key";
}

// Whether the stack can open channels with the policy yet (security is added to it separately).
bool StackImplements(const char* policy) {
    uastack::ChannelSecurityConfig config;
    config.securityPolicyUri = policy;
    config.securityMode = OpcUa_MessageSecurityMode_SignAndEncrypt;
    std::unique_ptr<uastack::ChannelSecurity> security;
    return uastack::createChannelSecurity(config, security) != OpcUa_BadSecurityPolicyRejected;
}

TEST_F(PkiStoreTest, AnUntrustedServerIsRejectedSuspendedAndAcceptedOnceTrusted) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    // Reads the endpoints directly to get the server certificate for comparison.
    ASSERT_TRUE(discovery.getEndpoints(settings, UaString(peer->endpointUrl()), {}, endpoints).isGood());
    ASSERT_FALSE(endpoints.empty());
    const UaPkiCertificate server =
        UaPkiCertificate::fromDER(endpoints[0].ServerCertificate.data(), endpoints[0].ServerCertificate.size());
    ASSERT_FALSE(server.isNull());

    Ref<CPdOpcServerUa> session;
    session->Configure("S", peer->endpointUrl(), kBasic256, "SignAndEncrypt", kShortSuspendMs);
    // With no trust list entry the connect fails, suspends the session and leaves no session
    // object.
    EXPECT_EQ(session->Connect(), PDOPC_E_CERTIFICATE);
    EXPECT_TRUE(session->IsSuspended());
    EXPECT_EQ(session->GetSession(), nullptr);
    const std::string rejected = "PKI/CA/rejected/" + server.thumbprintHex() + ".der";
    EXPECT_EQ(FilesIn(PkiFile("PKI/CA/rejected")), std::vector<std::string>{server.thumbprintHex() + ".der"});
    const UaBytes der = server.toDER();
    // The rejected file holds exactly the server's DER bytes.
    EXPECT_EQ(ReadFileBytes(PkiFile(rejected)), std::string(der.begin(), der.end()));

    // Trusting it: the rejected file moves into the trust list.
    fs::rename(PkiFile(rejected), PkiFile("PKI/CA/trusted/certs/server.der"));
    if (!StackImplements(kBasic256))
        GTEST_SKIP() << "the stack cannot open Basic256 channels yet; enable once its security has landed";
    HRESULT hr = PDOPC_E_SUSPENDED;
    // Retries until the suspension ends, for up to 5 s. hr keeps the last result.
    ASSERT_TRUE(WaitUntil([&] { return (hr = session->Connect()) != PDOPC_E_SUSPENDED; }, milliseconds(5000)));
    EXPECT_EQ(hr, S_OK);
    // The rejected folder is empty, since its file was moved and no new rejection was written.
    EXPECT_TRUE(FilesIn(PkiFile("PKI/CA/rejected")).empty());
}

TEST_F(PkiStoreTest, TheServerCertificateIsTheOneOfTheEndpointWithTheConnectsPolicyAndMode) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    ASSERT_TRUE(discovery.getEndpoints(settings, UaString(peer->endpointUrl()), {}, endpoints).isGood());
    // The third policy and mode are not offered by the peer, so the expected certificate stays
    // empty while the call still returns Good.
    const struct {
        const char* policy;
        OpcUa_MessageSecurityMode mode;
        bool offered;
    } cases[] = {
        {kBasic256, OpcUa_MessageSecurityMode_SignAndEncrypt, true},
        {uastack::kSecurityPolicyNone, OpcUa_MessageSecurityMode_None, true},
        {"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", OpcUa_MessageSecurityMode_Sign, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        UaClientSdk::SessionSecurityInfo security;
        security.sSecurityPolicy = UaString(c.policy);
        security.messageSecurityMode = c.mode;
        EXPECT_EQ(GetServerCertificate(UaString(peer->endpointUrl()), security), OpcUa_Good);
        UaByteString expected;
        // Takes the first endpoint with a matching policy and mode, or none.
        for (const auto& ep : endpoints)
            if (ep.SecurityPolicyUri.str() == c.policy && ep.SecurityMode == c.mode) {
                expected = ep.ServerCertificate;
                break;
            }
        EXPECT_EQ(security.serverCertificate.size() > 0, c.offered);
        EXPECT_EQ(security.serverCertificate, expected);
    }
}

// On a channel without security the password goes encrypted with the server certificate: an untrusted one
// must stop the connect before the password leaves, exactly as on a secured channel.
TEST_F(PkiStoreTest, APasswordIsNotSentToAnUntrustedServerOnAChannelWithoutSecurity) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    // The relay records the bytes forwarded to the server, so the test can search them for the
    // credentials.
    TcpRelay relay(peer->port());
    ASSERT_TRUE(relay.ok());
    Ref<CPdOpcServerUa> session;
    session->ConfigureForPlcWithUser(relay.url(), "App", 1, "operator", "s3cret-Pa55", 1,
                                     uastack::kSecurityPolicyNone, 5000, 60000, kShortSuspendMs);
    // Even with policy None the connect fails on the untrusted certificate.
    EXPECT_EQ(session->Connect(), PDOPC_E_CERTIFICATE);
    EXPECT_TRUE(session->IsSuspended());
    // The user name is absent from the forwarded bytes, so no ActivateSession was sent.
    EXPECT_EQ(relay.toServer().find("operator"), std::string::npos) << "no ActivateSession was sent";
    const std::vector<std::string> rejected = FilesIn(PkiFile("PKI/CA/rejected"));
    ASSERT_EQ(rejected.size(), 1u);

    fs::rename(PkiFile("PKI/CA/rejected/" + rejected[0]), PkiFile("PKI/CA/trusted/certs/server.der"));
    HRESULT hr = PDOPC_E_SUSPENDED;
    ASSERT_TRUE(WaitUntil([&] { return (hr = session->Connect()) != PDOPC_E_SUSPENDED; }, milliseconds(5000)));
    EXPECT_EQ(hr, S_OK);
    // Once trusted, the connect succeeds, yet the password never appears in plain text among the
    // forwarded bytes.
    EXPECT_EQ(relay.toServer().find("s3cret-Pa55"), std::string::npos);
}

}  // namespace
}  // namespace pdtest
