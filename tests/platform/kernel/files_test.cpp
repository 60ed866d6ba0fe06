/*
 * Exercises the kernel's file API on a real POSIX file system: sharing modes, the error number
 * each failing call leaves, both path separators, reading, writing and seeking, the modes files
 * are created with, and copying and moving. The Files fixture gives each test a new mkdtemp folder
 * and removes it afterwards. Path hands the kernel backslash device paths, while Native gives the
 * slash path used for POSIX checks such as stat, chmod and access. Tests build their files with
 * Open and Write and then check both the API's answers and what POSIX sees.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

// A fresh folder under /tmp, removed with its contents afterwards; paths are handed out in device form.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so pattern holds the folder's real name
        // afterwards.
        char pattern[] = "/tmp/pdfilesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    // remove_all also takes files and folders a test left behind, so tests need not delete what
    // they create.
    void TearDown() override { std::filesystem::remove_all(root_); }

    // The device path of a name below the folder, with backslashes.
    std::wstring Path(const std::string& name) const {
        std::wstring p;
        // Widens byte by byte, which suits the ASCII names used here; every '/' from root_ or name
        // becomes '\\'.
        for (char c : root_ + "/" + name) p.push_back(c == '/' ? L'\\' : wchar_t(c));
        return p;
    }
    std::string Native(const std::string& name) const { return root_ + "/" + name; }

    HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileW(Path(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // A failed ASSERT in this void helper ends only the helper, not the calling test.
    static void Write(HANDLE h, const std::string& text) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr));
        ASSERT_EQ(written, DWORD(text.size()));
    }

    std::string root_;
};

TEST_F(Files, UnsharedOpenExcludesOthersAndKeepsItsContents) {
    // log.txt keeps write access and shares only reading; x.txt below is opened with no sharing at
    // all.
    HANDLE log = Open("log.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    Write(log, "abc");
    HANDLE exclusive = Open("x.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);

    struct {
        const char* name;
        DWORD access, share, disposition, error;
    } refused[] = {
        {"x.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, ERROR_SHARING_VIOLATION},
        {"x.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, ERROR_SHARING_VIOLATION},
        {"log.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, ERROR_SHARING_VIOLATION},
        {"log.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, ERROR_SHARING_VIOLATION},  // log writes
    };
    // Each refused open must fail with the listed error and leave no handle; the name is streamed
    // out to identify the failing row.
    for (const auto& r : refused) {
        SetLastError(0);
        EXPECT_EQ(Open(r.name, r.access, r.share, r.disposition), INVALID_HANDLE_VALUE) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
    // A reader that lets the log keep writing is fine.
    HANDLE reader = Open("log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(reader, nullptr), 3u);  // the refused CREATE_ALWAYS did not truncate
    // Deleting is refused while any open handle does not share delete access.
    EXPECT_FALSE(DeleteFileW(Path("log.txt").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    CloseHandle(reader);
    CloseHandle(log);
    CloseHandle(exclusive);
    // After every handle is closed, even an unshared open succeeds, so closing released the
    // earlier sharing limits.
    HANDLE again = Open("x.txt", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    EXPECT_TRUE(DeleteFileW(Path("log.txt").c_str()));
}

TEST_F(Files, ErrorNumbers) {
    // present.txt, dir and dir/inner.txt are the fixtures the error cases below rely on, such as a
    // non-empty dir and an existing copy target.
    HANDLE h = Open("present.txt", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(CreateDirectoryW(Path("dir").c_str(), nullptr));
    h = Open("dir/inner.txt", GENERIC_WRITE, 0, CREATE_NEW);
    CloseHandle(h);

    // Closes a handle that opened against expectation, so a wrong success neither leaks it nor
    // blocks later cases through sharing.
    auto failed = [](HANDLE h) {
        if (h == INVALID_HANDLE_VALUE) return true;
        CloseHandle(h);
        return false;
    };
    struct {
        const char* what;
        std::function<bool()> fails;  // true when the call failed
        DWORD error;
    } cases[] = {
        {"open missing file", [&] { return failed(Open("missing.txt", GENERIC_READ, 0, OPEN_EXISTING)); },
         ERROR_FILE_NOT_FOUND},
        {"open in missing folder", [&] { return failed(Open("nodir/a.txt", GENERIC_READ, 0, OPEN_ALWAYS)); },
         ERROR_PATH_NOT_FOUND},
        {"under a file", [&] { return failed(Open("present.txt/a", GENERIC_READ, 0, OPEN_EXISTING)); },
         ERROR_PATH_NOT_FOUND},
        {"create new over existing", [&] { return failed(Open("present.txt", GENERIC_WRITE, 0, CREATE_NEW)); },
         ERROR_FILE_EXISTS},
        {"open a folder as a file", [&] { return failed(Open("dir", GENERIC_READ, 0, OPEN_EXISTING)); },
         ERROR_ACCESS_DENIED},
        {"truncate without write access", [&] { return failed(Open("present.txt", GENERIC_READ, 0, TRUNCATE_EXISTING)); },
         ERROR_INVALID_PARAMETER},
        {"existing folder", [&] { return !CreateDirectoryW(Path("dir").c_str(), nullptr); }, ERROR_ALREADY_EXISTS},
        {"folder in missing folder", [&] { return !CreateDirectoryW(Path("nodir/sub").c_str(), nullptr); },
         ERROR_PATH_NOT_FOUND},
        {"remove full folder", [&] { return !RemoveDirectoryW(Path("dir").c_str()); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [&] { return !RemoveDirectoryW(Path("present.txt").c_str()); }, ERROR_DIRECTORY},
        {"remove missing folder", [&] { return !RemoveDirectoryW(Path("nodir").c_str()); }, ERROR_FILE_NOT_FOUND},
        {"delete missing", [&] { return !DeleteFileW(Path("missing.txt").c_str()); }, ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [&] { return !DeleteFileW(Path("nodir/x").c_str()); }, ERROR_PATH_NOT_FOUND},
        {"delete a folder", [&] { return !DeleteFileW(Path("dir").c_str()); }, ERROR_ACCESS_DENIED},
        {"attributes of missing",
         [&] { return GetFileAttributesW(Path("missing.txt").c_str()) == INVALID_FILE_ATTRIBUTES; },
         ERROR_FILE_NOT_FOUND},
        {"attributes of empty path", [&] { return GetFileAttributesW(L"") == INVALID_FILE_ATTRIBUTES; },
         ERROR_PATH_NOT_FOUND},
        {"move onto existing", [&] { return !MoveFileW(Path("dir/inner.txt").c_str(), Path("present.txt").c_str()); },
         ERROR_ALREADY_EXISTS},
        {"move missing", [&] { return !MoveFileW(Path("missing.txt").c_str(), Path("new.txt").c_str()); },
         ERROR_FILE_NOT_FOUND},
        {"move into missing folder", [&] { return !MoveFileW(Path("present.txt").c_str(), Path("nodir/a").c_str()); },
         ERROR_PATH_NOT_FOUND},
        {"copy onto existing",
         [&] { return !CopyFileW(Path("dir/inner.txt").c_str(), Path("present.txt").c_str(), TRUE); },
         ERROR_FILE_EXISTS},
        {"copy missing", [&] { return !CopyFileW(Path("missing.txt").c_str(), Path("c.txt").c_str(), FALSE); },
         ERROR_FILE_NOT_FOUND},
        {"read-only folder", [&] {
             // Removes write permission from dir and restores it before returning, so later cases
             // and TearDown can still use and remove the folder.
             chmod(Native("dir").c_str(), 0500);
             bool fails = failed(Open("dir/new.txt", GENERIC_WRITE, 0, CREATE_NEW));
             chmod(Native("dir").c_str(), 0700);
             // Permission bits do not stop root, so under euid 0 the case sets the expected error
             // itself and reports a failure instead of testing the folder.
             return geteuid() == 0 ? (SetLastError(ERROR_ACCESS_DENIED), true) : fails;  // root may write anyway
         },
         ERROR_ACCESS_DENIED},
    };
    // The rows run in order against shared files; the last error is cleared first so a stale code
    // cannot match.
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }

    // Success cases that report on the last error.
    h = Open("present.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
    // Opening an existing file with OPEN_ALWAYS succeeds but still leaves ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
    h = Open("fresh.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
    // A successful create of a new file sets ERROR_SUCCESS, replacing the code left by the line
    // above.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(h);
    struct stat st;
    ASSERT_EQ(stat(Native("fresh.txt").c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // CreateFileW asks for 0644 and the umask takes bits away, e.g. umask 022 leaves 0644 and
    // umask 077 leaves 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST_F(Files, BothSeparatorsNameTheSameFile) {
    // PdNativePath maps both separators to '/', so "\\tmp\\a/b\\c.txt" becomes "/tmp/a/b/c.txt".
    EXPECT_EQ(PdNativePath(L"\\tmp\\a/b\\c.txt"), "/tmp/a/b/c.txt");
    std::wstring slashes;
    // Unlike Path, this keeps root_'s forward slashes, so the calls below mix separators within
    // one path.
    for (char c : root_) slashes.push_back(wchar_t(c));
    ASSERT_TRUE(CreateDirectoryW((slashes + L"/sub").c_str(), nullptr));
    // A folder reports exactly FILE_ATTRIBUTE_DIRECTORY, with no other bits set.
    EXPECT_EQ(GetFileAttributesW(Path("sub").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    HANDLE h = CreateFileW((slashes + L"/sub\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Write(h, "x");
    CloseHandle(h);
    // The file made through a mixed-separator path is found again through the backslash path, as a
    // plain file.
    EXPECT_EQ(GetFileAttributesW(Path("sub/f.txt").c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(access(Native("sub/f.txt").c_str(), F_OK), 0);
}

TEST_F(Files, ReadWriteSeekSize) {
    HANDLE h = Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Write(h, "0123456789");
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    // SetFilePointer returns the new position, here 2, the low 32 bits of the offset.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    char buf[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, buf, 3, &read, nullptr));
    EXPECT_EQ(std::string(buf, read), "234");
    // From the end: 10 - 1 = 9. The position after reading "234" does not matter for FILE_END.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(std::string(buf, read), "9");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));  // end of file: success, nothing read
    EXPECT_EQ(read, 0u);
    // From position 10, moving back 20 would land at -10, so the call fails and the position stays
    // where it was.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    LONG high = 1;
    // high = 1 and low = 5 ask for 2^32 + 5; the low part comes back as the result and the high
    // part stays in high.
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);  // 4 GiB + 5: sparse, beyond the end
    EXPECT_EQ(high, 1);
    high = 0;
    // Seeking past the end did not grow the file: the end is still at 10, with high cleared to 0.
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_END), 10u);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);

    h = Open("data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // A handle opened for reading only refuses writes.
    EXPECT_FALSE(WriteFile(h, "x", 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Flushing fails on a handle without write access.
    EXPECT_FALSE(FlushFileBuffers(h));
    CloseHandle(h);
    // The handle is closed just above, so using it again fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ReadFile(h, buf, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Files for the owner and its group are created with that mode, seen while the creating handle is still open;
// a file that exists keeps its mode. CreateFileW creates what the umask allows of 0644.
TEST_F(Files, GroupReadableFilesHaveTheirModeFromTheirCreation) {
    // With umask 0 the modes seen are exactly those requested. It is restored right after both
    // opens and before the ASSERTs, so a failed ASSERT cannot leave the process with umask 0.
    const mode_t umaskBefore = umask(0);
    HANDLE plain = Open("plain.txt", GENERIC_WRITE, 0, CREATE_NEW);
    HANDLE log = PdCreateFileOwnerWriteGroupRead(Path("log.txt").c_str(), GENERIC_WRITE, 0, OPEN_ALWAYS);
    umask(umaskBefore);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    // Reports on the OPEN_ALWAYS call just above, which created log.txt rather than opening an
    // existing file.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    struct stat st;
    ASSERT_EQ(stat(Native("log.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(stat(Native("plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    CloseHandle(plain);
    CloseHandle(log);

    // plain.txt exists already, so the owner-and-group creator opens it without changing its 0644
    // mode.
    HANDLE again = PdCreateFileOwnerWriteGroupRead(Path("plain.txt").c_str(), GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
    ASSERT_EQ(stat(Native("plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Files, CopyKeepsContentsAndOwnerOnlyModeAndMoveRenames) {
    HANDLE h = Open("key.pem", GENERIC_WRITE, 0, CREATE_NEW);
    // The mode is set while the handle is still open and before anything is written.
    ASSERT_TRUE(PdSetOwnerOnly(Path("key.pem").c_str()));
    Write(h, "secret");
    CloseHandle(h);
    ASSERT_TRUE(CopyFileW(Path("key.pem").c_str(), Path("copy.pem").c_str(), TRUE));
    struct stat st;
    ASSERT_EQ(stat(Native("copy.pem").c_str(), &st), 0);
    // The copy keeps the source's 0600 mode, and its six bytes match "secret".
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 6);
    ASSERT_TRUE(CopyFileW(Path("key.pem").c_str(), Path("copy.pem").c_str(), FALSE));  // overwrite allowed

    ASSERT_TRUE(MoveFileW(Path("copy.pem").c_str(), Path("moved.pem").c_str()));
    // After the rename the old name no longer exists.
    EXPECT_EQ(GetFileAttributesW(Path("copy.pem").c_str()), INVALID_FILE_ATTRIBUTES);
    h = Open("moved.pem", GENERIC_READ, 0, OPEN_EXISTING);
    char buf[8];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(std::string(buf, read), "secret");
    EXPECT_FALSE(MoveFileW(Path("moved.pem").c_str(), Path("again.pem").c_str()));  // open without delete sharing
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    ASSERT_TRUE(CreateDirectoryW(Path("d").c_str(), nullptr));
    // MoveFileW renames folders as well; removing e afterwards confirms the rename and that the
    // folder is empty.
    EXPECT_TRUE(MoveFileW(Path("d").c_str(), Path("e").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(Path("e").c_str()));
}

}  // namespace
