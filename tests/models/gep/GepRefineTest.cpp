// Refinement of the constants of a GEP expression against R's nls with the
// same start values and weights (fixtures/refine_reference.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepParser.h"
#include "models/gep/GepRefine.h"
#include "models/gep/GepTrainer.h"
#include "project/ProjectClass.h"

namespace
{
// Checks the fitting of constants inside an expression tree against reference results, and the two
// cases where the constants must stay as they are. ReadReference loads weighted rows and the
// expected constants, FillRows copies the rows straight into a trainer in place of a full build,
// and the fit then changes the values in the tree's own constant nodes. The constant records point
// into that tree, so it must outlive them.
struct Reference
{
  std::vector<double> X, Y, W, Constants;
};

Reference ReadReference()
{
  Reference r;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/refine_reference.txt");
  std::string word;
  in >> word; // rows
  double x, y, w;
  // The word that heads the constants cannot be read as a number, which ends this loop and leaves
  // the stream in a failed state.
  while (in >> x >> y >> w)
  {
    r.X.push_back(x);
    r.Y.push_back(y);
    r.W.push_back(w);
  }
  // Without the clear, each later read would fail and Constants would stay empty.
  in.clear();
  in >> word; // constants
  double c;
  while (in >> c)
    r.Constants.push_back(c);
  return r;
}

// A regression trainer over one input column.
void FillRows(GepTrainer& t, const Reference& r)
{
  const int n = static_cast<int>(r.X.size());
  t.inputCount = 1;
  t.rowCount = n;
  t.RowInputs = static_cast<double*>(malloc(sizeof(double) * n));
  t.RowWeights = static_cast<double*>(malloc(sizeof(double) * n));
  t.RowTargets = static_cast<double*>(malloc(sizeof(double) * n));
  for (int k = 0; k < n; k++)
  {
    t.RowInputs[k] = r.X[k];
    t.RowWeights[k] = r.W[k];
    t.RowTargets[k] = r.Y[k];
  }
  // Runs last, once the targets are in place.
  t.ComputeTargetStatistics();
}
} // namespace

TEST(GepRefine, WeightedFitEqualsNls)
{
  const Reference r = ReadReference();
  // A missing fixture gives empty vectors and stops here, before Constants is indexed.
  ASSERT_EQ(r.X.size(), 12u);
  ASSERT_EQ(r.Constants.size(), 3u);
  ProjectClass project;
  GepModel model;
  model.Init();
  GepTrainer t(&project, &model);
  FillRows(t, r);
  // The stopping tolerance is far tighter than the 1e-6 used in the comparison, so an early stop
  // does not decide the result.
  t.refineMaxIterations = 1000;
  t.refineTolerance = 1e-10;
  GepParsedVariables variables;
  variables.Init();
  char message[GepParseMessageSize];
  GepNode* tree = ParseGepExpression("2.5*exp(0.3*x)+1", &variables, message);
  ASSERT_NE(tree, nullptr) << message;
  ASSERT_EQ(CountRefinableConstants(tree), 3);
  GepConstantRecord records[3];
  int position = 0;
  CollectRefinableConstants(tree, records, &position);
  // Records follow the order of the constants in the text: 2.5, 0.3, 1.
  EXPECT_EQ(records[0].Start, 2.5);
  EXPECT_EQ(records[1].Start, 0.3);
  EXPECT_EQ(records[2].Start, 1);
  int iterations = 0;
  const int code = FitGepConstants(&t, tree, 3, records, &iterations);
  EXPECT_GT(code, 0);
  EXPECT_GT(iterations, 0);
  for (int i = 0; i < 3; i++)
    EXPECT_NEAR(records[i].Node->Value, r.Constants[i], 1e-6 * std::fabs(r.Constants[i])) << i;

  // The refined expression explains more variance: it is kept.
  double variance = 0;
  t.fitnessFunction = GEP_FITNESS_RRSE;
  // The fit above left its results in the nodes. The start values go back first, so that variance
  // describes the unrefined expression and leaves room for improvement.
  RestoreConstants(records, 3);
  t.RegressionFitness(tree, nullptr, &variance);
  double after = 0, misclass = 1;
  t.RefineConstants(tree, &iterations, variance, &after, 1, &misclass);
  EXPECT_GT(after, variance);
  EXPECT_TRUE(t.refinementImproved);
  EXPECT_NEAR(records[0].Node->Value, r.Constants[0], 1e-6 * r.Constants[0]);
  FreeGepTree(tree, true);
  variables.Clear();
}

// IntPow's exponent is not a parameter; an expression with no other
// constant is left as it is.
TEST(GepRefine, IntPowExponentAloneIsNotRefined)
{
  const Reference r = ReadReference();
  ProjectClass project;
  GepModel model;
  model.Init();
  GepTrainer t(&project, &model);
  FillRows(t, r);
  GepNode* tree = NewGepFunction(GEP_INTPOW, NewGepVariable(0), NewGepConstant(2));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(CountRefinableConstants(tree), 0);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int iterations = -1;
  double after = 0, misclass = 0;
  EXPECT_EQ(t.RefineConstants(tree, &iterations, 0.5, &after, 0.25, &misclass), 0);
  EXPECT_EQ(iterations, 0);
  // With nothing to refine, the variance passed in comes back unchanged.
  EXPECT_EQ(after, 0.5);
  EXPECT_EQ(tree->Args[1]->Value, 2);
  FreeGepTree(tree, true);
}

// A fit that cannot improve the model leaves the start values.
TEST(GepRefine, NoImprovementRestoresTheStartValues)
{
  const Reference r = ReadReference();
  ProjectClass project;
  GepModel model;
  model.Init();
  GepTrainer t(&project, &model);
  FillRows(t, r);
  t.fitnessFunction = GEP_FITNESS_RRSE;
  GepNode* tree = NewGepFunction(GEP_ADD, NewGepVariable(0), NewGepConstant(0.75));
  int iterations = 0;
  double after = 0, misclass = 0;
  // A variance explained of 1 before cannot be beaten.
  t.RefineConstants(tree, &iterations, 1.0, &after, 0, &misclass);
  EXPECT_EQ(after, 1.0);
  EXPECT_FALSE(t.refinementImproved);
  // Compared exactly, because the start value is put back and not fitted again.
  EXPECT_EQ(tree->Args[1]->Value, 0.75);
  FreeGepTree(tree, true);
}
