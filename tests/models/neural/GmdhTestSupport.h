// Runs GMDH networks from small data files with quick settings.
#pragma once

#include "NeuralTestSupport.h"
#include "models/neural/gmdh/GmdhModel.h"

inline std::string GmdhFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/gmdh/" + name;
}

// Runs a GMDH build of a marked data file; the analysis result.
// Quick settings: no validation, at most three layers.
inline void QuickGmdh(ProjectClass& p)
{
  p.GmdhValidationMethod = 1;
  p.GmdhMaxLayers = 3;
}

inline int RunGmdh(ProjectClass& project, const std::string& dataFile, int threads,
                   void (*configure)(ProjectClass&) = nullptr)
{
  return RunNeuralModel(project, MODEL_GMDH, dataFile, threads, QuickGmdh, configure);
}

// A network of model inputs taken straight from data columns (not
// standardised), with every row of the project as training rows and no
// test rows, ready for candidates of layer 1.
struct GmdhFitBench
{
  GmdhModel model;
  GmdhNetwork* network;
  GmdhNode* inputs[3];

  GmdhFitBench(ProjectClass& project, const std::vector<std::string>& columns)
      : model(&project), network(nullptr), inputs{nullptr, nullptr, nullptr}
  {
    model.inputCount = static_cast<int>(columns.size());
    model.inputs = static_cast<ModelInput*>(calloc(columns.size(), sizeof(ModelInput)));
    for (size_t i = 0; i < columns.size(); i++)
    {
      VarClass* v = project.FindVariableByName(columns[i].c_str());
      model.inputs[i] = ModelInput{v ? v->Column : -1, v, -1, 1, 0, 0};
    }
    model.maxOrder = 1000;
    model.networkCount = 1;
    model.networks = static_cast<GmdhNetwork**>(calloc(1, sizeof(GmdhNetwork*)));
    network = model.networks[0] = new GmdhNetwork(&model);
    network->layers = new GmdhLayer[3]();
    network->layerRecords = 3;
    BitSet rows(project.RowCount), none(project.RowCount);
    rows.ClearAll();
    none.ClearAll();
    for (int r = 0; r < project.RowCount; r++)
      rows.SetBitGrowing(r, 0);
    network->SetupTrainingData(&rows, &none, 0);
    network->CreateInputLayer();
    for (GmdhNode* n = network->layers[0].nodes; n; n = n->nextInLayer)
      inputs[n->inputColumn] = n;
  }

  // A layer-1 candidate of the function on the first inputs.
  GmdhNode* Candidate(int id)
  {
    const GmdhFunction* f = FindGmdhFunction(id);
    GmdhNode* c = network->GetNode();
    c->functionId = id;
    c->layer = 1;
    c->inputCount = f->inputs;
    c->paramCount = f->parameters;
    c->coefficients.ReSize(f->parameters);
    for (int k = 0; k < f->inputs; k++)
      c->inputs[k] = inputs[k];
    return c;
  }
};
