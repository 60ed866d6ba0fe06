// The route table as the client component looks controllers up in it: the file is read again at every look-up,
// so that edits apply to the next connect, but its problems (a line that does not parse, a file that cannot be
// read) are logged once for each reading that differs from the one before, not at every connect: the gateway
// connects again every cycle while a controller cannot be had.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/rix/RixInterfaces.h"

class RixRouteTable {
public:
    // The route of the address from the table at RixRoutesPath(). False when the file cannot be read or has no
    // route for the address.
    bool Find(const PdRixAddr& addr, uint16_t& tcpPort);

private:
    std::mutex lock_;
    bool read_ = false;          // guarded by lock_: whether there was a reading before
    std::string lastPath_;       // guarded by lock_: the path of the reading before
    std::string lastReading_;    // guarded by lock_: its text, or why it could not be read
    bool lastReadable_ = false;  // guarded by lock_
};
