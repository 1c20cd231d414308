// The perceptron's own report sections and files: the architecture table,
// the training statistics, the neuron weight file, and the permutation
// importance of the predictors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "foundation/MersenneRandom.h"
#include "foundation/NumberFormat.h"
#include "foundation/WholeFileOutput.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"

namespace
{

// Finds the smallest and largest of n weights in one pass, starting both from the first element.
// With n = 0 both come out as 0 and the array is not read. For -0.5, 2 and 1 the result is low
// -0.5 and high 2.
void MinMax(const double* w, int n, double* low, double* high)
{
  *low = n > 0 ? w[0] : 0;
  *high = *low;
  for (int i = 1; i < n; i++)
  {
    if (w[i] < *low)
      *low = w[i];
    if (w[i] > *high)
      *high = w[i];
  }
}

// A text as a double-quoted CSV field with inner quotes doubled.
std::string Quoted(const char* text)
{
  std::string out = "\"";
  for (const char* c = text; *c; c++)
  {
    // An inner quote is written twice, so a 5" pipe becomes "5"" pipe" in the file, and a comma in
    // a variable name stays inside its field.
    if (*c == '"')
      out += '"';
    out += *c;
  }
  return out + "\"";
}

void PhaseLine(ProjectClass* p, const char* label, double seconds, int evaluations, double error)
{
  // A phase with no evaluations counted gets no line, so the statistics table lists just the
  // methods that did some work.
  if (evaluations <= 0)
    return;
  char time[64], count[32];
  FormatHoursMinutesSeconds(seconds, time, sizeof(time), 1);
  FormatIntegerThousands(evaluations, count, 1, 20);
  ReportPrintf(p, "%s%11s  %14s  %11.4le\n", label, time, count, error);
}

} // namespace

// Prints a row per layer with the range of the weights that feed it. The weights lie in one array:
// a layer starts at its own offset, and a neuron owns a run of one weight per input plus the bias.
// With 4 inputs and 3 neurons the first hidden layer spans 3 * 5 = 15 values.
void WriteNetworkArchitecture(ProjectClass* p, NetworkModel* net)
{
  const int I = net->inputCount, H1 = net->hidden1Count, H2 = net->hidden2Count,
            O = net->outputCount;
  // WriteNeuronWeightFile makes the same test for a second hidden layer. The two must agree, or
  // the table and the file would describe different networks.
  const bool two = net->hiddenLayers == 2 && H2 >= 1;
  double low, high;
  ReportPrintf(p, "\n  ---  Neural Network Architecture  ---\n\n");
  ReportPrintf(p, "    Layer   Neurons  Activation  Min. Weight  Max. Weight\n");
  ReportPrintf(p, "  --------  -------  ----------  -----------  -----------\n");
  ReportPrintf(p, "     Input  %5d    Passthru\n", I);
  MinMax(net->weights + net->hidden1Offset, H1 * (I + 1), &low, &high);
  ReportPrintf(p, "  Hidden 1  %5d    %-10s  %11.3le  %11.3le\n", H1,
               ActivationName(net->hidden1Activation), low, high);
  if (two)
  {
    MinMax(net->weights + net->hidden2Offset, H2 * (H1 + 1), &low, &high);
    ReportPrintf(p, "  Hidden 2  %5d    %-10s  %11.3le  %11.3le\n", H2,
                 ActivationName(net->hidden2Activation), low, high);
  }
  // The output layer reads from the last hidden layer. With H1 = 6 and H2 = 3 an output neuron has
  // 4 weights; without the second layer it has 7.
  const int HL = two ? H2 : H1;
  MinMax(net->weights + net->outputOffset, O * (HL + 1), &low, &high);
  ReportPrintf(p, "    Output  %5d    %-10s  %11.3le  %11.3le\n", O,
               ActivationName(net->outputActivation), low, high);
}

