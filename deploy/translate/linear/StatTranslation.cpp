// C and C++ translation of logistic regression and linear discriminant
// analysis: a scoring routine that reproduces the system's row prediction
// with the model's coefficients written into the code.
#include "deploy/translate/linear/StatTranslation.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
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
  // Most entries take the defaults of 12 digits in a width of 16. The logistic constant is written
  // with 15 and 20 instead.
  return FormatCodeNumber(x, digits, width);
}

// The writer of the statistical classifiers: the tree writers' output
// declarations, opening and category assignments.
class StatSourceWriter : public TreeSourceWriter
{
public:
  explicit StatSourceWriter(SourceTranslator& translator)
      : TreeSourceWriter(translator, TREE_KIND_SINGLE)
  {
  }

  // The text goes out through "%s", so a percent sign in it is printed as it stands and not read
  // as a format. It must bring its own line end, because the closing mark is written straight
  // after it.
  void WriteComment(const char* line)
  {
    T.WriteSource("/*\n");
    T.WriteSource("%s", line);
    T.WriteSource(" */\n");
  }

  // The constant and the Beta lines of every variable.
  void WriteLogisticSum(const LogisticModel* model)
  {
    // A term with a negative column is the model's constant. The start value stays "0.0" when the
    // model has no such term, so the generated sum is still initialized.
    WriteComment(" *  Initialize the sum to the Constant value.\n");
    std::string constant = "0.0";
    for (int t = 0; t < model->TermCount; t++)
      if (model->Terms[t].Column < 0)
        constant = Number(model->Stats[t].Coefficient, 15, 20);
    T.WriteSource("\tSum = %s;\n", constant.c_str());
    char name[VariableNameLength * 2 + 8];
    // The loop header has no increment, because the three kinds of term move t by different
    // amounts. The constant and a continuous term step by one, and a categorical predictor steps
    // over its whole run of indicator terms. A new branch has to advance t itself or the loop
    // never ends.
    for (int t = 0; t < model->TermCount;)
    {
      const ModelInput& term = model->Terms[t];
      if (term.Column < 0)
      {
        t++;
        continue;
      }
      T.WriteSource("/*\n");
      T.WriteSource(" *  Add Beta value for %s.\n",
                    EscapeCommentText(term.Variable->Name, name, sizeof(name)));
      T.WriteSource(" */\n");
      if (term.CategoryCode < 0)
      {
        T.WriteSource("\tSum += %s * InputValue[%d];\n",
                      Number(model->Stats[t].Coefficient).c_str(), term.Column);
        t++;
        continue;
      }
      // The indicators of one categorical predictor stand next to each other in the term list and
      // become one if / else if chain. With column 3, codes 0 and 2 and coefficients 0.5 and -1.2,
      // the generated code adds 0.5 for category 0 and -1.2 for category 2. Category 1 matches no
      // branch and leaves the sum unchanged.
      const int column = term.Column;
      bool first = true;
      for (; t < model->TermCount && model->Terms[t].Column == column &&
             model->Terms[t].CategoryCode >= 0;
           t++)
      {
        // The first test opens the chain, and each later one closes the block before it. That
        // leaves exactly one brace to close after the loop, however many categories there are.
        T.WriteSource(first ? "\tif (PredictorCategory[%d] == %d) {\n"
                            : "\t} else if (PredictorCategory[%d] == %d) {\n",
                      column, model->Terms[t].CategoryCode);
        T.WriteSource("\t\tSum += %s;\n", Number(model->Stats[t].Coefficient).c_str());
        first = false;
      }
      T.WriteSource("\t}\n");
    }
  }

