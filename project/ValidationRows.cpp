// Training and validation rows: validation methods, control variables,
// the hold-out sample, the removal of validation rows and the report lines
// that name the validation method.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RowSampling.h"
#include "project/ValidationMethods.h"


// Chooses the rows held out for validation, by a random sample, a control variable's category or
// the end of a time series, and writes the report lines on the method. For the sample,
// SortRowsByTargetValue sorts records of target value and random key, and SystematicPosition
// spaces the picks evenly over that order. The selectors only fill the hold-out set;
// RemoveValidationRows must then take it out of training. The sorted record array belongs to the
// caller, who releases it with free.
int SortRowsByTargetValue(ProjectClass* project, const BitSet& rows, uint32_t seed,
                          bool originalsOnly, RowSortRecord** records)
{
  *records = nullptr;
  int count = 0;
  // This count sizes the array, so its replica test must match that of the filling loop below; a
  // looser test there would write past the end.
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    if (!originalsOnly || !project->IsReplicaRow(row))
      count++;
  // No rows is a result of 0, while -1 means that memory or the sort failed. In both cases the
  // caller's pointer stays null.
  if (count == 0)
    return 0;
  RowSortRecord* list = static_cast<RowSortRecord*>(malloc(sizeof(RowSortRecord) * count));
  if (!list)
    return -1;
  MersenneRandom random(seed);
  int n = 0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    if (originalsOnly && project->IsReplicaRow(row))
      continue;
    RowSortRecord& record = list[n++];
    // Without a target column each record gets 0.0, so the values no longer tell the rows apart.
    record.TargetValue =
        project->TargetColumn >= 0 ? project->GetDataValue(row, project->TargetColumn) : 0.0;
    record.Spare = 0.0;
    // One number is drawn per kept row, in ascending row order, so the same seed and rows give the
    // same keys again.
    record.RandomKey = random.NextDouble();
    record.Row = row;
  }
  if (!HeapSortRecords(list, sizeof(RowSortRecord), n, CompareValueThenKey, nullptr, nullptr))
  {
    free(list);
    return -1;
  }
  *records = list;
  return n;
}

// Spreads k picks over positions 0 to m - 1 with both ends included. For m = 8 and k = 4 the step
// is 7 / 3, and i = 0 to 3 gives 0.4, 2.73, 5.07 and 7.4, cut to 0, 2, 5 and 7. The k >= 2 test
// keeps k = 1 from dividing by zero.
int SystematicPosition(int m, int k, int i)
{
  double step = k >= 2 ? static_cast<double>(m - 1) / (k - 1) : static_cast<double>(m) / k;
  int position = static_cast<int>(step * i + 0.4);
  return position < m ? position : m - 1;
}

int ProjectClass::ResolveValidationMethod(int method)
{
  // Time series mode overrides the chosen method: either the end of the series is held out, which
  // is handled as a random percent, or nothing is validated.
  if (TimeSeriesMode)
    return TimeSeriesValidateEnd ? VALIDATION_RANDOM_PERCENT : VALIDATION_NONE;
  // Without a bound control variable there is no category to hold out, so the method falls back to
  // cross validation.
  if (method == VALIDATION_CONTROL_VARIABLE && !ValidationControlVariable)
    return VALIDATION_CROSS_VALIDATION;
  return method;
}

void ProjectClass::SelectValidationRowsByControlVariable(int unused, BitSet* out)
{
  out->Resize(RowCount);
  out->ClearAll();
  // The variable pointer and the category index are read only after this call, so it has to stay
  // ahead of them.
  BindValidationControlVariable();
  VarClass* control = ValidationControlVariable;
  // The set is already resized and cleared here, so a missing variable or category gives an empty
  // hold-out, which CheckHeldOutRows reports.
  if (!control || !control->RowCategories || ValidationControlCategoryIndex < 0)
    return;
  for (int row = 0; row < RowCount; row++)
    if (control->RowCategories[row] == ValidationControlCategoryIndex)
      out->SetBitGrowing(row, 0);
}

