// The generated prologue of the non-tree scoring routines: predictor values
// gathered from the generated globals into local arrays, category texts
// turned into category numbers, missing values replaced through surrogates
// or by the median or mode (or the record given up), category indicators
// and scaled continuous inputs.
//
// Two forms: the model-input form walks a model's ModelInput array (an
// element with the same variable as the one before it is one more indicator
// of that variable and is collected and checked once); the predictor form
// walks every predictor of the project in variable order.
//
// The local arrays are indexed by data column. They are sized to cover
// every column the block reads, the surrogate variables' columns included,
// and a surrogate variable that is not itself an input is collected too, so
// the substitution never reads an uncollected or out-of-range element.
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"

#include <vector>

#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The variables a block handles, each once, in the order met.
std::vector<const VarClass*> InputVariables(const ModelInput* inputs, int count)
{
  // Only a repeat of the variable just before is dropped, so the ModelInput array must keep the
  // indicators of one variable side by side. Elements colour, colour, colour, age give the list
  // colour, age; a variable that came back after another one would be collected and checked a
  // second time.
  std::vector<const VarClass*> list;
  const VarClass* previous = nullptr;
  for (int i = 0; i < count; i++)
  {
    const VarClass* v = inputs[i].Variable;
    // An element with a negative column or no variable is passed over without changing previous,
    // so two indicators of one variable still count as neighbours across it. The indicator and
    // scaling writers skip elements by the same test.
    if (inputs[i].Column < 0 || !v || v == previous)
      continue;
    previous = v;
    list.push_back(v);
  }
  return list;
}

// Every predictor of the project in variable order (the target excluded).
std::vector<const VarClass*> ProjectPredictors(const ProjectClass* project)
{
  std::vector<const VarClass*> list;
  for (const VarClass* v = project->Variables; v; v = v->Next)
    if (v->IsPredictor() && v != project->TargetVariable)
      list.push_back(v);
  return list;
}

bool Contains(const std::vector<const VarClass*>& list, const VarClass* v)
{
  for (const VarClass* x : list)
    if (x == v)
      return true;
  return false;
}

// Surrogate entries a block can use: their variable exists as a generated
// global (a predictor) and has a column.
bool UsableSurrogate(const ProjectClass* project, const SurrogateEntry* s)
{
  // The column has to be 0 or more because it is written as an index into the generated arrays.
  // Array sizing, extra collection and both substitution writers filter through this one test, so
  // they agree on which entries count.
  return s->Surrogate && s->Surrogate->IsPredictor() && s->Surrogate != project->TargetVariable &&
         s->Surrogate->Column >= 0;
}

// Largest continuous (c) and categorical (k) column over the variables and,
// with `surrogates`, over their usable surrogates; -1 when none.
void LargestColumns(const ProjectClass* project, const std::vector<const VarClass*>& list,
                    bool surrogates, int* c, int* k)
{
  *c = *k = -1;
  // Continuous and categorical values go to separate arrays, so each maximum is kept on its own.
  // Continuous columns 2 and 5 with a categorical column 3 give c = 5 and k = 3, and the callers
  // add 1 to get array lengths of 6 and 4.
  for (const VarClass* v : list)
  {
    int* target = v->IsCategorical ? k : c;
    if (v->Column > *target)
      *target = v->Column;
    if (!surrogates)
      continue;
    for (const SurrogateEntry* s = v->Surrogates; s; s = s->Next)
    {
      if (!UsableSurrogate(project, s))
        continue;
      // The surrogate's own kind decides which maximum it raises, not the kind of the variable it
      // stands in for: a categorical surrogate of a continuous variable widens the category array.
      int* st = s->Surrogate->IsCategorical ? k : c;
      if (s->Surrogate->Column > *st)
        *st = s->Surrogate->Column;
    }
  }
}

