// The project-level sections of the analysis report: project parameters,
// input data, summary of variables, summary of categories and continuous
// variables.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <newmat/newmat.h>

#include "foundation/NumberFormat.h"
#include "foundation/StaticObjects.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const char* Heading(int section) { return ReportSectionTable[section].heading; }

// Codes count from 1, so code 3 picks names[2]. Each name carries its own newline, which is why
// the formats that print it in WriteProjectParameters end without one.
const char* ActivationName(int code)
{
  static const char* const names[] = {"Linear\n", "Logistic\n", "Softmax\n", "Leaky ReLU\n",
                                      "Smooth ReLU\n"};
  return code >= 1 && code <= 5 ? names[code - 1] : "";
}

// The prior method a model type reports.
int ReportedPriorMethod(const ProjectClass* project)
{
  // Four model types keep a prior setting of their own and the rest share the tree setting.
  // WriteProjectParameters prints a line for the values 1 to 4 and nothing for others.
  switch (project->ModelType)
  {
  case MODEL_LDA: return project->LdaPriorMethod;
  case MODEL_MLP: return project->MlpPriors;
  case MODEL_PNN_GRNN: return project->PnnPriors;
  case MODEL_KMEANS: return project->KMeansPriors;
  default: return project->TreePriorMethod;
  }
}

// Number of decimal digits of n (at least 1).
int DigitCount(int n) { return static_cast<int>(log10(static_cast<double>(n))) + 1; }

// A statistic of the continuous-variables table: " %13.5lf" for magnitudes
// below 1e-10 or from 0.001 to 999999, else " %13.5e"; blanks and a point
// for a missing value.
void WriteStatistic(ProjectClass* project, double value)
{
  // The filler is 14 characters wide like both number formats, and its point stands where "
  // %13.5lf" puts the decimal point, so a missing value does not shift the columns.
  if (value == project->MissingValueCode)
  {
    ReportPrintf(project, "        .     ");
    return;
  }
  double magnitude = fabs(value);
  // Five decimals would lose most digits of a small value: 0.0005 is written as 5.00000e-04.
  // Values under 1e-10 count as zero and print as 0.00000, and 2500000 goes to exponent form to
  // stay within the column.
  if (magnitude < 1e-10 || (magnitude >= 0.001 && magnitude <= 999999.0))
    ReportPrintf(project, " %13.5lf", value);
  else
    ReportPrintf(project, " %13.5e", value);
}

// True when the variable's categories are listed in the category summary.
bool ShowsCategories(const ProjectClass* project, const VarClass* variable)
{
  bool categorical = variable->IsCategorical;
  // A continuous target is not listed whatever the report options say; its figures appear as the
  // mean column instead when the other variables are listed.
  if (variable->Role == ROLE_TARGET)
    return categorical && project->ReportCategoricalCategoryStats;
  if (variable->Role != ROLE_PREDICTOR)
    return false;
  return categorical ? project->ReportCategoricalCategoryStats != 0
                     : project->ReportContinuousCategoryStats != 0;
}

// The texts of the categories of one variable in report order.
class CategoryTexts
{
public:
  // Fixes the report order and, for a continuous variable, the number format once, so that Text
  // can be called for position after position. The order array is allocated here, with room for at
  // least one entry, and freed by the destructor.
  CategoryTexts(ProjectClass* project, VarClass* variable) : variable(variable)
  {
    count = variable->CategoryCount;
    order = static_cast<int*>(malloc(sizeof(int) * (count > 0 ? count : 1)));
    if (variable->IsCategorical)
    {
      // The sorted order arrives as an allocated array that is copied and then freed here. When
      // there is none, the categories keep their index order.
      int* sorted = variable->GetSortedCategoryOrder(false);
      for (int i = 0; i < count; i++)
        order[i] = sorted ? sorted[i] : i;
      free(sorted);
      return;
    }
    for (int i = 0; i < count; i++)
      order[i] = i;
    // One number format for all values (and the end of the last bin).
    double* values = static_cast<double*>(malloc(sizeof(double) * (count + 1)));
    // Counts the values actually stored: one per category, plus the upper end of the last bin for
    // a binned variable. The array has count + 1 places for that reason.
    int n = 0;
    for (int i = 0; i < count; i++)
    {
      CategoryEntry* entry = variable->GetCategoryEntry(i);
      values[n++] = entry ? entry->Value : 0.0;
    }
    if (variable->IsBinned && count > 0)
    {
      CategoryEntry* last = variable->GetCategoryEntry(count - 1);
      values[n++] = last ? last->RangeHigh : 0.0;
    }
    // One format chosen over the whole set gives the values of a variable the same look. It has to
    // be chosen before Text is called for a continuous variable, which prints with it.
    ChooseCommonNumberFormat(format, values, n, 7, false, 0, false);
    free(values);
  }
  ~CategoryTexts() { free(order); }

