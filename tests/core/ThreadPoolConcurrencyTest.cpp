#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/CPdOpcJob.h"
#include "core/CPdOpcThreadPool.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

// What the jobs of one test share: a gate that holds executing jobs back, and counts.
struct JobBoard {
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = true;
    std::atomic<int> executing{0};
    std::atomic<int> maxExecuting{0};
    std::atomic<int> executed{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyedUnexecuted{0};

    void CloseGate() {
        std::lock_guard<std::mutex> guard(lock);
        gateOpen = false;
    }
    void OpenGate() {
        {
            std::lock_guard<std::mutex> guard(lock);
            gateOpen = true;
        }
        opened.notify_all();
    }
    // Bounded, so a broken pool fails the test instead of hanging it.
    void PassGate() {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait_for(guard, 20s, [this] { return gateOpen; });
    }
};

class BoardJob : public CPdOpcJob {
public:
    explicit BoardJob(JobBoard* board) : m_board(board) {}
    ~BoardJob() override {
        ++m_board->destroyed;
        if (!m_executed) ++m_board->destroyedUnexecuted;
    }
    void Execute() override {
        int now = ++m_board->executing;
        int seen = m_board->maxExecuting;
        while (now > seen && !m_board->maxExecuting.compare_exchange_weak(seen, now)) {
        }
        m_board->PassGate();
        --m_board->executing;
        ++m_board->executed;
        m_executed = true;
    }
    HANDLE DoneEvent() const { return m_hDone; }

private:
    JobBoard* m_board;
    bool m_executed = false;
};

// As the command dispatcher does it: make, reference, enqueue, give the own reference back.
void Submit(CPdOpcThreadPool& pool, JobBoard& board) {
    auto* job = new BoardJob(&board);
    job->AddRef();
    pool.Enqueue(job);
    job->Release();
}

TEST(ThreadPoolConcurrency, TwentyJobsRunOnEightWorkers) {
    JobBoard board;
    CPdOpcThreadPool pool;
    ASSERT_EQ(0u, pool.Start(8));
    board.CloseGate();
    for (int i = 0; i < 20; ++i) Submit(pool, board);

    ASSERT_TRUE(pdtest::WaitUntil([&] { return board.executing == 8; }, 10s));
    board.OpenGate();
    ASSERT_TRUE(pdtest::WaitUntil([&] { return board.destroyed == 20; }, 10s));
    EXPECT_EQ(20, board.executed);
    EXPECT_EQ(8, board.maxExecuting);
    EXPECT_EQ(0, board.destroyedUnexecuted);
    EXPECT_EQ(0u, pool.Stop(INFINITE));
}

// Single jobs queued just as the workers park again after the previous one: each runs without a further
// Enqueue.
TEST(ThreadPoolConcurrency, JobQueuedWhileWorkersParkIsNotMissed) {
    JobBoard board;
    CPdOpcThreadPool pool;
    ASSERT_EQ(0u, pool.Start(8));
    constexpr int kRounds = 5000;
    for (int round = 0; round < kRounds; ++round) {
        auto* job = new BoardJob(&board);
        job->AddRef();
        pool.Enqueue(job);
        DWORD waited = WaitForSingleObject(job->DoneEvent(), 10000);
        job->Release();
        ASSERT_EQ(WAIT_OBJECT_0, waited) << "round " << round;
        // Vary the moment of the next Enqueue relative to the workers' parking.
        for (volatile int spin = 0; spin < (round % 64) * 20; ++spin) {
        }
    }
    EXPECT_EQ(0u, pool.Stop(INFINITE));
    EXPECT_EQ(kRounds, board.executed);
}

// Stop lets executing jobs finish and leaves queued ones queued; Flush destroys those unexecuted.
TEST(ThreadPoolConcurrency, StopFinishesExecutingJobsAndKeepsQueuedOnes) {
    JobBoard board;
    CPdOpcThreadPool pool;
    ASSERT_EQ(0u, pool.Start(3));
    board.CloseGate();
    for (int i = 0; i < 8; ++i) Submit(pool, board);
    ASSERT_TRUE(pdtest::WaitUntil([&] { return board.executing == 3; }, 10s));

    // A stop that cannot wait sets the stop request and reports the workers still running.
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), pool.Stop(0));
    board.OpenGate();
    EXPECT_EQ(0u, pool.Stop(INFINITE));
    EXPECT_EQ(3, board.executed);
    EXPECT_EQ(3, board.destroyed);

    Submit(pool, board);  // after Stop: queued, never run
    EXPECT_EQ(0u, pool.Stop(INFINITE));  // no workers left: nothing changes
    EXPECT_EQ(3, board.destroyed);

    EXPECT_EQ(0u, pool.Flush());
    EXPECT_EQ(9, board.destroyed);
    EXPECT_EQ(6, board.destroyedUnexecuted);
    EXPECT_EQ(3, board.executed);
}

TEST(ThreadPoolConcurrency, DestructionReleasesQueuedJobs) {
    JobBoard board;
    {
        CPdOpcThreadPool pool;
        ASSERT_EQ(0u, pool.Start(2));
        EXPECT_EQ(0u, pool.Stop(INFINITE));
        Submit(pool, board);
        Submit(pool, board);
    }
    EXPECT_EQ(2, board.destroyedUnexecuted);
    EXPECT_EQ(0, board.executed);
}

TEST(ThreadPoolConcurrency, RestartAfterStopRunsJobsAgain) {
    JobBoard board;
    CPdOpcThreadPool pool;
    ASSERT_EQ(0u, pool.Start(2));
    EXPECT_EQ(0u, pool.Stop(INFINITE));
    Submit(pool, board);
    ASSERT_EQ(0u, pool.Start(2));  // the queued job is taken up by the new workers
    ASSERT_TRUE(pdtest::WaitUntil([&] { return board.destroyed == 1; }, 10s));
    EXPECT_EQ(1, board.executed);
}

}  // namespace
