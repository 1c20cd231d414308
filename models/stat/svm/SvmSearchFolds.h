// The cross-validation of a parameter search's points. Each fold's training
// problem and the values of its rows are made once for the whole search,
// not again for every point, and the folds of many points run at once on
// the run's threads while the calling thread takes the points' results in
// point order, so the search sees the same values in the same order on any
// number of threads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "models/stat/svm/SvmProject.h"

class BitSet;
class ProjectClass;
struct CrossValidationFold;
struct ModelInput;

// One fold of the search, made once.
struct SvmSearchFold
{
  svm_node** x = nullptr;       // training rows: the search rows less the fold's
  double* y = nullptr;          // their targets
  int rowCount = 0;             // training rows
  ModelInput* terms = nullptr;  // input terms of the rows
  int termCount = 0;            // entries of terms
  std::vector<int> rows;        // the fold's data rows, in order
  std::vector<double> values;   // their column values, one row after another
};

class SvmSearchFolds
{
public:
  // The criterion value of one point's predictions over the validated rows
  // (on the calling thread).
  typedef std::function<double(BitSet* validated, const double* predicted, const double* probabilities)>
      Measure;
  // Takes the value of point `index` (the missing code when it could not be
  // judged), on the calling thread, in point order; false ends the judging.
  typedef std::function<bool(int index, double value)> Take;
  // Tells the user which point is being judged (calling thread, at least
  // every 50 ms while it waits).
  typedef std::function<void(int index)> Progress;

  SvmSearchFolds() = default;
  ~SvmSearchFolds() { Free(); }
  SvmSearchFolds(const SvmSearchFolds&) = delete;
  SvmSearchFolds& operator=(const SvmSearchFolds&) = delete;

  // Makes every fold's training problem from the search rows and reads the
  // values of the fold's rows. False when memory ran out (nothing is kept).
  bool Prepare(ProjectClass* project, BitSet* rows, CrossValidationFold* folds, int foldCount);
  void Free();
  int FoldCount() const { return static_cast<int>(Folds.size()); }
  // Points whose folds began to run since Prepare (tests: on one thread a
  // point is judged only when the search takes it).
  long long PointsStarted() const { return Started; }

  // Judges the points as CrossValidateSvm with these folds would, one after
  // another, and hands each value to `take` in point order. On more than
  // one thread the folds of several points run at once on worker threads
  // (a few points ahead of `take`); each point's report lines (a parameter
  // error, a solver warning) are written when it is taken, in fold order.
  void Judge(const std::vector<SvmParameterValues>& points, bool probabilityWanted,
             const Measure& measure, const Take& take, const Progress& progress);

private:
  struct Slot;
  // One fold of one point into its slot; false when the fold failed.
  bool RunFold(const SvmParameterValues& point, int fold, bool probabilityWanted, Slot& slot);
  // The slot's value (and its report lines written), in point order.
  double TakeSlot(Slot& slot, const Measure& measure);
  void ClearSlot(Slot& slot);
  void JudgeSerially(const std::vector<SvmParameterValues>& points, bool probabilityWanted,
                     const Measure& measure, const Take& take, const Progress& progress);
  void JudgeInParallel(const std::vector<SvmParameterValues>& points, bool probabilityWanted,
                       const Measure& measure, const Take& take, const Progress& progress,
                       int threads);

  ProjectClass* Project = nullptr;    // the project (borrowed)
  std::vector<SvmSearchFold> Folds;   // the folds, in order
  long long Started = 0;              // points whose folds began (under the judging lock)
};
