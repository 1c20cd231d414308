// A K-Means cluster-count search validates every count by V-fold
// cross-validation with the folds on worker threads, and keeps the count
// of the smallest error. The folds' errors are added in fold order, so a
// search on eight threads gives the one-thread figures bit for bit and the
// one-thread report on every build, also where two counts tie and the
// order of the additions would decide between them. Data: MASS's biopsy
// (two categories; see fixtures/logistic/biopsy_reference.R).
#include "KMeansTestSupport.h"
#include "project/ModelSizeTable.h"

namespace
{

void WideSearch(ProjectClass& project)
{
  project.KMeansSearchClusters = true;
  project.KMeansSearchMinClusters = 2;
  project.KMeansSearchMaxClusters = 16;
  project.KMeansSearchStep = 1;
  project.KMeansSearchValidation = 2;
  project.KMeansSearchCvFolds = 10;
  project.KMeansSearchMaxStepsWithoutChange = 15;
}

// The report of a search and the errors of its table, as computed.
struct SearchRun
{
  std::string Report;
  std::vector<double> Errors;  // per evaluated count: misclassification, probability error
};

SearchRun Search(int threads)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, std::string(KAVEX_FIXTURES) + "/logistic/biopsy.csv",
                                {{"class", "{T,CAT}"}, {"sizesum", "{UNUSED}"}});
  ProjectClass project;
  SearchRun run;
  EXPECT_EQ(RunKMeans(project, data, 2, 1, threads, WideSearch), RESULT_SUCCESS);
  run.Report = StableLinearReport(project);
  for (int n = 0; n < project.ModelSizeRowCount; n++)
    if (project.ModelSizeRows[n].validationError != project.MissingValueCode)
    {
      run.Errors.push_back(project.ModelSizeRows[n].validationError);
      run.Errors.push_back(project.ModelSizeRows[n].validationMeasure2);
    }
  return run;
}

} // namespace

TEST(KMeansThreads, SearchOnEightThreadsGivesTheOneThreadFiguresOnEveryBuild)
{
  const SearchRun single = Search(1);
  ASSERT_NE(single.Report.find("clusters per target category."), std::string::npos)
      << single.Report;
  ASSERT_EQ(single.Errors.size(), 30u);
  for (int build = 1; build <= 10; build++)
  {
    SCOPED_TRACE("build " + std::to_string(build));
    const SearchRun eight = Search(8);
    EXPECT_EQ(eight.Errors, single.Errors);
    EXPECT_EQ(eight.Report, single.Report);
  }
}
