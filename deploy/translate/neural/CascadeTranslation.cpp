// C, C++ and SAS scoring code of a cascade-correlation network.
//
// SAS arrays are DATA-step temporary arrays ("array ... _temporary_"): the
// DATA step has no "declare" statement; scalars need no declaration.
#include "deploy/translate/neural/CascadeTranslation.h"

#include <cstdio>
#include <string>
#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/neural/NetworkTranslation.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/cascade/CascadeModel.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Writes table values one by one, breaking the line once the source column
// passes `width`.
class TableWriter
{
public:
  // The break text is kept as a pointer and not copied, so it must outlive the writer; callers
  // pass literals. A table needs a writer of its own, because the flag for the first value is
  // never set back.
  TableWriter(SourceTranslator& t, int width, const char* breakText)
      : T(t), Width(width), Break(breakText)
  {
  }
  void Value(const char* text)
  {
    // The comma is written before the column is checked, so a broken line ends with a comma and
    // the next begins with a value. The width is therefore a mark that triggers the break, not a
    // hard limit on the line's length.
    if (!First)
    {
      T.WriteSource(",");
      if (T.GetSourceColumn() > Width)
        T.WriteSource("%s", Break);
    }
    First = false;
    T.WriteSource("%s", text);
  }
  void Number(double x)
  {
    // One digit before the point and 16 after it make 17 significant digits, enough for a double
    // to be read back unchanged. The value 0.1 is written as 1.0000000000000001e-01. The longest
    // such text has 24 characters, so the buffer is ample.
    char text[40];
    snprintf(text, sizeof(text), "%.16le", x);
    Value(text);
  }
  void Integer(long x)
  {
    char text[24];
    snprintf(text, sizeof(text), "%ld", x);
    Value(text);
  }

private:
  SourceTranslator& T;
  int Width;
  const char* Break;
  bool First = true;
};

// The output in target units: low + output x range, in the form of the
// sign of the low end.
std::string ScaledOutputText(const CascadeClass* n, const std::string& output)
{
  // The sign of the low end decides the form, so that no "+ -" appears. A range of 0 to 50 gives
  // "50 * output", 10 to 30 gives "10 + (output * 20)" and -5 to 15 gives "(output * 20) - 5". The
  // text is valid in both C and SAS, and both regression writers use it.
  const std::string range = NetworkNumber(n->targetHigh - n->targetLow, 16, 20);
  if (n->targetLow == 0)
    return range + " * " + output;
  if (n->targetLow > 0)
    return NetworkNumber(n->targetLow, 16, 20) + " + (" + output + " * " + range + ")";
  return "(" + output + " * " + range + ") - " + NetworkNumber(-n->targetLow, 16, 20);
}

// Both languages enter through this check and stop on a null result. The message is set here only
// when there is no network; a failed input binding returns null without a text from this function.
CascadeClass* BoundCascade(SourceTranslator& t, char* message)
{
  CascadeClass* network = t.Project->Cascade;
  if (!network || !network->unitTypes || !network->modelInputs)
  {
    snprintf(message, TranslationMessageSize,
             "A cascade correlation network model has not been generated.");
    return nullptr;
  }
  if (!BindNetworkInputs(t.Project, network->modelInputs, network->modelInputCount))
    return nullptr;
  return network;
}

// ---- C and C++

