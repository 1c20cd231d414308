// The construction of a kind-2 RBF network: neurons with one radius each,
// placed per target category, added where a row of a category lies outside
// every radius of that category, and moved by k-means within the category;
// with it the rows' smallest squared distances to the centres and the
// construction's empty closing step.
#include <cmath>
#include <vector>

#include <newmat/newmat.h>

#include "foundation/KMeansTransfer.h"
#include "foundation/MatrixHelpers.h"
#include "models/neural/rbf/RbfNetwork.h"
#include "project/ProjectClass.h"

namespace
{

double SquaredDistance(const double* a, const std::vector<double>& b)
{
  double d = 0;
  for (size_t j = 0; j < b.size(); j++)
    d += (a[j] - b[j]) * (a[j] - b[j]);
  return d;
}

double Distance(const double* a, const std::vector<double>& b)
{
  return std::sqrt(SquaredDistance(a, b));
}

} // namespace

int RbfNetwork::ConstructRadius(const RbfTrainingData& data, const std::vector<int>& categories)
{
  const int p = data.rows, n = data.inputs, k = data.outputs;
  auto activity = [&](const char* text) {
    if (project)
      project->SetActivityText("%s", text);
  };
  auto stopped = [&]() { return project && project->CheckStop(); };
  for (RbfNeuron* neuron : neurons)
    delete neuron;
  neurons.assign(1, nullptr);
  neuronCount = 0;
  kernelKind = 2;
  inputCount = n;
  outputCount = k;
  auto add = [&](const std::vector<double>& centre, int category) {
    RbfNeuron* neuron = new RbfNeuron();
    neuron->Init(n, k);
    neuron->centre = centre;
    neuron->category = category;
    neurons.push_back(neuron);
    neuronCount++;
  };

  // A neuron per category at the weighted mean of its rows.
  int categoryCount = 0;
  for (int r = 0; r < p; r++)
    if (categories[r] >= categoryCount)
      categoryCount = categories[r] + 1;
  for (int c = 0; c < categoryCount && neuronCount < maxNeurons; c++)
  {
    std::vector<double> mean(n, 0.0);
    double weight = 0;
    for (int r = 0; r < p; r++)
      if (categories[r] == c && data.weights[r] > 0)
      {
        weight += data.weights[r];
        for (int j = 0; j < n; j++)
          mean[j] += data.weights[r] * data.Row(r)[j];
      }
    if (weight <= 0)
      continue;
    for (double& m : mean)
      m /= weight;
    add(mean, c);
  }
  if (neuronCount == 0)
    return 0;

  // Each radius half the distance to the nearest centre of another
  // category (maxRadius when no other category has one); the widths hold
  // the same response in kind-1 form.
  auto computeRadii = [&]() {
    activity("Computing neuron widths");
    for (int i = 1; i <= neuronCount; i++)
    {
      RbfNeuron* a = neurons[i];
      double nearest = -1;
      for (int m = 1; m <= neuronCount; m++)
      {
        const RbfNeuron* b = neurons[m];
        if (b->category == a->category)
          continue;
        const double d = Distance(a->centre.data(), b->centre);
        if (nearest < 0 || d < nearest)
          nearest = d;
      }
      a->radius = nearest < 0 ? maxRadius : nearest / 2;
      if (a->radius < minRadius / 4)
        a->radius = minRadius / 4;
      a->width.assign(n, 2 * a->radius);
    }
  };
  computeRadii();

  while (neuronCount < maxNeurons && !stopped())
  {
    // The first row outside every radius of its own category.
    int outside = -1;
    for (int r = 0; r < p && outside < 0; r++)
    {
      const int c = categories[r];
      if (c < 0)
        continue;
      bool covered = false;
      for (int i = 1; i <= neuronCount && !covered; i++)
        covered = neurons[i]->category == c &&
                  Distance(data.Row(r), neurons[i]->centre) <= neurons[i]->radius;
      if (!covered)
        outside = r;
    }
    if (outside < 0)
      break;
    activity("Adding neuron");
    const int c = categories[outside];
    add(std::vector<double>(data.Row(outside), data.Row(outside) + n), c);

    activity("Optimizing neuron positions");
    std::vector<int> members, rowsOfCategory;
    for (int i = 1; i <= neuronCount; i++)
      if (neurons[i]->category == c)
        members.push_back(i);
    for (int r = 0; r < p; r++)
      if (categories[r] == c)
        rowsOfCategory.push_back(r);
    const int M = static_cast<int>(rowsOfCategory.size()), K = static_cast<int>(members.size());
    if (M > K)
    {
      try
      {
        NEWMAT::Matrix rowsMatrix(M, n), centres(K, n);
        NEWMAT::ColumnVector IC1(M), NC(K);
        for (int m = 0; m < M; m++)
          for (int j = 0; j < n; j++)
            rowsMatrix(m + 1, j + 1) = data.Row(rowsOfCategory[m])[j];
        for (int m = 0; m < K; m++)
          for (int j = 0; j < n; j++)
            centres(m + 1, j + 1) = neurons[members[m]]->centre[j];
        if (KmnsCluster(n, M, K, 100, rowsMatrix, IC1, centres, NC) >= 0)
          for (int m = 0; m < K; m++)
            for (int j = 0; j < n; j++)
              neurons[members[m]]->centre[j] = centres(m + 1, j + 1);
      }
      catch (...)
      {
        // The centres stay where they were.
      }
    }
    computeRadii();
  }

  // Output weights and biases by least squares on the responses and a
  // column of ones.
  activity("Computing optimal neuron weights");
  const int m = neuronCount;
  try
  {
    NEWMAT::Matrix H(p, m + 1), Y(p, k);
    for (int r = 0; r < p; r++)
    {
      for (int i = 1; i <= m; i++)
      {
        const double d = Distance(data.Row(r), neurons[i]->centre);
        H(r + 1, i) = exp(-d * d / (2 * neurons[i]->radius));
      }
      H(r + 1, m + 1) = 1.0;
      for (int o = 0; o < k; o++)
        Y(r + 1, o + 1) = data.y[static_cast<size_t>(r) * k + o];
    }
    NEWMAT::Matrix W = PseudoInverse(H) * Y;
    for (int i = 1; i <= m; i++)
      for (int o = 0; o < k; o++)
        neurons[i]->outputWeights[o] = W(i, o + 1);
    outputBias.assign(k, 0.0);
    for (int o = 0; o < k; o++)
      outputBias[o] = W(m + 1, o + 1);
  }
  catch (...)
  {
    activity("");
    return 0;
  }
  activity("");
  return neuronCount;
}

void RbfNetwork::NearestCentreDistances(const RbfTrainingData& data, double* distances) const
{
  for (int r = 0; r < data.rows; r++)
  {
    double nearest = HUGE_VAL;
    for (int i = 1; i <= neuronCount; i++)
    {
      const double d = SquaredDistance(data.Row(r), neurons[i]->centre);
      if (d < nearest)
        nearest = d;
    }
    distances[r] = nearest;
  }
}

void RbfNetwork::FinishRadiusConstruction()
{
  // The kind-2 construction keeps its work in its own locals, so nothing is
  // left to release or settle after it.
}
