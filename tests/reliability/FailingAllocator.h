#pragma once

// A replacement of the global operator new and delete for one test program, which can make one
// chosen allocation fail with std::bad_alloc, as when memory runs out. Link FailingAllocator.cpp
// into the program that uses it. Memory comes from malloc, so the sanitizers still see every
// allocation.

// Makes the allocation ACount allocations from now (0: the next one), on whichever thread it
// comes, throw std::bad_alloc; the ones after it succeed again. A negative ACount disarms.
void FailAllocationAfter(long ACount);

// Allocations made through operator new since the last FailAllocationAfter.
long AllocationsSinceArmed();
