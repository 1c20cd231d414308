// Row predictions, permutation importance and the model-size report of
// cascade-correlation models.
#include <vector>

#include "foundation/BitSet.h"
#include "models/neural/cascade/CascadeBuildSteps.h"
#include "models/neural/cascade/CascadeModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ValidationMethods.h"

// Fills predictions[r] and probabilities[r] by data row number, not by position in the set, so
// both arrays must cover every row that may be set in rows. Entries of rows outside the set are
// never touched.
void PredictCascadeRows(ProjectClass* project, const char* prefix, CascadeClass* network,
                        BitSet* rows, double* predictions, double* probabilities)
{
  // At least two slots, so p is a usable probability buffer for PredictCascade even when the
  // target is continuous.
  const int categories = project->TargetCategoryCount > 2 ? project->TargetCategoryCount : 2;
  std::vector<double> values(project->ColumnCount + 1), p(categories);
  const int total = rows->CountSetBits(0, -1);
  int k = 0;
  // NextSetBit looks past its argument, so starting from -1 lets row 0 be found; a negative result
  // ends the walk.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    k++;
    project->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, k,
                             100.0 * k / (total > 0 ? total : 1));
    // After a stop the remaining entries keep whatever the caller put there, so the arrays should
    // be filled beforehand.
    if (project->CheckStop())
      break;
    for (int c = 0; c < project->ColumnCount; c++)
      values[c] = NeuralDataValue(project, r, c);
    predictions[r] = PredictCascade(project, network, values.data(), p.data());
    const int focus = project->LiftGainCategory;
    // A probability is stored only for a categorical target with a focus category inside p and a
    // prediction that isn't missing; otherwise the old entry stays.
    if (project->TargetIsCategorical && probabilities && focus >= 0 && focus < categories &&
        predictions[r] != project->MissingValueCode)
      probabilities[r] = p[focus];
  }
}

void ComputeCascadeImportance(ProjectClass* project, CascadeClass* network, BitSet* rows)
{
  const NetworkRowPredictor predict = [network](ProjectClass* p, const double* values,
                                                double* probabilities) {
    return PredictCascade(p, network, values, probabilities);
  };
  // The callback holds predict by reference, so it may run only while this function is active.
  ComputePermutationImportance(project, rows, [&](VarClass* v, int n, const int* list,
                                                  const int* permuted) {
    return PermutedRowsError(project, predict, project->CascadeMissingValues, v, n, list,
                             permuted);
  });
}

void WriteCascadeSizeReport(ProjectClass* p, int optimal)
{
  const bool categorical = p->TargetIsCategorical;
  // The validation column depends on how the final model is validated. How the growth was
  // validated decides only the sentence printed above the table.
  const bool validation = p->ResolveValidationMethod(p->CascadeValidationMethod) != VALIDATION_NONE;
  const double missing = p->MissingValueCode;
  ReportPrintf(p, "\n\n  %s\n\n", "============  Model Size Summary Report  ============");
  if (p->CascadeValidateGrowth)
  {
    if (p->CascadeGrowthValidation == VALIDATION_CROSS_VALIDATION)
      ReportPrintf(p, "Network size evaluation was performed using %d-fold cross-validation.\n\n",
                   p->CascadeGrowthCvFolds);
    else
      ReportPrintf(p, "Network size evaluation was performed using a %d%% hold-back sample.\n\n",
                   p->CascadeGrowthHoldoutPercent);
  }
  if (!categorical && !validation)
  {
    ReportPrintf(p, "Neurons  %% Training residual\n");
    ReportPrintf(p, "-------  -------------------\n");
  }
  else if (!categorical)
  {
    ReportPrintf(p, "Neurons  %% Training residual  %% Validation residual\n");
    ReportPrintf(p, "-------  -------------------  ---------------------\n");
  }
  else if (!validation)
  {
    ReportPrintf(p, "Neurons  %% Training Misclassifications\n");
    ReportPrintf(p, "-------  -----------------------------\n");
  }
  else
  {
    ReportPrintf(p, "Neurons  %% Training Misclassifications  %% Validation Misclassifications\n");
    ReportPrintf(p, "-------  -----------------------------  -------------------------------\n");
  }
  for (int i = 0; i < p->ModelSizeRowCount; i++)
  {
    const ModelSizeRow& row = p->ModelSizeRows[i];
    // The table ends at the first size with nothing to show. With validation on, a size that lacks
    // just one figure is still printed, with a dot in its place.
    if (row.trainingError == missing && (row.validationError == missing || !validation))
      break;
    if (row.trainingError == missing)
      ReportPrintf(p, categorical ? "%5d                 ." : "%5d             .      ", i);
    else
      ReportPrintf(p, categorical ? "%5d              %8.4lf" : "%5d %19.6lf", i, row.trainingError);
    if (validation)
    {
      if (row.validationError == missing)
        ReportPrintf(p, categorical ? "                           ." : "                .      ");
      else
        ReportPrintf(p, categorical ? "                        %8.4lf" : "  %21.6lf",
                     row.validationError);
    }
    // The mark appears only if the loop gets as far as the chosen size.
    if (i == optimal)
      ReportPrintf(p, " <-- Optimal size");
    ReportPrintf(p, "\n");
  }
}