// The usable surrogate variables of the list that are not in it.
std::vector<const VarClass*> ExtraSurrogateVariables(const ProjectClass* project,
                                                     const std::vector<const VarClass*>& list)
{
  // Checking both lists means a surrogate shared by two inputs is collected once, and one that is
  // an input itself is not collected again.
  std::vector<const VarClass*> extra;
  for (const VarClass* v : list)
    for (const SurrogateEntry* s = v->Surrogates; s; s = s->Next)
      if (UsableSurrogate(project, s) && !Contains(list, s->Surrogate) &&
          !Contains(extra, s->Surrogate))
        extra.push_back(s->Surrogate);
  return extra;
}

// Centre and scale of a continuous variable for a scaling kind.
void ScalingOf(const VarClass* v, int kind, double* centre, double* scale)
{
  // The generated input is (value - centre) / scale. For kind 3 with a range of 10 to 30, a value
  // of 15 becomes (15 - 10) / 20 = 0.25. The scaling writers read a centre of 0 as no subtraction
  // and a scale of 0 as no division, so an unlisted kind passes the value through unchanged.
  switch (kind)
  {
  case 1: *centre = v->Centre; *scale = v->HalfRange; break;
  case 2: *centre = v->DefaultValue; *scale = v->Spread; break;
  case 3: *centre = v->RangeLow; *scale = v->RangeHigh - v->RangeLow; break;
  case 4: *centre = v->Mean; *scale = v->StdDev; break;
  // Standardised K-Means terms are centred on the median.
  case 5: *centre = v->DefaultValue; *scale = v->StdDev; break;
  default: *centre = 0.0; *scale = 0.0; break;
  }
}

} // namespace

// The collection lines of one variable (continuous value or category code).
static void WriteCollectVariable(SourceTranslator& t, const VarClass* v)
{
  char name[VariableNameLength + 80];
  t.GetGlobalName(v, false, name, sizeof(name));
  if (!v->IsCategorical)
  {
    t.WriteSource("\tPredictorValue[%d] = %s;\n", v->Column, name);
    return;
  }
  // A categorical variable becomes one if / else if chain whose branches store the position i of
  // the matching category. With the categories Low and High, the value High stores 1.
  char text[CategoryTextLength + 1];
  char escaped[CategoryTextLength * 4 + 1];
  for (int i = 0; i < v->CategoryCount; i++)
  {
    // A text variable is compared with strcmp against the escaped text in quotes. For any other
    // variable the category text itself is written bare, as the number on the right of the
    // comparison.
    v->GetCategoryText(i, text, sizeof(text), false, false);
    if (SourceTranslator::IsTextVariable(v))
      t.WriteSource(i == 0 ? "\tif (strcmp(%s,\"%s\") == 0) {\n"
                           : "\t} else if (strcmp(%s,\"%s\") == 0) {\n",
                    name, EscapeStringLiteral(text, escaped, sizeof(escaped)));
    else
      t.WriteSource(i == 0 ? "\tif (%s == %s) {\n" : "\t} else if (%s == %s) {\n", name, text);
    t.WriteSource("\t\tPredictorCategory[%d] = %d;\n", v->Column, i);
  }
  // Without categories no test has been written, so there is no chain to close with an else and
  // the code is set outright.
  if (v->CategoryCount == 0)
  {
    if (t.CheckMissing)
      t.WriteSource("\tPredictorCategory[%d] = %sMissing_Index;\n", v->Column, t.Prefix);
    else
      t.WriteSource("\tPredictorCategory[%d] = -1;\n", v->Column);
    return;
  }
  // A value that matches no category is handled as missing when missing values are checked, so
  // surrogates and the mode apply to it as well. Otherwise it gets -1, which equals none of the
  // category positions 0 to CategoryCount - 1.
  t.WriteSource("\t} else {\n");
  if (t.CheckMissing)
    t.WriteSource("\t\tPredictorCategory[%d] = %sMissing_Index;\n", v->Column, t.Prefix);
  else
    t.WriteSource("\t\tPredictorCategory[%d] = -1;\n", v->Column);
  t.WriteSource("\t}\n");
}

