// The report sections of a TreeBoost model: the model-size summary with the
// per-length validation statistics (which also fill the model-size table of
// the charts), the validation sections, and the importance of the
// predictors overall and by cross-validation.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <algorithm>
#include <vector>

#include "foundation/HeapSort.h"
#include "models/trees/core/TreeReport.h"
#include "platform/MessagePump.h"
#include "models/trees/boost/BoostDriver.h"
#include "models/trees/boost/BoostFolds.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{

// Turns a finished series and its statistics into report text, XML and the figures behind the
// charts. The size summary picks the regression or classification statistics, which also rebuild
// the project's model-size table, and the validation report works from predictions already held by
// the project. Importance takes separate steps: functions first fill fields of the project's
// variables, and WriteSeriesImportance then prints whatever those fields hold. Fold figures must
// be stored before CombineFoldImportance merges them. Sums are kept by a variable's place in the
// project's list, so that list must not change while they are gathered.
const int CalibrationBins = 10;

int CountPredictorVariables(ProjectClass* project)
{
  int count = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->IsPredictor())
      count++;
  return count;
}

// The mark at the end of a statistics row.
const char* RowMark(int i, const SeriesLengths& lengths, bool regression)
{
  // The first match wins, so a length that is both the validation minimum and the prune size gets
  // only the validation mark.
  if (i == lengths.ValidationMinimum)
    return regression ? " <-- Min. val. error" : " <-- Min. validation error";
  if (i == lengths.TrainingMinimum)
    return " <-- Min. train error";
  if (i == lengths.Pruned)
    return " <-- Tree prune size";
  return "";
}

bool RowPrinted(int i, const SeriesLengths& lengths, int L)
{
  // Marked lengths are printed wherever they fall, and up to 15 trees nothing is left out. With
  // 200 trees and a minimum at 137 the table shows 10, 20 and so on, plus 137.
  return i == lengths.TrainingMinimum || i == lengths.ValidationMinimum || i == lengths.Pruned ||
         i % 10 == 0 || L <= 15;
}

// The model-size table of lengths 1 .. L, every figure missing.
ModelSizeRow* ReplaceModelSizeTable(ProjectClass* project, int L)
{
  // The old table is freed first, so pointers into it are dead after this call. If the new one
  // cannot be allocated the row count becomes 0 and null is returned, which the callers test.
  free(project->ModelSizeRows);
  int count = 0;
  project->ModelSizeRows = project->AllocateModelSizeTable(L, false, &count, nullptr);
  project->ModelSizeRowCount = project->ModelSizeRows ? L : 0;
  project->ModelSizeStep = 1;
  // Row i describes i + 1 trees, which is why the statistics writers fill row i - 1 for length i.
  for (int i = 0; i < project->ModelSizeRowCount; i++)
    project->ModelSizeRows[i].size = i + 1;
  return project->ModelSizeRows;
}

