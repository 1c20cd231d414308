// The search of the SVM parameters: a geometric grid, in rounds re-centred
// on the best point, and a pattern search of relative steps; points are
// judged by error, weighted error, AUC or sensitivity and specificity, on
// the search rows or by cross-validation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/minimise/PowellMinimize.h"
#include "models/stat/svm/SvmProject.h"
#include "models/stat/svm/SvmSearch.h"
#include "models/stat/svm/SvmSearchFolds.h"
#include "project/CrossValidationFolds.h"
#include "project/ProgressNote.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// The hard limits of each parameter (by id): the pattern search moves
// within these, past the range the user gave for the grid and the start.
const double HardMinimum[SVM_SEARCH_PARAMETERS] = {1e-5, 1e-10, 1e-8, 1e-5, 0};
// Both arrays are in id order: C, gamma, nu, P, coef0. PatternSearch cuts a step that passes a
// limit back to it: nu at 0.8 with a relative step of 0.5 would reach 1.2 and is tried at 0.9.
const double HardMaximum[SVM_SEARCH_PARAMETERS] = {1e7, 1e7, 0.9, 1e7, 100};

// A search stopped this way still hands over the best point found so far, unlike a stop of the
// whole analysis, after which values are thrown away.
bool SearchStopped(ProjectClass* project)
{
  return project->Status && project->Status->IsStopSearch();
}

// Returns the address of the setting, so one mapping serves both reading the start values and
// writing trial or best ones.
double* ParameterSetting(ProjectClass* project, int id)
{
  switch (id)
  {
  case SVM_SEARCH_C: return &project->SvmC;
  case SVM_SEARCH_GAMMA: return &project->SvmGamma;
  case SVM_SEARCH_NU: return &project->SvmNu;
  case SVM_SEARCH_P: return &project->SvmP;
  default: return &project->SvmCoef0;
  }
}

// Trailing zeros of a number text removed (the point stays).
void TrimZeros(char* text)
{
  // "C = 10.0000" becomes "C = 10."; a text without a point is left alone, because its trailing
  // zeros are part of the number.
  char* point = strchr(text, '.');
  if (!point)
    return;
  char* end = text + strlen(text) - 1;
  while (end > point && *end == '0')
    *end-- = '\0';
}

// The five values of the state's trial point.
SvmParameterValues TrialValues(const SvmSearchState& state)
{
  return {state.parameters[SVM_SEARCH_C].trial, state.parameters[SVM_SEARCH_GAMMA].trial,
          state.parameters[SVM_SEARCH_NU].trial, state.parameters[SVM_SEARCH_P].trial,
          state.parameters[SVM_SEARCH_COEF0].trial};
}

// The reverse of TrialValues; it restores a point recorded earlier, so that code reading the trial
// fields sees that point.
void SetTrialValues(SvmSearchState& state, const SvmParameterValues& values)
{
  state.parameters[SVM_SEARCH_C].trial = values.C;
  state.parameters[SVM_SEARCH_GAMMA].trial = values.gamma;
  state.parameters[SVM_SEARCH_NU].trial = values.nu;
  state.parameters[SVM_SEARCH_P].trial = values.p;
  state.parameters[SVM_SEARCH_COEF0].trial = values.coef0;
}

// The point text of the values: each searched parameter in id order.
void AppendValues(const SvmSearchState& state, const SvmParameterValues& values, char* text, size_t size)
{
  // This array and the formats below are both indexed by parameter id and must keep the same
  // order. Each item is trimmed before it is joined, because TrimZeros works from the first point
  // to the end of the text. A text that does not fit is cut short.
  const double byId[SVM_SEARCH_PARAMETERS] = {values.C, values.gamma, values.nu, values.p, values.coef0};
  static const char* formats[] = {"C = %.4lf", "Gamma = %lf", "Nu = %lf", "P = %lf", "Coef0 = %lf"};
  text[0] = '\0';
  for (int k = 0; k < state.searchedCount; k++)
  {
    char item[80];
    snprintf(item, sizeof(item), formats[state.searched[k]], byId[state.searched[k]]);
    TrimZeros(item);
    if (k > 0)
      strncat(text, ", ", size - strlen(text) - 1);
    strncat(text, item, size - strlen(text) - 1);
  }
}

void AppendPoint(const SvmSearchState& state, char* text, size_t size)
{
  AppendValues(state, TrialValues(state), text, size);
}

// Criteria 3 and 4 are maximised, the others minimised. The comparison is strict, so of two equal
// grid points the earlier one stays the best.
bool Better(int criterion, double v, double best)
{
  return criterion == 3 || criterion == 4 ? v > best : v < best;
}

// The batch log's line of a judged grid point: which, and how many are left.
void NoteGridPoint(ProjectClass* project, const SvmSearchState& state, const char* text)
{
  const int left = state.gridPointCount - state.pointsEvaluated;
  if (state.roundCount < 2)
    NoteProgress("SVM grid search: point %d of %d judged, %d left (%s)", state.pointsEvaluated,
                          state.gridPointCount, left > 0 ? left : 0, text);
  else
    NoteProgress("SVM grid search (%d/%d): point %d of %d judged, %d left (%s)", state.round,
                          state.roundCount, state.pointsEvaluated, state.gridPointCount, left > 0 ? left : 0,
                          text);
}

