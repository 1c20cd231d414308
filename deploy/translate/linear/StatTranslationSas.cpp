// SAS scoring code of logistic regression and linear discriminant
// analysis: statements of a DATA step's LINK routine that reproduce the
// system's row prediction with the model's coefficients written in.
//
// Arrays are DATA-step temporary arrays ("array ... _temporary_"): the DATA
// step has no "declare" statement; scalars need no declaration. A missing
// continuous predictor is replaced in a working variable, so the record's
// own value is never overwritten; with no replacement the routine returns
// and the prediction stays missing, as the system predicts nothing.
#include <cstdio>
#include <string>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/linear/StatTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LogisticModel.h"
#include "project/ProjectClass.h"

namespace
{

// A coefficient or matrix entry as the generated code holds it.
std::string Number(double x, int digits = 12, int width = 16)
{
  // The unnamed namespace keeps this helper apart from the one of the same name in the C
  // translation. Both use the same default digits, so the two languages carry equally precise
  // coefficients.
  return FormatCodeNumber(x, digits, width);
}

// With index true the result names the variable that holds a category's index, otherwise the one
// that holds the predictor's own value. The local buffer is copied into the returned string, so
// callers may keep the name.
std::string GlobalName(SourceTranslator& t, const VarClass* v, bool index)
{
  char name[VariableNameLength + 80];
  t.GetGlobalName(v, index, name, sizeof(name));
  return name;
}

void Comment(SourceTranslator& t, const char* line)
{
  t.WriteSource("/*\n");
  t.WriteSource("%s", line);
  t.WriteSource(" */\n");
}

// True when a missing value is replaced (the model's method 1 or 2, with
// the missing-value checks on).
bool Substitutes(const SourceTranslator& t, int missingMode)
{
  // With the checks off the answer is false whatever the method, because no code that looks for
  // missing values is written then.
  return t.CheckMissing && (missingMode == 1 || missingMode == 2);
}

// The header's initial probability of every target category.
void WriteProbabilityInitials(SourceTranslator& t, const TreeWriterBase& names)
{
  // Names and category identifiers are parallel lists, read with the same index. These lines go to
  // the header output, not to the routine.
  for (size_t k = 0; k < names.ProbNames.size(); k++)
    t.WriteHeader("\t%s = 0.0;\t\t/* Gets probability that category = %s */\n",
                  names.ProbNames[k].c_str(), names.CategoryIds[k].c_str());
}

// The category indexes are computed here, ahead of the predictor terms that compare them with
// category codes. The flag passed along says whether a missing value is to be replaced while the
// index is found.
void WriteInitialize(SourceTranslator& t, int missingMode)
{
  Comment(t, " *  Initialize variables.\n");
  WriteSasInitialPrediction(t, false);
  WriteSasCategoryIndexes(t, Substitutes(t, missingMode));
}

// "_Sum_ = _Sum_ + b" or "- |b|" with the rest of the line.
std::string SignedTerm(double b, const std::string& factor)
{
  // The sign moves into the operator, so the generated text has no "+ -". A coefficient of -1.25
  // with the factor "_Value_ * " becomes "_Sum_ = _Sum_ - _Value_ * 1.25;", and 0.5 with an empty
  // factor becomes "_Sum_ = _Sum_ + 0.5;". The factor must bring its own multiplication sign.
  return std::string(b >= 0 ? "_Sum_ = _Sum_ + " : "_Sum_ = _Sum_ - ") + factor +
         Number(b >= 0 ? b : -b) + ";";
}

// The indicator terms of one categorical predictor starting at first; the
// index after them. An unknown or missing category without a replacement
// leaves the routine (with the checks on), as the system predicts nothing.
int WriteLogisticCategoricalTerms(SourceTranslator& t, const LogisticModel* model, int first)
{
  // The term at first must be categorical and already bound to its variable. Its column identifies
  // the run of terms that belong together.
  const ModelInput& term = model->Terms[first];
  const std::string name = GlobalName(t, term.Variable, true);
  // An index of -1 stands for a category that could not be determined. The return is written once,
  // ahead of the chain, so that such a record isn't scored as if its category merely had no
  // coefficient.
  if (t.CheckMissing && !Substitutes(t, t.Project->LogisticMissingValues))
    t.WriteSource("\tif (%s = -1) then return;\n", name.c_str());
  int i = first;
  for (; i < model->TermCount && model->Terms[i].Column == term.Column &&
         model->Terms[i].CategoryCode >= 0;
       i++)
  {
    t.WriteSource(i == first ? "\tif (%s = %d) then\n" : "\telse if (%s = %d) then\n",
                  name.c_str(), model->Terms[i].CategoryCode);
    t.WriteSource("\t\t%s\n", SignedTerm(model->Stats[i].Coefficient, "").c_str());
  }
  // The term at first satisfies the loop's condition, so the result is greater than first by at
  // least one. The caller relies on this to make progress.
  return i;
}

// The value is copied to _Value_ before it is tested or replaced, and the sum reads the copy. The
// steps must stay in this order, or a missing value would spread through the addition and make the
// whole sum missing.
void WriteLogisticContinuousTerm(SourceTranslator& t, const LogisticModel* model, int i)
{
  const VarClass* v = model->Terms[i].Variable;
  t.WriteSource("\t_Value_ = %s;\n", GlobalName(t, v, false).c_str());
  if (t.CheckMissing)
  {
    // A replacement needs two things: a method that replaces, and a default that isn't the
    // project's missing value code. A variable without a usable default makes the routine return,
    // even under method 1 or 2, so the code number never enters the sum as if it were data.
    if (Substitutes(t, t.Project->LogisticMissingValues) &&
        v->DefaultValue != t.Project->MissingValueCode)
      t.WriteSource("\tif (_Value_ = .) then _Value_ = %s;\n", Number(v->DefaultValue).c_str());
    else
      t.WriteSource("\tif (_Value_ = .) then return;\t/* Missing value */\n");
  }
  t.WriteSource("\t%s\n", SignedTerm(model->Stats[i].Coefficient, "_Value_ * ").c_str());
}

void WriteLogisticSum(SourceTranslator& t, const LogisticModel* model)
{
  // The first term with a negative column supplies the constant, and the search stops there.
  // Without one the sum starts at 0.0.
  Comment(t, " *  Initialize the sum to the Constant value.\n");
  std::string constant = "0.0";
  for (int i = 0; i < model->TermCount; i++)
    if (model->Terms[i].Column < 0)
    {
      constant = Number(model->Stats[i].Coefficient, 15, 20);
      break;
    }
  t.WriteSource("\t_Sum_ = %s;\n", constant.c_str());
  char comment[VariableNameLength * 2 + 8];
  // Each branch advances i itself. A categorical predictor returns the index after its last
  // indicator, and the continuous call is passed the old i before the increment takes effect.
  for (int i = 0; i < model->TermCount;)
  {
    const ModelInput& term = model->Terms[i];
    if (term.Column < 0)
    {
      i++;
      continue;
    }
    t.WriteSource("/*\n");
    t.WriteSource(" *  Add Beta value for %s.\n",
                  EscapeCommentText(term.Variable->Name, comment, sizeof(comment)));
    t.WriteSource(" */\n");
    if (term.CategoryCode >= 0)
      i = WriteLogisticCategoricalTerms(t, model, i);
    else
      WriteLogisticContinuousTerm(t, model, i++);
  }
}

void WriteFinished(SourceTranslator& t, const char* what)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted %s is in _PredictedValue_.\n", what);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
}

