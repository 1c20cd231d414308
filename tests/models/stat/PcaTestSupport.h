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

#include "foundation/Config.h"
#include "models/stat/CorrelationAnalysis.h"
#include "models/stat/StatModels.h"
#include "models/trees/TreeModels.h"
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
  std::ifstream in(PcaFixture(file), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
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
  std::string path = folder.Path(file);
  std::ofstream(path, std::ios::binary) << marked << text.substr(end);
  return path;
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
  InstallTreeModels();
  InstallStatModels();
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

// The report without CR and with clock readings and scratch folders replaced.
inline std::string StablePcaReport(ProjectClass& project)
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

// Compares column k of a matrix with a reference column up to its sign.
inline void ExpectColumnUpToSign(const NEWMAT::Matrix& m, int k, const std::string& name, int n,
                                 int refColumn, double tolerance)
{
  double sign = m(1, k) * PcaRefMatrix(name, n, 1, refColumn) < 0 ? -1 : 1;
  // The largest element decides the sign more safely than the first.
  int largest = 1;
  for (int i = 2; i <= n; i++)
    if (fabs(m(i, k)) > fabs(m(largest, k)))
      largest = i;
  sign = m(largest, k) * PcaRefMatrix(name, n, largest, refColumn) < 0 ? -1 : 1;
  for (int i = 1; i <= n; i++)
    EXPECT_NEAR(sign * m(i, k), PcaRefMatrix(name, n, i, refColumn), tolerance)
        << name << " (" << i << ", " << refColumn << ")";
}