// The order of the steps is fixed: surrogates come before the missing checks, because the checks
// fill or give up whatever is still missing. If the median went in first, the surrogate tests
// would find nothing to replace. Indicators and scaling come last since they read the finished
// arrays.
void SourceTranslator::WriteModelInputBlock(int count, const ModelInput* inputs, int missingMode,
                                            double trueValue, double falseValue,
                                            int scalingKind, int inputArraySize,
                                            int firstInputIndex)
{
  // This flag makes WriteCollectModelInputs size the arrays for the surrogate columns and collect
  // surrogates that are not inputs. It has to be set before that call, and it is cleared at the
  // end so that it does not carry over to a later block.
  CollectSurrogates = CheckMissing && missingMode == 2;
  WriteCollectModelInputs(count, inputs, inputArraySize);
  if (CheckMissing)
  {
    if (missingMode == 2)
      WriteModelInputSurrogates(count, inputs);
    WriteModelInputMissingChecks(count, inputs, missingMode);
  }
  WriteModelInputIndicators(count, inputs, trueValue, falseValue, firstInputIndex);
  WriteModelInputScaling(count, inputs, scalingKind, firstInputIndex);
  CollectSurrogates = false;
}

void SourceTranslator::WriteCollectModelInputs(int count, const ModelInput* inputs,
                                               int inputArraySize)
{
  std::vector<const VarClass*> list = InputVariables(inputs, count);
  int c, k;
  LargestColumns(Project, list, CollectSurrogates, &c, &k);
  WriteSource("/*\n");
  WriteSource(" *  Collect input predictors and convert string values to codes.\n");
  WriteSource(" */\n");
  // With no variable of a kind the maximum is -1 and the declaration is left out; its length would
  // be 0, which standard C does not allow.
  if (c >= 0)
    WriteSource("\tdouble PredictorValue[%d];\t\t/* Will store continuous predictor values */\n",
                c + 1);
  if (k >= 0)
    WriteSource("\tlong PredictorCategory[%d];\t\t/* Will store categorical predictor codes */\n",
                k + 1);
  // The extra element leaves room for slots that start at 1: with count 5 and firstInputIndex 1
  // the last slot written is InputValue[5], in an array of 6. A larger inputArraySize takes the
  // place of count.
  WriteSource("\tdouble InputValue[%d];\t\t/* Will store continuous predictor values */\n",
              1 + (count > inputArraySize ? count : inputArraySize));
  for (const VarClass* v : list)
    WriteCollectVariable(*this, v);
  // These variables must be in the arrays before the surrogate block runs, since that block starts
  // by copying the arrays and then reads only the copies of the surrogates.
  if (CollectSurrogates)
    for (const VarClass* v : ExtraSurrogateVariables(Project, list))
      WriteCollectVariable(*this, v);
}

void SourceTranslator::WriteCollectPredictors()
{
  std::vector<const VarClass*> list = ProjectPredictors(Project);
  int c, k;
  // Surrogate columns need no separate search here: a usable surrogate is a predictor other than
  // the target, which is what this list holds. InputValue gets the same length as PredictorValue
  // because WritePredictorScaling stores each result under the data column, not under an input
  // position.
  LargestColumns(Project, list, false, &c, &k);
  WriteSource("/*\n");
  WriteSource(" *  Collect input predictors and convert string values to codes.\n");
  WriteSource(" */\n");
  if (c >= 0)
    WriteSource("\tdouble PredictorValue[%d],InputValue[%d];\t\t/* Will store continuous predictor values */\n",
                c + 1, c + 1);
  if (k >= 0)
    WriteSource("\tlong PredictorCategory[%d];\t\t/* Will store categorical predictor codes */\n",
                k + 1);
  for (const VarClass* v : list)
    WriteCollectVariable(*this, v);
}

