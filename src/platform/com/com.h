// The COM run time: GUIDs, IUnknown, apartments per thread, and in-process classes created by CLSID.
#pragma once

#include <cstring>

#include "platform/wintypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

extern const IID IID_IUnknown;
extern const GUID GUID_NULL;

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// Apartments. A thread joins with CoInitializeEx: S_OK the first time, S_FALSE when it is already in the
// same apartment, RPC_E_CHANGED_MODE when it is in the other kind. Every success is balanced by
// CoUninitialize.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Creates an object of a registered class. Fails with CO_E_NOTINITIALIZED on a thread outside any apartment,
// CLASS_E_NOAGGREGATION with an outer object, REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Puts an object into its running state; the in-process classes here are running once made.
HRESULT OleRun(LPUNKNOWN pUnknown);

// The class table. A creator makes a new object and returns it through QueryInterface(riid, ppv).
typedef HRESULT (*PdClassCreator)(REFIID riid, void** ppv);
void PdRegisterClass(REFCLSID clsid, PdClassCreator creator);
void PdUnregisterClass(REFCLSID clsid);

void* CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
