#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "RunTestSupport.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

// Reports the number of rows it was given, so a change in row selection shows up in the golden
// text, and adds a fixed 12.5 seconds to the finish time.
bool GoldenBuilder(ProjectClass* project, BitSet* rows, double* finishTime)
{
  ReportPrintf(project, "\n  Stand-in model built on %d rows.\n", rows->CountSetBits(0, -1));
  *finishTime += 12.5;
  return true;
}

std::string Fixture(const char* name) { return std::string(KAVEX_FIXTURES) + "/analysis-run/" + name; }

// Replaces every occurrence of `from` in text by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. An empty search text would match at every position without end, hence
  // the check.
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The text with what differs from run to run replaced by placeholders: the
// clock readings, the private folder and the fixture folder.
std::string Stable(const std::string& text, const RunTestFolder& folder)
{
  // The pattern stops at the line end, so only the clock reading after the fixed words is
  // replaced.
  std::string result = std::regex_replace(
      text, std::regex("(Starting analysis at |Finished the analysis at )[^\n]*"), "$1<time>");
  result = std::regex_replace(result, std::regex("<date>[0-9]*</date>"), "<date>*</date>");
  result = ReplaceAll(result, folder.path, "<folder>");
  return ReplaceAll(result, KAVEX_FIXTURES, "<fixtures>");
}

// Compares a run's text with its golden file; KAVEX_UPDATE_GOLDEN=1 writes
// the golden file instead.
void ExpectGolden(const std::string& text, const char* name)
{
  std::string path = Fixture(name);
  // In update mode nothing is compared, so the check passes whatever the text is.
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadWholeFile(path)) << "golden file " << name;
}

} // namespace

TEST(AnalysisGolden, ClassificationRunWritesItsReportLogAndXml)
{
  RunTestFolder folder;
  ModelBuildFunction saved = GetModelBuilder(MODEL_SINGLE_TREE);
  SetModelBuilder(MODEL_SINGLE_TREE, GoldenBuilder);
  ProjectClass project;
  project.ModelType = MODEL_SINGLE_TREE;
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "%s", "Buyers & plans");
  // The project file need not exist; its name gives the log its name, buyers.kvx leading to
  // buyers_Log.txt in the same folder.
  snprintf(project.ProjectFileName, 300, "%s", folder.File("buyers.kvx").c_str());
  snprintf(project.DataFileName, 300, "%s", Fixture("classify.csv").c_str());
  project.ReportCategoricalCategoryStats = 1;
  project.ReportContinuousMinMaxMean = 1;
  project.WriteReportLog = 1;
  project.WriteXmlReport = 1;
  snprintf(project.XmlFileName, 300, "%s", folder.File("buyers.xml").c_str());

  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  SetModelBuilder(MODEL_SINGLE_TREE, saved);

  std::string report = ReportWithoutCr(project);
  ExpectGolden(Stable(report, folder), "classify-report.txt");
  // Both texts come from the same run and hold the same clock readings, so they are compared
  // without placeholders.
  EXPECT_EQ(ReadWholeFile(folder.File("buyers_Log.txt")), report);
  ExpectGolden(Stable(ReadWholeFile(folder.File("buyers.xml")), folder), "classify-report.xml");
}

TEST(AnalysisGolden, RegressionRunWithWeightsAndControlVariable)
{
  RunTestFolder folder;
  ModelBuildFunction saved = GetModelBuilder(MODEL_LINEAR);
  SetModelBuilder(MODEL_LINEAR, GoldenBuilder);
  ProjectClass project;
  project.ModelType = MODEL_LINEAR;
  snprintf(project.DataFileName, 300, "%s", Fixture("regress.csv").c_str());
  project.LinearValidationMethod = 7;
  snprintf(project.ValidationControlVariableName, 60, "%s", "Set");
  snprintf(project.ValidationControlCategory, 150, "%s", "test");
  project.ReportContinuousCategoryStats = 1;
  project.ReportContinuousMinMaxMean = 1;

  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  SetModelBuilder(MODEL_LINEAR, saved);

  ExpectGolden(Stable(ReportWithoutCr(project), folder), "regress-report.txt");
  BitSet validation;
  // Selects the rows again after the run by the control variable's category; three rows of the
  // fixture are expected.
  project.SelectValidationRowsByControlVariable(0, &validation);
  EXPECT_EQ(validation.CountSetBits(0, -1), 3);
}
