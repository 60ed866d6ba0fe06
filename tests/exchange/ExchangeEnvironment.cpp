// The exchange tests reach their controllers through the process's client factory, as the gateway does.
#include <gtest/gtest.h>

#include "exchange/CPdOpcClientFactory.h"
#include "exchange/SymbolController.h"

namespace {

class FactoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        pdtest::RouteBook::Instance();  // the route table's variable is set before the first connect
        g_ClientFactory.Start();
    }
    void TearDown() override { g_ClientFactory.Stop(); }
};

const ::testing::Environment* const kFactory = ::testing::AddGlobalTestEnvironment(new FactoryEnvironment);

}  // namespace
