// Decision tree forests run end to end from a data file: out-of-bag error
// and importance against R randomForest, the report with one and with four
// threads, hold-out rows, too few rows, a stop, save and reopen, and the
// tables of the search and report rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/trees/forest/ForestBuild.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestImportance.h"
#include "models/trees/forest/ForestPrediction.h"
#include "models/trees/forest/ForestReport.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "tests/models/trees/StoppedStatus.h"

namespace
{

// Binary mode keeps CR bytes as they are in the file. A file that cannot be opened gives an empty
// string, so a lost fixture or golden file shows up later as a mismatch, not as an error here.
std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string FixturePath(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/forest/" + name;
}

// A copy of a data file whose header marks the target (categorical when
// asked) and every other column as a predictor; at most `rows` records.
std::string WriteMarkedCopy(const ScratchFolder& folder, const std::string& source,
                            const char* target, bool categorical, int rows = -1)
{
  std::string text = ReadText(source);
  size_t end = text.find('\n');
  std::stringstream header(text.substr(0, end));
  std::string field, marked;
  while (std::getline(header, field, ','))
  {
    if (!marked.empty())
      marked += ',';
    // The marker follows the name directly: with target "type" and categorical set, a header
    // "npreg,type" becomes "npreg{P},type{TARGET,CAT}". The name must match the whole field.
    marked += field + (field == target ? (categorical ? "{TARGET,CAT}" : "{TARGET}") : "{P}");
  }
  // The body begins with the newline that ends the header, so joining it to the marked header
  // needs no separator, and the record count below can start from position 0.
  std::string body = text.substr(end);
  if (rows >= 0)
  {
    // Position 0 is the header's own newline, and each step moves to the newline that ends the
    // next record. With rows = 3 the loop stops at the end of the third record and the cut keeps
    // that newline; with rows = 0 just the header line remains. A file with fewer records runs
    // into npos and is kept whole.
    size_t at = 0;
    for (int i = 0; i < rows && at != std::string::npos; i++)
      at = body.find('\n', at + 1);
    if (at != std::string::npos)
      body = body.substr(0, at + 1);
  }
  return folder.WriteFile("data.csv", marked + body);
}

// The report with CR LF turned into LF and the clock readings replaced.
std::string StableReport(ProjectClass& project)
{
  // The text is a malloc buffer that passes to the caller, hence the free below. A null text gives
  // an empty report: the loop checks the pointer first, and free accepts null.
  char* text = project.GetReportText();
  std::string report;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      report += *p;
  free(text);
  report = std::regex_replace(
      report, std::regex("(Starting analysis at |Finished the analysis at )[^\n]*"), "$1<time>");
  // The data file lies in the scratch folder of the run, so its path is masked to let reports from
  // different folders, and the golden files, compare equal.
  report = std::regex_replace(report, std::regex("(Input data file: )[^\n]*"), "$1<data>");
  return std::regex_replace(report, std::regex("(Analysis run time: +)[^\n]*"), "$1<time>");
}

// One forest analysis.
struct ForestRun
{
  // The tests fill this struct by position, so the order of the fields is part of its use: {file,
  // target, categorical, trees, validation method, importance method}.
  std::string Source;    // data file
  const char* Target;    // target column
  bool Categorical;      // categorical target
  int Trees;             // trees
  // The tests that need hold-out rows pass 3 here and then find them in ValidationRows.
  int Method;            // forest validation method
  int Importance;        // importance method
};

// Marks the data file, fills in the settings and runs the analysis. Settings that are not assigned
// here keep what the project already holds, so a caller can prepare the project first, as the stop
// test does with its status. The thread count goes into GlobalConfig and stays there after the
// call, so every run has to set its own.
int RunForest(ProjectClass& project, const ScratchFolder& folder, const ForestRun& run,
              int threads, int rows = -1)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_FOREST;
  // The copy is named data.csv in every call, so a second run in the same folder replaces the data
  // file of the first. The path is copied into the project's fixed-size array, and the temporary
  // string lives until snprintf returns.
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           WriteMarkedCopy(folder, run.Source, run.Target, run.Categorical, rows).c_str());
  project.ForestTreeCount = run.Trees;
  project.ForestValidationMethod = run.Method;
  project.ForestImportanceMethod = run.Importance;
  // The analysis runs only on settings that passed validation; otherwise the caller gets the
  // validation's own result code.
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

