// The charts of the ROC dialog on the breast-cancer tree against scikit-learn
// and numpy on rpart's probabilities of the same tree (fixtures
// breast_cancer_scores.R, breast_cancer_rates.py), the dialogs' tables,
// buttons and texts, and the focus-category charts' missing values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "charts/model/ChartClass.h"
#include "charts/model/ChartDialogTables.h"
#include "charts/model/RowResults.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelSettings.h"
#include "project/ModelSizeTable.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/VarClass.h"
#include "tests/charts/ExampleTree.h"
#include "tests/foundation/ScratchFolder.h"

namespace
{
struct Reference
{
  double auc = 0;
  std::set<std::pair<double, double>> roc;
  std::map<double, std::vector<double>> rates; // threshold -> sens spec ppv npv fpr fnr
  std::vector<double> scores;
  std::set<std::pair<double, double>> bins;
  double average = 0, root = 0;
};

double Rounded(double v) { return std::round(v * 1e8) / 1e8; }

Reference ReadReference()
{
  Reference r;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/breast_cancer_rates.txt");
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    double a, b, c;
    if (kind == "auc")
      fields >> r.auc;
    else if (kind == "roc" && fields >> a >> b)
      r.roc.insert({Rounded(a), Rounded(b)});
    else if (kind == "rate" && fields >> a)
    {
      std::vector<double> values(6);
      for (double& v : values)
        fields >> v;
      r.rates[Rounded(a)] = values;
    }
    else if (kind == "score" && fields >> a)
      r.scores.push_back(a);
    else if (kind == "bin" && fields >> a >> b >> c)
      r.bins.insert({Rounded(a), Rounded(b)});
    else if (kind == "error")
      fields >> r.average >> r.root;
  }
  return r;
}

std::unique_ptr<ChartClass> DrawCode(ProjectClass* project, int code)
{
  ChartRequest request;
  request.Code = code;
  request.Project = project;
  request.Width = 850;
  request.Thresholds = ThresholdTableForDialog(project);
  auto chart = std::make_unique<ChartClass>();
  EXPECT_NE(request.Thresholds, nullptr);
  EXPECT_TRUE(chart->Draw(&request)) << code << " " << chart->FailureText;
  return chart;
}
} // namespace

