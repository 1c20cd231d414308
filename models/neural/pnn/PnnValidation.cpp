// Predictions of PNN/GRNN networks over row sets and their validation by
// hold-out rows and V-fold cross-validation.
#include "models/neural/pnn/PnnValidation.h"

#include <vector>

#include "foundation/BitSet.h"
#include "models/neural/common/NetworkModel.h"
#include "models/common/NeuralData.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

void PredictPnnRows(ProjectClass* p, const char* prefix, NetworkModel* net, BitSet* rows,
                    double* predictions, double* probabilities)
{
  std::vector<double> values(p->ColumnCount + 1, p->MissingValueCode);
  const int K = net->outputCount > 0 ? net->outputCount : 1;
  std::vector<double> prob(K, 0.0);
  const int n = rows->CountSetBits(0, -1);
  int done = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    done++;
    if (done % 20 == 1 && net->ReportsStatus())
    {
      p->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, done,
                         100.0 * done / n);
      if (p->CheckStop())
        break;
    }
    for (int c = 0; c < p->ColumnCount; c++)
      values[c] = NeuralDataValue(p, r, c);
    const double result = PredictPnn(p, net, values.data(), prob.data(), true);
    predictions[r] = result;
    const int focus = p->LiftGainCategory;
    if (probabilities && result != p->MissingValueCode && focus >= 0 && focus < K)
      probabilities[r] = prob[focus];
  }
}

bool PnnValidateHoldout(ProjectClass* p, const char* prefix, BitSet* rows, BitSet* holdout,
                        bool timeSeries)
{
  BitSet training(*rows);
  for (int r = holdout->NextSetBit(-1); r >= 0; r = holdout->NextSetBit(r))
    training.ClearRange(r, r);
  NetworkModel* net = CreatePnnNetwork(p, &training, &training, false, false);
  if (!net)
    return false;
  if (p->PnnRemoveNeurons && !p->CheckStop())
  {
    // The removal judges this network with a threshold of its own rows;
    // the kept model keeps the threshold of its training probabilities,
    // and the held-out rows are classified with it, as scoring does.
    const double threshold = p->ProbabilityThreshold;
    const double firstCategoryThreshold = p->FirstCategoryThreshold;
    bool improved = false;
    BitSet neurons(net->trainingRows);
    net = RemoveNeuronsAndRetrain(p, net, true, &neurons, &improved, false);
    p->ProbabilityThreshold = threshold;
    p->FirstCategoryThreshold = firstCategoryThreshold;
  }
  if (!p->CheckStop())
  {
    double W = 0;
    net->PnnTestRowsError(net->weights, &net->trainingRows, holdout, &W, nullptr, nullptr,
                          p->ValidationPredictions, p->ValidationProbabilities);
  }
  // The kept network holds the held-out rows as neurons: the recursion over
  // them runs with this one standing in.
  if (timeSeries && !p->CheckStop())
  {
    NetworkModel* kept = p->Network;
    p->Network = net;
    p->ComputeTimeSeriesValidation();
    p->Network = kept;
  }
  (void)prefix;
  delete net;
  return true;
}

bool PnnCrossValidate(ProjectClass* p, const char* prefix, BitSet* training, BitSet* validated,
                      int foldCount)
{
  const int n = training->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(p, "There are too few rows to do cross-validation.\n");
    return false;
  }
  validated->Resize(p->RowCount);
  validated->ClearAll();
  for (int r = 0; r < p->RowCount; r++)
  {
    p->ValidationPredictions[r] = p->MissingValueCode;
    p->ValidationProbabilities[r] = 0;
  }
  CrossValidationFold* folds = nullptr;
  const int count =
      p->CreateCrossValidationFolds(training, &folds, foldCount < n ? foldCount : n, 0);
  bool allBuilt = folds != nullptr;
  // The folds run one after another; the kernel sums of each evaluation use
  // the evaluation workers.
  for (int f = 0; folds && f < count && !p->CheckStop(); f++)
  {
    p->SetStageText("%sFold %d of %d", prefix, f + 1, count);
    BitSet rest(*training);
    for (int r = folds[f].Rows->NextSetBit(-1); r >= 0; r = folds[f].Rows->NextSetBit(r))
      rest.ClearRange(r, r);
    NetworkModel* net = CreatePnnNetwork(p, &rest, &rest, false, false);
    if (!net)
    {
      folds[f].Failed = 1;
      allBuilt = false;
      continue;
    }
    PredictPnnRows(p, prefix, net, folds[f].Rows, p->ValidationPredictions,
                   p->ValidationProbabilities);
    for (int r = folds[f].Rows->NextSetBit(-1); r >= 0; r = folds[f].Rows->NextSetBit(r))
      if (p->ValidationPredictions[r] != p->MissingValueCode)
        validated->SetRange(r, r);
    folds[f].Finished = 1;
    delete net;
  }
  FreeCrossValidationFolds(folds, count);
  return allBuilt;
}
