// Session objects that connect at the same moment and find the certificate files missing make them once
// and all load a consistent pair.
#include <filesystem>
#include <thread>
#include <vector>

#include "opcua/GatewayFixture.h"
#include "uastack/crypto/UaPkiCredentials.h"

namespace pdtest {
namespace {

// Fixture with no members of its own; Peer(), ConfigureNone and PkiFile all come from GatewayTest.
class PkiStoreConcurrency : public GatewayTest {};

TEST_F(PkiStoreConcurrency, ConnectsThatFindTheFilesMissingDoNotInterleaveTheirRecreation) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    constexpr int kSessions = 4;
    // Each session sits behind a unique_ptr, so the Ref objects keep their addresses while the
    // vector grows and while the threads below refer to them.
    std::vector<std::unique_ptr<Ref<CPdOpcServerUa>>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.emplace_back(new Ref<CPdOpcServerUa>());
        ConfigureNone(sessions.back()->get(), peer->endpointUrl());
    }
    // Each of the two rounds deletes both files first, so the recreation race runs again with
    // sessions that have already connected once.
    for (int round = 0; round < 2; ++round) {
        std::filesystem::remove(PkiFile("PKI/CA/own/certs/PdOpcUaClient.der"));
        std::filesystem::remove(PkiFile("PKI/CA/own/private/PdOpcUaClient.pem"));
        std::vector<HRESULT> results(kSessions, E_FAIL);
        std::vector<std::thread> threads;
        for (int i = 0; i < kSessions; ++i)
            threads.emplace_back([&, i] { results[i] = (*sessions[i])->Connect(); });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kSessions; ++i) EXPECT_EQ(results[i], S_OK) << i;
        UaPkiCredentials credentials;
        // One successful load shows that the certificate and key left on disk belong together,
        // which interleaved writes from two creators would break.
        EXPECT_EQ(uaLoadCredentials(PkiFile("PKI/CA/own/certs/PdOpcUaClient.der"),
                                    PkiFile("PKI/CA/own/private/PdOpcUaClient.pem"), credentials),
                  OpcUa_Good);
        // Disconnecting every session means the next round starts again from unconnected sessions.
        for (auto& s : sessions) (*s)->Disconnect();
    }
}

}  // namespace
}  // namespace pdtest
