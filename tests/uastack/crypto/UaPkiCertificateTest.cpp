#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <ctime>

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "support/GatewayIdentity.h"
#include "uastack/crypto/TempFolder.h"
#include "uastack/crypto/TestPki.h"
#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiCredentials.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;
using pdtest::GatewayCertificateIdentity;

namespace {

UaPkiCertificateInfo gatewayInfo(const std::string& device)
{
    UaPkiCertificateInfo info;
    info.uri = "urn:" + device;
    info.dnsNames = {device};
    info.validTime = 157680000;
    return info;
}

std::vector<int> entryNids(X509_NAME* name)
{
    std::vector<int> nids;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i)
        nids.push_back(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, i))));
    return nids;
}

} // namespace

TEST(UaPkiCertificate, ApplicationCertificateParsesBackWithEverythingItWasMadeWith)
{
    UaPkiRsaKeyPair key(1024, 65537);
    ASSERT_TRUE(key.isValid());
    UaPkiIdentity id = GatewayCertificateIdentity("PLC01");
    std::time_t before = std::time(nullptr);
    UaPkiCertificate made(gatewayInfo("PLC01"), id, key, id, key);
    ASSERT_FALSE(made.isNull());

    UaBytes der = made.toDER();
    UaPkiCertificate cert = UaPkiCertificate::fromDER(der);
    ASSERT_FALSE(cert.isNull());
    EXPECT_EQ(cert.subject(), id);
    EXPECT_EQ(cert.issuer(), id);
    EXPECT_EQ(cert.subjectAltNameUri(), "urn:PLC01");
    EXPECT_EQ(cert.dnsNames(), std::vector<std::string>{"PLC01"});
    EXPECT_TRUE(cert.ipAddresses().empty());
    EXPECT_NEAR(static_cast<double>(cert.validFrom()), static_cast<double>(before), 5.0);
    EXPECT_EQ(cert.validTo() - cert.validFrom(), 157680000);
    EXPECT_TRUE(cert.isTimeValid());
    EXPECT_TRUE(cert.isSelfSigned());
    EXPECT_EQ(cert.keySize(), 1024);

    X509* x = cert.x509();
    EXPECT_EQ(X509_get_version(x), X509_VERSION_3);
    EXPECT_EQ(entryNids(X509_get_subject_name(x)),
              (std::vector<int>{NID_domainComponent, NID_countryName, NID_stateOrProvinceName, NID_localityName,
                                NID_organizationName, NID_organizationalUnitName, NID_commonName}));
    BIGNUM* e = nullptr;
    ASSERT_TRUE(EVP_PKEY_get_bn_param(X509_get0_pubkey(x), OSSL_PKEY_PARAM_RSA_E, &e));
    EXPECT_EQ(BN_get_word(e), 65537u);
    BN_free(e);
    EXPECT_EQ(X509_verify(x, key.pkey()), 1);
    EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);

    // What an OPC UA peer checks in an application instance certificate.
    EXPECT_EQ(X509_check_ca(x), 0) << "basicConstraints must say CA:FALSE";
    uint32_t usage = X509_get_key_usage(x);
    for (uint32_t bit : {KU_DIGITAL_SIGNATURE, KU_NON_REPUDIATION, KU_KEY_ENCIPHERMENT, KU_DATA_ENCIPHERMENT,
                         KU_KEY_CERT_SIGN})
        EXPECT_TRUE(usage & bit) << std::hex << bit;
    EXPECT_EQ(X509_get_extended_key_usage(x) & (XKU_SSL_SERVER | XKU_SSL_CLIENT), XKU_SSL_SERVER | XKU_SSL_CLIENT);
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x);
    const ASN1_OCTET_STRING* aki = X509_get0_authority_key_id(x);
    ASSERT_TRUE(ski && aki);
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(ski, aki), 0);
}

TEST(UaPkiCertificate, ThumbprintIsFortyUpperCaseHexDigitsOfSha1OverTheDer)
{
    TestCredential c = makeSelfSigned("thumb");
    UaBytes der = c.cert.toDER();
    unsigned char digest[20];
    unsigned int length = 0;
    ASSERT_TRUE(EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha1(), nullptr));
    EXPECT_EQ(c.cert.thumbprint(), UaBytes(digest, digest + 20));
    std::string hex = c.cert.thumbprintHex();
    ASSERT_EQ(hex.size(), 40u);
    for (char ch : hex)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F')) << hex;
    EXPECT_EQ(hex, uaHexUpper(UaBytes(digest, digest + 20)));
}

