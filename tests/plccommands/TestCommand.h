// A command class for the tests, added to the dispatch table through a test row. It answers with its request
// data reversed, in an answer buffer of the request's read length that goes out whole. It can be held at the
// start of Execute by a gate, and it counts how many of its objects live and what they saw.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "plccommands/CommandTable.h"

class TestGate {
public:
    void Close() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until open; false after the time-out (so a broken test cannot hang a worker forever).
    bool Pass() {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
};

struct TestCommandStats {
    std::atomic<int> live{0};
    std::atomic<int> started{0};
    std::atomic<int> executed{0};
    // What the last executed command saw.
    std::atomic<ULONG> writeLength{0xFFFFFFFF};
    std::atomic<bool> dataWasNull{false};
    std::atomic<size_t> readerSize{0xFFFFFFFF};
    TestGate gate;

    void Reset() {
        started = 0;
        executed = 0;
        writeLength = 0xFFFFFFFF;
        dataWasNull = false;
        readerSize = 0xFFFFFFFF;
        gate.Open();
    }
};

inline TestCommandStats g_testCommandStats;

// Counts a command as live until its bases are gone too (the responder reference included): a base listed
// first is destroyed last.
struct LiveCount {
    LiveCount() { ++g_testCommandStats.live; }
    ~LiveCount() { --g_testCommandStats.live; }
};

class ReverseCommand final : private LiveCount, public CPdOpcCmdReadWriteBase {
public:

    void Execute() override {
        ++g_testCommandStats.started;
        g_testCommandStats.gate.Pass();
        RequestReader in = Request();
        g_testCommandStats.writeLength = m_nWriteLength;
        g_testCommandStats.dataWasNull = m_pData == nullptr;
        g_testCommandStats.readerSize = in.Size();

        AnswerBuffer out(m_nReadLength);
        const uint8_t* bytes = nullptr;
        in.Bytes(in.Size(), bytes);
        for (size_t i = in.Size(); i > 0; --i) {
            if (!out.PutU8(bytes[i - 1])) break;
        }
        out.SetLength(out.Capacity());
        Answer(S_OK, out);
        ++g_testCommandStats.executed;
    }
};

// Test rows use offsets that no command class has.
constexpr ULONG kTestOffset = 0xF0;

inline CPdOpcCmdReadWriteBase* NoMemoryFactory() { return nullptr; }
