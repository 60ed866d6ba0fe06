// Bounded waiting for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <functional>

namespace pdtest {

// Checks the condition until it holds or the time-out has passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace pdtest