void WriteCascadeTablesC(SourceTranslator& t, const CascadeClass* n)
{
  // The hidden tables exist only when there are hidden units, and the code that reads them is
  // written under the same test. The two conditions have to change together, or the generated code
  // would name tables that aren't there.
  if (n->hiddenCount > 0)
  {
    WriteCommentBlock(t, " *  Hidden layer neuron weights.\n");
    // Units share one numbering: 0 is the bias, 1 to inputCount are the inputs, and the hidden
    // units follow. In a cascade each hidden unit is fed by all units before it, so unit i has i
    // weights. With inputCount 3 and unitCount 6, units 4 and 5 get tables of 4 and 5 weights.
    for (int i = n->inputCount + 1; i < n->unitCount; i++)
    {
      t.WriteSource("static double UnitWeight_%d[%d] = {", i, i);
      TableWriter table(t, 70, "\n\t\t");
      for (int j = 0; j < i; j++)
        table.Number(n->unitWeights[i][j]);
      t.WriteSource("};\n");
    }
    t.WriteSource("static double *HiddenWeight[%d] = {", n->unitCount);
    TableWriter pointers(t, 70, "\n\t\t");
    // The bias and the inputs have no incoming weights, and their places hold 0 so that the table
    // can be indexed by unit number. The string built for a name lives until the call ends, which
    // is long enough because Value writes it at once.
    for (int i = 0; i < n->unitCount; i++)
      pointers.Value(i <= n->inputCount ? "0" : ("UnitWeight_" + std::to_string(i)).c_str());
    t.WriteSource("};\n");
    WriteCommentBlock(t, " *  Types of hidden layer neurons.\n");
    // The types are listed for all units, the bias and inputs included, so the routine can use the
    // same index here as for the weights.
    t.WriteSource("static long HiddenType[%d] = {", n->unitCount);
    TableWriter types(t, 70, "\n\t\t");
    for (int i = 0; i < n->unitCount; i++)
      types.Integer(n->unitTypes[i]);
    t.WriteSource("};\n");
  }
  WriteCommentBlock(t, " *  Output layer neuron weights.\n");
  // An output is fed by all units, the bias and the inputs as well as the hidden ones, so each row
  // has unitCount weights.
  for (int o = 0; o < n->outputCount; o++)
  {
    t.WriteSource("static double OutWeight_%d[%d] = {", o, n->unitCount);
    TableWriter table(t, 70, "\n\t\t");
    for (int j = 0; j < n->unitCount; j++)
      table.Number(n->outputWeights[o][j]);
    t.WriteSource("};\n");
  }
  t.WriteSource("static double *OutputWeight[%d] = {", n->outputCount);
  TableWriter pointers(t, 70, "\n\t\t");
  for (int o = 0; o < n->outputCount; o++)
    pointers.Value(("OutWeight_" + std::to_string(o)).c_str());
  t.WriteSource("};\n");
  WriteCommentBlock(t, " *  Output layer neuron types.\n");
  t.WriteSource("static long OutputType[%d] = {", n->outputCount);
  TableWriter types(t, 75, "\n\t\t");
  for (int o = 0; o < n->outputCount; o++)
    types.Integer(n->outputTypes[o]);
  t.WriteSource("};\n");
  t.WriteSource("\n/*\n");
  t.WriteSource(" *  Local function prototypes.\n");
  t.WriteSource(" */\n");
  // The prototype is needed because the function's body is written after the scoring routine that
  // calls it.
  t.WriteSource("static double ActivateCascadeNeuron(long unitType, double input);\n");
}

