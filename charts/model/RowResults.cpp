/*
 * Remakes a project's per-row predictions from its data, and tells whether and why they can or
 * cannot be had. RestoreRowResults finds the model that predicts, loads the data if needed,
 * prepares the analysis rows, takes the held-out rows off a copy of them, then predicts the
 * training rows and last the held-out ones. That order matters, because the hold-out selection
 * decides which rows count as training rows. RowResultsAvailable and MissingTestResultsText choose
 * the model in the same way but load nothing. The results live in arrays of the project, and a
 * non-null TrainingPredictions means the work is already done.
 */
#include "charts/model/RowResults.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "charts/model/ChartDialogTables.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ModelRegistration.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/RowArrays.h"
#include "project/ValidationMethods.h"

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
  // The model objects are looked at before ModelType, so a project holding a boost series answers
  // MODEL_TREEBOOST whatever ModelType says.
  if (project->BoostSeries)
    return MODEL_TREEBOOST;
  if (project->Forest)
    return MODEL_FOREST;
  // Both kinds of tree use the SingleTree slot, so only ModelType can tell them apart.
  if (project->SingleTree)
    return project->ModelType == MODEL_FUNCTION_TREE ? MODEL_FUNCTION_TREE : MODEL_SINGLE_TREE;
  return ModelObjectOfType(project, project->ModelType) ? project->ModelType : 0;
}

// The name stem of a model type's validation settings (<stem>ValidationMethod
// and <stem>ValidationPercent), or null for a type without them.
const char* ValidationSettingStem(int type)
{
  // Some types share a stem: both kinds of single tree read the Tree settings, and LogitBoost
  // reads the Logistic ones. A type missing from the table is treated as built without validation.
  static const struct
  {
    int Type;
    const char* Stem;
  } stems[] = {{MODEL_SINGLE_TREE, "Tree"},  {MODEL_FUNCTION_TREE, "Tree"},
               {MODEL_TREEBOOST, "Boost"},   {MODEL_LOGISTIC, "Logistic"},
               {MODEL_LOGITBOOST, "Logistic"}, {MODEL_LINEAR, "Linear"},
               {MODEL_LDA, "Lda"},           {MODEL_KMEANS, "KMeans"},
               {MODEL_GMDH, "Gmdh"},         {MODEL_RBF, "Rbf"},
               {MODEL_GEP, "Gep"},           {MODEL_CASCADE, "Cascade"},
               {MODEL_MLP, "Mlp"},           {MODEL_PNN_GRNN, "Pnn"},
               {MODEL_SVM, "Svm"}};
  for (const auto& s : stems)
    if (s.Type == type)
      return s.Stem;
  return nullptr;
}

// Joins the two parts into a setting name, so "Boost" and "ValidationPercent" read
// BoostValidationPercent. An unknown name gives 0, and a fraction in the setting is cut off.
int StemSetting(ProjectClass* project, const char* stem, const char* rest)
{
  const SettingRow* row = FindSettingByName((std::string(stem) + rest).c_str());
  return row ? static_cast<int>(GetSettingNumber(project, row)) : 0;
}

// The validation method of the model's build, as the build resolved it.
int BuildValidationMethod(ProjectClass* project, int type)
{
  const char* stem = ValidationSettingStem(type);
  return stem ? project->ResolveValidationMethod(StemSetting(project, stem, "ValidationMethod"))
              : VALIDATION_NONE;
}

// Chooses the rows the build held out again, as the build chose them: the
// same seeded sample of the analysis rows, or the control variable's
// category. The training rows are what is left.
bool ChooseHeldOutRowsAgain(ProjectClass* project, int type, BitSet* training, BitSet* holdout)
{
  const int method = BuildValidationMethod(project, type);
  // A time series project never gets a random or control-variable hold-out here, whatever its
  // method says.
  if (project->TimeSeriesMode || !ValidationHoldsOutRows(method))
    return false;
  // The set must cover every row and start empty, since the count below decides whether anything
  // was held out.
  holdout->Resize(project->RowCount);
  holdout->ClearAll();
  const int percent = StemSetting(project, ValidationSettingStem(type), "ValidationPercent");
  SelectHeldOutRows(project, method, percent, training, holdout);
  // An empty selection counts as no hold-out, so the caller makes no test predictions.
  if (holdout->CountSetBits(0, -1) == 0)
    return false;
  project->RemoveValidationRows(training, holdout);
  return true;
}

