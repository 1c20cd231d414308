// The folds of a TreeBoost cross-validation, one after another on the
// calling thread or several at a time on worker threads. Each fold's
// figures go into its own BoostFoldResult; the calling thread adds the
// results into the shared sums in fold order, so the doubles are the same
// whichever way and on however many threads the folds ran.
#pragma once

#include <string>
#include <vector>

#include "models/trees/boost/TreeBoostSeries.h"

class BitSet;
class ProjectClass;
struct BoostRunSettings;
struct CrossValidationFold;

// What one fold's series gives, kept apart from every other fold's.
struct BoostFoldResult
{
  std::vector<TreeStatsEntry> Stats;       // entries 0 .. tree limit: this fold's figures alone
  int Scored = 0;                          // trees scored: Stats entries 1 .. Scored hold figures
  bool HasVariance = false;                // Stats[0]'s training MSE holds the series' variance
  int Length = 0;                          // the fold series' tree count (0: none built)
  int Failure = 0;                         // the out-of-memory result when memory ran out
  std::vector<int> Rows;                   // the fold's rows, ascending
  std::vector<double> Predicted;           // prediction of each row of Rows (missing when none)
  std::vector<double> Probabilities;       // probability of the probability category, by Rows
  std::vector<unsigned char> HasProbability; // 1 where Probabilities holds one
  std::vector<double> Importance;          // each variable's fold importance, in list order
  std::string Report;                      // report lines the fold wrote on a worker
};

// Steps before the folds run: the validation predictions missing, the
// probabilities 0, the validation rows empty; main's CvStats zeroed for 0
// .. treeLimit and its CvTreeCount its length; the folds made (V of them,
// fewer when a control variable says so) with one importance slot per fold
// when asked. Null (nothing made) when memory ran out for the statistics;
// *count gets the number of folds.
CrossValidationFold* StartBoostFolds(ProjectClass* project, const BoostRunSettings& settings,
                                     BitSet* rows, TreeBoostSeries* main, int V, int treeLimit,
                                     int* count);

// One fold: its series grown on rows without the fold's rows, the fold's
// rows scored tree by tree into result. On a worker the build reports
// nothing to the status, runs on its one thread and its report lines go to
// result->Report; on the calling thread the fold importance goes straight
// into the variables' fold slots.
void RunBoostFold(ProjectClass* project, const BoostRunSettings& settings, int foldIndex,
                  const BitSet& rows, const BitSet& fold, int treeLimit, bool onWorker,
                  BoostFoldResult* result);

// Adds a fold's result to main's CvStats and CvTreeCount, the validation
// rows, predictions, probabilities and confusion matrix, and the fold's
// importance slots; writes the report lines it kept.
void AddBoostFold(ProjectClass* project, TreeBoostSeries* main, int foldIndex,
                  const BoostFoldResult& result);

// The folds one after another on the calling thread, each added as it
// ends; stops after a fold that ran out of memory or when Stop is pressed.
// The out-of-memory result or 0.
int RunBoostFolds(ProjectClass* project, const BoostRunSettings& settings, int count,
                  TreeBoostSeries* main, const BitSet& rows, CrossValidationFold* folds,
                  int treeLimit);

// The same folds on a ThreadPool of MaxThreads workers (at most one per
// fold): each BoostFoldWorker claims folds until none is left or Stop is
// pressed; the waiting thread shows the running folds and, once all have
// ended, adds the finished folds in fold order up to the first one that
// did not finish or ran out of memory. The results are those of
// RunBoostFolds. The out-of-memory result or 0.
int RunBoostFoldsThreaded(ProjectClass* project, const BoostRunSettings& settings, int count,
                          TreeBoostSeries* main, const BitSet& rows, CrossValidationFold* folds,
                          int treeLimit);

// Each predictor's importance in a fold's series list (the variables in
// list order), the mean over the list's series of their per-tree means;
// touches no variable, so it runs on any thread.
std::vector<double> SeriesListImportance(ProjectClass* project, TreeBoostSeries* first);
