/*
 * Checks CPdOpcClientConfig's bookkeeping with the counting doubles: handle assignment and
 * closing, plain versus counted finds, the item index built from sessions and servers, and
 * ReleaseAll. Each test makes objects with Make, registers them and gives the maker's reference
 * back. It then reads reference counts and the Graveyard's destruction count to see who still
 * holds what.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcItem.h"
#include "core/PdOpcErrorCode.h"
#include "Doubles.h"

namespace {

using pdtest::Graveyard;
using pdtest::TrackedItemRix;
using pdtest::TrackedItemUa;
using pdtest::TrackedServerRix;
using pdtest::TrackedSession;

// The error code in the DWORD form CloseConnection returns, so comparisons match in type.
constexpr DWORD kUnknownConnection = static_cast<DWORD>(PDOPC_E_UNKNOWN_CONNECTION);

// A new object with the maker's reference, as connect commands and the loader make them.
template <typename T, typename... Args>
T* Make(Args... args) {
    // A new object starts at zero references, as LastReleaseDestroys shows, so the AddRef brings
    // it to one. The caller must Release it once.
    T* object = new T(args...);
    object->AddRef();
    return object;
}

TEST(ClientConfigTest, ConnectionLifecycle) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    auto* session = Make<TrackedSession>(&graveyard);

    // The config takes a reference of its own, so the count goes from 1 to 2.
    DWORD handle = config.AddConnection(session);
    EXPECT_NE(0u, handle);
    // The plain find returns the pointer without adding a reference, so the count stays at 2.
    EXPECT_EQ(session, config.FindConnection(handle));
    EXPECT_EQ(2u, session->Count());

    EXPECT_EQ(0u, config.AddConnection(session));  // registered already: no second entry or reference
    EXPECT_EQ(2u, session->Count());

    session->Release();  // the connect command gives its own reference back
    // Closing drops the config's reference, which is the last one after the Release above, so the
    // session is destroyed.
    EXPECT_EQ(0u, config.CloseConnection(handle));
    EXPECT_EQ(1, graveyard.count);
    // From then on the closed handle is unknown to CloseConnection and to both finds.
    EXPECT_EQ(kUnknownConnection, config.CloseConnection(handle));
    EXPECT_EQ(nullptr, config.FindConnection(handle));
    EXPECT_EQ(nullptr, config.FindConnectionRef(handle));
}

// The configured exchange depends on the configuration file's sessions: no program may close one of their
// handles, while the handles that programs opened close as ever. A load starts anew.
TEST(ClientConfigTest, ConfiguredSessionsHandleCannotBeClosed) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    auto* configured = Make<TrackedSession>(&graveyard);
    auto* opened = Make<TrackedSession>(&graveyard);
    // Registers like AddConnection but marks the handle so that CloseConnection refuses it.
    const DWORD configuredHandle = config.AddConfiguredConnection(configured);
    const DWORD openedHandle = config.AddConnection(opened);
    configured->Release();
    opened->Release();
    ASSERT_NE(0u, configuredHandle);

    // A refusal changes nothing, so a second attempt is refused the same way and the config keeps
    // its single reference.
    EXPECT_EQ(static_cast<DWORD>(E_UNEXPECTED), config.CloseConnection(configuredHandle));
    EXPECT_EQ(static_cast<DWORD>(E_UNEXPECTED), config.CloseConnection(configuredHandle));
    EXPECT_EQ(configured, config.FindConnection(configuredHandle));
    EXPECT_EQ(1u, configured->Count());
    EXPECT_EQ(0, graveyard.count);

    EXPECT_EQ(0u, config.CloseConnection(openedHandle));
    EXPECT_EQ(kUnknownConnection, config.CloseConnection(openedHandle));
    EXPECT_EQ(1, graveyard.count);

    // ReleaseAll drops configured sessions too, and afterwards their handle is unknown rather than
    // refused.
    config.ReleaseAll();
    EXPECT_EQ(2, graveyard.count);
    EXPECT_EQ(kUnknownConnection, config.CloseConnection(configuredHandle));
}

TEST(ClientConfigTest, HandlesAreUniqueAndNonZero) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    std::set<DWORD> handles;
    // Of 100 sessions, every third (34 in all) is closed right away. Every handle seen must still
    // differ from all earlier ones.
    for (int i = 0; i < 100; ++i) {
        auto* session = Make<TrackedSession>(&graveyard);
        DWORD handle = config.AddConnection(session);
        session->Release();
        EXPECT_NE(0u, handle);
        EXPECT_TRUE(handles.insert(handle).second);
        if (i % 3 == 0) config.CloseConnection(handle);  // closing must not let a live handle be handed out again
    }
    // Destroys the 66 sessions still open, which together with the 34 closed ones makes 100.
    config.ReleaseAll();
    EXPECT_EQ(100, graveyard.count);
}

TEST(ClientConfigTest, CountedFindKeepsSessionAliveWhileHandleCloses) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    auto* session = Make<TrackedSession>(&graveyard);
    DWORD handle = config.AddConnection(session);
    session->Release();

    // The counted find adds a reference, so closing the handle leaves the session alive. The
    // caller's Release then returns 0 and destroys it.
    CPdOpcServerUa* inUse = config.FindConnectionRef(handle);
    ASSERT_EQ(session, inUse);
    EXPECT_EQ(0u, config.CloseConnection(handle));
    EXPECT_EQ(0, graveyard.count);
    EXPECT_EQ(0u, inUse->Release());
    EXPECT_EQ(1, graveyard.count);
}

// Sessions by ascending handle, then servers in file order: the first item of a name wins.
TEST(ClientConfigTest, ItemIndexFirstNameWins) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    auto* session1 = Make<TrackedSession>(&graveyard);
    auto* session2 = Make<TrackedSession>(&graveyard);
    auto* server = Make<TrackedServerRix>(std::string("PLC1"), &graveyard);
    // Items come straight from new with no AddRef: AddItem gives each its first reference, so the
    // holder owns it.
    auto* ua1 = new TrackedItemUa("Shared", &graveyard);
    auto* ua2 = new TrackedItemUa("Shared", &graveyard);
    auto* ua2Only = new TrackedItemUa("SessionTwo", &graveyard);
    auto* rixShared = new TrackedItemRix("Shared", &graveyard);
    auto* rixOnly = new TrackedItemRix("PlcOnly", &graveyard);
    session1->AddItem(ua1);
    session2->AddItem(ua2);
    session2->AddItem(ua2Only);
    server->AddItem(rixShared);
    server->AddItem(rixOnly);

    config.AddConnection(session1);
    config.AddConnection(session2);
    config.AddServer(server);
    session1->Release();
    session2->Release();
    server->Release();

    // The build walks session1 and session2 by ascending handle, then the server. "Shared" goes to
    // ua1, while ua2 and rixShared are skipped and get no index reference.
    config.BuildItemIndex();
    config.BuildItemIndex();  // a second build adds no entries and takes no further references
    EXPECT_EQ(ua1, config.FindItemByName("Shared"));
    EXPECT_EQ(ua2Only, config.FindItemByName("SessionTwo"));
    EXPECT_EQ(rixOnly, config.FindItemByName("PlcOnly"));
    EXPECT_EQ(nullptr, config.FindItemByName("shared"));  // names compare byte by byte
    // ua1 has the holder's reference and the index's. The skipped items have only their holder's.
    EXPECT_EQ(2u, ua1->Count());
    EXPECT_EQ(1u, ua2->Count());
    EXPECT_EQ(1u, rixShared->Count());

    // The counted find gives the test a reference that outlives ReleaseAll.
    CPdOpcItem* held = config.FindItemByNameRef("PlcOnly");
    ASSERT_EQ(rixOnly, held);

    config.ReleaseAll();
    // The 3 holders die, plus 4 of the 5 items; rixOnly survives through the test's reference.
    EXPECT_EQ(3 + 4, graveyard.count);  // everything but the held item
    EXPECT_EQ(nullptr, config.FindItemByName("Shared"));
    // ReleaseAll detached the item from its server, so it reports none instead of a destroyed
    // server.
    EXPECT_EQ(nullptr, held->GetServer());
    held->Release();
    // The test's Release was the fifth item's last reference.
    EXPECT_EQ(3 + 5, graveyard.count);
}

TEST(ClientConfigTest, ClearItemIndexReleasesOnlyTheIndex) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    auto* session = Make<TrackedSession>(&graveyard);
    session->AddItem(new TrackedItemUa("Level", &graveyard));
    config.AddConnection(session);
    session->Release();
    config.BuildItemIndex();

    // Clearing drops only the index's references. The session still holds the item, so nothing is
    // destroyed and a rebuild finds it again.
    config.ClearItemIndex();
    EXPECT_EQ(nullptr, config.FindItemByName("Level"));
    EXPECT_EQ(0, graveyard.count);
    config.BuildItemIndex();
    EXPECT_NE(nullptr, config.FindItemByName("Level"));
}

TEST(ClientConfigTest, ReleaseAllDropsEverything) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    config.ReleaseAll();  // empty: nothing happens

    auto* session = Make<TrackedSession>(&graveyard);
    DWORD handle = config.AddConnection(session);
    session->Release();
    auto* server = Make<TrackedServerRix>(std::string("PLC"), &graveyard);
    config.AddServer(server);
    server->Release();
    auto* group = Make<pdtest::TrackedGroup>(&graveyard);
    config.AddGroup(group);
    group->Release();

    // Each copied group carries a reference for the caller, so ReleaseAll destroys the session and
    // the server but the group lives until the test releases it.
    std::vector<CPdOpcGroup*> groups = config.CopyGroups();
    ASSERT_EQ(1u, groups.size());
    config.ReleaseAll();
    EXPECT_EQ(2, graveyard.count);  // the copied group still has the caller's reference
    groups[0]->Release();
    EXPECT_EQ(3, graveyard.count);

    // After ReleaseAll the config is as new: old handles are unknown and no groups are left.
    EXPECT_EQ(nullptr, config.FindConnection(handle));
    EXPECT_EQ(kUnknownConnection, config.CloseConnection(handle));
    EXPECT_TRUE(config.CopyGroups().empty());
}

}  // namespace
