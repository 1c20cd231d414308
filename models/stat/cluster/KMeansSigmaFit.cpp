// The Gaussian sigma widths of a K-Means model (and optionally its centre
// weights), fitted by nonlinear least squares to the training rows'
// probability errors. Predictions use the nearest cluster only; the fitted
// values are stored with the model and reported.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/BitSet.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/cluster/KMeansModel.h"
#include "nlsq/solver/WeskoRegression.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// User data of the residual function.
struct SigmaFitContext
{
  ProjectClass* Project;        // the project (borrowed)
  KMeansModel* Model;           // the model whose sigmas are fitted
  std::vector<int> Rows;        // training rows in order
  NEWMAT::RowVector Work;       // prepared term row
  std::vector<double> Probabilities; // one per target category
  std::vector<double> Values;   // one per data column
};

// Copies the parameters into the sigmas and the free centre weights.
void StoreParameters(KMeansModel* model, const double* params)
{
  int p = 0;
  for (int i = 0; i < model->SigmaCount; i++)
    model->Sigmas[i] = params[p++];
  if (!model->OptimizeCenterWeights)
    return;
  for (int c = 0; c < model->CategoryCount; c++)
  {
    KMeansCategoryClusters& cat = model->Categories[c];
    if (!cat.CentreWeights)
      continue;
    for (int k = 0; k < cat.Centres.Nrows(); k++)
      if (k != cat.FixedCluster)
        cat.CentreWeights[k] = params[p++];
  }
}

int GaussianSigmaResiduals(void* userData, int iteration, int, int nParams, int nObs, void*,
                           double* params, double* residuals)
{
  SigmaFitContext* fit = static_cast<SigmaFitContext*>(userData);
  ProjectClass* project = fit->Project;
  KMeansModel* model = fit->Model;
  for (int i = 0; i < nParams; i++)
    if (params[i] < 1e-30)
      return -1;
  StoreParameters(model, params);
  const int categories = model->CategoryCount;
  bool failed = false;
  double sumSquares = 0;
  for (int i = 0; i < nObs; i++)
  {
    const int r = fit->Rows[i];
    ReadKMeansRow(project, r, fit->Values.data());
    double predicted = PredictKMeans(project, model, fit->Values.data(), fit->Probabilities.data(),
                                     &fit->Work, nullptr);
    if (predicted == project->MissingValueCode)
    {
      failed = true;
      break;
    }
    const double w = project->RowWeight(r);
    const int actual = static_cast<int>(project->GetTargetValue(r));
    double sum = 0;
    for (int j = 0; j < categories; j++)
    {
      double e = j == actual ? 1.0 - fit->Probabilities[j] : fit->Probabilities[j];
      sum += std::fabs(e);
      sumSquares += w * e * e;
    }
    residuals[i] = w * sum / categories;
  }
  if (IsStatusThread(project) &&
      project->SetActivityText("Optimizing %d Sigma values. Iteration = %d, Residual SS = %.4le",
                               nParams, iteration, sumSquares))
    return 1;
  if (project->Status && project->Status->IsStopped())
    return 1;
  return failed ? -1 : 0;
}

} // namespace

bool OptimizeGaussianSigmas(ProjectClass* project, KMeansModel* model, const BitSet* rows)
{
  const bool status = IsStatusThread(project);
  if (status)
    project->SetStepText("Computing optimal Gaussian Sigma widths");
  SigmaFitContext fit;
  fit.Project = project;
  fit.Model = model;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    fit.Rows.push_back(r);
  fit.Work.ReSize(model->TermCount);
  fit.Probabilities.assign(model->CategoryCount > 0 ? model->CategoryCount : 1, 0.0);
  fit.Values.assign(project->ColumnCount > 0 ? project->ColumnCount : 1, 0.0);

  // With centre weights: each category's heaviest cluster stays fixed and
  // the weights are scaled by it.
  int count = model->SigmaCount;
  if (model->OptimizeCenterWeights)
    for (int c = 0; c < model->CategoryCount; c++)
    {
      KMeansCategoryClusters& cat = model->Categories[c];
      const int clusters = cat.Centres.Nrows();
      if (!cat.CentreWeights || clusters == 0)
        continue;
      int heaviest = 0;
      for (int k = 1; k < clusters; k++)
        if (cat.CentreWeights[k] > cat.CentreWeights[heaviest])
          heaviest = k;
      cat.FixedCluster = heaviest;
      const double largest = cat.CentreWeights[heaviest];
      for (int k = 0; k < clusters && largest > 0; k++)
        cat.CentreWeights[k] /= largest;
      count += clusters - 1;
    }
  std::vector<double> params(count > 0 ? count : 1, 1.0);

  int result = -1;
  if (!fit.Rows.empty() && count > 0)
  {
    WeskoRegression solver;
    solver.SetMaxIterations(400);
    solver.SetTolerance(1e-7);
    result = solver.FitParameters(&fit, model->TermCount, count, static_cast<int>(fit.Rows.size()),
                                  params.data(), nullptr, nullptr, nullptr, GaussianSigmaResiduals,
                                  nullptr);
  }
  if (result < 1)
  {
    model->Gaussian = false;
    ReportPrintf(project, "The optimization was unable to compute Gaussian sigma values.  Simple "
                          "nearest-cluster will be used.\n");
  }
  else
    StoreParameters(model, params.data());
  if (status)
  {
    project->SetStepText("%s", "");
    project->SetActivityText("%s", "");
  }
  return true;
}
