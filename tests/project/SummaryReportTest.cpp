/*
 * Compares the project's text reports with complete expected strings, so a changed word, blank or
 * column width fails a test. Each test fills a tiny project from literal columns and rows, sets
 * the fields the writer reads and takes the report back with plain line feeds. The parameter
 * section is checked by a table of cases, one per model type, run through ModelLines. The last
 * test checks numbers instead of text: the weighted mean and variance that skip missing cells.
 */
#include <gtest/gtest.h>

#include <string>

#include "RunTestSupport.h"
#include "project/ProjectClass.h"

namespace
{

// Lines of the project parameters between the predictor count and the
// closing empty line.
std::string ModelLines(void (*setup)(ProjectClass&))
{
  ProjectClass project;
  FillProject(project,
              {{"Y", ROLE_TARGET, true}, {"X", ROLE_PREDICTOR, false}, {"Z", ROLE_PREDICTOR, false}},
              {{"a", "1", "2"}, {"b", "2", "3"}});
  // The variable list follows the column order, so its head is Y, Next is X and Next->Next is Z.
  // The cases rely on this order.
  project.TargetVariable = project.Variables;
  project.TargetIsCategorical = true;
  // Runs after the common fields are set, so a case can override them; what it leaves alone prints
  // the project's defaults.
  setup(project);
  project.WriteProjectParameters();
  std::string report = ReportWithoutCr(project);
  // Holds the count of 2, so a wrong number of predictors also fails to match.
  std::string marker = "Number of predictor variables: 2\n";
  size_t start = report.find(marker);
  // Without the marker the whole report is returned, and the failed comparison then shows what was
  // written.
  return start == std::string::npos ? report : report.substr(start + marker.size());
}

} // namespace

