// The build entry of model type 17: the analysis columns, then either one
// variable's correlations with all others, or the whole correlation (or
// covariance) matrix with factor extraction, rotation, the PCA
// transformation and the optional files. Every data row takes part; nothing
// is validated.
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/DateTime.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// A copy of the project's surrogate lists in the model, one per variable
// that has surrogates.
void CopySurrogateListsToModel(ProjectClass* project, PcaModel* model)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->Surrogates)
      continue;
    PcaSurrogateList* list = model->AddSurrogateList(v->Name);
    if (!list)
      return;
    // The tail pointer holds the address of the link to fill next, so copies are appended and keep
    // the order of the project's list.
    SurrogateEntry** tail = &list->First;
    for (const SurrogateEntry* e = v->Surrogates; e; e = e->Next)
    {
      SurrogateEntry* copy = new (std::nothrow) SurrogateEntry(*e);
      if (!copy)
        return;
      // The copy still carries the source's Next, which would lead the model's list into the
      // project's own entries. Clearing it before linking also leaves a properly ended list if a
      // later allocation fails.
      copy->Next = nullptr;
      snprintf(copy->PredictorName, sizeof(copy->PredictorName), "%s", v->Name);
      *tail = copy;
      tail = &copy->Next;
    }
  }
}

const char* FewerThanTwo = "\nCould not perform analysis because there are fewer than 2 variables.\n";

// One-variable mode; true when the correlations were reported.
bool RunOneVariable(ProjectClass* project)
{
  int count = 0;
  // These columns belong to this function and not to the model, so each way out has to free them
  // with the current count.
  CorrelationColumn* columns =
      ListCorrelationColumns(project, &count, true, project->CorrDecomposeCategorical);
  if (count < 2)
  {
    ReportPrintf(project, "%s", FewerThanTwo);
    FreeCorrelationColumns(columns, count);
    return false;
  }
  if (project->CorrSortNames)
    SortCorrelationColumns(columns, count);
  if (!PrepareCorrelationColumns(project, columns, count))
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    FreeCorrelationColumns(columns, count);
    return false;
  }
  // On success this lowers count and has already freed the Values of the columns it dropped, so
  // the frees below must use the new count. On null the count is as before.
  VarClass* chosen = CorrelateWithOneVariable(project, columns, &count);
  if (!chosen)
  {
    ReportPrintf(project, "\nCould not find correlation variable: %s\n",
                 project->CorrOneVariableName);
    FreeCorrelationColumns(columns, count);
    return false;
  }
  // The correlation loop may have ended early, with later columns not yet correlated, so nothing
  // is reported after a stop.
  bool stopped = project->CheckStop();
  if (!stopped)
  {
    if (project->CorrPrintMatrix)
      WriteOneVariableReport(project, chosen, columns, count);
    if (project->CorrWriteMatrixFile && project->CorrMatrixFileName[0])
      WriteOneVariableFile(project, columns, count, project->CorrMatrixFileName);
  }
  FreeCorrelationColumns(columns, count);
  return !stopped;
}