  // The order of the generated statements matters. The probabilities and the prediction get their
  // start values before the predictor block, since a record that can't be classified may leave the
  // routine there and must not show the previous record's results. The sum comes next, because the
  // probability is computed from it.
  bool TranslateLogisticClassification(const LogisticModel* model)
  {
    const ProjectClass* project = T.Project;
    WriteOutputDeclaration("predicted value");
    WriteProbabilityDeclarations(false, true);
    WriteStatRoutineOpening(T);
    T.WriteSource("\tdouble Sum;\n\n");
    WriteComment(" *  Initialize predicted values to missing.\n");
    for (const std::string& name : ProbNames)
      T.WriteSource("\t%s = 0.0;\n", name.c_str());
    WriteMissingPredictionC(T, false);
    T.WritePredictorInputBlock(project->LogisticMissingValues, 0);
    WriteLogisticSum(model);
    // The logistic function gives the probability of the focus category, which is index 0 or 1,
    // and 1 - focus picks the other one. For a sum of 2 the focus category gets 1 / (1 + exp(-2))
    // = 0.881 and the other 0.119. Swapping the two names would turn the prediction round without
    // any compile error.
    const int focus = LogisticFocusCategory(T.Project);
    WriteComment(" *  Compute probability.\n");
    T.WriteSource("\t%s = 1.0 / (1.0 + exp(-Sum));\n", ProbNames[focus].c_str());
    T.WriteSource("\t%s = 1.0 - %s;\n", ProbNames[1 - focus].c_str(), ProbNames[focus].c_str());
    WriteComment(" *  Use probability to select the most likely target category.\n");
    // With a threshold, category 0 is chosen as soon as its probability reaches the threshold,
    // equality included. The other category's probability isn't compared.
    if (ThresholdDecides(project))
    {
      T.WriteSource("\tif (%s >= %s) {\n", ProbNames[0].c_str(),
                    CodeNumber(project->FirstCategoryThreshold).c_str());
      T.WriteSource("\t\t%s\n", CategoryAssignment(0).c_str());
      T.WriteSource("\t} else {\n");
      T.WriteSource("\t\t%s\n", CategoryAssignment(1).c_str());
    }
    else
    {
      ProjectClass* p = T.Project;
      // The first index of the cost is the actual category and the second the predicted one, as in
      // the cost table of the discriminant routine. So c10 times the probability of category 1 is
      // the expected cost of answering 0. With c10 = 5, c01 = 1 and probabilities 0.8 and 0.2, the
      // test is 5*0.2 > 1*0.8, and category 1 is chosen though it is less likely. A tie goes to
      // category 0.
      const double c10 = p->GetMisclassificationCost(1, 0);
      const double c01 = p->GetMisclassificationCost(0, 1);
      // Equal costs would scale both sides alike, so they are left out and the probabilities are
      // compared directly.
      if (c10 == c01)
        T.WriteSource("\tif (%s > %s) {\n", ProbNames[1].c_str(), ProbNames[0].c_str());
      else
        T.WriteSource("\tif (%s*%s > %s*%s) {\n", CodeNumber(c10).c_str(), ProbNames[1].c_str(), CodeNumber(c01).c_str(),
                      ProbNames[0].c_str());
      T.WriteSource("\t\t%s\n", CategoryAssignment(1).c_str());
      T.WriteSource("\t} else {\n");
      T.WriteSource("\t\t%s\n", CategoryAssignment(0).c_str());
    }
    // This brace closes the else block of whichever decision was written above, so both branches
    // must leave exactly one block open.
    T.WriteSource("\t}\n");
    WriteStatRoutineEnd(T, "Finished calculation.  The predicted category is in " +
                               std::string(T.Prefix) + "PredictedValue.");
    return true;
  }

  // For a target that isn't categorical the result is the logistic function of the sum itself, a
  // number between 0 and 1. No probability variables are declared and no category is chosen.
  bool TranslateLogisticValue(const LogisticModel* model)
  {
    WriteOutputDeclaration("predicted value");
    WriteStatRoutineOpening(T);
    T.WriteSource("\tdouble Sum;\n\n");
    WriteMissingPredictionC(T, false);
    T.WritePredictorInputBlock(T.Project->LogisticMissingValues, 0);
    WriteLogisticSum(model);
    WriteComment(" *  Store the predicted value.\n");
    T.WriteSource("\t%sPredictedValue = 1.0 / (1.0 + exp(-Sum));\n", T.Prefix);
    WriteStatRoutineEnd(T, "Finished calculation.  The predicted value is in " +
                               std::string(T.Prefix) + "PredictedValue.");
    return true;
  }

