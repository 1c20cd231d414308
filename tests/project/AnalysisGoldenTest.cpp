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

bool GoldenBuilder(ProjectClass* project, BitSet* rows, double* finishTime)
{
  ReportPrintf(project, "\n  Stand-in model built on %d rows.\n", rows->CountSetBits(0, -1));
  *finishTime += 12.5;
  return true;
}

std::string Fixture(const char* name) { return std::string(KAVEX_FIXTURES) + "/analysis-run/" + name; }

// The text with the clock readings of a run replaced by placeholders.
std::string WithoutClock(const std::string& text)
{
  std::string result = std::regex_replace(
      text, std::regex("(Starting analysis at |Finished the analysis at )[^\n]*"), "$1<time>");
  return std::regex_replace(result, std::regex("<date>[0-9]*</date>"), "<date><date></date>");
}

// Compares a run's text with its golden file; KAVEX_UPDATE_GOLDEN=1 writes
// the golden file instead.
void ExpectGolden(const std::string& text, const char* name)
{
  std::string path = Fixture(name);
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
  ModelBuildFunction saved = GetModelBuilder(1);
  SetModelBuilder(1, GoldenBuilder);
  ProjectClass project;
  project.ModelType = 1;
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "%s", "Buyers & plans");
  snprintf(project.ProjectFileName, 300, "%s", folder.File("buyers.kvx").c_str());
  snprintf(project.DataFileName, 300, "%s", Fixture("classify.csv").c_str());
  project.ReportCategoricalCategoryStats = 1;
  project.ReportContinuousMinMaxMean = 1;
  project.WriteReportLog = 1;
  project.WriteXmlReport = 1;
  snprintf(project.XmlFileName, 300, "%s", folder.File("buyers.xml").c_str());

  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  SetModelBuilder(1, saved);

  std::string report = ReportWithoutCr(project);
  ExpectGolden(WithoutClock(report), "classify-report.txt");
  EXPECT_EQ(ReadWholeFile(folder.File("buyers_Log.txt")), report);
  ExpectGolden(WithoutClock(ReadWholeFile(folder.File("buyers.xml"))), "classify-report.xml");
}

TEST(AnalysisGolden, RegressionRunWithWeightsAndControlVariable)
{
  RunTestFolder folder;
  ModelBuildFunction saved = GetModelBuilder(14);
  SetModelBuilder(14, GoldenBuilder);
  ProjectClass project;
  project.ModelType = 14;
  snprintf(project.DataFileName, 300, "%s", Fixture("regress.csv").c_str());
  project.LinearValidationMethod = 7;
  snprintf(project.ValidationControlVariableName, 60, "%s", "Set");
  snprintf(project.ValidationControlCategory, 150, "%s", "test");
  project.ReportContinuousCategoryStats = 1;
  project.ReportContinuousMinMaxMean = 1;

  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  SetModelBuilder(14, saved);

  ExpectGolden(WithoutClock(ReportWithoutCr(project)), "regress-report.txt");
  BitSet validation;
  project.SelectValidationRowsByControlVariable(0, &validation);
  EXPECT_EQ(validation.CountSetBits(0, -1), 3);
}