// The surrogate block over a list of variables (both forms).
static void WriteSurrogateBlock(SourceTranslator& t, const std::vector<const VarClass*>& list)
{
  // This first pass only gathers facts: whether the block is needed, the highest polynomial degree
  // and which copies get read. If no entry is usable nothing is written, and the missing checks
  // deal with the variables alone.
  int degree = 0;
  bool any = false;
  // Which copies the tests read: a copy never read would draw an
  // unused-variable warning, which a build with warnings as errors rejects.
  bool readsValues = false, readsCategories = false;
  for (const VarClass* v : list)
    for (const SurrogateEntry* s = v->Surrogates; s; s = s->Next)
      if (UsableSurrogate(t.Project, s))
      {
        any = true;
        if (s->Degree > degree)
          degree = s->Degree;
        (v->IsCategorical ? readsCategories : readsValues) = true;
        (s->Surrogate->IsCategorical ? readsCategories : readsValues) = true;
      }
  if (!any)
    return;
  // The copies cover every collected column, the surrogates' included.
  int c, k;
  LargestColumns(t.Project, list, true, &c, &k);
  // Setting a maximum back to -1 drops both the declaration and the copying loop of that kind
  // further down.
  if (!readsValues)
    c = -1;
  if (!readsCategories)
    k = -1;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Use surrogate variables to replace missing predictor values.\n");
  t.WriteSource(" */\n");
  if (degree > 1)
    t.WriteSource("\tdouble SurrogateValue,SurrogatePower;\n");
  // The tests read the copies while replacements go into the original arrays, so a value just
  // filled in for one variable is not taken as a present surrogate for the next. If A and B are
  // both missing and are each other's only surrogate, both stay missing here, whatever their order
  // in the list.
  t.WriteSource("\t/* Make copy of input values */\n");
  t.WriteSource("\tlong svx;\n");
  if (c >= 0)
    t.WriteSource("\tdouble PredictorSurrogateValue[%d];\n", c + 1);
  if (k >= 0)
    t.WriteSource("\tlong PredictorSurrogateCategory[%d];\n", k + 1);
  if (c >= 0)
    t.WriteSource("\tfor (svx=0; svx<%d; svx++) PredictorSurrogateValue[svx] = PredictorValue[svx];\n",
                  c + 1);
  if (k >= 0)
    t.WriteSource("\tfor (svx=0; svx<%d; svx++) PredictorSurrogateCategory[svx] = PredictorCategory[svx];\n",
                  k + 1);
  for (const VarClass* v : list)
  {
    if (v->IsCategorical)
      t.WriteCategoricalSurrogateCode(v);
    else
      t.WriteContinuousSurrogateCode(v);
  }
}

void SourceTranslator::WriteModelInputSurrogates(int count, const ModelInput* inputs)
{
  WriteSurrogateBlock(*this, InputVariables(inputs, count));
}

void SourceTranslator::WritePredictorSurrogates()
{
  WriteSurrogateBlock(*this, ProjectPredictors(Project));
}

// Opening test of one surrogate: its value is present.
static void WriteSurrogateOpening(SourceTranslator& t, const SurrogateEntry* s, bool first,
                                  const char* surrogateName)
{
  // From the second usable entry on, the text first closes the branch before it, which makes an
  // else-if chain. The first surrogate in list order that has a value supplies the replacement and
  // the later ones are not tried.
  t.WriteSource(first ? "\t\t" : "\t\t} else ");
  if (s->Surrogate->IsCategorical)
    t.WriteSource("if (PredictorSurrogateCategory[%d] != %sMissing_Index) {\t\t/* Surrogate: %s */\n",
                  s->Surrogate->Column, t.Prefix, surrogateName);
  else
    t.WriteSource("if (PredictorSurrogateValue[%d] != %sMissing_Continuous) {\t\t/* Surrogate: %s */\n",
                  s->Surrogate->Column, t.Prefix, surrogateName);
}

