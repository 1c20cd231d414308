// A built linear regression saves with its project and opens again with
// the same terms and coefficients; the reopened project predicts every
// row as the original did.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "LinearTestSupport.h"

TEST(LinearRoundTrip, SavedModelPredictsEveryRowAsBefore)
{
  // One data file and its header marks; MarkedCopy gives "{P}" to every column not listed here.
  struct Case
  {
    const char* File;
    std::map<std::string, std::string> Attributes;
  };
  // The first case has a categorical target, the second a numeric one with a categorical
  // predictor, a weight column and an unused column.
  const Case cases[] = {
      {"iris.csv", {{"species", "{T,CAT}"}}},
      {"mtcars.csv", {{"mpg", "{T}"}, {"cyl", "{P,CAT}"}, {"gear", "{W}"}, {"am", "{UNUSED}"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    std::string source = std::string(c.File) == "iris.csv" ? ExampleFile(c.File) : FixtureFile(c.File);
    // The data file lies beside the project file, where the reopened
    // project looks for it.
    ScratchFolder marked;
    std::string data = MarkedCopy(marked, source, c.Attributes);
    std::ofstream(folder.Path(c.File), std::ios::binary) << ReadTextFile(data);
    ProjectClass project;
    ASSERT_EQ(RunLinear(project, folder.Path(c.File), 1, 1), RESULT_SUCCESS);
    ASSERT_NE(project.Linear, nullptr);

    // Both projects stay alive together, so the model in memory can be compared with the one read
    // back.
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    LinearModel* a = project.Linear;
    LinearModel* b = reopened->Linear;
    // These checks stop the test on failure, because the loops below index b with the counts of a.
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->TermCount, a->TermCount);
    ASSERT_EQ(b->EquationCount, a->EquationCount);
    EXPECT_EQ(b->Classification, a->Classification);
    EXPECT_EQ(b->DefaultTarget, a->DefaultTarget);
    for (int t = 0; t < a->TermCount; t++)
    {
      EXPECT_EQ(b->Terms[t].Column, a->Terms[t].Column);
      EXPECT_EQ(b->Terms[t].CategoryCode, a->Terms[t].CategoryCode);
      EXPECT_EQ(b->Terms[t].CategoryCount, a->Terms[t].CategoryCount);
      for (int q = 0; q < a->EquationCount; q++)
      {
        // Exact equality, not ExpectClose: a coefficient rounded on its way through the file fails
        // here.
        EXPECT_EQ(b->Equations[q]->Pairs[t].Coefficient, a->Equations[q]->Pairs[t].Coefficient);
        EXPECT_EQ(b->Equations[q]->Pairs[t].StdError, a->Equations[q]->Pairs[t].StdError);
        EXPECT_EQ(b->Equations[q]->RowCount, a->Equations[q]->RowCount);
      }
    }

    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    ASSERT_EQ(reopened->RowCount, project.RowCount);
    // A numeric target has no categories, so n falls back to 1 and the share buffers are never
    // empty.
    const int n = project.TargetCategoryCount > 0 ? project.TargetCategoryCount : 1;
    // The fills differ so that shares left unwritten by both calls, -1 against -2, can't compare
    // as equal.
    std::vector<double> expectedShares(n, -1.0), foundShares(n, -2.0);
    for (int row = 0; row < project.RowCount; row++)
    {
      double expected = project.PredictRow(row, nullptr, expectedShares.data());
      // Without this, two rows that both came back as missing would pass as equal predictions.
      ASSERT_NE(expected, project.MissingValueCode) << "row " << row;
      EXPECT_EQ(reopened->PredictRow(row, nullptr, foundShares.data()), expected) << "row " << row;
      // Shares are compared for a categorical target only; for a numeric one the differing fills
      // may still stand.
      if (project.TargetIsCategorical)
      {
        EXPECT_EQ(foundShares, expectedShares) << "row " << row;
      }
    }
  }
}

// A damaged model item (a term whose column names no variable) fails the
// open instead of predicting with a stray coefficient.
TEST(LinearRoundTrip, TermOutsideTheColumnsIsDamage)
{
  ScratchFolder folder;
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  std::ofstream(folder.Path("iris.csv"), std::ios::binary) << ReadTextFile(data);
  ProjectClass project;
  ASSERT_EQ(RunLinear(project, folder.Path("iris.csv"), 1, 1), RESULT_SUCCESS);
  // The term is changed after the build, so the fit itself is sound and only the saved file
  // carries the bad column.
  project.Linear->Terms[0].Column = 99;
  char message[400];
  std::string path = folder.Path("damaged.kvx");
  // The save has to succeed (0), or the open would have no damaged file to refuse.
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
  int result = -1;
  std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
  // A nonzero result, no project, or a project without its linear model each count as refusal; the
  // order of the tests keeps a null project from being dereferenced.
  EXPECT_TRUE(result != 0 || !reopened || !reopened->Linear);
}
