// The bound on the session objects that controller programs open with connect and simple connect. A program
// that connects every cycle and never closes would otherwise grow the gateway by a session object and a socket
// each time, until memory or descriptors run out. A connect beyond the bound is refused before a session
// object exists or anything is sent; configured sessions are never refused, they count first.
//
// The bound is $PDOPC_MAX_SESSIONS, read when the command sink registers (LoadLimit); a value that is not a
// number within its range is logged and the default is used.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

class CPdOpcServerUa;

class SessionBound {
public:
    static constexpr const char* kVariable = "PDOPC_MAX_SESSIONS";
    static constexpr uint64_t kMinLimit = 1;
    static constexpr uint64_t kMaxLimit = 10000;

    static void LoadLimit();
};

// A place in the connection map for one session that a controller program opens, taken before the session
// object is made. Given back when it goes unless the session was filed in it; declare it before the session
// object, so that the place outlives the object.
class SessionPlace {
public:
    SessionPlace();
    ~SessionPlace();
    SessionPlace(const SessionPlace&) = delete;
    SessionPlace& operator=(const SessionPlace&) = delete;

    // False when the connection map is full: the connect is refused.
    bool Taken() const { return m_bTaken; }
    // Files the session in the place; its connection handle, or 0 once the stop has sealed the map.
    DWORD File(CPdOpcServerUa* session);

private:
    bool m_bTaken;
};
