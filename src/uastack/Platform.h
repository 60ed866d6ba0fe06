#pragma once
// Process-wide set-up and tear-down of the stack. Start-up calls init once before the first session, shutdown
// calls cleanup after the last one is gone; both may be called more than once (counted).
namespace UaPlatformLayer {

// 0 on success.
int init();
void cleanup();
bool isInitialized();
// Frees the calling thread's own state of the crypto library. A thread that used it calls this last, before
// it signals its end: a process that ends right after that signal then leaves nothing of it behind.
void threadCleanup();

}  // namespace UaPlatformLayer