void WriteRegressionStatistics(ProjectClass* project, TreeBoostSeries* series,
                               const SeriesLengths& lengths, int method, int L)
{
  // TreeStats must be present and reach entry L, as it is read below without a test.
  const bool validation = method != VALIDATION_NONE;
  if (!validation)
  {
    ReportPrintf(project, "Trees  Var. %%  Abs. Error  Abs Err %%\n");
    ReportPrintf(project, "-----  ------  ----------  ---------\n");
  }
  else
  {
    ReportPrintf(project, "Trees  Var. %%  Abs. Error  Abs Err %%  Val Var %%  Val Abs Error  "
                          "Val Abs %%\n");
    ReportPrintf(project, "-----  ------  ----------  ---------  ---------  -------------  "
                          "---------\n");
  }
  // The small floor keeps the percentages from dividing by zero when the target does not vary.
  // They show the error that remains, not the part explained: an error of 2 against a variance of
  // 8 prints 25.00.
  const double v = series->TargetVariance > 0 ? series->TargetVariance : 0.0001;
  const double a = series->TargetAbsDeviation > 0 ? series->TargetAbsDeviation : 0.0001;
  // Cross-validated errors are set against the spread of the training targets, while other
  // validation is measured against the spread of its own rows. Without CvStats the second way is
  // used even for cross-validation.
  const bool cv = method == VALIDATION_CROSS_VALIDATION && series->CvStats;
  const double vv = cv ? v : (series->ValidationVariance > 0 ? series->ValidationVariance : 0.0001);
  const double va =
      cv ? a : (series->ValidationAbsDeviation > 0 ? series->ValidationAbsDeviation : 0.0001);
  ModelSizeRow* table = ReplaceModelSizeTable(project, L);
  for (int i = 1; i <= L; i++)
  {
    const TreeStatsEntry& s = series->TreeStats[i];
    const double valMse = cv ? series->CvStats[i].Value[STAT_MSE]
                             : s.Value[STAT_VALIDATION + STAT_MSE];
    const double valMae = cv ? series->CvStats[i].Value[STAT_MAE]
                             : s.Value[STAT_VALIDATION + STAT_MAE];
    // The table takes the plain mean absolute errors, not the percentages printed beside them.
    if (table)
    {
      table[i - 1].trainingError = s.Value[STAT_MAE];
      if (validation)
        table[i - 1].validationError = valMae;
    }
    // This skip must come after the table is filled, because the charts need the lengths that the
    // report leaves out.
    if (!RowPrinted(i, lengths, L))
      continue;
    ReportPrintf(project, "%5d  %6.2lf  %10.3lf  %7.2lf  ", i, 100 * s.Value[STAT_MSE] / v,
                 s.Value[STAT_MAE], 100 * s.Value[STAT_MAE] / a);
    if (validation)
      ReportPrintf(project, "  %7.2lf    %13.3lf  %7.2lf  ", 100 * valMse / vv, valMae,
                   100 * valMae / va);
    ReportPrintf(project, "%s\n", RowMark(i, lengths, true));
  }
}

void WriteClassificationStatistics(ProjectClass* project, TreeBoostSeries* series,
                                   const SeriesLengths& lengths, int method, int L)
{
  // The printed columns also need a validation minimum, but the table below gets its validation
  // figures whenever a validation method is set.
  const bool validation = method != VALIDATION_NONE && lengths.ValidationMinimum > 0;
  if (!validation)
  {
    ReportPrintf(project, "Trees  Error %%  Error Cost\n");
    ReportPrintf(project, "-----  -------  ----------\n");
  }
  else
  {
    ReportPrintf(project, "Trees  Error %%  Error Cost  Val. %%   Val. Cost\n");
    ReportPrintf(project, "-----  -------  ----------  ------  ----------\n");
  }
  const bool cv = method == VALIDATION_CROSS_VALIDATION && series->CvStats;
  ModelSizeRow* table = ReplaceModelSizeTable(project, L);
  for (int i = 1; i <= L; i++)
  {
    const TreeStatsEntry& s = series->TreeStats[i];
    // Validation figures sit in the same order as the training ones, STAT_VALIDATION places
    // further on. Moving the pointer there lets the same indexes read either source.
    const double* val = cv ? series->CvStats[i].Value : s.Value + STAT_VALIDATION;
    if (table)
    {
      ModelSizeRow& row = table[i - 1];
      // The statistics hold fractions and the table holds percentages, so 0.125 is stored as 12.5.
      row.trainingError = 100 * s.Value[STAT_MISCLASSIFIED];
      row.trainingFocusImpurity = 100 * s.Value[STAT_FOCUS_IMPURITY];
      row.trainingFocusMisclassified = 100 * s.Value[STAT_FOCUS_LOSS];
      if (method != VALIDATION_NONE)
      {
        row.validationError = 100 * val[STAT_MISCLASSIFIED];
        row.validationFocusImpurity = 100 * val[STAT_FOCUS_IMPURITY];
        row.validationFocusMisclassified = 100 * val[STAT_FOCUS_LOSS];
      }
    }
    if (!RowPrinted(i, lengths, L))
      continue;
    ReportPrintf(project, "%5d  %7.2lf  %10.4lf", i, 100 * s.Value[STAT_MISCLASSIFIED],
                 s.Value[STAT_COST]);
    if (validation)
      ReportPrintf(project, "  %6.2lf  %10.4lf", 100 * val[STAT_MISCLASSIFIED], val[STAT_COST]);
    ReportPrintf(project, "%s\n", RowMark(i, lengths, false));
  }
}

// The place of each variable of the project in its list.
typedef std::unordered_map<const VarClass*, size_t> VariablePlaces;

