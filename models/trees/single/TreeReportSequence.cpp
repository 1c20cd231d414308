// The report of a single decision tree: its sections in their fixed order
// once the tree is grown, pruned and validated and its predictions stored.
#include "models/trees/core/TreeReport.h"
#include "platform/MessagePump.h"
#include "models/trees/core/TreeClass.h"
#include "project/LiftGain.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ValidationMethods.h"

namespace
{

// Bins of the probability calibration tables.
const int CalibrationBins = 10;

} // namespace

// Only reads results that are already stored, so growing, pruning, validation and prediction must
// be finished before it is called. Without a tree it writes nothing.
void ProjectClass::WriteSingleTreeReport()
{
  TreeClass* tree = SingleTree;
  if (!tree)
    return;
  SetActivityText("Generating the report");
  PumpUiMessages();
  const bool categorical = TargetIsCategorical;
  if (TreeSplitReport)
  {
    WriteNodeSplits(tree);
    PumpUiMessages();
    if (categorical)
      WriteTerminalNodesByCategory(tree);
    else
      WriteTerminalNodesByTarget(tree);
  }
  const int method = ResolveValidationMethod(TreeValidationMethod);
  // The method alone is not enough: a run can have a validation method and still have stored no
  // validation predictions, for instance when there were too few rows for folds. The validation
  // sections depend on both.
  const bool validated = method != VALIDATION_NONE && HasValidationPredictions();
  BitSet* validationRows = validated ? &ValidationRows : nullptr;
  // Time-series projects write their own statistics sections.
  if (TimeSeriesMode)
    WriteTimeSeriesReport();
  else
  {
    if (categorical)
      WriteTreeMisclassificationTables(tree);
    else
    {
      ReportPrintf(this, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
      XmlPrintf(this, "<variance>\n");
      ReportPrintf(this, " --- Training Data ---\n\n");
      XmlPrintf(this, "<trainingdata>\n");
      WriteTreeRegressionStatistics(tree, &tree->Rows, TrainingPredictions);
      XmlPrintf(this, "</trainingdata>\n");
      // A fixed tree size is reached by pruning alone, without held-out rows, so there is no
      // validation variance to show.
      if (method != VALIDATION_FIXED_SIZE && validated)
      {
        ReportPrintf(this, "\n --- Validation Data ---\n\n");
        XmlPrintf(this, "<validationdata>\n");
        WriteTreeRegressionStatistics(tree, &ValidationRows, ValidationPredictions);
        XmlPrintf(this, "</validationdata>\n");
      }
      XmlPrintf(this, "</variance>\n");
    }
  }
  if (categorical)
  {
    WriteConfusionMatrixReport();
    WriteSensitivitySpecificityReport(&RunRowsCopy, &ValidationRows);
    // A negative category means that there is no focus category to report on.
    if (FocusReportCategory(this) >= 0)
      WriteFocusCategoryReport();
    // The calibration and threshold sections deal with the probability of one category,
    // LiftGainCategory, and are written only for a target with two categories.
    if (TargetCategoryCount == 2)
    {
      ReportPrintf(this, "\n  %s\n", "============  Probability Calibration  ============");
      WriteCalibrationReport(&RunRowsCopy, TrainingPredictions, TrainingProbabilities,
                             validationRows, ValidationPredictions, ValidationProbabilities,
                             LiftGainCategory, CalibrationBins, false);
      WriteProbabilityThresholdReport(&RunRowsCopy, &ValidationRows);
    }
  }
  if (!TimeSeriesMode)
  {
    ReportPrintf(this, "\n\n  %s\n", "============  Lift and Gain  ============");
    XmlPrintf(this, "<liftgain>\n");
    // Both requests are always filled in, but the count passed below hides the second one when
    // nothing was validated. The training request must therefore stay first.
    const LiftGainReportRequest reports[2] = {
        {"Lift and Gain for training data", TrainingPredictions, TrainingProbabilities,
         LiftGainCategory, &RunRowsCopy, categorical, "trainingdata", true},
        {"Lift and Gain for validation data", ValidationPredictions, ValidationProbabilities,
         LiftGainCategory, &ValidationRows, categorical, "validationdata", true}};
    WriteLiftGainReports(reports, validated ? 2 : 1);
    XmlPrintf(this, "</liftgain>\n");
  }
  // Written for either kind of target and also for time series, and always as the last section.
  WriteTreeVariableImportance(tree);
}