// The reference figures of make_forest_fixtures.R by name.
std::map<std::string, std::vector<std::string>> ReadReference()
{
  // Each line is a name followed by words that stay text, because their form differs by entry: the
  // error entries hold a mean and a standard deviation, the importance entries hold variable=value
  // pairs. A missing file gives an empty map, which the tests notice through their size check or
  // through the correlation.
  std::map<std::string, std::vector<std::string>> figures;
  std::ifstream in(FixturePath("forest_reference.txt"));
  std::string line;
  while (std::getline(in, line))
  {
    std::stringstream words(line);
    std::string name, word;
    words >> name;
    while (words >> word)
      figures[name].push_back(word);
  }
  return figures;
}

// The last statistics row's out-of-bag figure: misclassification share or MSE.
double FinalOobError(ProjectClass& project)
{
  // The figures for n trees stand in row n - 1, so the forest needs at least one tree.
  // Misclassification is stored in percent and divided by 100 to match the shares of the
  // reference; a mean squared error is taken as it is.
  const int trees = project.Forest->TreeCount;
  const ModelSizeRow& row = project.ModelSizeRows[trees - 1];
  return project.TargetIsCategorical ? row.trainingError / 100 : row.trainingError;
}

// Spearman rank correlation: the correlation of the ranks, ties sharing
// their mean rank.
double RankCorrelation(const std::vector<double>& a, const std::vector<double>& b)
{
  // A value's rank is the number of smaller values plus the middle of its group of equals. For {3,
  // 1, 3} the value 1 gets 0 + (1 + 1) / 2 = 1, and both 3s get 1 + (2 + 1) / 2 = 2.5. The
  // pairwise count is quadratic, which is no matter for a handful of variables.
  auto ranks = [](const std::vector<double>& x) {
    std::vector<double> r(x.size());
    for (size_t i = 0; i < x.size(); i++)
    {
      double below = 0, equal = 0;
      for (size_t j = 0; j < x.size(); j++)
        below += x[j] < x[i], equal += x[j] == x[i];
      r[i] = below + (equal + 1) / 2;
    }
    return r;
  };
  std::vector<double> ra = ranks(a), rb = ranks(b);
  const double n = a.size();
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); i++)
    ma += ra[i] / n, mb += rb[i] / n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); i++)
  {
    sab += (ra[i] - ma) * (rb[i] - mb);
    saa += (ra[i] - ma) * (ra[i] - ma);
    sbb += (rb[i] - mb) * (rb[i] - mb);
  }
  // Empty input, or a vector whose values are all equal, makes this 0 / 0. The resulting NaN fails
  // the caller's EXPECT_GE, so a missing reference entry cannot pass as a good correlation.
  return sab / sqrt(saa * sbb);
}

} // namespace

TEST(ForestAnalysis, OutOfBagErrorLiesWithinTheRangeOfRandomForestRuns)
{
  std::map<std::string, std::vector<std::string>> reference = ReadReference();
  struct Case
  {
    const char* Name;
    std::string Source;
    const char* Target;
    bool Categorical;
  } cases[] = {
      {"pima_oob_error", FixturePath("pima.csv"), "type", true},
      {"breast_cancer_oob_error", FixturePath("breast_cancer.csv"), "diagnosis", true},
      {"diabetes_oob_mse", std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression",
       false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunForest(project, folder, {c.Source, c.Target, c.Categorical, 200, 1, 0}, 4),
              RESULT_SUCCESS);
    ASSERT_NE(project.Forest, nullptr);
    // Indexing the map with an unknown name adds an empty entry, so the size is checked before the
    // two words are read.
    ASSERT_EQ(reference[c.Name].size(), 2u);
    double mean = std::stod(reference[c.Name][0]), sd = std::stod(reference[c.Name][1]);
    double error = FinalOobError(project);
    // A forest is random, so its error is held to a band and not to one value: with a mean of 0.25
    // and a deviation of 0.01, for instance, 0.23 to 0.27 would pass. An error that is too low
    // fails as well as one that is too high.
    EXPECT_GE(error, mean - 2 * sd);
    EXPECT_LE(error, mean + 2 * sd);
  }
}