  // Text of the category at report position i: the category text, or the
  // value (a bin's "low to high") in the variable's common number format.
  void Text(int i, char* out, int size)
  {
    // The argument is a report position, not a category index; order translates it. A category
    // without an entry gives an empty text.
    CategoryEntry* entry = variable->GetCategoryEntry(order[i]);
    if (!entry)
    {
      out[0] = '\0';
      return;
    }
    if (variable->IsCategorical)
    {
      variable->GetCategoryText(order[i], out, size, false, false);
      return;
    }
    char low[NUMBER_TEXT_SIZE], high[NUMBER_TEXT_SIZE];
    // A bin from 10 to 20 reads "10 to 20" under a plain format, while an unbinned value is shown
    // alone. Both ends use the common format, so neighbouring bins show their limits alike.
    snprintf(low, sizeof(low), format, entry->Value);
    if (!variable->IsBinned)
    {
      snprintf(out, size, "%s", low);
      return;
    }
    snprintf(high, sizeof(high), format, entry->RangeHigh);
    snprintf(out, size, "%s to %s", low, high);
  }

  int count;       // categories of the variable
  int* order;      // category index at each report position
  VarClass* variable; // the variable (borrowed)

private:
  char format[NUMBER_FORMAT_SIZE] = "%lg"; // common number format of a continuous variable
};

} // namespace