// Start values come before the sum, because the code for the terms may return early. The record
// then keeps what the initialization gave it.
bool WriteLogisticCategories(SourceTranslator& t, const LogisticModel* model)
{
  ProjectClass* project = t.Project;
  TreeWriterBase names(t, 0);
  WriteSasEntryPoint(t);
  WriteProbabilityInitials(t, names);
  WriteInitialize(t, project->LogisticMissingValues);
  WriteLogisticSum(t, model);
  // The fitted probability is the focus category's.
  const int focus = LogisticFocusCategory(project);
  Comment(t, " *  Compute probability.\n");
  // The focus category gets the logistic function of the sum and the other one the rest, so the
  // two add up to 1. A sum of 0 gives 0.5 to each.
  t.WriteSource("\t%s = 1.0 / (1.0 + exp(-_Sum_));\n", names.ProbNames[focus].c_str());
  t.WriteSource("\t%s = 1.0 - %s;\n", names.ProbNames[1 - focus].c_str(),
                names.ProbNames[focus].c_str());
  Comment(t, " *  Use probability to select the most likely target category.\n");
  // This is the category assigned when the written test is true, and the else branch gets 1 -
  // firstChoice. The threshold test speaks for category 0 and the cost test for category 1, so the
  // value has to change together with the test.
  int firstChoice = 0;
  if (ThresholdDecides(project))
    t.WriteSource("\tif (%s ge %s) then\n", names.ProbNames[0].c_str(),
                  CodeNumber(project->FirstCategoryThreshold).c_str());
  else
  {
    // The test compares the expected cost of answering 0, c10 times the probability of category 1,
    // with that of answering 1. With c10 = 2, c01 = 1 and probabilities 0.6 and 0.4 it reads 2*0.4
    // > 1*0.6, and category 1 is assigned. Equal costs are left out of the comparison.
    const double c10 = project->GetMisclassificationCost(1, 0);
    const double c01 = project->GetMisclassificationCost(0, 1);
    if (c10 == c01)
      t.WriteSource("\tif (%s > %s) then\n", names.ProbNames[1].c_str(), names.ProbNames[0].c_str());
    else
      t.WriteSource("\tif (%s*%s > %s*%s) then\n", CodeNumber(c10).c_str(), names.ProbNames[1].c_str(), CodeNumber(c01).c_str(),
                    names.ProbNames[0].c_str());
    firstChoice = 1;
  }
  t.WriteSource("\t\t%s\n", SasCategoryAssignment(t, firstChoice).c_str());
  t.WriteSource("\telse\n");
  t.WriteSource("\t\t%s\n", SasCategoryAssignment(t, 1 - firstChoice).c_str());
  WriteFinished(t, "category");
  WriteSasEndMarker(t);
  return true;
}

