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
// The data-file helpers of the statistical models' tests.
#include "tests/models/stat/LinearTestSupport.h"

inline std::string NeuralFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/" + name;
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

// The report as the linear tests compare it, with the phase times of the
// training statistics replaced as well.
inline std::string StableReport(ProjectClass& project)
{
  return std::regex_replace(StableLinearReport(project),
                            std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]"), "hh:mm:ss.s");
}
