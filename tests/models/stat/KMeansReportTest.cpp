// Reviewed reports of K-Means classifiers: a cluster-count search with
// V-fold validation, hold-out validation with the centre table of a
// standardised model, and V-fold validation with importance. The centres
// are those the reference test pins against R; the result sections come
// from the shared table writers. KAVEX_UPDATE_GOLDEN=1 rewrites them. The
// same run with 1 and 4 threads gives the same report.
#include "KMeansTestSupport.h"

namespace
{

void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = KMeansFixture(name.c_str());
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadTextFile(path)) << "golden file " << name;
}

void Search(ProjectClass& project)
{
  project.KMeansSearchClusters = true;
  project.KMeansSearchMinClusters = 1;
  project.KMeansSearchMaxClusters = 6;
  project.KMeansSearchStep = 1;
  project.KMeansSearchValidation = 2;
  project.KMeansSearchCvFolds = 4;
}

void StandardisedCentres(ProjectClass& project)
{
  project.KMeansStandardize = true;
  project.KMeansReportCenters = true;
}

void Importance(ProjectClass& project)
{
  project.KMeansComputeImportance = true;
}

struct ReportCase
{
  const char* Golden;                   // golden file
  int Clusters;                         // clusters when not searched
  int Method;                           // validation method
  void (*Configure)(ProjectClass&);     // settings
};

} // namespace

TEST(KMeansReport, ReviewedReportsEqualWithOneAndFourThreads)
{
  const ReportCase cases[] = {
      {"iris_search_vfold.txt", 3, 2, Search},
      {"iris_holdout_centres.txt", 3, 3, StandardisedCentres},
      {"wine_vfold_importance.txt", 2, 2, Importance},
  };
  for (const ReportCase& c : cases)
  {
    std::string reports[2];
    int i = 0;
    for (int threads : {1, 4})
    {
      ScratchFolder folder;
      ProjectClass project;
      const bool wine = std::string(c.Golden).rfind("wine", 0) == 0;
      std::string data = wine ? MarkedCopy(folder, KMeansFixture("wine.csv"), {{"cultivar", "{T}"}})
                              : MarkedCopy(folder, KMeansFixture("iris.csv"), {{"Species", "{T}"}});
      ASSERT_EQ(RunKMeans(project, data, c.Clusters, c.Method, threads, c.Configure), RESULT_SUCCESS)
          << c.Golden;
      reports[i++] = StableLinearReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]) << c.Golden;
    ExpectGolden(reports[0], c.Golden);
  }
}

// The cluster-centre file is an output the run was asked for: written when
// its folder exists, and a run that cannot create it says so where a batch
// run finds it (the project's failed-output message).
TEST(KMeansReport, CentreFileIsWrittenOrItsFailureKept)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, KMeansFixture("iris.csv"), {{"Species", "{T}"}});
  for (bool reachable : {true, false})
  {
    ProjectClass project;
    std::string path = folder.Path(reachable ? "centres.csv" : "missing/centres.csv");
    auto configure = [](ProjectClass& p) { p.KMeansWriteCenters = true; };
    snprintf(project.KMeansCenterFileName, sizeof(project.KMeansCenterFileName), "%s", path.c_str());
    ASSERT_EQ(RunKMeans(project, data, 2, 1, 1, configure), RESULT_SUCCESS);
    if (reachable)
    {
      EXPECT_EQ(project.FailedOutputMessage[0], '\0');
      EXPECT_NE(ScratchFolder::ReadFile(path).find("Cluster, TargetCategory"), std::string::npos);
    }
    else
      EXPECT_EQ(std::string(project.FailedOutputMessage), "Unable to open cluster center file: " + path);
  }
}
