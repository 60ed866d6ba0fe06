/*
 * Per-thread countdown that fails the nth allocation once, then stops failing.
 */
#include "platform/oleaut/alloc_hook.h"

namespace {
thread_local unsigned t_failCountdown = 0;
}

void PdOleautFailAllocation(unsigned nth) { t_failCountdown = nth; }

bool PdOleautAllocationFails() {
    if (t_failCountdown == 0) return false;
    return --t_failCountdown == 0;
}
