/*
 * Turns the chart settings and per-row results held in a project into chart tables, a preview
 * chart, button states and yes/no answers for menu commands. A table function picks the training
 * or test arrays and hands them to the project's compute methods; MakePreviewChart wraps the table
 * in a ChartRequest and draws it. A null table means no chart, and NoChartText then picks the
 * message. The refresh functions share the use-test flags with the table functions and may clear
 * them, so a table built after a refresh follows the corrected flag.
 */
#include "charts/model/ChartDialogTables.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "charts/model/ChartClass.h"
#include "charts/model/RowResults.h"
#include "models/trees/core/TreeClass.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"
#include "project/VarClass.h"

const char* const PerRowResultsMissingText =
    "The per-row results of the analysis are not available; run the analysis again.";
const char* const CannotGenerateChartCaption = "Cannot generate chart";

namespace
{
bool Holds(const ProjectClass* project, int type) { return ModelObjectOfType(project, type) != nullptr; }

bool IsOneOf(int type, std::initializer_list<int> types)
{
  for (int t : types)
    if (t == type)
      return true;
  return false;
}

// The model types whose built model the dialogs look for before opening.
bool DialogChecksModel(int type, bool rocDialog)
{
  // The ROC dialog opens for a function tree without this check; ThresholdTableForDialog then
  // gives null unless the project has a boost series or a forest.
  if (type == MODEL_FUNCTION_TREE)
    return !rocDialog;
  return IsOneOf(type, {MODEL_SINGLE_TREE, MODEL_TREEBOOST, MODEL_FOREST, MODEL_SVM, MODEL_LDA,
                        MODEL_LINEAR, MODEL_LOGISTIC, MODEL_LOGITBOOST});
}

// The arrays of the training rows or of the test rows.
struct RowResults
{
  // These pointers lead into the project's own storage, so nothing here may free them and a copy
  // must not outlive the project. Either array may be null when the project has no such results.
  double* predictions;
  double* probabilities;
  BitSet* rows;
};

RowResults ChosenResults(ProjectClass* project, bool test)
{
  if (test)
    return {project->ValidationPredictions, project->ValidationProbabilities, &project->ValidationRows};
  return {project->TrainingPredictions, project->TrainingProbabilities, &project->RunRows};
}

int RowCount(BitSet& rows) { return rows.CountSetBits(0, -1); }

// "Training" and "Test": a forest's charts always use its out-of-bag
// (test) predictions; otherwise "Test" when there are test data and the
// project asks for them.
void SetDataButtons(ChartDialogButtons* buttons, bool forest, bool testData, bool useTest)
{
  // The three flags must agree: Test is checked only where it is enabled. With test data present
  // but useTest false, both buttons are enabled and Training is the checked one.
  buttons->trainingEnabled = !forest;
  buttons->testEnabled = forest || testData;
  buttons->testChecked = forest || (testData && useTest);
}
} // namespace

LiftGainTable* LiftGainTableForDialog(ProjectClass* project)
{
  if (!project)
    return nullptr;
  // A target that is not categorical has no category to chart and passes -1.
  const int category = project->TargetIsCategorical ? project->LiftGainChartCategory : -1;
  // The stored count gets the same floor as ReadBinsText, so 3 becomes 5 and 20 stays 20.
  const int bins = project->LiftGainChartBins < 5 ? 5 : project->LiftGainChartBins;
  const bool test = project->LiftGainChartTestData;
  RowResults chosen;
  if (project->Forest)
    // The forest's training arrays hold its out-of-bag predictions.
    chosen = ChosenResults(project, false);
  else if (!project->BoostSeries &&
           (project->ModelType == MODEL_LOGISTIC || project->ModelType == MODEL_LOGITBOOST) &&
           Holds(project, project->ModelType))
  {
    // A built logistic or LogitBoost model outside a boost series takes its own route: it uses the
    // category table however many categories there are, and passes FocusCategory where the general
    // route below passes LiftGainCategory.
    chosen = ChosenResults(project, test);
    if (!chosen.predictions)
      return nullptr;
    return project->ComputeCategoryLiftGain(category, chosen.predictions, chosen.probabilities,
                                            project->FocusCategory, 0.5, chosen.rows, bins);
  }
  else
    chosen = ChosenResults(project, test);
  if (!chosen.predictions)
    return nullptr;
  // Probabilities are used just for a two-category target. A target with three categories, or one
  // without probabilities, falls through to the table made from the predictions alone.
  if (project->TargetIsCategorical && project->TargetCategoryCount == 2 && chosen.probabilities)
    return project->ComputeCategoryLiftGain(category, chosen.predictions, chosen.probabilities,
                                            project->LiftGainCategory, 0.5, chosen.rows, bins);
  return project->ComputeLiftGainTable(category, chosen.predictions, chosen.rows, bins);
}

