// Pooled small objects of the split search and the category set-up, and the
// shared record of a parallel cross-validation run.
//
// The pools themselves (free-list heads) live in ProjectClass; their
// operations are ProjectClass members (ObjectPools.cpp). Every push and pop
// holds CategoryPoolLock, one lock for all projects and all three pools, for
// a few pointer moves only; allocation, resizing a row set and clearing bits
// run outside it. The running fold and category counters, which tell which
// folds or categories a parallel build is working on, change only under
// RunningCounterLock.
#pragma once

#include <cstdlib>
#include <cstring>

#include "foundation/BitSet.h"
#include "foundation/NamedLock.h"
#include "foundation/StaticObjects.h"

class ProjectClass;
class VarClass;
struct CrossValidationFold;

// A group of target categories in the categorical split search.
struct CatGroup
{
  CatGroup* Next;          // free-list link
  ProjectClass* Project;   // project the group was made for
  int RowCount;            // rows counted into the group
  double Weight;           // weight counted into the group
  double* PerCategory;     // one double per target category when there are 7 or more, else null
};

// A set of CatGroup objects.
struct CatGroupVector
{
  CatGroupVector* Next;    // free-list link
  int Capacity;            // room in Groups
  int Count;               // groups held
  CatGroup** Groups;       // the groups (malloc)
};

// Targets with at least this many categories give a CatGroup its own
// per-category array.
const int CatGroupArrayMinCategories = 7;

// CategoryPoolLock (StaticObjects.h) guards the three pools of every
// project; RunningCounterLock guards the running fold and category counters.
// CategoryEntry objects ever allocated (for inspection only).
extern int CategoryObjectCount;

// Shared state of one parallel V-fold run, kept on the driver's stack.
struct CrossValidationRun
{
  CrossValidationRun() { memset(this, 0, sizeof(*this)); }
  ~CrossValidationRun() {}

  ProjectClass* Project;               // the project being built
  int Kind;                            // model-specific kind of the run
  int HiddenSizes[2];                  // network sizes (neural builders)
  BitSet* TrainingRows;                // the analysis rows
  BitSet* ValidationRows;              // rows that received a validation prediction
  BitSet* RemainingRows;               // rows still to leave out (leave-one-out)
  int TotalRows;                       // rows of a leave-one-out run
  double* Predictions;                 // per-row validation predictions
  double* Probabilities;               // per-row validation probabilities
  CrossValidationFold* Folds;          // one record per fold
  int FoldCount;                       // number of folds
  int NextFold;                        // fold cursor of the workers
  int ThreadCount;                     // worker threads
  int MinNeurons;                      // smallest network tried
  int MaxNeurons;                      // largest network tried
  void* ModelArgument;                 // model-specific argument
  bool ModelFlag;                      // model-specific flag
  const char* ProgressPrefix;          // prefix of the progress texts
  double SizeAccumulator;              // sum of chosen sizes
  double TrainingError;                // accumulated training figure
  double TrainingWeight;               // accumulated training weight
  double ValidationError;              // accumulated validation figure
  double ValidationWeight;             // accumulated validation weight
  int FailedCount;                     // folds that failed
  int RunningWorkers;                  // workers still running
};

// A class with a count and a heap buffer; kept for the project layout.
class TrainingSet
{
public:
  TrainingSet() : Count(0), Buffer(nullptr) {}
  virtual ~TrainingSet() { free(Buffer); }

  int Count;     // items in the buffer
  void* Buffer;  // heap buffer (malloc), freed by the destructor
};
