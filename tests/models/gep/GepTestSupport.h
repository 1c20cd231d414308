// Runs GEP builds from small data files with quick settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/gep/GepModels.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/foundation/ScratchFolder.h"
#include "tests/models/stat/LinearTestSupport.h"

inline std::string GepFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/" + name;
}

// Quick settings: a small population and few generations.
inline void QuickGep(ProjectClass& p)
{
  p.GepPopulationSize = 30;
  p.GepMaxGenerations = 40;
  p.GepGenerationsWithoutImprovement = 40;
  p.GepSimplifyGenerations = 20;
  p.GepSimplifyGenerationsWithoutImprovement = 20;
  p.GepValidationMethod = 1;
  p.GepRefineConstants = 0;
}

// Runs a GEP build of a marked data file; the analysis result.
inline int RunGep(ProjectClass& project, const std::string& dataFile, int threads,
                  void (*configure)(ProjectClass&) = nullptr)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_GEP;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  QuickGep(project);
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The report without clock readings and without the thread-count line.
inline std::string StableGepReport(ProjectClass& project)
{
  return std::regex_replace(StableLinearReport(project),
                            std::regex("Number of execution threads used = [0-9]+"),
                            "Number of execution threads used = N");
}

inline std::string WriteDataFile(ScratchFolder& folder, const char* name, const std::string& text)
{
  std::string path = folder.Path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}
