/*
 * Tests module queries against the running test executable. ExpectedPath reads /proc/self/exe and
 * turns its slashes into backslashes. GetModuleFileNameW must match that path and truncate the way
 * the tests set out. The version-resource calls are checked for the executable only, and
 * PdSetVersionResourceAvailable switches that resource off and on for the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

std::wstring ExpectedPath() {
    char buf[PATH_MAX];
    // readlink does not add a NUL, so n is used as the length; on failure n is -1, the loop adds
    // nothing and the size check below fails.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    std::wstring path;
    for (ssize_t i = 0; i < n; ++i) path.push_back(buf[i] == '/' ? L'\\' : wchar_t(buf[i]));
    return path;
}

TEST(ModuleFileName, BackslashesAndTruncation) {
    const std::wstring expected = ExpectedPath();
    ASSERT_GT(expected.size(), 4u);
    EXPECT_EQ(expected[0], L'\\');
    // Filled with '#' and one longer than the size passed, so every result below must end in a
    // written NUL to read back as the expected text.
    std::vector<wchar_t> buf(MAX_PATH + 1, L'#');
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf.data(), MAX_PATH), DWORD(expected.size()));
    EXPECT_EQ(std::wstring(buf.data()), expected);

    const DWORD exact = DWORD(expected.size());  // no room for the NUL: cut by one, size returned
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf.data(), exact), exact);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::wstring(buf.data()), expected.substr(0, exact - 1));
    // With room for 3 characters, 2 are written plus the NUL, and the size 3 is returned.
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf.data(), 3), 3u);
    EXPECT_EQ(std::wstring(buf.data()), expected.substr(0, 2));
    // Any module handle other than null is unknown and yields 0.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(1), buf.data(), MAX_PATH), 0u);
}

TEST(VersionResource, OfTheExecutableOnly) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // Starts at 1 so the check below shows the call wrote 0.
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeW(self, &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, handle, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The root block "\\" gives the fixed file information, whose length must be the whole
    // structure.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &len));
    EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    // The value checked is the fixed signature that VS_FIXEDFILEINFO carries.
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_NE(info->dwFileVersionMS | info->dwFileVersionLS, 0u);
    // The block has no string table, so that query fails.
    EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo", reinterpret_cast<LPVOID*>(&info), &len));
    // A buffer one byte shorter than the reported size is refused.
    EXPECT_FALSE(GetFileVersionInfoW(self, 0, size - 1, block.data()));

    // Files other than the executable have no version resource.
    EXPECT_EQ(GetFileVersionInfoSizeW(L"\\etc\\hostname", &handle), 0u);
    PdSetVersionResourceAvailable(false);
    EXPECT_EQ(GetFileVersionInfoSizeW(self, &handle), 0u);
    // Switched back on because the setting is process-wide and other tests may depend on it.
    PdSetVersionResourceAvailable(true);
    EXPECT_GT(GetFileVersionInfoSizeW(self, &handle), 0u);
}

}  // namespace