// The fitted probability of a continuous (proportion) target. The value
// starts missing, so a record the routine leaves has no prediction.
bool WriteLogisticValue(SourceTranslator& t, const LogisticModel* model)
{
  // WriteInitialize isn't used here; the prediction is set to missing directly, since there are no
  // categories to initialize. The predictors' category indexes are still needed, as the sum may
  // contain categorical terms.
  WriteSasEntryPoint(t);
  Comment(t, " *  Initialize variables.\n");
  t.WriteSource("\t%s_PredictedValue_ = .;\t/* Gets computed predicted value */\n", t.Prefix);
  WriteSasCategoryIndexes(t, Substitutes(t, t.Project->LogisticMissingValues));
  WriteLogisticSum(t, model);
  Comment(t, " *  Store the predicted value.\n");
  t.WriteSource("\t%s_PredictedValue_ = ", t.Prefix);
  t.WriteSource("1.0 / (1.0 + exp(-_Sum_));\n");
  WriteFinished(t, "value");
  WriteSasEndMarker(t);
  return true;
}

// A rows x columns temporary array with one line of values per row.
template <class Entry>
void WriteSasMatrix(SourceTranslator& t, const char* name, int rows, int columns, Entry entry)
{
  // SAS bounds are inclusive, hence the minus 1: 3 rows and 2 columns are declared as [0:2,0:1].
  // The initial values fill the array with the last subscript running fastest, so writing row by
  // row puts entry(i, j) at [i,j]. Writing by columns would transpose the matrix without an error.
  t.WriteSource("\tarray %s[0:%d,0:%d] _temporary_ (\n", name, rows - 1, columns - 1);
  for (int i = 0; i < rows; i++)
  {
    t.WriteSource("\t\t");
    for (int j = 0; j < columns; j++)
      t.WriteSource(j == 0 ? "%s" : ",%s", Number(entry(i, j)).c_str());
    // A comma joins the rows into one value list, and only the last row ends the statement.
    t.WriteSource(i + 1 < rows ? ",\n" : ");\n");
  }
}