  // A static table of rows x columns numbers from entry(i, j).
  template <class Entry>
  void WriteTable(const char* head, int rows, int columns, Entry entry)
  {
    // The head is itself a format and must hold two %d, first for the rows and then for the
    // columns. Callers' entry functions get indexes from 0, and those that read the model's
    // matrices add 1 because these count from 1.
    T.WriteSource(head, rows, columns);
    for (int i = 0; i < rows; i++)
    {
      T.WriteSource("\t\t{");
      for (int j = 0; j < columns; j++)
        T.WriteSource(j == 0 ? "%s" : ",%s", Number(entry(i, j)).c_str());
      // The last row closes its own braces and the table's together, which is why no separate end
      // is written after the loop.
      T.WriteSource(i + 1 < rows ? "},\n" : "}};\n");
    }
  }

  // The generated routine centres the predictors in X, projects them onto the discriminant
  // functions in ScaledX, turns these into one distance per group, and the distances into
  // probabilities. The table shapes must agree with those loops: Scaling is terms by functions,
  // dmat is groups by functions, and BaseDist has one entry per group.
  bool TranslateLda(LdaModel* model)
  {
    ProjectClass* project = T.Project;
    const int terms = model->TermCount, f = model->FunctionCount, g = model->GroupCount;
    // This flag is used twice and must mean the same both times. It leaves out the declarations of
    // BestCat, BestCost and CostValue here, and further down it selects the decision that doesn't
    // use them.
    const bool threshold = g <= 2 && project->TargetIsCategorical &&
                           project->MisclassificationMode >= 3 &&
                           project->MisclassificationMode <= 6;
    WriteOutputDeclaration("predicted value");
    WriteProbabilityDeclarations(false, true);
    WriteStatRoutineOpening(T);
    T.WriteSource("\tdouble X[%d] = {0.0};\n", terms);
    T.WriteSource("\tdouble Sum,ScaledX[%d],Dist[%d],MinDist;\n", f, g);
    T.WriteSource("\tdouble Probvec[%d];\n", g);
    T.WriteSource("\tlong i,j;\n");
    if (!threshold)
    {
      T.WriteSource("\tlong BestCat;\n");
      T.WriteSource("\tdouble BestCost;\n");
      WriteTable("\tstatic double CostValue[%d][%d] = {\n", g, g,
                 [&](int i, int j) { return project->GetMisclassificationCost(i, j); });
    }
    WriteTable("\tstatic double Scaling[%d][%d] = {\n", terms, f,
               [&](int i, int j) { return model->Coefficients(i + 1, j + 1); });
    WriteTable("\tstatic double dmat[%d][%d] = {\n", g, f,
               [&](int i, int j) { return model->Centroids(i + 1, j + 1); });
    T.WriteSource("\tstatic double BaseDist[%d] = {", g);
    for (int k = 0; k < g; k++)
      T.WriteSource(k == 0 ? "%s" : ",%s", Number(model->Constants(k + 1)).c_str());
    T.WriteSource("};\n");
    WriteComment(" *  Initialize to missing values in case we can't classify this case.\n");
    // The prediction and the probabilities are reset before the predictor block, so a record that
    // leaves there doesn't keep values from the one before.
    WriteMissingPredictionC(T, false);
    for (const std::string& name : ProbNames)
      T.WriteSource("\t%s = 0.0;\n", name.c_str());
    T.WritePredictorInputBlock(project->LdaMissingValues, 0);
    T.WriteSource("/*\n");
    T.WriteSource(" *  Set up X vector of predictor values.\n");
    T.WriteSource(" *  Subtract the mean value of the variable.\n");
    T.WriteSource(" */\n");
    for (int a = 0; a < terms; a++)
    {
      const ModelInput& term = model->Terms[a];
      // An indicator is 1 or 0 less its mean, so both results are known now and written as
      // constants: a mean of 0.3 gives 0.7 for a match and -0.3 otherwise. A continuous value is
      // centred at run time. The blank after the minus sign there matters, since a negative mean
      // would otherwise form the C operator "--".
      const double mean = model->Centre(a + 1);
      if (term.CategoryCode >= 0)
      {
        T.WriteSource("\tif (PredictorCategory[%d] == %d) {\n", term.Column, term.CategoryCode);
        T.WriteSource("\t\tX[%d] = %s;\n", a, Number(1 - mean).c_str());
        T.WriteSource("\t} else {\n");
        T.WriteSource("\t\tX[%d] = %s;\n", a, Number(-mean).c_str());
        T.WriteSource("\t}\n");
      }
      else
        T.WriteSource("\tX[%d] = InputValue[%d] - %s;\n", a, term.Column, Number(mean).c_str());
    }
    WriteComment(" *  Multiply the X values by the scaling coefficients.\n");
    // With a single discriminant function the outer loop would run once, so plain statements on
    // column 0 are written instead. The distance step below makes the same distinction, and both
    // must agree on ScaledX[0].
    if (f == 1)
    {
      T.WriteSource("\tSum = 0.0;\n");
      T.WriteSource("\tfor (j=0; j<%d; j++) {\n", terms);
      T.WriteSource("\t\tSum += X[j] * Scaling[j][0];\n");
      T.WriteSource("\t}\n");
      T.WriteSource("\tScaledX[0] = Sum;\n");
    }
    else
    {
      T.WriteSource("\tfor (i=0; i<%d; i++) {\n", f);
      T.WriteSource("\t\tSum = 0.0;\n");
      T.WriteSource("\t\tfor (j=0; j<%d; j++) {\n", terms);
      T.WriteSource("\t\t\tSum += X[j] * Scaling[j][i];\n");
      T.WriteSource("\t\t}\n");
      T.WriteSource("\t\tScaledX[i] = Sum;\n");
      T.WriteSource("\t}\n");
    }
    // The distance is the group's base value less the product of the scaled values and the group's
    // centroid row. It is a linear score and may be negative; only the differences between groups
    // matter, and the smallest marks the most likely group.
    WriteComment(" *  Compute distances.\n");
    T.WriteSource("\tfor (i=0; i<%d; i++) {\n", g);
    if (f == 1)
      T.WriteSource("\t\tDist[i] = BaseDist[i] - ScaledX[0] * dmat[i][0];\n");
    else
    {
      T.WriteSource("\t\tSum = 0.0;\n");
      T.WriteSource("\t\tfor (j=0; j<%d; j++) {\n", f);
      T.WriteSource("\t\t\tSum += ScaledX[j] * dmat[i][j];\n");
      T.WriteSource("\t\t}\n");
      T.WriteSource("\t\tDist[i] = BaseDist[i] - Sum;\n");
    }
    T.WriteSource("\t}\n");
    WriteComment(" *  Compute probability for each target category.\n");
    // Subtracting the smallest distance first gives the nearest group the weight exp(0) = 1, so
    // the sum is at least 1 and the division is sound. Distances 1000 and 1002 give weights 1 and
    // 0.135, and so probabilities 0.881 and 0.119. Without the shift both exponentials would
    // underflow to 0 and the result would be 0 / 0. The shift cancels out in the division.
    T.WriteSource("\tMinDist = Dist[0];\n");
    T.WriteSource("\tfor (i=1; i<%d; i++) {\n", g);
    T.WriteSource("\t\tif (Dist[i] < MinDist) MinDist = Dist[i];\n");
    T.WriteSource("\t}\n");
    T.WriteSource("\tSum = 0.0;\n");
    T.WriteSource("\tfor (i=0; i<%d; i++) {\n", g);
    T.WriteSource("\t\tDist[i] = exp(MinDist - Dist[i]);\n");
    T.WriteSource("\t\tSum += Dist[i];\n");
    T.WriteSource("\t}\n");
    T.WriteSource("\tfor (i=0; i<%d; i++) {\n", g);
    T.WriteSource("\t\tProbvec[i] = Dist[i] / Sum;\n");
    T.WriteSource("\t}\n");
    // The group number serves directly as the index of the probability name, so the model's groups
    // must be in the order of the target categories.
    for (int k = 0; k < g; k++)
      T.WriteSource("\t%s = Probvec[%d];\n", ProbNames[k].c_str(), k);
    WriteComment(" *  Use probability to select the most likely target category.\n");
    if (threshold)
    {
      T.WriteSource("\tif (Probvec[0] >= %s) {\n",
                    Number(project->FirstCategoryThreshold).c_str());
      T.WriteSource("\t\t%s\n", CategoryAssignment(0).c_str());
      T.WriteSource("\t} else {\n");
      T.WriteSource("\t\t%s\n", CategoryAssignment(1).c_str());
    }
    else
    {
      // The category with the lowest expected cost wins. For costs of 1 at [0][1], 5 at [1][0] and
      // 0 on the diagonal, with probabilities 0.8 and 0.2, category 0 costs 1.0 and category 1
      // costs 0.8, so 1 is chosen. The test BestCat < 0 accepts the first category whatever its
      // cost, and the strict comparison keeps the lower index on a tie.
      T.WriteSource("\tBestCat = -1;\n");
      T.WriteSource("\tBestCost = 1E30;\n");
      T.WriteSource("\tfor (i=0; i<%d; i++) {\n", g);
      T.WriteSource("\t\tSum = 0.0;\n");
      T.WriteSource("\t\tfor (j=0; j<%d; j++) {\n", g);
      T.WriteSource("\t\t\tSum += CostValue[j][i] * Probvec[j];\n");
      T.WriteSource("\t\t}\n");
      T.WriteSource("\t\tif (BestCat < 0 || Sum < BestCost) {\n");
      T.WriteSource("\t\t\tBestCat = i;\n");
      T.WriteSource("\t\t\tBestCost = Sum;\n");
      T.WriteSource("\t\t}\n");
      T.WriteSource("\t}\n");
      T.WriteSource("\tswitch (BestCat) {\n");
      for (int k = 0; k < g; k++)
      {
        T.WriteSource("\t\tcase %d:\n", k);
        T.WriteSource("\t\t\t%s\n", CategoryAssignment(k).c_str());
        T.WriteSource("\t\t\tbreak;\n");
      }
    }
    // The brace ends either the else block of the threshold decision or the switch, whichever was
    // written.
    T.WriteSource("\t}\n");
    WriteStatRoutineEnd(T, "Finished calculation.  The predicted category is in " +
                               std::string(T.Prefix) + "PredictedValue.");
    return true;
  }
};