// Prints the settings that matter for the chosen model type, so most lines depend on ModelType.
// One pass over the variables first gathers the predictor count, the forced split and whether
// weights differ, as these are needed at different places further down.
void ProjectClass::WriteProjectParameters()
{
  ReportPrintf(this, "  %s\n\n", Heading(REPORT_SECTION_PROJECT_PARAMETERS));
  if (ProjectTitle[0])
    ReportPrintf(this, "Project title: %s\n", ProjectTitle);
  if (ProjectFileName[0])
    ReportPrintf(this, "Project file: %s\n", ProjectFileName);
  if (TargetVariable)
    ReportPrintf(this, "Target variable: %s\n", TargetVariable->Name);
  int predictors = 0;
  VarClass* initialSplit = nullptr;
  bool differentWeights = false;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->IsPredictor())
    {
      predictors++;
      // Should several predictors carry the flag, the last one in the list is the one reported.
      if (variable->ForcedInitialSplit)
        initialSplit = variable;
      if (variable->VariableWeight != 1.0)
        differentWeights = true;
    }
  if (ModelType == MODEL_SINGLE_TREE && initialSplit)
    ReportPrintf(this, "Force initial split on: %s\n", initialSplit->Name);
  ReportPrintf(this, "Number of predictor variables: %d\n", predictors);

  const char* typeName = GetModelTypeTexts(ModelType, TargetIsCategorical).Report;
  if (typeName)
    ReportPrintf(this, "Type of model: %s\n", typeName);
  switch (ModelType)
  {
  case MODEL_SINGLE_TREE:
    ReportPrintf(this, "Maximum splitting levels: %d\n", TreeMaxLevels);
    break;
  case MODEL_TREEBOOST:
    ReportPrintf(this, "Maximum trees in TreeBoost series: %d\n", BoostMaxTrees);
    ReportPrintf(this, "Maximum splitting levels: %d\n", BoostTreeDepth);
    if (BoostLimitNodes)
      ReportPrintf(this, "Maximum terminal nodes in each tree: %d\n", BoostMaxNodes);
    break;
  case MODEL_FOREST:
    ReportPrintf(this, "Maximum trees in Decision Tree Forest: %d\n", ForestTreeCount);
    ReportPrintf(this, "Maximum splitting levels: %d\n", ForestMaxLevels);
    break;
  case MODEL_SVM: WriteModelTypeParameters(this); break;
  case MODEL_FUNCTION_TREE:
    ReportPrintf(this, "Maximum splitting levels: %d\n", FunTreeMaxLevels);
    ReportPrintf(this, "Maximum lookahead levels: %d\n", FunTreeLookAheadLevels);
    break;
  case MODEL_MLP:
    // The input and output layers are not part of the setting, so 2 hidden layers are reported as
    // "4 (2 hidden)".
    ReportPrintf(this, "Number of layers: %d (%d hidden)\n", MlpHiddenLayers + 2, MlpHiddenLayers);
    if (MlpOptimizeLayer1)
      ReportPrintf(this, "Hidden layer 1 neurons: Search from %d to %d\n", MlpSearchMinNeurons,
                   MlpSearchMaxNeurons);
    else
      ReportPrintf(this, "Hidden layer 1 neurons: %d\n", MlpLayer1Neurons);
    if (MlpHiddenLayers == 2)
      ReportPrintf(this, "Hidden layer 2 neurons: %d\n", MlpLayer2Neurons);
    ReportPrintf(this, "Hidden layer activation function: %s", ActivationName(MlpHiddenActivation));
    ReportPrintf(this, "Output layer activation function: %s", ActivationName(MlpOutputActivation));
    break;
  case MODEL_CASCADE:
    ReportPrintf(this, "Minimum neurons in hidden layer: %d\n", CascadeMinNeurons);
    ReportPrintf(this, "Maximum neurons in hidden layer: %d\n", CascadeMaxNeurons);
    WriteModelTypeParameters(this);
    break;
  case MODEL_CORRELATION:
    if (PcaExtractionMethod == 1)
      ReportPrintf(this, "Type of analysis: Correlation & Principal Components Analysis\n");
    else if (PcaExtractionMethod == 2)
      ReportPrintf(this, "Type of analysis: Correlation & Principal Factor Analysis\n");
    else if (PcaExtractionMethod == 3)
      ReportPrintf(this, "Type of analysis: Correlation & Maximum Likelihood Factor Analysis\n");
    break;
  default: break;
  }
  if (ModelTypeNeedsTarget(ModelType))
    ReportPrintf(this, TargetIsCategorical ? "Type of analysis: Classification\n"
                                           : "Type of analysis: Regression\n");
  if (ModelType == MODEL_SINGLE_TREE)
  {
    static const char* const criteria[] = {"Least squares\n", "Gini\n", "Entropy\n", "Twoing\n",
                                           "Misclassification cost\n"};
    ReportPrintf(this, "Splitting algorithm: ");
    if (SplitCriterion >= 1 && SplitCriterion <= 5)
      ReportPrintf(this, "%s", criteria[SplitCriterion - 1]);
  }
  if (TargetIsCategorical)
  {
    int type = ModelType;
    // For these five model types no priors line is written. Of the five, correlation is also kept
    // out of the misclassification cost line below.
    if (type != MODEL_LOGISTIC && type != MODEL_RBF && type != MODEL_CASCADE &&
        type != MODEL_CORRELATION && type != MODEL_LOGITBOOST)
    {
      static const char* const priors[] = {
          "Category weights (priors): Equal (Balanced)\n",
          "Category weights (priors): Data file distribution\n",
          "Category weights (priors): Specified values\n",
          "Category weights (priors): Mix (average equal and data distribution)\n"};
      // The methods count from 1 while the table counts from 0; a value outside 1 to 4 must not
      // reach the index.
      int method = ReportedPriorMethod(this);
      if (method >= 1 && method <= 4)
        ReportPrintf(this, "%s", priors[method - 1]);
    }
    if (type != MODEL_CORRELATION)
      switch (MisclassificationMode)
      {
      case 1: ReportPrintf(this, "Misclassification costs: Equal (unitary)\n"); break;
      case 2: ReportPrintf(this, "Misclassification costs: Specified cost matrix\n"); break;
      case 3:
        ReportPrintf(this, "Misclassification costs: Probability threshold = %lf\n",
                     ProbabilityThreshold);
        break;
      case 4: ReportPrintf(this, "Misclassification costs: Minimize total (unweighted) error\n"); break;
      case 5: ReportPrintf(this, "Misclassification costs: Minimize weighted error\n"); break;
      case 6: ReportPrintf(this, "Misclassification costs: Balance misclassification percents\n"); break;
      default: break;
      }
  }
  if (ModelTypeIsTree(ModelType))
  {
    ReportPrintf(this, differentWeights ? "Variable weights: Variables have different weights\n"
                                        : "Variable weights: Equal\n");
    ReportPrintf(this, "Minimum size node to split: ");
    // The heading above is printed without a newline, so each branch has to finish the line with
    // its own setting. Tree model types not named here take the forest value through the default
    // branch.
    switch (ModelType)
    {
    case MODEL_SINGLE_TREE:
      ReportPrintf(this, "%d\n", TreeMinNodeToSplit);
      ReportPrintf(this, "Minimum rows allowed in a node: %d\n", TreeMinRowsInNode);
      break;
    case MODEL_FUNCTION_TREE: ReportPrintf(this, "%d\n", FunTreeMinNodeToSplit); break;
    case MODEL_TREEBOOST: ReportPrintf(this, "%d\n", BoostMinNodeToSplit); break;
    default: ReportPrintf(this, "%d\n", ForestMinNodeToSplit); break;
    }
    ReportPrintf(this, "Max. categories for continuous predictors: %d\n", CategoryLimit);
    bool forest = ModelTypeIsForest(ModelType);
    // A forest has a three-way choice for missing values, where 1 means surrogates and 2 the
    // median, while other tree types use a plain switch. The lines below are written for forests
    // and the function tree only; for a forest set to 2 the median line replaces the surrogate
    // line.
    bool surrogates = forest ? ForestMissingValues == 1 : UseSurrogateSplitters != 0;
    if (forest && ForestMissingValues == 2)
      ReportPrintf(this, "Use median value for missing values\n");
    else if (forest || ModelType == MODEL_FUNCTION_TREE)
      ReportPrintf(this, surrogates ? "Use surrogate splitters for missing values: Yes\n"
                                    : "Use surrogate splitters for missing values: No\n");
    if (forest || ModelType == MODEL_FUNCTION_TREE)
      ReportPrintf(this, AlwaysComputeSurrogates ? "Always compute surrogate splitters: Yes\n"
                                                 : "Always compute surrogate splitters: No\n");
  }
  // Time series and correlation runs get no validation section from here.
  if (!TimeSeriesMode && ModelType != MODEL_CORRELATION)
    WriteValidationMethodReport();
  ReportPrintf(this, "\n");
}

