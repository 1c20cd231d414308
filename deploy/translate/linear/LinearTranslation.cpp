// C and C++ scoring code of a linear regression model.
#include "deploy/translate/linear/LinearTranslation.h"

#include <cstring>
#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "models/stat/linear/LinearModel.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Where the equation's text starts on its first line, and the line length
// from which a term goes onto a new line.
const int FirstLineOffset = 21;
// The running length is compared with this limit before a term is added, so a line can pass it by
// one term: at 60 a 20-character term still joins the line, and the next term, finding 80, starts
// a new one.
const int WrapAt = 63;

// Yields the target's name for use inside generated comments, or an empty string when the project
// has no target variable. The buffer leaves room for escaping to double the length of the name.
std::string TargetName(const ProjectClass* project)
{
  char name[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, name, sizeof(name));
  return name;
}

// Decides whether the generated routine assigns its category with strcpy or as a number; a project
// without a target variable counts as numeric.
bool TargetIsText(const ProjectClass* project)
{
  return project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
}

void WriteInputBlock(SourceTranslator& t, LinearModel* model)
{
  t.WriteModelInputBlock(model->TermCount, model->Terms, t.Project->LinearMissingValues, 1.0, 0.0,
                         0, model->TermCount, 0);
}

// Uses equation 0 alone. The output declaration must be written before the routine's opening,
// because the opening leaves a brace open until WriteScoreRoutineEndC closes it, and a C
// definition written in between would become a local variable.
bool WriteRegressionC(SourceTranslator& t, LinearModel* model)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  const std::string equation = LinearEquationText(model, 0, false);
  const std::string target = TargetName(project);
  WriteValueOutputDeclarationC(t, target);
  WriteScoreRoutineOpeningC(t, false);
  // The missing value is assigned ahead of the inputs and overwritten by the equation, so it
  // survives only if the routine is left before the equation runs.
  if (t.CheckMissing)
  {
    WriteMissingStartCommentC(t);
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", P, P);
  }
  WriteInputBlock(t, model);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\t%sPredictedValue = %s;\n", P, equation.c_str());
  WriteScoreRoutineEndC(t);
  return true;
}

// With three or more categories, equation j fills ProbVec[j]. With two, a single equation fills
// ProbVec[0] and the other probability is its complement. The raw equation values must be
// normalised before they are copied to the output variables or used to choose the category.
bool WriteClassificationC(SourceTranslator& t, LinearModel* model)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  const int n = project->TargetCategoryCount;
  const bool text = TargetIsText(project);
  const bool threshold = ThresholdCaseHolds(project, n);
  const std::string target = TargetName(project);
  // The category texts and the names of the probability variables.
  TreeWriterBase names(t, 0);

  // 1. The equations.
  std::vector<std::string> equations;
  // TranslateLinearModelC has already refused a model without equations, so equations[0] exists
  // when step 8 reads it for fewer than three categories.
  for (int j = 0; j < (n < 3 ? 1 : n) && j < model->EquationCount; j++)
    equations.push_back(LinearEquationText(model, j, false));

  // 2, 3. The predicted value and the probability variables.
  WriteClassOutputDeclarations(t, target, text, names.ProbNames);

  // 4, 5. The routine and its locals. The threshold decision reads
  // ProbVec alone, so sum and BestCost are declared only when used
  // (unused locals would stop a compile with warnings as errors).
  WriteScoreRoutineOpeningC(t, true);
  // The locals are written straight after the opening brace and before the first statement, which
  // keeps the generated code valid for C compilers that forbid later declarations.
  t.WriteSource("\tdouble ProbVec[%d];\n", n);
  if (!threshold)
    t.WriteSource("\tdouble sum,BestCost;\n");
  // Only the normalisation loop for more than two categories counts clipped values, so a
  // two-category routine would leave these unused.
  if (n > 2)
    t.WriteSource("\tlong ZeroCount,OneCount;\n");
  if (!threshold)
  {
    t.WriteSource("\tlong BestCat,i,j;\n");
    WriteCostMatrixC(t, n, 14, 18, false);
  }

  // 6. Missing-value start.
  if (t.CheckMissing)
  {
    WriteMissingStartCommentC(t);
    // A category number takes the missing index: the missing continuous
    // value does not fit a long.
    if (text)
      t.WriteSource("\tstrcpy(%sPredictedValue,%sMissing_Category);\n", P, P);
    else
      t.WriteSource("\t%sPredictedValue = %sMissing_Index;\n", P, P);
    for (const std::string& name : names.ProbNames)
      t.WriteSource("\t%s = 0.0;\n", name.c_str());
  }

  // 7. Inputs.
  WriteInputBlock(t, model);

  // 8. The equations' values.
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value for each target category.\n");
  t.WriteSource(" */\n");
  if (n < 3)
    t.WriteSource("\tProbVec[0] = %s;\n", equations[0].c_str());
  else
  {
    char label[201];
    char comment[sizeof(label) * 2 + 8];
    for (int j = 0; j < static_cast<int>(equations.size()); j++)
    {
      project->TargetVariable->GetCategoryValueAndLabel(j, label, sizeof(label));
      t.WriteSource("\t/* Category: %s */\n", EscapeCommentText(label, comment, sizeof(comment)));
      t.WriteSource("\tProbVec[%d] = %s;\n", j, equations[j].c_str());
    }
  }

  // 9. Probabilities and category.
  const int focus = project->FocusCategory >= 0 ? project->FocusCategory : 1;
  WriteProbabilityNormalisationC(t, 0, focus, static_cast<int>(model->DefaultTarget));
  t.WriteSource("\t/* Transfer probabilities to output variables */\n");
  for (int j = 0; j < n && j < static_cast<int>(names.ProbNames.size()); j++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[j].c_str(), j);
  WriteCategoryDecisionC(t, n, names.CategoryTexts);
  WriteScoreRoutineEndC(t);
  return true;
}

} // namespace

