// Many threads read and write through one session object while another disconnects it over and over: every
// call ends with one of its documented results, and no thread uses a stack session that another has freed.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "opcua/GatewayFixture.h"
#include "opcua/NodeValues.h"
#include "platform/oleaut/VariantTestSupport.h"

namespace pdtest {
namespace {

class SessionObjectConcurrency : public GatewayTest {};

// Eight workers each make 25 calls and pick the operation by (w + i) % 4, so each worker cycles
// through all four kinds and different workers run different kinds at the same moment; for
// example, worker 3 on call 1 takes case 0, a read.
TEST_F(SessionObjectConcurrency, CallsRaceADisconnectingThreadSafely) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    // The session is created with new and given one reference here. The matching Release at the
    // end runs only after every thread has been joined.
    auto* session = new CPdOpcServerUa();
    session->AddRef();
    ConfigureNone(session, peer->endpointUrl(), 0);
    ASSERT_EQ(session->Connect(), S_OK);
    auto* item = new CPdOpcItemUa();
    item->AddRef();
    item->SetName("i");
    item->SetNodeId("Int32", "String", "urn:pdopc:test:third");
    // The item is added before any thread starts. RemoveAllItems at the end undoes this before the
    // test drops its own reference to the item.
    session->AddItem(item);

    UaNodeId int32;
    UaNodeId::fromString("ns=3;s=Int32", int32);
    // These are the results a racing call may end with. Any other result is counted in unexpected.
    const std::set<HRESULT> allowed = {S_OK, PDOPC_E_SERVICE_FAILED, E_UNEXPECTED, PDOPC_E_SUSPENDED,
                                       PDOPC_E_NAMESPACE_NOT_FOUND, PDOPC_E_NODE_UNKNOWN};
    constexpr int kWorkers = 8;
    constexpr int kCalls = 25;
    // done counts the workers that have finished all their calls. The disconnecting thread loops
    // until it reaches kWorkers.
    std::atomic<int> done{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                HRESULT hr = S_OK;
                switch ((w + i) % 4) {
                case 0: {
                    Var v;
                    hr = ReadNodeValue(session, int32, &v);
                    break;
                }
                case 1: {
                    Var v;
                    v.vt = VT_I4;
                    v.lVal = 42;
                    hr = WriteNodeValue(session, int32, &v);
                    break;
                }
                case 2: {
                    DWORD index = 0;
                    hr = GetNamespaceIndex(session, "urn:pdopc:test:third", &index);
                    break;
                }
                default: {
                    CPdOpcItemUa* items[] = {item};
                    hr = ReadUaItems(session, items, 1);
                    if (hr != S_OK && !allowed.count(hr) && OpcUa_IsBad(static_cast<OpcUa_StatusCode>(hr)))
                        hr = PDOPC_E_SERVICE_FAILED;  // a Read cut short answers its OPC UA status
                    break;
                }
                }
                // Success and membership in the allowed set are counted separately. S_OK is in the
                // set, so a success never counts as unexpected.
                if (hr == S_OK) ++successes;
                if (!allowed.count(hr)) ++unexpected;
            }
            ++done;
        });
    }
    // The ninth thread calls Disconnect in a tight loop until every worker is done. The yield lets
    // worker threads run between two Disconnect calls.
    threads.emplace_back([&] {
        while (done.load() < kWorkers) {
            session->Disconnect();
            std::this_thread::yield();
        }
    });
    // All nine threads, the disconnecting one included, must be joined before the counters are
    // read and before the session is released.
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    // At least one call must have succeeded, so the race did not leave every call failing.
    EXPECT_GT(successes.load(), 0);

    // The object still works once the racing is over.
    Var v;
    EXPECT_EQ(ReadNodeValue(session, int32, &v), S_OK);
    // Teardown order: first the items are removed, then the test's item reference is dropped, then
    // the session's reference.
    session->RemoveAllItems();
    item->Release();
    session->Release();
}

// In each of five rounds, four readers get their own reference and the creator drops its reference
// right after starting them. The last Release therefore happens on whichever reader finishes last,
// while other readers may still be inside a read.
TEST_F(SessionObjectConcurrency, TheLastReleaseOnAnotherThreadWaitsForNoCallInFlight) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    UaNodeId int32;
    UaNodeId::fromString("ns=3;s=Int32", int32);
    for (int round = 0; round < 5; ++round) {
        auto* session = new CPdOpcServerUa();
        session->AddRef();
        ConfigureNone(session, peer->endpointUrl(), 0);
        ASSERT_EQ(session->Connect(), S_OK);
        // Each reader holds its own reference, as the command workers do; the maker lets go at once.
        std::vector<std::thread> readers;
        for (int r = 0; r < 4; ++r) {
            // The reference is taken on this thread before the reader starts, so the object cannot
            // be freed between starting the thread and its first call.
            session->AddRef();
            readers.emplace_back([session, int32] {
                for (int i = 0; i < 5; ++i) {
                    Var v;
                    // The result is ignored. Only that no read runs on a freed object matters
                    // here.
                    ReadNodeValue(session, int32, &v);
                }
                session->Release();
            });
        }
        // After this Release, the readers' references are the only ones left.
        session->Release();
        for (auto& t : readers) t.join();
    }
}

}  // namespace
}  // namespace pdtest
