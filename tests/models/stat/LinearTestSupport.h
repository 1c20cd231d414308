// Runs linear regressions from small data files and reads the reference
// figures made with R (fixtures/linear/linear_reference.R).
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

#include <unistd.h>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "tests/foundation/ScratchFolder.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

inline std::string ReadTextFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The reference figures of both reference files: name -> value.
inline const std::map<std::string, double>& LinearReference()
{
  static std::map<std::string, double> figures = [] {
    std::map<std::string, double> m;
    for (const char* file : {"linear_reference.txt", "collinear_reference.txt"})
    {
      std::ifstream in(std::string(KAVEX_FIXTURES) + "/linear/" + file);
      std::string name;
      double value;
      while (in >> name >> value)
        m[name] = value;
    }
    return m;
  }();
  return figures;
}

inline double Ref(const std::string& name)
{
  auto it = LinearReference().find(name);
  EXPECT_NE(it, LinearReference().end()) << name;
  return it == LinearReference().end() ? NAN : it->second;
}

// Relative closeness with an absolute floor for values near zero.
inline void ExpectClose(double actual, double expected, double tolerance, const std::string& what)
{
  EXPECT_LE(fabs(actual - expected), tolerance * (fabs(expected) > 1 ? fabs(expected) : 1))
      << what << ": " << actual << " vs " << expected;
}

// A copy of a data file whose header gets the attributes given per column
// name ("{P}" for every other column).
inline std::string MarkedCopy(ScratchFolder& folder, const std::string& source,
                              const std::map<std::string, std::string>& attributes)
{
  std::string text = ReadTextFile(source);
  const size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!marked.empty())
      marked += ',';
    auto it = attributes.find(field);
    marked += field + (it != attributes.end() ? it->second : "{P}");
  }
  std::string path = folder.Path(source.substr(source.rfind('/') + 1));
  std::ofstream(path, std::ios::binary) << marked << text.substr(end);
  return path;
}

inline std::string ExampleFile(const char* name)
{
  return std::string(KAVEX_SOURCE_DIR) + "/examples/" + name;
}

inline std::string FixtureFile(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/linear/" + name;
}

// Runs a linear regression of a marked data file; the analysis result.
inline int RunLinear(ProjectClass& project, const std::string& dataFile, int method, int threads,
                     void (*configure)(ProjectClass&) = nullptr)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_LINEAR;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  project.LinearValidationMethod = method;
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The report with CR LF turned into LF and the clock readings replaced.
inline std::string StableLinearReport(ProjectClass& project)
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
  return std::regex_replace(report, std::regex("(Analysis run time: +)[^\n]*"), "$1<time>");
}