void SourceTranslator::WriteCategoricalSurrogateCode(const VarClass* v)
{
  char name[VariableNameLength * 2 + 8];
  char surrogateName[VariableNameLength * 2 + 8];
  // While first is true no brace has been opened. The test that the predictor itself is missing is
  // written with the first usable entry, so a variable without usable surrogates produces no text.
  bool first = true;
  for (const SurrogateEntry* s = v->Surrogates; s; s = s->Next)
  {
    if (!UsableSurrogate(Project, s))
      continue;
    int col = v->Column;
    int sc = s->Surrogate->Column;
    const double* cf = s->Coefficients;
    EscapeCommentText(s->Surrogate->Name, surrogateName, sizeof(surrogateName));
    if (first)
      WriteSource("\tif (PredictorSurrogateCategory[%d] == %sMissing_Index) {\t\t/* Predictor: %s */\n",
                  col, Prefix, EscapeCommentText(v->Name, name, sizeof(name)));
    WriteSurrogateOpening(*this, s, first, surrogateName);
    first = false;
    // onBranch is the code stored when the written condition holds; the else branch stores 1 -
    // onBranch. A surrogate therefore only ever gives category 0 or 1.
    int onBranch = 1;
    if (s->Degree <= 1 && s->Surrogate->IsCategorical)
    {
      // A categorical surrogate acts as a yes/no test for CategoryIndex, and only the sign of
      // cf[1] matters. A positive slope stores 1 on a match and 0 otherwise; a zero or negative
      // slope keeps the same test and swaps the two codes.
      if (cf[1] > 0)
        WriteSource("\t\t\tif (PredictorSurrogateCategory[%d] == %d) {\t\t/* Surrogate: %s -- Categorical with positive association */\n",
                    sc, s->CategoryIndex, surrogateName);
      else
      {
        WriteSource("\t\t\tif (PredictorSurrogateCategory[%d] == %d) {\t\t/* Surrogate: %s -- Categorical with negative association */\n",
                    sc, s->CategoryIndex, surrogateName);
        onBranch = 0;
      }
    }
    else if (s->Degree <= 1)
    {
      // The fitted line is cut at 0.5. With cf[0] = 0.2 and cf[1] = 0.1, a surrogate value of 4
      // gives 0.6 and stores 1, while 2 gives 0.4 and stores 0. A negative slope is written as a
      // minus sign followed by its magnitude.
      if (cf[1] >= 0)
        WriteSource("\t\t\tif ((%20.17le + %20.17le * PredictorSurrogateValue[%d]) >= 0.5) {\n",
                    cf[0], cf[1], sc);
      else
        WriteSource("\t\t\tif ((%20.17le - %20.17le * PredictorSurrogateValue[%d]) >= 0.5) {\n",
                    cf[0], -cf[1], sc);
    }
    else
    {
      WriteSource("\t\t\tSurrogateValue = %20.17le;\n", cf[0]);
      WriteSource("\t\t\tSurrogatePower = 1.0;\n");
      // SurrogatePower carries the running power, so each term costs one multiplication more. With
      // coefficients 0.1, 0.2 and -0.05 and a value of 2 the sum is 0.1 + 0.4 - 0.2 = 0.3, below
      // the cut, which stores 0. The limit of 7 keeps the reads within cf[0] to cf[7].
      for (int j = 1; j <= s->Degree && j <= 7; j++)
      {
        WriteSource("\t\t\tSurrogatePower *= PredictorSurrogateValue[%d];\n", sc);
        WriteSource("\t\t\tSurrogateValue += %20.17le * SurrogatePower;\n", cf[j]);
      }
      WriteSource("\t\t\tif (SurrogateValue >= 0.5) {\n");
    }
    WriteSource("\t\t\t\tPredictorCategory[%d] = %d;\n", col, onBranch);
    WriteSource("\t\t\t} else {\n");
    WriteSource("\t\t\t\tPredictorCategory[%d] = %d;\n", col, 1 - onBranch);
    WriteSource("\t\t\t}\n");
  }
  // One brace closes the last surrogate branch and the other the test on the predictor. When all
  // the surrogates are missing as well, no branch runs and the value stays missing for the checks
  // that follow.
  if (!first)
  {
    WriteSource("\t\t}\n");
    WriteSource("\t}\n");
  }
}