// The first sigmoid is centred and runs from -0.5 to 0.5, the second from 0 to 1. An input of 0
// gives 0 and 0.5 respectively, 0 for a linear unit and 1 for a Gaussian one. The limits at 200
// keep exp from overflowing, and the curve is flat there to within double precision.
void WriteActivateCascadeNeuronC(SourceTranslator& t)
{
  t.WriteSource("\n/*---------------------------------------------------------------------------\n");
  t.WriteSource(" *  Activate a neuron.\n");
  t.WriteSource(" */\n");
  t.WriteSource("static double ActivateCascadeNeuron(long unitType, double input)\n");
  t.WriteSource("{\n");
  t.WriteSource("\tdouble temp;\n\n");
  t.WriteSource("\tswitch (unitType)  {\n");
  t.WriteSource("\tcase %d:\t/* Sigmoid */\n", CASCADE_SIGMOID);
  t.WriteSource("\t\tif (input < -200.0) return -0.5;\n");
  t.WriteSource("\t\tif (input > 200.0) return 0.5;\n");
  t.WriteSource("\t\treturn 1.0 / (1.0 + exp(-input)) - 0.5;\n");
  t.WriteSource("\tcase %d:\t/* A-Sigmoid */\n", CASCADE_ASIGMOID);
  t.WriteSource("\t\tif (input < -200.0) return 0.0;\n");
  t.WriteSource("\t\tif (input > 200.0) return 1.0;\n");
  t.WriteSource("\t\treturn 1.0 / (1.0 + exp(-input));\n");
  t.WriteSource("\tcase %d:\t/* Linear */\n", CASCADE_LINEAR);
  t.WriteSource("\t\treturn input;\n");
  t.WriteSource("\tcase %d:\t/* Gaussian */\n", CASCADE_GAUSSIAN);
  // The exponent is never positive, so only the low side needs a limit. It is reached once the
  // input is more than 20 away from 0, since 0.5 * 20 * 20 = 200.
  t.WriteSource("\t\ttemp = -0.5 * input * input;\n");
  t.WriteSource("\t\tif (temp < -200.0) {\n");
  t.WriteSource("\t\t\treturn 0.0;\n");
  t.WriteSource("\t\t} else {\n");
  t.WriteSource("\t\t\treturn exp(temp);\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
  // A type that matches none of the cases yields 0.
  t.WriteSource("\treturn 0.0;\n");
  t.WriteSource("}\n");
}

// The inputs (from element 1; element 0 is the bias) and the layers.
void WriteCascadeBodyC(SourceTranslator& t, const CascadeClass* n)
{
  // InputValue is given unitCount elements, more than the inputs need, because the hidden units
  // store their results in the same array. The inputs start at element 1 and the bias takes
  // element 0. Both must be in place before the first hidden unit is evaluated.
  t.WriteModelInputBlock(n->modelInputCount, n->modelInputs, t.Project->CascadeMissingValues, 1.0,
                         0.0, 3, n->unitCount, 1);
  WriteCommentBlock(t, " *  Set up input bias.\n");
  t.WriteSource("\tInputValue[0] = 1.0;\t/* Input layer bias */\n");
  if (n->hiddenCount > 0)
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Evaluate the hidden layer with %d neurons.\n", n->hiddenCount);
    t.WriteSource(" */\n");
    // The hidden units must run in ascending order. Unit i sums over the elements 0 to i - 1,
    // which include the results of the hidden units before it, and then stores its own result in
    // InputValue[i] for those that follow. This loop can't be reordered or run in parallel.
    t.WriteSource("\tfor (i=%d; i<%d; i++) {\n", n->inputCount + 1, n->unitCount);
    t.WriteSource("\t\tsum = 0.0;\n");
    t.WriteSource("\t\tWeightVec = HiddenWeight[i];\n");
    t.WriteSource("\t\tfor (j=0; j<i; j++) {\n");
    t.WriteSource("\t\t\tsum += InputValue[j] * WeightVec[j];\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tInputValue[i] = ActivateCascadeNeuron(HiddenType[i],sum);\n");
    t.WriteSource("\t}\n");
  }
  t.WriteSource("/*\n");
  t.WriteSource(" *  Evaluate the output layer with %d neurons.\n", n->outputCount);
  t.WriteSource(" */\n");
  // The output loop runs after all hidden units are done, since it sums over the complete array.
  // Results go to a separate array, so one output never feeds another.
  t.WriteSource("\tfor (i=0; i<%d; i++)  {\n", n->outputCount);
  t.WriteSource("\t\tsum = 0.0;\n");
  t.WriteSource("\t\tWeightVec = OutputWeight[i];\n");
  t.WriteSource("\t\tfor (j=0; j<%d; j++) {\n", n->unitCount);
  t.WriteSource("\t\t\tsum += InputValue[j] * WeightVec[j];\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t\tOutputValue[i] = ActivateCascadeNeuron(OutputType[i],sum);\n");
  t.WriteSource("\t}\n");
}