// The measure of predictions over the rows with one.
double MeasurePredictions(ProjectClass* project, SvmSearchState& state, BitSet* rows,
                          const double* predicted, const double* probabilities, bool withCv)
{
  // Rows with a missing prediction are left out of both the sum and the total, except for AUC,
  // which is worked out by the project. When nothing is left, the error measures return the
  // missing code, which the searches treat as a point that could not be judged.
  const double missing = project->MissingValueCode;
  if (!project->TargetIsCategorical)
  {
    double sum = 0, total = 0;
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      if (predicted[r] == missing)
        continue;
      const double w = project->RowWeight(r);
      const double d = project->GetTargetValue(r) - predicted[r];
      // A weighted mean of squared errors: errors of 2 and 1 with weights 1 and 3 give (4 + 3) / 4
      // = 1.75.
      sum += w * d * d;
      total += w;
    }
    return total > 0 ? sum / total : missing;
  }
  // AUC is the one criterion that needs probabilities, so the callers ask for them only when it is
  // 3. With cross-validation the activity line is left to the text about the point being judged.
  if (state.criterion == 3)
  {
    if (!withCv)
      project->SetActivityText("Computing AUC");
    const double auc = project->ComputeAreaUnderRoc(project->LiftGainCategory, project->LiftGainCategory,
                                                    probabilities, rows);
    if (!withCv)
      project->SetActivityText("%s", "");
    return auc;
  }
  const int n = project->TargetCategoryCount;
  if (state.criterion == 4)
  {
    if (!withCv)
      project->SetActivityText("Computing sensitivity & specificity");
    // The focus category when one is set, else the lift/gain category.
    int v = project->FocusCategory;
    if (v < 0 || v >= n)
      v = project->LiftGainCategory;
    if (v < 0 || v >= n)
      v = 0;
    // Only two categories take part: v, and category 0 (or 1 when v is 0). Rows of a third
    // category are ignored, but predicting a third category for a row of these two counts as a
    // miss.
    const int other = v == 0 ? 1 : 0;
    double vv = 0, vo = 0, oo = 0, ov = 0;
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      if (predicted[r] == missing)
        continue;
      const double w = project->RowWeights ? project->RowWeight(r) : 1.0;
      const int actual = static_cast<int>(project->GetTargetValue(r));
      const int p = static_cast<int>(predicted[r]);
      if (actual == v)
        (p == v ? vv : vo) += w;
      else if (actual == other)
        (p == other ? oo : ov) += w;
    }
    // A side without rows gives 0, which makes the product 0, the worst value, and not a missing
    // one.
    const double sensitivity = vv + vo > 0 ? vv / (vv + vo) : 0;
    const double specificity = oo + ov > 0 ? oo / (oo + ov) : 0;
    if (!withCv)
      project->SetActivityText("%s", "");
    // The geometric mean rewards balance: 0.9 and 0.4 give 0.6, while 1.0 and 0 give 0.
    return std::sqrt(sensitivity * specificity);
  }
  if (!withCv)
    project->SetActivityText("Computing accuracy");
  double sum = 0, total = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    if (predicted[r] == missing)
      continue;
    const double w = (withCv || project->RowWeights) ? project->RowWeight(r) : 1.0;
    const int actual = static_cast<int>(project->GetTargetValue(r));
    const int p = static_cast<int>(predicted[r]);
    double c;
    // The matrix has a row per actual category: with 3 categories, actual 2 predicted as 1 reads
    // entry 7. A correct prediction takes its cost from the matrix too.
    if (project->MisclassificationMode == 2 && project->CostMatrix)
      c = project->CostMatrix[p + actual * n];
    else
      c = p == actual ? 0 : 1;
    if (state.classWeights && actual >= 0 && actual < n)
      c *= state.classWeights[actual];
    // The class weight is in the cost but not in the total, so the result is an average cost per
    // unit of row weight.
    sum += w * c;
    total += w;
  }
  if (!withCv)
    project->SetActivityText("%s", "");
  return total > 0 ? sum / total : missing;
}

} // namespace

// Writes the trial values into the project's settings, since the code that makes parameters reads
// them there, then judges the point in one of three ways: on the prepared folds, by a full
// cross-validation, or by training on the search rows and predicting the same rows. The missing
// code means the point could not be judged. The settings keep the trial values on return;
// FinishSearch replaces them.
double EvaluateSvmSearchPoint(ProjectClass* project, SvmSearchState& state)
{
  for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
    *ParameterSetting(project, id) = state.parameters[id].trial;
  const double missing = project->MissingValueCode;
  if (project->CheckStop())
    return missing;
  if (state.useCv && state.prepared)
  {
    // The point's folds at once on the run's threads, from the folds made once.
    double value = missing;
    char text[400];
    AppendPoint(state, text, sizeof(text));
    // A list of one point. The value stays missing when no result is handed back.
    state.prepared->Judge(
        {TrialValues(state)}, project->TargetIsCategorical && state.criterion == 3,
        [&](BitSet* validated, const double* predicted, const double* probabilities) {
          return MeasurePredictions(project, state, validated, predicted, probabilities, true);
        },
        [&](int, double v) {
          value = v;
          return true;
        },
        [&](int) { project->SetActivityText("Cross-validating search point %d: %s", state.pointsEvaluated, text); });
    return project->CheckStop() ? missing : value;
  }
  // At least one entry, so that an allocation of zero bytes cannot pass for a lack of memory.
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  double* predicted = static_cast<double*>(malloc(sizeof(double) * rows));
  double* probabilities = static_cast<double*>(calloc(rows, sizeof(double)));
  if (!predicted || !probabilities)
  {
    free(predicted);
    free(probabilities);
    return missing;
  }
  // A row that no fold predicts keeps the missing code, and MeasurePredictions leaves it out.
  for (int i = 0; i < rows; i++)
    predicted[i] = missing;
  const bool wantProbability = project->TargetIsCategorical && state.criterion == 3;
  double value = missing;
  if (state.useCv)
  {
    BitSet validated(project->RowCount);
    if (CrossValidateSvm(project, nullptr, state.foldCount, state.rows, &validated, predicted,
                         probabilities, state.folds, state.foldCount, wantProbability))
      value = MeasurePredictions(project, state, &validated, predicted, probabilities, true);
  }
  else
  {
    svm_dataset prob = {state.rowCount, state.y, state.x};
    // Null for values that are not valid for this problem: the point then counts as not judged and
    // the search carries on with the next one.
    svm_parameter* param = MakeSvmParameter(project, &prob, wantProbability, 713, false);
    if (param && !project->CheckStop())
    {
      svm_model* model = nullptr;
      // Running out of memory on one point gives up that point only, not the search.
      try
      {
        model = svm_build_model(&prob, param);
      }
      catch (const std::bad_alloc&)
      {
        model = nullptr;
      }
      if (model && !project->CheckStop())
      {
        PredictSvmRows(project, nullptr, model, state.rows, probabilities, predicted, state.terms,
                       state.termCount, false);
        value = MeasurePredictions(project, state, state.rows, predicted, probabilities, false);
      }
      svm_release_model(model);
    }
    FreeSvmParameter(param);
  }
  free(predicted);
  free(probabilities);
  // After a stop the predictions may be incomplete, so a value that was worked out is dropped.
  if (project->CheckStop())
    return missing;
  return value;
}