// Scans the data once for the total weight and the two missing counts, then prints them with the
// subsetting and balancing settings. For a continuous target that was not transformed, a block of
// target statistics follows.
void ProjectClass::WriteInputDataReport()
{
  ReportPrintf(this, "  %s\n\n", Heading(REPORT_SECTION_INPUT_DATA));
  ReportPrintf(this, "Input data file: %s\n", DataFileName);
  double totalWeight = 0.0;
  int missingTarget = 0, missingPredictors = 0;
  for (int row = 0; row < RowCount; row++)
  {
    double weight = GetCategoryRowWeight(row);
    // A row without a weight or target is counted once here and goes no further: it adds nothing
    // to the total weight, and its missing predictors are not counted.
    if (weight == MissingValueCode ||
        (TargetVariable && GetDataValue(row, TargetVariable->Column) == MissingValueCode))
    {
      missingTarget++;
      continue;
    }
    totalWeight += weight;
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      if (variable->IsPredictor() && GetDataValue(row, variable->Column) == MissingValueCode)
      {
        // The count is of rows, not of values, so the search ends at the first gap: a row lacking
        // three predictors adds 1. Its weight is already in the total.
        missingPredictors++;
        break;
      }
  }
  ReportPrintf(this, "Number of variables (data columns): %d\n", ColumnCount);
  if (RandomRowSubset)
  {
    ReportPrintf(this, "Data subsetting: Use %.0lf%% of the data rows\n", RowSubsetPercent);
    ReportPrintf(this, "Number of data rows used: %d\n", RowCount);
  }
  else
  {
    ReportPrintf(this, "Data subsetting: Use all data rows\n");
    ReportPrintf(this, "Number of data rows: %d\n", RowCount);
  }
  if (TargetIsCategorical && TargetVariable)
  {
    static const char* const methods[] = {"Subsetting", "Replication", "Weighting"};
    if (TargetBalancing >= 1 && TargetBalancing <= 3)
      ReportPrintf(this, "Target category balancing method: %s\n", methods[TargetBalancing - 1]);
  }
  char number[NUMBER_TEXT_SIZE];
  FormatNumber(totalWeight, number, 8, 13, true);
  ReportPrintf(this, "Total weight for all rows: %s\n", number);
  ReportPrintf(this, "Rows with missing target or weight values: %d\n", missingTarget);
  ReportPrintf(this, "Rows with missing predictor values: %d\n", missingPredictors);
  ReportPrintf(this, "\n");

  // After a trend or stabilization step in time series mode, the target statistics block is left
  // out.
  bool transformed = TimeSeriesMode && (TrendApplied != 0 || StabilizationApplied != 0);
  if (TargetVariable && !TargetIsCategorical && !transformed)
  {
    ReportPrintf(this, "  ---  Statistics for target variable: %s  ---\n", TargetVariable->Name);
    // Labels and values are matched by position, so a new figure has to be added to both arrays
    // and to the loop limit.
    const char* labels[] = {"Mean value = %s\n", "Standard deviation = %s\n",
                            "Minimum value = %s\n", "Maximum value = %s\n"};
    double values[] = {TargetMean, TargetStatistics[TARGET_STDDEV], TargetStatistics[TARGET_MINIMUM], TargetStatistics[TARGET_MAXIMUM]};
    for (int i = 0; i < 4; i++)
    {
      FormatNumber(values[i], number, 8, 13, true);
      ReportPrintf(this, labels[i], number);
    }
    ReportPrintf(this, "\n");
  }
}