TEST(ForestAnalysis, PermutationImportanceRanksVariablesAsRandomForestDoes)
{
  std::map<std::string, std::vector<std::string>> reference = ReadReference();
  struct Case
  {
    const char* Name;
    std::string Source;
    const char* Target;
    int Method;
  } cases[] = {{"pima_importance", FixturePath("pima.csv"), "type", 2},
               {"breast_cancer_importance", FixturePath("breast_cancer.csv"), "diagnosis", 3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunForest(project, folder, {c.Source, c.Target, true, 200, 1, c.Method}, 4),
              RESULT_SUCCESS);
    std::vector<double> ours, theirs;
    for (const std::string& pair : reference[c.Name])
    {
      // Looking up every variable by its name pairs the two importances whatever the order of the
      // variables in the project, and a name the project does not know stops the test.
      size_t at = pair.find('=');
      VarClass* v = project.FindVariable(pair.substr(0, at).c_str());
      ASSERT_NE(v, nullptr) << pair;
      ours.push_back(v->Importance);
      theirs.push_back(std::stod(pair.substr(at + 1)));
    }
    // Ranks are compared because the two programs need not scale importance alike; the order of
    // the variables is what has to agree.
    EXPECT_GE(RankCorrelation(ours, theirs), 0.8);
    // Every column holds its own values again after the permutations.
    std::string text = ReadText(c.Source);
    // Cuts out the first field of the first record, the text between the header's newline and the
    // next comma, to compare it with row 0, column 0 of the project's data.
    std::string first = text.substr(text.find('\n') + 1);
    first = first.substr(0, first.find(','));
    EXPECT_DOUBLE_EQ(project.GetDataValue(0, 0), std::stod(first));
  }
}

TEST(ForestAnalysis, SameReportWithOneAndWithFourThreads)
{
  // The two runs differ in target type, validation method and importance method, so that more than
  // one path through the threaded code is compared.
  const ForestRun runs[] = {
      {FixturePath("pima.csv"), "type", true, 30, 1, 3},
      {std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression", false, 30, 3, 1},
  };
  for (const ForestRun& run : runs)
  {
    SCOPED_TRACE(run.Target);
    std::string reports[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; i++)
    {
      // A new folder and project for each thread count keep anything of the first run from
      // reaching the second.
      ScratchFolder folder;
      ProjectClass project;
      ASSERT_EQ(RunForest(project, folder, run, threads[i]), RESULT_SUCCESS);
      reports[i] = StableReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]);
    // Two empty or broken reports would also be equal, so one line that a finished forest of 30
    // trees must print is looked for too.
    EXPECT_NE(reports[0].find("The full forest has 30 trees."), std::string::npos);
  }
}

