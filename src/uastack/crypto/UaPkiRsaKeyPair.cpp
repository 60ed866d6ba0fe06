/*
 * Wraps one reference-counted OpenSSL key: copies take another reference, moves hand the pointer
 * over, and the destructor drops one. A key is either generated or read from PEM text or a file.
 * Reads pass through fromEvpKey, so only RSA keys are kept. Writing goes through toPEM into a file
 * opened with owner-only mode. While the private key's PEM text is handled, it stays in a
 * secure-memory BIO or in a string that the file functions wipe before returning.
 */
#include "uastack/crypto/UaPkiRsaKeyPair.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "uastack/crypto/OpenSslPtr.h"
#include "uastack/crypto/UaNativePath.h"

namespace {

// Keys are never protected by a pass phrase here; refusing keeps OpenSSL from prompting on a terminal.
int noPassPhrase(char*, int, int, void*) { return -1; }

// write may take fewer bytes than asked, so the loop advances until none remain. EINTR retries;
// any other error fails.
bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

UaPkiRsaKeyPair::UaPkiRsaKeyPair(int bits, unsigned long publicExponent)
{
    // Sizes outside 512 to 16384 bits, and exponents that are even or below 3, are refused before
    // any OpenSSL call, and the pair stays null.
    if (bits < 512 || bits > 16384 || publicExponent < 3 || (publicExponent & 1u) == 0)
        return;
    UaEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    UaBignumPtr exponent(BN_new());
    if (!ctx || !exponent || !BN_set_word(exponent.get(), publicExponent))
        return;
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0)
        return;
    // key is set only when generation succeeds; m_key then owns that reference, and the destructor
    // releases it.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        return;
    m_key = key;
}

UaPkiRsaKeyPair::UaPkiRsaKeyPair(const UaPkiRsaKeyPair& other) : m_key(other.m_key)
{
    if (m_key)
        EVP_PKEY_up_ref(m_key);
}

UaPkiRsaKeyPair& UaPkiRsaKeyPair::operator=(const UaPkiRsaKeyPair& other)
{
    if (this != &other) {
        // This is copy-and-swap. copy takes a reference on other's key, the swap installs it, and
        // copy's destructor drops the old key.
        UaPkiRsaKeyPair copy(other);
        std::swap(m_key, copy.m_key);
    }
    return *this;
}

UaPkiRsaKeyPair::UaPkiRsaKeyPair(UaPkiRsaKeyPair&& other) noexcept : m_key(other.m_key) { other.m_key = nullptr; }

UaPkiRsaKeyPair& UaPkiRsaKeyPair::operator=(UaPkiRsaKeyPair&& other) noexcept
{
    // The old key moves into other and is freed when other is destroyed.
    std::swap(m_key, other.m_key);
    return *this;
}

UaPkiRsaKeyPair::~UaPkiRsaKeyPair() { EVP_PKEY_free(m_key); }

int UaPkiRsaKeyPair::keySize() const { return m_key ? EVP_PKEY_get_bits(m_key) : 0; }

int UaPkiRsaKeyPair::keyBytes() const { return m_key ? EVP_PKEY_get_size(m_key) : 0; }

std::string UaPkiRsaKeyPair::toPEM() const
{
    if (!m_key)
        return {};
    // A secure-memory BIO clears its buffer when freed, so the key leaves no copy behind.
    UaBioPtr bio(BIO_new(BIO_s_secmem()));
    // The null cipher writes the key unencrypted.
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), m_key, nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    char* data = nullptr;
    // data points into the BIO's own buffer, so the string copy must be made before bio is freed.
    long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || !data)
        return {};
    return std::string(data, static_cast<size_t>(length));
}

int UaPkiRsaKeyPair::toPEMFile(const std::string& path) const
{
    std::string pem = toPEM();
    if (pem.empty())
        return -1;
    // O_NOFOLLOW refuses a symbolic link at path, and O_TRUNC empties an existing file before the
    // key is written.
    int fd = ::open(uaNativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // The mode of O_CREAT applies only to a new file: narrow an existing one before the key goes in.
        struct stat st;
        // For example, an existing file of mode 0644 has group and other bits set, so fchmod
        // narrows it; a file already at 0600 is left as it is.
        ok = fstat(fd, &st) == 0 && ((st.st_mode & 077) == 0 || fchmod(fd, 0600) == 0);
        ok = ok && writeAll(fd, pem.data(), pem.size());
        // close runs whether or not an earlier step failed, and a failed close also fails the
        // call.
        ok = (::close(fd) == 0) && ok;
    }
    // The PEM text is wiped on every outcome.
    uaSecureWipe(pem);
    return ok ? 0 : -1;
}

UaPkiRsaKeyPair UaPkiRsaKeyPair::fromPEM(const std::string& pem)
{
    UaBioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return {};
    // key drops the read's reference after fromEvpKey has taken its own, so the pair ends up
    // holding exactly one.
    UaEvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr));
    return fromEvpKey(key.get());
}

UaPkiRsaKeyPair UaPkiRsaKeyPair::fromPEMFile(const std::string& path)
{
    // One buffer of the file's size, read without a stream buffer and wiped afterwards: no copy of the key text
    // is left behind in freed memory.
    constexpr off_t kMaxKeyFile = 1024 * 1024;
    int fd = ::open(uaNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    // Empty files and files over 1 MiB are refused before any buffer is allocated.
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kMaxKeyFile) {
        ::close(fd);
        return {};
    }
    std::string pem(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // EINTR retries. End of file or an error stops the loop with got short, and a short read
    // yields a null pair.
    while (got < pem.size()) {
        ssize_t n = ::read(fd, &pem[got], pem.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    UaPkiRsaKeyPair pair = got == pem.size() ? fromPEM(pem) : UaPkiRsaKeyPair();
    uaSecureWipe(pem);
    return pair;
}

UaPkiRsaKeyPair UaPkiRsaKeyPair::fromEvpKey(EVP_PKEY* key)
{
    UaPkiRsaKeyPair pair;
    // up_ref adds the reference that the pair's destructor will drop, so the caller keeps its own.
    // A non-RSA key, or a failed up_ref, leaves the pair null.
    if (key && EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_up_ref(key))
        pair.m_key = key;
    return pair;
}
