// Set-up and clean-up of the OPC UA stack's platform layer (process-wide; results are informational).
#pragma once

namespace uastack {

int UaPlatformInitialize();
void UaPlatformCleanup();

}  // namespace uastack