// The ROC of malignant: points and AUC equal scikit-learn's; every rate
// chart's series equal numpy's rates at each threshold of the table.
TEST(RateCharts, ExampleTreeAgreesWithScikitLearnAndNumpy)
{
  ExampleTree tree;
  ASSERT_GE(tree.Focus, 0);
  ASSERT_NE(tree.Project.TrainingProbabilities, nullptr);
  Reference reference = ReadReference();
  ASSERT_FALSE(reference.rates.empty());

  auto roc = DrawCode(&tree.Project, Roc);
  std::set<std::pair<double, double>> drawn;
  for (const auto& point : roc->SeriesPoints[0])
    drawn.insert({Rounded(point.first), Rounded(point.second)});
  EXPECT_EQ(drawn, reference.roc);
  char auc[40];
  snprintf(auc, sizeof auc, "%7.5lf", reference.auc);
  EXPECT_EQ(roc->TableTexts, (std::vector<std::string>{"Area under ROC (AUC)", auc}));

  struct Case
  {
    int code;
    std::vector<int> columns; // reference columns of the series; -1 the root of the product of the first two
    std::vector<std::string> legend;
    const char* title;
  } cases[] = {
      {SensitivitySpecificity, {0, 1, -1}, {"Sensitivity", "Specificity", "Geom. mean"},
       "Sensitivity and Specificity vs. Probability Threshold"},
      {PredictiveValues, {2, 3, -1}, {"PPV", "NPV", "Geom. mean"},
       "Positive and Negative Predictive Value vs. Probability Threshold"},
      {TprFpr, {0, 4}, {"TPR", "FPR"}, "True and False Positive Rate vs. Probability Threshold"},
      {TnrFnr, {1, 5}, {"TNR", "FNR"}, "True and False Negative Rate vs. Probability Threshold"},
      {TprTnr, {0, 1, -1}, {"TPR", "TNR", "Mean"},
       "True Positive and True Negative Rate vs. Probability Threshold"},
  };
  for (const Case& c : cases)
  {
    auto chart = DrawCode(&tree.Project, c.code);
    EXPECT_EQ(chart->Title, c.title);
    EXPECT_EQ(chart->XAxisTitle, "Threshold Probability for diagnosis = malignant");
    EXPECT_EQ(chart->TableTexts, c.legend);
    ASSERT_EQ(chart->SeriesPoints.size(), c.columns.size()) << c.code;
    std::set<double> thresholds;
    for (size_t s = 0; s < c.columns.size(); s++)
      for (const auto& point : chart->SeriesPoints[s])
      {
        auto found = reference.rates.find(Rounded(point.first));
        ASSERT_NE(found, reference.rates.end()) << c.code << " threshold " << point.first;
        const std::vector<double>& r = found->second;
        const int k = c.columns[s];
        const double expected =
            k >= 0 ? r[k] : std::sqrt(r[c.columns[0]] * r[c.columns[1]]);
        EXPECT_NEAR(point.second, expected, 1e-9) << c.code << " series " << s << " at " << point.first;
        thresholds.insert(Rounded(point.first));
      }
    EXPECT_EQ(thresholds.size(), reference.rates.size()) << c.code;
  }

  // The balance chart of benign: green still shows malignant's loss, so the
  // two loss curves change places.
  ASSERT_EQ(tree.Project.LiftGainCategory, tree.Focus);
  tree.Project.RocChartCategory = 1 - tree.Focus;
  auto balance = DrawCode(&tree.Project, Balance);
  EXPECT_EQ(balance->Title, "Green: diagnosis = malignant,   Blue: diagnosis = benign,  Red: Total Error");
  EXPECT_EQ(balance->XAxisTitle, "Threshold Probability for diagnosis = benign");
  ThresholdTable* benign = ThresholdTableForDialog(&tree.Project);
  ASSERT_NE(benign, nullptr);
  ASSERT_EQ(balance->SeriesPoints[0].size(), static_cast<size_t>(benign->rowCount));
  for (int i = 0; i < benign->rowCount; i++)
  {
    EXPECT_EQ(balance->SeriesPoints[0][i].second, benign->rows[i].otherLoss);
    EXPECT_EQ(balance->SeriesPoints[1][i].second, benign->rows[i].loss);
  }
  benign->Free();
  delete benign;
}

