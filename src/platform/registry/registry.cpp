#include "platform/registry/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/registry/registry_data.h"
#include "platform/registry/registry_file.h"
#include "platform/registry/registry_text.h"

// An open key: the path of the key it names (keys are never deleted, so the path stays good).
struct PdRegKey {
    std::wstring folded;
};

namespace pdregistry {
namespace {

struct Registry {
    std::mutex lock;
    std::string overridePath;  // PdSetRegistryFilePath
    bool loaded = false;
    std::string loadedPath;
    Keys keys;
    LoadResult damage;  // Damaged or Unreadable until the file is next written
    std::set<PdRegKey*> handles;
};

Registry& State() {
    static Registry* registry = new Registry;  // never destroyed: keys may be used while statics go
    return *registry;
}

std::string FilePath(const Registry& r) {
    if (!r.overridePath.empty()) return r.overridePath;
    const char* env = std::getenv("PDOPC_REGISTRY");
    if (env != nullptr && *env != 0) return env;
    return DefaultRegistryFilePath();
}

// Under the lock: the contents of the current file, read on first use (and again when the file's path
// changed). A damaged or unreadable file is said once on standard error, then acts as an empty registry.
void EnsureLoaded(Registry& r) {
    std::string path = FilePath(r);
    if (r.loaded && path == r.loadedPath) return;
    LoadResult result = LoadRegistryFile(path);
    r.keys = std::move(result.keys);
    r.loaded = true;
    r.loadedPath = path;
    r.damage = LoadResult();
    if (result.status == LoadResult::Damaged || result.status == LoadResult::Unreadable) {
        std::fprintf(stderr, "registry: %s %s (%s); using an empty registry until a value is written\n",
                     path.c_str(), result.status == LoadResult::Damaged ? "is damaged" : "cannot be read",
                     result.problem.c_str());
        result.keys.clear();
        r.damage = std::move(result);
    }
    AddKey(r.keys, std::wstring());
}

// Under the lock: writes the registry to its file. A damaged file is kept aside first.
bool Save(Registry& r) {
    if (r.damage.status == LoadResult::Damaged || r.damage.status == LoadResult::Unreadable) {
        KeepDamagedFile(r.loadedPath, r.damage);
    }
    std::string problem;
    if (!SaveRegistryFile(r.loadedPath, FormatRegistryText(r.keys), problem)) {
        std::fprintf(stderr, "registry: %s\n", problem.c_str());
        return false;
    }
    r.damage = LoadResult();
    return true;
}

// Under the lock: the folded path a key handle names, or false for an unknown handle.
bool PathOf(Registry& r, HKEY key, std::wstring& folded) {
    if (key == HKEY_LOCAL_MACHINE) {
        folded.clear();
        return true;
    }
    if (r.handles.count(key) == 0) return false;
    folded = key->folded;
    return true;
}

// The display path of `sub` below the key `base` (display form); empty parts of `sub` are skipped. False for
// names the file could not hold.
bool JoinPath(const std::wstring& base, LPCWSTR sub, std::wstring& out) {
    out = base;
    if (sub == nullptr) return true;
    std::wstring part;
    for (const wchar_t* p = sub;; ++p) {
        if (*p == L'\\' || *p == 0) {
            if (!part.empty()) out += (out.empty() ? L"" : L"\\") + part;
            part.clear();
            if (*p == 0) break;
        } else if (uint32_t(*p) < 0x20) {
            return false;
        } else {
            part.push_back(*p);
        }
    }
    return true;
}

HKEY NewHandle(Registry& r, const std::wstring& path) {
    auto* key = new PdRegKey{Fold(path)};
    r.handles.insert(key);
    return key;
}

}  // namespace
}  // namespace pdregistry

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, LPVOID, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    using namespace pdregistry;
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    EnsureLoaded(r);
    std::wstring base, path;
    if (!PathOf(r, hKey, base)) return ERROR_INVALID_HANDLE;
    auto parent = r.keys.find(base);
    if (parent == r.keys.end()) return ERROR_FILE_NOT_FOUND;  // the key went with a registry file switch
    if (!JoinPath(parent->second.path, lpSubKey, path)) return ERROR_INVALID_PARAMETER;
    if (!r.keys.count(Fold(path))) {
        Keys before = r.keys;
        AddKey(r.keys, path);
        if (!Save(r)) {
            r.keys = std::move(before);
            return ERROR_CANTWRITE;
        }
        if (lpdwDisposition != nullptr) *lpdwDisposition = REG_CREATED_NEW_KEY;
    } else if (lpdwDisposition != nullptr) {
        *lpdwDisposition = REG_OPENED_EXISTING_KEY;
    }
    *phkResult = NewHandle(r, path);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    using namespace pdregistry;
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    EnsureLoaded(r);
    std::wstring base, path;
    if (!PathOf(r, hKey, base)) return ERROR_INVALID_HANDLE;
    auto parent = r.keys.find(base);
    if (parent == r.keys.end() || !JoinPath(parent->second.path, lpSubKey, path) || !r.keys.count(Fold(path)))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewHandle(r, path);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    using namespace pdregistry;
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    EnsureLoaded(r);
    std::wstring folded;
    if (!PathOf(r, hKey, folded)) return ERROR_INVALID_HANDLE;
    auto key = r.keys.find(folded);
    if (key == r.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto it = key->second.values.find(Fold(lpValueName != nullptr ? lpValueName : L""));
    if (it == key->second.values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& value = it->second;
    if (lpType != nullptr) *lpType = value.type;
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    const bool text = value.type == REG_SZ;
    const std::wstring wide = text ? FromUtf16(value.data.data(), value.data.size()) : std::wstring();
    const DWORD wideBytes = text ? DWORD(wide.size() * sizeof(WCHAR)) : DWORD(value.data.size());
    // Numbers, binary data, and anything read into a buffer no bigger than a DWORD get the device's bytes.
    const bool deviceBytes = !text || (lpData != nullptr && *lpcbData <= sizeof(DWORD));
    const DWORD needed = deviceBytes ? DWORD(value.data.size()) : wideBytes;
    if (lpData == nullptr) {
        *lpcbData = needed;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < needed) {
        *lpcbData = wideBytes;  // what a text buffer needs
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpData, deviceBytes ? value.data.data() : reinterpret_cast<const BYTE*>(wide.data()), needed);
    *lpcbData = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    using namespace pdregistry;
    if (lpData == nullptr && cbData > 0) return ERROR_INVALID_PARAMETER;
    std::wstring name = lpValueName != nullptr ? lpValueName : L"";
    for (wchar_t c : name)
        if (uint32_t(c) < 0x20) return ERROR_INVALID_PARAMETER;  // one value per line in the file
    Value value;
    value.name = name;
    value.type = dwType;
    if (dwType == REG_SZ) {
        value.data = ToUtf16(std::wstring(reinterpret_cast<const WCHAR*>(lpData), cbData / sizeof(WCHAR)));
    } else if (cbData > 0) {
        value.data.assign(lpData, lpData + cbData);
    }
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    EnsureLoaded(r);
    std::wstring folded;
    if (!PathOf(r, hKey, folded)) return ERROR_INVALID_HANDLE;
    auto key = r.keys.find(folded);
    if (key == r.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto& values = key->second.values;
    std::wstring foldedName = Fold(name);
    auto old = values.find(foldedName);
    if (old != values.end() && old->second.type == value.type && old->second.data == value.data) {
        return ERROR_SUCCESS;  // nothing changes: the file stays as it is
    }
    Value previous;
    bool existed = old != values.end();
    if (existed) {
        previous = old->second;
        value.name = previous.name;  // a value keeps the spelling it was created with
    }
    values[foldedName] = value;
    if (!Save(r)) {
        if (existed)
            values[foldedName] = std::move(previous);
        else
            values.erase(foldedName);
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    using namespace pdregistry;
    if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.handles.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

std::string PdRegistryFilePath() {
    using namespace pdregistry;
    std::lock_guard<std::mutex> guard(State().lock);
    return FilePath(State());
}

void PdSetRegistryFilePath(const std::string& path) {
    using namespace pdregistry;
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.overridePath = path;
    r.loaded = false;
    r.keys.clear();
    r.damage = LoadResult();
}
