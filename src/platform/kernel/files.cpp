/*
 * Provides device-style file handles over POSIX descriptors, plus a process-wide share table that
 * makes opens of the same file respect each other's sharing modes. OpenFile validates its
 * arguments and then, under the table's mutex, checks the existing opens of the file's device and
 * inode. It opens the descriptor, checks again against the file actually opened, and registers the
 * new FileObject; that object's destructor unregisters it and closes the descriptor. The handle
 * calls look the FileObject up, loop over read or write until they are done, and translate errno
 * through ErrorFromErrno. Names first pass through PdNativePath, which converts them to UTF-8 and
 * turns backslashes into slashes.
 */
#include "platform/kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/file_internal.h"
#include "platform/kernel/handles.h"

namespace pdkernel {
namespace {

// Every open file of this process by its identity, for the sharing checks.
struct ShareTable {
    // Exposed as ShareLock(). It is not recursive, and ~FileObject takes it, so a FileObject must
    // not be released while it is held.
    std::mutex lock;
    // Keyed by device and inode, so two paths naming the same file share one list. The pointers do
    // not own their objects: OpenFile adds each one, and its destructor removes it.
    std::map<std::pair<dev_t, ino_t>, std::vector<const FileObject*>> opens;
};

ShareTable& Shares() {
    static ShareTable* table = new ShareTable;  // never destroyed: files may close while statics go
    return *table;
}

// Sharing is checked both ways: the new access against the existing open's share mode, and the
// existing open's access against the new share mode. For example, an open with GENERIC_READ and
// FILE_SHARE_READ refuses a new GENERIC_WRITE open. While that reader stays open, it also refuses
// any new open whose share mode lacks FILE_SHARE_READ.
bool Conflicts(const FileObject& open, DWORD access, DWORD share) {
    auto reads = [](DWORD a) { return (a & GENERIC_READ) != 0; };
    auto writes = [](DWORD a) { return (a & GENERIC_WRITE) != 0; };
    return (reads(access) && !(open.share & FILE_SHARE_READ)) || (writes(access) && !(open.share & FILE_SHARE_WRITE)) ||
           (reads(open.access) && !(share & FILE_SHARE_READ)) || (writes(open.access) && !(share & FILE_SHARE_WRITE));
}

// Under Shares().lock.
bool ConflictsWithOpens(dev_t device, ino_t inode, DWORD access, DWORD share) {
    auto it = Shares().opens.find({device, inode});
    if (it == Shares().opens.end()) return false;
    for (const FileObject* open : it->second)
        if (Conflicts(*open, access, share)) return true;
    return false;
}

bool ParentIsFolder(const std::string& path) {
    // Trailing slashes are dropped first, so "a/b/" has the parent "a". A name without a slash has
    // the parent ".", and "/x" has "/".
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct stat st;
    // Only an existing folder counts; a parent that is missing or is a file gives false.
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::shared_ptr<FileObject> Lookup(HANDLE h) {
    // A handle of another kind counts as invalid as well.
    auto file = LookupHandleAs<FileObject>(h, ObjectKind::File);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

}  // namespace

FileObject::~FileObject() {
    {
        // Removes only this object's own entry, so other opens of the same file keep their
        // sharing; a list left empty is erased.
        std::lock_guard<std::mutex> guard(Shares().lock);
        auto it = Shares().opens.find({device, inode});
        if (it != Shares().opens.end()) {
            auto& list = it->second;
            for (auto i = list.begin(); i != list.end(); ++i) {
                if (*i == this) {
                    list.erase(i);
                    break;
                }
            }
            if (list.empty()) Shares().opens.erase(it);
        }
    }
    if (fd >= 0) close(fd);
}

DWORD ErrorFromErrno(int error, const std::string& path) {
    switch (error) {
    // With an existing parent folder the file itself is missing (ERROR_FILE_NOT_FOUND); otherwise
    // a folder on the way is missing. An empty path, as the handle calls pass, always gives
    // ERROR_PATH_NOT_FOUND.
    case ENOENT: return path.empty() || !ParentIsFolder(path) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBADF: return ERROR_ACCESS_DENIED;
    // Callers that need ERROR_ALREADY_EXISTS map this value themselves.
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_INVALID_NAME;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Any errno not listed becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
    }
}

std::mutex& ShareLock() { return Shares().lock; }

bool OpenWithoutDeleteSharingLocked(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to an open file counts as that file.
    if (stat(path.c_str(), &st) != 0) return false;
    auto it = Shares().opens.find({st.st_dev, st.st_ino});
    if (it == Shares().opens.end()) return false;
    for (const FileObject* open : it->second)
        if (!(open->share & FILE_SHARE_DELETE)) return true;
    return false;
}

std::shared_ptr<FileObject> OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                     mode_t createMode) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // Valid dispositions run from CREATE_NEW (1) to TRUNCATE_EXISTING (5), and truncating also
    // needs GENERIC_WRITE; anything else is ERROR_INVALID_PARAMETER.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int flags = O_CLOEXEC;
    // With neither read nor write access requested, the descriptor still opens read-only.
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // OPEN_EXISTING adds no creation flag, so a missing file fails with ENOENT; OPEN_ALWAYS
    // creates without truncating.
    if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) flags |= O_TRUNC;

