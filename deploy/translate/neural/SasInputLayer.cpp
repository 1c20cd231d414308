// The per-input SAS input layer of the network models: each model input
// becomes one element of _InputValue_, continuous inputs scaled and
// categorical variables spread into indicators by a select block.
#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SasFrame.h"

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
std::string Number(double x, int digits, int width)
{
  return FormatCodeNumber(x, digits, width);
}

// Model kind of the perceptron, whose inputs are scaled by centre and half
// range; the other networks use the median and spread.
const int KindPerceptron = 9;
// The RBF network divides by 1 where a spread is not above 0.
const int KindRbf = 11;
} // namespace

void WriteContinuousInputSas(SourceTranslator& t, int kind, const ModelInput& input, int index,
                             int missingSetting, const double* centres, const double* spreads)
{
  const VarClass* v = input.Variable;
  char name[VariableNameLength + 80];
  t.GetGlobalName(v, false, name, sizeof(name));
  double centre = kind == KindPerceptron ? v->Centre : v->DefaultValue;
  double scale = kind == KindPerceptron ? v->HalfRange : v->Spread;
  // A network's own centre and spread of the column.
  const bool own = centres && spreads;
  if (own)
  {
    centre = centres[input.Column];
    scale = spreads[input.Column];
  }
  // The perceptron divides by 1 where the variable's range is empty, the
  // RBF and a network with its own spreads where a spread is not above 0.
  if ((kind == KindPerceptron && scale == 0) || ((kind == KindRbf || own) && !(scale > 0)))
    scale = 1;
  if (t.CheckMissing)
  {
    t.WriteSource("\tif (%s = .) then ", name);
    // A missing perceptron input takes its median, scaled as any value;
    // the other networks' scaling puts the median at 0.
    if (missingSetting == 1 || missingSetting == 2)
      t.WriteSource("_InputValue_[%d] = %s;\n", index,
                    kind == KindPerceptron || own
                        ? Number((v->DefaultValue - centre) / scale, 17, 30).c_str()
                        : "0.0");
    else
      t.WriteSource("return;\t/* Missing input value */\n");
    t.WriteSource("\telse ");
  }
  t.WriteSource("\t_InputValue_[%d] = (%s - %s) / %s;\n", index, name,
                Number(centre, 17, 30).c_str(), Number(scale, 17, 30).c_str());
}

int WriteIndicatorSelectSas(SourceTranslator& t, int count, const ModelInput* inputs, int first,
                            const char* falseText, const char* trueText, bool replaceMissing)
{
  const VarClass* v = inputs[first].Variable;
  const int column = inputs[first].Column;
  int end = first;
  while (end < count && inputs[end].Column == column)
    end++;
  char name[VariableNameLength + 80];
  t.GetGlobalName(v, false, name, sizeof(name));
  const bool text = SourceTranslator::IsTextVariable(v);
  // One indicator fewer than the variable has categories.
  for (int i = 0; i <= v->CategoryCount - 2; i++)
    t.WriteSource("\t_InputValue_[%d] = %s;\n", first + i, falseText);
  // Category texts match without regard to case, as the system's look-up
  // does.
  if (text)
    t.WriteSource("\tselect (upcase(%s));\n", name);
  else
    t.WriteSource("\tselect (%s);\n", name);
  char category[CategoryTextLength + 1];
  int modeInput = -1;
  for (int j = first; j < end; j++)
  {
    v->GetCategoryText(inputs[j].CategoryCode, category, sizeof(category), false, false);
    if (text)
      t.WriteSource("\t\twhen ('%s') ", SasQuoted(UpperCaseAscii(category).c_str()).c_str());
    else
      t.WriteSource("\t\twhen (%s) ", category);
    t.WriteSource("_InputValue_[%d] = %s;\n", j, trueText);
    if (inputs[j].CategoryCode == static_cast<int>(v->DefaultValue))
      modeInput = j;
  }
  t.WriteSource(text ? "\t\twhen ('?') " : "\t\twhen (.) ");
  if (t.CheckMissing && replaceMissing)
  {
    if (modeInput >= 0)
      t.WriteSource("_InputValue_[%d] = %s;\n", modeInput, trueText);
    else
      t.WriteSource(";\n");
  }
  else
    t.WriteSource("return;\t/* Missing value */\n");
  // A category without an indicator, or one not seen in training, leaves
  // every indicator at the false value.
  t.WriteSource("\t\totherwise;\n");
  t.WriteSource("\tend;\n");
  return end;
}

int WriteCategoricalInputSas(SourceTranslator& t, int count, const ModelInput* inputs, int first,
                             double falseValue, double trueValue, int missingSetting)
{
  return WriteIndicatorSelectSas(t, count, inputs, first, Number(falseValue, 6, 20).c_str(),
                                 Number(trueValue, 6, 20).c_str(),
                                 missingSetting == 1 || missingSetting == 2);
}

int WriteInputLayerSas(SourceTranslator& t, int kind, int count, const ModelInput* inputs,
                       double falseValue, double trueValue, int missingSetting, bool addBias,
                       const double* centres, const double* spreads)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Set up input layer values.\n");
  t.WriteSource(" */\n");
  int i = 0;
  while (i < count)
  {
    if (inputs[i].Column < 0 || !inputs[i].Variable)
    {
      i++;
      continue;
    }
    if (inputs[i].CategoryCode < 0)
    {
      WriteContinuousInputSas(t, kind, inputs[i], i, missingSetting, centres, spreads);
      i++;
    }
    else
      i = WriteCategoricalInputSas(t, count, inputs, i, falseValue, trueValue, missingSetting);
  }
  if (addBias)
    t.WriteSource("\t_InputValue_[%d] = 1.0;\t/* Input layer bias */\n", count);
  return count;
}
