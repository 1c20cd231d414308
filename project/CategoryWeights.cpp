// ProjectClass: the target's categories with their weight totals, the prior
// probabilities, category weight factors and cost-adjusted priors, the focus
// category, and the category weights table of the report.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/UiHooks.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
// Frees an array and sets its pointer to null.
template <typename T>
void Release(T*& array)
{
  free(array);
  array = nullptr;
}

// A per-category array of n doubles; one of another length is replaced.
bool EnsureCategoryArray(double*& array, int length, int n)
{
  // An array of the right length is kept with its old values. A fresh one comes from malloc unset,
  // so the caller has to fill all n elements before reading them.
  if (array && length != n)
    Release(array);
  if (!array)
    array = static_cast<double*>(malloc(n * sizeof(double)));
  return array != nullptr;
}
} // namespace

// Rebuilds what depends on the target from the data rows. A categorical target gets its category
// for each row, weight totals and then priors through ComputeCategoryWeights; a continuous one
// gets its weighted mean, deviation and range. Without a target nothing is changed.
void ProjectClass::SetupTargetCategories()
{
  VarClass* target = TargetVariable;
  if (!target)
    return;
  OpenPopupProgress("Setting up target variable categories...", 1);
  SetPopupText("%s", "Setting up target variable categories...");

  // Results of an earlier target go first, whatever the new target's type, so a continuous target
  // leaves no row categories, totals or cost matrix behind.
  Release(RowTargetCategories);
  RowTargetCategoryCount = 0;
  Release(CategoryWeightTotals);
  Release(CostMatrix);
  CostMatrixSize = 0;
  Release(CostWorkMatrix);
  TargetTotalWeight = 0.0;
  const int rows = RowCount > 0 ? RowCount : 0;

  if (target->IsCategorical && CheckCategoryCount(target) != 0)
  {
    // Too many categories for the per-row index: the category set-up ends
    // the analysis; nothing is sized for them here.
    TargetCategoryCount = 0;
  }
  else if (target->IsCategorical)
  {
    const int n = target->CategoryCount;
    TargetCategoryCount = n;
    SetupCostMatrix(target);
    if (n > 0)
    {
      CostWorkMatrix = static_cast<double*>(calloc(static_cast<size_t>(n) * n, sizeof(double)));
      CategoryWeightTotals = static_cast<double*>(calloc(n, sizeof(double)));
    }
    RowTargetCategories = static_cast<int*>(malloc((rows > 0 ? rows : 1) * sizeof(int)));
    if (RowTargetCategories)
      RowTargetCategoryCount = rows;
    for (int row = 0; row < rows && RowTargetCategories; row++)
    {
      double value = GetDataValue(row, target->Column);
      // The stored value is the category index. The missing code and values outside 0 to n - 1
      // become -1, which keeps such a row from indexing the totals below.
      int category = value != MissingValueCode && value >= 0.0 && value < n
                         ? static_cast<int>(value)
                         : -1;
      RowTargetCategories[row] = category;
      double weight = GetCategoryRowWeight(row);
      // A row without a category or without a weight counts in no total.
      if (category < 0 || weight == MissingValueCode || !CategoryWeightTotals)
        continue;
      CategoryWeightTotals[category] += weight;
      TargetTotalWeight += weight;
    }
    // Weights made for another number of categories make the old priors useless. Freeing them here
    // leaves null pointers, which ComputeCategoryWeights replaces with arrays of n elements.
    if (!CategoryWeights || !AlteredPriors || CategoryWeightCount != n)
    {
      Release(Priors);
      Release(AlteredPriors);
      Release(CategoryWeightFactors);
    }
    // Must follow the row loop, because the priors and factors are worked out from
    // CategoryWeightTotals.
    ComputeCategoryWeights();
  }
  else
  {
    double total = 0.0;
    double sum = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    bool any = false;
    for (int row = 0; row < rows; row++)
    {
      double weight = GetCategoryRowWeight(row);
      double value = GetDataValue(row, target->Column);
      if (weight == MissingValueCode || !(weight > 0.0) || value == MissingValueCode)
        continue;
      total += weight;
      sum += weight * value;
      // The first usable row sets both ends, since `any` is still false; the starting zeros
      // therefore never enter the range.
      minimum = any && minimum < value ? minimum : value;
      maximum = any && maximum > value ? maximum : value;
      any = true;
    }
    double mean = total > 0.0 ? sum / total : 0.0;
    double squares = 0.0;
    // A second pass is needed because the deviations are taken from the final mean. It skips the
    // same rows as the first pass, so both sums cover the same weight.
    for (int row = 0; row < rows && total > 0.0; row++)
    {
      double weight = GetCategoryRowWeight(row);
      double value = GetDataValue(row, target->Column);
      if (weight == MissingValueCode || !(weight > 0.0) || value == MissingValueCode)
        continue;
      squares += weight * (mean - value) * (mean - value);
    }
    TargetTotalWeight = total;
    TargetMean = mean;
    // Divides by the total weight itself, not by one less. Values 2 and 4 with weights 1 and 3
    // have mean 3.5 and squares 2.25 + 0.75 = 3, giving sqrt(3 / 4) = 0.866.
    TargetStatistics[TARGET_STDDEV] = total > 0.0 ? sqrt(squares / total) : 0.0;
    TargetStatistics[TARGET_MINIMUM] = total > 0.0 ? minimum : 0.0;
    TargetStatistics[TARGET_MAXIMUM] = total > 0.0 ? maximum : 0.0;
    TargetStatistics[TARGET_TOTAL_WEIGHT] = total;
  }
  ClosePopupProgress();
}

