// A sink for the server component's tests: records each request and either answers it through a rule given
// by the test (inside the call) or keeps it for the test to answer later, from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/rix/PdRixServer.h"
#include "platform/rix/RixComObject.h"
#include "platform/rix/RixInterfaces.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"

struct SinkRequest {
    int kind = 0;  // RixKind of the request
    PdRixAddr addr{};
    ULONG invokeId = 0;
    ULONG indexGroup = 0;
    ULONG indexOffset = 0;
    ULONG readLength = 0;
    std::vector<uint8_t> data;
};

// A BSTR as the platform's allocator lays it out (a 4-byte byte length before the text), made and freed here
// so that the tests show the component neither keeps nor frees the caller's BSTR.
inline BSTR TestAllocBstr(const wchar_t* text) {
    size_t n = std::wcslen(text);
    auto* block = static_cast<uint8_t*>(std::malloc(4 + (n + 1) * sizeof(wchar_t)));
    uint32_t bytes = uint32_t(n * 2);
    std::memcpy(block, &bytes, 4);
    BSTR s = reinterpret_cast<BSTR>(block + 4);
    std::wmemcpy(s, text, n + 1);
    return s;
}
inline void TestFreeBstr(BSTR s) {
    if (s != nullptr) std::free(reinterpret_cast<uint8_t*>(s) - 4);
}

inline VARIANT MissingVariant() {
    VARIANT v;
    std::memset(&v, 0, sizeof v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

class TestSink final : public RixComObject<IPdRixAsync> {
public:
    // When set, called inside each request operation; its result is the operation's. Otherwise the request
    // is kept and the operation returns S_OK.
    void SetRule(std::function<HRESULT(const SinkRequest&)> rule) {
        std::lock_guard<std::mutex> guard(lock_);
        rule_ = std::move(rule);
    }

    bool WaitForRequests(size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return kept_.size() >= count; });
    }
    // Waits for a kept request and takes it (any number of threads may wait at once).
    bool TakeNext(SinkRequest& out, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !kept_.empty(); }))
            return false;
        out = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    // The kept request that arrived first (call after WaitForRequests).
    SinkRequest Take() {
        std::lock_guard<std::mutex> guard(lock_);
        SinkRequest r = kept_.front();
        kept_.pop_front();
        return r;
    }

    HRESULT STDMETHODCALLTYPE Indication1(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication1, a, id, 0, 0, 0, n, p);
    }
    HRESULT STDMETHODCALLTYPE Indication2(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication2, a, id, 0, 0, 0, n, p);
    }
    HRESULT STDMETHODCALLTYPE DispatchReadWrite(const PdRixAddr* a, ULONG id, ULONG group, ULONG offset,
                                                ULONG readLength, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindReadWrite, a, id, group, offset, readLength, n, p);
    }
    HRESULT STDMETHODCALLTYPE Indication4(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication4, a, id, 0, 0, 0, n, p);
    }
    HRESULT STDMETHODCALLTYPE Indication5(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication5, a, id, 0, 0, 0, n, p);
    }
    HRESULT STDMETHODCALLTYPE ReadDeviceInfoIndication(const PdRixAddr* a, ULONG id) override {
        return Arrive(kRixKindReadDeviceInfo, a, id, 0, 0, 0, 0, nullptr);
    }
    HRESULT STDMETHODCALLTYPE Indication7(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication7, a, id, 0, 0, 0, n, p);
    }
    HRESULT STDMETHODCALLTYPE Indication8(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication8, a, id, 0, 0, 0, n, p);
    }
    HRESULT STDMETHODCALLTYPE Indication9(const PdRixAddr* a, ULONG id, ULONG n, const BYTE* p) override {
        return Arrive(kRixKindIndication9, a, id, 0, 0, 0, n, p);
    }

    HRESULT STDMETHODCALLTYPE Write(ULONG, ULONG, ULONG, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Read(ULONG, ULONG, ULONG, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadEx(ULONG, ULONG, ULONG, void*, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadWrite(ULONG, ULONG, ULONG, void*, ULONG, const void*, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteControl(ULONG, ULONG, ULONG, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadDeviceInfo(BSTR*, BYTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadState(ULONG* p1, ULONG* p2, ULONG* p3, ULONG* p4) override {
        ULONG values[4] = {5, 5, 0, 0};
        ULONG* outputs[4] = {p1, p2, p3, p4};
        for (int i = 0; i < 4; ++i) {
            if (outputs[i] != nullptr) *outputs[i] = values[i];
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddDeviceNotification(ULONG, ULONG, ULONG, ULONG, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DelDeviceNotification(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeviceNotification(ULONG, ULONG, const void*) override { return E_NOTIMPL; }

private:
    HRESULT Arrive(int kind, const PdRixAddr* addr, ULONG id, ULONG group, ULONG offset, ULONG readLength,
                   ULONG n, const BYTE* p) {
        SinkRequest r;
        r.kind = kind;
        r.addr = *addr;
        r.invokeId = id;
        r.indexGroup = group;
        r.indexOffset = offset;
        r.readLength = readLength;
        if (n > 0) r.data.assign(p, p + n);
        std::function<HRESULT(const SinkRequest&)> rule;
        {
            std::lock_guard<std::mutex> guard(lock_);
            rule = rule_;
            if (!rule) {
                kept_.push_back(std::move(r));
                changed_.notify_all();
                return S_OK;
            }
        }
        return rule(r);
    }

    std::mutex lock_;
    std::function<HRESULT(const SinkRequest&)> rule_;
    std::condition_variable changed_;
    std::deque<SinkRequest> kept_;
};

// A registered server component with a TestSink, on a port the system picks.
class RegisteredServer {
public:
    RegisteredServer() {
        setenv(kRixServerTcpPortVariable, "0", 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        sink = new TestSink;
        IUnknown* unknown = nullptr;
        hr = CoCreateInstance(CLSID_PdRixServer, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown));
        if (FAILED(hr)) return;
        hr = OleRun(unknown);
        if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IPdRixServer, reinterpret_cast<void**>(&server));
        unknown->Release();
        if (FAILED(hr)) return;
        hr = server->Register(RixServerPort, 0, sink, &responder, MissingVariant(), MissingVariant());
        port = PdRixServerBoundPort();
    }
    ~RegisteredServer() {
        // The server first: its end waits for the component's threads, so that nothing a test rule does on
        // them (with the responder, say) can still be running when the test's objects go.
        if (server != nullptr) server->Release();
        server = nullptr;
        ReleaseServer();
        sink->Release();
        CoUninitialize();
        unsetenv(kRixServerTcpPortVariable);
    }
    // As the gateway ends: the responder first, then the server.
    void ReleaseServer() {
        if (responder != nullptr) responder->Release();
        responder = nullptr;
        if (server != nullptr) server->Release();
        server = nullptr;
    }

    HRESULT hr = E_FAIL;
    TestSink* sink = nullptr;
    IPdRixServer* server = nullptr;
    IPdRixResponder* responder = nullptr;
    uint16_t port = 0;
};