void ProjectClass::SelectTimeSeriesHoldoutRows(int count, int unused, BitSet* out)
{
  out->Resize(RowCount);
  out->ClearAll();
  // Takes the last rows in file order: 100 rows and a count of 20 set rows 80 to 99. A count above
  // RowCount starts at row 0 instead of a negative row.
  if (TimeSeriesMode && TimeSeriesValidateEnd && count > 0)
    out->SetRange(RowCount - count < 0 ? 0 : RowCount - count, RowCount - 1);
}

void ProjectClass::RemoveValidationRows(BitSet* training, BitSet* validation)
{
  training->AndNotWith(*validation);
  // Copies of a held-out row must leave training too, or the model would be validated on data it
  // was trained on.
  if (ReplicatedRowCount > 0)
    RemoveReplicasOf(training, *validation);
}

namespace
{

// The systematic sample of `fraction` of the rows (originals only when
// asked) into holdout, resized to the data row count.
void DrawHoldoutSample(ProjectClass* project, int seed, double fraction, const BitSet& rows,
                       BitSet* holdout, bool originalsOnly)
{
  holdout->Resize(project->RowCount);
  holdout->ClearAll();
  int m = 0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    if (!originalsOnly || !project->IsReplicaRow(row))
      m++;
  // Rounds to the nearest count, halves upward: 0.25 of 10 rows is 2.5 and gives 3. The base m
  // counts only the rows that may be drawn, so replicas do not enlarge the sample when originals
  // are asked for.
  int k = static_cast<int>(fraction * m + 0.5);
  if (k <= 0)
    return;
  RowSortRecord* records = nullptr;
  int n = SortRowsByTargetValue(project, rows, static_cast<uint32_t>(seed), originalsOnly,
                                &records);
  // A failed sort returns -1 and a null array, so nothing is drawn, the hold-out stays empty and
  // free gets a null pointer, which it accepts.
  for (int i = 0; i < k && n > 0; i++)
    holdout->SetBitGrowing(static_cast<int>(records[SystematicPosition(n, k, i)].Row), 0);
  free(records);
}

} // namespace

void ProjectClass::SelectHoldoutRows(int seed, double fraction, BitSet* rows, BitSet* holdout,
                                     bool ignoreReplicas)
{
  // With ignoreReplicas set, replicas are drawn like other rows; without it they are passed over,
  // provided the project has any.
  DrawHoldoutSample(this, seed, fraction, *rows, holdout,
                    ReplicatedRowCount > 0 && !ignoreReplicas);
}

void ProjectClass::SelectHoldoutRowsOriginalOnly(int seed, double fraction, BitSet* rows,
                                                 BitSet* holdout)
{
  DrawHoldoutSample(this, seed, fraction, *rows, holdout, true);
}

namespace
{

// The words after "...method: " for one validation method.
void WriteMethodLines(ProjectClass* project, int method, int folds, int percent, bool outOfBag)
{
  switch (method)
  {
  case VALIDATION_NONE:
    ReportPrintf(project, outOfBag ? "Out of Bag (OOB)\n" : "None\n");
    break;
  case VALIDATION_CROSS_VALIDATION:
    ReportPrintf(project, "Cross validation\n");
    // The forest report passes 0 folds, so it ends before the lines that would print a fold count.
    if (outOfBag)
      break;
    // With a control variable each of its categories is a fold, so its category count is reported
    // in place of the folds setting.
    if (project->UseCvControlVariable && project->CvControlVariable)
    {
      ReportPrintf(project, "Cross validation control variable: %s\n",
                   project->CvControlVariable->Name);
      ReportPrintf(project, "Number of cross-validation folds: %d\n",
                   project->CvControlVariable->CategoryCount);
    }
    else
      ReportPrintf(project, "Number of cross-validation folds: %d\n", folds);
    break;
  case VALIDATION_RANDOM_PERCENT:
    ReportPrintf(project, "Random sampling (%d%%)\n", percent);
    break;
  case VALIDATION_FIXED_SIZE:
    if (!outOfBag)
      ReportPrintf(project, "Prune to %d terminal nodes\n", project->TreeFixedTerminalNodes);
    break;
  case VALIDATION_LEAVE_ONE_OUT:
    ReportPrintf(project, "Leave one out (LOO)\n");
    break;
  case VALIDATION_CONTROL_VARIABLE:
    ReportPrintf(project, "Control variable (%s)\n", project->ValidationControlVariableName);
    break;
  default:
    break;
  }
}

void WritePruningCriterion(ProjectClass* project, int criterion, bool boost)
{
  ReportPrintf(project, "Tree pruning criterion: ");
  switch (criterion)
  {
  case 1:
    ReportPrintf(project, boost ? "Minimum absolute error\n"
                                : "Minimum cost complexity (0.00 S.E.)\n");
    break;
  case 2:
    ReportPrintf(project, "Within one S.E. of min. cost complexity\n");
    break;
  case 3:
    ReportPrintf(project, "Within %.2lf S.E. of min. cost complexity\n",
                 project->TreePruneSeAllowance);
    break;
  case 4:
    ReportPrintf(project, "Do not prune tree\n");
    break;
  case 5:
    if (boost)
      ReportPrintf(project, "Leave one out (LOO)\n");
    break;
  default:
    break;
  }
}

} // namespace

