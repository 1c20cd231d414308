// Runs PNN/GRNN networks from small data files.
#pragma once

#include "NeuralTestSupport.h"
#include "models/neural/PnnNetwork.h"

// Runs a PNN/GRNN of a marked data file; the analysis result.
inline int RunPnn(ProjectClass& project, const std::string& dataFile, int threads,
                  void (*configure)(ProjectClass&) = nullptr)
{
  InstallTreeModels();
  InstallStatModels();
  InstallNeuralModels();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_PNN_GRNN;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}