// Chooses the search rows, prepares either the folds or one training problem, and sets up each
// parameter's range. It can fail half way, so the caller runs Free on the state whatever the
// result.
bool InitSvmSearch(ProjectClass* project, SvmSearchState& state, BitSet* rows, bool useCv,
                   int folds, int criterion)
{
  state.criterion = criterion;
  // A fraction that falls short of 1 only by rounding uses all the rows and makes no copy.
  if (project->SvmSearchRowFraction < 0.9999999999)
  {
    state.rows = new (std::nothrow) BitSet(project->RowCount);
    if (!state.rows)
      return false;
    // Tells Free to delete the set; in the other branch the rows belong to the caller.
    state.ownsRows = true;
    project->SelectHoldoutRows(project->SeedSubsetRows, project->SvmSearchRowFraction, rows,
                               state.rows, true);
  }
  else
    state.rows = rows;
  const int available = state.rows->CountSetBits(0, -1);
  state.useCv = useCv;
  if (useCv)
  {
    // There cannot be more folds than rows: 10 folds on 6 rows become 6. With fewer than 2, the
    // points are judged on their own training rows instead.
    const int count = folds < available ? folds : available;
    if (count < 2)
      state.useCv = false;
    else
    {
      // The count returned is the one kept, as it may differ from the count asked for.
      state.foldCount = project->CreateCrossValidationFolds(state.rows, &state.folds, count, 926);
      // Each fold's problem made once for every point; without the memory for
      // them every point makes its own as it is judged.
      state.prepared = state.folds && state.foldCount > 0 ? new (std::nothrow) SvmSearchFolds : nullptr;
      if (state.prepared && !state.prepared->Prepare(project, state.rows, state.folds, state.foldCount))
      {
        delete state.prepared;
        state.prepared = nullptr;
      }
    }
  }
  // Needed only without cross-validation, where every point trains on this same problem.
  if (!state.useCv)
  {
    int variables = 0;
    state.terms = SetupSvmData(project, state.rows, &state.x, &variables, &state.termCount,
                               &state.rowCount, &state.y, false);
    if (!state.terms)
    {
      ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
      return false;
    }
  }
  const int n = project->TargetCategoryCount;
  // The weights are left out only for criterion 1 with prior method 2 outside misclassification
  // modes 5 and 6. If their memory is short, the error is measured without them.
  if (project->TargetIsCategorical && n > 0 && project->Priors && project->CategoryWeightTotals &&
      (criterion != 1 || !((project->MisclassificationMode != 5 && project->MisclassificationMode != 6) &&
                           project->GetCurrentPriorMethod() == 2)))
  {
    state.classWeights = static_cast<double*>(malloc(sizeof(double) * n));
    if (state.classWeights)
    {
      double total = 0;
      for (int k = 0; k < n; k++)
        total += project->CategoryWeightTotals[k];
      for (int k = 0; k < n; k++)
      {
        const double w = project->CategoryWeightTotals[k];
        // Scales a category's rows to its prior's share of the total: weight 20 out of 100 with a
        // prior of 0.5 gives 2.5, so the category counts as 50. A category without weight gets 1,
        // which avoids a division by zero.
        state.classWeights[k] = w > 0 ? project->Priors[k] * total / w : 1.0;
      }
    }
  }
  const int type = project->SvmType, kernel = project->SvmKernel;
  // Indexed by parameter id. Type 1 with kernel 3 searches C and gamma; type 4 searches both C and
  // nu.
  const bool applies[SVM_SEARCH_PARAMETERS] = {
      type == 1 || type == 3 || type == 4, kernel == 2 || kernel == 3 || kernel == 4,
      type == 2 || type == 4, type == 3, kernel == 2 || kernel == 4};
  const double lows[SVM_SEARCH_PARAMETERS] = {project->SvmSearchCLow, project->SvmSearchGammaLow,
                                              project->SvmSearchNuLow, project->SvmSearchPLow,
                                              project->SvmSearchCoef0Low};
  const double highs[SVM_SEARCH_PARAMETERS] = {project->SvmSearchCHigh, project->SvmSearchGammaHigh,
                                               project->SvmSearchNuHigh, project->SvmSearchPHigh,
                                               project->SvmSearchCoef0High};
  state.searchedCount = 0;
  for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
  {
    SvmSearchParameter& p = state.parameters[id];
    // start keeps the user's setting, which FinishSearch puts back when no point could be judged.
    p.start = p.best = p.trial = *ParameterSetting(project, id);
    p.minimum = HardMinimum[id];
    p.maximum = HardMaximum[id];
    if (!applies[id])
    {
      // A parameter that does not apply is not listed in searched, but its trial value still goes
      // into every point.
      p.low = p.high = p.best;
      continue;
    }
    p.low = lows[id];
    p.high = highs[id];
    // A range with no width is not searched: the parameter is fixed at its low end, not at the
    // current setting.
    if (p.high > p.low)
    {
      // The grid moves by multiplying, so a low end of zero would give no usable ratio. Coef0 may
      // start at 0; the grid code replaces 0 by 0.01 where it needs a factor.
      const double floor = id == SVM_SEARCH_COEF0 ? 0 : 1e-5;
      if (p.low < floor)
        p.low = floor;
      state.searched[state.searchedCount++] = id;
    }
    else
      p.best = p.trial = p.low;
  }
  return true;
}