// Writes the weights as CSV, a line per connection, layer by layer. The ok flag guards the loops,
// so the first failed fprintf ends the writing and the file is abandoned. Failures to create or
// write go to the report and to FailedOutputMessage; a path refused for naming an input returns
// before anything is opened.
void WriteNeuronWeightFile(ProjectClass* p, NetworkModel* net, const char* path)
{
  if (RefuseOutputNamedAsInput(p, path, "neuron weight file"))
    return;
  WholeFileOutput output;
  FILE* f = output.Open(path) ? output.Stream() : nullptr;
  if (!f)
  {
    ReportPrintf(p, "\nError--> Unable to create neuron weight file: %s\n\n", path);
    snprintf(p->FailedOutputMessage, sizeof(p->FailedOutputMessage),
             "Unable to create neuron weight file: %s", path);
    return;
  }
  const int I = net->inputCount, H1 = net->hidden1Count, H2 = net->hidden2Count,
            O = net->outputCount;
  const bool two = net->hiddenLayers == 2 && H2 >= 1;
  bool ok = fprintf(f, "Layer,Neuron,Input,Offset,Weight,Function\n") > 0;
  const char* a1 = ActivationName(net->hidden1Activation);
  for (int j = 0; j < H1 && ok; j++)
  {
    const double* run = net->weights + net->hidden1Offset + (size_t)j * (I + 1);
    for (int i = 0; i < I && ok; i++)
    {
      const ModelInput& in = net->inputs[i];
      const VarClass* v = in.Variable;
      char name[260] = "";
      // A negative category code marks an input that carries the variable's own value. Other codes
      // mark the indicator of one category, written with offset 0 and its weight as it stands.
      if (in.CategoryCode < 0)
      {
        if (v)
          v->GetName(name, sizeof(name), false);
        // Dividing the weight by the half range, with the centre as offset, lets the line be
        // applied to raw data as (x - Offset) * Weight. With centre 50, half range 10 and weight 2
        // the line holds 50 and 0.2, and x = 60 gives 2. A half range of 0 counts as 1 to avoid
        // dividing by zero.
        const double half = v && v->HalfRange != 0 ? v->HalfRange : 1;
        ok = fprintf(f, "1,N[1.%d],%s,%.7lf,%.7lf,%s\n", j + 1, Quoted(name).c_str(),
                     v ? v->Centre : 0, run[i] / half, a1) > 0;
      }
      else
      {
        if (v)
          v->GetNameWithCategory(in.CategoryCode, name, sizeof(name), false, false);
        ok = fprintf(f, "1,N[1.%d],%s,0.0,%.7lf,%s\n", j + 1, Quoted(name).c_str(), run[i], a1) >
             0;
      }
    }
    // The last value of the run is the bias, written as an input named 1.0.
    ok = ok && fprintf(f, "1,N[1.%d],\"1.0\",0.0,%.7lf,%s\n", j + 1, run[I], a1) > 0;
  }
  if (two)
  {
    const char* a2 = ActivationName(net->hidden2Activation);
    for (int s = 0; s < H2 && ok; s++)
    {
      const double* run = net->weights + net->hidden2Offset + (size_t)s * (H1 + 1);
      for (int i = 0; i < H1 && ok; i++)
        ok = fprintf(f, "2,N[2.%d],\"N[1.%d]\",0.0,%.7lf,%s\n", s + 1, i + 1, run[i], a2) > 0;
      ok = ok && fprintf(f, "2,N[2.%d],\"1.0\",0.0,%.7lf,%s\n", s + 1, run[H1], a2) > 0;
    }
  }
  // The output layer is numbered after the hidden ones: 3 with two of them, 2 with one. L - 1 is
  // then the layer its inputs come from.
  const int L = (two ? 2 : 1) + 1, HL = two ? H2 : H1;
  const char* ao = ActivationName(net->outputActivation);
  for (int k = 0; k < O && ok; k++)
  {
    const double* run = net->weights + net->outputOffset + (size_t)k * (HL + 1);
    for (int i = 0; i < HL && ok; i++)
      ok = fprintf(f, "%d,N[%d.%d],\"N[%d.%d]\",0.0,%.7lf,%s\n", L, L, k + 1, L - 1, i + 1, run[i],
                   ao) > 0;
    ok = ok && fprintf(f, "%d,N[%d.%d],\"1.0\",0.0,%.7lf,%s\n", L, L, k + 1, run[HL], ao) > 0;
  }
  if (!ok)
    output.Abandon();
  // Commit stands first so that it is called even after a failed write. Its own result counts too,
  // since completing the file can fail after the writes succeeded.
  ok = output.Commit() && ok;
  if (!ok)
  {
    ReportPrintf(p, "\nError--> Unable to write neuron weight file: %s\n\n", path);
    snprintf(p->FailedOutputMessage, sizeof(p->FailedOutputMessage),
             "Unable to write neuron weight file: %s", path);
  }
}

