#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RunTestSupport.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

// A transformation of two inputs, X1 (continuous) and the indicator of
// category "b" of C, into two components:
//   PC1 = 1 + 2*X1 + 10*[C = b],  PC2 = -1 + 0.5*X1 - 1*[C = b].
// A missing X1 is estimated from X2 as 3 + 2*X2; its default is 100.
PcaModel* MakeModel(const char* firstInput, const char* category)
{
  PcaModel* model = new PcaModel();
  EXPECT_TRUE(model->Allocate(2, 2));
  CorrelationColumn& x1 = model->Inputs[0];
  snprintf(x1.VariableName, sizeof(x1.VariableName), "%s", firstInput);
  x1.DefaultValue = 100.0;
  CorrelationColumn& c = model->Inputs[1];
  snprintf(c.VariableName, sizeof(c.VariableName), "C");
  c.Kind = CORRELATION_INDICATOR;
  snprintf(c.CategoryText, sizeof(c.CategoryText), "%s", category);
  snprintf(c.DefaultCategoryText, sizeof(c.DefaultCategoryText), "a");
  double coefficients[3][2] = {{2.0, 0.5}, {10.0, -1.0}, {1.0, -1.0}};
  for (int j = 0; j < 3; j++)
    for (int k = 0; k < 2; k++)
      model->Coefficient(j, k) = coefficients[j][k];
  PcaSurrogateList* list = model->AddSurrogateList("x1");
  SurrogateEntry* entry = new SurrogateEntry();
  memset(entry, 0, sizeof(*entry));
  snprintf(entry->PredictorName, sizeof(entry->PredictorName), "X1");
  snprintf(entry->SurrogateName, sizeof(entry->SurrogateName), "x2");
  entry->Degree = 1;
  entry->Coefficients[0] = 3.0;
  entry->Coefficients[1] = 2.0;
  list->First = entry;
  return model;
}

void AddInputVariables(ProjectClass& project)
{
  AddTestVariables(project, {{"Y", ROLE_TARGET, false},
                             {"X1", ROLE_PREDICTOR, false},
                             {"X2", ROLE_UNUSED, false},
                             {"C", ROLE_PREDICTOR, true}});
}

void FillInputRows(ProjectClass& project)
{
  FillTestRows(project,
               {{"1", "1", "0", "a"}, {"2", "2", "5", "b"}, {"3", "", "4", "b"}, {"4", "", "", "a"}});
}

void FillInputs(ProjectClass& project)
{
  AddInputVariables(project);
  FillInputRows(project);
}

// The input variables with the transformation bound and its component
// variables added.
void BindComponents(ProjectClass& project)
{
  AddInputVariables(project);
  project.BoundPca = MakeModel("X1", "b");
  project.UseBoundPca = 1;
  project.AddPcaComponentVariables(nullptr);
}

VarClass* Named(ProjectClass& project, const char* name)
{
  return project.FindVariable(name);
}

} // namespace

TEST(PcaTransform, ComponentsAreAddedAndFilledFromTheInputs)
{
  ProjectClass project;
  BindComponents(project);
  ASSERT_EQ(project.ColumnCount, 6);
  VarClass* pc1 = Named(project, "PC1");
  VarClass* pc2 = Named(project, "PC2");
  ASSERT_TRUE(pc1 && pc2);
  EXPECT_EQ(pc1->Column, 4);
  EXPECT_EQ(pc2->Column, 5);
  EXPECT_EQ(project.BoundPca->ComponentVariables[1], pc2);
  pc1->Role = ROLE_PREDICTOR;
  pc2->Role = ROLE_PREDICTOR;
  FillInputRows(project);
  ASSERT_EQ(project.ApplyPcaTransform(project.BoundPca), RESULT_SUCCESS);

  // Row 3 has no X1 and no X2: X1 takes the default 100.
  double x1[] = {1.0, 2.0, 3.0 + 2.0 * 4.0, 100.0};
  double b[] = {0.0, 1.0, 1.0, 0.0};
  for (int row = 0; row < 4; row++)
  {
    EXPECT_DOUBLE_EQ(project.GetDataValue(row, pc1->Column), 1.0 + 2.0 * x1[row] + 10.0 * b[row])
        << "row " << row;
    EXPECT_DOUBLE_EQ(project.GetDataValue(row, pc2->Column), -1.0 + 0.5 * x1[row] - b[row])
        << "row " << row;
  }
  EXPECT_TRUE(Named(project, "X1")->IsPcaInput);
  EXPECT_TRUE(Named(project, "C")->IsPcaInput);
  EXPECT_FALSE(Named(project, "X2")->IsPcaInput);

  // A record being stored computes the same value from its values by column.
  double record[] = {9.0, project.MissingValueCode, 5.0, 1.0};
  EXPECT_DOUBLE_EQ(project.ComputePcaComponent(project.BoundPca, 0, record),
                   1.0 + 2.0 * 13.0 + 10.0);
}

