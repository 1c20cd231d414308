// A built GEP model saves with its project and opens again with the same
// expressions; the reopened project predicts every row as the original did.
// Damaged expressions fail the open with result 2.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "GepTestSupport.h"

#include "models/gep/GepBuild.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"

namespace
{
// The data file beside the project file, where the reopened project looks
// for it.
std::string PlaceData(ScratchFolder& folder, const char* file,
                      const std::map<std::string, std::string>& attributes)
{
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, ExampleFile(file), attributes);
  std::ofstream(folder.Path(file), std::ios::binary) << ReadTextFile(data);
  return folder.Path(file);
}

std::string Text(const GepModel* model, int k)
{
  char* text = model->ExpressionText(model->Trees[k]);
  std::string s = text ? text : "";
  free(text);
  return s;
}
} // namespace

TEST(GepRoundTrip, SavedModelPredictsEveryRowAsBefore)
{
  struct Case
  {
    const char* File;
    std::map<std::string, std::string> Attributes;
  } cases[] = {
      {"iris.csv", {{"species", "{T,CAT}"}}},
      {"diabetes.csv", {{"progression", "{T}"}, {"sex", "{P,CAT}"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    std::string data = PlaceData(folder, c.File, c.Attributes);
    ProjectClass project;
    ASSERT_EQ(RunGep(project, data, 1), RESULT_SUCCESS);
    ASSERT_NE(project.Gep, nullptr);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    GepModel* a = project.Gep;
    GepModel* b = reopened->Gep;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->OutputCount, a->OutputCount);
    EXPECT_EQ(b->InputCount, a->InputCount);
    EXPECT_EQ(b->Generations, a->Generations);
    EXPECT_EQ(b->ComplexityAfter, a->ComplexityAfter);
    for (int k = 0; k < a->OutputCount; k++)
      EXPECT_EQ(Text(b, k), Text(a, k));
    if (std::string(c.File) == "diabetes.csv")
      KeepCorpusSample("seed_gep_project", ReadWholeFile(folder.Path("saved.kvx")));
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    const int n = project.TargetCategoryCount > 0 ? project.TargetCategoryCount : 1;
    std::vector<double> expectedShares(n, -1.0), foundShares(n, -2.0);
    for (int row = 0; row < project.RowCount; row++)
    {
      const double expected = project.PredictRow(row, nullptr, expectedShares.data());
      EXPECT_EQ(reopened->PredictRow(row, nullptr, foundShares.data()), expected) << "row " << row;
      if (project.TargetIsCategorical)
      {
        EXPECT_EQ(foundShares, expectedShares) << "row " << row;
      }
    }
  }
}

// Stored expressions that no build makes are damage: a function with the
// wrong number of arguments, an input beyond the model's inputs, a node of
// an unknown type, a chain deeper than 10,000 levels.
TEST(GepRoundTrip, DamagedExpressionsFailTheOpen)
{
  GepNode* (*damages[])(int inputs) = {
      [](int) {
        GepNode* tree = NewGepFunction(GEP_ADD, NewGepVariable(0), NewGepConstant(1));
        tree->ArgCount = 1; // the second argument is not written
        FreeGepTree(tree->Args[1], true);
        tree->Args[1] = nullptr;
        return tree;
      },
      [](int inputs) { return NewGepFunction(GEP_SQRT, NewGepVariable(inputs)); },
      [](int) {
        GepNode* tree = NewGepFunction(GEP_NEG, NewGepConstant(2));
        tree->Args[0]->Type = 7;
        return tree;
      },
      [](int) {
        GepNode* tree = NewGepVariable(0);
        for (int i = 0; i < 10001; i++)
          tree = NewGepFunction(GEP_NEG, tree);
        return tree;
      },
  };
  ScratchFolder folder;
  std::string data = PlaceData(folder, "diabetes.csv", {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunGep(project, data, 1), RESULT_SUCCESS);
  GepModel* model = project.Gep;
  ASSERT_NE(model, nullptr);
  GepNode* original = model->Trees[0];
  int index = 0;
  for (auto damage : damages)
  {
    SCOPED_TRACE(index);
    model->Trees[0] = damage(model->InputCount);
    char message[400];
    const std::string name = "seed_gep_damaged_" + std::to_string(index++);
    std::string path = folder.Path(name + ".kvx");
    ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
    FreeGepTree(model->Trees[0], true);
    KeepCorpusSample(name, ReadWholeFile(path));
    int result = -1;
    std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
    EXPECT_EQ(result, 2);
  }
  model->Trees[0] = original;
}