// The declarations and tables come before the routine head because they stand at file level in the
// generated source. Inside the routine the local variables come first, then the start values, the
// network itself, and last the step from outputs to a category.
bool WriteCascadeClassifierC(SourceTranslator& t, const CascadeClass* n)
{
  ProjectClass* project = t.Project;
  const int categories = project->TargetCategoryCount;
  const int O = n->outputCount;
  // Outputs from 0.05 to 0.95 are stretched to probabilities from 0 to 1, and values beyond either
  // mark are cut off. An output of 0.23 becomes (0.23 - 0.05) / 0.9 = 0.2. The three texts are
  // made once so that the tests and the formula use the same numbers.
  const std::string high = NetworkNumber(0.95, 16, 20), low = NetworkNumber(0.05, 16, 20),
                    span = NetworkNumber(0.95 - 0.05, 16, 20);
  const NetworkCategoryNames names(t);
  WriteNetworkClassOutputs(t, names);
  WriteCascadeTablesC(t, n);
  WriteNetworkRoutineHead(t);
  // A single output still fills two probabilities, so ProbVec has at least 2 elements whatever the
  // category count.
  t.WriteSource("\tdouble OutputValue[%d],ProbVec[%d],sum,*WeightVec;\n", O,
                categories > 2 ? categories : 2);
  t.WriteSource("\tlong i,j;\n");
  // The variables and the cost matrix for a choice by cost are declared only when the threshold
  // case doesn't hold.
  if (!ThresholdCaseHolds(project, categories))
  {
    t.WriteSource("\tlong BestCat;\n");
    t.WriteSource("\tdouble BestCost;\n");
    WriteCostMatrixC(t, categories, 12, 16, false);
  }
  // A record that leaves early keeps the missing prediction and no
  // probabilities, not the last record's.
  WriteNetworkMissingStart(t);
  for (const std::string& name : names.ProbNames)
    t.WriteSource("\t%s = 0.0;\n", name.c_str());
  WriteCascadeBodyC(t, n);
  WriteCommentBlock(t, " *  Compute posterior probabilities.\n");
  // A lone output speaks for category 1, and category 0 gets the rest. An output of 0.23 gives 0.2
  // and 0.8, which already add up to 1, so no division by a sum is needed.
  if (O == 1)
  {
    t.WriteSource("\tif (OutputValue[0] >= %s) {\n", high.c_str());
    t.WriteSource("\t\tProbVec[1] = 1.0;\n");
    t.WriteSource("\t} else if (OutputValue[0] <= %s) {\n", low.c_str());
    t.WriteSource("\t\tProbVec[1] = 0.0;\n");
    t.WriteSource("\t} else {\n");
    t.WriteSource("\t\tProbVec[1] = (OutputValue[0] - %s) / %s;\n", low.c_str(), span.c_str());
    t.WriteSource("\t}\n");
    t.WriteSource("\tProbVec[0] = 1.0 - ProbVec[1];\n");
  }
  else
  {
    // With several outputs each is stretched on its own, and the results need not add up to 1.
    // Outputs 0.95, 0.23 and 0.05 become 1, 0.2 and 0 with a sum of 1.2, and dividing by it gives
    // 0.833, 0.167 and 0. This takes two loops, because the sum must be complete before the first
    // division.
    t.WriteSource("\tsum = 0.0;\n");
    t.WriteSource("\tfor (i=0; i<%d; i++) {\n", O);
    t.WriteSource("\t\tif (OutputValue[i] >= %s) {\n", high.c_str());
    t.WriteSource("\t\t\tProbVec[i] = 1.0;\n");
    t.WriteSource("\t\t} else if (OutputValue[i] <= %s) {\n", low.c_str());
    t.WriteSource("\t\t\tProbVec[i] = 0.0;\n");
    t.WriteSource("\t\t} else {\n");
    t.WriteSource("\t\t\tProbVec[i] = (OutputValue[i] - %s) / %s;\n", low.c_str(), span.c_str());
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tsum += ProbVec[i];\n");
    t.WriteSource("\t}\n");
    // Every output at or below the low mark: no category is preferred.
    t.WriteSource("\tfor (i=0; i<%d; i++) {\n", O);
    // If the sum is 0 the division would be 0 / 0, so each category gets an equal share instead,
    // such as 0.25 with four outputs.
    t.WriteSource("\t\tif (sum > 0.0) ProbVec[i] /= sum;\n");
    t.WriteSource("\t\telse ProbVec[i] = 1.0 / %d;\n", O);
    t.WriteSource("\t}\n");
  }
  // The copy stops at the shorter of the category count and the list of names.
  for (int i = 0; i < categories && i < static_cast<int>(names.ProbNames.size()); i++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[i].c_str(), i);
  WriteCategoryDecisionC(t, categories, names.Texts);
  WriteNetworkRoutineEnd(t);
  // The helper is written after the routine has been closed, because C doesn't allow one function
  // inside another.
  WriteActivateCascadeNeuronC(t);
  return true;
}

