// Simulated allocation failures for tests, and the machine's memory size
// for checking a large request before it is made.
//
// The steps that must end cleanly when memory runs out (growing a tree, for
// one) ask AllocationRefused before an allocation whose failure they handle.
// A test arms a failure to see that path taken; an unarmed program never
// refuses, and the check costs one atomic read.
#pragma once

#include <cstdint>

// After `allowed` more checks succeed, every check is refused until
// DisarmAllocationFailure. A negative count disarms.
void ArmAllocationFailure(int allowed);
void DisarmAllocationFailure();

// True when an armed failure is due; the caller then treats its allocation
// as failed.
bool AllocationRefused();

// The machine's physical memory in bytes; 0 when unknown. A single request
// beyond it cannot be met and is refused before it is made.
uint64_t PhysicalMemoryBytes();

// The memory the process can still take, in bytes: the machine's available
// memory (MemAvailable), within the address-space limit when one is set;
// 0 when unknown.
long long GetAvailableMemoryBytes();
