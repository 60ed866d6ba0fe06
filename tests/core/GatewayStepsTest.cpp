/*
 * Checks that StartGroups and StopGroups reach every group registered with the global
 * g_ClientConfig, in the order they were added, and that each stop gets a 10000 ms timeout.
 * RecordingGroup appends each call to a shared vector and fails it, so the zero returns show the
 * steps still report success.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CPdOpcClientConfig.h"
#include "core/Gateway.h"
#include "exchange/CPdOpcGroup.h"

namespace {

class RecordingGroup : public CPdOpcGroup {
public:
    // calls is not owned and must outlive the group.
    RecordingGroup(const std::string& name, std::vector<std::string>* calls) : m_calls(calls) { SetName(name); }
    HRESULT Start() override {
        m_calls->push_back("start " + GetName());
        return E_FAIL;  // results are not looked at
    }
    HRESULT Stop(DWORD timeoutMs) override {
        // Each group has 10 s of its own.
        m_calls->push_back("stop " + GetName() + " " + std::to_string(timeoutMs));
        return E_FAIL;
    }

protected:
    void OnCycle() override {}

private:
    std::vector<std::string>* m_calls;
};

TEST(GatewayStepsTest, GroupsStartAndStopInFileOrder) {
    std::vector<std::string> calls;
    for (const char* name : {"G1", "G2", "G3"}) {
        auto* group = new RecordingGroup(name, &calls);
        group->AddRef();
        // This is the global config, so the test empties it with ReleaseAll before it ends.
        g_ClientConfig.AddGroup(group);
        group->Release();
    }
    EXPECT_EQ(0u, StartGroups());
    EXPECT_EQ(0u, StopGroups());
    // Destroys the three groups, so the next StartGroups records nothing.
    g_ClientConfig.ReleaseAll();
    EXPECT_EQ(0u, StartGroups());  // no groups: nothing happens

    std::vector<std::string> expected = {"start G1",      "start G2",      "start G3",
                                         "stop G1 10000", "stop G2 10000", "stop G3 10000"};
    EXPECT_EQ(expected, calls);
}

}  // namespace
