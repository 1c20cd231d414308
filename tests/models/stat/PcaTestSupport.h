// Runs correlation, PCA and factor analyses of small data files and reads
// the reference figures made with R and numpy (fixtures/pca/pca_reference.R,
// fixtures/pca/pca_categorical.py).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "LinearTestSupport.h"
#include "foundation/Config.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/foundation/ScratchFolder.h"

inline std::string PcaFixture(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/pca/" + name;
}

// Reference figures of both fixture files: name -> value.
inline double PcaRef(const std::string& name)
{
  static std::map<std::string, double> figures = [] {
    std::map<std::string, double> m;
    for (const char* file : {"pca_reference.txt", "pca_categorical.txt"})
    {
      std::ifstream in(PcaFixture(file));
      std::string key;
      double value;
      while (in >> key >> value)
        m[key] = value;
    }
    return m;
  }();
  auto it = figures.find(name);
  EXPECT_NE(it, figures.end()) << name;
  return it == figures.end() ? NAN : it->second;
}

// Element (i, j) (1-based) of a column-major n x k reference matrix.
inline double PcaRefMatrix(const std::string& name, int n, int i, int j)
{
  return PcaRef(name + "_" + std::to_string((j - 1) * n + i));
}

// A copy of a fixture whose header gives each column the attributes listed
// for it ("{P}" for the others).
inline std::string MarkedPcaCopy(ScratchFolder& folder, const std::string& file,
                                 const std::map<std::string, std::string>& attributes)
{
  return MarkedCopy(folder, PcaFixture(file), attributes);
}

// Settings of a principal components analysis that keeps every component
// and rotates nothing.
inline void KeepEveryComponent(ProjectClass& p)
{
  p.PcaExtractionMethod = 1;
  p.PcaLimitExplainedVariance = 0;
  p.PcaLimitMinEigenvalue = 0;
  p.PcaLimitMaxFactors = 0;
  p.PcaRotation = 0;
}

// Runs the analysis of a data file with `threads` workers; the result code.
inline int RunPca(ProjectClass& project, const std::string& dataFile, int threads,
                  void (*configure)(ProjectClass&) = nullptr)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_CORRELATION;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(ModelTypeNeedsTarget(MODEL_CORRELATION));
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The column index of a label in the model, or -1.
inline int PcaColumnIndex(PcaModel* model, const char* label)
{
  char text[230];
  for (int i = 0; i < model->InputCount; i++)
  {
    GetCorrelationColumnLabel(model->Inputs[i], text, sizeof(text));
    if (std::string(text) == label)
      return i;
  }
  return -1;
}

// Compares column k of a matrix with a reference column up to its sign,
// which its largest element decides.
inline void ExpectColumnUpToSign(const NEWMAT::Matrix& m, int k, const std::string& name, int n,
                                 int refColumn, double tolerance)
{
  int largest = 1;
  for (int i = 2; i <= n; i++)
    if (fabs(m(i, k)) > fabs(m(largest, k)))
      largest = i;
  double sign = m(largest, k) * PcaRefMatrix(name, n, largest, refColumn) < 0 ? -1 : 1;
  for (int i = 1; i <= n; i++)
    EXPECT_NEAR(sign * m(i, k), PcaRefMatrix(name, n, i, refColumn), tolerance)
        << name << " (" << i << ", " << refColumn << ")";
}
