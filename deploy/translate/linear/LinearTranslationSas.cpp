// SAS scoring code of a linear regression model.
//
// Arrays are DATA-step temporary arrays ("array ... _temporary_"): the DATA
// step has no "declare" statement; scalars need no declaration.
#include "deploy/translate/linear/LinearTranslation.h"

#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/NumberFormat.h"
#include "models/stat/linear/LinearModel.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// The running line length at which the cost values start, and the length
// after which a row ends its line.
const int CostLineStart = 36;
const int CostLineWidth = 60;

// Decides whether the missing start value of the prediction is a character or a numeric one, since
// a SAS variable has a single type.
bool TargetIsText(const ProjectClass* project)
{
  return project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
}

// Shortens the calls that format numbers for the generated text; digits and width go unchanged to
// FormatCodeNumber.
std::string Number(double x, int digits, int width)
{
  return FormatCodeNumber(x, digits, width);
}

// The model's terms into _InputValue_: continuous values as they are (a
// missing one replaced by the default value in missing modes 1 and 2, with
// the missing-value option), categorical variables as 1/0 indicators.
void WriteSasInputLayer(SourceTranslator& t, LinearModel* model, int missingMode)
{
  // In other modes a missing input ends the routine instead. The mode matters for continuous terms
  // only with CheckMissing on; without it their values are copied untested.
  const bool replace = missingMode == 1 || missingMode == 2;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Set up input layer values.\n");
  t.WriteSource(" */\n");
  char name[VariableNameLength + 80];
  int i = 0;
  // The index moves by one for a skipped or continuous term, but an indicator block can cover
  // several terms, so WriteIndicatorSelectSas returns where to go on. The loop ends only if that
  // result lies beyond the index passed in.
  while (i < model->TermCount)
  {
    const ModelInput& term = model->Terms[i];
    const VarClass* v = term.Variable;
    // Nothing is assigned for a term without a data column, and nothing needs to be:
    // LinearEquationText writes such a term without an _InputValue_ factor.
    if (term.Column < 0 || !v)
    {
      i++;
      continue;
    }
    t.GetGlobalName(v, false, name, sizeof(name));
    // A negative CategoryCode marks a continuous term; other terms are indicators of one category
    // of their variable.
    if (term.CategoryCode < 0)
    {
      if (t.CheckMissing)
      {
        // The test and the assignment form one if/else statement across several writes, so the
        // else must directly follow the replacement or the return. The return leaves the missing
        // start values as the result, which is why the callers write those before this layer.
        t.WriteSource("\tif (%s = .) then ", name);
        if (replace)
          t.WriteSource("_InputValue_[%d] = %s;\n", i, Number(v->DefaultValue, 17, 30).c_str());
        else
          t.WriteSource("return;\t/* Missing input value */\n");
        t.WriteSource("\telse ");
      }
      t.WriteSource("\t_InputValue_[%d] = %s;\n", i, name);
      i++;
      continue;
    }
    // The reference category and categories not seen in training leave
    // every indicator 0, as the system's predictor does.
    i = WriteIndicatorSelectSas(t, model->TermCount, model->Terms, i, "0.0", "1.0", replace);
  }
}

void WriteFinished(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted category is in %s_PredictedValue_.\n",
                t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
}

// The start values announced by this comment have to precede the input layer, because its
// generated return may end the routine there.
void WriteMissingComment(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Initialize to missing values in case we can't classify this case.\n");
  t.WriteSource(" */\n");
}

// The cost matrix of the linear classifier: rows by actual category, a row
// ends its line once the running length passes 60.
void WriteLinearCostMatrixSas(SourceTranslator& t, int n)
{
  // SAS fills a two-dimensional array with the last subscript moving fastest, so the values are
  // listed row by row, with the columns in the inner loop.
  t.WriteSource("\tarray _CostValue_[0:%d,0:%d] _temporary_ (", n - 1, n - 1);
  // With five categories and one-character costs a row adds 10 characters including commas, so the
  // length runs 46, 56, 66 and the line breaks after the third row.
  int length = CostLineStart;
  for (int r = 0; r < n; r++)
  {
    for (int c = 0; c < n; c++)
    {
      std::string value = Number(t.Project->GetMisclassificationCost(r, c), 14, 18);
      const bool last = r == n - 1 && c == n - 1;
      t.WriteSource("%s%s", value.c_str(), last ? "" : ",");
      length += static_cast<int>(value.size()) + (last ? 0 : 1);
    }
    // The check comes after a whole row, so a row is never split, and the last row is left out so
    // that the closing parenthesis stays on its line.
    if (length > CostLineWidth && r < n - 1)
    {
      t.WriteSource("\n\t");
      length = 0;
    }
  }
  t.WriteSource(");\n");
}

