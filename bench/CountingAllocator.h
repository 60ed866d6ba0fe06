#pragma once
// Replaces the global operator new of the program it is linked into with one that counts calls.

// Heap allocations made by the program so far.
long long allocationCount();