// One input column's value from a record's values: the raw value or its
// surrogate estimate (3 + 2*X2) or default (100) when asked, else the
// missing code; the indicator 1/0; centred by the column's mean and, unless
// the project analyses covariances, divided by its standard deviation.
TEST(PcaTransform, ColumnValueFromValues)
{
  ProjectClass project;
  BindComponents(project);
  FillInputRows(project);
  ASSERT_EQ(project.ApplyPcaTransform(project.BoundPca), RESULT_SUCCESS);
  PcaModel* model = project.BoundPca;
  model->Inputs[0].Mean = 4.0;
  model->Inputs[0].StdDev = 2.0;
  model->Inputs[1].Mean = 0.5;
  model->Inputs[1].StdDev = 0.25;
  const double M = project.MissingValueCode;
  struct Case
  {
    double X1, X2, C;
    int Column;
    bool Centre, Replace, Covariance;
    double Expected;
  } cases[] = {
      {9, 5, 0, 0, false, true, false, 9},
      {9, 5, 0, 0, true, true, false, 2.5},    // (9 - 4) / 2
      {9, 5, 0, 0, true, true, true, 5},       // 9 - 4
      {M, 5, 0, 0, false, true, false, 13},    // 3 + 2*5
      {M, 5, 0, 0, true, true, false, 4.5},    // (13 - 4) / 2
      {M, 5, 0, 0, false, false, false, M},
      {M, 5, 0, 0, true, false, false, M},
      {M, M, 0, 0, true, true, false, 48},     // (100 - 4) / 2
      {9, 5, 1, 1, false, true, false, 1},     // C = b
      {9, 5, 1, 1, true, true, false, 2},      // (1 - 0.5) / 0.25
      {9, 5, 0, 1, true, true, false, -2},     // (0 - 0.5) / 0.25
  };
  for (const Case& c : cases)
  {
    project.CorrUseCovariance = c.Covariance ? 1 : 0;
    const double record[] = {0.0, c.X1, c.X2, c.C};
    EXPECT_DOUBLE_EQ(c.Expected, project.GetCorrelationColumnValueFromValues(
                                     model, record, c.Column, c.Centre, c.Replace))
        << c.X1 << " " << c.X2 << " " << c.C << " column " << c.Column << " centre " << c.Centre
        << " replace " << c.Replace;
  }
}

TEST(PcaTransform, InputsMatchNamesExactlyAndCategoriesMustExist)
{
  struct Case
  {
    const char* input;
    const char* category;
    int result;
    const char* line;
  } cases[] = {
      {"x1", "b", RESULT_PCA_VARIABLE_MISSING,
       "\n--> Error: Variable for PCA transform not found in current data: x1\n\n"},
      {"X1", "z", RESULT_PCA_CATEGORY_MISSING,
       "\n--> Error: Category z for PCA transform variable C not found in current data.\n\n"},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    FillInputs(project);
    project.CategoriesReady = true;
    project.BoundPca = MakeModel(c.input, c.category);
    project.UseBoundPca = 1;
    EXPECT_EQ(project.ApplyPcaTransform(project.BoundPca), c.result) << c.input;
    EXPECT_NE(ReportWithoutCr(project).find(c.line), std::string::npos) << c.input;
  }
}

TEST(PcaTransform, ComponentVariablesKeepTheirSettingsAndLeaveWhenNotApplied)
{
  ProjectClass project;
  FillInputs(project);
  project.BoundPca = MakeModel("X1", "b");
  project.UseBoundPca = 1;
  project.AddPcaComponentVariables(nullptr);
  Named(project, "PC2")->Role = ROLE_PREDICTOR;

  project.AddPcaComponentVariables(nullptr);
  ASSERT_NE(Named(project, "PC2"), nullptr);
  EXPECT_EQ(Named(project, "PC2")->Role, ROLE_PREDICTOR);
  EXPECT_EQ(Named(project, "PC2")->PcaComponentIndex, 1);

  project.UseBoundPca = 0;
  project.AddPcaComponentVariables(nullptr);
  EXPECT_EQ(Named(project, "PC1"), nullptr);
  EXPECT_EQ(project.ColumnCount, 4);
}

// A component that generates time-series variables takes its values from
// the transformation's inputs at the row; the target keeps its stored
// (transformed) values, which its lags must follow.
TEST(PcaTransform, ComponentSourceValuesComeFromTheInputs)
{
  ProjectClass project;
  BindComponents(project);
  VarClass* pc1 = Named(project, "PC1");
  VarClass* pc2 = Named(project, "PC2");
  ASSERT_TRUE(pc1 && pc2);
  pc1->Role = ROLE_PREDICTOR;
  pc2->Role = ROLE_UNUSED;
  FillInputRows(project);
  ASSERT_EQ(project.ApplyPcaTransform(project.BoundPca), RESULT_SUCCESS);
  // The unused component keeps what the reader stored; the used one is
  // filled. Row 2 has no X1: the surrogate gives 3 + 2*4.
  EXPECT_EQ(project.GetDataValue(2, pc2->Column), project.MissingValueCode);
  EXPECT_DOUBLE_EQ(project.GetDataValue(2, pc1->Column), 1.0 + 2.0 * 11.0 + 10.0);

  project.SetDataValue(2, pc1->Column, -7.0);
  EXPECT_DOUBLE_EQ(project.ComputePcaOutputValue(project.BoundPca, pc2, 2), -1.0 + 0.5 * 11.0 - 1.0);
  EXPECT_DOUBLE_EQ(project.GetGeneratorSourceValue(2, pc1), 1.0 + 2.0 * 11.0 + 10.0);
  EXPECT_EQ(project.ComputePcaOutputValue(project.BoundPca, Named(project, "X1"), 2),
            project.MissingValueCode);

  pc1->Role = ROLE_TARGET;
  project.TargetVariable = pc1;
  project.TargetColumn = pc1->Column;
  EXPECT_DOUBLE_EQ(project.GetGeneratorSourceValue(2, pc1), -7.0);
  // Without the transformation switched on the stored value is the source.
  pc1->Role = ROLE_PREDICTOR;
  project.TargetColumn = 0;
  project.UseBoundPca = 0;
  EXPECT_DOUBLE_EQ(project.GetGeneratorSourceValue(2, pc1), -7.0);
}
