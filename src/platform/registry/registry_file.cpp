/*
 * Reads and writes the registry's text file with POSIX calls. LoadRegistryFile reports a missing
 * file as an empty registry and keeps the raw bytes of a file that fails to parse.
 * SaveRegistryFile writes to a temporary file beside the target and renames it over the target, so
 * readers see either the old text or the new. KeepDamagedFile keeps a damaged file's contents
 * under a ".damaged" name.
 */
#include "platform/registry/registry_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/registry/registry_text.h"

namespace pdregistry {
namespace {

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried; a write of zero bytes counts as failure, so
        // the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/x" gives "/", and a bare name gives the current folder ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

LoadResult LoadRegistryFile(const std::string& path) {
    LoadResult result;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return result;  // Missing: an empty registry, nothing to report
        result.status = LoadResult::Unreadable;
        result.problem = std::strerror(errno);
        return result;
    }
    std::string bytes;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = LoadResult::Unreadable;
            result.problem = std::strerror(errno);
            close(fd);
            return result;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
    }
    close(fd);
    // A parse error leaves partial keys, so they are dropped and the bytes kept for
    // KeepDamagedFile.
    if (!ParseRegistryText(bytes, result.keys, result.problem)) {
        result.status = LoadResult::Damaged;
        result.keys.clear();
        result.raw = std::move(bytes);
        return result;
    }
    result.status = LoadResult::Loaded;
    return result;
}

bool SaveRegistryFile(const std::string& path, const std::string& text, std::string& problem) {
    // The temporary file is in the target's folder so that rename stays within one file system.
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot create a file in ") + FolderOf(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // An existing file's permission bits are kept; a new file gets 0644.
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // errno is saved before close can overwrite it.
    int error = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // On any failure the temporary file is removed and the target is left unchanged.
        unlink(temp.c_str());
        problem = std::string("cannot write ") + path + ": " + std::strerror(error);
        return false;
    }
    int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {  // makes the rename itself durable
        fsync(dir);
        close(dir);
    }
    return true;
}

void KeepDamagedFile(const std::string& path, const LoadResult& damaged) {
    std::string copy = path + ".damaged";
    if (damaged.status == LoadResult::Unreadable) {
        // An unreadable file's bytes were never read, so the file itself is moved aside.
        rename(path.c_str(), copy.c_str());
        return;
    }
    // Any earlier damaged copy is overwritten; failures here are ignored.
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, damaged.raw);
    fsync(fd);
    close(fd);
}

std::string DefaultRegistryFilePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the returned length is used. On failure the result is
    // "./registry.ini".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
    size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/registry.ini";
}

}  // namespace pdregistry
