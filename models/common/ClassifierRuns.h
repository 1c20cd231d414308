// Pieces that the classifier builds share: the per-row
// result arrays, the claiming of cross-validation folds by workers and the
// result sections of a categorical target.
#pragma once

#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RowArrays.h"

class BitSet;

struct CrossValidationFold;

// True on the thread that made the status block: status lines are set
// only there (a build on a fold worker sets none).
bool IsStatusThread(ProjectClass* project);
// Worker threads a model build may use.
int StatBuildThreadCount(ProjectClass* project);

// True when the analysis run of the project has been stopped.
bool IsRunStopped(ProjectClass* project);

// Takes the holdout rows out of training and keeps them as the project's
// validation rows (written to the validation-rows file when asked).
void SetAsideValidationRows(ProjectClass* project, BitSet* training, BitSet* holdout);

// The project's per-row results of a build: training and validation
// predictions (missing) and probabilities (0); false when memory runs out.
bool AllocatePredictionArrays(ProjectClass* project);

// Under CrossValidationLock: the first fold not yet started, searching from
// the one after *last; marks it started and sets *last. -1 when none is left.
int ClaimNextFold(CrossValidationFold* folds, int count, int* last);
// Under CrossValidationLock: marks the fold finished, and failed unless ok.
void FinishFold(CrossValidationFold* fold, bool ok);


// The misclassification, confusion, sensitivity, calibration (two
// categories) and lift/gain sections of the training rows (RunRowsCopy)
// and, by the validation method, of the validated rows (ValidationRows).
void WriteClassifierResultSections(ProjectClass* project, int method);

// The end of a build: a stopped run says so in the report; the model stays
// only when it exists, the build succeeded and the run was not stopped
// (else it is deleted and the slot emptied). Ends the status and returns
// whether the model stays.
template <class Model>
bool EndClassifierBuild(ProjectClass* project, Model*& model, bool succeeded)
{
  const bool stopped = project->CheckStop();
  if (stopped)
    ReportPrintf(project, "\n ====>  The analysis was aborted.\n\n");
  // A failed or stopped build leaves no model behind to predict or save.
  const bool built = model && succeeded && !stopped;
  if (!built)
  {
    delete model;
    model = nullptr;
  }
  project->NotifyAnalysisFinished();
  project->DestroyStatus();
  return built;
}
