// Simulated allocation failures for tests.
//
// The steps that must end cleanly when memory runs out (growing a tree, for
// one) ask AllocationRefused before an allocation whose failure they handle.
// A test arms a failure to see that path taken; an unarmed program never
// refuses, and the check costs one atomic read.
#pragma once

// After `allowed` more checks succeed, every check is refused until
// DisarmAllocationFailure. A negative count disarms.
void ArmAllocationFailure(int allowed);
void DisarmAllocationFailure();

// True when an armed failure is due; the caller then treats its allocation
// as failed.
bool AllocationRefused();