// Every element of _X_ has to be set for each record, because temporary arrays keep their values
// from one DATA step iteration to the next. An element skipped here would carry the previous
// record's value into the score.
void WriteLdaInputs(SourceTranslator& t, const LdaModel* model)
{
  const int mode = t.Project->LdaMissingValues;
  Comment(t, " *  Set up X vector of predictor values.\n *  Subtract the mean value of the variable.\n");
  for (int a = 0; a < model->TermCount;)
  {
    const ModelInput& term = model->Terms[a];
    const VarClass* v = term.Variable;
    // The missing test is written once for the predictor and its indicators follow. Unlike the
    // logistic terms they are separate if / else pairs and not a chain, because each indicator
    // needs a value even when another category has matched.
    if (term.CategoryCode >= 0)
    {
      const std::string name = GlobalName(t, v, true);
      if (t.CheckMissing && mode != 1 && mode != 2)
        t.WriteSource("\tif (%s = -1) then return;\n", name.c_str());
      for (; a < model->TermCount && model->Terms[a].Column == term.Column &&
             model->Terms[a].CategoryCode >= 0;
           a++)
      {
        // The means are looked up from 1 while _X_ counts from 0. For a mean of 0.25 the generated
        // element is 0.75 on a match and -0.25 otherwise, so no subtraction is left for run time.
        const double mean = model->Centre(a + 1);
        t.WriteSource("\tif (%s = %d) then _X_[%d] = %s;\n", name.c_str(),
                      model->Terms[a].CategoryCode, a, Number(1 - mean).c_str());
        t.WriteSource("\telse _X_[%d] = %s;\n", a, Number(-mean).c_str());
      }
      continue;
    }
    const std::string name = GlobalName(t, v, false);
    const double mean = model->Centre(a + 1);
    // A replacement is centred while the code is being written: a default of 12 and a mean of 10
    // put the constant 2 in the element. The record's own variable isn't changed. With the checks
    // off the plain subtraction is written without a test.
    if (t.CheckMissing)
    {
      t.WriteSource("\tif (%s = .) then ", name.c_str());
      if (mode == 1 || mode == 2)
        t.WriteSource("_X_[%d] = %s;\n", a, Number(v->DefaultValue - mean).c_str());
      else
        t.WriteSource("return;\t/* Missing value */\n");
      t.WriteSource("\telse _X_[%d] = %s - %s;\n", a, name.c_str(), Number(mean).c_str());
    }
    else
      t.WriteSource("\t_X_[%d] = %s - %s;\n", a, name.c_str(), Number(mean).c_str());
    a++;
  }
}

