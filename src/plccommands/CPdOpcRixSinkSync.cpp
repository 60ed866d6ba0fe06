// The sink's synchronous operations. The gateway serves none of them but device information and state;
// each logs its name so that a controller program's use of them shows in the log.
#include <cstring>
#include <memory>
#include <new>

#include "core/CPdOpcLogger.h"
#include "plccommands/CPdOpcRixSink.h"
#include "platform/kernel/kernel.h"

namespace {

// The executable's file version as 4 bytes: the low bytes of its first and second numbers, then its fourth
// number as a little-endian u16. False when the version resource cannot be read.
bool ReadVersionBytes(BYTE version[4]) {
    wchar_t path[MAX_PATH + 1] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return false;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (!block || !GetFileVersionInfoW(path, handle, size, block.get())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.get(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }
    version[0] = BYTE(info->dwFileVersionMS >> 16);
    version[1] = BYTE(info->dwFileVersionMS);
    version[2] = BYTE(info->dwFileVersionLS);
    version[3] = BYTE(info->dwFileVersionLS >> 8);
    return true;
}

}  // namespace

HRESULT CPdOpcRixSink::Write(ULONG, ULONG, ULONG, const void*) {
    g_Logger.Log(4, "Write");
    return E_NOTIMPL;
}

HRESULT CPdOpcRixSink::Read(ULONG, ULONG, ULONG, void* pData) {
    g_Logger.Log(4, "Read");
    return pData == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CPdOpcRixSink::ReadEx(ULONG, ULONG, ULONG, void* pData, ULONG* pcbRead) {
    g_Logger.Log(4, "ReadEx");
    return pData == nullptr || pcbRead == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CPdOpcRixSink::ReadWrite(ULONG, ULONG, ULONG, void* pReadData, ULONG, const void*, ULONG* pcbRead) {
    g_Logger.Log(4, "ReadWrite");
    return pReadData == nullptr || pcbRead == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CPdOpcRixSink::WriteControl(ULONG, ULONG, ULONG, const void*) {
    g_Logger.Log(4, "WriteControl");
    return E_NOTIMPL;
}

HRESULT CPdOpcRixSink::ReadDeviceInfo(BSTR* pName, BYTE* pVersion) {
    g_Logger.Log(4, "ReadDeviceInfo");
    if (pName == nullptr && pVersion == nullptr) return E_POINTER;
    if (pName != nullptr) *pName = SysAllocString(kPdOpcDeviceName);
    if (pVersion != nullptr) {
        BYTE version[4] = {};
        if (ReadVersionBytes(version)) std::memcpy(pVersion, version, sizeof version);
    }
    return S_OK;
}

HRESULT CPdOpcRixSink::ReadState(ULONG* pState, ULONG* pDeviceState, ULONG* pExtra1, ULONG* pExtra2) {
    g_Logger.Log(4, "ReadState");
    if (pState != nullptr) *pState = 5;
    if (pDeviceState != nullptr) *pDeviceState = 5;
    if (pExtra1 != nullptr) *pExtra1 = 0;
    if (pExtra2 != nullptr) *pExtra2 = 0;
    return S_OK;
}

HRESULT CPdOpcRixSink::AddDeviceNotification(ULONG, ULONG, ULONG, ULONG, ULONG* pHandle) {
    g_Logger.Log(4, "AddDeviceNotification");
    return pHandle == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT CPdOpcRixSink::DelDeviceNotification(ULONG) {
    g_Logger.Log(4, "DelDeviceNotification");
    return E_NOTIMPL;
}

HRESULT CPdOpcRixSink::DeviceNotification(ULONG, ULONG, const void*) {
    g_Logger.Log(4, "DeviceNotification");
    return E_NOTIMPL;
}