TEST(UaPkiCertificate, EmptyAndNonAsciiDeviceNames)
{
    UaPkiRsaKeyPair key(1024);
    UaPkiIdentity empty = GatewayCertificateIdentity("");
    UaPkiCertificate noName(gatewayInfo(""), empty, key, empty, key);
    ASSERT_FALSE(noName.isNull());
    EXPECT_EQ(noName.subjectAltNameUri(), "urn:");
    EXPECT_TRUE(noName.dnsNames().empty()) << "an empty DNS name is not a name";
    EXPECT_EQ(noName.subject(), empty);

    UaPkiIdentity umlaut = GatewayCertificateIdentity("Pr\xC3\xBC" "fstand");
    UaPkiCertificate cert(gatewayInfo("PLC02"), umlaut, key, umlaut, key);
    ASSERT_FALSE(cert.isNull());
    EXPECT_EQ(UaPkiCertificate::fromDER(cert.toDER()).subject().domainComponent, umlaut.domainComponent);
}

TEST(UaPkiCertificate, TimeValidityFollowsTheValidityPeriod)
{
    std::time_t now = std::time(nullptr);
    EXPECT_TRUE(makeSelfSigned("current").cert.isTimeValid());
    EXPECT_FALSE(makeSelfSigned("expired", 3600, now - 7200).cert.isTimeValid());
    EXPECT_FALSE(makeSelfSigned("future", 3600, now + 3600).cert.isTimeValid());
    EXPECT_FALSE(UaPkiCertificate().isTimeValid());
}

TEST(UaPkiCertificate, DerBytesAndFilesRoundTripAndRejectWhatIsNoCertificate)
{
    TempFolder dir;
    TestCredential a = makeSelfSigned("a");
    TestCredential b = makeSelfSigned("b");
    ASSERT_EQ(a.cert.toDERFile(dir / "a.der"), 0);
    EXPECT_EQ(readFile(dir / "a.der"), a.cert.toDER());
    EXPECT_EQ(UaPkiCertificate::fromDERFile(dir / "a.der").thumbprint(), a.cert.thumbprint());

    // A peer may send its chain: the first certificate is its own.
    UaBytes chain = a.cert.toDER();
    UaBytes second = b.cert.toDER();
    chain.insert(chain.end(), second.begin(), second.end());
    EXPECT_EQ(UaPkiCertificate::fromDER(chain).thumbprint(), a.cert.thumbprint());
    EXPECT_EQ(UaPkiCertificate::chainFromDER(chain.data(), chain.size()).size(), 2u);

    UaBytes trailing = a.cert.toDER();
    trailing.push_back(0x00);
    UaBytes aDer = a.cert.toDER();
    UaBytes truncated(aDer.begin(), aDer.begin() + 100);
    for (const UaBytes& bad : {UaBytes{}, UaBytes{0x30, 0x03, 0x01}, trailing, truncated}) {
        UaPkiCertificate cert = UaPkiCertificate::fromDER(bad);
        EXPECT_TRUE(cert.isNull());
        EXPECT_TRUE(cert.thumbprint().empty());
        EXPECT_TRUE(cert.toDER().empty());
        EXPECT_EQ(cert.keySize(), 0);
    }
    EXPECT_TRUE(UaPkiCertificate::fromDERFile(dir / "missing.der").isNull());
    EXPECT_EQ(UaPkiCertificate().toDERFile(dir / "null.der"), -1);
    EXPECT_EQ(a.cert.toDERFile(dir / "no-such-folder/a.der"), -1);
}

TEST(UaPkiCertificate, DeviceFormPathsWithBackslashesAreUnderstood)
{
    TempFolder dir;
    TestCredential a = makeSelfSigned("a");
    std::string devicePath = dir.path() + "\\a.der";
    ASSERT_EQ(a.cert.toDERFile(devicePath), 0);
    EXPECT_FALSE(UaPkiCertificate::fromDERFile(dir / "a.der").isNull());
}

