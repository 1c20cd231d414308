// Built logistic regressions (types 4 and 19) and discriminant analyses
// save with their project and open again with the same terms and figures;
// the reopened project predicts every row as the original did.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "LogisticTestSupport.h"

// Each case trains a project, saves and reopens it, compares the stored model, then loads the data
// into the reopened project and compares predictions row by row. Figures are compared with exact
// equality, so saving must not round a double.
TEST(LogisticRoundTrip, SavedModelsPredictEveryRowAsBefore)
{
  struct Case
  {
    const char* Name;
    int Type;
    std::string Source;
    std::map<std::string, std::string> Attributes;
  };
  const Case cases[] = {
      // npreg as a categorical predictor gives indicator terms.
      {"pima.csv", MODEL_LOGISTIC, LogisticFixture("pima.csv"),
       {{"type", "{T,CAT}"}, {"w", "{W}"}, {"npreg", "{P,CAT}"}}},
      {"pima.csv", MODEL_LOGITBOOST, LogisticFixture("pima.csv"),
       {{"type", "{T,CAT}"}, {"w", "{UNUSED}"}}},
      {"iris.csv", MODEL_LDA, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.Name) + " type " + std::to_string(c.Type));
    ScratchFolder folder;
    ScratchFolder marked;
    std::string data = MarkedCopy(marked, c.Source, c.Attributes);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // copy before the training run reads it.
    std::ofstream(folder.Path(c.Name), std::ios::binary) << ReadTextFile(data);
    ProjectClass project;
    ASSERT_EQ(RunStatModel(project, c.Type, folder.Path(c.Name)), RESULT_SUCCESS);
    ASSERT_TRUE(project.IsModelBuilt());

    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->IsModelBuilt());
    if (c.Type == MODEL_LDA)
    {
      ASSERT_EQ(reopened->Lda->TermCount, project.Lda->TermCount);
      EXPECT_EQ(reopened->Lda->FunctionCount, project.Lda->FunctionCount);
    }
    else
    {
      LogisticModel* a = project.Logistic;
      LogisticModel* b = reopened->Logistic;
      // A differing term count ends the test here, since the loop would otherwise index past the
      // shorter model.
      ASSERT_EQ(b->TermCount, a->TermCount);
      for (int t = 0; t < a->TermCount; t++)
      {
        EXPECT_EQ(b->Terms[t].Column, a->Terms[t].Column);
        EXPECT_EQ(b->Terms[t].CategoryCode, a->Terms[t].CategoryCode);
        EXPECT_EQ(b->Terms[t].CategoryCount, a->Terms[t].CategoryCount);
        EXPECT_EQ(b->Stats[t].Coefficient, a->Stats[t].Coefficient);
        EXPECT_EQ(b->Stats[t].StdError, a->Stats[t].StdError);
      }
    }
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    ASSERT_EQ(reopened->RowCount, project.RowCount);
    const int n = project.TargetCategoryCount;
    // The two buffers start with different values, so shares that PredictRow left unwritten could
    // not compare equal.
    std::vector<double> expectedShares(n, -1.0), foundShares(n, -2.0);
    for (int row = 0; row < project.RowCount; row++)
    {
      double expected = project.PredictRow(row, nullptr, expectedShares.data());
      // Without this check, two models that both gave the missing value would pass as agreeing.
      ASSERT_NE(expected, project.MissingValueCode) << "row " << row;
      EXPECT_EQ(reopened->PredictRow(row, nullptr, foundShares.data()), expected) << "row " << row;
      EXPECT_EQ(foundShares, expectedShares) << "row " << row;
    }
  }
}