    // Held until the new object is registered, so two opens in this process cannot both pass the
    // checks and then conflict.
    std::lock_guard<std::mutex> guard(Shares().lock);
    struct stat before;
    // Whether the file was there before the open also decides the ERROR_ALREADY_EXISTS result at
    // the end.
    bool existed = stat(path.c_str(), &before) == 0;
    // A folder is refused before open, which would otherwise open it read-only.
    if (existed && S_ISDIR(before.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Checked before the open, which may truncate: a file open without sharing keeps its contents.
    if (existed && disposition != CREATE_NEW && ConflictsWithOpens(before.st_dev, before.st_ino, access, share)) {
        // CREATE_NEW is left out of this check because its O_EXCL open fails on any existing file
        // anyway.
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    // createMode applies only when this call creates the file, and the umask is taken off it.
    int fd = open(path.c_str(), flags, createMode);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno, path));
        return nullptr;
    }
    struct stat st;
    DWORD error = ERROR_SUCCESS;
    // The checks repeat on the descriptor, because the file opened may not be the one stat saw.
    // This is always so for a file this call created, and only the descriptor's identity is
    // registered.
    if (fstat(fd, &st) != 0)
        error = ErrorFromErrno(errno, path);
    else if (S_ISDIR(st.st_mode))
        error = ERROR_ACCESS_DENIED;
    else if (ConflictsWithOpens(st.st_dev, st.st_ino, access, share))
        error = ERROR_SHARING_VIOLATION;
    if (error != ERROR_SUCCESS) {
        // No FileObject exists yet to close a descriptor that fails a check, so it is closed here.
        close(fd);
        SetLastError(error);
        return nullptr;
    }
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->access = access;
    file->share = share;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    Shares().opens[{st.st_dev, st.st_ino}].push_back(file.get());
    // On success every disposition other than OPEN_ALWAYS and CREATE_ALWAYS on an existing file
    // clears the last error.
    SetLastError(existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    return file;
}

}  // namespace pdkernel