// Counts by taking the same steps as GridSearchLevel, so the progress figures fit the walk. From
// 0.1 to 1000 with step 10 it counts 0.1, 1, 10, 100 and 1000; two such parameters give 25 points.
// The 1e-10 keeps the last value when rounding puts it slightly past the high end.
int CountGridPoints(const SvmSearchState& state, int position)
{
  const SvmSearchParameter& p = state.parameters[state.searched[position]];
  int count = 0;
  for (double v = p.low; v <= p.high + 1e-10; v = p.step * (v <= 0 ? 0.01 : v))
  {
    count += position + 1 < state.searchedCount ? CountGridPoints(state, position + 1) : 1;
    // A step of 1 would repeat the same value for ever, so it stands for a single point.
    if (p.step == 1)
      break;
  }
  return count;
}

namespace
{

// The grid point at the trial values judged v: the best when it is, the
// count, the batch log's line and the step text; the step text's stop flag.
bool TakeGridPoint(ProjectClass* project, SvmSearchState& state, double v)
{
  // The first point with a value is taken without comparison, because bestObjective may still hold
  // an earlier round's result. A point without a value is counted but can never become the best.
  if (v != project->MissingValueCode && (state.first || Better(state.criterion, v, state.bestObjective)))
  {
    state.bestObjective = v;
    state.first = false;
    for (int k = 0; k < state.searchedCount; k++)
      state.parameters[state.searched[k]].best = state.parameters[state.searched[k]].trial;
  }
  state.pointsEvaluated++;
  char text[400];
  AppendPoint(state, text, sizeof(text));
  NoteGridPoint(project, state, text);
  // The divisor is at least 1, so an empty count cannot cause a division by zero.
  const double percent = 100.0 * state.pointsEvaluated / (state.gridPointCount > 0 ? state.gridPointCount : 1);
  if (state.roundCount < 2)
    return project->SetStepText("Performing grid search: %.0lf%%  (%s)", percent, text);
  return project->SetStepText("Performing grid search (%d/%d): %.0lf%%  (%s)", state.round, state.roundCount,
                              percent, text);
}

// Walks the grid one parameter per level; the last searched parameter changes fastest, and only
// that innermost level judges points. CountGridPoints and ListGridPoints repeat its stepping rule,
// so the three must be changed together.
void GridSearchLevel(ProjectClass* project, SvmSearchState& state, int position)
{
  SvmSearchParameter& p = state.parameters[state.searched[position]];
  p.trial = p.low;
  // An empty range judges nothing, and CountGridPoints counts nothing for it.
  if (p.low > p.high + 1e-10)
    return;
  for (;;)
  {
    bool stopped = false;
    if (position + 1 < state.searchedCount)
    {
      GridSearchLevel(project, state, position + 1);
      stopped = project->CheckStopSearch();
    }
    else
    {
      const double v = EvaluateSvmSearchPoint(project, state);
      // A stop during the judging drops the point, even if a value came back.
      if (project->CheckStopSearch())
        return;
      stopped = TakeGridPoint(project, state, v);
    }
    if (stopped || project->CheckStopSearch())
      return;
    if (p.step == 1)
      return;
    // From 0 the next value is step times 0.01: a range of 0 to 100 with step 10 gives 0, 0.1, 1,
    // 10 and 100.
    p.trial = p.step * (p.trial <= 0 ? 0.01 : p.trial);
    if (p.trial > p.high + 1e-10)
      return;
  }
}

// The points of the grid in the order GridSearchLevel judges them; the
// trial values are left as that walk leaves them.
void ListGridPoints(SvmSearchState& state, int position, std::vector<SvmParameterValues>& points)
{
  SvmSearchParameter& p = state.parameters[state.searched[position]];
  p.trial = p.low;
  if (p.low > p.high + 1e-10)
    return;
  for (;;)
  {
    if (position + 1 < state.searchedCount)
      ListGridPoints(state, position + 1, points);
    else
      points.push_back(TrialValues(state));
    if (p.step == 1)
      return;
    p.trial = p.step * (p.trial <= 0 ? 0.01 : p.trial);
    if (p.trial > p.high + 1e-10)
      return;
  }
}

// GridSearchLevel over the prepared folds: the grid's points are judged on
// the run's threads, and each is taken here in grid order as the walk
// would take it.
void GridSearchPrepared(ProjectClass* project, SvmSearchState& state)
{
  std::vector<SvmParameterValues> points;
  ListGridPoints(state, 0, points);
  // The walk ends with the trial values past the high ends of their ranges. They are remembered
  // because taking the points overwrites them and the next GridSearchRound copies trial into best.
  const SvmParameterValues after = TrialValues(state);
  const int total = static_cast<int>(points.size());
  bool complete = false;
  state.prepared->Judge(
      points, project->TargetIsCategorical && state.criterion == 3,
      [&](BitSet* validated, const double* predicted, const double* probabilities) {
        return MeasurePredictions(project, state, validated, predicted, probabilities, true);
      },
      [&](int index, double v) {
        // TakeGridPoint reads the point from the trial fields, so they are set to this result's
        // point first; the settings follow, as EvaluateSvmSearchPoint would have left them.
        SetTrialValues(state, points[index]);
        for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
          *ParameterSetting(project, id) = state.parameters[id].trial;
        if (project->CheckStopSearch())
          return false;
        // TakeGridPoint returns the stop flag, so true ends the judging here; the point itself has
        // already been taken.
        if (TakeGridPoint(project, state, v) || project->CheckStopSearch())
          return false;
        // Becomes true only with the last point. After a stop the trial fields stay at the last
        // point handled, as in the walk.
        complete = index + 1 == total;
        return true;
      },
      [&](int index) {
        char text[400];
        AppendValues(state, points[index], text, sizeof(text));
        project->SetActivityText("Cross-validating grid point %d of %d: %s (%d left)", index + 1, total, text,
                                 total - index);
      });
  if (complete)
    SetTrialValues(state, after);
}

} // namespace

