// GMDH builds as a user runs them: failures, report sections, validation,
// thread counts, and the model saved and opened again.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "GmdhTestSupport.h"

namespace
{

// The wine data with the cultivar as target, beside the project file.
std::string WineData(ScratchFolder& folder)
{
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, ExampleFile("wine.csv"), {{"cultivar", "{T,CAT}"}});
  std::ofstream(folder.Path("wine.csv"), std::ios::binary) << ReadTextFile(data);
  return folder.Path("wine.csv");
}

size_t Count(const std::string& text, const std::string& what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

} // namespace

// Settings or data that give no network: the build fails with its line and
// leaves no model.
TEST(GmdhBuild, UnbuildableSettingsFailWithTheirLine)
{
  struct Case
  {
    const char* Data;
    int Mask;
    const char* Line;
  };
  const Case cases[] = {
      {"y{T},x{P},z{P}\n1,1,2\n2,2,1\n3,3,5\n4,5,3\n", 0,
       "You must select some functions to be fitted on the GMDH properties page.\n"},
      {"y{T},x{P},z{P}\n1,1,2\n2,2,1\n3,3,5\n4,5,3\n", 1 << 16,
       "There are only 2 input variables, so you must select some functions with 1 or 2 "
       "variables on the GMDH properties page.\n"},
      {"y{T},x{P}\n1,1\n2,2\n3,3\n", 1 << 6,
       "There is only 1 input variable, so you must select some functions with 1 variable on "
       "the GMDH properties page.\n"},
      {"y{T},x{P},z{P}\n5,1,2\n5,2,1\n5,3,5\n5,4,3\n", 64,
       "\nError: All of the target values are the same.\n"},
      {"y{T},x{P},z{P}\n5,1,2\n", 64, "There are no predictor variables with more than one"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Line);
    ScratchFolder folder;
    std::string path = folder.Path("check.csv");
    std::ofstream(path, std::ios::binary) << c.Data;
    ProjectClass project;
    static int mask;
    mask = c.Mask;
    EXPECT_NE(RunGmdh(project, path, 1, [](ProjectClass& p) { p.GmdhFunctionMask = mask; }),
              RESULT_SUCCESS);
    EXPECT_EQ(project.Gmdh, nullptr);
    std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << report;
  }
}

