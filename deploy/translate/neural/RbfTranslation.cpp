// C, C++ and SAS translation of RBF networks (model type 11): the neurons'
// centres, widths and output weights become constant tables, and the
// scoring routine starts every output at its bias and adds each neuron's
// response exp(-sum (x - c)^2 / w) times its weight, as the system's
// evaluation does. A classifier turns the outputs into probabilities with
// the network's prior factors and chooses the category; a regression on a
// log-scaled target returns exp(output) + offset.
#include "deploy/translate/neural/RbfTranslation.h"

#include <string>
#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/neural/NetworkTranslation.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/rbf/RbfNetwork.h"
#include "project/ProjectClass.h"

namespace
{

// Writes scoring code for a trained RBF network as text, through the same SourceTranslator and
// shared blocks as the other network translators. Each entry point has BoundRbf check the network
// and bind its inputs, then picks a classifier or a regression writer by the project's target. A
// writer puts out the neuron tables, the inputs and the bias start. It then calls a neuron loop
// writer that leaves its loop open, adds the accumulation lines and closes the loop. Table names
// and dimensions are shared between these steps and have to be changed together.
std::string N17(double x)
{
  return NetworkNumber(x, 17, 26);
}

// A neurons x count table of one neuron vector, one braced row per neuron.
std::vector<std::string> NeuronTable(const RbfNetwork* n, int count,
                                     const std::vector<double> RbfNeuron::*field, bool braces)
{
  // Neurons are stored from index 1, while the generated tables count from 0, so neurons[1]
  // becomes row 0. The member pointer selects the vector, which must hold at least count values.
  // With braces and a count of 1, a value is written as "{v}".
  std::vector<std::string> values;
  for (int i = 1; i <= n->neuronCount; i++)
    for (int j = 0; j < count; j++)
      values.push_back((braces && j == 0 ? "{" : "") + N17((n->neurons[i]->*field)[j]) +
                       (braces && j == count - 1 ? "}" : ""));
  return values;
}

// Returns the network ready for the writers, or null. The writers index neuron tables and read
// outputBias[0], so a network without neurons or with a bias list of the wrong length is refused
// here with the caller's text. A failed binding also gives null but leaves the message untouched.
RbfNetwork* BoundRbf(SourceTranslator& t, char* message, const char* text)
{
  RbfNetwork* n = t.Project->Rbf;
  if (!n || n->outputBias.size() != static_cast<size_t>(n->outputCount) || !n->inputs ||
      n->neuronCount < 1)
  {
    snprintf(message, TranslationMessageSize, "%s", text);
    return nullptr;
  }
  if (!BindNetworkInputs(t.Project, n->inputs, n->inputCount))
    return nullptr;
  for (int j = 0; j < n->inputCount; j++)
    if (!n->inputs[j].Variable)
      return nullptr;
  return n;
}

// ---- C and C++

void WriteRbfTablesC(SourceTranslator& t, const RbfNetwork* n, bool withBias)
{
  // The dimensions are those the neuron loop and the weight lines use as limits. A regression
  // passes false for withBias, because its single bias is written straight into the starting value
  // and a Bias table would have no reader.
  const int M = n->neuronCount, I = n->inputCount, K = n->outputCount;
  WriteCommentBlock(t, " *  Coordinates of neuron centers.\n");
  t.WriteSource("static double PointCenter[%d][%d] = {\n", M, I);
  WriteGatheredValues(t, NeuronTable(n, I, &RbfNeuron::centre, true));
  WriteCommentBlock(t, " *  Neuron spread in each dimension.\n");
  t.WriteSource("static double Spread[%d][%d] = {\n", M, I);
  WriteGatheredValues(t, NeuronTable(n, I, &RbfNeuron::width, true));
  WriteCommentBlock(t, " *  Output weights.\n");
  t.WriteSource("static double Weight[%d][%d] = {\n", M, K);
  WriteGatheredValues(t, NeuronTable(n, K, &RbfNeuron::outputWeights, true));
  if (!withBias)
    return;
  WriteCommentBlock(t, " *  Bias values.\n");
  std::vector<std::string> values;
  for (double b : n->outputBias)
    values.push_back(N17(b));
  t.WriteSource("static double Bias[%d] = {\n", K);
  WriteGatheredValues(t, values);
}

// The loop over the neurons up to the response in dist.
void WriteNeuronLoopC(SourceTranslator& t, const RbfNetwork* n)
{
  WriteCommentBlock(t, " *  Loop through each neuron.\n");
  t.WriteSource("\tfor (nx=0; nx<%d; nx++) {\n", n->neuronCount);
  WriteCommentBlock(
      t, " *  Compute the squared Euclidean distance from the input values and this neuron.\n");
  t.WriteSource("\t\tdist = 0.0;\n");
  t.WriteSource("\t\tfor (i=0; i<%d; i++) {\n", n->inputCount);
  t.WriteSource("\t\t\t/* Distance from neuron center to value on this dimension */\n");
  t.WriteSource("\t\t\tdiff = InputValue[i] - PointCenter[nx][i];\n");
  t.WriteSource("\t\t\t/* Sum scaled distance along each dimension */\n");
  // The spread divides the squared difference directly and is not squared itself: a difference of
  // 2 with a spread of 4 adds 4 / 4 = 1, and exp(-1) gives a response of 0.368. The loop over nx
  // stays open so that the caller can add the response times its weights.
  t.WriteSource("\t\t\tdist += (diff * diff) / Spread[nx][i];\n");
  t.WriteSource("\t\t}\n");
  WriteCommentBlock(t, " *  Apply kernel function.\n");
  t.WriteSource("\t\tdist = exp(-dist);\n");
}

void WriteInputsC(SourceTranslator& t, const RbfNetwork* n)
{
  // No column centres or spreads are handed over, unlike in the PNN translation, so the inputs are
  // scaled by the values of their variables.
  WriteScaledNetworkInputsC(t, n->inputCount, n->inputs, t.Project->RbfMissingValues, nullptr,
                            nullptr);
}

// The predicted variable itself serves as the running sum: it starts at the bias, gains one term
// per neuron and is converted at the end if the target was log-scaled.
bool WriteRbfRegressionC(SourceTranslator& t, const RbfNetwork* n)
{
  const char* P = t.Prefix;
  WriteNetworkRegressionOutput(t);
  WriteRbfTablesC(t, n, false);
  WriteNetworkRoutineHead(t);
  t.WriteSource("\tdouble diff,dist;\n");
  t.WriteSource("\tlong nx,i;\n");
  WriteNetworkMissingStart(t);
  WriteInputsC(t, n);
  WriteCommentBlock(t, " *  Initialize the output to the bias value.\n");
  // A log-scaled target adds its offset after the exponential.
  const double start = n->logTarget == 1 ? n->outputBias[0] : n->outputBias[0] + n->targetOffset;
  // With a bias of 5 and an offset of 2, the sum starts at 7 on a plain scale, which saves a step
  // at the end. With logTarget 1 it starts at 5, since an offset added before the exponential
  // would act as a factor.
  t.WriteSource("\t%sPredictedValue = %s;\n", P, NetworkNumber(start, 17, 26).c_str());
  WriteNeuronLoopC(t, n);
  t.WriteSource("\t\t%sPredictedValue += dist * Weight[nx][0];\n", P);
  t.WriteSource("\t}\n");
  if (n->logTarget == 1)
  {
    WriteCommentBlock(t, " *  Return from the logarithmic scale.\n");
    t.WriteSource("\t%sPredictedValue = exp(%sPredictedValue) + %s;\n", P, P,
                  N17(n->targetOffset).c_str());
  }
  WriteNetworkRoutineEnd(t);
  return true;
}

// Two categories outside the threshold case weigh the probabilities by the
// prior factors, as the system's prediction does.
void WriteTwoCategoryPriorsC(SourceTranslator& t)
{
  // Multiplies and then rescales so that the two values add up to 1 again. Probabilities 0.6 and
  // 0.4 with factors 0.5 and 1.5 become 0.3 and 0.6, then 0.333 and 0.667. A sum of 0 is replaced
  // by 1, which leaves both at 0 instead of dividing by 0.
  t.WriteSource("\t/* Apply the prior factors */\n");
  t.WriteSource("\tsum = 0.0;\n");
  t.WriteSource("\tfor (i=0; i<2; i++) {\n");
  t.WriteSource("\t\tProbVec[i] *= Priors[i];\n");
  t.WriteSource("\t\tsum += ProbVec[i];\n");
  t.WriteSource("\t}\n");
  t.WriteSource("\tif (sum == 0.0) sum = 1.0;\n");
  t.WriteSource("\tfor (i=0; i<2; i++) ProbVec[i] /= sum;\n");
}

// Uses ProbVec twice: first for the raw network outputs, then for the probabilities made from
// them. The steps that follow the neuron loop depend on that order.
bool WriteRbfClassifierC(SourceTranslator& t, const RbfNetwork* n)
{
  ProjectClass* p = t.Project;
  const int C = p->TargetCategoryCount;
  const NetworkCategoryNames names(t);
  WriteNetworkClassOutputs(t, names);
  WriteRbfTablesC(t, n, true);
  const bool threshold = ThresholdCaseHolds(p, C);
  // The threshold decides two categories without the prior factors.
  std::vector<double> priors(n->classWeights);
  // Gives the list exactly one entry per category, as the table writer is told to expect C of
  // them. Missing factors become 1, which changes nothing in a product, and surplus ones are
  // dropped.
  priors.resize(C, 1.0);
  if (!threshold)
    WritePriorsTableC(t, C, priors.data());
  WriteNetworkRoutineHead(t);
  t.WriteSource("\tdouble ProbVec[%d];\n", C);
  // Both forms declare i, which the neuron loop needs. The local sum exists only outside the
  // threshold case, and so the prior step that uses it is written under the same condition.
  if (threshold)
  {
    t.WriteSource("\tdouble diff,dist;\n");
    t.WriteSource("\tlong nx,tclass,i;\n");
  }
  else
  {
    t.WriteSource("\tdouble diff,dist,sum,BestCost;\n");
    t.WriteSource("\tlong nx,tclass;\n");
    t.WriteSource("\tlong BestCat,i,j;\n");
    WriteCostMatrixC(t, C, 12, 16, false);
  }
  WriteNetworkMissingStart(t);
  for (const std::string& name : names.ProbNames)
    t.WriteSource("\t%s = 0.0;\n", name.c_str());
  WriteInputsC(t, n);
  WriteCommentBlock(t, " *  Initialize the outputs to the bias values.\n");
  // ProbVec has one place per target category while this loop runs to the network's outputCount,
  // so outputCount must not exceed the number of categories.
  t.WriteSource("\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] = Bias[tclass];\n",
                n->outputCount);
  WriteNeuronLoopC(t, n);
  WriteCommentBlock(t, " *  Accumulate sum for each target category.\n");
  // Runs inside the open neuron loop after the distance loop has finished, so i can be used again,
  // and dist now holds the neuron's response. The second brace written below closes the neuron
  // loop.
  t.WriteSource("\t\tfor (i=0; i<%d; i++) {\n", n->outputCount);
  WriteCommentBlock(t, " *  Multiply by weight for target category and accumulate sum.\n");
  t.WriteSource("\t\t\tProbVec[i] += Weight[nx][i] * dist;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
  // Must come after the neuron loop and before the prior factors: until then ProbVec holds
  // weighted sums, which can be negative and need not add up to 1.
  WritePosteriorBlockC(t, true, 0, 1);
  if (C == 2 && !threshold)
    WriteTwoCategoryPriorsC(t);
  t.WriteSource("\t/* Transfer probabilities to output variables */\n");
  for (int c = 0; c < C && c < static_cast<int>(names.ProbNames.size()); c++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[c].c_str(), c);
  WriteCategoryDecisionC(t, C, names.Texts);
  WriteNetworkRoutineEnd(t);
  return true;
}

// ---- SAS

void WriteRbfTablesSas(SourceTranslator& t, const RbfNetwork* n, bool withBias)
{
  // The values are written without braces, because SAS fills the two-dimensional arrays row by row
  // from a flat list. Each upper bound is the count less 1, as the arrays start at 0.
  const int M = n->neuronCount, I = n->inputCount, K = n->outputCount;
  char head[120];
  snprintf(head, sizeof(head), "array _PointCenter_[0:%d,0:%d] _temporary_ (", M - 1, I - 1);
  WriteGatheredValues(t, NeuronTable(n, I, &RbfNeuron::centre, false), head, true);
  WriteCommentBlock(t, " *  Neuron spread in each dimension.\n");
  snprintf(head, sizeof(head), "array _Spread_[0:%d,0:%d] _temporary_ (", M - 1, I - 1);
  WriteGatheredValues(t, NeuronTable(n, I, &RbfNeuron::width, false), head, true);
  WriteCommentBlock(t, " *  Output weights.\n");
  snprintf(head, sizeof(head), "array _Weight_[0:%d,0:%d] _temporary_ (", M - 1, K - 1);
  WriteGatheredValues(t, NeuronTable(n, K, &RbfNeuron::outputWeights, false), head, true);
  if (!withBias)
    return;
  WriteCommentBlock(t, " *  Bias values.\n");
  std::vector<std::string> values;
  for (double b : n->outputBias)
    values.push_back(N17(b));
  snprintf(head, sizeof(head), "array _Bias_[0:%d] _temporary_ (", K - 1);
  WriteGatheredValues(t, values, head, true);
}

// Mirrors WriteNeuronLoopC, including the division by the unsquared spread, and likewise leaves
// the "end;" of the neuron loop to the caller.
void WriteNeuronLoopSas(SourceTranslator& t, const RbfNetwork* n)
{
  WriteCommentBlock(t, " *  Loop through each neuron.\n");
  t.WriteSource("\tdo _nx_=0 to %d;\n", n->neuronCount - 1);
  WriteCommentBlock(
      t, " *  Compute the squared Euclidean distance from the input values and this neuron.\n");
  t.WriteSource("\t\t_dist_ = 0.0;\n");
  t.WriteSource("\t\tdo _i_ = 0 to %d;\n", n->inputCount - 1);
  t.WriteSource("\t\t\t/* Distance from neuron center to value on this dimension */\n");
  t.WriteSource("\t\t\t_diff_ = _InputValue_[_i_] - _PointCenter_[_nx_,_i_];\n");
  t.WriteSource("\t\t\t/* Sum scaled distance along each dimension */\n");
  t.WriteSource("\t\t\t_dist_ = _dist_ + (_diff_ * _diff_) / _Spread_[_nx_,_i_];\n");
  t.WriteSource("\t\tend;\n");
  WriteCommentBlock(t, " *  Apply kernel function.\n");
  t.WriteSource("\t\t_dist_ = exp(-_dist_);\n");
}

// The model type number that WriteInputLayerSas is given for this kind of network; the PNN
// translation passes 10 in the same place.
const int KindRbf = 11;

bool WriteRbfRegressionSas(SourceTranslator& t, const RbfNetwork* n)
{
  const char* P = t.Prefix;
  WriteSasEntryPoint(t);
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", n->inputCount - 1);
  WriteRbfTablesSas(t, n, false);
  WriteNetworkMissingStartSas(t, nullptr);
  WriteInputLayerSas(t, KindRbf, n->inputCount, n->inputs, 0.0, 1.0, t.Project->RbfMissingValues,
                     false);
  WriteCommentBlock(t, " *  Initialize the output to the bias value.\n");
  // The same choice as in the C routine: the offset joins the bias at once on a plain scale and
  // waits for the exponential on a logarithmic one.
  const double start = n->logTarget == 1 ? n->outputBias[0] : n->outputBias[0] + n->targetOffset;
  t.WriteSource("\t%s_PredictedValue_ = %s;\n", P, N17(start).c_str());
  WriteNeuronLoopSas(t, n);
  t.WriteSource("\t\t%s_PredictedValue_ = %s_PredictedValue_ + _dist_ * _Weight_[_nx_,0];\n", P,
                P);
  t.WriteSource("\tend;\n");
  if (n->logTarget == 1)
  {
    WriteCommentBlock(t, " *  Return from the logarithmic scale.\n");
    t.WriteSource("\t%s_PredictedValue_ = exp(%s_PredictedValue_) + %s;\n", P, P,
                  N17(n->targetOffset).c_str());
  }
  WriteNetworkRoutineEndSas(t);
  return true;
}

// Takes the steps in the same order as WriteRbfClassifierC, but writes the priors table in the
// threshold case too.
bool WriteRbfClassifierSas(SourceTranslator& t, const RbfNetwork* n)
{
  ProjectClass* p = t.Project;
  const int C = p->TargetCategoryCount;
  const NetworkCategoryNames names(t);
  WriteSasEntryPoint(t);
  WriteNetworkProbabilityHeaderSas(t, names);
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", n->inputCount - 1);
  t.WriteSource("\tarray _ProbVec_[0:%d] _temporary_;\n", C - 1);
  WriteRbfTablesSas(t, n, true);
  std::vector<double> priors(n->classWeights);
  priors.resize(C, 1.0);
  WritePriorsTableSas(t, C, priors.data());
  const bool threshold = ThresholdCaseHolds(p, C);
  if (!threshold)
    WriteCostMatrixSas(t, C);
  WriteNetworkMissingStartSas(t, &names);
  WriteInputLayerSas(t, KindRbf, n->inputCount, n->inputs, 0.0, 1.0, p->RbfMissingValues, false);
  WriteCommentBlock(t, " *  Initialize the outputs to the bias values.\n");
  // Besides adding the bias, this clears the values of the record before, which SAS keeps in a
  // temporary array from one observation to the next.
  t.WriteSource("\tdo _tclass_=0 to %d;\n", n->outputCount - 1);
  t.WriteSource("\t\t_ProbVec_[_tclass_] = _Bias_[_tclass_];\n");
  t.WriteSource("\tend;\n");
  WriteNeuronLoopSas(t, n);
  WriteCommentBlock(t, " *  Accumulate sum for each target category.\n");
  t.WriteSource("\t\tdo _i_ = 0 to %d;\n", n->outputCount - 1);
  WriteCommentBlock(t, " *  Multiply by weight for target category and accumulate sum.\n");
  t.WriteSource("\t\t\t_ProbVec_[_i_] = _ProbVec_[_i_] + _Weight_[_nx_,_i_] * _dist_;\n");
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\tend;\n");
  WritePosteriorBlockSas(t);
  if (C == 2 && !threshold)
  {
    t.WriteSource("\t/* Apply the prior factors */\n");
    // The sum is taken from both products before either probability is overwritten; otherwise the
    // second division would use a changed first value.
    t.WriteSource("\t_sum_ = _ProbVec_[0] * _Priors_[0] + _ProbVec_[1] * _Priors_[1];\n");
    t.WriteSource("\tif (_sum_ EQ 0.0) then _sum_ = 1.0;\n");
    t.WriteSource("\t_ProbVec_[0] = _ProbVec_[0] * _Priors_[0] / _sum_;\n");
    t.WriteSource("\t_ProbVec_[1] = _ProbVec_[1] * _Priors_[1] / _sum_;\n");
  }
  t.WriteSource("\t/* Transfer probabilities to output variables */\n");
  for (int c = 0; c < C && c < static_cast<int>(names.ProbNames.size()); c++)
    t.WriteSource("\t%s = _ProbVec_[%d];\n", names.ProbNames[c].c_str(), c);
  WriteCategoryDecisionSas(t, C, names.Texts);
  WriteNetworkRoutineEndSas(t);
  return true;
}

} // namespace

// The writer is chosen by the project's target, whereas the PNN translators ask the network
// itself.
bool TranslateRbfC(SourceTranslator& t, char* message, int)
{
  RbfNetwork* n = BoundRbf(t, message, "A RBF neural network model has not been generated.");
  if (!n)
    return false;
  return t.Project->TargetIsCategorical ? WriteRbfClassifierC(t, n) : WriteRbfRegressionC(t, n);
}

bool TranslateRbfSas(SourceTranslator& t, char* message, int)
{
  RbfNetwork* n = BoundRbf(t, message, "A RBF network model has not been generated.");
  if (!n)
    return false;
  return t.Project->TargetIsCategorical ? WriteRbfClassifierSas(t, n)
                                        : WriteRbfRegressionSas(t, n);
}

void InstallRbfTranslators()
{
  // Both pointers are set together, so the C and SAS translations of this model type become
  // available at the same time.
  ModelRegistration* rbf = EditModelRegistration(MODEL_RBF);
  rbf->TranslateSource = TranslateRbfC;
  rbf->TranslateSas = TranslateRbfSas;
}