// The size is taken before the insertion, so the first variable gets place 0. These places match
// the counters that other functions advance while walking the same list.
VariablePlaces PlaceVariables(ProjectClass* project)
{
  VariablePlaces place;
  for (VarClass* v = project->Variables; v; v = v->Next)
    place.emplace(v, place.size());
  return place;
}

// Adds the primary splits' improvements of a subtree to the sums of their
// variables, by the variables' places.
void AddSplitImprovements(const GroupClass* group,
                          const VariablePlaces& place,
                          std::vector<double>* sums)
{
  // Terminal groups end the recursion, as they have no split to credit.
  if (!group || !group->IsSplit())
    return;
  const SplitRecord* primary = group->PrimarySplit();
  if (primary && primary->Variable)
  {
    // A split on a variable that is not in the project's list is passed over, but the groups below
    // it are still visited.
    const auto found = place.find(primary->Variable);
    if (found != place.end())
      (*sums)[found->second] += primary->Improvement;
  }
  AddSplitImprovements(group->Left, place, sums);
  AddSplitImprovements(group->Right, place, sums);
}

// Each predictor's importance in one series, the mean over its trees,
// into *importance by the variables' places.
void SeriesImportanceByPlace(const TreeBoostSeries* series, const VariablePlaces& place,
                             std::vector<double>* importance)
{
  // Clearing here lets a caller reuse one vector for several series without carrying sums over.
  importance->assign(place.size(), 0.0);
  int trees = 0;
  for (TreeClass* tree = series->Trees; tree; tree = tree->NextTree, trees++)
    AddSplitImprovements(tree->Root, place, importance);
  // The divisor is the number of trees walked, not the stored TreeCount. Improvements of 3 and 1
  // in a series of four trees give 1.0, so trees that do not use the variable lower its mean.
  if (trees > 0)
    for (double& value : *importance)
      value /= trees;
}

// The same into each variable's series importance.
void AccumulateSeriesImportance(ProjectClass* project, TreeBoostSeries* series)
{
  // The project's variables are written to here, so the field holds only the latest series'
  // figures.
  std::vector<double> importance;
  SeriesImportanceByPlace(series, PlaceVariables(project), &importance);
  size_t i = 0;
  for (VarClass* v = project->Variables; v; v = v->Next, i++)
    v->SeriesImportance = importance[i];
}

void ScaleToLargest(ProjectClass* project, double VarClass::*field)
{
  // The member pointer lets one routine scale either importance field. Values 4, 2 and 1 become 1,
  // 0.5 and 0.25; if none is above zero they are all left alone, which avoids a division by zero.
  double top = 0.0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->*field > top)
      top = v->*field;
  if (top > 0.0)
    for (VarClass* v = project->Variables; v; v = v->Next)
      v->*field /= top;
}

// Returns -1 for the larger importance so that it sorts first. The arguments are the variables
// themselves, not the addresses of array slots.
int CompareCvImportance(const void* a, const void* b, void*, void*)
{
  const double x = static_cast<const VarClass*>(a)->CvImportance;
  const double y = static_cast<const VarClass*>(b)->CvImportance;
  return x > y ? -1 : (x < y ? 1 : 0);
}

} // namespace

