// The permutation importance of the predictors of a model that scores rows
// through a callable (neural networks and GEP models).
#pragma once

#include <functional>

class BitSet;
class ProjectClass;
class VarClass;

// The permutation importance of every predictor over the rows (shuffled
// with the importance seed), with error(variable or null, n, list,
// permuted) the error of the rows; scaled so the largest is 1.
typedef std::function<double(VarClass*, int, const int*, const int*)> PermutedErrorFunction;
void ComputePermutationImportance(ProjectClass* project, BitSet* rows,
                                  const PermutedErrorFunction& error);
