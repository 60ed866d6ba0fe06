// A stand-in for the controller-protocol server component, installed in the class table in place of the real
// one for the life of a FakeRixComponent. Its responder belongs to the test: it records every answer, counts
// its references and notes any call made while nobody holds a reference (a use of a released responder).
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rix/PdRixServer.h"
#include "platform/rix/RixComObject.h"
#include "platform/rix/RixInterfaces.h"
#include "platform/rix/RixWire.h"

// One recorded responder call. The kind tells which of the remaining fields were filled.
struct FakeAnswer {
    int kind = 0;  // RixKind of the request answered
    PdRixAddr addr{};
    ULONG invokeId = 0;
    HRESULT result = 0;
    // values[0] holds the byte count for Response2 and ReadWrite and the single value for
    // Response7 and Response9; Response5 fills all four.
    ULONG values[4] = {0, 0, 0, 0};
    std::vector<uint8_t> data;  // ReadWrite or Response2 data
    std::wstring name;          // ReadDeviceInfo
    bool hasVersion = false;
    uint8_t version[4] = {0, 0, 0, 0};
};

// Starts with no references, so whoever uses it must AddRef first. An answer or Release made while
// the count is zero, or an AddRef after a final release, adds to usesWithoutReference.
class FakeResponder final : public IPdRixResponder {
public:
    // Hands out the same object for both interfaces and adds a reference, as COM requires of a
    // successful query.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPdRixResponder) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        // A fresh responder at zero references is not counted, because no final release has
        // happened yet.
        if (refs.load() == 0 && finalReleases.load() > 0) ++usesWithoutReference;  // brought back to life
        return ++refs;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // Checked before the decrement, so releasing an already released responder counts as a use
        // without reference.
        Check();
        ULONG left = --refs;
        if (left == 0) ++finalReleases;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Response1(const PdRixAddr* a, ULONG id, HRESULT r) override {
        return Record(kRixKindIndication1, a, id, r);
    }
    HRESULT STDMETHODCALLTYPE Response2(const PdRixAddr* a, ULONG id, HRESULT r, ULONG n, const BYTE* p) override {
        FakeAnswer answer = Make(kRixKindIndication2, a, id, r);
        answer.values[0] = n;
        // The byte count is kept even when p is null; data is then left empty.
        if (p != nullptr) answer.data.assign(p, p + n);
        return Keep(answer);
    }
    HRESULT STDMETHODCALLTYPE ReadWriteResponse(const PdRixAddr* a, ULONG id, HRESULT r, ULONG n,
                                                const BYTE* p) override {
        FakeAnswer answer = Make(kRixKindReadWrite, a, id, r);
        answer.values[0] = n;
        if (p != nullptr) answer.data.assign(p, p + n);
        return Keep(answer);
    }
    HRESULT STDMETHODCALLTYPE Response4(const PdRixAddr* a, ULONG id, HRESULT r) override {
        return Record(kRixKindIndication4, a, id, r);
    }
    HRESULT STDMETHODCALLTYPE Response5(const PdRixAddr* a, ULONG id, HRESULT r, ULONG v1, ULONG v2, ULONG v3,
                                        ULONG v4) override {
        FakeAnswer answer = Make(kRixKindIndication5, a, id, r);
        answer.values[0] = v1;
        answer.values[1] = v2;
        answer.values[2] = v3;
        answer.values[3] = v4;
        return Keep(answer);
    }
    HRESULT STDMETHODCALLTYPE ReadDeviceInfoResponse(const PdRixAddr* a, ULONG id, HRESULT r, BSTR name,
                                                     const BYTE* version) override {
        FakeAnswer answer = Make(kRixKindReadDeviceInfo, a, id, r);
        if (name != nullptr) answer.name = name;
        answer.hasVersion = version != nullptr;
        // The version is always four bytes when present.
        if (version != nullptr) std::memcpy(answer.version, version, 4);
        return Keep(answer);
    }
    HRESULT STDMETHODCALLTYPE Response7(const PdRixAddr* a, ULONG id, HRESULT r, ULONG v) override {
        FakeAnswer answer = Make(kRixKindIndication7, a, id, r);
        answer.values[0] = v;
        return Keep(answer);
    }
    HRESULT STDMETHODCALLTYPE Response8(const PdRixAddr* a, ULONG id, HRESULT r) override {
        return Record(kRixKindIndication8, a, id, r);
    }
    HRESULT STDMETHODCALLTYPE Response9(const PdRixAddr* a, ULONG id, HRESULT r, ULONG v) override {
        FakeAnswer answer = Make(kRixKindIndication9, a, id, r);
        answer.values[0] = v;
        return Keep(answer);
    }

