#include "models/trees/TreeModels.h"

#include "models/trees/TreeClass.h"
#include "models/trees/TreePrediction.h"
#include "project/ProjectClass.h"
#include "project/RowPredictors.h"

namespace
{

double PredictSingleTreeRow(ProjectClass* project, void* model, double* values,
                            double* probabilities)
{
  return PredictSingleTreeValues(project, static_cast<TreeClass*>(model), values, probabilities);
}

} // namespace

void InstallTreeModels()
{
  SetRowPredictor(ROW_PREDICTOR_TREE, PredictSingleTreeRow);
}