// In C the variable needs both a definition in the source and a declaration in the header, which
// carries StoragePrefix. In C++ (Language 2) the class member in the header is enough, so nothing
// goes to the source.
void WriteValueOutputDeclarationC(SourceTranslator& t, const std::string& target)
{
  const char* P = t.Prefix;
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target.c_str());
  t.WriteHeader(" */\n");
  if (t.Language == 2)
    t.WriteHeader("\tdouble %sPredictedValue;\t/* Gets computed predicted category */\n", P);
  else
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Define variable that will receive predicted value of %s.\n", target.c_str());
    t.WriteSource(" */\n");
    t.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted category */\n", P);
    t.WriteHeader("%sdouble %sPredictedValue;\t/* Gets computed predicted category */\n",
                  t.StoragePrefix, P);
  }
}

// Writes to both outputs: the routine's first line and open brace go to the source, the prototype
// to the header. The caller adds the locals and the body, then must call WriteScoreRoutineEndC to
// close the brace.
void WriteScoreRoutineOpeningC(SourceTranslator& t, bool tabbedPrototype)
{
  t.WriteSource("\n");
  t.WriteSource("/*----------------------------------------------------------------\n");
  t.WriteSource(" *  Call this routine to compute the predicted value.\n");
  t.WriteSource(" */\n");
  if (t.Language == 2)
    t.WriteSource("void %s%sScoreRecord(void)\n", t.Qualifier, t.Prefix);
  else
    t.WriteSource("void %sScoreRecord(void)\n", t.Prefix);
  t.WriteSource("{\n");
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Function prototypes.\n");
  t.WriteHeader(" */\n");
  t.WriteHeader(tabbedPrototype && t.Language == 2 ? "\tvoid %sScoreRecord(void);\n"
                                                   : "void %sScoreRecord(void);\n",
                t.Prefix);
}

void WriteMissingStartCommentC(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Initialize to missing values in case we can't classify this case.\n");
  t.WriteSource(" */\n");
}

void WriteScoreRoutineEndC(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted value is in %sPredictedValue.\n", t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
}

// Must run before any code is written, because the writers reach names and default values through
// term.Variable. On failure the terms before the failing one are already bound to their new
// variables.
bool BindLinearTerms(ProjectClass* project, LinearModel* model)
{
  for (int i = 0; i < model->TermCount; i++)
  {
    ModelInput& term = model->Terms[i];
    // A term without a data column has no variable to bind; LinearEquationText writes its
    // coefficient alone, as a constant.
    if (term.Column < 0)
      continue;
    VarClass* v = project->FindVariableByColumn(term.Column);
    if (!v)
      return false;
    term.Variable = v;
  }
  return true;
}

