#include "uastack/Platform.h"

namespace uastack {

// Nothing to set up yet: the stack's sockets and crypto come with the stack itself.
int UaPlatformInitialize() { return 0; }
void UaPlatformCleanup() {}

}  // namespace uastack