// The trees find the groups their out-of-bag and hold-out rows reach where
// they grow, and the calling thread adds the votes: on one thread and on
// eight, the predictions equal those of walking every row down every tree
// afterwards, and the reports are the same.
TEST(ForestAnalysis, VotesFoundWhereTreesGrowEqualAWalkOfEveryTree)
{
  const ForestRun runs[] = {
      {FixturePath("pima.csv"), "type", true, 20, 3, 0},
      {std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression", false, 20, 3, 0},
  };
  for (const ForestRun& run : runs)
  {
    SCOPED_TRACE(run.Target);
    std::string reports[2];
    const int threads[2] = {1, 8};
    for (int i = 0; i < 2; i++)
    {
      SCOPED_TRACE(threads[i]);
      ScratchFolder folder;
      ProjectClass project;
      ASSERT_EQ(RunForest(project, folder, run, threads[i]), RESULT_SUCCESS);
      reports[i] = StableReport(project);
      OobVotes votes = {};
      ASSERT_TRUE(AllocateOobVotes(&project, &votes));
      // Entries start as the missing value code, so a row that the error functions do not write
      // compares as missing and not as a prediction of zero.
      std::vector<double> walked(project.RowCount, project.MissingValueCode);
      std::vector<double> probabilities(project.RowCount, 0.0);
      // Out-of-bag rows and hold-out rows go through the same votes and the same output array, one
      // set after the other. This relies on the sets having no row in common, which the hold-out
      // test below checks.
      for (const BitSet* set : {&project.RunRowsCopy, &project.ValidationRows})
      {
        std::vector<int> list;
        for (int row = set->NextSetBit(-1); row >= 0; row = set->NextSetBit(row))
          list.push_back(row);
        ASSERT_FALSE(list.empty());
        AccumulateOobVotes(&project, project.Forest, &votes, list.data(), (int)list.size());
        if (run.Categorical)
          ComputeOobClassificationError(&project, &votes, list.data(), (int)list.size(),
                                        walked.data(), probabilities.data(), nullptr, nullptr,
                                        nullptr);
        else
          ComputeOobRegressionError(&project, &votes, list.data(), (int)list.size(),
                                    walked.data(), nullptr);
        // The hold-out rows are looked up in TrainingPredictions too, not in
        // ValidationPredictions. The comparison is exact, without a tolerance: the votes have to
        // give the same double whether they were collected during growth or afterwards.
        for (int row : list)
          ASSERT_EQ(project.TrainingPredictions[row], walked[row]) << row;
      }
      FreeOobVotes(&votes);
    }
    EXPECT_EQ(reports[0], reports[1]);
  }
}

// What a forest's build gives of its out-of-bag and hold-out rows: the
// predictions, probabilities and the figures after every tree count.
struct OobFigures
{
  // The first four are indexed by data row and have RowCount elements, with the unused rows at
  // their starting values. Statistics is the forest's table laid out row after row,
  // FOREST_STAT_COLUMNS figures to a row.
  std::vector<double> Predictions, Probabilities, Held, HeldProbabilities, Statistics;
  // This count and the next do not enter the comparison; they let a test prove that its data
  // really led to surrogate and category splits.
  int Surrogates = 0;      // groups with a surrogate split
  int CategorySplits = 0;  // groups split by category sets
};

// Builds a forest straight from settings and rows, without an analysis, and copies out what the
// comparison needs. The forest is deleted before the return, so the result holds no pointers into
// it.
OobFigures BuildOobFigures(ProjectClass& project, const ForestSettings& settings,
                           const ForestRows& rows)
{
  OobFigures f;
  const double missing = project.MissingValueCode;
  f.Predictions.assign(project.RowCount, missing);
  f.Probabilities.assign(project.RowCount, 0.0);
  f.Held.assign(project.RowCount, missing);
  f.HeldProbabilities.assign(project.RowCount, 0.0);
  ForestClass* forest = BuildForest(&project, settings, rows, f.Predictions.data(),
                                    f.Probabilities.data(), f.Held.data(),
                                    f.HeldProbabilities.data());
  // EXPECT and an early return stand here because the ASSERT macros work only in functions that
  // return void. After a failed build Statistics stays empty, which the caller's size check
  // reports.
  EXPECT_NE(forest, nullptr);
  if (!forest)
    return f;
  f.Statistics.assign(forest->Statistics,
                      forest->Statistics + (size_t)forest->StatisticsRows * FOREST_STAT_COLUMNS);
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
  {
    // The splits are read from the compact block through a cursor, so the groups need not be
    // expanded to count them.
    CompactGroupCursor cursor(tree->Compact);
    CompactGroupView view;
    while (cursor.Next(&view))
    {
      // The count is tested first, so that slot 0 is read only where the group has a surrogate
      // slot. A group adds at most one, however many surrogates it has.
      f.Surrogates += view.SurrogateCount > 0 && view.SurrogatePresent[0];
      // A primary split is counted only on a group that has a left child, that is, where it really
      // divides rows.
      f.CategorySplits += view.HasLeft && view.HasPrimary && !view.Primary.Continuous;
    }
  }
  delete forest;
  return f;
}

// Stricter than == on doubles: 0.0 and -0.0 differ, while a NaN equals a NaN of the same bits. The
// sizes are compared first so that memcmp stays inside both vectors.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A forest of 12 trees on the data text (written into folder), missing
// values routed by surrogates, four predictors drawn for each split, on the
// given threads; the caller sets what else its case needs and runs it.
static void SetCategoricalForest(ProjectClass& project, const ScratchFolder& folder,
                                 const std::string& text, int threads)
{
  // The text must already carry its role markers in the header, unlike the files RunForest takes.
  // Validation is left to the caller, since further settings have to be in place before it.
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_FOREST;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           folder.WriteFile("data.csv", text).c_str());
  project.ForestTreeCount = 12;
  project.ForestMissingValues = 1;
  project.ForestFixedPredictors = 4;
  project.ForestMinNodeToSplit = 2;
}