void WriteSeriesSizeSummary(ProjectClass* project, TreeBoostSeries* series,
                            const SeriesLengths& lengths, int predictorsPerSplit, int method)
{
  const int P = CountPredictorVariables(project);
  // The length is taken from the first series and serves for the whole chain.
  const int L = series->TreeCount;
  ReportPrintf(project, "\n");
  ReportPrintf(project, "  %s\n\n", "============  Model Size Summary Report  ============");
  // Asking for as many predictors as there are, or more, is reported as using all of them.
  if (predictorsPerSplit >= P)
    ReportPrintf(project, "All %d predictors were considered for each split.\n", P);
  else
    ReportPrintf(project, "%d predictors out of %d were considered for each split.\n",
                 predictorsPerSplit, P);
  ReportPrintf(project, "The full series has %d trees.\n", L);
  ReportPrintf(project, "The minimum error with the training data occurs with %d trees.\n",
               lengths.TrainingMinimum);
  // A validation minimum of zero means there is none to report.
  if (lengths.ValidationMinimum > 0)
    ReportPrintf(project, "The minimum error with the test data occurs with %d trees.\n",
                 lengths.ValidationMinimum);
  if (project->BoostSmoothSpikes && project->BoostSmoothSpikesPoints > 1)
    ReportPrintf(project, "The minimum point is smoothed by %d trees.\n",
                 project->BoostSmoothSpikesPoints);
  if (project->BoostUseMinTrees && project->BoostMinTrees > 1)
    ReportPrintf(project, "The specified minimum number of trees is %d.\n",
                 project->BoostMinTrees);
  // Pruning is announced only when it is switched on and would really shorten the series. Nothing
  // is cut here. A tolerance of 0.05 is printed as 5%.
  if (lengths.Pruned > 0 && project->BoostPruneSeries == 1 && lengths.Pruned < L)
  {
    if (project->BoostUsePruneTolerance && project->BoostPruneTolerance > 0)
      ReportPrintf(project, "Pruning was allowed to increase the error by up to %.0lf%%\n",
                   project->BoostPruneTolerance * 100);
    ReportPrintf(project, "The tree series will be pruned to %d trees.\n", lengths.Pruned);
  }
  if (lengths.TrainingMinimum == 1 || lengths.ValidationMinimum == 1 || lengths.Pruned == 1)
  {
    ReportPrintf(project, "Note: The minimum variance occurs with one tree in the series.\n");
    ReportPrintf(project, "      A real single-tree model would be better than a TreeBoost "
                          "model with one tree.\n");
  }
  if (L >= 1)
  {
    // Only the model's own trees count here, not those of folds or trials.
    int deepest = 0, splits = 0;
    for (TreeBoostSeries* s = series; s; s = s->Next)
      for (TreeClass* tree = s->Trees; tree; tree = tree->NextTree)
      {
        int depth = 0, terminals = 0;
        project->ComputeTreeDepthAndSize(tree, &depth, &terminals);
        if (depth > deepest)
          deepest = depth;
        splits += CountSplitGroups(tree->Root);
      }
    ReportPrintf(project, "Maximum depth of any tree in the series = %d\n", deepest);
    ReportPrintf(project, "Average number of group splits in each tree = %.1lf\n",
                 static_cast<double>(splits) / L);
  }
  ReportPrintf(project, "\n");
  int shown = L;
  // The cross-validation figures may cover fewer lengths than the full series, and reading past
  // them must be avoided. With 200 trees and a CvTreeCount of 180, both the report and the
  // model-size table stop at 180.
  if (method == VALIDATION_CROSS_VALIDATION && series->CvStats && series->CvTreeCount < shown)
    shown = series->CvTreeCount;
  ReportPrintf(project, "\n");
  ReportPrintf(project, "   ------  Validation Statistics  ------\n\n");
  if (project->TargetIsCategorical)
    WriteClassificationStatistics(project, series, lengths, method, shown);
  else
    WriteRegressionStatistics(project, series, lengths, method, shown);
}

