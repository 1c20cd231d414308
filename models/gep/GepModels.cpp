/*
 * Connects GEP models to the engine's model registration: small adapters cast the engine's untyped
 * model pointer and forward the calls, and the install routine stores them in the MODEL_GEP entry.
 */
#include "models/gep/GepModels.h"

#include "models/gep/GepBuild.h"
#include "models/gep/GepModel.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"

namespace
{

bool BuildGep(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildGepModel(analysisRows, finishTime);
}

double PredictGepRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictGep(project, static_cast<GepModel*>(model), values, probabilities);
}

void ReleaseGep(void* model)
{
  GepModel* gep = static_cast<GepModel*>(model);
  // Must precede delete, since GepModel declares no destructor that would release its trees and
  // inputs.
  gep->Free();
  delete gep;
  // The model's trees went back to the pool: release its memory too.
  GepFreeAllNodes();
}

} // namespace

void InstallGepModels()
{
  ModelRegistration* gep = EditModelRegistration(MODEL_GEP);
  gep->Build = BuildGep;
  gep->Predict = PredictGepRow;
  gep->Release = ReleaseGep;
  gep->ReadItems = ReadGepItems;
  gep->AddItems = AddGepItems;
}