// Returns the address of the setting, so it can be read or changed through one place. Model types
// without a case of their own share the tree setting. The pointer is valid as long as the project
// object.
int* ProjectClass::CurrentPriorMethodField()
{
  switch (ModelType)
  {
  case MODEL_LDA:
    return &LdaPriorMethod;
  case MODEL_MLP:
    return &MlpPriors;
  case MODEL_PNN_GRNN:
    return &PnnPriors;
  case MODEL_RBF:
    return &RbfPriors;
  case MODEL_CASCADE:
    return &CascadePriors;
  case MODEL_GEP:
    return &GepPriors;
  case MODEL_KMEANS:
    return &KMeansPriors;
  case MODEL_GMDH:
    return &GmdhPriors;
  default:
    return &TreePriorMethod;
  }
}

int ProjectClass::GetCurrentPriorMethod() { return *CurrentPriorMethodField(); }

// Gives all categories of the target weight 1. CategoryWeightCount stays 0 until the array exists,
// so a null array is never paired with a positive count.
void ProjectClass::ResetCategoryWeights(VarClass* target)
{
  Release(CategoryWeights);
  CategoryWeightCount = 0;
  const int n = target ? target->CategoryCount : 0;
  if (n <= 0)
    return;
  CategoryWeights = static_cast<double*>(malloc(n * sizeof(double)));
  if (!CategoryWeights)
    return;
  for (int c = 0; c < n; c++)
    CategoryWeights[c] = 1.0;
  CategoryWeightCount = n;
}

// Works in three steps: raw priors by the chosen method, normalised to sum 1; then weight factors;
// then cost-adjusted priors. It needs TargetCategoryCount and CategoryWeightTotals set beforehand.
// Totals of 30 and 10 give priors 0.5 and 0.5 with method 1, 0.75 and 0.25 with method 2, and
// 0.625 and 0.375 with method 4.
void ProjectClass::ComputeCategoryWeights()
{
  PriorMethod = GetCurrentPriorMethod();
  const int n = TargetCategoryCount;
  if (n <= 0)
    return;
  const int length = PriorArrayLength;
  // Zero until all three arrays stand, so after a failed allocation the recorded length does not
  // claim arrays that were released.
  PriorArrayLength = 0;
  if (!EnsureCategoryArray(Priors, length, n) ||
      !EnsureCategoryArray(CategoryWeightFactors, length, n) ||
      !EnsureCategoryArray(AlteredPriors, length, n))
  {
    Release(Priors);
    Release(CategoryWeightFactors);
    Release(AlteredPriors);
    return;
  }
  PriorArrayLength = n;
  const double* totals = CategoryWeightTotals;
  double W = 0.0;
  for (int c = 0; totals && c < n; c++)
    W += totals[c];

  switch (PriorMethod)
  {
  case 1:
    for (int c = 0; c < n; c++)
      Priors[c] = 1.0;
    break;
  case 2:
    for (int c = 0; c < n; c++)
      Priors[c] = totals ? totals[c] : 1.0;
    break;
  case 4:
    for (int c = 0; c < n; c++)
      Priors[c] = totals && W > 0.0 ? (1.0 / n + totals[c] / W) / 2.0 : 1.0;
    break;
  default:
    // Weights of another length do not belong to this target's categories and are replaced by
    // ones, which gives equal priors.
    if (!CategoryWeights || CategoryWeightCount != n)
      ResetCategoryWeights(TargetVariable);
    for (int c = 0; c < n; c++)
      Priors[c] = CategoryWeights && c < CategoryWeightCount ? CategoryWeights[c] : 1.0;
    break;
  }
  double sum = 0.0;
  for (int c = 0; c < n; c++)
    sum += Priors[c];
  // Raw priors that sum to nothing are left as they are instead of being divided by zero.
  if (sum <= 0.0)
    sum = 1.0;
  for (int c = 0; c < n; c++)
    Priors[c] /= sum;

  // Weight factors: prior over the category's share of the weight, scaled
  // to a largest factor of 1. A category without weight keeps factor 1.
  double largest = 0.0;
  for (int c = 0; c < n; c++)
  {
    CategoryWeightFactors[c] = 1.0;
    // With totals 30 and 10 and equal priors the factors are 40 * 0.5 / 30 = 0.667 and 40 * 0.5 /
    // 10 = 2; scaling by the largest gives 0.333 and 1. Priors equal to the weight shares give 1
    // throughout.
    if (totals && W > 0.0 && totals[c] > 0.0)
      CategoryWeightFactors[c] = W * Priors[c] / totals[c];
    if (CategoryWeightFactors[c] > largest)
      largest = CategoryWeightFactors[c];
  }
  if (largest <= 0.0)
    largest = 1.0;
  for (int c = 0; c < n; c++)
    CategoryWeightFactors[c] /= largest;

  // Cost-adjusted priors: prior(i) times the cost of misclassifying
  // category i, normalised over the columns of the cost matrix.
  // With equal costs every row and column of costs sums to n - 1.
  const bool equalCosts = !(MisclassificationMode == 2 && CostMatrix && CostMatrixSize == n);
  double normaliser = 0.0;
  for (int j = 0; j < n; j++)
  {
    double column = equalCosts ? n - 1.0 : 0.0;
    for (int a = 0; a < n && !equalCosts; a++)
      column += GetMisclassificationCost(a, j);
    normaliser += Priors[j] * column;
  }
  for (int i = 0; i < n; i++)
  {
    double rowCost = equalCosts ? n - 1.0 : 0.0;
    for (int p = 0; p < n && !equalCosts; p++)
      rowCost += GetMisclassificationCost(i, p);
    // With equal costs and two or more categories n - 1 cancels, so the altered priors equal the
    // priors. A normaliser of 0, as with a single category at equal costs, gives 0.
    AlteredPriors[i] = normaliser > 0.0 ? rowCost * Priors[i] / normaliser : 0.0;
  }
  // A built network with priors of its own replaces these arrays; the
  // network model supplies them when it is built into the project.
}