void SourceTranslator::WriteContinuousSurrogateCode(const VarClass* v)
{
  char name[VariableNameLength * 2 + 8];
  char surrogateName[VariableNameLength * 2 + 8];
  // The chain is built as in the categorical writer, but the fitted value itself is stored, with
  // no cut at 0.5.
  bool first = true;
  for (const SurrogateEntry* s = v->Surrogates; s; s = s->Next)
  {
    if (!UsableSurrogate(Project, s))
      continue;
    int col = v->Column;
    int sc = s->Surrogate->Column;
    const double* cf = s->Coefficients;
    EscapeCommentText(s->Surrogate->Name, surrogateName, sizeof(surrogateName));
    if (first)
      WriteSource("\tif (PredictorSurrogateValue[%d] == %sMissing_Continuous) {\t\t/* Predictor: %s */\n",
                  col, Prefix, EscapeCommentText(v->Name, name, sizeof(name)));
    WriteSurrogateOpening(*this, s, first, surrogateName);
    first = false;
    if (s->Degree <= 1 && s->Surrogate->IsCategorical)
    {
      // The match counts as 1 or 0 in cf[0] + cf[1] * x, so both results are worked out here and
      // written as constants. Coefficients 10 and 3 give 13 on a match and 10 otherwise.
      WriteSource("\t\t\tif (PredictorSurrogateCategory[%d] == %d) {\t\t/*  Surrogate: %s -- Categorical surrogate */\n",
                  sc, s->CategoryIndex, surrogateName);
      WriteSource("\t\t\t\tPredictorValue[%d] = %20.17le;\t\t/* Categorical urrogate: %s */\n", col,
                  cf[0] + cf[1], surrogateName);
      WriteSource("\t\t\t} else {\n");
      WriteSource("\t\t\t\tPredictorValue[%d] = %20.17le;\t\t/* Categorical surrogate: %s */\n", col,
                  cf[0], surrogateName);
      WriteSource("\t\t\t}\n");
    }
    else if (s->Degree <= 1)
    {
      if (cf[1] >= 0)
        WriteSource("\t\t\tPredictorValue[%d] = %20.17le + %20.17le * PredictorSurrogateValue[%d];\t\t/* Surrogate: %s -- Continuous surrogate */\n",
                    col, cf[0], cf[1], sc, surrogateName);
      else
        WriteSource("\t\t\tPredictorValue[%d] = %20.17le - %20.17le * PredictorSurrogateValue[%d];\t\t/* Surrogate: %s -- Continuous surrogate */\n",
                    col, cf[0], -cf[1], sc, surrogateName);
    }
    else
    {
      // The sum builds up in PredictorValue itself. This works because the powers are taken from
      // the copy, which these assignments do not change.
      WriteSource("\t\t\tPredictorValue[%d] = %20.17le;\n", col, cf[0]);
      WriteSource("\t\t\tSurrogatePower = 1.0;\n");
      for (int j = 1; j <= s->Degree && j <= 7; j++)
      {
        WriteSource("\t\t\tSurrogatePower *= PredictorSurrogateValue[%d];\n", sc);
        WriteSource("\t\t\tPredictorValue[%d] += %20.17le * SurrogatePower;\n", col, cf[j]);
      }
    }
  }
  if (!first)
  {
    WriteSource("\t\t}\n");
    WriteSource("\t}\n");
  }
}