// Writes the same table twice, side by side, as aligned report text and as XML. Both take their
// figures from the same loop and number the variables from 1 in list order, so a change to a
// column usually concerns both halves.
void ProjectClass::WriteVariableSummary()
{
  ReportPrintf(this, "  %s\n\n", Heading(REPORT_SECTION_VARIABLES));
  XmlPrintf(this, "<summaryofvariables>\n");
  int width = 8;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (static_cast<int>(strlen(variable->Name)) > width)
      width = static_cast<int>(strlen(variable->Name));
  ReportPrintf(this, "Number  ");
  // Centres the 8-letter heading over the name column. At width 13 it gets 2 blanks, then
  // "Variable" padded to 11, which together fill the 13 columns of the rule below.
  ReportRepeat(this, (width - 8) / 2, " ");
  ReportPrintfPadded(this, width - (width - 8) / 2, "Variable");
  ReportPrintf(this, "    Class       Type      Missing rows  Categories\n");
  ReportPrintf(this, "------  ");
  ReportRepeat(this, width, "-");
  ReportPrintf(this, "  ---------  -----------  ------------  ----------\n");
  int number = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    number++;
    bool cvControl = UseCvControlVariable && variable == CvControlVariable;
    bool validationControl = variable == ValidationControlVariable;
    const char* className = "Unused";
    const char* xmlClass = "Unused";
    // The role decides first; a control variable is named as such only when it has none of the
    // three roles. If it controls both cross validation and validation, cross validation wins.
    switch (variable->Role)
    {
    case ROLE_PREDICTOR: className = xmlClass = "Predictor"; break;
    case ROLE_TARGET: className = xmlClass = "Target"; break;
    case ROLE_WEIGHT: className = xmlClass = "Weight"; break;
    default:
      if (cvControl)
      {
        // The report column holds 9 characters, so the text uses a short form where the XML has
        // the full word.
        className = "Cross val";
        xmlClass = "CrossValidation";
      }
      else if (validationControl)
        className = xmlClass = "Validate";
      break;
    }
    const char* type = variable->IsCategorical ? "Categorical" : "Continuous";
    ReportPrintf(this, "%5d   ", number);
    ReportPrintfPadded(this, width, "%s", variable->Name);
    ReportPrintf(this, "  %-9s  %-11s  %9d     ", className, type, variable->MissingRows);
    // A category count is shown for variables that take part in the analysis or control it. For
    // the rest the report column stays empty, and the XML keeps an empty element so that each
    // variable has the same set of tags.
    bool showCategories = (variable->Role == ROLE_TARGET && variable->IsCategorical) ||
                          variable->IsPredictor() || cvControl || validationControl ||
                          variable->IsPcaInput;
    if (showCategories)
    {
      ReportPrintf(this, "%7d", variable->CategoryCount);
      if (variable->CategoryCount == 0)
        ReportPrintf(this, " <-- All values missing");
      else if (variable->CategoryCount == 1)
        ReportPrintf(this, " <-- Constant value");
    }
    ReportPrintf(this, "\n");
    XmlPrintf(this, "<variable>");
    XmlPrintf(this, "<name>%s</name><number>%d</number>", variable->Name, number);
    XmlPrintf(this, "<class>%s</class>", xmlClass);
    XmlPrintf(this, "<type>%s</type>", type);
    XmlPrintf(this, "<missingrows>%d</missingrows>", variable->MissingRows);
    if (showCategories)
      XmlPrintf(this, "<numcategories>%d</numcategories>", variable->CategoryCount);
    else
      XmlPrintf(this, "<numcategories></numcategories>");
    XmlPrintf(this, "</variable>\n");
  }
  ReportPrintf(this, "\n");
  XmlPrintf(this, "</summaryofvariables>\n");
}

// Cross-tabulates one variable against the target in a single pass over the rows. The counts are
// plain row counts without weights, and the caller's matrix is resized and overwritten, so it can
// be reused from variable to variable.
void ProjectClass::CountCategoryTable(VarClass* variable, NEWMAT::Matrix& table)
{
  // Rows: the variable's categories, then missing; columns: the target's
  // categories, then missing.
  int categories = variable->CategoryCount;
  int targetCategories = TargetVariable ? TargetVariable->CategoryCount : 0;
  // Resizing does not clear the matrix, so it is filled with zeros before counting.
  table.ReSize(categories + 1, targetCategories + 1);
  table = 0.0;
  for (int row = 0; row < RowCount; row++)
  {
    int category = variable->RowCategories ? variable->RowCategories[row] : NoCategory;
    // An index that is not below the category count is put in the last row, the one for missing
    // values.
    int r = category < categories ? category : categories;
    double target = TargetVariable ? GetDataValue(row, TargetVariable->Column) : MissingValueCode;
    // The data column of a categorical target holds category indexes, so the value itself is the
    // column. The missing code and values outside 0 to targetCategories - 1 are sent to the extra
    // last column, which keeps the index within the matrix.
    int c = target == MissingValueCode || target < 0 || target >= targetCategories
                ? targetCategories
                : static_cast<int>(target);
    // element() counts rows and columns from 0, unlike the matrix's call operator, which counts
    // from 1.
    table.element(r, c) += 1.0;
  }
}

