/*
 * Stresses CPdOpcClientConfig from seven threads at once. Four connectors each make 300 sessions
 * with one item, register them, look each one up with a counted find and close every odd one. Two
 * readers keep probing the newest handles and one item name. A loader keeps releasing everything
 * and rebuilding the item index. Every double counts its destruction in one shared Graveyard, so
 * the final check shows that each session and item died exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/CPdOpcClientConfig.h"
#include "Doubles.h"

namespace {

using pdtest::Graveyard;
using pdtest::TrackedItemUa;
using pdtest::TrackedSession;

// Connect and close commands, commands that use sessions by handle, and loads that release everything all
// run at once: every session found is alive while it is used, and every session is destroyed exactly once.
TEST(ClientConfigConcurrency, SessionsFoundStayAliveWhileOthersCloseAndReload) {
    Graveyard graveyard;
    CPdOpcClientConfig config;
    std::atomic<int> created{0};
    // Newest handle any connector has handed out. Readers scan back from it, so they probe handles
    // that may be open, closed or already dropped by the loader.
    std::atomic<DWORD> lastHandle{0};
    std::atomic<bool> done{false};
    constexpr int kRounds = 300;

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto* session = new TrackedSession(&graveyard);
                // The maker's reference. AddConnection takes one of its own, so the Release below
                // leaves the config as the only holder, and a close or ReleaseAll may then destroy
                // the session.
                session->AddRef();
                ++created;
                // Names repeat every 7 rounds per thread. For example, round 10 of thread 0 makes
                // "item0.3", the name the readers look up, so many sessions carry an item of that
                // name.
                std::string name = "item" + std::to_string(t) + "." + std::to_string(i % 7);
                session->AddItem(new TrackedItemUa(name.c_str(), &graveyard));
                DWORD handle = config.AddConnection(session);
                session->Release();
                lastHandle = handle;
                // The counted find hands back a reference of its own, which keeps the session
                // alive even if the loader releases it between the find and IsSuspended.
                if (CPdOpcServerUa* found = config.FindConnectionRef(handle)) {
                    found->IsSuspended();
                    found->Release();
                }
                // Only odd rounds close their handle. Even ones stay open until a ReleaseAll drops
                // them.
                if (i % 2) config.CloseConnection(handle);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                DWORD newest = lastHandle;
                // Probes newest-8 through newest, nine handles, and starts at 1 while newest is 8
                // or less because 0 is never a handle. For example, newest 20 probes 12 to 20, and
                // newest 0 skips the loop.
                for (DWORD handle = newest > 8 ? newest - 8 : 1; handle <= newest; ++handle) {
                    if (CPdOpcServerUa* found = config.FindConnectionRef(handle)) {
                        found->StartSuspend();
                        found->IsSuspended();
                        found->Release();
                    }
                }
                // Counted, so the item outlives a ReleaseAll that runs at the same moment.
                // GetServer may then return null.
                if (CPdOpcItem* item = config.FindItemByNameRef("item0.3")) {
                    item->GetServer();
                    item->Release();
                }
            }
        });
    }
    std::thread loader([&] {
        while (!done) {
            // Races the index rebuild against connectors adding sessions and readers finding
            // items.
            config.ReleaseAll();
            config.BuildItemIndex();
            std::this_thread::yield();
        }
    });

    // Readers and the loader run until every connector has finished, because done is set only
    // after these joins.
    for (int t = 0; t < 4; ++t) threads[t].join();
    done = true;
    for (size_t t = 4; t < threads.size(); ++t) threads[t].join();
    loader.join();

    // Drops the sessions that even rounds left open, so the destruction count can be complete.
    config.ReleaseAll();
    EXPECT_EQ(2 * created.load(), graveyard.count.load());  // every session and its item
}

}  // namespace
