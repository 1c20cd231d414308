// Runs PNN/GRNN networks from small data files.
#pragma once

#include "NeuralTestSupport.h"
#include "models/neural/pnn/PnnNetwork.h"

// Runs a PNN/GRNN of a marked data file; the analysis result.
inline int RunPnn(ProjectClass& project, const std::string& dataFile, int threads,
                  void (*configure)(ProjectClass&) = nullptr)
{
  return RunNeuralModel(project, MODEL_PNN_GRNN, dataFile, threads, nullptr, configure);
}