// The split importance of compact trees, read from their blocks on the
// threads, is to the bit the sums of the walk down their groups: a forest
// with category splits and surrogates (missing values), on 1 and 8 threads.
TEST(ForestAnalysis, SplitImportanceFromTheBlocksIsTheGroupWalks)
{
  const std::string source =
      std::string(KAVEX_SOURCE_DIR) + "/tests/deploy/fixtures/forest_categorical_train.csv";
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ScratchFolder folder;
    ProjectClass project;
    SetCategoricalForest(project, folder, ReadText(source), threads);
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ForestClass* forest = project.Forest;
    ASSERT_NE(forest, nullptr);
    int surrogates = 0;
    for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
    {
      // Having a block and no root proves that the first importance pass below cannot be walking
      // groups; otherwise the test might compare the group walk with itself.
      ASSERT_TRUE(tree->Compact != nullptr && tree->Root == nullptr);
      CompactGroupCursor cursor(tree->Compact);
      CompactGroupView view;
      while (cursor.Next(&view))
        for (int k = 0; k < view.SurrogateCount; k++)
          surrogates += view.SurrogatePresent[k] ? 1 : 0;
    }
    EXPECT_GT(surrogates, 0);
    // Takes a copy of the figures, in the order of the variable list, because the second
    // ComputeSplitImportance stores its results in the same Importance fields.
    auto importance = [&project]() {
      std::vector<double> figures;
      for (VarClass* v = project.Variables; v; v = v->Next)
        figures.push_back(v->Importance);
      return figures;
    };
    ASSERT_TRUE(ComputeSplitImportance(&project, forest));
    const std::vector<double> fromBlocks = importance();
    // Expanding gives the trees their groups back, so the next pass can take its sums from them.
    ASSERT_TRUE(ExpandForestTrees(forest));
    ASSERT_TRUE(forest->FirstTree->Root != nullptr);
    ASSERT_TRUE(ComputeSplitImportance(&project, forest));
    const std::vector<double> fromGroups = importance();
    ASSERT_EQ(fromBlocks.size(), fromGroups.size());
    int positive = 0;
    for (size_t i = 0; i < fromBlocks.size(); i++)
    {
      EXPECT_EQ(std::memcmp(&fromBlocks[i], &fromGroups[i], sizeof(double)), 0) << i;
      positive += fromBlocks[i] > 0;
    }
    // Arrays of zeros would agree to the bit as well, so at least five variables must have gained
    // some importance.
    EXPECT_GT(positive, 4);
  }
}

// The trees' out-of-bag and hold-out rows walk each grown tree's node
// table; on data with category predictors and missing values routed by
// surrogate splits, with a categorical and with a continuous target, the
// predictions, probabilities and the error figures after every tree (what
// the report shows) are the bits the walk down the groups gives, on one
// thread and on eight.
TEST(ForestAnalysis, OutOfBagFiguresOfTheNodeTableAreTheGroupWalks)
{
  const std::string source =
      std::string(KAVEX_SOURCE_DIR) + "/tests/deploy/fixtures/forest_categorical_train.csv";
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical ? "categorical target" : "continuous target");
    ScratchFolder folder;
    std::string text = ReadText(source);
    if (!categorical)
    {
      // The 22 and the 14 below are the lengths of the marker texts being replaced and must change
      // with them. If the file's header were worded differently, find would return npos and
      // replace would throw. The old target stays in as a categorical predictor, and x2 becomes
      // the continuous target.
      text.replace(text.find("y {TARGET,CATEGORICAL}"), 22, "y {PREDICTOR,CATEGORICAL}");
      text.replace(text.find("x2 {PREDICTOR}"), 14, "x2 {TARGET}");
    }
    ProjectClass project;
    SetCategoricalForest(project, folder, text, 1);
    project.ForestValidationMethod = VALIDATION_RANDOM_PERCENT;
    project.ForestPredictorControl = 1;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);

    // The analysis's rows, built again by each walk.
    BitSet training(project.RunRowsCopy);
    // The lists hold the same rows as the bit sets, in ascending order. ForestRows keeps plain
    // pointers to them, so both vectors must stay alive and unchanged until the last build.
    std::vector<int> list, held;
    for (int row = training.NextSetBit(-1); row >= 0; row = training.NextSetBit(row))
      list.push_back(row);
    for (int row = project.ValidationRows.NextSetBit(-1); row >= 0;
         row = project.ValidationRows.NextSetBit(row))
      held.push_back(row);
    ASSERT_FALSE(held.empty());
    ForestRows rows = {};
    rows.Training = &training;
    rows.List = list.data();
    rows.Count = (int)list.size();
    rows.HoldoutList = held.data();
    rows.HoldoutCount = (int)held.size();
    // The weights are made from the rows structure, so its set, lists and counts have to be filled
    // in before this call. The buffer belongs to the test and is freed at its end.
    rows.BaseWeights = MakeForestRowWeights(&project, rows);
    ASSERT_NE(rows.BaseWeights, nullptr);
    ForestSettings settings = {};
    settings.Trees = project.ForestTreeCount;
    // These settings have to repeat the analysis's own, here the 4 of ForestFixedPredictors, or
    // the rebuilt trees would differ from the analysis's and the last comparison would fail.
    settings.Predictors = 4;
    settings.MaxLevels = project.ForestMaxLevels;
    settings.MinSplit = project.ForestMinNodeToSplit;
    settings.KeepStatistics = true;
    settings.Threads = 1;
    // The baseline walks the groups on one thread; every other combination is measured against it.
    settings.OobByGroups = true;
    const OobFigures walked = BuildOobFigures(project, settings, rows);
    // Without these two checks the comparison could pass on trees that never used a surrogate or a
    // category set, the cases in which the two walks are most likely to part.
    EXPECT_GT(walked.Surrogates, 0);
    EXPECT_GT(walked.CategorySplits, 0);
    // Twelve trees give 13 rows of statistics, one more than the number of trees.
    ASSERT_EQ(walked.Statistics.size(), 13u * FOREST_STAT_COLUMNS);
    for (int threads : {1, 8})
      for (bool byGroups : {false, true})
      {
        // The combination of one thread and the groups repeats the baseline itself. It shows that
        // a rebuild with equal settings gives equal bits, without which the other comparisons
        // would mean nothing.
        SCOPED_TRACE(testing::Message() << threads << " threads"
                                        << (byGroups ? ", the groups" : ", the table"));
        settings.Threads = threads;
        settings.OobByGroups = byGroups;
        const OobFigures figures = BuildOobFigures(project, settings, rows);
        EXPECT_TRUE(SameBits(figures.Predictions, walked.Predictions));
        EXPECT_TRUE(SameBits(figures.Probabilities, walked.Probabilities));
        EXPECT_TRUE(SameBits(figures.Held, walked.Held));
        EXPECT_TRUE(SameBits(figures.HeldProbabilities, walked.HeldProbabilities));
        EXPECT_TRUE(SameBits(figures.Statistics, walked.Statistics));
      }
    // The analysis's own out-of-bag predictions are the group walk's.
    for (int row : list)
      ASSERT_EQ(project.TrainingPredictions[row], walked.Predictions[row]) << row;
    free(rows.BaseWeights);
  }
}