// The tree that 10-fold cross-validation prunes to 6 terminal nodes: its
// ROC box shows scikit-learn's AUC of rpart's tree pruned to the same size
// (fixtures/breast_cancer_pruned.R, .py), through the ROC dialog's table.
TEST(RateCharts, PrunedBreastCancerTreeAgreesWithScikitLearn)
{
  ExampleTree tree;
  tree.Project.TreeValidationMethod = 2;
  ASSERT_EQ(tree.Project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(tree.Project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_EQ(tree.Project.SelectedModelSize, 6);
  tree.Project.RocChartCategory = tree.Focus;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/breast_cancer_pruned.txt");
  std::string kind;
  double auc = 0, fpr, tpr;
  in >> kind >> auc;
  std::set<std::pair<double, double>> expected;
  while (in >> kind >> fpr >> tpr)
    expected.insert({Rounded(fpr), Rounded(tpr)});
  auto roc = DrawCode(&tree.Project, Roc);
  std::set<std::pair<double, double>> drawn;
  for (const auto& point : roc->SeriesPoints[0])
    drawn.insert({Rounded(point.first), Rounded(point.second)});
  EXPECT_EQ(drawn, expected);
  char text[40];
  snprintf(text, sizeof text, "%7.5lf", auc);
  EXPECT_STREQ(text, "0.98381");
  EXPECT_EQ(roc->TableTexts, (std::vector<std::string>{"Area under ROC (AUC)", text}));
}

// The calibration chart of made-up probabilities: one point per filled bin
// at numpy's (mean probability, share), the corner points where the end
// bins do not reach them, and numpy's weighted errors in the box.
TEST(RateCharts, CalibrationAgreesWithNumpy)
{
  ExampleTree tree;
  Reference reference = ReadReference();
  ProjectClass& project = tree.Project;
  ASSERT_EQ(reference.scores.size(), static_cast<size_t>(project.RowCount));
  for (int row = 0; row < project.RowCount; row++)
    project.TrainingProbabilities[row] = reference.scores[row];
  project.RocChartType = 3;
  ASSERT_EQ(RocChartCode(project.RocChartType), Calibration);
  auto chart = DrawCode(&project, Calibration);
  EXPECT_EQ(chart->Title, "Probability Calibration for diagnosis = malignant");
  const auto& curve = chart->SeriesPoints[0];
  ASSERT_EQ(curve.size(), reference.bins.size() + 2);
  EXPECT_EQ(curve.front(), std::make_pair(0.0, 0.0)); // the first bin's mean is above 0.001
  EXPECT_EQ(curve.back(), std::make_pair(1.0, 1.0));  // the last bin's is below 0.999
  std::set<std::pair<double, double>> bins;
  for (size_t i = 1; i + 1 < curve.size(); i++)
    bins.insert({Rounded(curve[i].first), Rounded(curve[i].second)});
  EXPECT_EQ(bins, reference.bins);
  char average[40], root[40];
  snprintf(average, sizeof average, "%.4lf", reference.average);
  snprintf(root, sizeof root, "%.4lf", reference.root);
  EXPECT_EQ(chart->TableTexts, (std::vector<std::string>{"Weighted Probability Error", "Average", average,
                                                          "Average squared", root}));
}

// The dialogs: chart codes and titles, the tables of each data choice, the
// buttons' rules, the bins box and the texts when no table can be made.
TEST(ChartDialogs, TablesButtonsAndTexts)
{
  ExampleTree tree;
  ProjectClass& project = tree.Project;
  const int codes[] = {Roc, Threshold, Balance, Calibration, SensitivitySpecificity, PredictiveValues,
                       TprFpr, TnrFnr, TprTnr, Balance};
  for (int type = 0; type <= 9; type++)
    EXPECT_EQ(RocChartCode(type), codes[type]) << type;
  EXPECT_STREQ(RocWindowTitle(2), "Balance Chart");
  EXPECT_STREQ(RocWindowTitle(12), "Balance Chart");
  EXPECT_STREQ(RocWindowTitle(0), "Receiver Operating Characteristic (ROC) Chart");

  // Without validation "Test" cannot be chosen; a stored choice is reset.
  project.LiftGainChartTestData = true;
  project.RocChartTestData = true;
  ChartDialogButtons lift = RefreshLiftGainButtons(&project);
  EXPECT_TRUE(lift.trainingEnabled);
  EXPECT_FALSE(lift.testEnabled);
  EXPECT_FALSE(lift.testChecked);
  EXPECT_FALSE(project.LiftGainChartTestData);
  ChartDialogButtons roc = RefreshRocButtons(&project);
  EXPECT_FALSE(roc.testEnabled);
  EXPECT_FALSE(project.RocChartTestData);
  project.RocChartType = 2;
  EXPECT_EQ(RefreshRocButtons(&project).checkedType, 2);
  EXPECT_TRUE(RefreshRocButtons(&project).thresholdEnabled);

  struct Bins
  {
    const char* text;
    int bins;
  } binTexts[] = {{"2", 5}, {"", 5}, {"x12", 5}, {"12", 12}, {"30 bins", 30}};
  for (const Bins& b : binTexts)
    EXPECT_EQ(ReadBinsText(b.text), b.bins) << b.text;

  // The lift-and-gain table of malignant in 20 bins of the training rows;
  // the preview draws it at the pane's size.
  project.LiftGainChartCategory = tree.Focus;
  LiftGainTable* table = LiftGainTableForDialog(&project);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->category, tree.Focus);
  EXPECT_NEAR(table->rows[table->binCount - 1].cumulativeGain, 1.0, 1e-12);
  table->Free();
  delete table;
  std::unique_ptr<ChartClass> preview(MakePreviewChart(&project, false, 200, 300));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->ChartWidth, 300);
  EXPECT_EQ(preview->Title, "Gain for diagnosis = malignant");
  project.RocChartType = 0;
  preview.reset(MakePreviewChart(&project, true, 200, 300));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Title, "ROC for diagnosis = malignant");

  EXPECT_TRUE(ChartDialogHasModel(&project, true));
  EXPECT_TRUE(LiftGainCommandEnabled(&project));
  EXPECT_TRUE(RocCommandEnabled(&project));
  EXPECT_FALSE(ActualVsPredictedCommandEnabled(&project));
  EXPECT_STREQ(NoChartText(&project, true), "There are too few data rows to generate a chart");

  // A reopened project keeps the tree but not the per-row results.
  std::string saved = tree.Folder.Path("bc.kvx");
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile(saved.c_str(), message, sizeof message), 0) << message;
  ProjectClass reopened;
  ASSERT_EQ(reopened.OpenProject(saved.c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(ChartDialogHasModel(&reopened, false));
  EXPECT_EQ(LiftGainTableForDialog(&reopened), nullptr);
  EXPECT_EQ(ThresholdTableForDialog(&reopened), nullptr);
  EXPECT_EQ(MakePreviewChart(&reopened, true, 200, 300), nullptr);
  EXPECT_STREQ(NoChartText(&reopened, false), PerRowResultsMissingText);
  // The commands stay available: the per-row results are made again from
  // the data file when a chart asks for them.
  EXPECT_TRUE(RocCommandEnabled(&reopened));
  EXPECT_TRUE(LiftGainCommandEnabled(&reopened));
  std::string why;
  ASSERT_TRUE(RestoreRowResults(&reopened, &why)) << why;
  {
    ChartRequest tables;
    tables.LiftGain = LiftGainTableForDialog(&reopened);
    tables.Thresholds = ThresholdTableForDialog(&reopened);
    EXPECT_NE(tables.LiftGain, nullptr);
    EXPECT_NE(tables.Thresholds, nullptr);
  }
  // Without its data file a reopened project cannot make them: the
  // commands are unavailable and the reason is the missing results.
  ProjectClass orphan;
  ASSERT_EQ(orphan.OpenProject(saved.c_str(), nullptr, nullptr), 0);
  snprintf(orphan.DataFileName, sizeof orphan.DataFileName, "%s", tree.Folder.Path("gone.csv").c_str());
  EXPECT_FALSE(RocCommandEnabled(&orphan));
  EXPECT_FALSE(LiftGainCommandEnabled(&orphan));
  EXPECT_FALSE(RestoreRowResults(&orphan, &why));
  EXPECT_EQ(why.rfind(PerRowResultsMissingText, 0), 0u) << why;
}

// The focus-category charts leave out values that were not computed (the
// missing-value code), from the points and from the minimum's line.
namespace
{
// The cut-offs of a probability-binned lift/gain table worked out from the
// rows' probabilities of the table's category: the rows ranked by it,
// highest first, each bin taking rows (weight 1 each) until it holds its
// share of all rows; a bin's cut-off is its last row's probability, the
// last bin's 0.
std::vector<double> HandCutoffs(const ProjectClass& project, int bins)
{
  std::vector<double> ranked;
  for (int row = project.RunRows.NextSetBit(-1); row >= 0; row = project.RunRows.NextSetBit(row))
    ranked.push_back(project.TrainingProbabilities[row]);
  std::sort(ranked.rbegin(), ranked.rend());
  const double share = static_cast<double>(ranked.size()) / bins;
  std::vector<double> cutoffs;
  size_t next = 0;
  double cutoff = 1.0;
  for (int b = 0; b < bins; b++)
  {
    for (double weight = 0; next < ranked.size() && weight < share; weight++)
      cutoff = ranked[next++];
    cutoffs.push_back(b + 1 < bins ? cutoff : 0.0);
  }
  return cutoffs;
}

void ExpectDialogCutoffs(ProjectClass& project, int category)
{
  project.LiftGainChartCategory = category;
  project.LiftGainChartBins = 10;
  project.LiftGainChartTestData = false;
  ASSERT_EQ(project.LiftGainCategory, category);
  ASSERT_NE(project.TrainingProbabilities, nullptr);
  LiftGainTable* table = LiftGainTableForDialog(&project);
  ASSERT_NE(table, nullptr);
  const std::vector<double> expected = HandCutoffs(project, 10);
  ASSERT_EQ(table->binCount, 10);
  for (int b = 0; b < 10; b++)
    EXPECT_EQ(table->rows[b].cutoffProbability, expected[b]) << "bin " << b;
  EXPECT_GT(table->rows[0].cutoffProbability, 0.5);
  table->Free();
  delete table;
}

// Saves the project, opens the file into reopened and makes its per-row
// results again, as a chart dialog does.
void ReopenWithRowResults(ProjectClass& project, const std::string& path, ProjectClass* reopened)
{
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof message), 0) << message;
  ASSERT_EQ(reopened->OpenProject(path.c_str(), nullptr, nullptr), 0);
  std::string why;
  ASSERT_TRUE(RestoreRowResults(reopened, &why)) << why;
}
} // namespace