void ProjectClass::WriteValidationMethodReport()
{
  int method = 0, folds = 0, percent = 0;
  switch (ModelType)
  {
  case MODEL_SINGLE_TREE:
    ReportPrintf(this, "Tree pruning and validation method: ");
    WriteMethodLines(this, TreeValidationMethod, TreeCvFolds, TreeValidationPercent, false);
    // Without validation, or with a fixed tree size, no pruning criterion applies, so the line is
    // left out.
    if (TreeValidationMethod != VALIDATION_NONE && TreeValidationMethod != VALIDATION_FIXED_SIZE)
      WritePruningCriterion(this, TreePruneMethod, false);
    return;
  case MODEL_TREEBOOST:
    ReportPrintf(this, "Validation method: ");
    WriteMethodLines(this, ResolveValidationMethod(BoostValidationMethod), BoostCvFolds,
                     BoostValidationPercent, false);
    if (BoostValidationMethod != VALIDATION_NONE && BoostValidationMethod != VALIDATION_FIXED_SIZE)
      WritePruningCriterion(this, BoostPruneSeries, true);
    return;
  case MODEL_FOREST:
    ReportPrintf(this, "Tree validation method: ");
    WriteMethodLines(this, ForestValidationMethod, 0, ForestValidationPercent, true);
    return;
  // From here on a case only picks its model's settings; the shared lines after the switch print
  // them. An unlisted model type returns without printing anything.
  case MODEL_LOGISTIC: method = LogisticValidationMethod; folds = LogisticCvFolds; percent = LogisticValidationPercent; break;
  // Type 19 builds the logistic model with the logistic settings.
  case MODEL_LOGITBOOST: method = LogisticValidationMethod; folds = LogisticCvFolds; percent = LogisticValidationPercent; break;
  case MODEL_SVM: method = SvmValidationMethod; folds = SvmCvFolds; percent = SvmValidationPercent; break;
  case MODEL_LDA: method = LdaValidationMethod; folds = LdaCvFolds; percent = LdaValidationPercent; break;
  case MODEL_MLP: method = MlpValidationMethod; folds = MlpCvFolds; percent = MlpValidationPercent; break;
  case MODEL_PNN_GRNN: method = PnnValidationMethod; folds = PnnCvFolds; percent = PnnValidationPercent; break;
  case MODEL_RBF: method = RbfValidationMethod; folds = RbfCvFolds; percent = RbfValidationPercent; break;
  case MODEL_CASCADE: method = CascadeValidationMethod; folds = CascadeCvFolds; percent = CascadeValidationPercent; break;
  case MODEL_GEP: method = GepValidationMethod; folds = GepCvFolds; percent = GepValidationPercent; break;
  case MODEL_LINEAR: method = LinearValidationMethod; folds = LinearCvFolds; percent = LinearValidationPercent; break;
  case MODEL_KMEANS: method = KMeansValidationMethod; folds = KMeansCvFolds; percent = KMeansValidationPercent; break;
  case MODEL_GMDH: method = GmdhValidationMethod; folds = GmdhCvFolds; percent = GmdhValidationPercent; break;
  default:
    return;
  }
  ReportPrintf(this, "Validation method: ");
  if (method != VALIDATION_FIXED_SIZE)
    WriteMethodLines(this, method, folds, percent, false);
}