// The missing checks over a list of variables; `valueReturn` makes the
// returns carry the missing value.
static void WriteMissingChecks(SourceTranslator& t, const std::vector<const VarClass*>& list,
                               int missingMode, bool valueReturn)
{
  const char* P = t.Prefix;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Check for missing predictor values.\n");
  t.WriteSource(" */\n");
  // In mode 2 the replacement only reaches values that the surrogates left missing. Modes other
  // than 1 and 2 write a return instead, which gives up the record at the first missing value.
  bool replace = missingMode == 1 || missingMode == 2;
  for (const VarClass* v : list)
  {
    int col = v->Column;
    if (v->IsCategorical)
    {
      if (replace)
      {
        // DefaultValue has two meanings: for a categorical variable it is the number of the most
        // common category, held as a double and cast for the output, and for a continuous one it
        // is the median.
        t.WriteSource("\tif (PredictorCategory[%d] == %sMissing_Index) {\n", col, P);
        t.WriteSource("\t\tPredictorCategory[%d] = %d;\t\t/* Use mode (most common) value for missing values */\n",
                      col, static_cast<int>(v->DefaultValue));
        t.WriteSource("\t}\n");
      }
      else if (valueReturn)
        t.WriteSource("\tif (PredictorCategory[%d] == %sMissing_Index) return(%sMissing_Continuous);\n",
                      col, P, P);
      else
        t.WriteSource("\tif (PredictorCategory[%d] == %sMissing_Index) return;\n", col, P);
    }
    else
    {
      if (replace)
      {
        t.WriteSource("\tif (PredictorValue[%d] == %sMissing_Continuous) {\n", col, P);
        t.WriteSource("\t\tPredictorValue[%d] = %20.17le;\t\t/* Use median value for missing values */\n",
                      col, v->DefaultValue);
        t.WriteSource("\t}\n");
      }
      else if (valueReturn)
        t.WriteSource("\tif (PredictorValue[%d] == %sMissing_Continuous) return(%sMissing_Continuous);\n",
                      col, P, P);
      else
        t.WriteSource("\tif (PredictorValue[%d] == %sMissing_Continuous) return;\n", col, P);
    }
  }
}

void SourceTranslator::WriteModelInputMissingChecks(int count, const ModelInput* inputs,
                                                    int missingMode)
{
  // The return carries the missing value only when the project passes arguments and the target is
  // continuous. In the other cases a bare return is written.
  bool valueReturn = Project->TranslationPassArguments && !Project->TargetIsCategorical;
  WriteMissingChecks(*this, InputVariables(inputs, count), missingMode, valueReturn);
}

void SourceTranslator::WritePredictorMissingChecks(int missingMode)
{
  WriteMissingChecks(*this, ProjectPredictors(Project), missingMode, false);
}

void SourceTranslator::WriteModelInputIndicators(int count, const ModelInput* inputs,
                                                 double trueValue, double falseValue,
                                                 int firstInputIndex)
{
  bool any = false;
  for (int j = 0; j < count && !any; j++)
    any = inputs[j].Column >= 0 && inputs[j].Variable && inputs[j].Variable->IsCategorical;
  if (!any)
    return;
  // The strings are kept in named locals because the pointers from c_str() are used throughout the
  // loop below and last only as long as the strings.
  const std::string trueNumber = FormatCodeNumber(trueValue, 8, 12);
  const std::string falseNumber = FormatCodeNumber(falseValue, 8, 12);
  const char* trueText = trueNumber.c_str();
  const char* falseText = falseNumber.c_str();
  WriteSource("/*\n");
  WriteSource(" *  Convert predictor categories to True/False binary variables.\n");
  WriteSource(" */\n");
  for (int j = 0; j < count; j++)
  {
    const VarClass* v = inputs[j].Variable;
    if (inputs[j].Column < 0 || !v || !v->IsCategorical)
      continue;
    bool two = v->CategoryCount == 2;
    // The slot is firstInputIndex + j, where j also counts skipped and continuous elements, so
    // every input keeps its position. With codes 0, 1 and 2 at j = 0 to 2 and firstInputIndex 1, a
    // record of category 1 gets the true value in InputValue[2] and the false value in
    // InputValue[1] and InputValue[3].
    WriteSource("\tif (PredictorCategory[%d] == %d) {\n", v->Column, inputs[j].CategoryCode);
    WriteSource(two ? "\t\tInputValue[%d] = %s;\t\t/* True value */\n" : "\t\tInputValue[%d] = %s;\n",
                firstInputIndex + j, trueText);
    WriteSource("\t} else {\n");
    WriteSource(two ? "\t\tInputValue[%d] = %s;\t\t/* False value */\n" : "\t\tInputValue[%d] = %s;\n",
                firstInputIndex + j, falseText);
    WriteSource("\t}\n");
  }
}

