// Running TreeBoost analyses from the fixture data files in the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/foundation/ScratchFolder.h"

namespace boosttest
{

inline std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::string FixturePath(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/treeboost/" + name;
}

typedef ScratchFolder Folder;

// A copy of a data file whose header marks column y as the target
// (categorical when asked) and every other column as a predictor.
inline std::string MarkedCopy(Folder& folder, const std::string& source, bool categorical,
                              const std::string& name)
{
  std::string text = ReadText(source);
  const size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!marked.empty())
      marked += ',';
    marked += field + (field == "y" ? (categorical ? "{TARGET,CAT}" : "{TARGET}") : "{P}");
  }
  std::string path = folder.Path(name);
  std::ofstream(path, std::ios::binary) << marked << text.substr(end);
  return path;
}

// Settings of the reference runs: one split per tree, every row for every
// tree, no trimming, fixed shrinkage, no validation.
inline void ReferenceSettings(ProjectClass& project)
{
  project.BoostMaxTrees = 20;
  project.BoostTreeDepth = 2;
  project.BoostRowProportion = 1.0;
  project.BoostInfluenceTrimming = 0.0;
  project.BoostAutoShrink = false;
  project.BoostShrinkFactor = 0.1;
  project.BoostHuberQuantile = 0.9;
  project.BoostValidationMethod = 1;
  project.BoostMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
  project.TreePriorMethod = 2;
}

// Runs a TreeBoost analysis of the data file with the settings already in
// the project.
inline int RunBoost(ProjectClass& project, const std::string& dataFile, int threads = 1)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_TREEBOOST;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The report with CR LF turned into LF and the clock readings and
// folders replaced.
inline std::string StableReport(ProjectClass& project)
{
  char* text = project.GetReportText();
  std::string report;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      report += *p;
  free(text);
  report = std::regex_replace(
      report, std::regex("(Starting analysis at |Finished the analysis at )[^\n]*"), "$1<time>");
  report = std::regex_replace(report, std::regex("/[^\n]*kavex-test-[^/]*/"), "<folder>/");
  return std::regex_replace(report, std::regex("(Analysis run time: +)[^\n]*"), "$1<time>");
}

// Rows of numbers of a reference file.
inline std::vector<std::vector<double>> ReadNumberRows(const std::string& path)
{
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
  {
    std::vector<double> values;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ','))
      values.push_back(strtod(field.c_str(), nullptr));
    rows.push_back(values);
  }
  return rows;
}

} // namespace boosttest