// Sums the target per category first and turns the sums into means in a second loop. Rows with a
// missing target are left out of both the sum and the count, so targets 4, 8 and missing average
// to 6.
void ProjectClass::MeanCategoryTable(VarClass* variable, NEWMAT::Matrix& table)
{
  // One row per category of the variable, then missing; columns: the
  // mean target value and the number of rows it was taken over.
  int categories = variable->CategoryCount;
  table.ReSize(categories + 1, 2);
  table = 0.0;
  for (int row = 0; TargetVariable && row < RowCount; row++)
  {
    double target = GetDataValue(row, TargetVariable->Column);
    if (target == MissingValueCode)
      continue;
    int category = variable->RowCategories ? variable->RowCategories[row] : NoCategory;
    int r = category < categories ? category : categories;
    table.element(r, 0) += target;
    table.element(r, 1) += 1.0;
  }
  // A category without a usable target value gets the missing code, which WriteCategorySummary
  // prints as a point instead of a number.
  for (int r = 0; r <= categories; r++)
    table.element(r, 0) =
        table.element(r, 1) > 0 ? table.element(r, 0) / table.element(r, 1) : MissingValueCode;
}

// Lays out one table per listed variable, with its categories as rows and either the target's
// categories or the target mean as columns. The widths are settled first over the predictors and
// the target, so that the tables line up below each other. Without a target the plain list is
// written instead.
void ProjectClass::WriteCategorySummary()
{
  if (!TargetVariable)
  {
    WriteCategoryList();
    return;
  }
  bool any = false;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    any = any || ShowsCategories(this, variable);
  if (!any)
    return;
  ReportPrintf(this, "  %s\n\n", Heading(REPORT_SECTION_CATEGORIES));
  XmlPrintf(this, "<summaryofcategories>\n");
  VarClass* target = TargetVariable;
  // Used as a divisor and for the digit count, so an empty data set counts as one row.
  int rows = RowCount > 0 ? RowCount : 1;
  // Width of the widest possible row count: 999 rows need 3 digits and 1000 need 4. The logarithm
  // behind it needs a count of at least 1, which the line above ensures.
  int cw = DigitCount(rows);
  bool categoricalTarget = target->IsCategorical;
  // The extra target column is shown only when the target has missing rows, though
  // CountCategoryTable always provides it.
  bool missingColumn = categoricalTarget && target->MissingRows > 0;

  int p = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (!variable->IsPredictor() && variable != target)
      continue;
    int width = variable->GetCategoryTextWidth(false);
    // A label line is cw + 15 characters longer than the category text: 4 blanks, the count, 2
    // blanks, 7 for the percentage and 2 blanks. Taking that off the name's length tells how wide
    // the text column must be for the name to fit. With cw 4, a name of 30 asks for 11.
    int nameWidth = static_cast<int>(strlen(variable->Name)) - cw - 15;
    if (width < 9)
      width = 9;
    if (width < nameWidth)
      width = nameWidth;
    if (width > p)
      p = width;
  }
  int t = 11;
  if (categoricalTarget)
  {
    // A cell needs the count, 2 blanks, 3 digits and the percent sign, which is cw + 6 characters;
    // longer category texts widen the column.
    t = target->GetCategoryTextWidth(false);
    if (t < cw + 6)
      t = cw + 6;
  }
  int labelWidth = p + cw + 15;
  char rowFormat[64];
  // Builds a format whose count width is fixed by cw. For cw = 4 it becomes "    %4d  %6.2lf%%
  // %s", which is why the percent signs are doubled here, and four of them stand for the one
  // printed.
  snprintf(rowFormat, sizeof(rowFormat), "    %%%dd  %%6.2lf%%%%  %%s", cw);

  if (labelWidth < 20)
    ReportPrintfPadded(this, labelWidth, "Predictors");
  else
    ReportPrintfCentered(this, labelWidth, "---  Predictors  ---");
  ReportPrintf(this, " |  ---  Target Variable: %s  ---  |\n", target->Name);

  // The target's texts and order are worked out once and serve the headings and cells of each
  // table, so columns and headings agree.
  CategoryTexts targetTexts(this, target);
  int targetColumns = categoricalTarget ? target->CategoryCount : 0;
  char text[CategoryTextLength + 40];
  NEWMAT::Matrix table;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (!ShowsCategories(this, variable))
      continue;
    ReportPrintf(this, "\n");
    ReportPrintfPadded(this, labelWidth, "%s", variable->Name);
    if (categoricalTarget)
    {
      for (int i = 0; i < targetColumns; i++)
      {
        targetTexts.Text(i, text, sizeof(text));
        ReportPrintf(this, " | ");
        ReportPrintfCentered(this, t, "%s", text);
      }
      if (missingColumn)
      {
        ReportPrintf(this, " | ");
        ReportPrintfCentered(this, t, "(missing)");
      }
      ReportPrintf(this, " |\n");
      // The table has to be filled for this variable before its rows are written, since it still
      // holds the previous variable's figures.
      CountCategoryTable(variable, table);
    }
    else
    {
      ReportPrintf(this, " | Target Mean |\n");
      MeanCategoryTable(variable, table);
    }
    XmlPrintf(this, "<variable>");
    XmlPrintf(this, "<name>%s</name>\n", variable->Name);

    CategoryTexts texts(this, variable);
    int counted = 0;
    int lastRow = variable->CategoryCount; // row of the missing values in the table
    // Runs one step past the last category; that extra step is the row for missing values.
    for (int i = 0; i <= texts.count; i++)
    {
      bool missingRow = i == texts.count;
      // Table rows are in category index order while the report may be sorted, so the position is
      // translated. The missing values sit in the row after the last category.
      int category = missingRow ? lastRow : texts.order[i];
      int count = 0;
      if (missingRow)
      {
        // Rows not counted under a category are taken as missing. With 100 rows and 97 counted the
        // line shows 3, and with none left it is dropped.
        count = RowCount - counted;
        if (count <= 0)
          break;
        snprintf(text, sizeof(text), "(missing)");
      }
      else
      {
        CategoryEntry* entry = variable->GetCategoryEntry(category);
        count = entry ? entry->RowCount : 0;
        counted += count;
        texts.Text(i, text, sizeof(text));
      }
      double percent = 100.0 * count / rows;
      ReportPrintfPadded(this, labelWidth, rowFormat, count, percent, text);
      if (categoricalTarget)
      {
        // Cell percentages are of the row's own total, including rows with a missing target: 30
        // out of 120 prints as 25%. The missing row uses the whole row count instead, and an empty
        // category takes 1 to avoid dividing zero by zero.
        double total = 0.0;
        for (int c = 0; c <= targetColumns; c++)
          total += table.element(category, c);
        if (missingRow)
          total = rows;
        else if (total == 0.0)
          total = 1.0;
        for (int c = 0; c < targetColumns + (missingColumn ? 1 : 0); c++)
        {
          // Columns follow the sorted order used for the headings; the missing column comes last
          // and has a fixed place in the table.
          int column = c < targetColumns ? targetTexts.order[c] : targetColumns;
          double cell = table.element(category, column);
          ReportPrintf(this, " | ");
          ReportPrintfRight(this, t, "%*d  %3.0lf%%", cw, static_cast<int>(cell),
                            100.0 * cell / total);
        }
      }
      else
      {
        double mean = table.element(category, 0);
        if (mean == MissingValueCode)
          ReportPrintf(this, " |       .    ");
        else
          ReportPrintf(this, " | %11.4lf", mean);
      }
      ReportPrintf(this, " |\n");
      // The XML lists real categories only, so the missing row ends here.
      if (missingRow)
        continue;
      CategoryEntry* entry = variable->GetCategoryEntry(category);
      XmlPrintf(this, "<category>");
      // This is the position in the report counted from 1, not the category index, so it changes
      // if the sort order does.
      XmlPrintf(this, "<number>%d</number>", i + 1);
      if (variable->IsCategorical)
        XmlPrintf(this, "<categoryname>%s</categoryname>", text);
      else
        XmlPrintf(this, "<minvalue>%lf</minvalue><maxvalue>%lf</maxvalue>",
                  entry ? entry->Value : 0.0, entry ? entry->RangeHigh : 0.0);
      XmlPrintf(this, "<percent>%lf</percent>", percent);
      XmlPrintf(this, "</category>\n");
    }
    XmlPrintf(this, "</variable>\n");
  }
  XmlPrintf(this, "</summaryofcategories>\n");
}

