// The search for the number of hidden-layer-1 neurons: networks of
// growing size on a sample of the training rows, each measured on
// validation rows, a stop after a run of sizes without improvement, a
// refinement between steps, and the "Model Size Summary Report".
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/BitSet.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "project/CrossValidationFolds.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

struct SearchState
{
  ProjectClass* Project;
  BitSet* Search;          // rows the networks are trained on
  BitSet* Validation;      // rows they are scored on (hold-out, training data)
  int Method;              // 0 hold-out, 1 cross-validation, 2 training data,
                           // 3 control-variable rows
  CrossValidationFold* Folds;
  int FoldCount;
  int H2;
  std::vector<double> Predictions;
  std::vector<double> Probabilities;
};

// The error of one size into its table row; missing when no network
// could be built.
void EvaluateHiddenLayerSize(SearchState& s, int size)
{
  ProjectClass* p = s.Project;
  char prefix[64];
  snprintf(prefix, sizeof(prefix), "Testing %d neurons: ", size);
  // The progress window shows the size under test: the networks of the
  // folds are trained on worker threads, which report nothing.
  p->SetStatusHiddenNeurons(size, s.H2);
  double error = p->MissingValueCode;
  if (s.Method == 1)
  {
    BitSet validated(p->RowCount);
    double W = 0, E = 0;
    const bool ok = CrossValidateNetwork(p, prefix, 1, s.Search, &validated, &W, &E, size, s.H2,
                                         s.Predictions.data(), s.Probabilities.data(), s.FoldCount,
                                         s.Folds, s.FoldCount);
    // A size whose folds all failed has no error.
    if (ok || W > 0)
      error = E / (W > 0 ? W : 1);
  }
  else if (s.Method == 0)
  {
    BitSet all(*s.Search);
    all.OrWith(*s.Validation);
    BitSet holdout(*s.Validation);
    error = ValidateNetworkHoldout(p, prefix, 1, &all, &holdout, size, s.H2, s.Predictions.data(),
                                   s.Probabilities.data());
  }
  else
  {
    BitSet scored(*s.Validation);
    error = ValidateNetworkOnTrainingData(p, prefix, 1, s.Search, &scored, size, s.H2,
                                          s.Predictions.data(), s.Probabilities.data());
  }
  p->ModelSizeRows[size].validationError = error;
}

bool Missing(ProjectClass* p, double v)
{
  return v == p->MissingValueCode;
}

// a is better than b: a lower error, or an equal one with a lower second
// figure (strictly, or not higher when orEqual). A missing error never wins.
bool Better(ProjectClass* p, const ModelSizeRow& a, const ModelSizeRow& b, bool orEqual)
{
  if (Missing(p, a.validationError))
    return false;
  if (Missing(p, b.validationError))
    return true;
  if (a.validationError != b.validationError)
    return a.validationError < b.validationError;
  return orEqual ? a.validationMeasure2 <= b.validationMeasure2
                 : a.validationMeasure2 < b.validationMeasure2;
}

} // namespace

int CompareSizeRows(ProjectClass* p, int a, int b)
{
  const ModelSizeRow& x = p->ModelSizeRows[a];
  const ModelSizeRow& y = p->ModelSizeRows[b];
  if (x.validationError != y.validationError)
    return x.validationError < y.validationError ? -1 : 1;
  if (x.validationMeasure2 != y.validationMeasure2)
    return x.validationMeasure2 < y.validationMeasure2 ? -1 : 1;
  return 0;
}