void WriteSeriesValidationReport(ProjectClass* project, TreeBoostSeries* series, BitSet* rows,
                                 int method)
{
  const bool categorical = project->TargetIsCategorical;
  // Validation sections need a method, stored predictions and at least one validation row; lacking
  // one of these, only the training parts are written.
  const bool validated = method != VALIDATION_NONE && project->ValidationPredictions &&
                         project->ValidationRows.CountSetBits(0, -1) > 0;
  BitSet* validationRows = validated ? &project->ValidationRows : nullptr;
  // A time series reports its fitted, held-out and forecast rows instead.
  if (project->TimeSeriesMode)
  {
    project->PredictAndReportTimeSeries();
    return;
  }
  if (categorical)
  {
    ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
    ReportPrintf(project, " ---  Training Data  ---\n\n");
    XmlPrintf(project, "<misclassification>\n");
    XmlPrintf(project, "<trainingdata>\n");
    project->WriteMisclassificationTable("Training Data", project->TrainingPredictions, rows,
                                         project->TrainingConfusion, false);
  }
  else
  {
    ReportPrintf(project, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
    XmlPrintf(project, "<variance>\n");
    ReportPrintf(project, " ---  Training Data  ---\n\n");
    XmlPrintf(project, "<trainingdata>\n");
    project->WriteSeriesRegressionReport(series, project->TrainingPredictions, rows,
                                         series->TargetVariance, series->TargetAbsDeviation,
                                         series->TargetMean, series->TargetMedian);
  }
  // Both branches above open this element, so one closing line serves them. The outer element
  // stays open until the validation part has been written.
  XmlPrintf(project, "</trainingdata>\n");
  if (validated)
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    // Cross-validated regression is compared with the training target's own figures, the same
    // choice as in WriteRegressionStatistics. Other validation uses the figures of its own rows,
    // and passes the missing value code in place of a median because the series keeps none for
    // those rows.
    if (categorical)
      project->WriteMisclassificationTable("Validation Data", project->ValidationPredictions,
                                           &project->ValidationRows, project->ValidationConfusion,
                                           true);
    else if (method == VALIDATION_CROSS_VALIDATION)
      project->WriteSeriesRegressionReport(series, project->ValidationPredictions,
                                           &project->ValidationRows, series->TargetVariance,
                                           series->TargetAbsDeviation, series->TargetMean,
                                           series->TargetMedian);
    else
      project->WriteSeriesRegressionReport(series, project->ValidationPredictions,
                                           &project->ValidationRows, series->ValidationVariance,
                                           series->ValidationAbsDeviation,
                                           series->ValidationMean, project->MissingValueCode);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, categorical ? "</misclassification>\n" : "</variance>\n");
  if (categorical)
  {
    project->WriteConfusionMatrixReport();
    project->WriteSensitivitySpecificityReport(rows, &project->ValidationRows);
    // Calibration and the threshold report work on a single probability per row, so they are
    // written only for a target with two categories.
    if (project->TargetCategoryCount == 2)
    {
      ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
      project->WriteCalibrationReport(rows, project->TrainingPredictions,
                                      project->TrainingProbabilities, validationRows,
                                      project->ValidationPredictions,
                                      project->ValidationProbabilities,
                                      project->LiftGainCategory, CalibrationBins, false);
      project->WriteProbabilityThresholdReport(rows, &project->ValidationRows);
    }
    // A negative result means there is no focus category to report on.
    if (FocusReportCategory(project) >= 0)
      project->WriteFocusCategoryReport();
  }
  ReportPrintf(project, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(project, "<liftgain>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteLiftGainReport("Lift and Gain for training data", project->TrainingPredictions,
                               project->TrainingProbabilities, project->LiftGainCategory, rows,
                               categorical);
  XmlPrintf(project, "</trainingdata>\n");
  if (validated)
  {
    XmlPrintf(project, "<validationdata>\n");
    // Probabilities go along only when the method holds out rows; otherwise null is passed in
    // their place.
    project->WriteLiftGainReport("Lift and Gain for validation data",
                                 project->ValidationPredictions,
                                 ValidationHoldsOutRows(method)
                                     ? project->ValidationProbabilities
                                     : nullptr,
                                 project->LiftGainCategory, &project->ValidationRows,
                                 categorical);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</liftgain>\n");
}

void ComputeSeriesImportance(ProjectClass* project, TreeBoostSeries* first)
{
  project->SetActivityText("Computing importance of predictor variables");
  // Cleared first because the loop below adds to this field, and a second run would otherwise
  // build on the first.
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = 0.0;
  int count = 0;
  for (TreeBoostSeries* s = first; s; s = s->Next, count++)
  {
    AccumulateSeriesImportance(project, s);
    for (VarClass* v = project->Variables; v; v = v->Next)
      v->Importance += v->SeriesImportance;
    // Lets the user interface handle its messages after each hundredth series, so that a long
    // chain does not freeze the window.
    if (count % 100 == 99)
      PumpUiMessages();
  }
  // Means of 2 and 4 in two series give 3 here, before scaling makes the largest importance 1.
  // With no series the importances stay at zero.
  if (count > 0)
    for (VarClass* v = project->Variables; v; v = v->Next)
      v->Importance /= count;
  ScaleToLargest(project, &VarClass::Importance);
}

std::vector<double> SeriesListImportance(ProjectClass* project, TreeBoostSeries* first)
{
  // Gives the same mean over series as ComputeSeriesImportance, but unscaled and without writing
  // to the project's variables. The result is indexed by place in the variable list.
  const VariablePlaces place = PlaceVariables(project);
  std::vector<double> importance(place.size(), 0.0), series;
  int count = 0;
  for (TreeBoostSeries* s = first; s; s = s->Next, count++)
  {
    SeriesImportanceByPlace(s, place, &series);
    for (size_t i = 0; i < series.size(); i++)
      importance[i] += series[i];
  }
  if (count > 0)
    for (double& value : importance)
      value /= count;
  return importance;
}

void ComputeFoldImportance(ProjectClass* project, int foldIndex, TreeBoostSeries* first)
{
  project->SetActivityText("Computing importance of predictor variables for fold %d",
                           foldIndex + 1);
  const std::vector<double> importance = SeriesListImportance(project, first);
  size_t i = 0;
  // The counter advances for skipped variables too, as it has to stay in step with the places in
  // the vector.
  for (VarClass* v = project->Variables; v; v = v->Next, i++)
    if (v->FoldImportances && foldIndex < v->FoldCount)
      v->FoldImportances[foldIndex] = importance[i];
}

// Works on the unscaled fold figures and scales only the combined result. For folds of 4 and 1 the
// geometric mean is 2 and the arithmetic mean 2.5.
void CombineFoldImportance(ProjectClass* project, bool geometric)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    v->CvImportance = 0.0;
    if (!v->FoldImportances || v->FoldCount <= 0)
      continue;
    // The start value is the neutral one for the operation, 1 for a product and 0 for a sum. In
    // the geometric case a single fold with zero importance brings the whole result to zero.
    double combined = geometric ? 1.0 : 0.0;
    for (int f = 0; f < v->FoldCount; f++)
      combined = geometric ? combined * v->FoldImportances[f] : combined + v->FoldImportances[f];
    v->CvImportance = geometric ? std::pow(combined, 1.0 / v->FoldCount) : combined / v->FoldCount;
  }
  ScaleToLargest(project, &VarClass::CvImportance);
}

