// A fresh temporary folder for one test, removed with everything in it when the object goes.
#pragma once

#include <string>

namespace pdtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Device form of a Linux path, as the gateway's platform reports paths: '/' becomes '\'.
std::string DevicePath(const std::string& linuxPath);
std::wstring Widen(const std::string& ascii);

}  // namespace pdtest
