// Gives the allocator's free memory back to the system after the commands or the servers' answers held much, so
// that a burst of large commands or answers does not keep the gateway large. A trim costs a steady stream of large commands dearly (measured
// with 1 MiB writes by handle: about 5 ms in the trim and more in faulting the memory in again, a third of
// each command when it ran after every one), so it runs on a thread of its own and at most once a second.
#pragma once

#include <chrono>

class AllocatorTrim {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};

    // Asks for a trim: it runs at once when the last one lies kInterval back, else when it does; requests in
    // between are served by that one trim.
    static void Request();
};