// Sets each parameter's step, counts the points and judges them all. When state.first is still
// true afterwards, no point had a value and the number returned is left over from before.
double GridSearchRound(ProjectClass* project, int round, int pointsPerParameter, int roundCount,
                       SvmSearchState& state)
{
  state.round = round;
  state.roundCount = roundCount;
  for (int k = 0; k < state.searchedCount; k++)
  {
    SvmSearchParameter& p = state.parameters[state.searched[k]];
    const double lo = p.low <= 0 ? 0.01 : p.low;
    // The ratio that fits the wanted number of points into the range: 0.1 to 1000 with 5 points
    // gives 10000 to the power 1/4, which is 10. A range whose low end is not below its high end
    // gets step 1, a single point.
    p.step = lo < p.high ? std::pow(p.high / lo, 1.0 / (pointsPerParameter - 1)) : 1;
    if (p.step <= 0)
      p.step = 0.1;
    p.best = p.trial;
  }
  state.gridPointCount = state.searchedCount > 0 ? CountGridPoints(state, 0) : 0;
  // Each round picks its best afresh, so its first judged point replaces the best of the round
  // before.
  state.first = true;
  state.pointsEvaluated = 0;
  if (state.searchedCount > 0 && state.useCv && state.prepared)
    GridSearchPrepared(project, state);
  else if (state.searchedCount > 0)
    GridSearchLevel(project, state, 0);
  return state.bestObjective;
}

namespace
{

// The step text of the searches that move from the best point, and each
// searched parameter's relative step (a geometric share scale0 of its range)
// with its trial at the best value.
void StartPatternSteps(ProjectClass* project, SvmSearchState& state, double scale0)
{
  project->SetStepText("Performing pattern search to find optimal parameters");
  for (int k = 0; k < state.searchedCount; k++)
  {
    SvmSearchParameter& p = state.parameters[state.searched[k]];
    const double lo = p.low <= 0 ? 0.01 : p.low;
    // The step is a share of the present value: for 0.1 to 1000 and a scale0 of 0.1 it is 10000 to
    // the power 0.1, less 1, about 1.51, so one move up multiplies the value by about 2.51.
    p.step = std::pow(p.high / lo, scale0) - 1;
    // A range of one value, as a grid round with step 1 leaves behind, gives 0 here; 0.1 lets the
    // search still move.
    if (p.step <= 0)
      p.step = 0.1;
    p.trial = p.best;
  }
}

// True when the two points are the same bit for bit.
bool SameValues(const SvmParameterValues& a, const SvmParameterValues& b)
{
  // Exact equality is wanted: the question is whether the point judged ahead is the very one the
  // search has now reached.
  return memcmp(&a, &b, sizeof(a)) == 0;
}

// The line on the state's trial point in the batch log, and the point in
// the project's settings, as EvaluatePatternPoint writes them.
void StartPatternPoint(ProjectClass* project, SvmSearchState& state)
{
  // Kept apart from the judging so that a point judged ahead still gets its log line and settings
  // at the moment the search arrives at it.
  char text[400];
  AppendPoint(state, text, sizeof(text));
  NoteProgress("SVM pattern search: point %d (%s)", state.pointsEvaluated, text);
  for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
    *ParameterSetting(project, id) = state.parameters[id].trial;
}

// EvaluateSvmSearchPoint with a line on the point in the batch log.
double EvaluatePatternPoint(ProjectClass* project, SvmSearchState& state)
{
  StartPatternPoint(project, state);
  return EvaluateSvmSearchPoint(project, state);
}

// Whether v is better than the best value by more than 1e-8: larger for
// AUC and sensitivity-specificity, smaller for the error criteria.
bool BeatsBest(const SvmSearchState& state, double v)
{
  // The margin keeps the search from following rounding noise: with a best error of 0.2, a value
  // of 0.199999995 is not an improvement.
  return state.criterion == 3 || state.criterion == 4 ? v > state.bestObjective + 1e-8
                                                      : v < state.bestObjective - 1e-8;
}

// EvaluatePatternPoint, with the point `next` judged beside it on the run's
// threads: the point the search judges next when this one is not taken
// (`taken` says whether a value is) and the search goes on. A point's value
// is the same whenever it is judged, so the search sees the values it would
// judging one point after another; `next`'s value (and its report lines)
// count only when the search gets to it, else its folds are wasted. On one
// thread `next` is judged only then.
double EvaluatePatternPointAhead(ProjectClass* project, SvmSearchState& state, const SvmParameterValues& next,
                                 const std::function<bool(double)>& taken, bool& nextJudged,
                                 double& nextValue)
{
  nextJudged = false;
  char text[400];
  AppendPoint(state, text, sizeof(text));
  StartPatternPoint(project, state);
  const double missing = project->MissingValueCode;
  if (project->CheckStop())
    return missing;
  double value = missing;
  // Results come back in list order, index 0 being the present trial point and index 1 the one
  // that may follow it.
  state.prepared->Judge(
      {TrialValues(state), next}, project->TargetIsCategorical && state.criterion == 3,
      [&](BitSet* validated, const double* predicted, const double* probabilities) {
        return MeasurePredictions(project, state, validated, predicted, probabilities, true);
      },
      [&](int index, double v) {
        if (index == 0)
        {
          value = v;
          // True asks for the second result, which is wanted only when the first point was not
          // taken and nothing has been stopped; otherwise nextJudged stays false.
          return (v == missing || !taken(v)) && !SearchStopped(project) && !project->CheckStop();
        }
        nextValue = v;
        nextJudged = true;
        return true;
      },
      [&](int) { project->SetActivityText("Cross-validating search point %d: %s", state.pointsEvaluated, text); });
  if (project->CheckStop())
  {
    // After a stop neither value may be used, not even one that was already handed back.
    nextJudged = false;
    return missing;
  }
  return value;
}

} // namespace

