#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DataTestSupport.h"
#include "project/ProjectClass.h"

namespace
{
double* NewArray(const std::vector<double>& values)
{
  double* array = static_cast<double*>(malloc(values.size() * sizeof(double)));
  memcpy(array, values.data(), values.size() * sizeof(double));
  return array;
}

std::vector<double> Array(const double* values, int n)
{
  return values ? std::vector<double>(values, values + n) : std::vector<double>();
}

// Reads the data file again after it changed.
int ReadAgain(ProjectClass& project, const DataTestFolder& folder, const char* text)
{
  folder.Write("grades.csv", text);
  project.ResetData(true, false);
  return project.LoadData(false);
}
} // namespace

// The user's costs and category weights follow the category texts through a
// re-read of the data file, and fall back to the defaults when a category
// is gone.
TEST(CategoryReRead, UserCostsAndWeightsFollowTheirCategories)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("grades.csv", "Grade{TARGET,CAT},x\nB,1\nA,2\nC,3\n"));
  ASSERT_EQ(project.LoadData(false), 0);
  ASSERT_NE(project.TargetVariable, nullptr);
  ASSERT_EQ(project.TargetVariable->CategoryCount, 3); // B, A, C
  project.MisclassificationMode = 2;
  project.UserCostMatrix = NewArray({0, 1, 2, 10, 0, 12, 20, 21, 0});
  project.UserCostMatrixSize = 3;
  project.CategoryWeights = NewArray({1, 2, 3});
  project.CategoryWeightCount = 3;
  project.SetupTargetCategories();

  // New order A, C, B: every cost keeps its (actual, predicted) texts.
  ASSERT_EQ(ReadAgain(project, folder, "Grade{TARGET,CAT},x\nA,1\nC,2\nB,3\n"), 0);
  EXPECT_EQ(Array(project.UserCostMatrix, 9), (std::vector<double>{0, 12, 10, 21, 0, 20, 1, 2, 0}));
  EXPECT_EQ(Array(project.CategoryWeights, 3), (std::vector<double>{2, 3, 1}));
  project.SetupTargetCategories();
  EXPECT_EQ(Array(project.CostMatrix, 9), Array(project.UserCostMatrix, 9));

  // C is gone and D is new: the costs cannot follow, so every correct
  // classification costs 0 again and every error 1; the weights become 1.
  ASSERT_EQ(ReadAgain(project, folder, "Grade{TARGET,CAT},x\nA,1\nD,2\nB,3\n"), 0);
  EXPECT_EQ(Array(project.UserCostMatrix, 9), (std::vector<double>{0, 1, 1, 1, 0, 1, 1, 1, 0}));
  EXPECT_EQ(Array(project.CategoryWeights, 3), (std::vector<double>{1, 1, 1}));
  project.SetupTargetCategories();
  EXPECT_EQ(Array(project.CostMatrix, 9), (std::vector<double>{0, 1, 1, 1, 0, 1, 1, 1, 0}));

  // A fourth category: the user matrix no longer fits and is discarded.
  ASSERT_EQ(ReadAgain(project, folder, "Grade{TARGET,CAT},x\nA,1\nD,2\nB,3\nE,4\n"), 0);
  project.SetupTargetCategories();
  EXPECT_EQ(project.UserCostMatrix, nullptr);
  EXPECT_EQ(project.CostMatrixSize, 4);
  EXPECT_EQ(Array(project.CostMatrix, 16),
            (std::vector<double>{0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0}));
}