// All checks come before the writer is created, so a refused model leaves no half-written routine
// behind. The terms are bound first because the writer reads each predictor's name through
// term.Variable. The message is filled in only for an unsuitable target; a missing model or an
// unbound column just returns false.
bool TranslateLogistic(SourceTranslator& translator, char* message, int)
{
  LogisticModel* model = translator.Project->Logistic;
  if (!model || !model->Terms || !BindModelTerms(translator.Project, model->Terms, model->TermCount))
    return false;
  if (!LogisticTargetTranslates(translator.Project, message))
    return false;
  StatSourceWriter writer(translator);
  if (translator.Project->TargetIsCategorical)
    return writer.TranslateLogisticClassification(model);
  return writer.TranslateLogisticValue(model);
}

bool TranslateLda(SourceTranslator& translator, char*, int)
{
  LdaModel* model = translator.Project->Lda;
  if (!model || !model->Terms || !BindModelTerms(translator.Project, model->Terms, model->TermCount))
    return false;
  // The preparation runs before anything reads the model's centres, coefficients, centroids and
  // constants, all of which are copied into the generated tables.
  PrepareLdaScoring(model);
  StatSourceWriter writer(translator);
  return writer.TranslateLda(model);
}

} // namespace

// Two outputs are written here: the definition goes to the source and the prototype to the header.
// The qualifier appears only in the definition. The function body is left open, and
// WriteStatRoutineEnd has to close it.
void WriteStatRoutineOpening(SourceTranslator& t)
{
  t.WriteSource("\n");
  t.WriteSource("/*----------------------------------------------------------------\n");
  t.WriteSource(" *  Call this routine to compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("void %s%sScoreRecord(void)\n", t.Qualifier, t.Prefix);
  t.WriteSource("{\n");
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Function prototypes.\n");
  t.WriteHeader(" */\n");
  t.WriteHeader("void %sScoreRecord(void);\n", t.Prefix);
}

// Nothing is written when missing values aren't checked. Callers that have already written a
// comment of their own pass false for titled.
void WriteMissingPredictionC(SourceTranslator& t, bool titled)
{
  if (!t.CheckMissing)
    return;
  if (titled)
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Initialize to missing values in case we can't classify this case.\n");
    t.WriteSource(" */\n");
  }
  const VarClass* target = t.Project->TargetVariable;
  // A text category is held in a character array and has to be copied with strcpy. A numeric
  // category or a continuous value is assigned. With no target variable the numeric form is used.
  if (t.Project->TargetIsCategorical && target && SourceTranslator::IsTextVariable(target))
    t.WriteSource("\tstrcpy(%sPredictedValue,%sMissing_Category);\n", t.Prefix, t.Prefix);
  else
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", t.Prefix, t.Prefix);
}