int SearchHiddenLayerSize(ProjectClass* p, BitSet* training, int h2)
{
  const int minimum = p->MlpSearchMinNeurons < 1 ? 1 : p->MlpSearchMinNeurons;
  const int maximum = p->MlpSearchMaxNeurons;
  const int step = p->MlpSearchStep < 1 ? 1 : p->MlpSearchStep;
  if (maximum < minimum)
    return -1;
  SearchState s{p, nullptr, nullptr, p->MlpSearchValidation, nullptr, 0, h2, {}, {}};
  BitSet search(*training);
  BitSet validation(p->RowCount);
  validation.ClearAll();
  if (p->MlpSearchRowFraction < 1.0)
  {
    BitSet sample(p->RowCount);
    p->SelectHoldoutRows(p->SeedSubsetRows, p->MlpSearchRowFraction, training, &sample, true);
    search = sample;
  }
  if (s.Method == 0)
  {
    p->SelectHoldoutRows(p->SeedValidation, p->MlpSearchHoldoutFraction, &search, &validation,
                         false);
    p->RemoveValidationRows(&search, &validation);
  }
  else if (s.Method == 3)
  {
    // The rows of the control variable's category score the networks
    // trained on the other search rows.
    p->SelectValidationRowsByControlVariable(0, &validation);
    search.AndNotWith(validation);
  }
  else if (s.Method == 1)
  {
    const int n = search.CountSetBits(0, -1);
    s.FoldCount = p->CreateCrossValidationFolds(
        &search, &s.Folds, p->MlpSearchCvFolds < n ? p->MlpSearchCvFolds : n, 0);
    if (!s.Folds || s.FoldCount <= 0)
      return -1;
  }
  else if (s.Method != 3)
    validation = search;
  s.Search = &search;
  s.Validation = &validation;
  s.Predictions.assign(p->RowCount > 0 ? p->RowCount : 1, p->MissingValueCode);
  s.Probabilities.assign(p->RowCount > 0 ? p->RowCount : 1, 0.0);

  free(p->ModelSizeRows);
  p->ModelSizeRows = p->AllocateModelSizeTable(maximum + 1, false, nullptr, nullptr);
  if (!p->ModelSizeRows)
  {
    p->ModelSizeRowCount = 0;
    FreeCrossValidationFolds(s.Folds, s.FoldCount);
    return -1;
  }
  p->ModelSizeRowCount = maximum + 1;
  p->ModelSizeStep = 1;
  for (int i = 0; i <= maximum; i++)
  {
    ModelSizeRow& row = p->ModelSizeRows[i];
    row.trainingFocusImpurity = row.trainingFocusMisclassified = 0;
    row.validationFocusImpurity = row.validationFocusMisclassified = 0;
  }
  ModelSizeRow* rows = p->ModelSizeRows;

  // Stepping.
  int best = -1, lastBest = 0, top = maximum;
  bool stopped = false;
  for (int n = minimum; n <= top; n += step)
  {
    EvaluateHiddenLayerSize(s, n);
    if (best < 0 ? !Missing(p, rows[n].validationError) : Better(p, rows[n], rows[best], false))
    {
      best = n;
      lastBest = n;
    }
    if (!Missing(p, rows[n].validationError) && rows[n].validationError < 1e-10)
    {
      top = n;
      break;
    }
    if (best >= 0 && n >= step * p->MlpSearchMaxStepsWithoutChange + lastBest)
    {
      top = n;
      break;
    }
    if (p->CheckStop())
    {
      stopped = true;
      break;
    }
    if (n + step > top)
      top = n;
  }
  // Refinement between the best size and its better neighbour.
  if (!stopped && best >= 0 && step > 1 && minimum < top)
  {
    const int u = best, up = u + step, down = u - step;
    int neighbour;
    if (u == minimum)
      neighbour = up <= top ? up : -1;
    else if (up <= top && Better(p, rows[up], rows[down], false))
      neighbour = up;
    else
      neighbour = down;
    if (neighbour >= minimum && neighbour <= top && Better(p, rows[u], rows[neighbour], false))
    {
      const int direction = neighbour > u ? 1 : -1;
      for (int n = u + direction; n != neighbour && !p->CheckStop(); n += direction)
      {
        EvaluateHiddenLayerSize(s, n);
        if (!Better(p, rows[n], rows[best], direction < 0))
          break;
        best = n;
      }
    }
  }
  // Report units: percent misclassified, or percent of residual variance.
  double scale = 100;
  if (!p->TargetIsCategorical)
  {
    double mean = 0, variance = 0;
    p->ComputeWeightedMeanAndVariance(p->TargetColumn, &search, &mean, &variance);
    scale = 100 / (variance > 0 ? variance : 1);
  }
  for (int n = minimum; n <= top && n <= maximum; n++)
    if (!Missing(p, rows[n].validationError))
      rows[n].validationError *= scale;
  FreeCrossValidationFolds(s.Folds, s.FoldCount);
  if (stopped || best < 0)
    return -1;
  p->ValidationOptimalSize = best;
  return best;
}

void WriteNetworkSizeSummary(ProjectClass* p)
{
  ReportPrintf(p, "\n\n  %s\n\n", "============  Model Size Summary Report  ============");
  if (p->MlpSearchValidation == 1)
    ReportPrintf(p, "Network size evaluation was performed using %d-fold cross-validation.\n\n",
                 p->MlpSearchCvFolds);
  else if (p->MlpSearchValidation == 0)
    ReportPrintf(p, "Network size evaluation was performed using a %.0lf%% hold-back sample.\n\n",
                 p->MlpSearchHoldoutFraction * 100);
  else
    ReportPrintf(p, "Network size evaluation was performed using training data.\n\n");
  if (!p->TargetIsCategorical)
  {
    ReportPrintf(p, "Hidden layer 1 neurons  %% Residual variance\n");
    ReportPrintf(p, "----------------------  -------------------\n");
  }
  else
  {
    ReportPrintf(p, "Hidden layer 1 neurons  %% Misclassifications\n");
    ReportPrintf(p, "----------------------  --------------------\n");
  }
  for (int i = 0; i < p->ModelSizeRowCount; i++)
  {
    const ModelSizeRow& row = p->ModelSizeRows[i];
    if (row.validationError == p->MissingValueCode)
      continue;
    ReportPrintf(p, "%12d           %14.5lf", row.size, row.validationError);
    if (row.size == p->ValidationOptimalSize)
      ReportPrintf(p, " <-- Optimal size");
    ReportPrintf(p, "\n");
  }
  ReportPrintf(p, "\nThe network will be built using %d neurons for hidden layer 1.\n",
               p->ValidationOptimalSize);
}