    // Returns a copy taken under the lock, so tests can read it while other threads still answer.
    std::vector<FakeAnswer> Answers() {
        std::lock_guard<std::mutex> guard(lock);
        return answers;
    }
    size_t AnswerCount() {
        std::lock_guard<std::mutex> guard(lock);
        return answers.size();
    }

    std::atomic<ULONG> refs{0};
    std::atomic<int> finalReleases{0};
    std::atomic<int> usesWithoutReference{0};
    HRESULT answerResult = S_OK;  // what every answer call returns (set before use)

private:
    // Every answer goes through Make, so each responder call is checked against the reference
    // count.
    void Check() {
        if (refs.load() == 0) ++usesWithoutReference;
    }
    FakeAnswer Make(int kind, const PdRixAddr* a, ULONG id, HRESULT r) {
        Check();
        FakeAnswer answer;
        answer.kind = kind;
        if (a != nullptr) answer.addr = *a;
        answer.invokeId = id;
        answer.result = r;
        return answer;
    }
    HRESULT Record(int kind, const PdRixAddr* a, ULONG id, HRESULT r) { return Keep(Make(kind, a, id, r)); }
    // Appends under the lock and returns answerResult, so a test can make every answer call report
    // failure.
    HRESULT Keep(const FakeAnswer& answer) {
        std::lock_guard<std::mutex> guard(lock);
        answers.push_back(answer);
        return answerResult;
    }

    // Guards only answers; the counters are atomics of their own.
    std::mutex lock;
    std::vector<FakeAnswer> answers;
};

// The component: what its Register returns, and what became of the server objects it made.
class FakeRixComponent {
public:
    // Points the class table at Create for as long as this object lives. The static pointer holds
    // one component, so a second instance would take over Create from the first.
    FakeRixComponent() {
        s_current = this;
        PdRegisterClass(CLSID_PdRixServer, &Create);
    }
    ~FakeRixComponent() {
        // Puts the real factory back before clearing s_current.
        PdRegisterClass(CLSID_PdRixServer, &PdRixServerCreate);
        s_current = nullptr;
    }
    FakeRixComponent(const FakeRixComponent&) = delete;
    FakeRixComponent& operator=(const FakeRixComponent&) = delete;

    FakeResponder responder;
    HRESULT registerResult = S_OK;
    std::atomic<int> serversMade{0};
    std::atomic<int> serversDestroyed{0};
    // Whether the responder had been let go of when the last server went (the sink's order of release).
    std::atomic<bool> responderReleasedBeforeServer{false};
    ULONG registeredPort = 0;

private:
    class Server final : public RixComObject<IPdRixServer> {
    public:
        explicit Server(FakeRixComponent* owner) : owner_(owner) { ++owner_->serversMade; }
        // Releases the sink first, then notes whether the responder's references were already
        // gone. Each server that goes overwrites the flag, so it ends up describing the last one.
        ~Server() override {
            if (sink_ != nullptr) sink_->Release();
            owner_->responderReleasedBeforeServer = owner_->responder.refs.load() == 0;
            ++owner_->serversDestroyed;
        }
        // The out parameter is cleared first, so a refused Register hands back null. The port is
        // recorded even when registerResult makes the call fail.
        HRESULT STDMETHODCALLTYPE Register(ULONG port, ULONG, IPdRixAsync* sink, IPdRixResponder** ppResponder,
                                          VARIANT, VARIANT) override {
            *ppResponder = nullptr;
            owner_->registeredPort = port;
            if (FAILED(owner_->registerResult)) return owner_->registerResult;
            sink_ = sink;
            sink_->AddRef();
            // The caller receives its own reference to the component's responder and must release
            // it.
            owner_->responder.AddRef();
            *ppResponder = &owner_->responder;
            return S_OK;
        }

    private:
        FakeRixComponent* owner_;
        IPdRixAsync* sink_ = nullptr;
    };

    // Without a live component the class counts as unregistered. The Release balances this
    // function's own reference, so the server survives only through the reference a successful
    // QueryInterface gave the caller.
    static HRESULT Create(REFIID riid, void** ppv) {
        if (s_current == nullptr) return REGDB_E_CLASSNOTREG;
        Server* server = new Server(s_current);
        HRESULT hr = server->QueryInterface(riid, ppv);
        server->Release();
        return hr;
    }

    static inline FakeRixComponent* s_current = nullptr;
};