// Stands in for WriteCategorySummary when there is no target variable: the same categories, counts
// and percentages, without target columns. A continuous variable that still has the target role
// gets a note in place of a list.
void ProjectClass::WriteCategoryList()
{
  bool any = false;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    any = any || ShowsCategories(this, variable) ||
          (variable->Role == ROLE_TARGET && !variable->IsCategorical);
  if (!any)
    return;
  ReportPrintf(this, "  %s\n\n", Heading(REPORT_SECTION_CATEGORIES));
  XmlPrintf(this, "<summaryofcategories>\n");
  int rows = RowCount > 0 ? RowCount : 1;
  int cw = DigitCount(rows);
  char rowFormat[64];
  // The same layout as in WriteCategorySummary but with the newline included, because nothing
  // follows the category text here.
  snprintf(rowFormat, sizeof(rowFormat), "    %%%dd  %%6.2lf%%%%  %%s\n", cw);
  char text[CategoryTextLength + 40];
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Role == ROLE_TARGET && !variable->IsCategorical)
    {
      ReportPrintf(this, "%s  (No target variable: Category information not available)\n",
                   variable->Name);
      continue;
    }
    if (!ShowsCategories(this, variable))
      continue;
    ReportPrintf(this, "%s\n", variable->Name);
    XmlPrintf(this, "<variable>");
    XmlPrintf(this, "<name>%s</name>\n", variable->Name);
    CategoryTexts texts(this, variable);
    int counted = 0;
    for (int i = 0; i < texts.count; i++)
    {
      CategoryEntry* entry = variable->GetCategoryEntry(texts.order[i]);
      int count = entry ? entry->RowCount : 0;
      counted += count;
      // Text takes the position i and does its own translation, whereas the entry lookup above
      // needs the translated index.
      texts.Text(i, text, sizeof(text));
      double percent = 100.0 * count / rows;
      ReportPrintf(this, rowFormat, count, percent, text);
      XmlPrintf(this, "<category>");
      XmlPrintf(this, "<number>%d</number>", i + 1);
      if (variable->IsCategorical)
        XmlPrintf(this, "<categoryname>%s</categoryname>", text);
      else
        XmlPrintf(this, "<minvalue>%lf</minvalue><maxvalue>%lf</maxvalue>",
                  entry ? entry->Value : 0.0, entry ? entry->RangeHigh : 0.0);
      XmlPrintf(this, "<percent>%lf</percent>", percent);
      XmlPrintf(this, "</category>\n");
    }
    // The categories must have been summed up before this line: what remains of the row count is
    // shown as missing. It goes to the report but not to the XML.
    if (counted < RowCount)
      ReportPrintf(this, rowFormat, RowCount - counted, 100.0 * (RowCount - counted) / rows,
                   "(missing)");
    XmlPrintf(this, "</variable>\n");
  }
  XmlPrintf(this, "</summaryofcategories>\n");
}

