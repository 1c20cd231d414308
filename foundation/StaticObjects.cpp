/*
 * Holds the program-wide report section table, shared locks and random generators, and the
 * countdown by which a thread waits for a group of workers. The starter sets a running count, each
 * worker lowers it through CountWorkerFinished, and WaitForWorkersDone returns once it is no
 * longer positive. The count is the truth and the event only a wake-up hint, so both functions
 * touch the count only under WorkerCountLock.
 */
#include "foundation/StaticObjects.h"

#include "platform/MessagePump.h"

#include <cstring>

// Row order must follow ReportSectionIndex, because report writers index the table by it:
// REPORT_SECTION_CASCADE_PARAMETERS is 15 and picks the row labelled "Network parameters". A new
// section needs its enumerator and its row at the same position. With a row too few the array
// still compiles, its tail filled with nulls.
const ReportSection ReportSectionTable[REPORT_SECTION_COUNT + 1] = {
    {"XFM program output", "============  XFM Program Output  ============"},
    {"Project parameters", "============  Project Parameters  ============"},
    {"Input data", "============  Input Data  ============"},
    {"Variables", "============  Summary of Variables  ============"},
    {"Categories", "============  Summary of Categories  ============"},
    {"Continuous variables", "============  Continuous Variables  ============"},
    {"Surrogate variables", "============  Surrogate Variables  ============"},
    {"Neural network parameters", "============  Neural Network Parameters  ============"},
    {"Model size", "============  Model Size Summary Report  ============"},
    {"Node splits", "============  Node Splits  ============"},
    {"Terminal nodes", "============  Terminal Nodes  ============"},
    {"SVM parameters", "============  SVM Parameters  ============"},
    {"LDA parameters", "============  LDA Parameters  ============"},
    {"RBF parameters", "============  RBF Network Parameters  ============"},
    {"GEP parameters", "============  Gene Expression Programming Parameters  ============"},
    {"Network parameters", "============  Cascade Correlation Parameters  ============"},
    {"Logistic parameters", "============  Logistic Regression Parameters  ============"},
    {"Linear regression parameters", "============  Linear Regression Parameters  ============"},
    {"K-Means parameters", "============  K-Means Clustering Parameters  ============"},
    {"GMDH model", "============  GMDH Model  ============"},
    {"Latent class analysis results", "==============  Latent Class Analysis Results  =============="},
    {"Variable partitions", "==============  Variable Partitions  =============="},
    {"Group compositions", "==============  Group Compositions  =============="},
    {"Misclassification", "============  Misclassification Tables  ============"},
    {"Confusion matrix", "============  Confusion Matrix  ============"},
    {"Sensitivity & Specificity", "============  Sensitivity & Specificity  ============"},
    {"Probability calibration", "============  Probability Calibration  ============"},
    {"Probability threshold", "============  Probability Threshold Report  ============"},
    {"Focus category", "============  Focus Category Report  ============"},
    {"Variance", "============  Analysis of Variance  ============"},
    {"Time series statistics", "============  Time Series Statistics  ============"},
    {"Hurst exponent", "==============  Hurst Exponent  =============="},
    {"Autocorrelations", "==============  Autocorrelations and Partial Autocorrelations  =============="},
    {"Lift and Gain", "============  Lift and Gain  ============"},
    {"Correlation Matrix", "==============  Correlation Matrix  =============="},
    {"Covariance Matrix", "==============  Covariance Matrix  =============="},
    {"Eigenvector Matrix", "==============  Eigenvector Matrix  =============="},
    {"Factor importance (eigenvalues)", "==============  Factor Importance  =============="},
    {"Communalities", "==============  Communalities  =============="},
    {"Factor matrix", "==============  Factor Loading Matrix  =============="},
    {"Principal components", "==============  Principal Components  =============="},
    {"Un-rotated factor matrix", "==============  Un-rotated Factor Loading Matrix  =============="},
    {"Rotated factor matrix", "==============  Rotated Factor Loading Matrix  =============="},
    {"Factor variables", "==============  Most Important Variables for Each Factor  =============="},
    {"Factor correlations", "==============  Correlation Between Rotated Factor Axes  =============="},
    {"Variable importance", "============  Overall Importance of Variables  ============"},
    {"Cross validation importance", "============  Cross Validation Importance of Variables  ============"},
    {nullptr, nullptr}};

// Scans the table from the top with a case-sensitive comparison, so "Input data" is found and
// "Input Data" gives null. The returned text is a string literal and must not be freed.
const char* FindReportSectionHeading(const char* label)
{
  if (label == nullptr)
    return nullptr;
  for (const ReportSection* row = ReportSectionTable; row->label != nullptr; ++row)
    if (std::strcmp(row->label, label) == 0)
      return row->heading;
  return nullptr;
}

// Made in this order at start-up, ended in the reverse order at exit.
ManualEvent WorkersDoneEvent;
NamedLock WorkerCountLock;
// Separate generators keep the draws of one user from shifting the sequence of another.
MersenneRandom LcaRandom(43);
MersenneRandom TieBreakRandom(43);
NamedLock CategoryPoolLock;
NamedLock RunningCounterLock;
MersenneRandom LiftGainRandom(43);

// Aliases, not second objects: holding CrossValidationLock means holding WorkerCountLock, so
// entering one while waiting for the other to be free is waiting for the same lock.
NamedLock& CrossValidationLock = WorkerCountLock;
ManualEvent& CrossValidationDoneEvent = WorkersDoneEvent;

namespace
{
// Longest wait for the workers between two message pumps.
const int WorkersWaitStep = 150;
} // namespace

void CountWorkerFinished(int* runningCount)
{
  WorkerCountLock.Enter("CountWorkerFinished");
  // With a count of 2 the first worker leaves 1 and sets nothing; the second leaves 0 and sets the
  // event. The count is not touched after Leave, so the waiter may discard it once it has seen 0
  // under the lock.
  if (--*runningCount <= 0)
    WorkersDoneEvent.Set();
  WorkerCountLock.Leave();
}

void WaitForWorkersDone(const int* runningCount)
{
  WorkerCountLock.Enter("WaitForWorkersDone");
  while (*runningCount > 0)
  {
    // The workers need this lock to count down, so it must not be held during the wait or the
    // message pump.
    WorkerCountLock.Leave();
    // The wait's result is ignored: after a wake-up or a timeout alike, the loop reads the count
    // again.
    WorkersDoneEvent.Wait(false, WorkersWaitStep);
    PumpUiMessages();
    WorkerCountLock.Enter("WaitForWorkersDone");
    // Resetting under the lock, just before the count is read again, loses no signal: a worker
    // that had already set the event has also lowered the count. An event left set from an earlier
    // run costs only one extra pass.
    WorkersDoneEvent.Reset();
  }
  WorkerCountLock.Leave();
}