ThresholdTable* ThresholdTableForDialog(ProjectClass* project)
{
  if (!project)
    return nullptr;
  const int category = project->TargetIsCategorical ? project->RocChartCategory : -1;
  RowResults chosen;
  // For a forest RocChartTestData is ignored, and the arrays are the same ones the lift-and-gain
  // table uses. Other models must be a boost series or a listed type whose model object exists.
  if (project->Forest)
    chosen = ChosenResults(project, false);
  else if (project->BoostSeries ||
           (IsOneOf(project->ModelType, {MODEL_SINGLE_TREE, MODEL_LOGISTIC, MODEL_SVM, MODEL_LDA, MODEL_MLP,
                                         MODEL_PNN_GRNN, MODEL_RBF, MODEL_CASCADE, MODEL_GEP, MODEL_LINEAR,
                                         MODEL_KMEANS, MODEL_GMDH, MODEL_LOGITBOOST}) &&
            Holds(project, project->ModelType)))
    chosen = ChosenResults(project, project->RocChartTestData);
  else
    return nullptr;
  // The table is computed from probabilities alone, so missing predictions do not matter here.
  if (!chosen.probabilities)
    return nullptr;
  return project->ComputeThresholdTable(category, project->LiftGainCategory, chosen.probabilities,
                                        chosen.rows);
}

int RocChartCode(int type)
{
  static const int Codes[] = {Roc, Threshold, Balance, Calibration, SensitivitySpecificity,
                              PredictiveValues, TprFpr, TnrFnr, TprTnr};
  // An index outside 0 to 8 gives Balance, the same as type 2. RocWindowTitle and
  // RefreshRocButtons use the same numbering and the same fallback, so the order of Codes cannot
  // change without them.
  return type >= 0 && type <= 8 ? Codes[type] : Balance;
}

const char* LiftGainWindowTitle() { return "KAVEX Lift and Gain Charts"; }

const char* RocWindowTitle(int type)
{
  // Type 2 has no case of its own: it shares the default with values out of range, which
  // RocChartCode also draws as Balance.
  switch (type)
  {
  case 0: return "Receiver Operating Characteristic (ROC) Chart";
  case 1: return "Threshold Chart";
  case 3: return "Probability Calibration Chart";
  case 4: return "Sensitivity/Specificity Chart";
  case 5: return "Positive Predictive Value / Negative Predictive Value Chart";
  case 6: return "True Positive Rate / False Positive Rate Chart";
  case 7: return "True Negative Rate / False Negative Rate Chart";
  case 8: return "True Positive Rate / True Negative Rate Chart";
  default: return "Balance Chart";
  }
}

ChartClass* MakePreviewChart(ProjectClass* project, bool rocDialog, int height, int width)
{
  ChartRequest request;
  if (rocDialog)
  {
    request.Thresholds = ThresholdTableForDialog(project);
    // A null project also yields a null table, so this return comes before the first use of
    // project in this branch.
    if (!request.Thresholds)
      return nullptr;
    request.Code = RocChartCode(project->RocChartType);
  }
  else
  {
    request.LiftGain = LiftGainTableForDialog(project);
    if (!request.LiftGain)
      return nullptr;
    // All lift-and-gain types share one chart code and differ by Variant, while each ROC dialog
    // type has a code of its own.
    request.Code = LiftGain;
    request.Variant = project->LiftGainChartType;
  }
  request.Project = project;
  request.Height = height;
  request.Width = width;
  ChartClass* chart = new ChartClass();
  chart->Draw(&request);
  return chart;
}

const char* const NoProbabilitiesText =
    "These charts need the predicted probabilities of a categorical target, and this model "
    "gives none.";

const char* NoChartText(ProjectClass* project, bool rocDialog)
{
  // Tested first, because a project without either prediction array would otherwise be reported as
  // lacking probabilities or rows. A null project skips both tests and gets the text about too few
  // rows.
  if (project && !project->TrainingPredictions && !project->ValidationPredictions)
    return PerRowResultsMissingText;
  if (rocDialog && project && (!project->TargetIsCategorical || !project->TrainingProbabilities))
    return NoProbabilitiesText;
  return rocDialog ? "There are too few data rows to generate a chart"
                   : "There are too few data rows to generate lift and gain charts";
}

bool ChartDialogHasModel(ProjectClass* project, bool rocDialog)
{
  if (!project)
    return false;
  // A type that DialogChecksModel leaves out, such as MODEL_MLP, passes even without a model
  // object; whether there is a chart is then settled by the table functions.
  return !DialogChecksModel(project->ModelType, rocDialog) || Holds(project, project->ModelType);
}

