// SAS scoring code of a multilayer perceptron.
//
// Arrays are DATA-step temporary arrays ("array ... _temporary_"): the DATA
// step has no "declare" statement; scalars need no declaration. The SAS
// logistic is computed exactly, without the lookup table of the C code.
#include "deploy/translate/neural/MlpTranslation.h"

#include <string>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/neural/NetworkTranslation.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/common/NetworkModel.h"
#include "project/ProjectClass.h"

namespace
{

// The model kind the shared SAS input layer scales by centre and half range.
const int KindPerceptron = 9;

// Writes all weights as one flat constant array with index 0 first, so the offsets used for the C
// layout can be used unchanged. The layers later find their weights by position alone, so the
// order must stay that of network->weights.
void WriteWeightTableSas(SourceTranslator& t, const NetworkModel* network)
{
  // SAS array bounds are inclusive, hence weightCount - 1. Elements of a temporary array are
  // retained across DATA step iterations, so the initial values listed here serve every record.
  t.WriteSource("\tarray _WeightVec_[0:%d] _temporary_ (\n\t\t", network->weightCount - 1);
  for (int i = 0; i < network->weightCount; i++)
  {
    // Three weights go on a line: with 7 weights, breaks come before indices 3 and 6. The test i >
    // 0 avoids an empty first line.
    if (i > 0 && i % 3 == 0)
      t.WriteSource("\n\t\t");
    // Sixteen decimals in exponent form give 17 significant digits, enough to reproduce a double
    // exactly. The last value gets no comma because the closing parenthesis follows.
    t.WriteSource(i + 1 < network->weightCount ? "%.16le," : "%.16le", network->weights[i]);
  }
  t.WriteSource(");\n");
}

// One neuron: the dot product of `source` with its k weights from `offset`
// (+ k*_i_ when strided) into `target` through the activation.
void WriteNeuronSas(SourceTranslator& t, int indent, const std::string& target, const char* source,
                    int k, int activation, int offset, bool strided)
{
  const std::string I(indent < 1 ? 1 : indent, '\t');
  const char* in = I.c_str();
  t.WriteSource("%s_sum_ = 0.0;\n", in);
  // The start index is written in its shortest form, leaving out a zero offset or an absent
  // stride. With offset 20 and k 5, a strided neuron gets "_wvx_ = 20 + 5*_i_", so neuron 2 reads
  // weights 30 to 34.
  if (offset != 0 && strided)
    t.WriteSource("%s_wvx_ = %d + %d*_i_;\n", in, offset, k);
  else if (offset != 0)
    t.WriteSource("%s_wvx_ = %d;\n", in, offset);
  else if (strided)
    t.WriteSource("%s_wvx_ = %d*_i_;\n", in, k);
  else
    t.WriteSource("%s_wvx_ = 0;\n", in);
  // The inner loop counts with _j_ because the caller's loop over neurons already uses _i_;
  // sharing one counter would break both loops.
  t.WriteSource("%sdo _j_ = 0 to %d;\n", in, k - 1);
  t.WriteSource("%s\t_sum_ = _sum_ + %s[_j_] * _WeightVec_[_wvx_ + _j_];\n", in, source);
  t.WriteSource("%send;\n", in);
  const char* out = target.c_str();
  switch (activation)
  {
  case ACTIVATION_LINEAR:
    t.WriteSource("%s%s = _sum_;\n", in, out);
    break;
  case ACTIVATION_LOGISTIC:
    t.WriteSource("%s%s = 1.0 / (1.0 + exp(-_sum_));\n", in, out);
    break;
  case ACTIVATION_SOFTMAX:
    // The cap keeps exp within the range of a double: exp(400) is about 5e173, which leaves room
    // to add up many outputs. Only the exponential is written here; the division by the sum comes
    // in WriteMlpPosteriorSas.
    t.WriteSource("%sif (_sum_ > 400.0) then _sum_ = 400.0;\n", in);
    t.WriteSource("%s%s = exp(_sum_);\n", in, out);
    break;
  // The ReLU variants as the C code computes them.
  case ACTIVATION_LEAKY_RELU:
    t.WriteSource("%sif (_sum_ < 0.0) then _sum_ = 0.01 * _sum_;\n", in);
    t.WriteSource("%s%s = _sum_;\n", in, out);
    break;
  case ACTIVATION_SMOOTH_RELU:
    // Capped before exp for the same reason as softmax, so sums above 400 all give about 400.
    t.WriteSource("%sif (_sum_ > 400.0) then _sum_ = 400.0;\n", in);
    t.WriteSource("%s%s = log(1.0 + exp(_sum_));\n", in, out);
    break;
  default:
    break;
  }
}

// Writes the forward pass. Each layer reads the value array of the layer before it, including one
// bias slot past its neurons, so a layer of n values feeds n + 1 weights to every neuron of the
// next.
void WriteMlpLayersSas(SourceTranslator& t, const NetworkModel* network, bool classify)
{
  const int I = network->inputCount, H1 = network->hidden1Count, H2 = network->hidden2Count;
  // WriteArraysSas makes the same test before declaring _Hid2Value_. The two must agree, or the
  // code would use an undeclared array.
  const bool two = network->hiddenLayers == 2 && H2 >= 1;
  WriteCommentBlock(t, two ? " *  Pass input through hidden layer 1. Store activation values in Hid1Value.\n"
                      : " *  Pass input through the hidden layer. Store activation values in Hid1Value.\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", H1 - 1);
  // The first hidden layer's weights start the table, hence offset 0. With 4 inputs each neuron
  // takes 5 weights, so neuron 2 starts at 10 and its bias weight is at 14.
  WriteNeuronSas(t, 2, "_Hid1Value_[_i_]", "_InputValue_", I + 1, network->hidden1Activation, 0,
                 true);
  t.WriteSource("\tend;\n");
  // The neuron loop fills slots 0 to H1 - 1; the constant 1.0 in slot H1 turns the last weight of
  // each following neuron into its bias. It has to be set before the next layer reads the array.
  t.WriteSource(two ? "\t_Hid1Value_[%d] = 1.0;\t/* Bias for hidden layer 1 */\n"
                    : "\t_Hid1Value_[%d] = 1.0;\t/* Bias value for hidden layer */\n",
                H1);
  const char* last = "_Hid1Value_";
  int lastCount = H1;
  if (two)
  {
    WriteCommentBlock(t, " *  Pass values through hidden layer 2. Store activation values in Hid2Value.\n");
    t.WriteSource("\tdo _i_ = 0 to %d;\n", H2 - 1);
    WriteNeuronSas(t, 2, "_Hid2Value_[_i_]", "_Hid1Value_", H1 + 1, network->hidden2Activation,
                   network->hidden2Offset, true);
    t.WriteSource("\tend;\n");
    t.WriteSource("\t_Hid2Value_[%d] = 1.0;\t/* Bias for hidden layer 2 */\n", H2);
    WriteCommentBlock(t, " *  Pass output from hidden layer through output layer, Store activations in OutValue.\n");
    last = "_Hid2Value_";
    lastCount = H2;
  }
  else
    WriteCommentBlock(t, " *  Pass results from hidden layer through output layer.\n");
  // A classifier stores one value per category for the posterior step. A regression needs a single
  // neuron, written straight into the predicted value, which WriteMlpRegressionSas then scales
  // back to target units.
  if (classify)
  {
    t.WriteSource("\tdo _i_ = 0 to %d;\n", network->outputCount - 1);
    WriteNeuronSas(t, 2, "_OutValue_[_i_]", last, lastCount + 1, network->outputActivation,
                   network->outputOffset, true);
    t.WriteSource("\tend;\n");
  }
  else
    WriteNeuronSas(t, 1, std::string(t.Prefix) + "_PredictedValue_", last, lastCount + 1,
                   network->outputActivation, network->outputOffset, false);
}

// The arrays of the routine; the probabilities only for a classifier.
void WriteArraysSas(SourceTranslator& t, const NetworkModel* network, bool classify)
{
  // The upper bounds of the input and hidden arrays are the counts themselves, which leaves one
  // extra slot for the bias.
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", network->inputCount);
  t.WriteSource("\tarray _Hid1Value_[0:%d] _temporary_;\n", network->hidden1Count);
  if (network->hiddenLayers == 2 && network->hidden2Count >= 1)
    t.WriteSource("\tarray _Hid2Value_[0:%d] _temporary_;\n", network->hidden2Count);
  if (!classify)
    return;
  // Outputs feed no further layer, so there is no bias slot here.
  t.WriteSource("\tarray _OutValue_[0:%d] _temporary_;\n", network->outputCount - 1);
  t.WriteSource("\tarray _ProbVec_[0:%d] _temporary_;\n", network->outputCount - 1);
}

void WriteMlpPosteriorSas(SourceTranslator& t, const NetworkModel* network)
{
  const int last = network->outputCount - 1;
  WriteCommentBlock(t, " *  Compute posterior probabilities.\n");
  t.WriteSource("\t_sum_ = 0.0;\n");
  // Softmax outputs are already exponentials, so dividing by their sum completes the function,
  // without clipping. If every exponential underflows to zero, the sum becomes 1 and all
  // probabilities come out 0 instead of dividing by zero.
  if (network->outputActivation == ACTIVATION_SOFTMAX)
  {
    t.WriteSource("\tdo _i_ = 0 to %d; _sum_ = _sum_ + _OutValue_[_i_]; end;\n", last);
    t.WriteSource("\tif _sum_ LE 0.0 then _sum_ = 1.0;\n");
    t.WriteSource("\tdo _i_ = 0 to %d; _ProbVec_[_i_] = _OutValue_[_i_] / _sum_; end;\n", last);
    return;
  }
  // Other activations are clipped to 0.1 through 0.9 and then normalised. Outputs 0.95, 0.5 and
  // 0.02 count as 0.9, 0.5 and 0.1, sum 1.5, giving 0.6, 0.333 and 0.067. Both generated loops
  // must clip alike, or the probabilities would not add up to 1.
  const std::string high = NetworkNumber(0.9, 10, 15), low = NetworkNumber(0.1, 10, 15);
  t.WriteSource("\tdo _i_ = 0 to %d;\n", last);
  t.WriteSource("\t\tif (_OutValue_[_i_] > %s) then _sum_ = _sum_ + %s;\n", high.c_str(),
                high.c_str());
  t.WriteSource("\t\telse if (_OutValue_[_i_] < %s) then _sum_ = _sum_ + %s;\n", low.c_str(),
                low.c_str());
  t.WriteSource("\t\telse _sum_ = _sum_ + _OutValue_[_i_];\n");
  t.WriteSource("\tend;\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", last);
  t.WriteSource("\t\tif (_OutValue_[_i_] > %s) then _ProbVec_[_i_] = %s / _sum_;\n", high.c_str(),
                high.c_str());
  t.WriteSource("\t\telse if (_OutValue_[_i_] < %s) then _ProbVec_[_i_] = %s / _sum_;\n",
                low.c_str(), low.c_str());
  t.WriteSource("\t\telse _ProbVec_[_i_] = _OutValue_[_i_] / _sum_;\n");
  t.WriteSource("\tend;\n");
}

// Puts the classifier routine together in execution order: arrays and constants, missing defaults,
// inputs, layers, probabilities, decision. The named probability variables are filled from
// _ProbVec_ before the category decision is written.
bool WriteMlpClassifierSas(SourceTranslator& t, const NetworkModel* network)
{
  ProjectClass* project = t.Project;
  const int n = project->TargetCategoryCount;
  const NetworkCategoryNames names(t);
  WriteSasEntryPoint(t);
  WriteNetworkProbabilityHeaderSas(t, names);
  WriteArraysSas(t, network, true);
  if (!ThresholdCaseHolds(project, n))
    WriteCostMatrixSas(t, n);
  WriteWeightTableSas(t, network);
  WriteNetworkMissingStartSas(t, &names);
  WriteInputLayerSas(t, KindPerceptron, network->inputCount, network->inputs, -1.0, 1.0,
                     network->missingMode, true);
  WriteMlpLayersSas(t, network, true);
  WriteMlpPosteriorSas(t, network);
  for (int i = 0; i < n && i < static_cast<int>(names.ProbNames.size()); i++)
    t.WriteSource("\t%s = _ProbVec_[%d];\n", names.ProbNames[i].c_str(), i);
  WriteCategoryDecisionSas(t, n, names.Texts);
  WriteNetworkRoutineEndSas(t);
  return true;
}

// Same sequence as the classifier, without probabilities or a decision; the null names passed to
// WriteNetworkMissingStartSas mark the target as continuous.
bool WriteMlpRegressionSas(SourceTranslator& t, const NetworkModel* network)
{
  const char* P = t.Prefix;
  WriteSasEntryPoint(t);
  WriteArraysSas(t, network, false);
  WriteWeightTableSas(t, network);
  WriteNetworkMissingStartSas(t, nullptr);
  WriteInputLayerSas(t, KindPerceptron, network->inputCount, network->inputs, -1.0, 1.0,
                     network->missingMode, true);
  WriteMlpLayersSas(t, network, false);
  WriteCommentBlock(t, " *  Scale the predicted target value.\n");
  // Inverts a scaling that puts targetLow at 0.1 and targetHigh at 0.9. For a range of 10 to 50, a
  // is 50 and b is 5, so an output of 0.1 gives 10 and 0.9 gives 50.
  const double a = (network->targetHigh - network->targetLow) / 0.8;
  const double b = network->targetLow - 0.1 * a;
  // The sign goes into the format and the magnitude into the number, so a negative b reads "- 1"
  // and not "+ -1". A range of 0 to 8 gives a = 10 and b = -1.
  t.WriteSource(b >= 0 ? "\t%s_PredictedValue_ = %s * %s_PredictedValue_ + %s;\n"
                       : "\t%s_PredictedValue_ = %s * %s_PredictedValue_ - %s;\n",
                P, NetworkNumber(a, 17, 30).c_str(), P,
                NetworkNumber(b >= 0 ? b : -b, 17, 30).c_str());
  WriteNetworkRoutineEndSas(t);
  return true;
}

} // namespace

bool TranslateMlpSas(SourceTranslator& t, char* message, int)
{
  NetworkModel* network = BoundPerceptron(t, message);
  if (!network)
    return false;
  return t.Project->TargetIsCategorical ? WriteMlpClassifierSas(t, network)
                                        : WriteMlpRegressionSas(t, network);
}