TEST(ForestAnalysis, HoldoutRowsArePredictedByEveryTreeAsThePredictorDoes)
{
  const ForestRun runs[] = {
      {FixturePath("pima.csv"), "type", true, 25, 3, 1},
      {std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression", false, 25, 3, 1},
  };
  for (const ForestRun& run : runs)
  {
    SCOPED_TRACE(run.Target);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunForest(project, folder, run, 2), RESULT_SUCCESS);
    const int held = project.ValidationRows.CountSetBits(0, -1);
    // About a fifth of the rows is held out, give or take two: of 100 rows, 18 to 22 would pass.
    EXPECT_NEAR(held, project.RowCount / 5, 2);
    // The extra element keeps the buffer from being empty when the target has no categories.
    std::vector<double> probabilities(project.TargetCategoryCount + 1);
    for (int row = project.ValidationRows.NextSetBit(-1); row >= 0;
         row = project.ValidationRows.NextSetBit(row))
    {
      EXPECT_FALSE(project.RunRowsCopy.TestBit(row));
      double predicted = project.PredictRow(row, nullptr, probabilities.data());
      // The tolerance grows with the prediction: at 150 it is 1e-9 * 151, about 1.5e-7, and near
      // zero it is 1e-9. This leaves room for rounding when votes are added up in another way.
      EXPECT_NEAR(project.ValidationPredictions[row], predicted,
                  1e-9 * (1 + fabs(predicted))) << row;
      // The stored probability is that of one category, LiftGainCategory. A negative value cannot
      // index the array, so the check is skipped then.
      if (run.Categorical && project.LiftGainCategory >= 0)
      {
        EXPECT_NEAR(project.ValidationProbabilities[row], probabilities[project.LiftGainCategory],
                    1e-6);
      }
    }
    std::string report = StableReport(project);
    EXPECT_NE(report.find("Lift and Gain for validation data"), std::string::npos);
    EXPECT_NE(report.find("Hold-out validation data"), std::string::npos);
  }
}