// The entry point comes first, then the array, the start value, the inputs and the equation. The
// equation reads _InputValue_, so it has to follow the input layer.
bool WriteRegressionSas(SourceTranslator& t, LinearModel* model)
{
  const char* P = t.Prefix;
  SasTreeWriter frame(t, 0);
  frame.WriteEntryPoint();
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", model->TermCount);
  if (t.CheckMissing)
  {
    WriteMissingComment(t);
    t.WriteSource("\t%s_PredictedValue_ = .;\n", P);
  }
  WriteSasInputLayer(t, model, t.Project->LinearMissingValues);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\t%s_PredictedValue_ = %s;\n", P, LinearEquationText(model, 0, true).c_str());
  WriteFinished(t);
  return true;
}

// Follows the same steps as the C writer: equations into _ProbVec_, normalisation, copy to the
// probability variables, then the category decision. A change to the scoring rule in one writer
// has to be made in the other, or the two languages will predict differently.
bool WriteClassificationSas(SourceTranslator& t, LinearModel* model)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  const int n = project->TargetCategoryCount;
  const bool text = TargetIsText(project);
  SasTreeWriter frame(t, 0);
  frame.WriteEntryPoint();
  for (int j = 0; j < n && j < static_cast<int>(frame.ProbNames.size()); j++)
    t.WriteHeader("\t%s = 0.0;\t\t/* Gets probability that category = %s */\n",
                  frame.ProbNames[j].c_str(), frame.CategoryIds[j].c_str());

  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", model->TermCount);
  t.WriteSource("\tarray _OutValue_[0:%d] _temporary_;\n", model->EquationCount - 1);
  t.WriteSource("\tarray _ProbVec_[0:%d] _temporary_;\n", n - 1);
  // The cost matrix is left out when the decision rests on a probability threshold, the same
  // condition under which the C writer omits it.
  if (!ThresholdCaseHolds(project, n))
    WriteLinearCostMatrixSas(t, n);
  if (t.CheckMissing)
  {
    WriteMissingComment(t);
    // A text target needs a character value, so a question mark stands for missing; a numeric
    // target can hold the SAS missing value.
    if (text)
      t.WriteSource("\t%s_PredictedValue_ = '?';\n", P);
    else
      t.WriteSource("\t%s_PredictedValue_ = .;\n", P);
    for (const std::string& name : frame.ProbNames)
      t.WriteSource("\t%s = 0.0;\n", name.c_str());
  }
  WriteSasInputLayer(t, model, project->LinearMissingValues);

  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value for each target category.\n");
  t.WriteSource(" */\n");
  // Fewer than three categories use equation 0 alone, and its value goes to slot 0 whichever
  // category it predicts; the normalisation moves it to the right one.
  if (n < 3)
    t.WriteSource("\t_ProbVec_[0] = %s;\n", LinearEquationText(model, 0, true).c_str());
  else
  {
    char label[201];
    for (int j = 0; j < n && j < model->EquationCount; j++)
    {
      project->TargetVariable->GetCategoryValueAndLabel(j, label, sizeof(label));
      std::vector<char> comment(sizeof(label) * 2 + 8);
      t.WriteSource("\t/* Category: %s */\n",
                    EscapeCommentText(label, comment.data(), static_cast<int>(comment.size())));
      t.WriteSource("\t_ProbVec_[%d] = %s;\n", j, LinearEquationText(model, j, true).c_str());
    }
  }
  // Has to match the fallback in the C writer: without a focus category, the equation is taken to
  // predict category 1.
  const int focus = project->FocusCategory >= 0 ? project->FocusCategory : 1;
  WriteProbabilityNormalisationSas(t, focus, static_cast<int>(model->DefaultTarget));
  for (int j = 0; j < n && j < static_cast<int>(frame.ProbNames.size()); j++)
    t.WriteSource("\t%s = _ProbVec_[%d];\n", frame.ProbNames[j].c_str(), j);
  WriteCategoryDecisionSas(t, n, frame.CategoryTexts);
  WriteFinished(t);
  return true;
}

} // namespace

