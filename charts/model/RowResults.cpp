#include "charts/model/RowResults.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "charts/model/ChartDialogTables.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ModelRegistration.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{
const char* const ForestResultsText =
    "The out-of-bag predictions of a decision tree forest are not kept in the project file; "
    "run the analysis again.";
const char* const NoModelText = "No model has been built.";

// The model type whose model predicts the rows (the tree slots first, as
// the one-row prediction goes), or 0 when there is none.
int PredictingModelType(const ProjectClass* project)
{
  if (project->BoostSeries)
    return MODEL_TREEBOOST;
  if (project->Forest)
    return MODEL_FOREST;
  if (project->SingleTree)
    return project->ModelType == MODEL_FUNCTION_TREE ? MODEL_FUNCTION_TREE : MODEL_SINGLE_TREE;
  return ModelObjectOfType(project, project->ModelType) ? project->ModelType : 0;
}

bool DataFileExists(const ProjectClass* project)
{
  struct stat info;
  return project->DataFileName[0] && stat(project->DataFileName, &info) == 0 &&
         S_ISREG(info.st_mode);
}

// Every analysis row predicted through the model's row predictor.
bool PredictAnalysisRows(ProjectClass* project)
{
  const bool categorical = project->TargetIsCategorical;
  free(project->TrainingPredictions);
  free(project->TrainingProbabilities);
  project->TrainingProbabilities = nullptr;
  project->TrainingPredictions = static_cast<double*>(malloc(sizeof(double) * project->RowCount));
  if (categorical)
    project->TrainingProbabilities =
        static_cast<double*>(malloc(sizeof(double) * project->RowCount));
  if (!project->TrainingPredictions || (categorical && !project->TrainingProbabilities))
  {
    project->FreeRowResults();
    return false;
  }
  const int category = project->LiftGainCategory;
  std::vector<double> probabilities(project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1);
  project->PrepareNetworkForPrediction();
  for (int row = 0; row < project->RowCount; row++)
  {
    project->TrainingPredictions[row] = project->MissingValueCode;
    if (categorical)
      project->TrainingProbabilities[row] = project->MissingValueCode;
    if (!project->RunRows.TestBit(row))
      continue;
    for (double& p : probabilities)
      p = project->MissingValueCode;
    project->TrainingPredictions[row] = project->PredictRow(row, nullptr, probabilities.data());
    if (categorical && category >= 0 && category < static_cast<int>(probabilities.size()))
      project->TrainingProbabilities[row] = probabilities[category];
  }
  project->FreeNetworkWorkBuffers();
  return true;
}
} // namespace

bool RowResultsAvailable(ProjectClass* project)
{
  if (!project)
    return false;
  if (project->TrainingPredictions)
    return true;
  const int type = PredictingModelType(project);
  return type != 0 && type != MODEL_FOREST && GetModelRegistration(type).Predict &&
         DataFileExists(project);
}

bool RestoreRowResults(ProjectClass* project, std::string* why)
{
  if (!project)
    return false;
  if (project->TrainingPredictions)
    return true;
  const int type = PredictingModelType(project);
  if (type == MODEL_FOREST)
  {
    *why = ForestResultsText;
    return false;
  }
  if (type == 0 || !GetModelRegistration(type).Predict)
  {
    *why = NoModelText;
    return false;
  }
  void* model = type == MODEL_TREEBOOST     ? static_cast<void*>(project->BoostSeries)
                : type == MODEL_SINGLE_TREE || type == MODEL_FUNCTION_TREE
                    ? static_cast<void*>(project->SingleTree)
                    : ModelObjectOfType(project, type);
  int result = project->DataRead ? RESULT_SUCCESS : project->LoadData(false);
  if (result == RESULT_SUCCESS)
    result = project->PrepareAnalysisRows();
  const void* after = type == MODEL_TREEBOOST ? static_cast<void*>(project->BoostSeries)
                      : type == MODEL_SINGLE_TREE || type == MODEL_FUNCTION_TREE
                          ? static_cast<void*>(project->SingleTree)
                          : ModelObjectOfType(project, type);
  if (result != RESULT_SUCCESS || after != model)
  {
    *why = std::string(PerRowResultsMissingText) + "\n\n" +
           (result != RESULT_SUCCESS ? ResultCodeText(result) : NoModelText);
    return false;
  }
  project->RunRowsCopy = project->RunRows;
  // A single tree predicts from its groups' class shares, made from the rows.
  bool made;
  if (type == MODEL_SINGLE_TREE)
  {
    TreeClass* tree = project->SingleTree;
    made = project->TargetIsCategorical
               ? ComputeGroupClassProbabilities(tree, project->RunRowsCopy) &&
                     project->StoreTreePredictions(tree)
               : StoreRegressionPredictions(tree);
  }
  else
    made = PredictAnalysisRows(project);
  if (!made)
  {
    *why = ResultCodeText(RESULT_OUT_OF_MEMORY);
    return false;
  }
  return true;
}