TEST(ForestAnalysis, TooFewRowsBuildNoForestAndFailTheRun)
{
  for (int method : {1, 3})
  {
    SCOPED_TRACE(method);
    ScratchFolder folder;
    ProjectClass project;
    // The last argument cuts the data to three records, one short of the four that the report asks
    // for.
    int result = RunForest(project, folder, {FixturePath("pima.csv"), "type", true, 10, method, 1},
                           1, 3);
    EXPECT_NE(result, RESULT_SUCCESS);
    EXPECT_EQ(project.Forest, nullptr);
    std::string report = StableReport(project);
    EXPECT_NE(report.find("At least 4 rows are required to perform an analysis with a minimum "
                          "split size of 2.\n"),
              std::string::npos);
    // The advice to use out of bag validation belongs to runs that hold rows out; a run that
    // already validates that way must not print it.
    const bool hint = report.find("if you use out of bag (OOB) validation") != std::string::npos;
    EXPECT_EQ(hint, method == VALIDATION_RANDOM_PERCENT);
  }
}

TEST(ForestAnalysis, SavedForestPredictsEveryRowAsBefore)
{
  const ForestRun runs[] = {
      {FixturePath("pima.csv"), "type", true, 15, 1, 1},
      {std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression", false, 15, 1, 1},
  };
  for (const ForestRun& run : runs)
  {
    SCOPED_TRACE(run.Target);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunForest(project, folder, run, 1), RESULT_SUCCESS);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_NE(reopened->Forest, nullptr);
    EXPECT_EQ(reopened->Forest->TreeCount, 15);
    // The model-size table (item 70) comes back with the forest.
    ASSERT_EQ(reopened->ModelSizeRowCount, 15);
    ASSERT_NE(reopened->ModelSizeRows, nullptr);
    for (int i = 0; i < 15; i++)
    {
      const ModelSizeRow& a = project.ModelSizeRows[i];
      const ModelSizeRow& b = reopened->ModelSizeRows[i];
      EXPECT_EQ(a.size, b.size);
      EXPECT_EQ(a.trainingError, b.trainingError);
      EXPECT_EQ(a.validationError, b.validationError);
      EXPECT_EQ(a.trainingFocusImpurity, b.trainingFocusImpurity);
      EXPECT_EQ(a.trainingFocusMisclassified, b.trainingFocusMisclassified);
    }
    const int K = project.TargetCategoryCount;
    // One buffer of column values feeds both forests, so a difference can come only from what was
    // saved and read back. The comparisons are exact: saving must not round a split value or a
    // probability.
    std::vector<double> values(project.ColumnCount), before(K + 1), after(K + 1);
    for (int row = 0; row < project.RowCount; row++)
    {
      for (int c = 0; c < project.ColumnCount; c++)
        values[c] = project.GetDataValue(row, c);
      double a = PredictForestRow(&project, project.Forest, values.data(), before.data());
      double b = PredictForestRow(reopened.get(), reopened->Forest, values.data(), after.data());
      ASSERT_EQ(a, b) << row;
      for (int k = 0; k < K; k++)
        ASSERT_EQ(before[k], after[k]) << row;
    }
    FileBytes bytes = ReadWholeFile(folder.Path("saved.kvx"));
    // A cut last tree record, or no tree records at all: the file is corrupt.
    for (size_t keep : {bytes.size() - 7, bytes.size() / 3})
    {
      // The result starts at -1, so the test also fails if opening leaves it unset. Cutting 7
      // bytes ends the file inside its last record, a case that a check of the file's beginning
      // alone would miss.
      std::string path = folder.Path("cut.kvx");
      WriteWholeFile(path, FileBytes(bytes.begin(), bytes.begin() + keep));
      int result = -1;
      std::unique_ptr<ProjectClass> cut = OpenFile(path, &result);
      EXPECT_EQ(result, 2) << keep;
    }
    // A small forest of the same kind for the fuzzing corpus.
    ProjectClass small;
    // Same data and methods with 3 trees and 40 records. This run replaces data.csv in the folder,
    // which is why it comes after the comparisons with the first project, and its project file
    // gets a name of its own beside saved.kvx.
    ForestRun few = run;
    few.Trees = 3;
    ASSERT_EQ(RunForest(small, folder, few, 1, 40), RESULT_SUCCESS);
    std::unique_ptr<ProjectClass> kept = SaveAndOpen(&small, folder, "small.kvx");
    KeepCorpusSample(run.Categorical ? "seed_forest_classification_project"
                                     : "seed_forest_regression_project",
                     ReadWholeFile(folder.Path("small.kvx")));
  }
}

