// Category choice of GEP model predictions.
#include <gtest/gtest.h>

#include "GepTestTrees.h"
#include "models/gep/GepModel.h"
#include "project/ProjectClass.h"

namespace
{
// A model whose outputs are the constants given.
GepModel ConstantModel(std::initializer_list<double> outputs)
{
  GepModel model;
  model.Init();
  model.Categorical = true;
  model.OutputCount = static_cast<int>(outputs.size());
  model.Trees = static_cast<GepNode**>(calloc(outputs.size(), sizeof(GepNode*)));
  int k = 0;
  for (double v : outputs)
    model.Trees[k++] = C(v);
  return model;
}
} // namespace

TEST(GepModelPrediction, CategoriesFromClampedOutputs)
{
  struct Case
  {
    std::initializer_list<double> Outputs;
    double Fallback;
    int Category;
    std::vector<double> Probabilities;
  } cases[] = {
      {{0.2, 0.6, -1}, 0, 1, {0.25, 0.75, 0}},
      {{1.5, 2, 7}, 2, 2, {0, 0, 1}},      // all clamped to one: the fallback category
      {{-1, 0, -3}, 1, 1, {0, 1, 0}},      // all clamped to zero
      {{0.5, 0.5, 0}, 0, 0, {0.5, 0.5, 0}}, // a tie keeps the lower index
      {{0.5}, 0, 0, {0.5, 0.5}},           // two categories: 1 - p >= 0.5
      {{0.500001}, 0, 1, {0.499999, 0.500001}},
      {{-3}, 0, 0, {1, 0}},
  };
  for (const Case& c : cases)
  {
    GepModel model = ConstantModel(c.Outputs);
    model.FallbackValue = c.Fallback;
    double probabilities[3] = {}, value = -1;
    EXPECT_TRUE(model.Predict(nullptr, &value, probabilities));
    EXPECT_EQ(value, c.Category);
    for (size_t k = 0; k < c.Probabilities.size(); k++)
      EXPECT_NEAR(probabilities[k], c.Probabilities[k], 1e-12) << k;
    model.Free();
  }
}

TEST(GepModelPrediction, InvalidOutputMakesPredictionInvalid)
{
  GepModel model;
  model.Init();
  model.OutputCount = 1;
  model.Trees = static_cast<GepNode**>(calloc(1, sizeof(GepNode*)));
  model.Trees[0] = F(GEP_LOG, X(0));
  double x = -2, value = 5;
  EXPECT_FALSE(model.Predict(&x, &value, nullptr));
  EXPECT_EQ(value, 0);
  x = 1;
  EXPECT_TRUE(model.Predict(&x, &value, nullptr));
  EXPECT_EQ(value, 0);
  model.Free();
}

// Two categories in a threshold mode: the user's threshold is the focus
// category's, so with focus category 1 and threshold 0.3 an output
// (probability of category 1) of 0.4 predicts category 1, and with focus
// category 0 the same threshold applies to category 0's probability 0.6.
TEST(GepModelPrediction, ThresholdBelongsToTheFocusCategory)
{
  struct Case
  {
    int Focus;
    double Output;
    int Category;
  } cases[] = {{1, 0.4, 1}, {1, 0.25, 0}, {0, 0.4, 0}, {0, 0.75, 1}};
  for (const Case& c : cases)
  {
    ProjectClass project;
    project.TargetIsCategorical = true;
    project.MisclassificationMode = 4;
    project.ProbabilityThreshold = 0.3;
    project.FocusCategory = c.Focus;
    project.FirstCategoryThreshold = c.Focus != 0 ? 1.0 - 0.3 : 0.3;
    GepModel model = ConstantModel({c.Output});
    model.Project = &project;
    double value = -1;
    EXPECT_TRUE(model.Predict(nullptr, &value, nullptr));
    EXPECT_EQ(value, c.Category) << "focus " << c.Focus << " output " << c.Output;
    model.Free();
  }
}
