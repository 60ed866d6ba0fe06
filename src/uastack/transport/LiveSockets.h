#pragma once
// The stack's sockets while they connect or are connected, so that the end of the process can end every wait on
// them at once: a worker stuck in a connect to a server that accepts and never answers (a program may give a
// connect 49 days) or in a call would otherwise hold up the process's end for as long.
//
// stopAll() shuts every registered socket down (a blocked connect, send or recv returns at once) and refuses
// sockets registered afterwards, for the rest of the process. A socket is removed before its descriptor is
// closed, so a stop never touches a descriptor number that has been handed out again.
namespace uastack {

class LiveSockets {
public:
    // Registers a socket about to connect; false (and nothing registered) once the stack has stopped.
    static bool add(int fd);
    static void remove(int fd);
    static void stopAll();
    static bool stopped();
    // Undoes stopAll for sockets registered from now on (tests that stop and go on in the same process).
    static void resume();
};

}  // namespace uastack
