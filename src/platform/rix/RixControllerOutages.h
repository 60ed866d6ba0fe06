// Which controllers the client component could not reach at its last attempt, so that an outage is logged
// when it begins and when it ends rather than at every attempt (the gateway tries again every cycle).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/rix/RixInterfaces.h"

class RixControllerOutages {
public:
    // An attempt to reach the controller failed, in the way `how` names (without a code that may vary from one
    // attempt to the next). True, for the caller to log it, when the last attempt had not failed that way.
    bool Failed(const PdRixAddr& controller, const std::string& how);
    // An attempt got through. True, for the caller to log it, when the last attempt had failed.
    bool Reached(const PdRixAddr& controller);

private:
    std::mutex lock_;
    std::map<std::string, std::string> failing_;  // guarded by lock_: controller -> how its last attempt failed
};
