// Scoring with the project's program: the program's variable feeds the
// model, records it rejects are skipped, STOREDATA writes a further row,
// a fatal run-time error fails the run with its text in the report, and a
// STOP drops the later records. Values are hand-computed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/ScoreInterfaces.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"
#include "project/VarClass.h"
#include "xfm/runtime/XfmRecordProgram.h"
#include "ScoreTestSupport.h"

namespace
{
// The model: the program's variable (data column 2) as the prediction.
void PredictFromCreated(ProjectClass* project, const double* values, double*, ScorePrediction* out)
{
  out->Value = values[2];
}

struct XfmScoring : ::testing::Test
{
  ProjectClass project;
  std::string folder;
  ScoreProgramInterface saved;

  void SetUp() override
  {
    saved = TheScoreProgram;
    InstallXfmRecordProgram();
    char pattern[] = "/tmp/kavex-xfmscore-XXXXXX";
    folder = mkdtemp(pattern);
    AppendScoreVariable(project, "x", ROLE_PREDICTOR, 0);
    project.TargetVariable = AppendScoreVariable(project, "y", ROLE_TARGET, 1);
    project.TargetColumn = 1;
    project.VariablesRead = true;
    project.ModelType = 14;
    project.ScoreOutputFlags = 1 | 4;
    SetScorePredictor(14, PredictFromCreated);
  }
  void TearDown() override
  {
    SetScorePredictor(14, nullptr);
    TheScoreProgram = saved;
    std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  // Compiles the program as the analysis would have (creating its
  // variables), then scores four records.
  int Score(const char* program, std::string* output)
  {
    SetSettingText(&project, FindSettingByName("XfmProgramText"), program);
    project.XfmProgramEnabled = 1;
    EXPECT_TRUE(project.CompileXfmProgram(nullptr, nullptr, nullptr));
    std::string input = folder + "/in.csv";
    std::ofstream(input, std::ios::binary) << "x,y\n1,0\n2,0\n3,0\n4,0\n";
    ScoreStatistics statistics;
    int rows = -1;
    int result = project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics);
    std::ifstream in(folder + "/out.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    return result;
  }
  std::string Report()
  {
    char* text = project.GetReportText();
    std::string report = text ? text : "";
    free(text);
    return report;
  }
};

TEST_F(XfmScoring, ProgramVariablesRejectedRecordsAndStoredRows)
{
  std::string out;
  ASSERT_EQ(Score("real X2;\nint main()\n{\n  X2 = x * 10 + DOINGSCORE;\n  if (RECORDNUMBER == 1)\n    return 0;\n"
                  "  if (RECORDNUMBER == 2)\n    STOREDATA();\n  return 1;\n}\n",
                  &out),
            RESULT_SUCCESS);
  // Record 1 is skipped; record 2 is written twice (STOREDATA, then kept);
  // the row number counts written rows; DOINGSCORE is 1 while scoring.
  EXPECT_EQ(out, "x,y,X2,PredictedValue,RowNumber\r\n"
                 "1,0,11,11,1\r\n"
                 "3,0,31,31,2\r\n"
                 "3,0,31,31,3\r\n"
                 "4,0,41,41,4\r\n");
}

TEST_F(XfmScoring, AFatalErrorFailsTheRunWithItsTextAndAStopEndsItQuietly)
{
  std::string out;
  // The failed run leaves the earlier scored file as it was (it used to hold
  // the header and the records before the failing third one).
  std::ofstream(folder + "/out.csv", std::ios::binary) << "earlier\n";
  EXPECT_EQ(Score("real X2;\nint a[3];\nint main()\n{\n  X2 = x;\n  a[RECORDNUMBER + 1] = 1;\n  return 1;\n}\n", &out),
            RESULT_XFM_RUN_ERROR);
  EXPECT_EQ(out, "earlier\n");
  std::string text = project.XfmRunErrorText;
  EXPECT_NE(text.find("Error occurred while executing line 6"), std::string::npos) << text;
  std::string report = Report();
  EXPECT_NE(report.find("============  XFM Program Output  ============"), std::string::npos) << report;
  EXPECT_NE(report.find("Function main was being executed."), std::string::npos) << report;

  EXPECT_EQ(Score("real X2;\nint main()\n{\n  X2 = x;\n  if (RECORDNUMBER == 2)\n    stop;\n  return 1;\n}\n", &out),
            RESULT_SUCCESS);
  EXPECT_EQ(out, "x,y,X2,PredictedValue,RowNumber\r\n1,0,1,1,1\r\n2,0,2,2,2\r\n");
  EXPECT_EQ(project.XfmRunErrorText[0], '\0');
}

int CancelChecks = 0;
bool CancelAfterTwoChecks()
{
  return ++CancelChecks > 2;
}

TEST_F(XfmScoring, AStoppedRunLeavesTheEarlierFileAndAFinishedOneTakesItsMode)
{
  // Cancel ends a program in an endless loop; nothing of the run stays.
  std::string path = folder + "/out.csv";
  std::ofstream(path, std::ios::binary) << "earlier\n";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  CancelChecks = 0;
  project.SetPopupHooks(nullptr, nullptr, nullptr, CancelAfterTwoChecks, nullptr);
  std::string out;
  EXPECT_EQ(Score("real X2;\nint main()\n{\n  X2 = x;\n  if (RECORDNUMBER == 2)\n    while (1)\n      ;\n  return 1;\n}\n",
                  &out),
            RESULT_ABORTED);
  project.SetPopupHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(out, "earlier\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.csv", "out.csv"}));

  // A finished run replaces the file, which keeps its mode; a new file gets
  // the mode the umask gives.
  ASSERT_EQ(Score("real X2;\nint main()\n{\n  X2 = x;\n  return 1;\n}\n", &out), RESULT_SUCCESS);
  EXPECT_EQ(out.rfind("x,y,X2,", 0), 0u) << out;
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(unlink(path.c_str()), 0);
  mode_t mask = umask(027);
  EXPECT_EQ(Score("real X2;\nint main()\n{\n  X2 = x;\n  return 1;\n}\n", &out), RESULT_SUCCESS);
  umask(mask);
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}
} // namespace
