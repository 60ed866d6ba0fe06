// The commands' gateway and peer with one connection whose namespace is the peer's methods namespace, for
// the suites that call its methods and update its history.
#pragma once

#include <string>

#include "process/CommandsFixture.h"

namespace pdtest {

constexpr const char* kMethodsUri = "urn:pdopc:test:methods";

class MethodsConnectionFixture : public CommandsProcessFixture {
protected:
    void SetUp() override {
        CommandsProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        connection_ = Connect();
        ASSERT_NE(0u, connection_);
        RixReadWriteAnswer answer = Send(gwcmd::NamespaceIndex(connection_, kMethodsUri));
        ASSERT_EQ(0u, answer.result);
        ASSERT_EQ(2u, answer.data.size());
        ns_ = uint16_t(answer.data[0] | answer.data[1] << 8);
    }
    void TearDown() override {
        if (connection_ != 0) {
            EXPECT_EQ(0u, Send(gwcmd::Close(connection_)).result);
        }
    }

    gwcmd::NodeIdText Name(const std::string& name) const { return {ns_, 1, name}; }

    uint32_t MethodHandle(const std::string& method, const std::string& object = "MH") {
        RixReadWriteAnswer answer = Send(gwcmd::MethodHandle(connection_, Name(object), Name(method)));
        EXPECT_EQ(0u, answer.result) << method;
        return gwcmd::AnswerU32(answer.data, 0);
    }

    uint32_t connection_ = 0;
    uint16_t ns_ = 0;
};

}  // namespace pdtest