// Only the first output is turned into the prediction. The missing start value is written before
// the network body, which may leave the routine when an input is missing.
bool WriteCascadeRegressionC(SourceTranslator& t, const CascadeClass* n)
{
  const char* P = t.Prefix;
  WriteNetworkRegressionOutput(t);
  WriteCascadeTablesC(t, n);
  WriteNetworkRoutineHead(t);
  t.WriteSource("\tdouble OutputValue[%d],sum,*WeightVec;\n", n->outputCount);
  t.WriteSource("\tlong i,j;\n");
  WriteNetworkMissingStart(t);
  WriteCascadeBodyC(t, n);
  WriteCommentBlock(t, " *  Scale the predicted target value.\n");
  // The network works in its own output range, and this expression takes the result back to the
  // target's units. It is used as the whole right-hand side, so it needs no outer parentheses.
  t.WriteSource("\t%sPredictedValue = %s;\n", P, ScaledOutputText(n, "OutputValue[0]").c_str());
  WriteNetworkRoutineEnd(t);
  WriteActivateCascadeNeuronC(t);
  return true;
}

// ---- SAS

void WriteCascadeTablesSas(SourceTranslator& t, const CascadeClass* n)
{
  // SAS has no array of pointers to rows of different lengths, so the hidden weights form a full
  // square indexed by unit number. With 6 units and 3 inputs, rows 0 to 3 are all "0.0", and row 4
  // has 4 weights followed by 2 zeros.
  const int U = n->unitCount;
  if (n->hiddenCount > 0)
  {
    WriteCommentBlock(t, " *  Hidden layer neuron weights.\n");
    t.WriteSource("\tarray _HiddenWeight_[0:%d,0:%d] _temporary_ (", U - 1, U - 1);
    TableWriter weights(t, 58, "\n\t\t");
    for (int i = 0; i < U; i++)
      for (int j = 0; j < U; j++)
      {
        // The test reads only weights that exist: a row belongs to a hidden unit, and its length
        // equals the unit's number. The filler must still be written, because the value list is
        // matched to the array by position and a gap would shift all later weights.
        if (i > n->inputCount && j < i)
          weights.Number(n->unitWeights[i][j]);
        else
          weights.Value("0.0");
      }
    t.WriteSource(");\n");
    WriteCommentBlock(t, " *  Types of hidden layer neurons.\n");
    t.WriteSource("\tarray _HiddenType_[0:%d] _temporary_ (", U - 1);
    TableWriter types(t, 70, "\n\t\t");
    for (int i = 0; i < U; i++)
      types.Integer(n->unitTypes[i]);
    t.WriteSource(");\n");
  }
  WriteCommentBlock(t, " *  Output layer neuron weights.\n");
  t.WriteSource("\tarray _OutputWeight_[0:%d,0:%d] _temporary_ (", n->outputCount - 1, U - 1);
  TableWriter weights(t, 58, "\n\t\t");
  // Going through the units within each output matches the order in which SAS fills the array, the
  // last subscript fastest.
  for (int o = 0; o < n->outputCount; o++)
    for (int j = 0; j < U; j++)
      weights.Number(n->outputWeights[o][j]);
  t.WriteSource(");\n");
  WriteCommentBlock(t, " *  Output layer neuron types.\n");
  t.WriteSource("\tarray _OutputType_[0:%d] _temporary_ (", n->outputCount - 1);
  TableWriter types(t, 75, "\n\t\t");
  for (int o = 0; o < n->outputCount; o++)
    types.Integer(n->outputTypes[o]);
  t.WriteSource(");\n");
}

