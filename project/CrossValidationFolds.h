// The folds of V-fold cross-validation.
//
// ProjectClass::CreateCrossValidationFolds divides a set of rows into folds:
// one fold per category of the cross-validation control variable when one
// is in use, one row per fold when as many folds as rows are asked for, and
// otherwise stratified systematic folds over the rows ordered by target
// value (equal values in the order of draws from the validation seed), so
// every fold sees about the same distribution of target values.
#pragma once

class BitSet;
class ProjectClass;

// One fold of a fold array.
struct CrossValidationFold
{
  int RowCount;          // rows placed in the fold
  BitSet* Rows;          // the fold's rows, sized to the data row count (owned)
  unsigned char Started;  // a worker has claimed the fold
  unsigned char Finished; // the fold's work is done
  unsigned char Failed;   // the fold's model could not be built
};

// Deletes every fold's row set and frees the array; nothing for null.
void FreeCrossValidationFolds(CrossValidationFold* folds, int count);

// "Creating cross-validation fold(s) 2,5 of 10 " for the folds that are
// started and not finished; true when at least one is listed. out must
// hold the text with every fold number. Callers hold CrossValidationLock.
bool FormatRunningFolds(int foldCount, const CrossValidationFold* folds, char* out);

// The folds a run's workers share, for the thread that waits for them.
struct RunningFoldsReport
{
  ProjectClass* Project;
  const CrossValidationFold* Folds;
  int FoldCount;
  const char* Prefix;  // put before the fold text (null for none)
};

// Sets the stage text to the folds now running (ThreadPool::WaitAll's
// report: runs on the waiting thread, so workers never touch the status
// services). context is a RunningFoldsReport.
void ReportRunningFolds(void* context);