// The held-out rows predicted through the model's row predictor, with the
// probability of the lift/gain category.
bool PredictHeldOutRows(ProjectClass* project, const BitSet& holdout)
{
  // Both arrays start as the missing value code because the loop below writes only the held-out
  // rows; a training row must not look like a test prediction.
  if (!FillRowArray(project, &project->ValidationPredictions, project->MissingValueCode) ||
      !FillRowArray(project, &project->ValidationProbabilities, project->MissingValueCode))
    return false;
  const int category = project->LiftGainCategory;
  // At least one element is kept, so the predictor gets a usable pointer when the target has no
  // categories.
  std::vector<double> probabilities(project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1);
  project->PrepareNetworkForPrediction();
  for (int row = holdout.NextSetBit(-1); row >= 0; row = holdout.NextSetBit(row))
  {
    // Cleared for each row, so a probability the predictor leaves unset reads as missing and not
    // as the previous row's value.
    for (double& p : probabilities)
      p = project->MissingValueCode;
    project->ValidationPredictions[row] = project->PredictRow(row, nullptr, probabilities.data());
    // The lift/gain category can be unset (negative) or beyond the categories of the target; the
    // probability then stays missing.
    if (project->TargetIsCategorical && category >= 0 &&
        category < static_cast<int>(probabilities.size()))
      project->ValidationProbabilities[row] = probabilities[category];
  }
  project->FreeNetworkWorkBuffers();
  project->ValidationRows = holdout;
  project->ValidationRows.Resize(project->RowCount);
  return true;
}

bool DataFileExists(const ProjectClass* project)
{
  struct stat info;
  // An empty name, a path that is not there and a directory all give false; only a regular file
  // counts.
  return project->DataFileName[0] && stat(project->DataFileName, &info) == 0 &&
         S_ISREG(info.st_mode);
}

// The training rows predicted through the model's row predictor.
bool PredictAnalysisRows(ProjectClass* project, const BitSet& training)
{
  const bool categorical = project->TargetIsCategorical;
  // Old arrays are released first, and the probabilities are set to null because a numeric target
  // allocates none and would otherwise keep a dangling pointer.
  free(project->TrainingPredictions);
  free(project->TrainingProbabilities);
  project->TrainingProbabilities = nullptr;
  project->TrainingPredictions = static_cast<double*>(malloc(sizeof(double) * project->RowCount));
  if (categorical)
    project->TrainingProbabilities =
        static_cast<double*>(malloc(sizeof(double) * project->RowCount));
  if (!project->TrainingPredictions || (categorical && !project->TrainingProbabilities))
  {
    // One array without the other would make the results look present, as callers test
    // TrainingPredictions alone, so both are given up.
    project->FreeRowResults();
    return false;
  }
  const int category = project->LiftGainCategory;
  std::vector<double> probabilities(project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1);
  project->PrepareNetworkForPrediction();
  for (int row = 0; row < project->RowCount; row++)
  {
    // The arrays come from malloc with undefined contents, so each row is set to missing before
    // the training test can skip it.
    project->TrainingPredictions[row] = project->MissingValueCode;
    if (categorical)
      project->TrainingProbabilities[row] = project->MissingValueCode;
    if (!training.TestBit(row))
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
  // The predictor is looked up only for a real type other than a forest, and the file is checked
  // last because that touches the disk.
  return type != 0 && type != MODEL_FOREST && GetModelRegistration(type).Predict &&
         DataFileExists(project);
}

const char* const CrossValidatedResultsText =
    "The test results of a cross-validated model come from the models of its folds, which "
    "are not kept in the project file; run the analysis again to chart them.";

const char* MissingTestResultsText(ProjectClass* project)
{
  if (!project || project->HasValidationPredictions())
    return nullptr;
  const int type = PredictingModelType(project);
  if (type == 0)
    return nullptr;
  if (type == MODEL_FOREST)
    return ForestResultsText;
  // Only the methods that build fold models have a reason to report here; a hold-out's test rows
  // can be chosen again.
  const int method = BuildValidationMethod(project, type);
  if (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT)
    return CrossValidatedResultsText;
  return nullptr;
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
  // The model's address is noted before the data is loaded and compared afterwards, because
  // loading or preparing rows may drop or replace the model.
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
  // The second address is only compared, never followed. A changed model is reported as no model,
  // while a failed load gives its own result text.
  if (result != RESULT_SUCCESS || after != model)
  {
    *why = std::string(PerRowResultsMissingText) + "\n\n" +
           (result != RESULT_SUCCESS ? ResultCodeText(result) : NoModelText);
    return false;
  }
  // The held-out rows are taken off this copy, so RunRows itself still lists all the analysis
  // rows.
  project->RunRowsCopy = project->RunRows;
  // The rows a hold-out validation set aside are chosen again, so both
  // the training and the test results come back as the run made them.
  BitSet holdout;
  const bool heldOut = ChooseHeldOutRowsAgain(project, type, &project->RunRowsCopy, &holdout);
  // A single tree predicts from its groups' class shares, made from the rows.
  bool made;
  // For a categorical target the class shares must be computed from the training rows before the
  // tree's predictions are stored, and a failure there skips the storing. A function tree goes
  // through the row predictor instead.
  if (type == MODEL_SINGLE_TREE)
  {
    TreeClass* tree = project->SingleTree;
    made = project->TargetIsCategorical
               ? ComputeGroupClassProbabilities(tree, project->RunRowsCopy) &&
                     project->StoreTreePredictions(tree)
               : StoreRegressionPredictions(tree);
  }
  else
    made = PredictAnalysisRows(project, project->RunRowsCopy);
  if (made && heldOut)
    made = PredictHeldOutRows(project, holdout);
  if (!made)
  {
    *why = ResultCodeText(RESULT_OUT_OF_MEMORY);
    return false;
  }
  return true;
}