// Continuous inputs scaled by the variable's range; categorical ones as
// 1/0 indicators; every index one above the input's (element 0 is the
// bias).
void WriteCascadeInputLayerSas(SourceTranslator& t, const CascadeClass* n)
{
  // Settings 1 and 2 put the variable's default in place of a missing input. Under other settings
  // the generated code returns when the checks are on.
  const int setting = t.Project->CascadeMissingValues;
  const bool replace = setting == 1 || setting == 2;
  WriteCommentBlock(t, " *  Set up input layer values.\n");
  t.WriteSource("\t_InputValue_[0] = 1.0;\n");
  // The inputs behind a placeholder, so that the shared indicator block
  // numbers them from 1.
  std::vector<ModelInput> shifted(n->modelInputCount + 1, ModelInput{-1, nullptr, -1, 0, 0, 0});
  for (int i = 0; i < n->modelInputCount; i++)
    shifted[i + 1] = n->modelInputs[i];
  char name[VariableNameLength + 80];
  // The index b counts the model's inputs from 0, while the generated array element is b + 1. A
  // continuous input steps by one at the end of the loop, and a categorical one jumps past its
  // group of indicators.
  for (int b = 0; b < n->modelInputCount;)
  {
    const ModelInput& in = n->modelInputs[b];
    const VarClass* v = in.Variable;
    if (in.CategoryCode >= 0)
    {
      // The block works on the shifted list, so it is entered at b + 1 and its result is moved
      // back by 1. If the indicators are inputs 2 to 4, it is called with 3 and returns 6, and the
      // loop goes on at input 5. Dropping either adjustment would skip or repeat an input.
      b = WriteIndicatorSelectSas(t, n->modelInputCount + 1, shifted.data(), b + 1,
                                  NetworkNumber(0, 6, 20).c_str(),
                                  NetworkNumber(1, 6, 20).c_str(), replace) -
          1;
      continue;
    }
    t.GetGlobalName(v, false, name, sizeof(name));
    // The value is scaled as (x - low) / range: with limits 20 and 60, a value of 30 becomes 0.25.
    // A variable whose limits are equal would divide by 0, so 1 is used as the divisor, here and
    // for the replacement value alike.
    const double low = in.RangeLow, range = in.RangeHigh - in.RangeLow;
    const std::string r = NetworkNumber(range != 0 ? range : 1, 17, 30);
    const char* lead = "\t\t";
    if (t.CheckMissing)
    {
      // The default is scaled while the code is written, so the missing branch assigns a finished
      // constant. The normal case then continues after "else" on the same line, which is why the
      // indentation in lead is emptied.
      t.WriteSource("\tif (%s = .) then ", name);
      if (replace)
        t.WriteSource("_InputValue_[%d] = %s;\n", b + 1,
                      NetworkNumber((v->DefaultValue - low) / (range != 0 ? range : 1), 17, 30)
                          .c_str());
      else
        t.WriteSource("return;\t/* Missing input value */\n");
      t.WriteSource("\telse ");
      lead = "";
    }
    // The sign of the low limit goes into the operator, so a low of -4 is written as "+ 4" and not
    // as "- -4". A low of 0 drops the term altogether.
    if (low > 0)
      t.WriteSource("%s_InputValue_[%d] = (%s - %s) / %s;\n", lead, b + 1, name,
                    NetworkNumber(low, 17, 30).c_str(), r.c_str());
    else if (low < 0)
      t.WriteSource("%s_InputValue_[%d] = (%s + %s) / %s;\n", lead, b + 1, name,
                    NetworkNumber(-low, 17, 30).c_str(), r.c_str());
    else
      t.WriteSource("%s_InputValue_[%d] = %s / %s;\n", lead, b + 1, name, r.c_str());
    b++;
  }
}

// The value of the unit whose weighted sum is _sum_ into target, by the
// type in typeArray[_i_].
void WriteUnitBranchesSas(SourceTranslator& t, const char* typeArray, const char* target)
{
  // The formulas and limits are those of the C function, written in place for each layer. The
  // target is inserted as text, so one set of branches serves both the hidden and the output
  // array. The Gaussian comes last, as the branch without a type test.
  t.WriteSource("\t\tif (%s[_i_] EQ %d) then do;\n", typeArray, CASCADE_SIGMOID);
  t.WriteSource("\t\t\tif (_sum_ LT -200.0) then %s = -0.5;\n", target);
  t.WriteSource("\t\t\telse if (_sum_ GT 200.0) then %s = 0.5;\n", target);
  t.WriteSource("\t\t\telse %s = 1.0 / (1.0 + exp(-_sum_)) - 0.5;\n", target);
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\t\telse if (%s[_i_] EQ %d) then do;\n", typeArray, CASCADE_ASIGMOID);
  t.WriteSource("\t\t\tif (_sum_ LT -200.0) then %s = 0.0;\n", target);
  t.WriteSource("\t\t\telse if (_sum_ GT 200.0) then %s = 1.0;\n", target);
  t.WriteSource("\t\t\telse %s = 1.0 / (1.0 + exp(-_sum_));\n", target);
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\t\telse if (%s[_i_] EQ %d) then do;\n", typeArray, CASCADE_LINEAR);
  t.WriteSource("\t\t\t%s = _sum_;\n", target);
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\t\telse do;\n");
  // The Gaussian branch reuses _sum_ for its exponent and so destroys the weighted sum. That does
  // no harm because the callers set _sum_ to 0 at the start of each unit.
  t.WriteSource("\t\t\t_sum_ = -0.5 * _sum_ * _sum_;\n");
  t.WriteSource("\t\t\tif (_sum_ LT -200.0) then %s = 0.0;\n", target);
  t.WriteSource("\t\t\telse %s = exp(_sum_);\n", target);
  t.WriteSource("\t\tend;\n");
}

