// A command sink made on the test's thread (which plays the server thread) over the fake component, with
// the log captured.
#pragma once

#include <gtest/gtest.h>

#include "plccommands/CPdOpcRixSink.h"
#include "plccommands/FakeRixComponent.h"
#include "plccommands/LogCapture.h"

class SinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        sink = new CPdOpcRixSink();
        sink->AddRef();
    }
    void TearDown() override {
        sink->ReleaseRixServer();
        sink->Release();
        CoUninitialize();
    }
    // Registers the sink with the fake component.
    void Register() { ASSERT_EQ(S_OK, sink->CreateRixServer()); }

    LogCapture log;
    FakeRixComponent component;
    CPdOpcRixSink* sink = nullptr;
    const PdRixAddr from = {{10, 1, 2, 3, 1, 1}, 851};
};
