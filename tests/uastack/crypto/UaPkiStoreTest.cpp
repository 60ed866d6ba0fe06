/*
 * Tests the certificate store that checks DER certificates against trusted and issuer folders on
 * disk. The fixture creates the four folders and opens the store on them. Each test then writes
 * certificates and revocation lists into those folders and checks the status that validate
 * returns. The expected results change as soon as a file is written or removed, so the tests rely
 * on the store reading its folders again at each call. Credentials come from the TestPki helpers,
 * and every X509_CRL made with makeCrl is freed by the test once it has been written.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "uastack/crypto/TempFolder.h"
#include "uastack/crypto/TestPki.h"
#include "uastack/crypto/UaPkiStore.h"
#include "uastack/crypto/UaSecurityStatus.h"

namespace S = UaSecurityStatus;

namespace {

class UaPkiStoreTest : public ::testing::Test {
protected:
    // Creates the folder layout before open because open refuses folders that do not exist. The
    // ASSERT stops the test if open fails, so no test body runs against a closed store.
    void SetUp() override
    {
        for (const char* sub : {"trusted/certs", "trusted/crl", "issuers/certs", "issuers/crl"})
            std::filesystem::create_directories(dir / sub);
        // The gateway names its folders in the device's form.
        std::string base = dir.path() + "\\";
        // The argument order is trusted CRLs, trusted certificates, issuer CRLs, issuer
        // certificates. The store must accept these backslash paths with trailing separators for
        // folders that were created with forward slashes.
        ASSERT_EQ(store.open(base + "trusted\\crl\\", base + "trusted\\certs\\", base + "issuers\\crl\\",
                             base + "issuers\\certs\\"),
                  S::Good);
    }

    // The file's presence is the trust: the name is the file name, so trusting again under the
    // same name overwrites the earlier file.
    void trust(const TestCredential& c, const std::string& name)
    {
        writeFile(dir / ("trusted/certs/" + name), c.cert.toDER());
    }
    void addIssuer(const TestCredential& c, const std::string& name)
    {
        writeFile(dir / ("issuers/certs/" + name), c.cert.toDER());
    }
    // Validates without an override callback, so any failure is returned unchanged.
    std::uint32_t validate(const TestCredential& c) const { return store.validate(c.cert.toDER()); }
    // Signs a revocation list that revokes nothing with the key of ca and writes it to a path
    // relative to the temporary folder. Tests use it where revocation must pass, because a CA
    // without any list yields RevocationUnknown.
    void addEmptyCrl(const TestCredential& ca, const std::string& name)
    {
        X509_CRL* crl = makeCrl(ca, {});
        writeFile(dir / name, crlDer(crl));
        X509_CRL_free(crl);
    }

    TempFolder dir;
    UaPkiStore store;
};

} // namespace

// Uses its own store instead of the fixture because it needs one that was never opened. The same
// folder may serve as all four arguments.
TEST(UaPkiStore, OpenWantsFourExistingFolders)
{
    TempFolder dir;
    UaPkiStore store;
    EXPECT_EQ(store.validate(makeSelfSigned("x").cert.toDER()), S::BadConfigurationError) << "not open";
    // An empty path is rejected as an argument error before any folder is looked at.
    EXPECT_EQ(store.open("", dir.path(), dir.path(), dir.path()), S::BadInvalidArgument);
    // Only the issuer CRL folder is missing here, and that alone fails the open and leaves the
    // store closed.
    EXPECT_EQ(store.open(dir.path(), dir.path(), dir / "missing", dir.path()), S::BadConfigurationError);
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(store.open(dir.path(), dir.path(), dir.path(), dir.path()), S::Good);
    EXPECT_TRUE(store.isOpen());
}

// Trust follows the files themselves: adding, removing and re-adding in PEM form switch the result
// each time.
TEST_F(UaPkiStoreTest, SelfSignedCertificateCountsFromTheMomentItIsInTheTrustList)
{
    TestCredential server = makeSelfSigned("server");
    EXPECT_EQ(validate(server), S::BadCertificateUntrusted);
    trust(server, "server.der");
    EXPECT_EQ(validate(server), S::Good) << "the folder is read again at every validation";
    std::filesystem::remove(dir / "trusted/certs/server.der");
    EXPECT_EQ(validate(server), S::BadCertificateUntrusted);
    writeFile(dir / "trusted/certs/server.pem", certPem(server.cert));
    EXPECT_EQ(validate(server), S::Good) << "PEM files count as well";
    // Another self-signed certificate with its own key stays untrusted, even though a self-signed
    // certificate is in the list.
    EXPECT_EQ(validate(makeSelfSigned("other")), S::BadCertificateUntrusted);
}

TEST_F(UaPkiStoreTest, WhatIsNoCertificateIsInvalid)
{
    // An unreadable file sits in the trust list for the rest of this test, and the expectations
    // below are unchanged by it.
    writeFile(dir / "trusted/certs/junk.der", std::string("not a certificate"));
    EXPECT_EQ(store.validate(UaBytes{}), S::BadCertificateInvalid);
    // 0x30 0x82 opens a DER SEQUENCE with a two-byte length but stops after one length byte, so
    // the input must be refused rather than read past its end.
    EXPECT_EQ(store.validate(UaBytes{0x30, 0x82, 0x01}), S::BadCertificateInvalid);

    // A trusted certificate whose signature was altered.
    TestCredential ca = makeAuthority("ca");
    trust(ca, "ca.der");
    TestCredential server = makeIssued("server", ca);
    UaBytes der = server.cert.toDER();
    // The DER of a certificate ends with its signature value, so this bit flip keeps the
    // certificate parseable but breaks the signature of the trusted ca.
    der[der.size() - 5] ^= 0x01;
    EXPECT_EQ(store.validate(der), S::BadCertificateInvalid);
}

TEST_F(UaPkiStoreTest, TimeInvalidCertificatesOfTheTrustListFail)
{
    std::time_t now = std::time(nullptr);
    // With a lifetime of 3600 seconds starting at now - 7200, "expired" ended an hour ago;
    // "future" starts an hour from now.
    TestCredential expired = makeSelfSigned("expired", 3600, now - 7200);
    TestCredential future = makeSelfSigned("future", 3600, now + 3600);
    trust(expired, "expired.der");
    trust(future, "future.der");
    EXPECT_EQ(validate(expired), S::BadCertificateTimeInvalid);
    EXPECT_EQ(validate(future), S::BadCertificateTimeInvalid);
    // The order of checks shows here: trust is tested before validity time, so an untrusted and
    // expired certificate reports Untrusted.
    EXPECT_EQ(validate(makeSelfSigned("untrusted-expired", 3600, now - 7200)), S::BadCertificateUntrusted)
        << "an untrusted certificate is untrusted first";

    TestCredential oldCa = makeAuthority("old-ca", nullptr, 3600, now - 7200);
    trust(oldCa, "old-ca.der");
    TestCredential server = makeIssued("server", oldCa);
    // The server itself is within its dates, but its issuer expired, so the issuer's status is
    // reported instead of TimeInvalid.
    EXPECT_EQ(validate(server), S::BadCertificateIssuerTimeInvalid);
}

TEST_F(UaPkiStoreTest, ChainsLeadThroughIssuersToATrustedAuthority)
{
    TestCredential root = makeAuthority("root");
    TestCredential intermediate = makeAuthority("intermediate", &root);
    TestCredential server = makeIssued("server", intermediate);
    // Both authorities get empty revocation lists, so only the trust and path rules decide the
    // outcome in this test.
    addEmptyCrl(root, "issuers/crl/root.crl");
    addEmptyCrl(intermediate, "issuers/crl/intermediate.crl");

    EXPECT_EQ(validate(server), S::BadCertificateUntrusted);
    addIssuer(root, "root.der");
    addIssuer(intermediate, "intermediate.der");
    EXPECT_EQ(validate(server), S::BadCertificateUntrusted) << "issuers alone are not trusted";

    // The same root file now also lies in the trusted folder, and that completes the path server
    // -> intermediate -> root.
    trust(root, "root.der");
    EXPECT_EQ(validate(server), S::Good);

    // The intermediate may come with the server's certificate instead of from the issuers folder.
    std::filesystem::remove(dir / "issuers/certs/intermediate.der");
    // Without the intermediate, no path from the server to the root can be built.
    EXPECT_EQ(validate(server), S::BadCertificateUntrusted);
    UaBytes chain = server.cert.toDER();
    UaBytes tail = intermediate.cert.toDER();
    // The chain is the server's DER followed directly by the intermediate's DER; validate must
    // split the concatenated certificates and use the rest as path material.
    chain.insert(chain.end(), tail.begin(), tail.end());
    EXPECT_EQ(store.validate(chain), S::Good);

    // A CA-issued certificate is trusted when it is itself in the trust list.
    TestCredential unknownCa = makeAuthority("unknown");
    TestCredential direct = makeIssued("direct", unknownCa);
    EXPECT_EQ(validate(direct), S::BadCertificateUntrusted);
    trust(direct, "direct.der");
    // The leaf is trusted by its own entry, and its unknown CA is not needed for the check.
    EXPECT_EQ(validate(direct), S::Good);
}

TEST_F(UaPkiStoreTest, RevocationListsOfTrustedAndIssuerFoldersRevoke)
{
    TestCredential ca = makeAuthority("ca");
    trust(ca, "ca.der");
    TestCredential revoked = makeIssued("revoked", ca);
    TestCredential fine = makeIssued("fine", ca);
    // Trusting the CA is not enough: without any revocation list for it, the status of
    // certificates it issued is unknown.
    EXPECT_EQ(validate(revoked), S::BadCertificateRevocationUnknown) << "a CA without a revocation list";
    EXPECT_EQ(validate(fine), S::BadCertificateRevocationUnknown);

    X509_CRL* crl = makeCrl(ca, {&revoked.cert});
    writeFile(dir / "trusted/crl/ca.crl", crlDer(crl));
    EXPECT_EQ(validate(revoked), S::BadCertificateRevoked);
    EXPECT_EQ(validate(fine), S::Good);

    std::filesystem::remove(dir / "trusted/crl/ca.crl");
    // The same list in PEM form, moved to the issuer CRL folder, still revokes.
    writeFile(dir / "issuers/crl/ca.pem", crlPem(crl));
    EXPECT_EQ(validate(revoked), S::BadCertificateRevoked) << "PEM list in the issuers folder";
    X509_CRL_free(crl);
}

TEST_F(UaPkiStoreTest, RevokedIntermediateRevokesWhatItIssued)
{
    TestCredential root = makeAuthority("root");
    TestCredential intermediate = makeAuthority("intermediate", &root);
    TestCredential server = makeIssued("server", intermediate);
    trust(root, "root.der");
    addIssuer(intermediate, "intermediate.der");
    // The intermediate has no list yet, so the server's own revocation status is unknown.
    EXPECT_EQ(validate(server), S::BadCertificateRevocationUnknown);
    addEmptyCrl(intermediate, "issuers/crl/intermediate.crl");
    // Once the intermediate's list exists, the missing root list turns into an issuer-side
    // unknown.
    EXPECT_EQ(validate(server), S::BadCertificateIssuerRevocationUnknown) << "the root has none";
    addEmptyCrl(root, "trusted/crl/root.crl");
    ASSERT_EQ(validate(server), S::Good);
    X509_CRL* crl = makeCrl(root, {&intermediate.cert});
    // Overwrites the empty root list with one that revokes the intermediate, so the server fails
    // through its issuer.
    writeFile(dir / "trusted/crl/root.crl", crlDer(crl));
    X509_CRL_free(crl);
    EXPECT_EQ(validate(server), S::BadCertificateIssuerRevoked);
}

TEST_F(UaPkiStoreTest, OverrideIsAskedAboutFailuresOnly)
{
    TestCredential server = makeSelfSigned("server");
    int asked = 0;
    std::uint32_t seen = 0;
    // Counts calls, records the status it was given, checks that it receives the certificate being
    // validated, and refuses by returning false so the failure stands.
    auto refuse = [&](const UaPkiCertificate& cert, std::uint32_t status) {
        ++asked;
        seen = status;
        EXPECT_EQ(cert.thumbprint(), server.cert.thumbprint());
        return false;
    };
    EXPECT_EQ(store.validate(server.cert.toDER(), refuse), S::BadCertificateUntrusted);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seen, S::BadCertificateUntrusted);
    // An override that returns true turns the Untrusted failure into Good.
    EXPECT_EQ(store.validate(server.cert.toDER(), [](const UaPkiCertificate&, std::uint32_t) { return true; }),
              S::Good);
    trust(server, "server.der");
    // The counter stays at 1: a certificate that passes never reaches the override.
    EXPECT_EQ(store.validate(server.cert.toDER(), refuse), S::Good);
    EXPECT_EQ(asked, 1);
}

// A leaf trusted by its own entry is still checked against the revocation list of an issuer found
// in the issuer folder.
TEST_F(UaPkiStoreTest, DirectlyTrustedCertificateIsStillCheckedAgainstItsIssuersList)
{
    TestCredential ca = makeAuthority("ca");
    TestCredential server = makeIssued("server", ca);
    TestCredential other = makeIssued("other", ca);
    trust(server, "server.der");
    addIssuer(ca, "ca.der");
    X509_CRL* crl = makeCrl(ca, {&other.cert});
    writeFile(dir / "issuers/crl/ca.crl", crlDer(crl));
    EXPECT_EQ(validate(server), S::Good);
    X509_CRL_free(crl);
    crl = makeCrl(ca, {&server.cert});
    // Overwriting the file under the same name replaces the list, and the store reads the new one
    // at the next validation.
    writeFile(dir / "issuers/crl/ca.crl", crlDer(crl));
    X509_CRL_free(crl);
    EXPECT_EQ(validate(server), S::BadCertificateRevoked);
}

// Certificates that are trusted but weak or made for another use.
TEST_F(UaPkiStoreTest, WeakOrMisusedTrustedCertificatesFailWithTheirStatus)
{
    // Starts from a default CustomCertificate and applies one change, so each case differs from
    // the sound certificate in one field only.
    auto wanted = [](auto change) {
        CustomCertificate c;
        change(c);
        return c;
    };
    const struct {
        const char* name;
        CustomCertificate certificate;
        std::uint32_t expected;
    } cases[] = {
        {"sound", CustomCertificate(), S::Good},
        {"no key usage limits", wanted([](CustomCertificate& c) { c.keyUsage = c.extendedKeyUsage = ""; }), S::Good},
        {"MD5 signature", wanted([](CustomCertificate& c) { c.hash = EVP_md5(); }), S::BadCertificatePolicyCheckFailed},
        {"SHA-1 signature", wanted([](CustomCertificate& c) { c.hash = EVP_sha1(); }), S::Good},
        {"512-bit key", wanted([](CustomCertificate& c) { c.bits = 512; }), S::BadCertificatePolicyCheckFailed},
        {"key usage without digitalSignature",
         wanted([](CustomCertificate& c) { c.keyUsage = "critical,keyEncipherment,dataEncipherment"; }),
         S::BadCertificateUseNotAllowed},
        {"key usage without keyEncipherment",
         wanted([](CustomCertificate& c) { c.keyUsage = "critical,digitalSignature,dataEncipherment"; }),
         S::BadCertificateUseNotAllowed},
        {"extended key usage without serverAuth", wanted([](CustomCertificate& c) { c.extendedKeyUsage = "clientAuth"; }),
         S::BadCertificateUseNotAllowed},
        {"a CA as the server's certificate",
         wanted([](CustomCertificate& c) { c.basicConstraints = "critical,CA:TRUE"; }), S::BadCertificateUseNotAllowed},
        {"broken self-signature", wanted([](CustomCertificate& c) { c.breakSignature = true; }),
         S::BadCertificateInvalid},
    };
    // The counter gives each case its own file name, so the certificates of earlier cases stay in
    // the trust list alongside later ones.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCredential cert = makeCustom(c.certificate);
        // The ASSERT stops the loop if the helper could not build a certificate, rather than
        // testing a null one.
        ASSERT_FALSE(cert.cert.isNull());
        trust(cert, "custom" + std::to_string(++n) + ".der");
        EXPECT_EQ(validate(cert), c.expected);
    }
    // A weak certificate fails as weak even before it is trusted: trusting it would not help.
    CustomCertificate md5;
    md5.hash = EVP_md5();
    EXPECT_EQ(validate(makeCustom(md5)), S::BadCertificatePolicyCheckFailed);
    // A weak CA weakens what it issues.
    TestCredential ca = makeAuthority("ca");
    // This intermediate CA has a 512-bit key and is signed by a trusted authority with a normal
    // key.
    CustomCertificate weakCa;
    weakCa.commonName = "weak-ca";
    weakCa.bits = 512;
    weakCa.basicConstraints = "critical,CA:TRUE";
    weakCa.keyUsage = "critical,keyCertSign,cRLSign";
    weakCa.issuer = &ca;
    TestCredential weak = makeCustom(weakCa);
    trust(ca, "ca.der");
    addIssuer(weak, "weak.der");
    // Empty lists for both CAs, so neither trust nor revocation can fail and only the weak key of
    // the intermediate decides.
    addEmptyCrl(ca, "trusted/crl/ca.crl");
    addEmptyCrl(weak, "issuers/crl/weak.crl");
    CustomCertificate issued;
    issued.issuer = &weak;
    EXPECT_EQ(validate(makeCustom(issued)), S::BadCertificatePolicyCheckFailed);
}

using UaPkiStoreConcurrency = UaPkiStoreTest;

TEST_F(UaPkiStoreConcurrency, SessionsValidateAtTheSameTimeWhileTheTrustListChanges)
{
    // Four threads validate the trusted server 15 times each while the main thread adds and
    // removes a different certificate 15 times. Every one of the 60 validations must be Good:
    // changes to other entries of the list never make a trusted certificate fail.
    TestCredential server = makeSelfSigned("server");
    TestCredential other = makeSelfSigned("other");
    trust(server, "server.der");
    UaBytes der = server.cert.toDER();
    std::atomic<int> good{0};
    std::vector<std::thread> sessions;
    for (int t = 0; t < 4; ++t)
        sessions.emplace_back([&] {
            for (int i = 0; i < 15; ++i)
                if (store.validate(der) == S::Good)
                    ++good;
        });
    // Meanwhile another certificate comes and goes (written aside, then renamed in, as an administrator would).
    for (int i = 0; i < 15; ++i) {
        // The file is written in the root of the temporary folder, outside the store's folders, so
        // the store never sees a half-written file; the rename then puts it into the trusted
        // folder whole.
        writeFile(dir / "other.tmp", other.cert.toDER());
        std::filesystem::rename(dir / "other.tmp", dir / "trusted/certs/other.der");
        std::filesystem::remove(dir / "trusted/certs/other.der");
    }
    for (std::thread& s : sessions)
        s.join();
    EXPECT_EQ(good, 4 * 15);
}