// The full analysis; true when it ran to its end.
bool RunFullAnalysis(ProjectClass* project, PcaModel* model)
{
  project->SetActivityText("Setting up correlation variables");
  int count = 0;
  CorrelationColumn* columns =
      project->CorrInputIsMatrix
          ? ListMatrixInputColumns(project, &count, false)
          : ListCorrelationColumns(project, &count, false, project->CorrDecomposeCategorical);
  // The model takes the columns before the first early return, which is why no exit below frees
  // them, unlike in RunOneVariable.
  model->Inputs = columns;
  model->InputCount = count;
  if (count < 2)
  {
    ReportPrintf(project, "%s", FewerThanTwo);
    return false;
  }
  // Sorting has to precede the matrix: the reports label row r with Inputs[r - 1], so reordering
  // afterwards would put names on the wrong rows.
  if (project->CorrSortNames)
    SortCorrelationColumns(columns, count);
  ComputeColumnNameWidth(model);
  if (!project->CorrInputIsMatrix)
  {
    if (!PrepareCorrelationColumns(project, columns, count))
    {
      ReportPrintf(project,
                   "\nError: Insufficient memory space is available to perform the analysis.\n");
      return false;
    }
    if (project->CorrUseCovariance)
      ComputeCovarianceMatrix(project, model->Correlation, columns, count);
    else
      ComputeCorrelationMatrix(project, model->Correlation, columns, count);
  }
  else if (!ReadCorrelationMatrixInput(project, model))
    return false;
  // The matrix loops may end part way with elements still 0, and their outcome is not tested
  // above. This check keeps such a matrix from being printed or factored.
  if (project->CheckStop())
    return false;
  if (project->CorrPrintMatrix)
    WriteCorrelationMatrixReport(project, model);
  if (project->CorrWriteMatrixFile && project->CorrMatrixFileName[0])
    WriteCorrelationFile(project, model, project->CorrMatrixFileName);
  if (project->CheckStop())
    return false;
  // The matrix alone was wanted, which counts as a complete run.
  if (!project->PcaPerformAnalysis)
    return true;
  switch (project->PcaExtractionMethod)
  {
  case 1:
    RunPrincipalComponents(project, model);
    break;
  case 2:
    RunPrincipalFactorAnalysis(project, model);
    break;
  case 3:
    RunMaximumLikelihoodFactorAnalysis(project, model);
    break;
  // Another method number extracts no factors here, and the run goes on without an error.
  default:
    break;
  }
  if (project->CheckStop())
    return false;
  // A transformation needs the data rows themselves.
  if (!project->CorrInputIsMatrix && model->FactorCount > 0 &&
      (project->PcaComputeTransform ||
       (project->PcaWriteProjectedData && project->PcaProjectedDataFileName[0]) ||
       (project->PcaWriteTransformFile && project->PcaTransformFileName[0])))
  {
    // Either output file needs the transformation, so asking for one has it computed even when
    // PcaComputeTransform is off. The same file conditions guard the writes below, and both places
    // must change together.
    if (!ComputePcaTransformation(project, model, model->FactorCount))
      return false;
  }
  if (project->PcaWriteFactorFile)
    WriteFactorMatrixFile(project, model, project->PcaFactorFileName);
  if (model->ComponentCount > 0)
  {
    if (project->PcaWriteProjectedData && project->PcaProjectedDataFileName[0])
      WritePcaProjectedData(project, model, project->PcaProjectedDataFileName);
    if (project->PcaWriteTransformFile && project->PcaTransformFileName[0])
      WritePcaCoefficientsFile(project, model, project->PcaTransformFileName);
  }
  return true;
}

} // namespace

// Prepares the project's statistics, then hands over to one of the two modes. The BitSet goes
// unused because all rows take part. The finish time is written only after a completed run, so a
// caller must not rely on it when false is returned.
bool ProjectClass::RunCorrelationAnalysis(BitSet*, double* finishTime)
{
  CreateStatus(MODEL_CORRELATION);
  SetStageText("Performing Correlation Analysis");
  SetActivityText("%s", "");
  ClearModels();
  PcaModel* model = new (std::nothrow) PcaModel;
  if (!model)
  {
    ReportPrintf(this, "\nError: Insufficient memory space is available to perform the analysis.\n");
    DestroyStatus();
    return false;
  }
  // From here on the project holds the model, so a failed analysis does not delete it in this
  // function. ClearModels comes first, while Pca does not yet point to the new model.
  Pca = model;
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(true);
  if (TargetVariable && !TargetVariable->IsCategorical && TargetVariable->CategoryCount == 0)
    SetupContinuousCategories(TargetVariable, true);
  BuildVariableArray();
  // Deviations, and the medians below, are computed only if their flag shows that this has not
  // been done yet.
  if (!StdDevsComputed)
  {
    SetActivityText("Computing means and standard deviations");
    ComputePredictorStdDevs(0, 1, 0);
  }
  if (!MediansComputed)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(false, false, true);
  }
  if (TargetVariable && CorrIncludeTarget)
    TargetVariable->DefaultValue = VariableMedianOrMode(TargetVariable, nullptr);
  if (PcaSurrogates == 2)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(nullptr);
    if (ReportSurrogates)
      WriteSurrogateReport();
    CopySurrogateListsToModel(this, model);
  }
  bool completed = CorrOneVariableMode ? RunOneVariable(this) : RunFullAnalysis(this, model);
  // The per-row copies served the analysis only.
  model->FreeColumnValues();
  if (completed && !CheckStop())
  {
    SetStageText("Generating Reports");
    SetActivityText("%s", "");
    *finishTime = GetLocalDateTime();
  }
  // These closing steps also run after a failure or a stop, so the status created at the start is
  // taken down in every case.
  SetStageText("Completing the analysis");
  SetActivityText("Freeing memory space");
  // Read once, so that the abort message and the return value agree even if a stop arrives between
  // them.
  bool stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  NotifyAnalysisFinished();
  DestroyStatus();
  return completed && !stopped;
}