void WriteCascadeLayersSas(SourceTranslator& t, const CascadeClass* n)
{
  if (n->hiddenCount > 0)
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Evaluate the hidden layer with %d neurons.\n", n->hiddenCount);
    t.WriteSource(" */\n");
    // The hidden units must be evaluated in ascending order, since each reads the results of those
    // before it from _InputValue_ and adds its own there. The SAS loop bounds are inclusive, so
    // the last unit is unitCount - 1 and the inner loop ends at _i_ - 1.
    t.WriteSource("\tdo _i_ = %d to %d;\n", n->inputCount + 1, n->unitCount - 1);
    t.WriteSource("\t\t_sum_ = 0.0;\n");
    t.WriteSource("\t\tdo _j_ = 0 to _i_ - 1;\n");
    t.WriteSource("\t\t\t_sum_ = _sum_ + _InputValue_[_j_] * _HiddenWeight_[_i_,_j_];\n");
    t.WriteSource("\t\tend;\n");
    WriteUnitBranchesSas(t, "_HiddenType_", "_InputValue_[_i_]");
    t.WriteSource("\tend;\n");
  }
  t.WriteSource("/*\n");
  t.WriteSource(" *  Evaluate the output layer with %d neurons.\n", n->outputCount);
  t.WriteSource(" */\n");
  // This loop needs the whole of _InputValue_, so it follows the hidden layer. Without hidden
  // units it still works, on the bias and the inputs alone.
  t.WriteSource("\tdo _i_ = 0 to %d;\n", n->outputCount - 1);
  t.WriteSource("\t\t_sum_ = 0.0;\n");
  t.WriteSource("\t\tdo _j_ = 0 to %d;\n", n->unitCount - 1);
  t.WriteSource("\t\t\t_sum_ = _sum_ + _InputValue_[_j_] * _OutputWeight_[_i_,_j_];\n");
  t.WriteSource("\t\tend;\n");
  WriteUnitBranchesSas(t, "_OutputType_", "_OutputValue_[_i_]");
  t.WriteSource("\tend;\n");
}

void WriteArraysSas(SourceTranslator& t, const CascadeClass* n, int categories)
{
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", n->unitCount);
  t.WriteSource("\tarray _OutputValue_[0:%d] _temporary_;\n", n->outputCount);
  // A count of 0 means that there are no categories, and regression passes it to leave out the
  // probability array.
  if (categories > 0)
    t.WriteSource("\tarray _ProbVec_[0:%d] _temporary_;\n", categories - 1);
}

