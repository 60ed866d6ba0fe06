#pragma once
// Process-wide set-up and tear-down of the stack. Start-up calls init once before the first session, shutdown
// calls cleanup after the last one is gone; both may be called more than once (counted).
namespace UaPlatformLayer {

// 0 on success.
int init();
void cleanup();
bool isInitialized();

}  // namespace UaPlatformLayer