std::string PdNativePath(LPCWSTR lpPath) {
    std::string path;
    // Callers report the empty result as ERROR_PATH_NOT_FOUND.
    if (lpPath == nullptr || *lpPath == 0) return path;
    // With -1 the size counts the NUL, so the string has room for it during the conversion and is
    // cut back afterwards. Example: L"a\\b" gives len 4, then "a/b".
    int len = WideCharToMultiByte(CP_UTF8, 0, lpPath, -1, nullptr, 0, nullptr, nullptr);
    path.resize(size_t(len));
    WideCharToMultiByte(CP_UTF8, 0, lpPath, -1, &path[0], len, nullptr, nullptr);
    path.resize(size_t(len - 1));
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::wstring PdSystemPath(const std::wstring& path) {
    // Only backslashes change; the text stays wide.
    std::wstring spelled = path;
    for (wchar_t& c : spelled)
        if (c == L'\\') c = L'/';
    return spelled;
}

namespace {

HANDLE CreateFileWithMode(LPCWSTR lpFileName, DWORD access, DWORD share, DWORD disposition, mode_t createMode) {
    using namespace pdkernel;
    auto file = OpenFile(PdNativePath(lpFileName), access, share, disposition, createMode);
    if (!file) return INVALID_HANDLE_VALUE;
    // OpenFile's last error, possibly ERROR_ALREADY_EXISTS, is restored after InsertHandle so the
    // caller gets it.
    DWORD error = GetLastError();
    HANDLE h = InsertHandle(std::move(file));
    SetLastError(error);
    return h;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPVOID, DWORD dwCreationDisposition,
                   DWORD, HANDLE) {
    // Security attributes, flags and template are ignored, and a file the call creates gets 0644.
    return CreateFileWithMode(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, 0644);
}

HANDLE PdCreateFileOwnerWriteGroupRead(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                       DWORD dwCreationDisposition) {
    return CreateFileWithMode(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, 0640);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPVOID lpOverlapped) {
    using namespace pdkernel;
    // Zeroed before any check, so the count is 0 on every early failure.
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    auto file = Lookup(hFile);
    if (!file) return FALSE;
    // An overlapped pointer is rejected, and a null buffer is allowed only for zero bytes.
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    // Loops because read may return fewer bytes than asked. On an error the bytes already read are
    // reported along with FALSE.
    while (done < nNumberOfBytesToRead) {
        ssize_t n = read(file->fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Handle calls pass an empty path, so an ENOENT here maps to ERROR_PATH_NOT_FOUND.
            SetLastError(errno == EIO ? DWORD(ERROR_READ_FAULT) : ErrorFromErrno(errno, std::string()));
            if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
            return FALSE;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += DWORD(n);
    }
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPVOID lpOverlapped) {
    using namespace pdkernel;
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    auto file = Lookup(hFile);
    if (!file) return FALSE;
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = write(file->fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as ERROR_WRITE_FAULT, since the loop could not otherwise
        // end.
        if (n <= 0) {
            SetLastError(n == 0 || errno == EIO ? DWORD(ERROR_WRITE_FAULT) : ErrorFromErrno(errno, std::string()));
            if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
            return FALSE;
        }
        done += DWORD(n);
    }
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    using namespace pdkernel;
    auto file = Lookup(hFile);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part, the two halves form one 64-bit distance: high 1 and low 0x10 give
    // 0x100000010. Without it, the low part alone is signed, so -5 moves back five bytes.
    LONGLONG distance = lpDistanceToMoveHigh != nullptr
                            ? LONGLONG((ULONGLONG(uint32_t(*lpDistanceToMoveHigh)) << 32) | uint32_t(lDistanceToMove))
                            : LONGLONG(lDistanceToMove);
    int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                                                     : dwMoveMethod == FILE_END   ? SEEK_END
                                                                                  : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The base for FILE_CURRENT and FILE_END comes from a seek by 0; for FILE_END that seek
    // already moves the position to the end before the target is checked.
    off_t base = whence == SEEK_SET ? 0 : lseek(file->fd, 0, whence);
    // A target before the start of the file fails with ERROR_NEGATIVE_SEEK.
    if (base < 0 || LONGLONG(base) + distance < 0) {
        SetLastError(base < 0 ? ErrorFromErrno(errno, std::string()) : DWORD(ERROR_NEGATIVE_SEEK));
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = lseek(file->fd, off_t(LONGLONG(base) + distance), SEEK_SET);
    if (position < 0) {
        SetLastError(ErrorFromErrno(errno, std::string()));
        return INVALID_SET_FILE_POINTER;
    }
    // The high half goes back only through a pointer the caller passed; the low 32 bits are
    // returned.
    if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = LONG(ULONGLONG(position) >> 32);
    SetLastError(ERROR_SUCCESS);  // tells a position whose low part is 0xFFFFFFFF from a failure
    return DWORD(ULONGLONG(position));
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    using namespace pdkernel;
    auto file = Lookup(hFile);
    if (!file) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno, std::string()));
        return INVALID_FILE_SIZE;
    }
    // Without lpFileSizeHigh, files of 4 GiB or more give only their low 32 bits.
    if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = DWORD(ULONGLONG(st.st_size) >> 32);
    // Cleared so that a low part of 0xFFFFFFFF can be told apart from INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return DWORD(ULONGLONG(st.st_size));
}

BOOL FlushFileBuffers(HANDLE hFile) {
    using namespace pdkernel;
    auto file = Lookup(hFile);
    if (!file) return FALSE;
    // Only an open with write access may flush; fsync errors are translated like write errors.
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (fsync(file->fd) != 0) {
        SetLastError(errno == EIO ? DWORD(ERROR_WRITE_FAULT) : ErrorFromErrno(errno, std::string()));
        return FALSE;
    }
    return TRUE;
}
