// The report sections of a GEP build: the parameters with the generated
// expressions, and the result sections in their fixed order.
#include <cstdlib>

#include "foundation/BitSet.h"
#include "foundation/NumberFormat.h"
#include "models/gep/GepBuild.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepTrainer.h"
#include "models/common/StatReports.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ValidationMethods.h"

namespace
{

// Writes one line of the form target = expression. A non-null category is added in braces, as in
// target{category} = text, and marks an expression that stands for one category of the target.
// When the model returns no text, nothing is printed.
void WriteExpression(ProjectClass* p, const GepModel* model, const GepNode* tree,
                     const char* target, const char* category)
{
  char* text = model->ExpressionText(tree);
  if (!text)
    return;
  if (category)
    ReportPrintf(p, "%s{%s} = %s\n", target, category, text);
  else
    ReportPrintf(p, "%s = %s\n", target, text);
  // ExpressionText hands over a heap buffer that this function owns. The early return above
  // happens only when there is no buffer to release.
  free(text);
}

// The order of the calls is the order of the report. The text report and the XML report are
// written side by side, so each XML element opened here has to be closed around the same table
// that the text heading introduces.
void WriteClassificationSections(ProjectClass* p, int method)
{
  BitSet* training = &p->RunRowsCopy;
  BitSet* validated = &p->ValidationRows;
  ReportPrintf(p, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(p, " ---  Training Data  ---\n\n");
  XmlPrintf(p, "<misclassification>\n");
  XmlPrintf(p, "<trainingdata>\n");
  p->WriteMisclassificationTable(nullptr, p->TrainingPredictions, training, p->TrainingConfusion,
                                 false);
  XmlPrintf(p, "</trainingdata>\n");
  // The validation table is tied to the method itself: cross validation, or a method that holds
  // out rows. The calibration report further down tests for the validation predictions instead.
  if (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method))
  {
    ReportPrintf(p, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(p, "<validationdata>\n");
    p->WriteMisclassificationTable(nullptr, p->ValidationPredictions, validated,
                                   p->ValidationConfusion, true);
    XmlPrintf(p, "</validationdata>\n");
  }
  XmlPrintf(p, "</misclassification>\n");
  p->WriteConfusionMatrixReport();
  p->WriteSensitivitySpecificityReport(training, validated);
  // Calibration and probability thresholds are reported only when the target has exactly two
  // categories.
  if (p->TargetCategoryCount == 2)
  {
    ReportPrintf(p, "\n  %s\n", "============  Probability Calibration  ============");
    // Without a validation method or without validation predictions, the calibration report gets a
    // null row set in place of the validation rows.
    const bool withValidation = method != VALIDATION_NONE && p->ValidationPredictions;
    p->WriteCalibrationReport(training, p->TrainingPredictions, p->TrainingProbabilities,
                              withValidation ? validated : nullptr, p->ValidationPredictions,
                              p->ValidationProbabilities, p->LiftGainCategory, 10, false);
    p->WriteProbabilityThresholdReport(training, validated);
  }
}

void WriteRegressionSections(ProjectClass* p, int method)
{
  ReportPrintf(p, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
  XmlPrintf(p, "<variance>\n");
  ReportPrintf(p, " ---  Training Data  ---\n\n");
  WriteRegressionStatistics(p, &p->RunRowsCopy, p->TrainingPredictions, false, 0);
  // Both conditions are needed: a method may be set while no validation predictions exist, and
  // then only the training statistics appear inside the variance element.
  if (method != VALIDATION_NONE && p->ValidationPredictions)
  {
    ReportPrintf(p, "\n ---  Validation Data  ---\n\n");
    WriteRegressionStatistics(p, &p->ValidationRows, p->ValidationPredictions, true, 0);
  }
  XmlPrintf(p, "</variance>\n");
}

// Serves both kinds of target. The categorical flag is passed on with the predictions and
// probabilities, so the caller need not choose between two versions.
void WriteLiftGain(ProjectClass* p, int method)
{
  const bool categorical = p->TargetIsCategorical;
  ReportPrintf(p, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(p, "<liftgain>\n");
  XmlPrintf(p, "<trainingdata>\n");
  p->WriteLiftGainReport("Lift and Gain for training data", p->TrainingPredictions,
                         p->TrainingProbabilities, p->LiftGainCategory, &p->RunRowsCopy,
                         categorical);
  XmlPrintf(p, "</trainingdata>\n");
  if (method != VALIDATION_NONE && p->ValidationPredictions)
  {
    XmlPrintf(p, "<validationdata>\n");
    p->WriteLiftGainReport("Lift and Gain for validation data", p->ValidationPredictions,
                           p->ValidationProbabilities, p->LiftGainCategory, &p->ValidationRows,
                           categorical);
    XmlPrintf(p, "</validationdata>\n");
  }
  XmlPrintf(p, "</liftgain>\n");
}

} // namespace

void WriteGepParameters(ProjectClass* p, GepModel* model)
{
  char number[64];
  ReportPrintf(p, "\n\n  %s\n\n", "============  Gene Expression Programming Parameters  ============");
  // The buffer number is shared by the two large counts, so each must be printed before the next
  // one is formatted.
  FormatIntegerThousands(model->Generations, number, 1, 30);
  ReportPrintf(p, "  Generations required to train model = %s\n", number);
  if (model->SimplifyAfterTraining)
  {
    ReportPrintf(p, "  Complexity of model before simplification = %.0lf\n",
                 model->ComplexityBefore);
    ReportPrintf(p, "  Complexity of model after simplification  = %.0lf\n",
                 model->ComplexityAfter);
    ReportPrintf(p, "  Generations required for simplification = %d\n",
                 model->SimplifyGenerations);
  }
  FormatIntegerThousands(model->Evaluations, number, 1, 30);
  ReportPrintf(p, "  Number of evaluations of the fitness function = %s\n", number);
  ReportPrintf(p, "  Number of execution threads used = %d\n", GepRunThreads());
  // The outcome of the refinement is mentioned only if all three settings were active; otherwise
  // neither sentence appears, rather than the negative one.
  if (p->GepRefineConstants && p->GepUseRandomConstants && p->GepConstantType == 1)
    ReportPrintf(p, model->RefinementImproved
                        ? "  Nonlinear regression improved the accuracy of the model.\n"
                        : "  Nonlinear regression did not improve the model.\n");
  VarClass* target = p->TargetVariable;
  // The name stays an empty string when there is no target variable, so the expressions below are
  // still printed.
  char name[200] = "";
  if (target)
    target->GetName(name, sizeof(name), false);
  // With several outputs there is one tree per category, and c indexes both the tree and the
  // category. A category without a tree keeps its heading but gets no expression.
  if (model->OutputCount > 1)
  {
    for (int c = 0; c < model->OutputCount; c++)
    {
      char heading[300] = "";
      char category[300] = "";
      if (target)
      {
        target->GetCategoryValueAndLabel(c, heading, sizeof(heading));
        target->GetCategoryText(c, category, sizeof(category), true, true);
      }
      ReportPrintf(p, "\n ===== Category: %s =====\n\n", heading);
      if (model->Trees[c])
        WriteExpression(p, model, model->Trees[c], name, category);
    }
  }
  else if (model->Trees[0])
  {
    ReportPrintf(p, "\n ---  Generated Expression  ---\n\n");
    // A single tree for a categorical target is labelled with category 1, so its line reads
    // target{category 1} = text. For other targets the null category leaves out the braces.
    if (model->Categorical)
    {
      char category[300] = "";
      if (target)
        target->GetCategoryText(1, category, sizeof(category), true, true);
      WriteExpression(p, model, model->Trees[0], name, category);
    }
    else
      WriteExpression(p, model, model->Trees[0], name, nullptr);
  }
}

// The predictions and statistics used by these sections must be in the project before the call.
// Variable importance comes last and is written for time series too.
void WriteGepResultSections(ProjectClass* p, int method)
{
  // A time series reports its fitted, held-out and forecast rows instead.
  if (p->TimeSeriesMode)
    p->PredictAndReportTimeSeries();
  else
  {
    if (p->TargetIsCategorical)
      WriteClassificationSections(p, method);
    else
      WriteRegressionSections(p, method);
    WriteLiftGain(p, method);
  }
  if (p->GepComputeImportance)
    WriteVariableImportance(p);
}