// Moves one parameter at a time: up as long as each step improves, or down when the first step up
// does not. When a pass over the parameters settles, the steps shrink, until they are within the
// tolerance. Expects each parameter's best to hold the starting point, with bestObjective as its
// value unless state.first is set.
double PatternSearch(ProjectClass* project, SvmSearchState& state, double scale0, double tolerance)
{
  StartPatternSteps(project, state, scale0);
  double scale = 1;
  int failures = 0;
  // The id of the parameter that moved last. It has already gone as far as it improves, so it is
  // skipped until another parameter moves or the scale shrinks.
  int last = -1;
  const double missing = project->MissingValueCode;
  while (!SearchStopped(project) && state.searchedCount > 0)
  {
    bool laterImproved = false;
    for (int k = 0; k < state.searchedCount && !SearchStopped(project); k++)
    {
      const int id = state.searched[k];
      if (id == last)
        continue;
      SvmSearchParameter& p = state.parameters[id];
      // Records an improvement. A gain by the first parameter alone does not set laterImproved:
      // the others have been tried after it in the same pass, so another pass at this scale would
      // find nothing new.
      auto accept = [&](double v) {
        if (state.first || BeatsBest(state, v))
        {
          state.first = false;
          state.bestObjective = v;
          failures = 0;
          if (k > 0)
            laterImproved = true;
          p.best = p.trial;
          last = id;
          return true;
        }
        return false;
      };
      bool movedUp = false;
      double kept = p.trial;
      // The first point down, judged beside the first point up: the search
      // goes down when the point up is not taken.
      bool downJudged = false;
      double downValue = missing;
      SvmParameterValues down = {};
      // Each step grows the value by step times scale: 10 with step 0.5 and scale 1 goes to 15,
      // then 22.5. The loop ends at the hard maximum, where no further step is possible.
      while (!SearchStopped(project) && p.trial < p.maximum - 1e-10)
      {
        kept = p.trial;
        p.trial += p.step * p.trial * scale;
        if (p.trial > p.maximum)
          p.trial = p.maximum;
        state.pointsEvaluated++;
        double v;
        // Looking ahead pays only for the first step up, since once a step up is taken no step
        // down follows. At the hard minimum there is no point down to judge.
        if (!movedUp && state.useCv && state.prepared && p.best > p.minimum)
        {
          // Worked out in the same order of operations as the loop that goes down, because
          // SameValues compares bits.
          double t = p.best;
          t -= p.step * t * scale;
          if (t < p.minimum)
            t = p.minimum;
          const double up = p.trial;
          // The trial value is switched only while the point down is copied out; the point up must
          // be back in place before the judging.
          p.trial = t;
          down = TrialValues(state);
          p.trial = up;
          // The test given here is the one accept makes, but without changing the state; accept
          // itself runs below, once the value is back.
          v = EvaluatePatternPointAhead(
              project, state, down, [&](double value) { return state.first || BeatsBest(state, value); },
              downJudged, downValue);
        }
        else
          v = EvaluatePatternPoint(project, state);
        // A point without a value ends this direction only; the search goes on from the best
        // point.
        if (v == missing)
        {
          p.trial = kept;
          break;
        }
        state.lastObjective = v;
        if (!accept(v))
        {
          p.trial = kept;
          break;
        }
        movedUp = true;
        kept = p.trial;
      }
      // Back to the best value, so that the way down starts there and the other parameters are
      // tried beside it.
      p.trial = p.best;
      if (!movedUp)
        while (!SearchStopped(project) && p.trial > p.minimum)
        {
          kept = p.trial;
          p.trial -= p.step * p.trial * scale;
          if (p.trial < p.minimum)
            p.trial = p.minimum;
          state.pointsEvaluated++;
          double v;
          // The value judged ahead serves once, for the first step down; further steps are judged
          // as they come.
          if (downJudged && SameValues(TrialValues(state), down))
          {
            // Judged beside the point up: its batch-log line and settings as if judged now.
            downJudged = false;
            StartPatternPoint(project, state);
            // A stop outweighs the stored value, as it would if the point were judged now.
            v = project->CheckStop() ? missing : downValue;
          }
          else
          {
            downJudged = false;
            v = EvaluatePatternPoint(project, state);
          }
          if (v == missing)
          {
            p.trial = kept;
            break;
          }
          state.lastObjective = v;
          if (!accept(v))
          {
            p.trial = kept;
            break;
          }
        }
      p.trial = p.best;
    }
    if (SearchStopped(project))
      break;
    // The largest step times scale, divided by the best value, over the searched parameters: step
    // 0.5, scale 0.25 and best 10 give 0.0125. A best value of 0 or less divides by 1.
    double tol = 0;
    for (int k = 0; k < state.searchedCount; k++)
    {
      const SvmSearchParameter& p = state.parameters[state.searched[k]];
      const double t = p.step * scale / (p.best <= 0 ? 1 : p.best);
      if (t > tol)
        tol = t;
    }
    // The tolerance is tested only after a pass that has settled, so fine steps alone do not end a
    // search that is still improving.
    if (!laterImproved)
    {
      if (tol <= tolerance)
        break;
      failures++;
      // Without a gain in between, the scale goes 1, 0.25, 0.03125, 0.003125. An accepted point
      // sets failures back to 0, so the next cut is by 0.25 again.
      scale *= failures == 1 ? 0.25 : failures == 2 ? 0.125 : 0.1;
      // With a smaller step the parameter that moved last may improve again, so none is skipped.
      last = -1;
    }
    if (state.criterion == 3)
      project->SetStepText("Pattern search: Step = %d, Tolerance = %le, AUC = %lg", state.pointsEvaluated, tol,
                           state.bestObjective);
    else if (state.criterion == 4)
      project->SetStepText("Pattern search: Step = %d, Tolerance = %le, Sensitivty:Specificty = %lg",
                           state.pointsEvaluated, tol, state.bestObjective);
    else
      project->SetStepText("Pattern search: Step = %d, Tolerance = %le, Error = %lg", state.pointsEvaluated,
                           tol, state.bestObjective);
  }
  return state.bestObjective;
}