void WriteStatRoutineEnd(SourceTranslator& t, const std::string& finished)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  %s\n", finished.c_str());
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
}

// A target that isn't categorical passes before its category count is looked at. A categorical one
// with 3 categories, or with just 1, is refused, since the writers derive the second probability
// as 1 minus the first.
bool LogisticTargetTranslates(ProjectClass* project, char* message)
{
  if (!project->TargetIsCategorical || project->TargetCategoryCount == 2)
    return true;
  snprintf(message, TranslationMessageSize,
           "A logistic regression model with a target of %d categories cannot be translated: "
           "the translation needs a target of two categories.",
           project->TargetCategoryCount);
  return false;
}

// The terms are changed in place, and a failure partway leaves the earlier ones bound, so the
// caller must not go on after false. The constant's negative column is skipped and its Variable
// left untouched. If two variables had the same column, the first in the project's list would be
// taken.
bool BindModelTerms(ProjectClass* project, ModelInput* terms, int count)
{
  for (int t = 0; t < count; t++)
  {
    if (terms[t].Column < 0)
      continue;
    VarClass* found = nullptr;
    for (VarClass* v = project->Variables; v && !found; v = v->Next)
      if (v->Column == terms[t].Column)
        found = v;
    if (!found)
      return false;
    terms[t].Variable = found;
  }
  return true;
}

// The two C translators are local to this file, so these registrations are how the rest of the
// program reaches them. The registrations must exist before this call, as their entries are
// written to without a check.
void InstallStatTranslators()
{
  EditModelRegistration(MODEL_LOGISTIC)->TranslateSource = TranslateLogistic;
  EditModelRegistration(MODEL_LDA)->TranslateSource = TranslateLda;
  EditModelRegistration(MODEL_LOGISTIC)->TranslateSas = TranslateLogisticSas;
  EditModelRegistration(MODEL_LDA)->TranslateSas = TranslateLdaSas;
}
