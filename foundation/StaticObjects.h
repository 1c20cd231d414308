// Objects that live as long as the program.
//
// The table of report sections, the locks that guard the core's shared
// records and object pools, the lock and event of the workers that
// count themselves down, and the random generators with fixed seeds. They are
// made before main starts (in the order they are defined) and ended after it
// returns.
#pragma once

#include "foundation/ManualEvent.h"
#include "foundation/MersenneRandom.h"
#include "foundation/NamedLock.h"

// One report section: the project tree's label and the heading that opens
// the section in the report text.
struct ReportSection
{
  const char* label;   // label of the project-tree item
  const char* heading; // heading as the report writers print it
};

// Rows of ReportSectionTable, in table order.
enum ReportSectionIndex
{
  REPORT_SECTION_XFM_OUTPUT,
  REPORT_SECTION_PROJECT_PARAMETERS,
  REPORT_SECTION_INPUT_DATA,
  REPORT_SECTION_VARIABLES,
  REPORT_SECTION_CATEGORIES,
  REPORT_SECTION_CONTINUOUS_VARIABLES,
  REPORT_SECTION_SURROGATE_VARIABLES,
  REPORT_SECTION_NEURAL_NETWORK_PARAMETERS,
  REPORT_SECTION_MODEL_SIZE,
  REPORT_SECTION_NODE_SPLITS,
  REPORT_SECTION_TERMINAL_NODES,
  REPORT_SECTION_SVM_PARAMETERS,
  REPORT_SECTION_LDA_PARAMETERS,
  REPORT_SECTION_RBF_PARAMETERS,
  REPORT_SECTION_GEP_PARAMETERS,
  REPORT_SECTION_CASCADE_PARAMETERS,
  REPORT_SECTION_LOGISTIC_PARAMETERS,
  REPORT_SECTION_LINEAR_REGRESSION_PARAMETERS,
  REPORT_SECTION_KMEANS_PARAMETERS,
  REPORT_SECTION_GMDH_MODEL,
  REPORT_SECTION_LATENT_CLASS_RESULTS,
  REPORT_SECTION_VARIABLE_PARTITIONS,
  REPORT_SECTION_GROUP_COMPOSITIONS,
  REPORT_SECTION_MISCLASSIFICATION,
  REPORT_SECTION_CONFUSION_MATRIX,
  REPORT_SECTION_SENSITIVITY_SPECIFICITY,
  REPORT_SECTION_PROBABILITY_CALIBRATION,
  REPORT_SECTION_PROBABILITY_THRESHOLD,
  REPORT_SECTION_FOCUS_CATEGORY,
  REPORT_SECTION_VARIANCE,
  REPORT_SECTION_TIME_SERIES_STATISTICS,
  REPORT_SECTION_HURST_EXPONENT,
  REPORT_SECTION_AUTOCORRELATIONS,
  REPORT_SECTION_LIFT_AND_GAIN,
  REPORT_SECTION_CORRELATION_MATRIX,
  REPORT_SECTION_COVARIANCE_MATRIX,
  REPORT_SECTION_EIGENVECTOR_MATRIX,
  REPORT_SECTION_FACTOR_IMPORTANCE,
  REPORT_SECTION_COMMUNALITIES,
  REPORT_SECTION_FACTOR_MATRIX,
  REPORT_SECTION_PRINCIPAL_COMPONENTS,
  REPORT_SECTION_UNROTATED_FACTOR_MATRIX,
  REPORT_SECTION_ROTATED_FACTOR_MATRIX,
  REPORT_SECTION_FACTOR_VARIABLES,
  REPORT_SECTION_FACTOR_CORRELATIONS,
  REPORT_SECTION_VARIABLE_IMPORTANCE,
  REPORT_SECTION_CROSS_VALIDATION_IMPORTANCE,
  REPORT_SECTION_COUNT
};

// The report sections, ended by a row with a null label. The headings are
// the one definition of the section headings: report writers print
// ReportSectionTable[REPORT_SECTION_...].heading.
extern const ReportSection ReportSectionTable[REPORT_SECTION_COUNT + 1];

// The heading of the section with the tree label (exact match), or null.
const char* FindReportSectionHeading(const char* label);

// Locks of the project core, each guarding one pool or shared record (the
// model builders keep their own locks beside the code they guard).
extern NamedLock CategoryPoolLock;         // the category object and category group pools
extern NamedLock RunningCounterLock;       // the running-fold and running-category counters

// Builders whose workers count themselves down: the workers change shared
// totals and the running count under WorkerCountLock, and the last one to
// finish sets WorkersDoneEvent. The cross-validation drivers know them as
// CrossValidationLock and CrossValidationDoneEvent.
extern NamedLock WorkerCountLock;
extern ManualEvent WorkersDoneEvent;
extern NamedLock& CrossValidationLock;
extern ManualEvent& CrossValidationDoneEvent;

// Worker side: lowers *runningCount under WorkerCountLock and sets
// WorkersDoneEvent when it reaches 0.
void CountWorkerFinished(int* runningCount);

// Waiting side: until *runningCount (read under WorkerCountLock) is 0, waits
// up to 150 ms at a time on WorkersDoneEvent, pumping window messages in
// between.
void WaitForWorkersDone(const int* runningCount);

// Random generators shared by the program, each seeded 43 at start-up;
// their users seed them again (with 117) before every sort they break ties
// for.
extern MersenneRandom LcaRandom;      // latent class analysis starting weights
extern MersenneRandom TieBreakRandom; // ties of the project core's report sorts and lift/gain tables
extern MersenneRandom LiftGainRandom; // ties of the tree models' sorts and lift/gain tables
