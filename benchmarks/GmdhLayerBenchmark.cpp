// One GMDH layer of "Quadratic: 2 variables" candidates (every pair of 30
// inputs, 435 fits) on 100,000 generated rows, fitted with 1 and with 4
// workers: wall time per candidate of each. numpy's least squares on the
// same designs: /usr/bin/python3 benchmarks/gmdh_layer_numpy.py with the
// same data file (see README.md).
//
//   bench_gmdh_layer [DATA.csv]
//
// Without a file the data are written to /tmp/gmdh_layer_100000.csv by
// benchmarks/gmdh_layer_numpy.py --write (run it first).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/neural/common/NeuralModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

int main(int argc, char** argv)
{
  const std::string path = argc > 1 ? argv[1] : "/tmp/gmdh_layer_100000.csv";
  InstallAllModelTypes();
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", path.c_str());
  project.ModelType = MODEL_GMDH;
  if (project.LoadData(false) != RESULT_SUCCESS || project.RowCount == 0)
  {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  project.TargetIsCategorical = false;
  int inputs = 0;
  for (VarClass* v = project.Variables; v; v = v->Next)
    if (v->IsPredictor())
      inputs++;
  for (int workers : {1, 4})
  {
    // The run's thread count, as an analysis sets it from MaxThreads.
    GlobalConfig.MaxThreads = workers;
    project.ThreadCount = workers;
    GmdhModel model(&project);
    model.inputCount = inputs;
    model.inputs = static_cast<ModelInput*>(calloc(inputs, sizeof(ModelInput)));
    int i = 0;
    for (VarClass* v = project.Variables; v; v = v->Next)
      if (v->IsPredictor())
        model.inputs[i++] = ModelInput{v->Column, v, -1, 1, 0, 0};
    model.maxOrder = 1000;
    model.fixedNeurons = 20;
    model.functionMask = 1 << 6;
    model.networkCount = 1;
    model.networks = static_cast<GmdhNetwork**>(calloc(1, sizeof(GmdhNetwork*)));
    GmdhNetwork* net = model.networks[0] = new GmdhNetwork(&model);
    BitSet rows(project.RowCount), none(project.RowCount);
    rows.ClearAll();
    none.ClearAll();
    for (int r = 0; r < project.RowCount; r++)
      rows.SetBitGrowing(r, 0);
    const auto start = std::chrono::steady_clock::now();
    net->TrainEnd(1, &rows, &none, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int candidates = inputs * (inputs - 1) / 2;
    printf("%d worker(s): %d rows, %d candidates, %.3f s, %.2f ms per candidate\n", workers,
           project.RowCount, candidates, seconds, 1000 * seconds / candidates);
  }
  return 0;
}
