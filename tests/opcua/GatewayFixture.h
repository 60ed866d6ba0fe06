// What the session object tests share: the gateway peer (tests/peer/server.js --gateway), a PKI base
// folder and registry of their own per test, and session objects released at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "opcua/CPdOpcServerUa.h"
#include "opcua/PkiStore.h"
#include "platform/registry/registry.h"
#include "support/TempDir.h"
#include "support/UaPeer.h"
#include "uastack/Platform.h"
#include "uastack/channel/ChannelSecurity.h"

namespace pdtest {

// The peer's address space for the session object tests, with endpoints None, Basic128Rsa15 and Basic256.
inline std::vector<std::string> GatewayPeerArguments() { return {"--gateway", "--secure"}; }

// The peer shared by the tests of one program, started on first use and stopped when the program ends.
inline UaPeer* SharedGatewayPeer(std::string* reason) {
    static std::unique_ptr<UaPeer> peer;
    static std::string why;
    if (!peer) {
        peer = std::make_unique<UaPeer>(GatewayPeerArguments());
        if (!peer->start()) why = peer->error();
    }
    if (reason) *reason = why;
    return peer->running() ? peer.get() : nullptr;
}

// Holds one reference to a gateway object and gives it back at the end of the scope.
template <class T>
class Ref {
public:
    explicit Ref(T* object = new T) : m_object(object) { m_object->AddRef(); }
    ~Ref() { m_object->Release(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return m_object; }
    T* get() const { return m_object; }

private:
    T* m_object;
};

constexpr DWORD kShortSuspendMs = 300;

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        UaPlatformLayer::init();
        PdSetRegistryFilePath(dir.File("registry.ini"));
        SetDeviceName(L"PLC01");
        base = DevicePath(dir.Path()) + "\\";
        PdSetPkiBaseFolder(base);
    }
    void TearDown() override {
        PdSetPkiBaseFolder("");
        PdSetRegistryFilePath("");
        UaPlatformLayer::cleanup();
    }

    void SetDeviceName(const wchar_t* name) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Ident", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD bytes = static_cast<DWORD>((std::wcslen(name) + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), bytes), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    UaPeer* Peer() {
        std::string reason;
        UaPeer* peer = SharedGatewayPeer(&reason);
        EXPECT_NE(peer, nullptr) << reason;
        return peer;
    }

    // A session object configured for url with security None.
    static void ConfigureNone(CPdOpcServerUa* session, const std::string& url, DWORD timeSuspendMs = kShortSuspendMs) {
        session->Configure("S", url, uastack::kSecurityPolicyNone, "None", timeSuspendMs);
    }

    // Linux path of a file below the PKI base.
    std::string PkiFile(const std::string& relative) const {
        std::string path = dir.Path() + "/" + relative;
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }

    TempDir dir;
    std::string base;  // device form, ends with a backslash
};

}  // namespace pdtest
