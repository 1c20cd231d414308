// The diagnostic text dump of a one-hidden-layer perceptron's weights.
#include <cstdio>
#include <string>

#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "models/neural/common/NetworkModel.h"

// Formats the weights of a network with one hidden layer as named text lines, then appends them to
// a file or writes them as its whole content. The model error is computed when rows are given. The
// evaluation counter is reset once printed, so each dump starts a new count even if the write
// fails.
bool NetworkModel::DumpWeights(const char* title, const char* path, bool append, int n,
                               const int* rows)
{
  if (!path || !*path)
    return false;
  std::string text = FormatString("\n -------------  %s  -------------\n\n", title ? title : "");
  if (n > 0)
    text += FormatString("Model error = %lf\n", NeuralVariance(n, rows, nullptr));
  text += FormatString("Num. network evaluations = %d\n\n", evaluationCount);
  evaluationCount = 0;
  const int I = inputCount, H = hidden1Count, O = outputCount;
  auto put = [&](const char* name, double value) {
    text += FormatString("%9s = %10.4lf\n", name, value);
  };
  char name[64];
  for (int j = 0; j < H; j++)
  {
    // Each neuron owns a run of I + 1 weights with its bias last; with 4 inputs, neuron 2 starts
    // at 10 and its bias is at 14.
    const double* run = weights + static_cast<size_t>(j) * (I + 1);
    for (int i = 0; i < I; i++)
    {
      snprintf(name, sizeof(name), "i%d.h%d", i, j);
      put(name, run[i]);
    }
    snprintf(name, sizeof(name), "Bias.h%d", j);
    put(name, run[I]);
  }
  for (int k = 0; k < O; k++)
  {
    const double* run = weights + outputOffset + static_cast<size_t>(k) * (H + 1);
    for (int j = 0; j < H; j++)
    {
      snprintf(name, sizeof(name), "h%d.o%d", j, k);
      put(name, run[j]);
    }
    snprintf(name, sizeof(name), "Bias.o%d", k);
    put(name, run[H]);
  }
  return append ? AppendWholeFile(path, text.data(), text.size())
                : WriteWholeFile(path, text.data(), text.size());
}