void WriteSeriesImportance(ProjectClass* project, bool crossValidation)
{
  std::vector<VarClass*> listed;
  // Starts at the length of the word Variable, so the heading always fits and the padding below
  // cannot go negative.
  size_t width = 8;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    const double importance = crossValidation ? v->CvImportance : v->Importance;
    // Predictors with practically no importance are left out; if that leaves none, the section is
    // not written at all.
    if (v->IsPredictor() && importance > 1e-10)
    {
      listed.push_back(v);
      width = std::max(width, strlen(v->Name));
    }
  }
  if (listed.empty())
    return;
  // Sorting has to come before printing, since the rank in the XML is just the position in this
  // order.
  HeapSortPointers(reinterpret_cast<void**>(listed.data()), static_cast<int>(listed.size()),
                   crossValidation ? CompareCvImportance : CompareVariablesByImportance, nullptr,
                   nullptr);
  const int w = static_cast<int>(width);
  ReportPrintf(project, "\n\n  %s\n\n",
               crossValidation ? "============  Cross Validation Importance of Variables  ============"
                               : "============  Overall Importance of Variables  ============");
  // Centres the heading over the names: at a width of 20 it gets 6 spaces in front and is then
  // padded to 20.
  std::string heading(static_cast<size_t>((w - 8) / 2), ' ');
  heading += "Variable";
  heading.resize(static_cast<size_t>(w), ' ');
  ReportPrintf(project, "%s    Importance\n", heading.c_str());
  ReportPrintf(project, "%s    ----------\n", std::string(static_cast<size_t>(w), '-').c_str());
  if (!crossValidation)
    XmlPrintf(project, "<variableimportance>\n");
  int rank = 1;
  for (VarClass* v : listed)
  {
    const double importance = crossValidation ? v->CvImportance : v->Importance;
    // The report shows importance on a scale of 100 while the XML keeps the scaled value, so 0.5
    // appears as 50.000 here and as 0.500000 there.
    ReportPrintf(project, "%-*s    %10.3lf\n", w, v->Name, importance * 100);
    if (!crossValidation)
      XmlPrintf(project,
                "<variable><name>%s</name><rank>%d</rank><importance>%lf</importance></variable>\n",
                v->Name, rank++, importance);
  }
  if (!crossValidation)
    XmlPrintf(project, "</variableimportance>\n");
}