void SourceTranslator::WriteModelInputScaling(int count, const ModelInput* inputs,
                                              int scalingKind, int firstInputIndex)
{
  bool any = false;
  for (int j = 0; j < count && !any; j++)
    any = inputs[j].Column >= 0 && inputs[j].Variable && !inputs[j].Variable->IsCategorical;
  if (!any)
    return;
  WriteSource("/*\n");
  WriteSource(" *  Scale continuous predictors.\n");
  WriteSource(" */\n");
  char name[VariableNameLength * 2 + 8];
  for (int j = 0; j < count; j++)
  {
    const VarClass* v = inputs[j].Variable;
    if (inputs[j].Column < 0 || !v || v->IsCategorical)
      continue;
    double m, d;
    ScalingOf(v, scalingKind, &m, &d);
    // The slots are numbered as in WriteModelInputIndicators. Each element is either categorical
    // or continuous, so the two writers fill the same array without overwriting each other.
    WriteSource("\tInputValue[%d] = ", firstInputIndex + j);
    if (m == 0.0)
      WriteSource("PredictorValue[%d]", v->Column);
    else
      WriteSource("(PredictorValue[%d] - %20.17le)", v->Column, m);
    // Dividing by 1 would change nothing, and a scale of 0, as a constant variable has, would make
    // the generated code divide by zero. Both cases leave the value centred only.
    if (d != 0.0 && d != 1.0)
      WriteSource(" / %20.17le", d);
    WriteSource(";\t\t/* %s */\n", EscapeCommentText(v->Name, name, sizeof(name)));
  }
}

void SourceTranslator::WritePredictorInputBlock(int missingMode, int scalingKind)
{
  CollectSurrogates = false;
  WriteCollectPredictors();
  if (CheckMissing)
  {
    if (missingMode == 2)
      WritePredictorSurrogates();
    WritePredictorMissingChecks(missingMode);
  }
  // There is no indicator step in this form; categorical predictors stay as category numbers in
  // PredictorCategory.
  WritePredictorScaling(scalingKind);
}

void SourceTranslator::WritePredictorScaling(int scalingKind)
{
  std::vector<const VarClass*> list = ProjectPredictors(Project);
  bool any = false;
  for (const VarClass* v : list)
    any = any || !v->IsCategorical;
  if (!any)
    return;
  WriteSource("/*\n");
  WriteSource(" *  Scale continuous predictors.\n");
  WriteSource(" */\n");
  char name[VariableNameLength * 2 + 8];
  for (const VarClass* v : list)
  {
    if (v->IsCategorical)
      continue;
    double m, d;
    // Only kinds 1 and 2 scale in this form. A higher kind is turned into 0, for which ScalingOf
    // returns a centre and scale of 0, so the plain predictor value is written.
    ScalingOf(v, scalingKind <= 2 ? scalingKind : 0, &m, &d);
    WriteSource("\tInputValue[%d] = ", v->Column);
    if (m == 0.0)
      WriteSource("PredictorValue[%d]", v->Column);
    else
      WriteSource("(PredictorValue[%d] - %s)", v->Column, FormatCodeNumber(m, 18, 30).c_str());
    if (d != 0.0 && d != 1.0)
      WriteSource(" / %s", FormatCodeNumber(d, 18, 30).c_str());
    WriteSource(";\t\t/* %s */\n", EscapeCommentText(v->Name, name, sizeof(name)));
  }
}