// Lists the continuous predictors and a continuous target, one line each. The first pass finds the
// longest name and also tells whether there is anything to list: a width of 0 ends the section
// before its heading is written.
void ProjectClass::WriteContinuousStatistics()
{
  int width = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (!variable->IsCategorical && (variable->IsPredictor() || variable == TargetVariable))
      width = width > static_cast<int>(strlen(variable->Name))
                  ? width
                  : static_cast<int>(strlen(variable->Name));
  if (width == 0)
    return;
  if (width < 8)
    width = 8;
  // The deviations may not have been worked out yet, and the last column reads them, so this has
  // to come before the table.
  if (!StdDevsComputed)
    ComputePredictorStdDevs(false, true, false);
  ReportPrintf(this, "\n\n%s\n\n", Heading(REPORT_SECTION_CONTINUOUS_VARIABLES));
  ReportPrintfCentered(this, width, "Variable");
  ReportPrintf(this, "  # Rows     Minimum       Maximum         Mean       Std. Dev.\n");
  ReportRepeat(this, width, "-");
  ReportPrintf(this, " -------- ------------- ------------- ------------- -------------\n");
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->IsCategorical || (!variable->IsPredictor() && variable != TargetVariable))
      continue;
    ReportPrintfRight(this, width, "%s", variable->Name);
    // Shows the rows that have a value for this variable, so 200 rows with 15 missing print as
    // 185.
    ReportPrintf(this, " %8d", RowCount - variable->MissingRows);
    WriteStatistic(this, variable->RangeLow);
    WriteStatistic(this, variable->RangeHigh);
    WriteStatistic(this, variable->Mean);
    WriteStatistic(this, variable->StdDev);
    ReportPrintf(this, "\n");
  }
}

// Makes two passes over the rows of the set, one for the mean and one for the squared deviations
// from it. The variance is divided by the weight sum, not by one less. Values 2 and 6 with weights
// 3 and 1 give a mean of 12 / 4 = 3 and a variance of (3 * 1 + 1 * 9) / 4 = 3.
void ProjectClass::ComputeWeightedMeanAndVariance(int column, BitSet* rows, double* mean,
                                                  double* variance)
{
  double weightSum = 0.0, valueSum = 0.0;
  // Starting from -1 makes the search begin at row 0, and a negative result ends the walk. With an
  // empty set both results are 0, because the divisor falls back to 1.
  for (int row = rows->NextSetBit(-1); row >= 0; row = rows->NextSetBit(row))
  {
    double value = GetDataValue(row, column);
    if (value == MissingValueCode)
      continue;
    double weight = GetCategoryRowWeight(row);
    weightSum += weight;
    valueSum += weight * value;
  }
  *mean = valueSum / (weightSum > 0.0 ? weightSum : 1.0);
  double squares = 0.0;
  for (int row = rows->NextSetBit(-1); row >= 0; row = rows->NextSetBit(row))
  {
    // The same rows must be skipped as in the first pass, or the squares would not match the
    // weight sum they are divided by.
    double value = GetDataValue(row, column);
    if (value == MissingValueCode)
      continue;
    double deviation = value - *mean;
    squares += GetCategoryRowWeight(row) * deviation * deviation;
  }
  *variance = squares / (weightSum > 0.0 ? weightSum : 1.0);
}