// The lift/gain dialog's table of a two-category target gives each bin the
// probability of its last row as the cut-off, for a single tree, a
// TreeBoost series and a forest, trained and (where the rows' results can
// be made again) reopened from the project file.
TEST(ChartDialogs, LiftGainCutoffsOfTreesAndForests)
{
  ExampleTree tree;
  ProjectClass& project = tree.Project;
  ASSERT_GE(tree.Focus, 0);
  const struct
  {
    int type;
    bool reopens;
  } cases[] = {{MODEL_SINGLE_TREE, true}, {MODEL_TREEBOOST, true}, {MODEL_FOREST, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.type);
    project.ModelType = c.type;
    project.BoostMaxTrees = 30;
    project.BoostValidationMethod = 1;
    project.ForestTreeCount = 30;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ExpectDialogCutoffs(project, tree.Focus);
    if (!c.reopens)
      continue;
    ProjectClass reopened;
    ASSERT_NO_FATAL_FAILURE(ReopenWithRowResults(project, tree.Folder.Path("cutoffs.kvx"), &reopened));
    ExpectDialogCutoffs(reopened, tree.Focus);
  }
}

// A reopened project's lift/gain and ROC dialogs offer "Test" again where
// the build held rows out: the same rows are chosen again from the data
// file and predicted as the run predicted them. A cross-validated model's
// test results cannot come back, and the dialogs say why.
TEST(ChartDialogs, ReopenedProjectsGetTheirTestResultsBack)
{
  ExampleTree tree;
  ProjectClass& project = tree.Project;
  const struct
  {
    int type;
    const char* method;  // the type's validation method setting
    const char* percent; // and its percent
    int code;            // the method chosen
    bool comesBack;      // the test results are made again
  } cases[] = {
      {MODEL_SINGLE_TREE, "TreeValidationMethod", "TreeValidationPercent", 3, true},
      {MODEL_TREEBOOST, "BoostValidationMethod", "BoostValidationPercent", 3, true},
      {MODEL_LDA, "LdaValidationMethod", "LdaValidationPercent", 3, true},
      {MODEL_SINGLE_TREE, "TreeValidationMethod", "TreeValidationPercent", 2, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.code));
    project.ModelType = c.type;
    project.BoostMaxTrees = 30;
    ASSERT_TRUE(SetSettingNumber(&project, FindSettingByName(c.method), c.code));
    ASSERT_TRUE(SetSettingNumber(&project, FindSettingByName(c.percent), 30));
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ASSERT_TRUE(project.HasValidationPredictions());
    const BitSet held = project.ValidationRows;
    std::vector<double> predictions, probabilities;
    for (int r = held.NextSetBit(-1); r >= 0; r = held.NextSetBit(r))
    {
      predictions.push_back(project.ValidationPredictions[r]);
      probabilities.push_back(project.ValidationProbabilities[r]);
    }
    ASSERT_GE(predictions.size(), 10u);
    EXPECT_TRUE(RefreshLiftGainButtons(&project).testEnabled);

    ProjectClass reopened;
    ASSERT_NO_FATAL_FAILURE(ReopenWithRowResults(project, tree.Folder.Path("held.kvx"), &reopened));
    EXPECT_EQ(RefreshLiftGainButtons(&reopened).testEnabled, c.comesBack);
    EXPECT_EQ(RefreshRocButtons(&reopened).testEnabled, c.comesBack);
    if (!c.comesBack)
    {
      ASSERT_NE(MissingTestResultsText(&reopened), nullptr);
      EXPECT_NE(std::string(MissingTestResultsText(&reopened)).find("cross-validated"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(MissingTestResultsText(&reopened), nullptr);
    size_t i = 0;
    for (int r = held.NextSetBit(-1); r >= 0; r = held.NextSetBit(r), i++)
    {
      ASSERT_TRUE(reopened.ValidationRows.TestBit(r)) << "row " << r;
      EXPECT_EQ(reopened.ValidationPredictions[r], predictions[i]) << "row " << r;
      EXPECT_NEAR(reopened.ValidationProbabilities[r], probabilities[i], 1e-12) << "row " << r;
    }
    EXPECT_EQ(reopened.ValidationRows.CountSetBits(0, -1), held.CountSetBits(0, -1));
  }
}

TEST(FocusCharts, LeaveOutMissingValues)
{
  ExampleTree tree;
  ProjectClass& project = tree.Project;
  project.TreeValidationMethod = 2; // the table comes from the cross-validated pruning
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_GT(project.ModelSizeRowCount, 4);
  project.ChartFocusCategory = tree.Focus;
  ModelSizeRow* rows = project.ModelSizeRows;
  const double missing = project.MissingValueCode;
  // Row 2 lost its training impurity; it would have been the smallest.
  rows[2].trainingFocusImpurity = missing;
  ChartRequest request;
  request.Code = FocusImpurity;
  request.Project = &project;
  request.Width = 850;
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  const auto& points = chart.SeriesPoints[0];
  EXPECT_EQ(points.size(), static_cast<size_t>(project.ModelSizeRowCount - 3));
  double smallest = 1e300;
  for (const auto& point : points)
  {
    EXPECT_NE(point.second, missing);
    smallest = std::min(smallest, point.second);
  }
  // Without smoothing the line stands at a size of the smallest value drawn.
  std::set<double> smallestSizes;
  for (const auto& point : points)
    if (point.second == smallest)
      smallestSizes.insert(point.first);
  ASSERT_FALSE(chart.ReferenceLines.empty());
  EXPECT_EQ(smallestSizes.count(chart.ReferenceLines[0]), 1u);
}

#ifdef KAVEX_CHART_PROGRAM
// kavex-chart draws every result chart of a saved tree headless (the
// per-row results made again from the data file), the same bytes on a
// second run; the iris tree's three species and the breast-cancer tree's
// two.
TEST(RateCharts, ChartProgramDrawsTheResultCharts)
{
  for (bool iris : {false, true})
  {
    ExampleTree tree = iris ? ExampleTree("iris.csv", "species", "versicolor") : ExampleTree();
    tree.Project.TreeValidationMethod = 2;
    tree.Project.ChartFocusCategory = tree.Focus;
    ASSERT_EQ(tree.Project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(tree.Project.RunAnalysis(), RESULT_SUCCESS);
    char message[400] = "";
    ASSERT_EQ(tree.Project.SaveProjectFile(tree.Folder.Path("bc.kvx").c_str(), message, sizeof message), 0)
        << message;
    auto run = [&](const std::string& arguments) {
      std::string command = "cd '" + tree.Folder.folder + "' && '" KAVEX_CHART_PROGRAM "' " + arguments +
                            " > out.txt 2> err.txt";
      int status = std::system(command.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Every code once between the two trees; one of each renderer twice.
    const std::vector<int> codes = iris ? std::vector<int>{2, 3, 4, 5, 6, 15}
                                        : std::vector<int>{1, 7, 8, 9, 16, 17, 19, 20, 21};
    for (int code : codes)
    {
      const std::string first = "a" + std::to_string(code) + ".png", second = "b" + std::to_string(code) + ".png";
      const std::string category = " -category=" + std::to_string(tree.Focus);
      ASSERT_EQ(run("bc.kvx " + std::to_string(code) + " " + first + category + " -width=600"), 0)
          << code << ": " << ScratchFolder::ReadFile(tree.Folder.Path("err.txt"));
      const std::string bytes = ScratchFolder::ReadFile(tree.Folder.Path(first));
      EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0) << code;
      if (code == LiftGain || code == Calibration || code == Roc || code == SensitivitySpecificity)
      {
        ASSERT_EQ(run("bc.kvx " + std::to_string(code) + " " + second + category + " -width=600"), 0) << code;
        EXPECT_EQ(bytes, ScratchFolder::ReadFile(tree.Folder.Path(second))) << code;
      }
      if (code == Roc || code == Calibration || code == TprTnr)
      {
        // The same chart of the analysis's own per-row results, byte for byte.
        tree.Project.RocChartCategory = tree.Focus;
        ChartRequest request;
        request.Code = code;
        request.Project = &tree.Project;
        request.Width = 600;
        request.Height = 700;
        request.Thresholds = ThresholdTableForDialog(&tree.Project);
        ChartClass chart;
        ASSERT_TRUE(chart.Draw(&request)) << code;
        ASSERT_EQ(chart.StoreAsPng(tree.Folder.Path("own.png").c_str()), 0);
        EXPECT_EQ(bytes, ScratchFolder::ReadFile(tree.Folder.Path("own.png"))) << code;
      }
    }
    // The category asked for is the one drawn; a code past 21 is no chart.
    for (int code : {Roc, Calibration})
    {
      const std::string c = std::to_string(code);
      ASSERT_EQ(run("bc.kvx " + c + " c0.png -category=0 -width=600"), 0)
          << ScratchFolder::ReadFile(tree.Folder.Path("err.txt"));
      ASSERT_EQ(run("bc.kvx " + c + " c2.png -category=2 -width=600"), iris ? 0 : 1);
      ASSERT_EQ(run("bc.kvx " + c + " c1.png -category=1 -width=600"), 0);
      EXPECT_NE(ScratchFolder::ReadFile(tree.Folder.Path("c0.png")),
                ScratchFolder::ReadFile(tree.Folder.Path("c1.png")))
          << code;
    }
    EXPECT_EQ(run("bc.kvx 22 none.png"), 1);
    EXPECT_NE(ScratchFolder::ReadFile(tree.Folder.Path("err.txt")).find("there is no chart 22"),
              std::string::npos);
    EXPECT_EQ(ScratchFolder::ReadFile(tree.Folder.Path("none.png")), "");
  }
}
#endif
