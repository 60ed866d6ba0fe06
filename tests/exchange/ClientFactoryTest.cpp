// The client factory thread with a client class of the test's own in place of the runtime's: connect
// requests one at a time, failures, and requests abandoned after their time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "exchange/CPdOpcClientFactory.h"
#include "platform/rix/PdClient.h"
#include "platform/rix/RixComObject.h"
#include "plccommands/LogCapture.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_liveConnections{0};

class FakeConnection final : public RixComObject<IPdRixConnection> {
public:
    FakeConnection() { ++g_liveConnections; }
    ~FakeConnection() override { --g_liveConnections; }
    HRESULT STDMETHODCALLTYPE SetTimeout(ULONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTimeout(ULONG*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ReadState(ULONG*, ULONG*, ULONG*, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadWrite(ULONG, ULONG, ULONG, void*, ULONG, const void*, ULONG*) override {
        return E_NOTIMPL;
    }
};

// What the fake client does at ConnectTo: port 1 fails, port 2 waits until the test lets it go, any other
// port connects. It records the ports in the order asked.
struct ClientScript {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::vector<USHORT> ports;
};
ClientScript* g_script = nullptr;

class FakeClient final : public RixComObject<IPdClient> {
public:
    HRESULT STDMETHODCALLTYPE ConnectTo(const BYTE*, USHORT port, ULONG, IPdRixConnection** pp, ULONG, VARIANT,
                                        VARIANT) override {
        if (g_script == nullptr) return E_UNEXPECTED;
        std::unique_lock<std::mutex> guard(g_script->lock);
        g_script->ports.push_back(port);
        if (port == 1) return PD_HR(0x8007274Du);
        if (port == 2) g_script->changed.wait(guard, [] { return g_script->release; });
        *pp = new FakeConnection;
        return S_OK;
    }
};

HRESULT CreateFakeClient(REFIID riid, void** ppv) { return RixCreateObject<FakeClient>(riid, ppv); }
HRESULT CreateNoClient(REFIID, void** ppv) {
    *ppv = nullptr;
    return E_FAIL;
}

class ClientFactoryTest : public ::testing::Test {
protected:
    // Starts the test's own factory with the given client class; the process's class comes back after.
    void StartWith(PdClassCreator creator) {
        PdRegisterClass(CLSID_PdClient, creator);
        factory.Start();
        // The thread makes its client at once; wait for that before the real class is back.
        if (creator == CreateNoClient) {
            pdtest::WaitUntil([&] { return log.Text().find("CreateInstance() FAILED") != std::string::npos; }, 30s);
        } else {
            pdtest::WaitUntil([&] { return FactoryConnects(); }, 30s);
        }
        PdRegisterClass(CLSID_PdClient, PdClientCreate);
    }
    // A request to port 3 connects at once once the thread runs with its client.
    bool FactoryConnects() {
        IPdRixConnection* connection = nullptr;
        PdRixAddr addr{{1, 2, 3, 4, 5, 6}, 3};
        if (factory.RequestClient(&addr, &connection) != S_OK) return false;
        connection->Release();
        std::lock_guard<std::mutex> guard(script.lock);
        script.ports.clear();
        return true;
    }
    void SetUp() override { g_script = &script; }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(script.lock);
            script.release = true;
        }
        script.changed.notify_all();
        factory.Stop();
        g_script = nullptr;
    }

    LogCapture log;
    ClientScript script;
    CPdOpcClientFactory factory;
};

TEST_F(ClientFactoryTest, ConnectsAndReportsFailures) {
    StartWith(CreateFakeClient);
    EXPECT_EQ(factory.RequestClient(nullptr, nullptr), E_POINTER);

    IPdRixConnection* connection = reinterpret_cast<IPdRixConnection*>(1);
    PdRixAddr refused{{1, 2, 3, 4, 5, 6}, 1};
    EXPECT_EQ(factory.RequestClient(&refused, &connection), PD_HR(0x8007274Du));
    EXPECT_EQ(connection, nullptr);
    EXPECT_TRUE(log.HasLine("spPdClient->ConnectTo() FAILED (hr=0x8007274d)")) << log.Text();

    PdRixAddr good{{1, 2, 3, 4, 5, 6}, 851};
    ASSERT_EQ(factory.RequestClient(&good, &connection), S_OK);
    ASSERT_NE(connection, nullptr);
    connection->Release();
    EXPECT_EQ(g_liveConnections.load(), 0);
    factory.Start();  // a second start makes no second thread
    std::lock_guard<std::mutex> guard(script.lock);
    EXPECT_EQ(script.ports, (std::vector<USHORT>{1, 851}));
}

TEST_F(ClientFactoryTest, AbandonedRequestIsNeverAnsweredLaterAndItsLateConnectionIsReleased) {
    StartWith(CreateFakeClient);
    IPdRixConnection* late = reinterpret_cast<IPdRixConnection*>(1);
    PdRixAddr slow{{1, 2, 3, 4, 5, 6}, 2};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(factory.RequestClient(&slow, &late), E_UNEXPECTED);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
    EXPECT_EQ(late, nullptr);
    EXPECT_TRUE(log.HasLine("Wait for PdClient Creation timed out! (258)")) << log.Text();

    // The next request is queued behind the slow connect; once that ends, its connection is released and
    // the next request gets its own answer.
    auto next = std::async(std::launch::async, [&] {
        IPdRixConnection* connection = nullptr;
        PdRixAddr good{{1, 2, 3, 4, 5, 6}, 851};
        HRESULT hr = factory.RequestClient(&good, &connection);
        if (connection) connection->Release();
        return hr;
    });
    {
        std::lock_guard<std::mutex> guard(script.lock);
        script.release = true;
    }
    script.changed.notify_all();
    EXPECT_EQ(next.get(), S_OK);
    EXPECT_TRUE(pdtest::WaitUntil([] { return g_liveConnections.load() == 0; }, 30s));
    EXPECT_EQ(late, nullptr) << "the late connection never reaches the abandoned caller";
}

TEST_F(ClientFactoryTest, WithoutClientEveryRequestTimesOut) {
    StartWith(CreateNoClient);
    EXPECT_TRUE(log.HasLine("spPdClient.CreateInstance() FAILED (hr=0x80004005)")) << log.Text();
    IPdRixConnection* connection = nullptr;
    PdRixAddr good{{1, 2, 3, 4, 5, 6}, 851};
    EXPECT_EQ(factory.RequestClient(&good, &connection), E_UNEXPECTED);
    EXPECT_TRUE(log.HasLine("Wait for PdClient Creation timed out! (258)")) << log.Text();
}

TEST(ClientFactoryStop, StopWithoutStartDoesNothing) {
    CPdOpcClientFactory factory;
    factory.Stop();
}

}  // namespace