ChartDialogButtons RefreshLiftGainButtons(ProjectClass* project)
{
  ChartDialogButtons buttons{};
  // The project must not be null here. Nine test rows still count as no test data; ten are enough
  // if there are validation predictions.
  const bool testData = RowCount(project->ValidationRows) >= 10 && project->HasValidationPredictions();
  // Clearing the project's own flag, not just the button, makes the next LiftGainTableForDialog
  // read the training arrays as well.
  if (!testData)
    project->LiftGainChartTestData = false;
  buttons.checkedType = project->LiftGainChartType;
  buttons.thresholdEnabled = true;
  SetDataButtons(&buttons, project->Forest != nullptr, testData, project->LiftGainChartTestData);
  return buttons;
}

ChartDialogButtons RefreshRocButtons(ProjectClass* project)
{
  ChartDialogButtons buttons{};
  if (project->TargetCategoryCount <= 9999)
  {
    buttons.thresholdEnabled = true;
    // A stored type out of range is shown as 2, the balance chart, without changing the project.
    buttons.checkedType = project->RocChartType >= 0 && project->RocChartType <= 8 ? project->RocChartType : 2;
  }
  else
  {
    // With 10000 categories or more the choice itself is reset to the ROC chart, and
    // thresholdEnabled keeps the false it got from the empty initializer.
    project->RocChartType = 0;
    buttons.checkedType = 0;
  }
  // One test row is enough here, against ten for lift and gain, and a forest needs no validation
  // predictions.
  const bool testData = RowCount(project->ValidationRows) >= 1 &&
                        (project->Forest || project->HasValidationPredictions());
  if (!testData)
    project->RocChartTestData = false;
  SetDataButtons(&buttons, project->Forest != nullptr, testData, project->RocChartTestData);
  return buttons;
}

int ReadBinsText(const char* text)
{
  // The first character must be a digit because atoi alone would accept leading spaces and a sign.
  // So "12abc" gives 12, while "-20", an empty text and null give 0 and end as 5. The cast keeps
  // characters with negative codes within what isdigit accepts.
  int bins = text && isdigit(static_cast<unsigned char>(*text)) ? atoi(text) : 0;
  return bins < 5 ? 5 : bins;
}

bool ModelSizeCommandEnabled(ProjectClass* project)
{
  return project && project->ModelSizeRows && project->ModelSizeRowCount > 0;
}

bool FocusCommandEnabled(ProjectClass* project)
{
  // ModelSizeCommandEnabled must stay first, as it is what rejects a null project before the
  // fields are read.
  return ModelSizeCommandEnabled(project) && project->TargetIsCategorical && project->ChartFocusCategory >= 0;
}

bool LiftGainCommandEnabled(ProjectClass* project)
{
  if (!project || project->TimeSeriesMode)
    return false;
  // Each model also needs its per-row results, or the means to make them
  // again (a project opened from a file).
  if (!RowResultsAvailable(project))
    return false;
  // A tree object without a Root does not count. MODEL_SINGLE_TREE is missing from the list below,
  // so such a project enables the command only through a boost series or a forest.
  if (project->SingleTree && project->SingleTree->Root)
    return true;
  if (project->BoostSeries || project->Forest)
    return true;
  return IsOneOf(project->ModelType, {MODEL_SVM, MODEL_MLP, MODEL_PNN_GRNN, MODEL_RBF, MODEL_GEP, MODEL_GMDH,
                                      MODEL_KMEANS, MODEL_CASCADE, MODEL_LDA, MODEL_LOGISTIC,
                                      MODEL_LOGITBOOST, MODEL_LINEAR}) &&
         Holds(project, project->ModelType);
}

bool RocCommandEnabled(ProjectClass* project)
{
  if (!project || !project->TargetIsCategorical || project->TargetCategoryCount > 2 ||
      !RowResultsAvailable(project))
    return false;
  // This has to precede the type lists, which name neither MODEL_TREEBOOST nor MODEL_FOREST.
  if (project->BoostSeries || project->Forest)
    return true;
  const int type = project->ModelType;
  if (!Holds(project, type))
    return false;
  // An SVM gives the probabilities a ROC chart needs only when it was set to estimate them.
  if (type == MODEL_SVM)
    return project->SvmProbabilityEstimates;
  if (IsOneOf(type, {MODEL_MLP, MODEL_PNN_GRNN, MODEL_LOGISTIC, MODEL_LOGITBOOST}))
    return true;
  return IsOneOf(type, {MODEL_RBF, MODEL_GEP, MODEL_GMDH, MODEL_KMEANS, MODEL_CASCADE, MODEL_LDA,
                        MODEL_LINEAR, MODEL_SINGLE_TREE});
}

bool ImportanceCommandEnabled(ProjectClass* project)
{
  // A null project starts the walk at null and gives false. Importances up to 1e-10 count as zero,
  // so rounding residue does not enable the command.
  for (VarClass* v = project ? project->Variables : nullptr; v; v = v->Next)
    if (v->Importance > 1e-10)
      return true;
  return false;
}

bool ActualVsPredictedCommandEnabled(ProjectClass* project)
{
  return project && project->IsModelBuilt() && !project->TargetIsCategorical &&
         project->ModelType != MODEL_CORRELATION;
}
