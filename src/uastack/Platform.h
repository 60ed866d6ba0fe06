#pragma once
// Process-wide set-up and tear-down of the stack. Start-up calls init once before the first session, shutdown
// calls cleanup after the last one is gone; both may be called more than once (counted).
namespace UaPlatformLayer {

// 0 on success.
int init();
void cleanup();
bool isInitialized();
// For the end of the process: ends every network wait of the stack in progress (connects and calls of every
// session, discovery), each failing with BadShutdown, makes later connects fail at once the same way, and ends
// the keep-alive thread. The threads in those waits then finish what they do without waiting on any server.
void endNetworkWaits();
// Frees the calling thread's own state of the crypto library. A thread that used it calls this last, before
// it signals its end: a process that ends right after that signal then leaves nothing of it behind.
void threadCleanup();

}  // namespace UaPlatformLayer