// Each case sets only the fields whose lines it wants to see change. The cases also pin which
// lines a model type leaves out, such as the priors line for logistic regression.
TEST(SummaryReport, ProjectParametersFollowTheModelType)
{
  struct Case
  {
    const char* name;
    // The lambdas below capture nothing, which is what lets them convert to this plain function
    // pointer.
    void (*setup)(ProjectClass&);
    const char* lines;
  } cases[] = {
      {"forest, median values",
       [](ProjectClass& p) {
         p.ModelType = MODEL_FOREST;
         p.ForestMissingValues = 2;
         // X now weighs 2.0 and Z keeps its default, which is enough to turn "Equal" into
         // "Variables have different weights".
         p.Variables->Next->VariableWeight = 2.0;
       },
       "Type of model: Decision Tree Forest\nMaximum trees in Decision Tree Forest: 200\n"
       "Maximum splitting levels: 50\nType of analysis: Classification\n"
       "Category weights (priors): Data file distribution\n"
       "Misclassification costs: Equal (unitary)\n"
       "Variable weights: Variables have different weights\nMinimum size node to split: 2\n"
       "Max. categories for continuous predictors: 1000\nUse median value for missing values\n"
       "Always compute surrogate splitters: No\nTree validation method: Out of Bag (OOB)\n\n"},
      {"TreeBoost, resolved method",
       [](ProjectClass& p) {
         p.ModelType = MODEL_TREEBOOST;
         // Method 7 is reported as cross validation, with the fold count on a line of its own.
         p.BoostValidationMethod = 7;
         // Adds the line with the limit of 32 terminal nodes; the forest case, which does not set
         // it, has no such line.
         p.BoostLimitNodes = 1;
         // Mode 3 replaces the "Equal (unitary)" text by the probability threshold in use.
         p.MisclassificationMode = 3;
       },
       "Type of model: TreeBoost series of trees\nMaximum trees in TreeBoost series: 400\n"
       "Maximum splitting levels: 5\nMaximum terminal nodes in each tree: 32\n"
       "Type of analysis: Classification\nCategory weights (priors): Data file distribution\n"
       "Misclassification costs: Probability threshold = 0.500000\nVariable weights: Equal\n"
       "Minimum size node to split: 10\nMax. categories for continuous predictors: 1000\n"
       "Validation method: Cross validation\nNumber of cross-validation folds: 4\n"
       "Tree pruning criterion: Minimum absolute error\n\n"},
      {"perceptron, own priors",
       [](ProjectClass& p) {
         p.ModelType = MODEL_MLP;
         // The report counts the input and output layers too: 2 hidden layers print as 4. Each
         // hidden layer gets its own line, the first with a search range and the second with a
         // fixed size.
         p.MlpHiddenLayers = 2;
         p.MlpOutputActivation = 3;
         // Value 4 selects the mix of equal and data priors, where the other cases print the data
         // file distribution.
         p.MlpPriors = 4;
         p.MlpValidationMethod = 3;
       },
       "Type of model: Multilayer Perceptron Neural Network (MLP)\nNumber of layers: 4 (2 hidden)\n"
       "Hidden layer 1 neurons: Search from 2 to 20\nHidden layer 2 neurons: 4\n"
       "Hidden layer activation function: Logistic\nOutput layer activation function: Softmax\n"
       "Type of analysis: Classification\n"
       "Category weights (priors): Mix (average equal and data distribution)\n"
       "Misclassification costs: Equal (unitary)\nValidation method: Random sampling (20%)\n\n"},
      {"logistic, no priors line",
       [](ProjectClass& p) {
         p.ModelType = MODEL_LOGISTIC;
         p.LogisticValidationMethod = 5;
       },
       "Type of model: Logistic regression\nType of analysis: Classification\n"
       "Misclassification costs: Equal (unitary)\nValidation method: Leave one out (LOO)\n\n"},
      {"single tree, fixed size",
       [](ProjectClass& p) {
         p.ModelType = MODEL_SINGLE_TREE;
         // Method 4 prunes to a fixed size, so the line names the 20 terminal nodes and no folds
         // or sample share.
         p.TreeValidationMethod = 4;
         p.SplitCriterion = 3;
         // The forced split on Z adds no line between the predictor count and the end of the
         // section.
         p.Variables->Next->Next->ForcedInitialSplit = true;
       },
       "Type of model: Single tree\nMaximum splitting levels: 10\n"
       "Type of analysis: Classification\nSplitting algorithm: Entropy\n"
       "Category weights (priors): Data file distribution\n"
       "Misclassification costs: Equal (unitary)\nVariable weights: Equal\n"
       "Minimum size node to split: 10\nMinimum rows allowed in a node: 5\n"
       "Max. categories for continuous predictors: 1000\n"
       "Tree pruning and validation method: Prune to 20 terminal nodes\n\n"},
      {"correlation analysis",
       [](ProjectClass& p) {
         // This analysis has no target settings to report, so the model, priors, costs and
         // validation lines all drop out.
         p.ModelType = MODEL_CORRELATION;
         p.PcaExtractionMethod = 3;
       },
       "Type of analysis: Correlation & Maximum Likelihood Factor Analysis\n\n"},
  };
  // The case name is printed on a failure, since all cases share this one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(ModelLines(c.setup), c.lines) << c.name;

}