TEST(ForestAnalysis, SearchCandidatesAndReportLines)
{
  struct Case
  {
    int P;
    std::vector<int> Candidates;
    int Default;
  } cases[] = {{2, {}, 1}, {9, {1, 2, 3, 4, 5, 6, 7, 8}, 3}, {15, {2, 4, 6, 8, 10, 12}, 3},
               {3, {1, 2}, 2}};
  for (const Case& c : cases)
  {
    int out[64], fallback = 0;
    // Returns the number of candidates written to out, at most the 64 passed in, and sets the
    // default apart from them. The candidates stay below P: all of 1 to 8 for 9 predictors, steps
    // of two up to 12 for 15, and none for 2, where the default of 1 is still given.
    int n = ListPredictorCountCandidates(c.P, out, 64, &fallback);
    EXPECT_EQ(std::vector<int>(out, out + n), c.Candidates) << c.P;
    EXPECT_EQ(fallback, c.Default) << c.P;
  }
  std::vector<int> printed;
  for (int i = 1; i <= 25; i++)
    if (IsForestTableLinePrinted(i, 25))
      printed.push_back(i);
  EXPECT_EQ(printed, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 25}));
  for (int i = 1; i <= 12; i++)
    EXPECT_TRUE(IsForestTableLinePrinted(i, 12));
}

TEST(ForestAnalysis, OneTreeHasNoOutOfBagRowAndPrintsNoFigure)
{
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical);
    ScratchFolder folder;
    ProjectClass project;
    ForestRun run = categorical
                        ? ForestRun{FixturePath("pima.csv"), "type", true, 1, 1, 1}
                        : ForestRun{std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv",
                                    "progression", false, 1, 1, 1};
    ASSERT_EQ(RunForest(project, folder, run, 1), RESULT_SUCCESS);
    // The last tree draws every row: every training row is in its bag.
    EXPECT_EQ(project.Forest->FirstTree->Rows.CountSetBits(0, -1),
              project.RunRowsCopy.CountSetBits(0, -1));
    std::string report = StableReport(project);
    // With no out-of-bag row there is no error to state, so the table shows dots in place of
    // numbers. The spacing is part of the check, and the continuous table has one column more.
    const char* line = categorical ? "    1        .           .\n" : "    1       .           .        .  \n";
    EXPECT_NE(report.find(line), std::string::npos) << report;
  }
}

TEST(ForestAnalysis, ReportsMatchTheirReviewedGoldenFiles)
{
  struct Case
  {
    ForestRun Run;
    const char* Golden;
  } cases[] = {
      {{FixturePath("pima.csv"), "type", true, 12, 1, 1}, "pima_oob.txt"},
      {{std::string(KAVEX_SOURCE_DIR) + "/examples/diabetes.csv", "progression", false, 12, 3, 1},
       "diabetes_holdout.txt"},
  };
  // Eight threads too: the trees' importance sums are made side by side.
  for (const Case& c : cases)
    for (int threads : {1, 8})
    {
      SCOPED_TRACE(std::string(c.Golden) + " on " + std::to_string(threads) + " threads");
      ScratchFolder folder;
      ProjectClass project;
      ASSERT_EQ(RunForest(project, folder, c.Run, threads), RESULT_SUCCESS);
      std::string report = StableReport(project);
      std::string path = FixturePath(c.Golden);
      // With the variable set, the one-thread run rewrites the golden file and checks nothing; the
      // eight-thread run that follows is then compared with the new file, so a difference between
      // thread counts still fails.
      if (getenv("KAVEX_UPDATE_GOLDEN") && threads == 1)
        std::ofstream(path, std::ios::binary) << report;
      else
        EXPECT_EQ(report, ReadText(path));
    }
}

TEST(ForestAnalysis, StopKeepsAndReportsTheTreesBuiltSoFar)
{
  ScratchFolder folder;
  ProjectClass project;
  // The stopping status must be in place before the run starts. The run still counts as a success
  // and keeps one tree of the 50 asked for.
  UseStoppedStatus(project);
  ASSERT_EQ(RunForest(project, folder, {FixturePath("pima.csv"), "type", true, 50, 1, 1}, 1),
            RESULT_SUCCESS);
  ASSERT_NE(project.Forest, nullptr);
  EXPECT_EQ(project.Forest->TreeCount, 1);
  std::string report = StableReport(project);
  EXPECT_NE(report.find("The full forest has 1 trees."), std::string::npos);
  const size_t aborted = report.find("\n ====>  The analysis was aborted.\n\n");
  ASSERT_NE(aborted, std::string::npos);
  // The notice has to stand before the closing line, inside the report's body.
  EXPECT_LT(aborted, report.find("Finished the analysis at"));
}