// Pairs[i] belongs to Terms[i], and i is also the subscript in the generated array, so a skipped
// zero coefficient does not renumber later terms. Coefficients 2, 0, -3 on data columns and 5 on a
// term without one give 2*InputValue[0] - 3*InputValue[2] + 5, if the numbers print plainly.
std::string LinearEquationText(const LinearModel* model, int equation, bool sas)
{
  std::string text;
  int line = FirstLineOffset;
  const LinearCoefficient* pairs = model->Equations[equation]->Pairs;
  for (int i = 0; i < model->TermCount; i++)
  {
    const double b = pairs[i].Coefficient;
    if (b == 0.0)
      continue;
    // The magnitude is formatted without its sign, which the separator below supplies; a leading
    // negative term simply starts with a minus, and a leading positive one gets no sign.
    std::string term = FormatCodeNumber(b < 0 ? -b : b, 14, 20);
    if (model->Terms[i].Column >= 0)
      term += (sas ? "*_InputValue_[" : "*InputValue[") + std::to_string(i) + "]";
    if (b < 0)
      term = " - " + term;
    else if (!text.empty())
      term = " + " + term;
    if (line >= WrapAt)
    {
      text += "\n\t";
      line = 0;
    }
    text += term;
    line += static_cast<int>(term.size());
  }
  // An equation whose coefficients are all zero still assigns a value.
  return text.empty() ? "0.0" : text;
}

// The generated loop uses i, sum, ZeroCount and OneCount, so with more than two categories the
// calling translator must have declared them in the routine. In that case slot and category are
// ignored and the whole of ProbVec is processed.
void WriteProbabilityNormalisationC(SourceTranslator& t, int slot, int category,
                                    int defaultCategory)
{
  const int n = t.Project->TargetCategoryCount;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute posterior probabilities.\n");
  t.WriteSource(" */\n");
  // Two categories need no sum, as one probability fixes the other; defaultCategory plays no part
  // here.
  if (n == 2)
  {
    WriteTwoCategoryPosteriorC(t, slot, category);
    return;
  }
  t.WriteSource("\t/* Normalize the probabilities so they sum to 1.0 */\n");
  t.WriteSource("\tsum = 0.0;\n");
  t.WriteSource("\tZeroCount = 0;\n");
  t.WriteSource("\tOneCount = 0;\n");
  t.WriteSource("\tfor (i=0; i<%d; i++) {\n", n);
  t.WriteSource("\t\tif (ProbVec[i] >= 1.0) {\n");
  t.WriteSource("\t\t\tProbVec[i] = 1.0;\n");
  t.WriteSource("\t\t\tOneCount++;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t\tif (ProbVec[i] <= 0.0) {\n");
  t.WriteSource("\t\t\tProbVec[i] = 0.0;\n");
  t.WriteSource("\t\t\tZeroCount++;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t\tsum += ProbVec[i];\n");
  t.WriteSource("\t}\n");
  // Values 0.5, 1.2 and -0.1 clip to 0.5, 1 and 0, sum to 1.5 and become about 0.33, 0.67 and 0.
  // If all three clip to 0, or all to 1, the values rank nothing, so the default category takes
  // the whole probability.
  t.WriteSource("\tif (ZeroCount == %d || OneCount == %d) {\n", n, n);
  t.WriteSource("\t\tfor (i=0; i<%d; i++) ProbVec[i] = 0.0;\n", n);
  t.WriteSource("\t\tProbVec[%d] = 1.0;\n", defaultCategory);
  t.WriteSource("\t} else {\n");
  t.WriteSource("\t\tif (sum == 0.0) sum = 1.0;\n");
  t.WriteSource("\t\tfor (i=0; i<%d; i++) {\n", n);
  t.WriteSource("\t\t\tProbVec[i] /= sum;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
}

bool TranslateLinearModelC(SourceTranslator& t, char* message, int)
{
  ProjectClass* project = t.Project;
  LinearModel* model = project->Linear;
  if (!model || !model->Equations || model->EquationCount < 1)
  {
    snprintf(message, TranslationMessageSize, "A linear regression model has not been generated.");
    return false;
  }
  // Binding comes after the model check, since it walks the model's terms, and before either
  // writer.
  if (!BindLinearTerms(project, model))
    return false;
  if (project->TargetIsCategorical)
    return WriteClassificationC(t, model);
  return WriteRegressionC(t, model);
}

void InstallLinearTranslators()
{
  ModelRegistration* linear = EditModelRegistration(MODEL_LINEAR);
  linear->TranslateSource = TranslateLinearModelC;
  linear->TranslateSas = TranslateLinearModelSas;
}