// Judges the trial point and says whether it is the new best by the margin of BeatsBest. Only the
// objective values are updated: on true the caller has to copy trial into best itself.
bool EvaluateAndAcceptSvmPoint(ProjectClass* project, SvmSearchState& state)
{
  state.pointsEvaluated++;
  const double v = EvaluateSvmSearchPoint(project, state);
  if (v == project->MissingValueCode)
    return false;
  state.lastObjective = v;
  if (!state.first && !BeatsBest(state, v))
    return false;
  state.first = false;
  state.bestObjective = v;
  return true;
}

namespace
{

// What the direction-set objective needs.
struct DirectionSetData
{
  ProjectClass* project;
  SvmSearchState* state;
};

// Values the minimiser sees in place of a point that could not be judged:
// worse than any criterion value.
const double UnjudgedPoint = 1e30;

// The criterion at the trial values in point, as a value to minimise (AUC
// and sensitivity-specificity negated, as they are maximised).
double DirectionSetObjective(int n, const NEWMAT::Matrix& point, void* userData, MinimizerStatus*)
{
  DirectionSetData* data = static_cast<DirectionSetData*>(userData);
  SvmSearchState& state = *data->state;
  // The matrix counts from 1 and has a single row, so searched parameter k is in column k + 1.
  for (int k = 0; k < n; k++)
    state.parameters[state.searched[k]].trial = point(1, k + 1);
  state.pointsEvaluated++;
  const double v = EvaluateSvmSearchPoint(data->project, state);
  // Returned before the sign is turned, so it is the worst value for the maximised criteria as
  // well.
  if (v == data->project->MissingValueCode)
    return UnjudgedPoint;
  state.lastObjective = v;
  if (state.first)
  {
    state.bestObjective = v;
    state.first = false;
  }
  // An AUC of 0.83 becomes -0.83, so a smaller result is better for every criterion.
  return state.criterion == 3 || state.criterion == 4 ? -v : v;
}

} // namespace

// Hands the searched parameters to a general minimiser, starting from the best point. The
// tolerance argument is not used.
double DirectionSetSearch(ProjectClass* project, SvmSearchState& state, double scale0, double)
{
  if (SearchStopped(project))
    return state.bestObjective;
  StartPatternSteps(project, state, scale0);
  const int n = state.searchedCount;
  if (n <= 0)
    return state.bestObjective;
  // Holds the starting point going in and is read as the minimiser's result afterwards.
  NEWMAT::Matrix point(1, n);
  for (int k = 0; k < n; k++)
    point(1, k + 1) = state.parameters[state.searched[k]].trial;
  DirectionSetData data = {project, &state};
  double value = UnjudgedPoint;
  PowellMinimize(n, point, &data, nullptr, 1000, 0, 1e-10, DirectionSetObjective, value, nullptr);
  // Still at UnjudgedPoint when no point had a value; the best point is then left as it was.
  // Otherwise the sign turned by the objective is turned back.
  if (value < UnjudgedPoint)
  {
    state.bestObjective = state.criterion == 3 || state.criterion == 4 ? -value : value;
    for (int k = 0; k < n; k++)
      state.parameters[state.searched[k]].best = point(1, k + 1);
  }
  return state.bestObjective;
}

void WriteSvmSearchSummary(ProjectClass* project, const SvmSearchState& state)
{
  switch (project->SvmSearchObjective)
  {
  case 1: ReportPrintf(project, "  Search criterion: Minimize total error\n"); break;
  case 2: ReportPrintf(project, "  Search criterion: Minimize weighted error\n"); break;
  case 3: ReportPrintf(project, "  Search criterion: Maximize area under ROC curve (AUC)\n"); break;
  case 4: ReportPrintf(project, "  Search criterion: Maximize geometric mean of sensitivity & specificity\n"); break;
  default: break;
  }
  ReportPrintf(project, "  Number of points evaluated during search = %d\n", state.pointsEvaluated);
  // Errors above 100000 are printed with an exponent, so 1234567.8 appears as 1.234568E+06.
  if (state.criterion == 3)
    ReportPrintf(project, "  Maximum AUC found by search = %lf\n", state.bestObjective);
  else if (state.criterion == 4)
    ReportPrintf(project, "  Best sensitivity & specificity found by search = %lf\n", state.bestObjective);
  else if (state.bestObjective > 1e5)
    ReportPrintf(project, "  Minimum error found by search = %.6lE\n", state.bestObjective);
  else
    ReportPrintf(project, "  Minimum error found by search = %lf\n", state.bestObjective);
}