// The steps follow the C routine: centre, project, measure distances, form probabilities, decide.
// T, F and K count the terms, the discriminant functions and the groups, and every loop bound and
// array bound below is one of them less 1.
bool WriteLda(SourceTranslator& t, LdaModel* model)
{
  ProjectClass* project = t.Project;
  const int T = model->TermCount, F = model->FunctionCount, K = model->GroupCount;
  TreeWriterBase names(t, 0);
  WriteSasEntryPoint(t);
  WriteProbabilityInitials(t, names);
  t.WriteSource("\tarray _X_[0:%d] _temporary_;\n", T - 1);
  t.WriteSource("\tarray _ScaledX_[0:%d] _temporary_;\n", F - 1);
  t.WriteSource("\tarray _Dist_[0:%d] _temporary_;\n", K - 1);
  t.WriteSource("\tarray _Probvec_[0:%d] _temporary_;\n", K - 1);
  // The cost matrix is left out when the threshold case holds.
  if (!ThresholdCaseHolds(project, K))
    WriteCostMatrixSas(t, K);
  WriteSasMatrix(t, "_Scaling_", T, F, [&](int i, int j) { return model->Coefficients(i + 1, j + 1); });
  WriteSasMatrix(t, "_dmat_", K, F, [&](int i, int j) { return model->Centroids(i + 1, j + 1); });
  t.WriteSource("\tarray _BaseDist_[0:%d] _temporary_ (", K - 1);
  for (int k = 0; k < K; k++)
    t.WriteSource(k == 0 ? "%s" : ",%s", Number(model->Constants(k + 1)).c_str());
  t.WriteSource(");\n");
  // The prediction is initialized ahead of the predictor code, whose early returns would otherwise
  // leave the record with no defined result.
  WriteInitialize(t, project->LdaMissingValues);
  WriteLdaInputs(t, model);

  Comment(t, " *  Multiply the X values by the scaling coefficients.\n");
  // One discriminant function needs no outer loop, so only column 0 of _Scaling_ is read. The
  // distance step makes the same distinction.
  if (F < 2)
  {
    t.WriteSource("\t_Sum_ = 0.0;\n");
    t.WriteSource("\tdo _j_ = 0 to %d;\n", T - 1);
    t.WriteSource("\t\t_Sum_ = _Sum_ + _X_[_j_] * _Scaling_[_j_,0];\n");
    t.WriteSource("\tend;\n");
    t.WriteSource("\t_ScaledX_[0] = _Sum_;\n");
  }
  else
  {
    t.WriteSource("\tdo _i_ = 0 to %d;\n", F - 1);
    t.WriteSource("\t\t_Sum_ = 0.0;\n");
    t.WriteSource("\t\tdo _j_ = 0 to %d;\n", T - 1);
    t.WriteSource("\t\t\t_Sum_ = _Sum_ + _X_[_j_] * _Scaling_[_j_,_i_];\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\t\t_ScaledX_[_i_] = _Sum_;\n");
    t.WriteSource("\tend;\n");
  }
  Comment(t, " *  Compute distances.\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", K - 1);
  if (F < 2)
    t.WriteSource("\t\t_Dist_[_i_] = _BaseDist_[_i_] - _ScaledX_[0] * _dmat_[_i_,0];\n");
  else
  {
    t.WriteSource("\t\t_Sum_ = 0.0;\n");
    t.WriteSource("\t\tdo _j_ = 0 to %d;\n", F - 1);
    t.WriteSource("\t\t\t_Sum_ = _Sum_ + _ScaledX_[_j_] * _dmat_[_i_,_j_];\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\t\t_Dist_[_i_] = _BaseDist_[_i_] - _Sum_;\n");
  }
  t.WriteSource("\tend;\n");
  Comment(t, " *  Compute probability for each target category.\n");
  // The smallest distance is taken off before the exponential, so the nearest group has weight 1
  // and _Sum_ can't be 0. Distances 800 and 801 give weights 1 and 0.368, and probabilities 0.731
  // and 0.269. Unshifted, both exponentials would underflow to 0.
  t.WriteSource("\t_MinDist_ = _Dist_[0];\n");
  t.WriteSource("\tdo _i_ = 1 to %d;\n", K - 1);
  t.WriteSource("\t\tif (_Dist_[_i_] < _MinDist_) then _MinDist_ = _Dist_[_i_];\n");
  t.WriteSource("\tend;\n");
  t.WriteSource("\t_Sum_ = 0.0;\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", K - 1);
  t.WriteSource("\t\t_Dist_[_i_] = exp(_MinDist_ - _Dist_[_i_]);\n");
  t.WriteSource("\t\t_Sum_ = _Sum_ + _Dist_[_i_];\n");
  t.WriteSource("\tend;\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", K - 1);
  t.WriteSource("\t\t_Probvec_[_i_] = _Dist_[_i_] / _Sum_;\n");
  t.WriteSource("\tend;\n");
  // The loop stops at the shorter of the group count and the list of names, so neither is read
  // past its end.
  for (int k = 0; k < K && k < static_cast<int>(names.ProbNames.size()); k++)
    t.WriteSource("\t%s = _Probvec_[%d];\n", names.ProbNames[k].c_str(), k);
  // SAS names are case-blind: the shared decision's _ProbVec_ is _Probvec_.
  WriteCategoryDecisionSas(t, K, names.CategoryTexts);
  WriteFinished(t, "category");
  t.WriteSource("/*\n");
  t.WriteSource(" *  End of KAVEX scoring code.\n");
  t.WriteSource(" */\n");
  return true;
}

} // namespace

// The model, its bindings and its target are checked before any SAS is written, so a refusal
// leaves the output as it was. The binding can't be left out: the writers take names and default
// values from the bound variables.
bool TranslateLogisticSas(SourceTranslator& translator, char* message, int)
{
  ProjectClass* project = translator.Project;
  LogisticModel* model = project->Logistic;
  if (!model || !model->Terms || !BindModelTerms(project, model->Terms, model->TermCount))
    return false;
  if (!LogisticTargetTranslates(project, message))
    return false;
  if (project->TargetIsCategorical)
    return WriteLogisticCategories(translator, model);
  return WriteLogisticValue(translator, model);
}

bool TranslateLdaSas(SourceTranslator& translator, char*, int)
{
  ProjectClass* project = translator.Project;
  LdaModel* model = project->Lda;
  if (!model || !model->Terms || !BindModelTerms(project, model->Terms, model->TermCount))
    return false;
  // The scoring values must be prepared before WriteLda copies them into the arrays.
  PrepareLdaScoring(model);
  return WriteLda(translator, model);
}
