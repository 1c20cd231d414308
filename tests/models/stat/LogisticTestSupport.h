// Runs logistic regressions and discriminant analyses from data files and
// reads the reference figures made with R
// (fixtures/logistic/logistic_reference.R, biopsy_reference.R and
// biopsy_aliased_reference.R).
#pragma once

#include "LinearTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LogisticModel.h"

inline const std::map<std::string, double>& LogisticReference()
{
  static std::map<std::string, double> figures = [] {
    std::map<std::string, double> m;
    for (const char* file : {"logistic_reference.txt", "biopsy_reference.txt", "biopsy_aliased_reference.txt"})
    {
      std::ifstream in(std::string(KAVEX_FIXTURES) + "/logistic/" + file);
      std::string name;
      double value;
      while (in >> name >> value)
        m[name] = value;
    }
    return m;
  }();
  return figures;
}

inline double LRef(const std::string& name)
{
  auto it = LogisticReference().find(name);
  EXPECT_NE(it, LogisticReference().end()) << name;
  return it == LogisticReference().end() ? NAN : it->second;
}

inline std::string LogisticFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/logistic/" + name;
}

// Runs a model of the given type on a marked data file; the analysis result.
inline int RunStatModel(ProjectClass& project, int type, const std::string& dataFile,
                        void (*configure)(ProjectClass&) = nullptr)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  project.ModelType = type;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  project.LogisticValidationMethod = 1;
  project.LdaValidationMethod = 1;
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}
