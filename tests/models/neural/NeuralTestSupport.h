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

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/foundation/ScratchFolder.h"
// The data-file helpers of the statistical models' tests.
#include "tests/models/stat/LinearTestSupport.h"

inline std::string NeuralFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/" + name;
}

// The lines of a reference file that start with key, as number lists.
inline std::vector<std::vector<double>> ReferenceFileLines(const std::string& file,
                                                           const std::string& key)
{
  std::ifstream in(file);
  std::vector<std::vector<double>> lines;
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name != key)
      continue;
    std::vector<double> values;
    double v;
    while (fields >> v)
      values.push_back(v);
    lines.push_back(values);
  }
  return lines;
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

// Runs a network of the model type on a marked data file with the thread
// setting, after the quick settings and the case's own; the analysis
// result.
inline int RunNeuralModel(ProjectClass& project, int modelType, const std::string& dataFile,
                          int threads, void (*quick)(ProjectClass&),
                          void (*configure)(ProjectClass&))
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = modelType;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  if (quick)
    quick(project);
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// Runs a perceptron of a marked data file; the analysis result.
inline int RunPerceptron(ProjectClass& project, const std::string& dataFile, int threads,
                         void (*configure)(ProjectClass&) = nullptr)
{
  return RunNeuralModel(project, MODEL_MLP, dataFile, threads, QuickPerceptron, configure);
}

// A marked copy of an example data file beside the project file, where a
// reopened project looks for it.
inline std::string PlaceMarkedData(ScratchFolder& folder, const char* file,
                                   const std::map<std::string, std::string>& attributes)
{
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, ExampleFile(file), attributes);
  std::ofstream(folder.Path(file), std::ios::binary) << ReadTextFile(data);
  return folder.Path(file);
}

// The reopened project (its data read again) predicts every row of the
// original as the original does, with the same category shares.
inline void ExpectSameRowPredictions(ProjectClass& project, ProjectClass& reopened)
{
  const int n = project.TargetCategoryCount > 0 ? project.TargetCategoryCount : 1;
  std::vector<double> expectedShares(n, -1.0), foundShares(n, -2.0);
  for (int row = 0; row < project.RowCount; row++)
  {
    const double expected = project.PredictRow(row, nullptr, expectedShares.data());
    ASSERT_NE(expected, project.MissingValueCode) << "row " << row;
    EXPECT_EQ(reopened.PredictRow(row, nullptr, foundShares.data()), expected) << "row " << row;
    if (project.TargetIsCategorical)
    {
      EXPECT_EQ(foundShares, expectedShares) << "row " << row;
    }
  }
}

// The report as the linear tests compare it, with the phase times of the
// training statistics replaced as well.
inline std::string StableReport(ProjectClass& project)
{
  return std::regex_replace(StableLinearReport(project),
                            std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]"), "hh:mm:ss.s");
}
