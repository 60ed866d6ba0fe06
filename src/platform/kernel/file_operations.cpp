// Whole-file and folder operations: delete, copy, move, folders, attributes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/file_internal.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"

namespace {

// Sets the last error and returns FALSE, so a caller can return it directly; in the bool helpers
// FALSE reads as false.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Copies between two open files; false with the last error set on failure.
bool CopyContents(int from, int to) {
    // Each read is written out in full by the inner loop, because write may take fewer bytes than
    // it was asked for.
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        // Interrupted calls are retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ERROR_READ_FAULT);
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes would loop forever, so it counts as a failure; out-of-space
            // errors become ERROR_DISK_FULL, all others ERROR_WRITE_FAULT.
            if (w <= 0) return Fail(w < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            done += w;
        }
    }
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    using namespace pdkernel;
    // Sharing only reading makes this open fail while any open of the source writes, and keeps
    // opens for writing out until the copy is closed.
    auto source = OpenFile(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!source) return false;
    // CREATE_NEW fails on an existing target with ERROR_FILE_EXISTS; share 0 keeps every other
    // open of the target out during the copy.
    auto target = OpenFile(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS);
    if (!target) return false;
    struct stat st;
    bool ok = CopyContents(source->fd, target->fd);
    if (ok && fstat(source->fd, &st) == 0) fchmod(target->fd, st.st_mode & 0777);  // an owner-only file stays so
    if (!ok) {
        DWORD error = GetLastError();
        // The copy's error is saved before the cleanup and restored after it, so the caller sees
        // why the copy failed.
        target.reset();
        unlink(to.c_str());  // no half copy stays behind
        SetLastError(error);
    }
    return ok;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR lpFileName) {
    using namespace pdkernel;
    std::string path = PdNativePath(lpFileName);
    // Held from the checks to the unlink, so no open can start in between.
    std::lock_guard<std::mutex> guard(ShareLock());
    struct stat st;
    // lstat does not follow links, so a link to a folder is removed as a link, while a folder
    // itself is refused.
    if (lstat(path.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, path));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (OpenWithoutDeleteSharingLocked(path)) return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(path.c_str()) != 0) return Fail(ErrorFromErrno(errno, path));
    return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    return CopyFile(PdNativePath(lpExistingFileName), PdNativePath(lpNewFileName), bFailIfExists != FALSE) ? TRUE
                                                                                                         : FALSE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    using namespace pdkernel;
    std::string from = PdNativePath(lpExistingFileName);
    std::string to = PdNativePath(lpNewFileName);
    {
        // ShareLock is a non-recursive std::mutex, and CopyFile and DeleteFileW below take it
        // again, so this block must end before they run.
        std::lock_guard<std::mutex> guard(ShareLock());
        struct stat st;
        if (lstat(from.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, from));
        if (OpenWithoutDeleteSharingLocked(from)) return Fail(ERROR_SHARING_VIOLATION);
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
        int error = errno;
        if (error == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        // Only EXDEV on a regular file goes on to the copy. ENOENT here concerns the target,
        // because the source was just found, so it is translated against the target's path.
        if (error != EXDEV || !S_ISREG(st.st_mode)) return Fail(ErrorFromErrno(error, error == ENOENT ? to : from));
    }
    // Another file system: copy, then remove the original, as the device moves between volumes.
    if (!CopyFile(from, to, true)) return GetLastError() == ERROR_FILE_EXISTS ? Fail(ERROR_ALREADY_EXISTS) : FALSE;
    // The original goes through DeleteFileW's sharing check. If that fails, the new copy is
    // unlinked so only the original remains, and the delete's error is returned.
    if (!DeleteFileW(lpExistingFileName)) {
        DWORD error = GetLastError();
        unlink(to.c_str());
        return Fail(error);
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPVOID) {
    std::string path = PdNativePath(lpPathName);
    // A null or empty name gives an empty native path, which counts as missing.
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(path.c_str(), 0755) == 0) return TRUE;
    int error = errno;
    if (error == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // ENOENT from mkdir means a missing parent, so it becomes ERROR_PATH_NOT_FOUND directly.
    if (error == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(pdkernel::ErrorFromErrno(error, path));
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    std::string path = PdNativePath(lpPathName);
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (rmdir(path.c_str()) == 0) return TRUE;
    int error = errno;
    struct stat st;
    // ENOTDIR on a path that exists means the path is a file (ERROR_DIRECTORY); EEXIST is reported
    // as a folder that still has entries.
    if (error == ENOTDIR && stat(path.c_str(), &st) == 0) return Fail(ERROR_DIRECTORY);
    if (error == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return Fail(pdkernel::ErrorFromErrno(error, path));
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    std::string path = PdNativePath(lpFileName);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        SetLastError(path.empty() ? DWORD(ERROR_PATH_NOT_FOUND) : pdkernel::ErrorFromErrno(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit decides read-only; stat follows links, so a link reports its
    // target.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

namespace {

BOOL SetMode(LPCWSTR lpFileName, mode_t mode) {
    std::string path = PdNativePath(lpFileName);
    // chmod sets exactly these bits; the umask does not apply.
    if (chmod(path.c_str(), mode) != 0) return Fail(pdkernel::ErrorFromErrno(errno, path));
    return TRUE;
}

}  // namespace

BOOL PdSetOwnerOnly(LPCWSTR lpFileName) { return SetMode(lpFileName, 0600); }

BOOL PdSetOwnerWriteGroupRead(LPCWSTR lpFileName) { return SetMode(lpFileName, 0640); }
