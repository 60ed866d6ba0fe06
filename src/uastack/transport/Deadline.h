#pragma once
// A point in time by which a blocking operation must have finished.
#include <chrono>
#include <cstdint>

namespace uastack {

using Clock = std::chrono::steady_clock;

class Deadline {
public:
    explicit Deadline(Clock::time_point at) : m_at(at) {}
    static Deadline in(uint32_t milliseconds) { return Deadline(Clock::now() + std::chrono::milliseconds(milliseconds)); }
    Clock::time_point at() const { return m_at; }
    bool expired() const { return Clock::now() >= m_at; }
    // Milliseconds left, rounded up, 0 when past.
    int remainingMs() const {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_at - Clock::now()).count();
        if (left <= 0) return 0;
        const auto ms = (left + 999) / 1000;
        return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
    }
    static Deadline earlier(const Deadline& a, const Deadline& b) { return a.m_at < b.m_at ? a : b; }

private:
    Clock::time_point m_at;
};

}  // namespace uastack
