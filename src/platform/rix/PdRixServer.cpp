/*
 * Provides the server component. Server::Register starts a RixServerCore listening on a loopback
 * TCP port, records it as the process's one registration, and returns a Responder that shares that
 * core. The Responder turns each response call into a RixAnswer of the matching kind and passes
 * it, with the requester's address and invoke id, to the core's Answer. Destroying the Server
 * stops the core and clears the registration, and PdRixServerBoundPort reads the registration
 * under the same lock.
 */
#include "platform/rix/PdRixServer.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/rix/RixComObject.h"
#include "platform/rix/RixLog.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixServerCore.h"
#include "platform/rix/RixSettings.h"

namespace {

// The one registration a process may have.
std::mutex g_registrationLock;
// Set by Register and cleared by ~Server, both under g_registrationLock. It points at the core
// held by the registering Server's core_.
RixServerCore* g_registration = nullptr;

// UTF-8 of wide text (wchar_t holds whole code points here), at most maxBytes, cut between characters.
std::vector<uint8_t> Utf8(const wchar_t* text, size_t maxBytes) {
    // Each code point takes 1 to 4 bytes; e.g. U+00E9 gives C3 A9. Reading stops at the first NUL,
    // and null text gives no bytes.
    std::vector<uint8_t> out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        uint32_t c = uint32_t(*text);
        // Code points beyond U+10FFFF and surrogate halves are written as U+FFFD, three bytes.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        uint8_t b[4];
        size_t n;
        if (c < 0x80) {
            b[0] = uint8_t(c);
            n = 1;
        } else if (c < 0x800) {
            b[0] = uint8_t(0xC0 | (c >> 6));
            b[1] = uint8_t(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            b[0] = uint8_t(0xE0 | (c >> 12));
            b[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            b[2] = uint8_t(0x80 | (c & 0x3F));
            n = 3;
        } else {
            b[0] = uint8_t(0xF0 | (c >> 18));
            b[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            b[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            b[3] = uint8_t(0x80 | (c & 0x3F));
            n = 4;
        }
        // A character that would not fit whole ends the text, so with maxBytes 2, "aé" gives only
        // the one byte of a.
        if (out.size() + n > maxBytes) break;
        out.insert(out.end(), b, b + n);
    }
    return out;
}

RixAnswer MakeAnswer(uint16_t kind, HRESULT result) {
    RixAnswer answer;
    answer.kind = kind;
    // The HRESULT's bit pattern is kept as is, so failure codes pass through unchanged.
    answer.result = uint32_t(result);
    return answer;
}

RixAnswer WithData(RixAnswer answer, ULONG cbLength, const BYTE* pData) {
    // Data is copied only when there is some. Null data with a zero length leaves the answer
    // without data.
    if (pData != nullptr && cbLength > 0) answer.data.assign(pData, pData + cbLength);
    return answer;
}

// Each method wraps one response in its own answer kind, hands it to the shared core, and returns
// whatever Answer returns.
class Responder final : public RixComObject<IPdRixResponder> {
public:
    // The core is held by shared pointer, so it stays alive while the caller keeps this responder,
    // even after the Server is gone.
    explicit Responder(std::shared_ptr<RixServerCore> core) : core_(std::move(core)) {}

    HRESULT STDMETHODCALLTYPE Response1(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result) override {
        return core_->Answer(pAddr, invokeId, MakeAnswer(kRixKindIndication1, result));
    }
    HRESULT STDMETHODCALLTYPE Response2(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result, ULONG cbLength,
                                        const BYTE* pData) override {
        // Null data with a nonzero length is refused before anything is built. Null with length 0
        // sends an answer without data.
        if (pData == nullptr && cbLength > 0) return E_POINTER;
        return core_->Answer(pAddr, invokeId, WithData(MakeAnswer(kRixKindIndication2, result), cbLength, pData));
    }
    HRESULT STDMETHODCALLTYPE ReadWriteResponse(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                ULONG cbLength, const BYTE* pData) override {
        if (pData == nullptr && cbLength > 0) return E_POINTER;
        return core_->Answer(pAddr, invokeId, WithData(MakeAnswer(kRixKindReadWrite, result), cbLength, pData));
    }
    HRESULT STDMETHODCALLTYPE Response4(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result) override {
        return core_->Answer(pAddr, invokeId, MakeAnswer(kRixKindIndication4, result));
    }
    HRESULT STDMETHODCALLTYPE Response5(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result, ULONG value1,
                                        ULONG value2, ULONG value3, ULONG value4) override {
        RixAnswer answer = MakeAnswer(kRixKindIndication5, result);
        // The four values go into the answer in argument order.
        answer.values[0] = value1;
        answer.values[1] = value2;
        answer.values[2] = value3;
        answer.values[3] = value4;
        return core_->Answer(pAddr, invokeId, std::move(answer));
    }
    HRESULT STDMETHODCALLTYPE ReadDeviceInfoResponse(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                                     BSTR bstrName, const BYTE* pVersion) override {
        RixAnswer answer = MakeAnswer(kRixKindReadDeviceInfo, result);
        // The name is cut to kMaxNameBytes between characters.
        answer.data = Utf8(bstrName, kMaxNameBytes);
        // The four version bytes are copied only when given; otherwise the version stays as
        // RixAnswer set it.
        if (pVersion != nullptr) std::memcpy(answer.version, pVersion, 4);
        return core_->Answer(pAddr, invokeId, std::move(answer));
    }
    HRESULT STDMETHODCALLTYPE Response7(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                        ULONG value) override {
        RixAnswer answer = MakeAnswer(kRixKindIndication7, result);
        answer.values[0] = value;
        return core_->Answer(pAddr, invokeId, std::move(answer));
    }
    HRESULT STDMETHODCALLTYPE Response8(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result) override {
        return core_->Answer(pAddr, invokeId, MakeAnswer(kRixKindIndication8, result));
    }
    HRESULT STDMETHODCALLTYPE Response9(const PdRixAddr* pAddr, ULONG invokeId, HRESULT result,
                                        ULONG value) override {
        RixAnswer answer = MakeAnswer(kRixKindIndication9, result);
        answer.values[0] = value;
        return core_->Answer(pAddr, invokeId, std::move(answer));
    }

private:
    static constexpr size_t kMaxNameBytes = 1024;  // the frame's limit for the device name
    std::shared_ptr<RixServerCore> core_;
};

class Server final : public RixComObject<IPdRixServer> {
public:
    // Only a Server that registered has a core. It is stopped first, and the registration is
    // cleared only while it is still this server's.
    ~Server() override {
        if (!core_) return;
        core_->Stop();
        std::lock_guard<std::mutex> guard(g_registrationLock);
        if (g_registration == core_.get()) g_registration = nullptr;
    }

    HRESULT STDMETHODCALLTYPE Register(ULONG port, ULONG reserved, IPdRixAsync* pSink,
                                      IPdRixResponder** ppResponder, VARIANT, VARIANT) override {
        // Both pointers are required, and the out pointer is cleared at once, so every failure
        // below leaves it null.
        if (ppResponder == nullptr || pSink == nullptr) return E_POINTER;
        *ppResponder = nullptr;
        // Port must be 1 to 0xFFFF. Here it appears only in log lines; the listening port comes
        // from RixServerTcpPort.
        if (port == 0 || port > 0xFFFF || reserved != 0) return E_INVALIDARG;
        std::vector<std::string> problems;
        // The port setting is read, and the problems it reports are logged, before the lock is
        // taken.
        const uint16_t tcpPort = RixServerTcpPort(problems);
        for (const std::string& problem : problems) RixLog("%s", problem.c_str());
        std::lock_guard<std::mutex> guard(g_registrationLock);
        // Fails when this Server already registered or any other holds the registration. Checking
        // and starting under one lock keeps two callers from both starting.
        if (core_ || g_registration != nullptr) return RIX_E_ALREADY_REGISTERED;
        auto core = std::make_shared<RixServerCore>();
        HRESULT hr = core->Start(pSink, tcpPort, RixServerLimitsFromEnvironment());
        // On failure nothing is recorded, so Register may be called again.
        if (FAILED(hr)) {
            RixLog("port %lu: cannot listen on 127.0.0.1:%u (0x%08x)", static_cast<unsigned long>(port),
                   unsigned(tcpPort), unsigned(hr));
            return hr;
        }
        // The port is known nowhere else when the system chose it, and the requesters need it.
        if (tcpPort == 0)
            RixLog("port %lu: listening on 127.0.0.1:%u (chosen by the system)", static_cast<unsigned long>(port),
                   unsigned(core->BoundPort()));
        Responder* responder = new (std::nothrow) Responder(core);
        if (responder == nullptr) {
            // The started core is stopped and not recorded, leaving the process free to register
            // again.
            core->Stop();
            return E_OUTOFMEMORY;
        }
        // The core is recorded only after every step has succeeded.
        core_ = std::move(core);
        g_registration = core_.get();
        *ppResponder = responder;  // the creator's count goes to the caller
        return S_OK;
    }

    // 0 while this Server has not registered.
    uint16_t BoundPort() const { return core_ ? core_->BoundPort() : 0; }

private:
    std::shared_ptr<RixServerCore> core_;
};

}  // namespace

HRESULT PdRixServerCreate(REFIID riid, void** ppv) { return RixCreateObject<Server>(riid, ppv); }

uint16_t PdRixServerBoundPort() {
    // Under the lock, the registration is either null or a core that ~Server has not yet cleared.
    std::lock_guard<std::mutex> guard(g_registrationLock);
    return g_registration != nullptr ? g_registration->BoundPort() : 0;
}
