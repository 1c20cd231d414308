// Runs K-Means classifiers on small data files and reads the reference
// figures of fixtures/kmeans (R's Lloyd k-means from the farthest-point
// starts of an independent script; see fixtures/kmeans/README.md).
#pragma once

#include "LinearTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include "models/stat/cluster/KMeansModel.h"

inline std::string KMeansFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/kmeans/" + name;
}

// Runs a K-Means classifier on a marked data file with a fixed cluster
// count (no search) unless configure says otherwise; the analysis result.
inline int RunKMeans(ProjectClass& project, const std::string& dataFile, int clusters, int method,
                     int threads, void (*configure)(ProjectClass&) = nullptr)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_KMEANS;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  project.KMeansSearchClusters = false;
  project.KMeansClusterCount = clusters;
  project.KMeansValidationMethod = method;
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// One case of lloyd_reference.txt: cluster sizes and centres (k x terms).
struct LloydCase
{
  std::vector<double> Sizes;
  std::vector<std::vector<double>> Centres;
};

// The cases by "<set> <category>".
inline std::map<std::string, LloydCase> ReadLloydReference()
{
  std::map<std::string, LloydCase> cases;
  std::ifstream in(KMeansFixture("lloyd_reference.txt"));
  std::string line;
  std::string key;
  int k = 0;
  while (std::getline(in, line))
  {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "case")
    {
      std::string set, category;
      words >> set >> category >> k;
      key = set + " " + category;
    }
    else if (word == "size")
    {
      double v;
      while (words >> v)
        cases[key].Sizes.push_back(v);
    }
    else if (word == "centers")
      for (int r = 0; r < k && std::getline(in, line); r++)
      {
        std::istringstream values(line);
        std::vector<double> row;
        double v;
        while (values >> v)
          row.push_back(v);
        cases[key].Centres.push_back(row);
      }
  }
  return cases;
}