// Releases what InitSvmSearch made, including after a failure half way. The prepared folds go
// first, as they were made from the folds and rows freed below. Pointers are set to null after
// being freed, and rows is deleted only when the state owns it.
void SvmSearchState::Free()
{
  delete prepared;
  prepared = nullptr;
  if (folds)
    FreeCrossValidationFolds(folds, foldCount);
  folds = nullptr;
  FreeSvmRows(x, rowCount);
  x = nullptr;
  free(y);
  y = nullptr;
  free(terms);
  terms = nullptr;
  if (ownsRows)
    delete rows;
  rows = nullptr;
  ownsRows = false;
  free(classWeights);
  classWeights = nullptr;
}

namespace
{

// The best values into the settings and the report lines of a finished
// search; a search that could judge no point keeps the settings it started
// from.
void FinishSearch(ProjectClass* project, SvmSearchState& state, const char* heading, bool anyFound)
{
  // Judging leaves the last trial values in the settings, so they are written in both cases, even
  // after a stop.
  for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
    *ParameterSetting(project, id) = anyFound ? state.parameters[id].best : state.parameters[id].start;
  if (anyFound)
    project->SvmDefaultGamma = 0;
  // A stopped analysis gets no report lines.
  if (!project->CheckStop())
  {
    if (!anyFound)
      ReportPrintf(project, "\nThe SVM parameter search found no parameter values that could be evaluated;\n"
                            "the starting values are used.\n");
    else
    {
      ReportPrintf(project, "%s", heading);
      WriteSvmSearchSummary(project, state);
    }
  }
}

} // namespace

// Runs the grid rounds, each narrowed around the best point of the one before, then the pattern
// search if the project asks for it. A failed setup skips the search but still clears the running
// flag and frees the state.
void SvmGridSearch(ProjectClass* project, BitSet* rows, bool useCv, int folds, int criterion)
{
  SvmSearchState state;
  project->SetStepText("Performing grid search to find optimal parameters");
  project->SetSearchRunning(true);
  if (InitSvmSearch(project, state, rows, useCv, folds, criterion))
  {
    bool anyFound = false;
    for (int round = 1; round <= project->SvmGridPasses; round++)
    {
      if (project->CheckStopSearch())
        break;
      state.bestObjective = GridSearchRound(project, round, project->SvmGridIntervals,
                                            project->SvmGridPasses, state);
      // Collected over the rounds, because each round sets state.first again.
      if (!state.first)
        anyFound = true;
      for (int k = 0; k < state.searchedCount; k++)
      {
        const int id = state.searched[k];
        SvmSearchParameter& p = state.parameters[id];
        // The next range is one grid step to either side: a best of 10 with step 10 gives 1 to
        // 100. Five points then step by about 3.16 and try 10 again in the middle.
        p.low = p.best / p.step;
        p.high = p.best * p.step;
        // The low ends of C, gamma and coef0 are held up here, as dividing by a large step could
        // take them down to useless values.
        if (id == SVM_SEARCH_C && p.low < 0.001)
          p.low = 0.001;
        if (id == SVM_SEARCH_GAMMA && p.low < 1e-5)
          p.low = 1e-5;
        if (id == SVM_SEARCH_COEF0 && p.low < 0)
          p.low = 0;
      }
      if (project->CheckStopSearch())
        break;
    }
    if (project->SvmPatternSearch && !project->CheckStopSearch())
    {
      // Starts from the grid's best point and has to beat its value. Its steps are shares of the
      // narrowed range: 1 to 100 with 10 intervals gives a relative step of about 0.585.
      PatternSearch(project, state, 1.0 / project->SvmPatternIntervals, project->SvmPatternTolerance);
      if (!state.first)
        anyFound = true;
    }
    FinishSearch(project, state,
                 project->SvmPatternSearch
                     ? "\nSVM grid and pattern searches found optimal values for parameters:\n"
                     : "\nSVM grid search found optimal values for parameters:\n",
                 anyFound);
  }
  project->SetSearchRunning(false);
  state.Free();
}

// Judges one starting point and lets PatternSearch move from there; the project's present values
// of the searched parameters play no part in where it starts.
void SvmPatternSearch(ProjectClass* project, BitSet* rows, bool useCv, int folds, int criterion)
{
  SvmSearchState state;
  project->SetStepText("Performing pattern search to find optimal parameters");
  project->SetSearchRunning(true);
  if (InitSvmSearch(project, state, rows, useCv, folds, criterion))
  {
    for (int k = 0; k < state.searchedCount; k++)
    {
      SvmSearchParameter& p = state.parameters[state.searched[k]];
      // The geometric middle of the range: 0.1 to 1000 starts at 10. A low end of 0 counts as
      // 0.01, so 0 to 100 starts at 1.
      p.best = p.trial = std::sqrt(p.high * (p.low <= 0 ? 0.01 : p.low));
    }
    state.first = true;
    state.pointsEvaluated = 1;
    const double v = EvaluateSvmSearchPoint(project, state);
    // If the start has no value, state.first stays true and PatternSearch takes the first point
    // that has one.
    if (v != project->MissingValueCode)
    {
      state.bestObjective = state.lastObjective = v;
      state.first = false;
    }
    PatternSearch(project, state, 1.0 / project->SvmPatternIntervals, project->SvmPatternTolerance);
    FinishSearch(project, state, "\nSVM pattern search found optimal values for parameters:\n", !state.first);
  }
  project->SetSearchRunning(false);
  state.Free();
}