// Three categories: one network each, one formula section each; validation
// folds and category networks on four threads give the report of one.
TEST(GmdhBuild, CategoryNetworksAndSameReportWithOneAndFourThreads)
{
  ScratchFolder folder;
  std::string data = WineData(folder);
  std::string reports[2];
  for (int i = 0; i < 2; i++)
  {
    ProjectClass project;
    ASSERT_EQ(RunGmdh(project, data, i == 0 ? 1 : 4,
                      [](ProjectClass& p) {
                        p.GmdhValidationMethod = 2;
                        p.GmdhCvFolds = 3;
                        p.GmdhMaxLayers = 2;
                        p.GmdhFixedNeurons = 4;
                        p.GmdhComputeImportance = 1;
                      }),
              RESULT_SUCCESS);
    ASSERT_NE(project.Gmdh, nullptr);
    EXPECT_EQ(project.Gmdh->networkCount, 3);
    reports[i] = StableReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(Count(reports[0], "------  Network for cultivar = "), 3u);
  EXPECT_EQ(Count(reports[0], "---  Functions used by network  ---"), 3u);
  EXPECT_NE(reports[0].find(" ---  Validation Data  ---"), std::string::npos);
  EXPECT_NE(reports[0].find("Overall Importance of Variables"), std::string::npos);
}

TEST(GmdhBuild, SavedModelPredictsEveryRowAsBefore)
{
  struct Case
  {
    const char* File;
    std::map<std::string, std::string> Attributes;
    int Mask;
  };
  const Case cases[] = {
      {"wine.csv", {{"cultivar", "{T,CAT}"}}, 64},
      {"diabetes.csv", {{"progression", "{T}"}, {"sex", "{P,CAT}"}},
       (1 << 3) | (1 << 6) | (1 << 9) | (1 << 10) | (1 << 11) | (1 << 12) | (1 << 13) | (1 << 14)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    PlaceMarkedData(folder, c.File, c.Attributes);
    ProjectClass project;
    static int mask;
    mask = c.Mask;
    ASSERT_EQ(RunGmdh(project, folder.Path(c.File), 1,
                      [](ProjectClass& p) {
                        p.GmdhFunctionMask = mask;
                        p.GmdhMaxLayers = 2;
                        p.GmdhFixedNeurons = 4;
                      }),
              RESULT_SUCCESS);
    ASSERT_NE(project.Gmdh, nullptr);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened->Gmdh, nullptr);
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    ExpectSameRowPredictions(project, *reopened);
  }
}

// A GMDH item whose nodes do not make a network is damage: the open fails
// with result 2.
TEST(GmdhBuild, DamagedNetworkItemsFailTheOpen)
{
  void (*damages[])(GmdhModel*) = {
      // A cycle: the output feeds one of its own inputs.
      [](GmdhModel* m) {
        GmdhNode* out = m->networks[0]->outputNode;
        out->inputs[0]->layer = out->layer;
      },
      [](GmdhModel* m) { m->networks[0]->outputNode->inputs[0] = m->networks[0]->outputNode; },
      [](GmdhModel* m) { m->networks[0]->outputNode->index = 1; },
      [](GmdhModel* m) { m->networks[0]->outputNode->functionId = 17; },
      [](GmdhModel* m) { m->networks[0]->outputNode->paramCount = 3; },
      [](GmdhModel* m) { m->networks[0]->outputNode->inputCount = 3; },
      [](GmdhModel* m) { m->networkCount = 2; },
      [](GmdhModel* m) { m->inputs[0].Column = 3; }, // the target's column
  };
  // A small three-category data set keeps the corpus samples small.
  ScratchFolder folder;
  std::string data = folder.Path("small.csv");
  {
    std::ofstream out(data, std::ios::binary);
    out << "x{P},z{P},w{P},kind{T,CAT}\n";
    for (int i = 0; i < 45; i++)
    {
      const double x = (i * 7) % 45 / 9.0, z = (i * 11) % 45 / 15.0, w = (i * 13) % 45 / 5.0;
      out << x << "," << z << "," << w << "," << (x + z < 2.5 ? "a" : x > z + 2 ? "b" : "c")
          << "\n";
    }
  }
  int index = 0;
  for (auto damage : damages)
  {
    SCOPED_TRACE(index);
    ProjectClass project;
    ASSERT_EQ(RunGmdh(project, data, 1,
                      [](ProjectClass& p) {
                        p.GmdhMaxLayers = 2;
                        p.GmdhFixedNeurons = 3;
                      }),
              RESULT_SUCCESS);
    GmdhNetwork** networks = project.Gmdh->networks;
    const int count = project.Gmdh->networkCount;
    damage(project.Gmdh);
    char message[400];
    std::string name = "seed_gmdh_damaged_" + std::to_string(index++);
    std::string path = folder.Path(name);
    const int saved = project.SaveProjectFile(path.c_str(), message, sizeof(message));
    project.Gmdh->networks = networks;
    project.Gmdh->networkCount = count;
    ASSERT_EQ(saved, 0) << message;
    KeepCorpusSample(name, ReadWholeFile(path));
    int result = -1;
    std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
    EXPECT_EQ(result, 2);
  }
}

// Designs with dependent columns, fitted on worker threads: a predictor
// that duplicates another (every two-input candidate on the pair), and a 0/1
// indicator, whose square is itself (every quadratic candidate on it).
// Cross-validation folds and candidates run on eight threads; every run
// gives the report of one thread and none crashes or hangs.
TEST(GmdhBuild, DependentDesignsOnEightThreadsGiveTheReportOfOne)
{
  ScratchFolder folder;
  std::istringstream source(ReadTextFile(GmdhFixture("gmdh_fit.csv")));
  std::string line;
  std::getline(source, line);
  std::string text = "a{P},b{P},c{P},y{T},copy_of_a{P},indicator{P}\n";
  while (std::getline(source, line))
  {
    const std::string a = line.substr(0, line.find(','));
    text += line + "," + a + "," + (std::stod(a) > 0 ? "1" : "0") + "\n";
  }
  const std::string data = folder.Path("dependent.csv");
  std::ofstream(data, std::ios::binary) << text;
  auto configure = [](ProjectClass& p) {
    p.GmdhValidationMethod = 2;
    p.GmdhCvFolds = 4;
    p.GmdhMaxLayers = 2;
  };
  std::string serial;
  {
    ProjectClass project;
    ASSERT_EQ(RunGmdh(project, data, 1, configure), RESULT_SUCCESS);
    serial = StableReport(project);
  }
  for (int run = 0; run < 20; run++)
  {
    ProjectClass project;
    ASSERT_EQ(RunGmdh(project, data, 8, configure), RESULT_SUCCESS) << "run " << run;
    ASSERT_EQ(StableReport(project), serial) << "run " << run;
  }
}