TEST(UaPkiRsaKeyPair, PrivateKeyFileIsOwnerOnlyAndReadsBack)
{
    TempFolder dir;
    UaPkiRsaKeyPair key(1024);
    ASSERT_TRUE(key.isValid());
    EXPECT_EQ(key.keySize(), 1024);

    mode_t old = umask(0); // the file must be 0600 even when the process mask would allow more
    int written = key.toPEMFile(dir / "new.pem");
    umask(old);
    ASSERT_EQ(written, 0);

    writeFile(dir / "existing.pem", std::string("old"));
    chmod((dir / "existing.pem").c_str(), 0644);
    ASSERT_EQ(key.toPEMFile(dir / "existing.pem"), 0);

    for (const char* name : {"new.pem", "existing.pem"}) {
        struct stat st;
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        UaPkiRsaKeyPair read = UaPkiRsaKeyPair::fromPEMFile(dir / name);
        ASSERT_TRUE(read.isValid()) << name;
        EXPECT_EQ(EVP_PKEY_eq(read.pkey(), key.pkey()), 1);
    }
    UaBytes pemBytes = readFile(dir / "new.pem");
    std::string pem(pemBytes.begin(), pemBytes.end());
    EXPECT_EQ(pem.find("ENCRYPTED"), std::string::npos);
}

TEST(UaPkiRsaKeyPair, UnusableInputGivesNullKeysWithoutPrompting)
{
    TempFolder dir;
    EXPECT_FALSE(UaPkiRsaKeyPair(1024, 65536).isValid()) << "even exponent";
    EXPECT_FALSE(UaPkiRsaKeyPair(1024, 1).isValid());
    EXPECT_FALSE(UaPkiRsaKeyPair(0).isValid());
    EXPECT_EQ(UaPkiRsaKeyPair().toPEMFile(dir / "null.pem"), -1);
    EXPECT_FALSE(UaPkiRsaKeyPair::fromPEMFile(dir / "missing.pem").isValid());
    writeFile(dir / "garbage.pem", std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
    EXPECT_FALSE(UaPkiRsaKeyPair::fromPEMFile(dir / "garbage.pem").isValid());

    // A key protected by a pass phrase is refused, never asked for on a terminal.
    UaPkiRsaKeyPair key(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    char pass[] = "pass";
    ASSERT_TRUE(PEM_write_bio_PrivateKey(bio, key.pkey(), EVP_aes_128_cbc(), nullptr, 0, nullptr, pass));
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string encrypted(data, static_cast<size_t>(length));
    BIO_free(bio);
    EXPECT_FALSE(UaPkiRsaKeyPair::fromPEM(encrypted).isValid());
}

TEST(UaPkiCredentials, CertificateAndKeyLoadTogetherOnlyWhenTheyBelongTogether)
{
    TempFolder dir;
    TestCredential own = makeSelfSigned("own");
    TestCredential other = makeSelfSigned("other");
    ASSERT_EQ(own.cert.toDERFile(dir / "own.der"), 0);
    ASSERT_EQ(own.key.toPEMFile(dir / "own.pem"), 0);
    ASSERT_EQ(other.key.toPEMFile(dir / "other.pem"), 0);

    UaPkiCredentials credentials;
    ASSERT_EQ(uaLoadCredentials(dir.path() + "\\own.der", dir.path() + "\\own.pem", credentials), S::Good);
    EXPECT_EQ(credentials.certificate.thumbprint(), own.cert.thumbprint());
    EXPECT_EQ(EVP_PKEY_eq(credentials.privateKey.pkey(), own.key.pkey()), 1);

    EXPECT_EQ(uaLoadCredentials(dir / "own.der", dir / "other.pem", credentials), S::BadCertificateInvalid);
    EXPECT_TRUE(credentials.certificate.isNull());
    EXPECT_EQ(uaLoadCredentials(dir / "missing.der", dir / "own.pem", credentials), S::BadCertificateInvalid);
    EXPECT_EQ(uaLoadCredentials(dir / "own.der", dir / "missing.pem", credentials), S::BadSecurityChecksFailed);
}