// Covers the two remarks at the end of a line: one category means a constant, and no category with
// every row missing means an empty variable. Continuous variables leave the category column blank.
TEST(SummaryReport, VariableSummaryMarksConstantAndEmptyVariables)
{
  ProjectClass project;
  FillProject(project,
              {{"Target", ROLE_TARGET, false},
               {"Same", ROLE_PREDICTOR, true},
               {"Empty", ROLE_PREDICTOR, true},
               {"AVeryLongVariableName", ROLE_UNUSED, false}},
              {{"1", "k", "", "5"}, {"2", "k", "", ""}});
  project.TargetVariable = project.Variables;
  project.Variables->MissingRows = 0;
  // The summary prints this stored count and does not look at the cells: the last variable has an
  // empty cell in its second row and still shows 0.
  project.Variables->Next->Next->MissingRows = 2;
  project.WriteVariableSummary();
  EXPECT_EQ(ReportWithoutCr(project),
            "  ============  Summary of Variables  ============\n\n"
            "Number        Variable           Class       Type      Missing rows  Categories\n"
            "------  ---------------------  ---------  -----------  ------------  ----------\n"
            "    1   Target                 Target     Continuous           0     \n"
            "    2   Same                   Predictor  Categorical          0           1 <-- "
            "Constant value\n"
            "    3   Empty                  Predictor  Categorical          2           0 <-- All "
            "values missing\n"
            "    4   AVeryLongVariableName  Unused     Continuous           0     \n\n");
}

// The form depends on the size of the number: 1e-12 prints as 0.00000, 5e-4 and 1234567 switch to
// an exponent, and the missing value code becomes a lone point. The categorical target gets no
// line.
TEST(SummaryReport, ContinuousStatisticsChooseTheirNumberForm)
{
  ProjectClass project;
  FillProject(project, {{"Y", ROLE_TARGET, true}, {"Tiny", ROLE_PREDICTOR, false}},
              {{"a", "0"}, {"b", ""}});
  project.TargetVariable = project.Variables;
  VarClass* tiny = project.Variables->Next;
  // The row count is what remains after the missing rows: 2 - 1 = 1.
  tiny->MissingRows = 1;
  tiny->RangeLow = 1e-12;
  tiny->RangeHigh = 5e-4;
  tiny->Mean = 1234567.0;
  tiny->StdDev = project.MissingValueCode;
  // With the flag set, the figures stored above are printed as they are, although they do not fit
  // the column's single value of 0.
  project.StdDevsComputed = 1;
  project.WriteContinuousStatistics();
  EXPECT_EQ(ReportWithoutCr(project),
            "\n\n============  Continuous Variables  ============\n\n"
            "Variable  # Rows     Minimum       Maximum         Mean       Std. Dev.\n"
            "-------- -------- ------------- ------------- ------------- -------------\n"
            "    Tiny        1       0.00000   5.00000e-04   1.23457e+06        .     \n");
}

TEST(SummaryReport, WeightedMeanAndVarianceSkipMissingValues)
{
  ProjectClass project;
  FillProject(project, {{"Y", ROLE_TARGET, false}, {"X", ROLE_PREDICTOR, false}},
              {{"1", "2"}, {"2", ""}, {"3", "4"}, {"4", "8"}});
  // Row 2 holds X = 4, so that value counts three times; the other weights stay at 1.
  project.RowWeights[2] = 3.0;
  BitSet rows(4);
  // Both ends are included. Row 1 is in the set too, but its empty X keeps it and its weight out
  // of the sums.
  rows.SetRange(0, 3);
  double mean = 0, variance = 0;
  project.ComputeWeightedMeanAndVariance(1, &rows, &mean, &variance);
  // Weights 1, 3, 1 on the values 2, 4, 8.
  EXPECT_DOUBLE_EQ(mean, (2.0 + 12.0 + 8.0) / 5.0);
  // The mean is 22 / 5 = 4.4, and the squares add up to 5.76 + 0.48 + 12.96 = 19.2. Dividing by
  // the full weight 5, not by 5 - 1, gives 3.84.
  EXPECT_DOUBLE_EQ(variance, (1 * (2 - 4.4) * (2 - 4.4) + 3 * (4 - 4.4) * (4 - 4.4) +
                              1 * (8 - 4.4) * (8 - 4.4)) / 5.0);
  BitSet none(4);
  // An empty set overwrites both results with 0 instead of leaving 4.4 and 3.84 or dividing by a
  // zero weight.
  project.ComputeWeightedMeanAndVariance(1, &none, &mean, &variance);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(variance, 0.0);
}
