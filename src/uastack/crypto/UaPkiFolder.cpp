/*
 * Reads every regular file of a store folder into memory and parses each file either as PEM, when
 * it holds a BEGIN marker, or as DER objects placed back to back. The same path serves
 * certificates and revocation lists, and the two read functions passed to loadFolder decide which
 * type is made. A shortage of descriptors or memory on the folder or on a file is reported through
 * the optional flag; any other failure only skips that file. uaTrimFolder is separate: it deletes
 * the oldest files of a folder whose names end with a suffix.
 */
#include "uastack/crypto/UaPkiFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaNativePath.h"
#include "uastack/crypto/UaResourceShortage.h"

namespace {

// Store files are small; anything larger than this is not a certificate file.
constexpr std::uintmax_t maxFileSize = 4u * 1024u * 1024u;

// Entries that are not regular files, that exceed maxFileSize, or whose type or size cannot be
// read are skipped. A failed open sets the flag only for descriptor or memory errno values.
std::vector<UaBytes> readFolderFiles(const std::string& folder, bool* resourcesShort)
{
    std::vector<UaBytes> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(uaNativePath(folder), ec);
    if (ec) {
        if (resourcesShort && uaResourceShortage(ec.value()))
            *resourcesShort = true;
        return files;
    }
    for (const auto& entry : it) {
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc) || entry.file_size(fileEc) > maxFileSize || fileEc)
            continue;
        errno = 0;
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) {
            if (resourcesShort && uaResourceShortage(errno))
                *resourcesShort = true;
            continue;
        }
        // The extra parentheses keep the first iterator from being parsed as a function
        // declaration; the whole file is read as bytes.
        files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

bool looksLikePem(const UaBytes& data)
{
    static const char marker[] = "-----BEGIN";
    // The marker may appear anywhere, not only at the start. The minus 1 drops the string's
    // terminating NUL from the search.
    return std::search(data.begin(), data.end(), marker, marker + sizeof marker - 1) != data.end();
}

template <typename Ptr, typename ReadPem, typename ReadDer>
std::vector<Ptr> loadFolder(const std::string& folder, bool* resourcesShort, ReadPem readPem, ReadDer readDer)
{
    std::vector<Ptr> items;
    for (const UaBytes& data : readFolderFiles(folder, resourcesShort)) {
        if (data.empty())
            continue;
        if (looksLikePem(data)) {
            // Objects are read until the first one that fails. A file of three certificates yields
            // three, and a bad object ends that file while keeping the objects read before it.
            UaBioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
            while (bio) {
                Ptr item(readPem(bio.get()));
                if (!item)
                    break;
                items.push_back(std::move(item));
            }
        } else {
            const unsigned char* p = data.data();
            const unsigned char* end = data.data() + data.size();
            while (p < end) {
                const unsigned char* start = p;
                // d2i moves p past each object it reads. The p <= start test also ends the loop
                // when a read returns an object without advancing, so the loop cannot spin.
                Ptr item(readDer(&p, static_cast<long>(end - p)));
                if (!item || p <= start)
                    break;
                items.push_back(std::move(item));
            }
        }
    }
    // The reads end on a parse failure; that leaves nothing to report to later OpenSSL calls.
    ERR_clear_error();
    return items;
}

} // namespace

std::vector<UaX509Ptr> uaLoadFolderCertificates(const std::string& folder, bool* resourcesShort)
{
    return loadFolder<UaX509Ptr>(
        folder, resourcesShort, [](BIO* bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); },
        [](const unsigned char** p, long length) { return d2i_X509(nullptr, p, length); });
}

std::vector<UaX509CrlPtr> uaLoadFolderCrls(const std::string& folder, bool* resourcesShort)
{
    return loadFolder<UaX509CrlPtr>(
        folder, resourcesShort, [](BIO* bio) { return PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr); },
        [](const unsigned char** p, long length) { return d2i_X509_CRL(nullptr, p, length); });
}

size_t uaTrimFolder(const std::string& folder, const std::string& suffix, size_t keep, const std::string& newest)
{
    struct File {
        std::filesystem::file_time_type written;
        std::filesystem::path path;
    };
    std::vector<File> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(uaNativePath(folder), ec);
    if (ec)
        return 0;
    for (const auto& entry : it) {
        std::error_code fileEc;
        // newest is compared with the bare file name, not with the path.
        const std::string name = entry.path().filename().string();
        if (name == newest || name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            !entry.is_regular_file(fileEc))
            continue;
        const auto written = entry.last_write_time(fileEc);
        if (!fileEc)
            files.push_back({written, entry.path()});
    }
    // The newest file counts among those kept.
    const size_t room = keep > 0 ? keep - 1 : 0;
    if (files.size() <= room)
        return 0;
    // Files are sorted oldest first; the path breaks ties between equal write times, so the order
    // is fixed.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
        return a.written != b.written ? a.written < b.written : a.path < b.path;
    });
    size_t removed = 0;
    for (size_t i = 0; i < files.size() - room; ++i) {
        std::error_code removeEc;
        // A file that cannot be removed is not counted.
        if (std::filesystem::remove(files[i].path, removeEc))
            ++removed;
    }
    return removed;
}
