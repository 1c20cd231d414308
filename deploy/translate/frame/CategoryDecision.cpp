// The choice of the predicted category at the end of a classification
// scoring routine, in C/C++ and in SAS.
#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SasFrame.h"

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"

namespace
{

// The category-0 threshold as the generated comparison shows it.
std::string ThresholdText(ProjectClass* project)
{
  // Rounded to 12 significant digits, so the generated test compares with this decimal text and
  // not with the exact stored double.
  return FormatCodeNumber(project->FirstCategoryThreshold, 12, 16);
}

// False without a target variable, so the category is then assigned as a number. The answer has to
// agree with the textCategories flag given to WriteClassOutputDeclarations: a strcpy into a long
// would not compile.
bool TargetIsText(const SourceTranslator& t)
{
  return t.Project->TargetVariable && SourceTranslator::IsTextVariable(t.Project->TargetVariable);
}

// An index beyond the texts gives "", which AssignmentC turns into 0 and AssignmentSas into a
// missing value for a numeric target. The pointer belongs to texts and lasts only as long as that
// vector is unchanged.
const char* CategoryText(const std::vector<std::string>& texts, int i)
{
  return i >= 0 && i < static_cast<int>(texts.size()) ? texts[i].c_str() : "";
}

// "strcpy(<P>PredictedValue,"text");" or "<P>PredictedValue = text;".
std::string AssignmentC(const SourceTranslator& t, const std::vector<std::string>& texts, int i)
{
  const char* text = CategoryText(texts, i);
  std::string name = std::string(t.Prefix) + "PredictedValue";
  if (TargetIsText(t))
  {
    // Room for four output characters per input byte, plus the terminator.
    std::vector<char> escaped(4 * strlen(text) + 1);
    EscapeStringLiteral(text, escaped.data(), static_cast<int>(escaped.size()));
    return "strcpy(" + name + ",\"" + escaped.data() + "\");";
  }
  // The text goes out unquoted as the number itself; an empty one becomes 0 so that the statement
  // still compiles.
  return name + " = " + (*text ? text : "0") + ";";
}

// "<P>_PredictedValue_ = 'text';" or "<P>_PredictedValue_ = text;".
std::string AssignmentSas(const SourceTranslator& t, const std::vector<std::string>& texts, int i)
{
  const char* text = CategoryText(texts, i);
  std::string name = std::string(t.Prefix) + "_PredictedValue_ = ";
  if (TargetIsText(t))
    return name + "'" + SasQuoted(text) + "';";
  return name + (*text ? text : ".") + ";";
}

void CommentBlock(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Use probability to select the most likely target category.\n");
  t.WriteSource(" */\n");
}

} // namespace

// Callers ask this before they declare locals: WriteKMeans leaves out BestCat, BestCost, j and
// CostValue when it is true. A decision writer that judged by another test would refer to
// undeclared names.
bool ThresholdCaseHolds(ProjectClass* project, int n)
{
  return n == 2 && project->UsesProbabilityThreshold();
}

void WriteCategoryDecisionC(SourceTranslator& t, int n, const std::vector<std::string>& categoryTexts)
{
  CommentBlock(t);
  if (ThresholdCaseHolds(t.Project, n))
  {
    // A probability equal to the threshold goes to category 0: with 0.4, ProbVec[0] = 0.4 gives
    // category 0 and 0.39 gives category 1.
    t.WriteSource("\tif (ProbVec[0] >= %s) {\n", ThresholdText(t.Project).c_str());
    t.WriteSource("\t\t%s\n", AssignmentC(t, categoryTexts, 0).c_str());
    t.WriteSource("\t} else {\n");
    t.WriteSource("\t\t%s\n", AssignmentC(t, categoryTexts, 1).c_str());
    t.WriteSource("\t}\n");
    return;
  }
  // The -1 lets category 0 be accepted whatever its cost, so for n of at least 1 the switch below
  // finds a matching case.
  t.WriteSource("\tBestCat = -1;\n");
  t.WriteSource("\tBestCost = 1E30;\n");
  t.WriteSource("\tfor (i=0; i<%d; i++) {\n", n);
  t.WriteSource("\t\tsum = 0.0;\n");
  t.WriteSource("\t\tfor (j=0; j<%d; j++) {\n", n);
  // Rows are actual categories and columns predicted ones, hence [j][i]. With ProbVec {0.7, 0.3},
  // CostValue[1][0] = 5, CostValue[0][1] = 1 and a zero diagonal, predicting 0 costs 1.5 and
  // predicting 1 costs 0.7, so the less probable category 1 wins.
  t.WriteSource("\t\t\tsum += CostValue[j][i] * ProbVec[j];\n");
  t.WriteSource("\t\t}\n");
  // Strictly less: on equal expected cost the lower category stays.
  t.WriteSource("\t\tif (BestCat < 0 || sum < BestCost) {\n");
  t.WriteSource("\t\t\tBestCat = i;\n");
  t.WriteSource("\t\t\tBestCost = sum;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");
  t.WriteSource("\tswitch (BestCat) {\n");
  for (int i = 0; i < n; i++)
  {
    t.WriteSource("\t\tcase %d:\n", i);
    t.WriteSource("\t\t\t%s\n", AssignmentC(t, categoryTexts, i).c_str());
    t.WriteSource("\t\t\tbreak;\n");
  }
  t.WriteSource("\t}\n");
}

void WriteCategoryDecisionSas(SourceTranslator& t, int n,
                              const std::vector<std::string>& categoryTexts)
{
  CommentBlock(t);
  if (ThresholdCaseHolds(t.Project, n))
  {
    t.WriteSource("\tif (_ProbVec_[0] GE %s) then %s\n", ThresholdText(t.Project).c_str(),
                  AssignmentSas(t, categoryTexts, 0).c_str());
    t.WriteSource("\telse %s\n", AssignmentSas(t, categoryTexts, 1).c_str());
    return;
  }
  t.WriteSource("\t_BestCat_ = -1;\n");
  t.WriteSource("\t_BestCost_ = 1E30;\n");
  // A SAS do loop includes its upper bound, hence n - 1 here where the C loop tests against n.
  t.WriteSource("\tdo _i_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\t_sum_ = 0.0;\n");
  t.WriteSource("\t\tdo _j_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\t\t_sum_ = _sum_ + _CostValue_[_j_,_i_] * _ProbVec_[_j_];\n");
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\t\tif (_BestCat_ < 0 or _sum_ < _BestCost_) then do;\n");
  t.WriteSource("\t\t\t_BestCat_ = _i_;\n");
  t.WriteSource("\t\t\t_BestCost_ = _sum_;\n");
  t.WriteSource("\t\tend;\n");
  t.WriteSource("\tend;\n");
  t.WriteSource("\tselect (_BestCat_);\n");
  for (int i = 0; i < n; i++)
    t.WriteSource("\t\twhen (%d) %s\n", i, AssignmentSas(t, categoryTexts, i).c_str());
  // A SAS select that matches no when clause stops with an error unless it has an otherwise; the
  // empty one makes that case do nothing.
  t.WriteSource("\t\totherwise;\n");
  t.WriteSource("\tend;\n");
}
