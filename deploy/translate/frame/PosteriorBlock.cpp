// The normalisation of the category probabilities before the category
// decision, in C/C++ and in SAS.
#include "deploy/translate/frame/ClassifierBlocks.h"

#include "deploy/translate/frame/SourceTranslator.h"
#include "project/ProjectClass.h"

namespace
{
void CommentBlock(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute posterior probabilities.\n");
  t.WriteSource(" */\n");
}
} // namespace

void WritePosteriorBlockC(SourceTranslator& t, bool applyPriors, int givenSlot, int focusCategory)
{
  const int n = t.Project->TargetCategoryCount;
  CommentBlock(t);
  // Values are clipped to 0 to 1 before the priors are applied and the sum is taken. Without
  // priors, 0.5, 1.2 and -0.1 become 0.5, 1 and 0, then 0.333, 0.667 and 0. A sum of 0 is replaced
  // by 1, so all-zero values stay 0 instead of being divided by zero.
  if (n != 2)
  {
    t.WriteSource("\t/* Normalize the probabilities so they sum to 1.0 */\n");
    t.WriteSource("\tsum = 0.0;\n");
    t.WriteSource("\tfor (i=0; i<%d; i++) {\n", n);
    t.WriteSource("\t\tif (ProbVec[i] > 1.0) ProbVec[i] = 1.0;\n");
    t.WriteSource("\t\tif (ProbVec[i] < 0.0) ProbVec[i] = 0.0;\n");
    if (applyPriors)
      t.WriteSource("\t\tProbVec[i] *= Priors[i];\n");
    t.WriteSource("\t\tsum += ProbVec[i];\n");
    t.WriteSource("\t}\n");
    t.WriteSource("\tif (sum == 0.0) sum = 1.0;\n");
    t.WriteSource("\tfor (i=0; i<%d; i++) {\n", n);
    t.WriteSource("\t\tProbVec[i] /= sum;\n");
    t.WriteSource("\t}\n");
    return;
  }
  WriteTwoCategoryPosteriorC(t, givenSlot, focusCategory);
}

void WriteTwoCategoryPosteriorC(SourceTranslator& t, int slot, int category)
{
  // The slot says where the model left its one probability, category which class it belongs to;
  // any category but 1 counts as 0. With slot 0, category 1 and a value of 0.7, ProbVec[1] becomes
  // 0.7 and ProbVec[0] 0.3. The copy must come first because the last line overwrites the other
  // element.
  const int computed = category == 1 ? 1 : 0;
  const int other = 1 - computed;
  if (slot != computed)
    t.WriteSource("\tProbVec[%d] = ProbVec[%d];\n", computed, other);
  t.WriteSource("\tif (ProbVec[%d] > 1.0) ProbVec[%d] = 1.0;\n", computed, computed);
  t.WriteSource("\tif (ProbVec[%d] < 0.0) ProbVec[%d] = 0.0;\n", computed, computed);
  t.WriteSource("\tProbVec[%d] = 1.0 - ProbVec[%d];\n", other, computed);
}

void WritePosteriorBlockSas(SourceTranslator& t)
{
  const int n = t.Project->TargetCategoryCount;
  CommentBlock(t);
  if (n == 2)
  {
    // The single value in element 0 is taken as the probability of category 1, so it is moved
    // before element 0 gets the complement.
    t.WriteSource("\t_ProbVec_[1] = _ProbVec_[0];\n");
    t.WriteSource("\tif (_ProbVec_[1] > 1.0) then _ProbVec_[1] = 1.0;\n");
    t.WriteSource("\tif (_ProbVec_[1] < 0.0) then _ProbVec_[1] = 0.0;\n");
    t.WriteSource("\t_ProbVec_[0] = 1.0 - _ProbVec_[1];\n");
    return;
  }
  t.WriteSource("\t/* Normalize the probabilities so they sum to 1.0 */\n");
  t.WriteSource("\t_sum_ = 0.0;\n");
  // A SAS do loop includes its upper bound, hence n - 1. This branch multiplies by _Priors_
  // without a condition, so the surrounding code has to define that array.
  t.WriteSource("\tdo _i_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\tif (_ProbVec_[_i_] > 1.0) then _ProbVec_[_i_] = 1.0;\n");
  t.WriteSource("\t\tif (_ProbVec_[_i_] < 0.0) then _ProbVec_[_i_] = 0.0;\n");
  t.WriteSource("\t\t_ProbVec_[_i_] = _ProbVec_[_i_] * _Priors_[_i_];\n");
  t.WriteSource("\t\t_sum_ = _sum_ + _ProbVec_[_i_];\n");
  t.WriteSource("\tend;\n");
  t.WriteSource("\tif (_sum_ EQ 0.0) then _sum_ = 1.0;\n");
  t.WriteSource("\tdo _i_ = 0 to %d;\n", n - 1);
  t.WriteSource("\t\t_ProbVec_[_i_] = _ProbVec_[_i_] / _sum_;\n");
  t.WriteSource("\tend;\n");
}
