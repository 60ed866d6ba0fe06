// Inside the file stand-in: the open files of this process (for sharing) and the errno translation.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/kernel_object.h"

namespace pdkernel {

struct FileObject : KernelObject {
    FileObject() : KernelObject(ObjectKind::File) {}
    ~FileObject() override;  // leaves the share table, closes the descriptor
    int fd = -1;
    DWORD access = 0;
    DWORD share = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens a file as CreateFileW does (native path). On failure returns null with the last error set; on
// success the last error is ERROR_ALREADY_EXISTS when an OPEN_ALWAYS or CREATE_ALWAYS open found the file.
// A file that the open creates gets `createMode` (less the process's umask).
std::shared_ptr<FileObject> OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                     mode_t createMode = 0644);

// The device's error number for an errno from an operation on `path`.
DWORD ErrorFromErrno(int error, const std::string& path);

// Guards the table of open files; hold it across a check below and the change it allows.
std::mutex& ShareLock();
// Whether the file at `path` is open here without FILE_SHARE_DELETE (it may then be neither deleted nor
// renamed). False for files that do not exist. The caller holds ShareLock().
bool OpenWithoutDeleteSharingLocked(const std::string& path);

}  // namespace pdkernel