void ProjectClass::WriteCategoryWeightsReport()
{
  VarClass* target = TargetVariable;
  if (!target || !Priors)
    return;
  // The smaller of the two counts keeps the loops inside both the priors and the target's
  // categories.
  const int n = PriorArrayLength < target->CategoryCount ? PriorArrayLength
                                                          : target->CategoryCount;
  char text[CategoryTextLength * 2 + 8];
  int width = 8;
  for (int c = 0; c < n; c++)
  {
    target->GetCategoryValueAndLabel(c, text, sizeof(text));
    int length = static_cast<int>(strlen(text));
    if (length > width)
      width = length;
  }
  ReportPrintf(this, "\n  ---  Category weights (prior probabilities)  ---\n\n");
  // The 8 is the length of "Category", and width starts at 8, so the indent cannot be negative. A
  // width of 14 indents the heading by 3.
  ReportPrintfPadded(this, width, "%*sCategory", (width - 8) / 2, "");
  ReportPrintf(this, "  Probability\n");
  ReportRepeat(this, width, "-");
  ReportPrintf(this, "  -----------\n");
  for (int c = 0; c < n; c++)
  {
    target->GetCategoryValueAndLabel(c, text, sizeof(text));
    ReportPrintf(this, "%*s   %9.7lf\n", width, text, Priors[c]);
  }
}

// Settles the focus category before the settings derived from it. A choice is looked for when none
// is set and the target has two categories; an existing choice is kept.
void ProjectClass::SetupFocusCategory()
{
  VarClass* target = TargetVariable;
  const bool categorical = target && target->IsCategorical;
  if (FocusCategory < 0 && categorical && target->CategoryCount == 2)
  {
    // The selection below works on the target's categories, so they are set up first if needed.
    if (!CategoriesReady)
      SetupCategories(false);
    int* chosen = nullptr;
    if (SelectIndicatorCategories(target, &chosen, -1, nullptr) > 0 && chosen)
    {
      FocusCategory = chosen[0];
      SetDocumentModified(true);
    }
    free(chosen);
  }
  LiftGainCategory = FocusCategory;
  RocChartCategory = FocusCategory;
  // Unlike the two settings above, which follow the focus category even when it is negative, an
  // earlier chart choice is kept.
  if (ChartFocusCategory < 0 && FocusCategory >= 0)
  {
    ChartFocusCategory = FocusCategory;
    SetDocumentModified(true);
  }
  if (categorical && MisclassificationMode >= 4 && MisclassificationMode <= 6)
  {
    ProbabilityThreshold = 0.5;
    FirstCategoryThreshold = 0.5;
  }
  // Restates the threshold for category 0. A threshold of 0.3 stays 0.3 when category 0 is the
  // focus and becomes 0.7 otherwise, also when no focus is set.
  FirstCategoryThreshold = FocusCategory != 0 ? 1.0 - ProbabilityThreshold : ProbabilityThreshold;
}
