/*
 * Runs an in-process COM. Each thread's apartment membership is a kind and a count, and
 * CoCreateInstance looks up a CLSID in a process-wide class table and calls its creator. The table
 * is filled with the built-in classes on first use. Later PdRegisterClass calls add or replace
 * entries under its mutex.
 */
#include "platform/com/com.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/com/builtin_classes.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// The apartment a thread has joined and how many successful CoInitializeEx calls are still open.
struct ApartmentState {
    DWORD kind = 0;
    int count = 0;
};
thread_local ApartmentState t_apartment;

struct GuidLess {
    // Orders GUIDs by their raw bytes, which matches the byte equality of IsEqualGUID.
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ClassTable {
    std::mutex lock;
    std::map<CLSID, PdClassCreator, GuidLess> creators;
};

ClassTable& Classes() {
    // The static initialiser runs once even with several threads, so the built-in classes are
    // registered before any lookup or PdRegisterClass call.
    static ClassTable* table = [] {
        auto* t = new ClassTable;  // never destroyed: classes may be created while statics are torn down
        PdRegisterBuiltinClasses(
            [](REFCLSID clsid, PdClassCreator creator, void* ctx) {
                static_cast<ClassTable*>(ctx)->creators[clsid] = creator;
            },
            t);
        return t;
    }();
    return *table;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    // Any flags without COINIT_APARTMENTTHREADED count as multithreaded.
    DWORD kind = (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (t_apartment.count > 0) {
        if (t_apartment.kind != kind) return RPC_E_CHANGED_MODE;
        // The count lets nested joins of the same kind pair up with their CoUninitialize calls.
        ++t_apartment.count;
        return S_FALSE;
    }
    t_apartment.kind = kind;
    t_apartment.count = 1;
    return S_OK;
}

void CoUninitialize() {
    if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    PdClassCreator creator = nullptr;
    {
        ClassTable& table = Classes();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.creators.find(rclsid);
        if (it != table.creators.end()) creator = it->second;
    }
    if (creator == nullptr) return REGDB_E_CLASSNOTREG;
    // The creator runs after the lock is released, so it may itself register or create classes.
    return creator(riid, ppv);
}

HRESULT OleRun(LPUNKNOWN pUnknown) { return pUnknown == nullptr ? E_INVALIDARG : S_OK; }

void PdRegisterClass(REFCLSID clsid, PdClassCreator creator) {
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.lock);
    table.creators[clsid] = creator;
}

void PdUnregisterClass(REFCLSID clsid) {
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.lock);
    table.creators.erase(clsid);
}

// A zero-byte request is rounded up to one byte, so it gets a real block like any other request.
void* CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }
