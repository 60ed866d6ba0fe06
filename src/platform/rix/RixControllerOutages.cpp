/*
 * Remembers, keyed by address text, how each controller's last attempt failed; Failed reports only
 * a change in that, and Reached only the end of a failure.
 */
#include "platform/rix/RixControllerOutages.h"

#include "platform/rix/RixWire.h"

bool RixControllerOutages::Failed(const PdRixAddr& controller, const std::string& how) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string& last = failing_[RixAddrText(controller)];
    if (last == how) return false;
    last = how;
    return true;
}

bool RixControllerOutages::Reached(const PdRixAddr& controller) {
    std::lock_guard<std::mutex> guard(lock_);
    return failing_.erase(RixAddrText(controller)) > 0;
}
