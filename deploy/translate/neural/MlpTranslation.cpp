// C and C++ scoring code of a multilayer perceptron.
#include "deploy/translate/neural/MlpTranslation.h"

#include <cstdio>
#include <string>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/neural/NetworkTranslation.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/common/NetworkModel.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"

namespace
{

// Entries of the generated logistic lookup table.
const int LogisticEntries = 100;
// The index from which the table holds its last entry.
const int LogisticLast = 99;

// The weights as one flat table, three to a line.
void WriteWeightTableC(SourceTranslator& t, const NetworkModel* network)
{
  // The table keeps the network's own order: the first hidden layer from index 0, later layers
  // from the offsets that WriteMlpLayersC writes into the calls. Sixteen decimals give 17
  // significant digits, enough to read back the same double.
  WriteCommentBlock(t, " *  Neuron weights.\n");
  t.WriteSource("static double WeightVec[%d] = {\n\t", network->weightCount);
  for (int i = 0; i < network->weightCount; i++)
  {
    if (i > 0 && i % 3 == 0)
      t.WriteSource("\n\t");
    t.WriteSource(i + 1 < network->weightCount ? "%.16le," : "%.16le", network->weights[i]);
  }
  t.WriteSource("\n};\n");
}

// The system's logistic lookup table, so that the generated logistic is
// the one the network was trained and predicts with.
void WriteLogisticTableC(SourceTranslator& t)
{
  // Has to run before Logistic_factor and the two tables are read below.
  InitLogisticTable();
  WriteCommentBlock(t, " *  Quick lookup table for logistic sigmoid function.\n");
  t.WriteSource("static double Logistic_factor = %lf;\n", Logistic_factor);
  // The first pass writes the function values, the second the slopes used to interpolate from one
  // entry to the next.
  for (int table = 0; table < 2; table++)
  {
    t.WriteSource(table == 0 ? "static double Logistic_f[%d] = {\n\t"
                             : "static double Logistic_d[%d] = {\n\t",
                  LogisticEntries);
    for (int i = 0; i < LogisticEntries; i++)
    {
      // Entry 99 has no following entry and so no slope; 0.0 is written without reading Logistic_d
      // there. The generated function returns before it would use that slope.
      const double value =
          table == 0 ? Logistic_f[i] : (i < LogisticLast ? Logistic_d[i] : 0.0);
      t.WriteSource(table == 0 ? "%.18lf" : "%.18le", value);
      if (i + 1 < LogisticEntries)
        t.WriteSource(",");
      if ((i + 1) % 4 == 0)
        t.WriteSource("\n\t");
    }
    t.WriteSource("};\n");
  }
}

void WritePrototypesC(SourceTranslator& t)
{
  // The scoring routine calls these functions before their bodies appear, so they must be declared
  // first. In C++ the declarations go into the header as members, in C they are static in the
  // source. Their signatures must stay equal to the heads given to WriteFunctionHead.
  if (t.Language == 2)
  {
    t.WriteHeader("\n/*\n");
    t.WriteHeader(" *  Local function prototypes.\n");
    t.WriteHeader(" */\n");
    t.WriteHeader("\tdouble ActivateNeuron(double *input, double *weights, long numin, long function);\n");
    t.WriteHeader("\tdouble LogisticActivation(double x);\n");
    t.WriteHeader("\tdouble FastDotProduct(double *x1, double *x2, long numval);\n");
    return;
  }
  t.WriteSource("\n/*\n");
  t.WriteSource(" *  Local function prototypes.\n");
  t.WriteSource(" */\n");
  t.WriteSource("static double ActivateNeuron(double *input, double *weights, long numin, long function);\n");
  t.WriteSource("static double LogisticActivation(double x);\n");
  t.WriteSource("static double FastDotProduct(double *x1, double *x2, long numval);\n");
}

// The head of a generated function: a member of the class in C++, file
// local in C.
void WriteFunctionHead(SourceTranslator& t, const char* rest)
{
  if (t.Language == 2)
    t.WriteSource("double %s%s\n", t.Qualifier, rest);
  else
    t.WriteSource("static double %s\n", rest);
}

// The generated function takes the bias as an ordinary input, so numin counts it too. The case
// labels and the activation numbers in the calls come from the same constants; a number without a
// case leaves the dot product unchanged, like the linear one.
void WriteActivateNeuronC(SourceTranslator& t)
{
  t.WriteSource("\n/*---------------------------------------------------------------------------\n");
  t.WriteSource(" *  Activate a neuron.\n");
  t.WriteSource(" */\n");
  WriteFunctionHead(t, "ActivateNeuron(double *input, double *weights, long numin, long function)");
  t.WriteSource("{\n");
  t.WriteSource("\tdouble value;\n");
  WriteCommentBlock(t, " *  Compute dot produce of inputs and weights.\n");
  t.WriteSource("\tvalue = FastDotProduct(input,weights,numin);\n");
  WriteCommentBlock(t, " *  Apply the appropriate transformation function.\n");
  t.WriteSource("\tswitch(function) {\n");
  t.WriteSource("\t\tcase %d:\t\t/* Linear */\n", ACTIVATION_LINEAR);
  t.WriteSource("\t\t\tbreak;\n");
  t.WriteSource("\t\tcase %d:\t\t/* Logistic */\n", ACTIVATION_LOGISTIC);
  t.WriteSource("\t\t\tvalue = LogisticActivation(value);\n");
  t.WriteSource("\t\t\tbreak;\n");
  // Yields only the exponential; WriteMlpPosteriorC writes the division by the sum. The cap at 400
  // keeps exp near 5e173, so neither a value nor the sum over the outputs overflows.
  t.WriteSource("\t\tcase %d:\t\t/* Softmax */\n", ACTIVATION_SOFTMAX);
  t.WriteSource("\t\t\tif (value > 400.0) value = 400.0;\n");
  t.WriteSource("\t\t\tvalue = exp(value);\n");
  t.WriteSource("\t\t\tbreak;\n");
  t.WriteSource("\t\tcase %d:\t\t/* Smooth ReLU */\n", ACTIVATION_SMOOTH_RELU);
  // The same cap keeps exp finite; at 400 and above the result is 400.
  t.WriteSource("\t\t\tif (value > 400.0) value = 400.0;\n");
  t.WriteSource("\t\t\tvalue = log(1.0 + exp(value));\n");
  t.WriteSource("\t\t\tbreak;\n");
  t.WriteSource("\t\tcase %d:\t\t/* Leaky ReLU */\n", ACTIVATION_LEAKY_RELU);
  // Negative values keep a hundredth of their size: -2 becomes -0.02.
  t.WriteSource("\t\t\tif (value < 0.0) value = 0.01 * value;\n");
  t.WriteSource("\t\t\tbreak;\n");
  t.WriteSource("\t}\n");
  WriteCommentBlock(t, " *  Finished.\n");
  t.WriteSource("\treturn(value);\n");
  t.WriteSource("}\n");
}

// The table covers x >= 0 only; for negative x the generated code uses the symmetry f(x) = 1 -
// f(-x). Between entries it interpolates: with a factor of 10, x = 0.25 gives xd = 2.5 and i = 2,
// so the result is Logistic_f[2] plus half of Logistic_d[2].
void WriteLogisticActivationC(SourceTranslator& t)
{
  t.WriteSource("\n/*-------------------------------------------------------\n");
  t.WriteSource(" *  Logistic activation function using fast lookup table.\n");
  t.WriteSource(" */\n");
  WriteFunctionHead(t, "LogisticActivation(double x)");
  t.WriteSource("{\n");
  t.WriteSource("\tlong i;\n");
  t.WriteSource("\tdouble xd;\n");
  t.WriteSource("\n");
  t.WriteSource("\tif (x >= 0.0) {\n");
  t.WriteSource("\t\txd = x * Logistic_factor;\n");
  // The limit is applied before the cast, since converting a double too large for a long is
  // undefined. The point after %d makes the written limit a double constant, 99.
  t.WriteSource("\t\tif (xd > %d.) xd = %d.;\n", LogisticLast, LogisticLast);
  t.WriteSource("\t\ti = (long)xd;\n");
  t.WriteSource("\t\tif (i >= %d) {\n", LogisticLast);
  t.WriteSource("\t\t\treturn Logistic_f[%d];\n", LogisticLast);
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t\treturn Logistic_f[i] + Logistic_d[i] * (xd - i);\n");
  t.WriteSource("\t} else {\n");
  t.WriteSource("\t\txd = -x * Logistic_factor;\n");
  t.WriteSource("\t\tif (xd > %d.) xd = %d.;\n", LogisticLast, LogisticLast);
  t.WriteSource("\t\ti = (long)xd;\n");
  // With the index at the last entry, the negative side returns the mirror of the table's last
  // value and does not interpolate.
  t.WriteSource("\t\tif (i >= %d) {\n", LogisticLast);
  t.WriteSource("\t\t\treturn 1.0 - Logistic_f[%d];\n", LogisticLast);
  t.WriteSource("\t\t} else {\n");
  t.WriteSource("\t\t\treturn 1.0 - (Logistic_f[i] + Logistic_d[i] * (xd - i));\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
  t.WriteSource("}\n");
}

// One unrolled block of the dot product: `group` products while at least
// that many remain (`loop` false: once).
void WriteDotGroup(SourceTranslator& t, int group, bool loop)
{
  t.WriteSource("/*\n");
  if (group == 32)
    t.WriteSource(" *  Use loop unwinding to speed up the operation.\n");
  t.WriteSource(" *  Process a group of %d.\n", group);
  t.WriteSource(" */\n");
  // Only the group of 32 sets sum to zero, so it has to be written first and exactly once.
  if (group == 32)
    t.WriteSource("\tsum = 0.0;\n");
  t.WriteSource(loop ? "\twhile (numval >= %d) {\n" : "\tif (numval >= %d) {\n", group);
  t.WriteSource("\t\tsum += *x1 * *x2;\n");
  // The first product is written above without an offset, so this loop adds group - 1 more. The
  // two formats differ only in a blank that lines up one-digit offsets with two-digit ones.
  for (int k = 1; k < group; k++)
    t.WriteSource(k < 10 && group > 8 ? "\t\tsum += *(x1+%d)  * *(x2+%d);\n"
                                      : "\t\tsum += *(x1+%d) * *(x2+%d);\n",
                  k, k);
  // Both pointers and the count move on together, so the next smaller group continues where this
  // one stopped.
  t.WriteSource("\t\tx1 += %d;\n", group);
  t.WriteSource("\t\tx2 += %d;\n", group);
  t.WriteSource("\t\tnumval -= %d;\n", group);
  t.WriteSource("\t}\n");
}

void WriteFastDotProductC(SourceTranslator& t)
{
  t.WriteSource("\n/*------------------------------------------------------------\n");
  t.WriteSource(" *  Compute a dot product for a neural network.\n");
  t.WriteSource(" *  Loop unwinding is used for speed on pipelined processors.\n");
  t.WriteSource(" */\n");
  WriteFunctionHead(t, "FastDotProduct(double *x1, double *x2, long numval)");
  t.WriteSource("{\n");
  t.WriteSource("\tdouble sum;\n");
  t.WriteSource("\n");
  // The groups must run from large to small. For 61 values: 32 leaves 29, 16 leaves 13, 8 leaves
  // 5, 4 leaves 1, and the closing loop takes the last one. After the group of 8 fewer than 8
  // remain, so a single test is enough for the group of 4.
  WriteDotGroup(t, 32, true);
  WriteDotGroup(t, 16, true);
  WriteDotGroup(t, 8, true);
  WriteDotGroup(t, 4, false);
  WriteCommentBlock(t, " *  Finish up the remaining entries (less than 4).\n");
  t.WriteSource("\tfor ( ; numval>0; numval--) {\n");
  t.WriteSource("\t\tsum += *x1++ * *x2++;\n");
  t.WriteSource("\t}\n");
  WriteCommentBlock(t, " *  Finished\n");
  t.WriteSource("\treturn(sum);\n");
  t.WriteSource("}\n");
}

// The hidden layers and the output layer (into OutValue, or into the
// predicted value of a regression).
void WriteMlpLayersC(SourceTranslator& t, const NetworkModel* network, bool classify)
{
  // Each neuron owns one row of weights, one per value of the layer before it plus a last one for
  // the bias. With 3 inputs a row has 4 weights, so hidden neuron 2 uses WeightVec[8] to
  // WeightVec[11].
  const int I = network->inputCount, H1 = network->hidden1Count, H2 = network->hidden2Count;
  // WriteNetworkFrameC declares Hid2Value under the same condition; the two must be changed
  // together or the generated code uses an undeclared array.
  const bool two = network->hiddenLayers == 2 && H2 >= 1;
  WriteCommentBlock(t, two ? " *  Pass input through hidden layer 1. Store activation values in Hid1Value.\n"
                      : " *  Pass input through the hidden layer. Store activation values in Hid1Value.\n");
  t.WriteSource("\tfor (i=0; i<%d; i++) {\n", H1);
  t.WriteSource("\t\tHid1Value[i] = ActivateNeuron(InputValue,WeightVec+i*%d,%d,%d);\n", I + 1, I + 1,
                network->hidden1Activation);
  t.WriteSource("\t}\n");
  // The bias sits right after the layer's last neuron, where the next layer's dot product meets
  // the last weight of each row. It must be set before that layer runs.
  t.WriteSource(two ? "\tHid1Value[%d] = 1.0;\t/* Bias for hidden layer 1 */\n"
                    : "\tHid1Value[%d] = 1.0;\t/* Bias value for hidden layer */\n",
                H1);
  // What the output layer reads: the first hidden layer, or the second when there is one. The row
  // length of the output weights follows from lastCount.
  const char* last = "Hid1Value";
  int lastCount = H1;
  if (two)
  {
    WriteCommentBlock(t, " *  Pass values through hidden layer 2. Store activation values in Hid2Value.\n");
    t.WriteSource("\tfor (i=0; i<%d; i++) {\n", H2);
    // Rows here are H1 + 1 long and start at the second layer's own offset in the shared table.
    t.WriteSource("\t\tHid2Value[i] = ActivateNeuron(Hid1Value,WeightVec+%d+i*%d,%d,%d);\n",
                  network->hidden2Offset, H1 + 1, H1 + 1, network->hidden2Activation);
    t.WriteSource("\t}\n");
    t.WriteSource("\tHid2Value[%d] = 1.0;\t/* Bias for hidden layer 2 */\n", H2);
    WriteCommentBlock(t, " *  Pass output from hidden layer through output layer, Store activations in OutValue.\n");
    last = "Hid2Value";
    lastCount = H2;
  }
  else
    WriteCommentBlock(t, " *  Pass results from hidden layer through output layer.\n");
  // A classifier computes one value per output in a loop; a regression has a single output neuron
  // and writes it straight to the predicted value, still on the network's scale.
  if (classify)
  {
    t.WriteSource("\tfor (i=0; i<%d; i++) {\n", network->outputCount);
    t.WriteSource("\t\tOutValue[i] = ActivateNeuron(%s,WeightVec+%d+i*%d,%d,%d);\n", last,
                  network->outputOffset, lastCount + 1, lastCount + 1, network->outputActivation);
    t.WriteSource("\t}\n");
  }
  else
    t.WriteSource("\t%sPredictedValue = ActivateNeuron(%s,WeightVec+%d,%d,%d);\n", t.Prefix, last,
                  network->outputOffset, lastCount + 1, network->outputActivation);
}

// Tables, prototypes, the routine head with its layer arrays; the inputs
// and the layers run at the caller's step.
void WriteNetworkFrameC(SourceTranslator& t, const NetworkModel* network)
{
  // The tables and prototypes stand at file level, so they have to be written before the routine
  // head opens the function body.
  WriteWeightTableC(t, network);
  WriteLogisticTableC(t);
  WritePrototypesC(t);
  WriteNetworkRoutineHead(t);
  // One element more than the layer has neurons, for the bias.
  t.WriteSource("\tdouble Hid1Value[%d];\n", network->hidden1Count + 1);
  if (network->hiddenLayers == 2 && network->hidden2Count >= 1)
    t.WriteSource("\tdouble Hid2Value[%d];\n", network->hidden2Count + 1);
}

// The input block and its bias: continuous inputs scaled by centre and
// half range, indicators +1/-1.
void WriteMlpInputsC(SourceTranslator& t, const NetworkModel* network)
{
  t.WriteModelInputBlock(network->inputCount, network->inputs, network->missingMode, 1.0, -1.0, 1,
                         0, 0);
  // Goes after the input block, in the slot behind the last input, so that the dot products over
  // inputCount + 1 values include it.
  t.WriteSource("\tInputValue[%d] = 1.0;\t/* Input layer bias */\n", network->inputCount);
}

void WriteMlpFunctionsC(SourceTranslator& t)
{
  WriteActivateNeuronC(t);
  WriteLogisticActivationC(t);
  WriteFastDotProductC(t);
}

// The probabilities from the outputs: a softmax output divided by the sum
// (a sum of 0 or less counts as 1); any other clipped to 0.1..0.9 first.
void WriteMlpPosteriorC(SourceTranslator& t, const NetworkModel* network)
{
  const int O = network->outputCount;
  WriteCommentBlock(t, " *  Compute posterior probabilities.\n");
  t.WriteSource("\tsum = 0.0;\n");
  if (network->outputActivation == ACTIVATION_SOFTMAX)
  {
    t.WriteSource("\tfor (i=0; i<%d; i++) sum += OutValue[i];\n", O);
    // With very negative dot products every exponential can underflow to 0; dividing by 1 then
    // gives probabilities of 0 and not a division by zero.
    t.WriteSource("\tif (sum <= 0.0) sum = 1.0;\n");
    t.WriteSource("\tfor (i=0; i<%d; i++) ProbVec[i] = OutValue[i] / sum;\n", O);
    return;
  }
  // Both generated loops clip alike, so the probabilities add up to 1. Outputs 0.95, 0.05 and 0.3
  // count as 0.9, 0.1 and 0.3; the sum is 1.3 and the results are about 0.692, 0.077 and 0.231.
  // Each output adds at least 0.1, so this branch needs no test for a zero sum.
  const std::string high = NetworkNumber(0.9, 14, 18), low = NetworkNumber(0.1, 14, 18);
  t.WriteSource("\tfor (i=0; i<%d; i++) {\n", O);
  t.WriteSource("\t\tif (OutValue[i] > %s) {\n", high.c_str());
  t.WriteSource("\t\t\tsum += %s;\n", high.c_str());
  t.WriteSource("\t\t} else if (OutValue[i] < %s) {\n", low.c_str());
  t.WriteSource("\t\t\tsum += %s;\n", low.c_str());
  t.WriteSource("\t\t} else {\n");
  t.WriteSource("\t\t\tsum += OutValue[i];\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
  t.WriteSource("\tfor (i=0; i<%d; i++) {\n", O);
  t.WriteSource("\t\tif (OutValue[i] > %s) {\n", high.c_str());
  t.WriteSource("\t\t\tProbVec[i] = %s / sum;\n", high.c_str());
  t.WriteSource("\t\t} else if (OutValue[i] < %s) {\n", low.c_str());
  t.WriteSource("\t\t\tProbVec[i] = %s / sum;\n", low.c_str());
  t.WriteSource("\t\t} else {\n");
  t.WriteSource("\t\t\tProbVec[i] = OutValue[i] / sum;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
}

bool WriteMlpClassifierC(SourceTranslator& t, const NetworkModel* network)
{
  ProjectClass* project = t.Project;
  const int n = project->TargetCategoryCount;
  const NetworkCategoryNames names(t);
  WriteNetworkClassOutputs(t, names);
  WriteNetworkFrameC(t, network);
  t.WriteSource("\tdouble OutValue[%d],ProbVec[%d];\n", network->outputCount, network->outputCount);
  t.WriteSource("\tlong i;\n");
  // The posterior step needs sum in either case; the cost variables and matrix are declared only
  // when the decision goes by costs.
  if (ThresholdCaseHolds(project, n))
    t.WriteSource("\tdouble sum;\n");
  else
  {
    t.WriteSource("\tlong BestCat,j;\n");
    t.WriteSource("\tdouble BestCost,sum;\n");
    WriteCostMatrixC(t, n, 14, 18, false);
  }
  WriteNetworkMissingStart(t);
  // Gives the probabilities a start value along with the category, ahead of the input block.
  for (const std::string& name : names.ProbNames)
    t.WriteSource("\t%s = 0.0;\n", name.c_str());
  WriteMlpInputsC(t, network);
  WriteMlpLayersC(t, network, true);
  WriteMlpPosteriorC(t, network);
  // Copies the probabilities out before the decision is written, stopping at the shorter of
  // categories and names.
  for (int i = 0; i < n && i < static_cast<int>(names.ProbNames.size()); i++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[i].c_str(), i);
  WriteCategoryDecisionC(t, n, names.Texts);
  WriteNetworkRoutineEnd(t);
  // The helper functions can follow only once the scoring routine is closed, because C does not
  // allow a function inside another.
  WriteMlpFunctionsC(t);
  return true;
}

bool WriteMlpRegressionC(SourceTranslator& t, const NetworkModel* network)
{
  const char* P = t.Prefix;
  WriteNetworkRegressionOutput(t);
  WriteNetworkFrameC(t, network);
  t.WriteSource("\tlong i;\n");
  WriteNetworkMissingStart(t);
  WriteMlpInputsC(t, network);
  WriteMlpLayersC(t, network, false);
  // The network's output maps 0.1 to the low end of the target's range and
  // 0.9 to the high end.
  WriteCommentBlock(t, " *  Scale the predicted target value.\n");
  // For a target range of 20 to 100, a = 80 / 0.8 = 100 and b = 20 - 10 = 10, so an output of 0.1
  // gives 20 and 0.9 gives 100. Outputs beyond 0.1 and 0.9 are not clipped and fall outside the
  // range.
  const double a = (network->targetHigh - network->targetLow) / 0.8;
  const double b = network->targetLow - 0.1 * a;
  // The sign is written as the operator, so the formula shows a subtraction of a positive number.
  // A range of 0 to 80 gives b = -10 and the text ends in "- 10".
  if (b >= 0)
    t.WriteSource("\t%sPredictedValue = %s * %sPredictedValue + %s;\n", P,
                  NetworkNumber(a, 17, 30).c_str(), P, NetworkNumber(b, 17, 30).c_str());
  else
    t.WriteSource("\t%sPredictedValue = %s * %sPredictedValue - %s;\n", P,
                  NetworkNumber(a, 17, 30).c_str(), P, NetworkNumber(-b, 17, 30).c_str());
  WriteNetworkRoutineEnd(t);
  WriteMlpFunctionsC(t);
  return true;
}

} // namespace

// The perceptron of the project bound to the project's variables; null
// with the reason in message when there is none, null without a message
// when an input's column has no variable.
NetworkModel* BoundPerceptron(SourceTranslator& t, char* message)
{
  // The project keeps the network; the caller gets a plain pointer to it. Kind 1 is the only one
  // accepted, and the weights and inputs must exist because the writers read them without a test.
  NetworkModel* network = t.Project->Network;
  if (!network || network->kind != 1 || !network->weights || !network->inputs)
  {
    snprintf(message, TranslationMessageSize, "A neural network model has not been generated.");
    return nullptr;
  }
  if (!BindNetworkInputs(t.Project, network->inputs, network->inputCount))
    return nullptr;
  return network;
}

bool TranslateMlpC(SourceTranslator& t, char* message, int)
{
  // Checking and binding come before any output, so a refused model leaves no partial source text.
  NetworkModel* network = BoundPerceptron(t, message);
  if (!network)
    return false;
  return t.Project->TargetIsCategorical ? WriteMlpClassifierC(t, network)
                                        : WriteMlpRegressionC(t, network);
}

void InstallMlpTranslators()
{
  ModelRegistration* mlp = EditModelRegistration(MODEL_MLP);
  mlp->TranslateSource = TranslateMlpC;
  mlp->TranslateSas = TranslateMlpSas;
}