// There is no slot argument as in the C version: with two categories the model's value is always
// read from _ProbVec_[0]. With more, category is ignored and every element is clipped and scaled.
void WriteProbabilityNormalisationSas(SourceTranslator& t, int category, int defaultCategory)
{
  const int n = t.Project->TargetCategoryCount;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute posterior probabilities.\n");
  t.WriteSource(" */\n");
  if (n == 2)
  {
    // The value must be copied to element 1 before element 0 is overwritten with the complement.
    // An equation value of 0.7 gives 0.3 and 0.7; a value of 1.3 is clipped first and gives 0 and
    // 1.
    if (category == 1)
    {
      t.WriteSource("\t_ProbVec_[1] = _ProbVec_[0];\n");
      t.WriteSource("\tif (_ProbVec_[1] > 1.0) then _ProbVec_[1] = 1.0;\n");
      t.WriteSource("\tif (_ProbVec_[1] < 0.0) then _ProbVec_[1] = 0.0;\n");
      t.WriteSource("\t_ProbVec_[0] = 1.0 - _ProbVec_[1];\n");
    }
    else
    {
      // Here the value already sits in its own element, so it is clipped in place and only element
      // 1 is derived: 0.7 gives 0.7 and 0.3.
      t.WriteSource("\tif (_ProbVec_[0] > 1.0) then _ProbVec_[0] = 1.0;\n");
      t.WriteSource("\tif (_ProbVec_[0] < 0.0) then _ProbVec_[0] = 0.0;\n");
      t.WriteSource("\t_ProbVec_[1] = 1.0 - _ProbVec_[0];\n");
    }
    return;
  }
  t.WriteSource("\t/* Normalize the probabilities so they sum to 1.0 */\n");
  t.WriteSource("\t_sum_ = 0.0;\n");
  t.WriteSource("\t_ZeroCount_ = 0;\n");
  t.WriteSource("\t_OneCount_ = 0;\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\tif (_ProbVec_[_i_] GE 1.0) then do;\n");
  t.WriteSource("\t\t\t_ProbVec_[_i_] = 1.0;\n");
  t.WriteSource("\t\t\t_OneCount_ = _OneCount_ + 1;\n");
  t.WriteSource("\t\tend;\n");
  // SAS orders a missing value below every number, so a missing equation value also passes this
  // test and is counted as 0.
  t.WriteSource("\t\tif (_ProbVec_[_i_] LE 0.0) then do;\n");
  t.WriteSource("\t\t\t_ProbVec_[_i_] = 0.0;\n");
  t.WriteSource("\t\t\t_ZeroCount_ = _ZeroCount_ + 1;\n");
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\t\t_sum_ = _sum_ + _ProbVec_[_i_];\n");
  t.WriteSource("\tend;\n");
  // The counts tell the two useless outcomes apart from a normal one. Three values clipped to 1
  // would otherwise give a third each; instead the default category gets 1 and the others 0.
  t.WriteSource("\tif (_ZeroCount_ EQ %d or _OneCount_ EQ %d) then do;\n", n, n);
  t.WriteSource("\t\tdo _i_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\t\t_ProbVec_[_i_] = 0.0;\n");
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\t\t_ProbVec_[%d] = 1.0;\n", defaultCategory);
  t.WriteSource("\tend; else do;\n");
  t.WriteSource("\t\tif (_sum_ EQ 0.0) then _sum_ = 1.0;\n");
  t.WriteSource("\t\tdo _i_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\t\t_ProbVec_[_i_] = _ProbVec_[_i_] / _sum_;\n");
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\tend;\n");
}

// The checks match those of the C translator: an equation must exist because both writers read
// equation 0, and the terms must be bound before WriteSasInputLayer, which skips any term whose
// Variable is null.
bool TranslateLinearModelSas(SourceTranslator& t, char* message, int)
{
  ProjectClass* project = t.Project;
  LinearModel* model = project->Linear;
  if (!model || !model->Equations || model->EquationCount < 1)
  {
    snprintf(message, TranslationMessageSize, "A linear regresion model has not been generated.");
    return false;
  }
  if (!BindLinearTerms(project, model))
    return false;
  if (project->TargetIsCategorical)
    return WriteClassificationSas(t, model);
  return WriteRegressionSas(t, model);
}