void WriteTrainingStatistics(ProjectClass* p, NetworkModel* net)
{
  ReportPrintf(p, "\n ------- Training Statistics -------\n\n");
  ReportPrintf(p, "        Process             Time       Evaluations      Error\n");
  ReportPrintf(p, "----------------------  ------------  -------------  -----------\n");
  PhaseLine(p, "Starting parameters     ", net->startSeconds, net->startEvaluations, net->startError);
  PhaseLine(p, "Brent's refinement      ", net->brentSeconds, net->brentEvaluations, net->brentError);
  PhaseLine(p, "Differential evolution  ", net->deSeconds, net->deEvaluations, net->deError);
  PhaseLine(p, "Enhanced Diff. Ev.      ", net->edeSeconds, net->edeEvaluations, net->edeError);
  PhaseLine(p, "Conjugate gradient      ", net->cgSeconds, net->cgEvaluations, net->cgError);
}

double NeuralPermutedError(ProjectClass* p, NetworkModel* net, VarClass* variable, int n,
                           const int* list, const int* permuted)
{
  return PermutedRowsError(
      p,
      [net](ProjectClass* project, const double* values, double* probabilities) {
        return PredictNeuralNetwork(project, net, values, probabilities);
      },
      p->MlpMissingValues, variable, n, list, permuted);
}

// Weighted mean error over the listed rows while one variable takes its values from other rows.
// Row list[i] supplies the target, the weight and the other predictors; permuted[i] supplies the
// chosen variable alone, which breaks its link to the target. With a null variable nothing is
// permuted.
double PermutedRowsError(ProjectClass* p, const NetworkRowPredictor& predict, int mode,
                         VarClass* variable, int n, const int* list, const int* permuted)
{
  std::vector<double> values(p->ColumnCount + 1, p->MissingValueCode);
  const int K = p->TargetCategoryCount > 0 ? p->TargetCategoryCount : 1;
  std::vector<double> prob(K);
  double E = 0, W = 0;
  for (int i = 0; i < n; i++)
  {
    if (i % 100 == 0)
      p->SetActivityText("Predicting value for rows (%.0lf%%)", 100.0 * i / (n > 0 ? n : 1));
    const int r = list[i];
    bool skip = false;
    for (VarClass* v = p->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2)
        continue;
      const int source = v == variable ? permuted[i] : r;
      double x = NeuralDataValue(p, source, v->Column);
      if (x == p->MissingValueCode)
      {
        // The surrogate is looked up in the row the value came from, which for the permuted
        // variable is the other row. In modes other than 1 and 2 the row is left out and adds
        // neither error nor weight.
        if (mode == 1)
          x = v->DefaultValue;
        else if (mode == 2)
          x = p->GetSurrogateValue(source, v, true);
        else
          skip = true;
      }
      values[v->Column] = x;
    }
    if (skip)
      continue;
    const double w = p->GetCategoryRowWeight(r);
    const double y = p->GetTargetValue(r);
    W += w;
    if (p->TargetIsCategorical)
    {
      predict(p, values.data(), prob.data());
      const int t = static_cast<int>(y);
      for (int k = 0; k < K; k++)
      {
        // The squared distance between the probabilities and the 0/1 target vector. For target 1
        // and probabilities 0.2, 0.7 and 0.1 the row adds w * (0.04 + 0.09 + 0.01) = 0.14 * w.
        const double d = (k == t ? 1.0 : 0.0) - prob[k];
        E += w * d * d;
      }
    }
    else
    {
      const double prediction = predict(p, values.data(), nullptr);
      if (prediction != p->MissingValueCode)
        E += w * (y - prediction) * (y - prediction);
    }
  }
  return E / (W > 0 ? W : 1);
}

void ComputeNeuralImportance(ProjectClass* p, NetworkModel* net, BitSet* rows)
{
  ComputePermutationImportance(p, rows, [p, net](VarClass* v, int n, const int* list,
                                                 const int* permuted) {
    return NeuralPermutedError(p, net, v, n, list, permuted);
  });
}
