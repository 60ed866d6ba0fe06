// Simulated lack of memory for the OLE Automation allocations (BSTRs and SAFEARRAYs), so that tests can reach
// the paths that a failed allocation takes. The setting belongs to the calling thread.
#pragma once

// Makes the nth next allocation on this thread fail (1 = the very next one); 0 switches the simulation off.
void PdOleautFailAllocation(unsigned nth);

// True when the allocation about to be made has to fail; counts the allocation otherwise.
bool PdOleautAllocationFails();
