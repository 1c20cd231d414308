// Runs perceptrons from small data files with quick settings.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "models/neural/NetworkModel.h"
#include "models/neural/NeuralBuild.h"
#include "models/neural/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/foundation/ScratchFolder.h"

inline std::string ReadTextOfFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::string ExampleData(const char* name)
{
  return std::string(KAVEX_SOURCE_DIR) + "/examples/" + name;
}

inline std::string NeuralFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/" + name;
}

// A copy of a data file whose header gets the attributes given per column
// name ("{P}" for every other column).
inline std::string MarkedData(ScratchFolder& folder, const std::string& source,
                              const std::map<std::string, std::string>& attributes)
{
  std::string text = ReadTextOfFile(source);
  const size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!field.empty() && field.back() == '\r')
      field.pop_back();
    if (!marked.empty())
      marked += ',';
    auto it = attributes.find(field);
    marked += field + (it != attributes.end() ? it->second : "{P}");
  }
  std::string path = folder.Path(source.substr(source.rfind('/') + 1));
  std::ofstream(path, std::ios::binary) << marked << text.substr(end);
  return path;
}

// Quick settings: a fixed network size, one try, few iterations.
inline void QuickPerceptron(ProjectClass& p)
{
  p.MlpOptimizeLayer1 = 0;
  p.MlpLayer1Neurons = 3;
  p.MlpConvergenceTries = 1;
  p.MlpMaxIterations = 30;
  p.MlpValidationMethod = 1;
}

// Runs a perceptron of a marked data file; the analysis result.
inline int RunPerceptron(ProjectClass& project, const std::string& dataFile, int threads,
                         void (*configure)(ProjectClass&) = nullptr)
{
  InstallTreeModels();
  InstallStatModels();
  InstallNeuralModels();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_MLP;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  QuickPerceptron(project);
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The report with CR LF turned into LF and clock readings replaced.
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
  report = std::regex_replace(report, std::regex("[^ \n]*/kavex-test-[^/]*/"), "<folder>/");
  // The phase times of the training statistics.
  report = std::regex_replace(report, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]"),
                              "hh:mm:ss.s");
  return std::regex_replace(report, std::regex("(Analysis run time: +)[^\n]*"), "$1<time>");
}