// The arrays and tables come first and the start values next, ahead of the input layer, which may
// return on a missing value. Cut-offs and stretching are the same as in the C classifier, so both
// languages turn equal outputs into equal probabilities.
bool WriteCascadeClassifierSas(SourceTranslator& t, const CascadeClass* n)
{
  ProjectClass* project = t.Project;
  const int categories = project->TargetCategoryCount;
  const int O = n->outputCount;
  const std::string high = NetworkNumber(0.95, 16, 20), low = NetworkNumber(0.05, 16, 20),
                    span = NetworkNumber(0.95 - 0.05, 16, 20);
  const NetworkCategoryNames names(t);
  WriteSasEntryPoint(t);
  WriteNetworkProbabilityHeaderSas(t, names);
  // At least two probabilities are declared, because a single output fills elements 0 and 1.
  WriteArraysSas(t, n, categories > 2 ? categories : 2);
  if (!ThresholdCaseHolds(project, categories))
    WriteCostMatrixSas(t, categories);
  WriteCascadeTablesSas(t, n);
  WriteNetworkMissingStartSas(t, &names);
  WriteCascadeInputLayerSas(t, n);
  WriteCascadeLayersSas(t, n);
  WriteCommentBlock(t, " *  Compute posterior probabilities.\n");
  // The one output belongs to category 1. An output of 0.77 gives (0.77 - 0.05) / 0.9 = 0.8 for it
  // and leaves 0.2 for category 0.
  if (O == 1)
  {
    t.WriteSource("\tif (_OutputValue_[0] GE %s) then _ProbVec_[1] = 1.0;\n", high.c_str());
    t.WriteSource("\telse if (_OutputValue_[0] LE %s) then _ProbVec_[1] = 0.0;\n", low.c_str());
    t.WriteSource("\telse _ProbVec_[1] = (_OutputValue_[0] - %s) / %s;\n", low.c_str(),
                  span.c_str());
    t.WriteSource("\t_ProbVec_[0] = 1.0 - _ProbVec_[1];\n");
  }
  else
  {
    // The first loop cuts off and stretches each output while adding up the sum, and the second
    // divides by it. If no output is above the low mark the sum is 0, and each category gets the
    // same share instead of a division by zero.
    t.WriteSource("\t_sum_ = 0.0;\n");
    t.WriteSource("\tdo _i_ = 0 to %d;\n", O - 1);
    t.WriteSource("\t\tif (_OutputValue_[_i_] GE %s) then _ProbVec_[_i_] = 1.0;\n", high.c_str());
    t.WriteSource("\t\telse if (_OutputValue_[_i_] LE %s) then _ProbVec_[_i_] = 0.0;\n",
                  low.c_str());
    t.WriteSource("\t\telse _ProbVec_[_i_] = (_OutputValue_[_i_] - %s) / %s;\n", low.c_str(),
                  span.c_str());
    t.WriteSource("\t\t_sum_ = _sum_ + _ProbVec_[_i_];\n");
    t.WriteSource("\tend;\n");
    t.WriteSource("\tdo _i_ = 0 to %d;\n", O - 1);
    t.WriteSource("\t\tif (_sum_ GT 0.0) then _ProbVec_[_i_] = _ProbVec_[_i_] / _sum_;\n");
    t.WriteSource("\t\telse _ProbVec_[_i_] = 1.0 / %d;\n", O);
    t.WriteSource("\tend;\n");
  }
  for (int i = 0; i < categories && i < static_cast<int>(names.ProbNames.size()); i++)
    t.WriteSource("\t%s = _ProbVec_[%d];\n", names.ProbNames[i].c_str(), i);
  WriteCategoryDecisionSas(t, categories, names.Texts);
  WriteNetworkRoutineEndSas(t);
  return true;
}

// The steps are those of the classifier without the probabilities and the decision. A null pointer
// takes the place of the category names, which a continuous target doesn't have.
bool WriteCascadeRegressionSas(SourceTranslator& t, const CascadeClass* n)
{
  const char* P = t.Prefix;
  WriteSasEntryPoint(t);
  WriteArraysSas(t, n, 0);
  WriteCascadeTablesSas(t, n);
  WriteNetworkMissingStartSas(t, nullptr);
  WriteCascadeInputLayerSas(t, n);
  WriteCascadeLayersSas(t, n);
  WriteCommentBlock(t, " *  Scale the predicted target value.\n");
  t.WriteSource("\t%s_PredictedValue_ = %s;\n", P,
                ScaledOutputText(n, "_OutputValue_[0]").c_str());
  WriteNetworkRoutineEndSas(t);
  return true;
}

} // namespace

// The network is bound before anything is written, so a refusal produces no output. The target's
// kind then picks the writer, and both writers return true.
bool TranslateCascadeC(SourceTranslator& t, char* message, int)
{
  CascadeClass* network = BoundCascade(t, message);
  if (!network)
    return false;
  return t.Project->TargetIsCategorical ? WriteCascadeClassifierC(t, network)
                                        : WriteCascadeRegressionC(t, network);
}

bool TranslateCascadeSas(SourceTranslator& t, char* message, int)
{
  CascadeClass* network = BoundCascade(t, message);
  if (!network)
    return false;
  return t.Project->TargetIsCategorical ? WriteCascadeClassifierSas(t, network)
                                        : WriteCascadeRegressionSas(t, network);
}

// Both entries belong to the same model type, so the SAS and the C translation become available
// together. Running it again just stores the same two functions.
void InstallCascadeTranslators()
{
  ModelRegistration* cascade = EditModelRegistration(MODEL_CASCADE);
  cascade->TranslateSource = TranslateCascadeC;
  cascade->TranslateSas = TranslateCascadeSas;
}
