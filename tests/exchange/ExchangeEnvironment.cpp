// The exchange tests reach their controllers through the process's client factory, as the gateway does.
#include <gtest/gtest.h>

#include "exchange/CPdOpcClientFactory.h"
#include "exchange/SymbolController.h"

namespace pdtest {

void UseExchangeLink() {
    RouteBook::Instance().Use();
    g_ClientFactory.Start();
    // Once a connect request is answered, the factory thread has made its client (of the process's class;
    // some tests register a class of their own for a while).
    PdRixAddr nowhere{{0, 0, 0, 0, 0, 0}, 0};
    IPdRixConnection* connection = nullptr;
    g_ClientFactory.RequestClient(&nowhere, &connection);
    if (connection) connection->Release();
}

}  // namespace pdtest

namespace {

class FactoryEnvironment : public ::testing::Environment {
public:
    void TearDown() override { g_ClientFactory.Stop(); }
};

const ::testing::Environment* const kFactory = ::testing::AddGlobalTestEnvironment(new FactoryEnvironment);

}  // namespace
