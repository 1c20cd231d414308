// The parameter search by cross-validation with each fold's problem made
// once and the folds of many points judged on worker threads: the same
// points, values, choices and report lines as judging every point through
// CrossValidateSvm on one thread; "Stop search" and Stop end it where they
// are pressed.
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include "LinearTestSupport.h"

#include <set>

#include "foundation/BitSet.h"
#include "models/stat/svm/SvmSearch.h"
#include "models/stat/svm/SvmSearchFolds.h"
#include "project/ProgressNote.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{

// One search: a data set, the marks of its columns and the model's settings.
struct SearchCase
{
  const char* name;                                // what the case shows
  const char* file;                                // example data file
  std::map<std::string, std::string> marks;        // column marks
  int type;                                        // SvmType
  int kernel;                                      // SvmKernel
  int criterion;                                   // search criterion
  double nuLow, nuHigh;                            // nu range (nu-SVC)
};

// What a search left: its counts, values and the report lines it wrote.
struct SearchOutcome
{
  int points = 0;
  double best = 0;
  double bestValues[SVM_SEARCH_PARAMETERS] = {0};
  double trialValues[SVM_SEARCH_PARAMETERS] = {0};
  std::string report;
  std::vector<std::string> patternNotes;  // the pattern search's batch-log lines
  std::vector<double> settings;           // the project's C, gamma, nu, P and coef0 afterwards
};

// The batch-log lines of the pattern search being run.
std::vector<std::string> PatternNotes;

void KeepPatternNote(const char* line)
{
  if (std::string(line).rfind("SVM pattern search", 0) == 0)
    PatternNotes.push_back(line);
}

// A project of the case's data, read and ready to search, on `threads`.
bool OpenProject(ProjectClass& project, ScratchFolder& folder, const SearchCase& c, int threads)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_SVM;
  const std::string data = MarkedCopy(folder, ExampleFile(c.file), c.marks);
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  project.SvmType = c.type;
  project.SvmKernel = c.kernel;
  project.SvmGridSearch = project.SvmPatternSearch = 0;
  project.SvmProbabilityEstimates = c.criterion == 3 ? 1 : 0;
  project.SvmValidationMethod = 1;
  project.SvmSearchNuLow = c.nuLow;
  project.SvmSearchNuHigh = c.nuHigh;
  project.SvmNu = c.nuLow;
  if (project.ValidateProjectSettings(true) != RESULT_SUCCESS || project.RunAnalysis() != RESULT_SUCCESS)
    return false;
  project.ThreadCount = threads;
  project.CreateStatus(MODEL_SVM);
  return true;
}

// A grid of 3 points a parameter and a short pattern search, by 3-fold
// cross-validation; `prepared` false judges every point by CrossValidateSvm.
SearchOutcome RunSearch(const SearchCase& c, int threads, bool prepared)
{
  ScratchFolder folder;
  ProjectClass project;
  SearchOutcome out;
  EXPECT_TRUE(OpenProject(project, folder, c, threads)) << c.name;
  const std::string before = StableLinearReport(project);
  BitSet rows(project.RowCount);
  rows.SetAll();
  SvmSearchState state;
  EXPECT_TRUE(InitSvmSearch(&project, state, &rows, true, 3, c.criterion));
  EXPECT_EQ(state.prepared != nullptr, true) << c.name;
  if (!prepared)
  {
    delete state.prepared;
    state.prepared = nullptr;
  }
  GridSearchRound(&project, 1, 3, 1, state);
  PatternNotes.clear();
  SetProgressNoteHook(KeepPatternNote);
  PatternSearch(&project, state, 0.25, 1e-3);
  SetProgressNoteHook(nullptr);
  out.patternNotes = PatternNotes;
  out.settings = {project.SvmC, project.SvmGamma, project.SvmNu, project.SvmP, project.SvmCoef0};
  out.points = state.pointsEvaluated;
  // On one thread no point is judged that the search does not take.
  if (prepared && threads == 1)
  {
    EXPECT_EQ(state.prepared->PointsStarted(), state.pointsEvaluated) << c.name;
  }
  out.best = state.bestObjective;
  for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
  {
    out.bestValues[id] = state.parameters[id].best;
    out.trialValues[id] = state.parameters[id].trial;
  }
  out.report = StableLinearReport(project).substr(before.size());
  state.Free();
  project.DestroyStatus();
  return out;
}

const std::map<std::string, std::string> MtcarsPredictors = {
    {"model", "{UNUSED}"}, {"disp", "{UNUSED}"}, {"drat", "{UNUSED}"}, {"qsec", "{UNUSED}"},
    {"vs", "{UNUSED}"},    {"gear", "{UNUSED}"}, {"carb", "{UNUSED}"}, {"cyl", "{P,CAT}"},
    {"wt", "{P}"},         {"hp", "{P}"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> marks, const char* target,
                                        const char* mark, const char* unused)
{
  marks[target] = mark;
  if (unused)
    marks[unused] = "{UNUSED}";
  return marks;
}

const SearchCase Cases[] = {
    {"three iris species, C-SVC, RBF, total error", "iris.csv", {{"species", "{T,CAT}"}}, 1, 3, 1, 0.5, 0.5},
    {"mtcars mpg, epsilon-SVR, RBF: C, gamma and P", "mtcars.csv", With(MtcarsPredictors, "mpg", "{T}", "am"),
     3, 3, 1, 0.5, 0.5},
    {"mtcars am, nu-SVC: nu 0.95 cannot be met, so each such point writes its error block",
     "mtcars.csv", With(MtcarsPredictors, "am", "{T,CAT}", "mpg"), 2, 1, 1, 0.5, 0.95},
    {"mtcars am, C-SVC with probabilities, area under the ROC curve", "mtcars.csv",
     With(MtcarsPredictors, "am", "{T,CAT}", "mpg"), 1, 3, 3, 0.5, 0.5},
};

} // namespace

// Each case's search, with the folds made once, on 1 and 8 threads,
// against the points judged one after another through CrossValidateSvm:
// the same count, best value, best and last trial values bit for bit, the
// same report lines in the same order, the same batch-log lines of the
// pattern search (whose next point down is judged beside the point up on
// more than one thread) and the same settings left in the project.
TEST(SvmSearchFolds, JudgeEveryPointAsCrossValidationOnOneThreadDoes)
{
  for (const SearchCase& c : Cases)
  {
    const SearchOutcome reference = RunSearch(c, 1, false);
    EXPECT_GT(reference.points, 3) << c.name;
    for (int threads : {1, 8})
    {
      const SearchOutcome judged = RunSearch(c, threads, true);
      EXPECT_EQ(judged.points, reference.points) << c.name << ", " << threads << " threads";
      EXPECT_EQ(judged.best, reference.best) << c.name << ", " << threads << " threads";
      for (int id = 0; id < SVM_SEARCH_PARAMETERS; id++)
      {
        EXPECT_EQ(judged.bestValues[id], reference.bestValues[id]) << c.name << ", parameter " << id;
        EXPECT_EQ(judged.trialValues[id], reference.trialValues[id]) << c.name << ", parameter " << id;
      }
      EXPECT_EQ(judged.report, reference.report) << c.name << ", " << threads << " threads";
      EXPECT_EQ(judged.patternNotes, reference.patternNotes) << c.name << ", " << threads << " threads";
      EXPECT_EQ(judged.settings, reference.settings) << c.name << ", " << threads << " threads";
    }
  }
  // The nu-SVC case did reach its error blocks.
  const SearchOutcome nu = RunSearch(Cases[2], 8, true);
  EXPECT_NE(nu.report.find("------  SVM Parameter Error  ------"), std::string::npos);
  EXPECT_NE(nu.report.find("  Nu = 0.950000"), std::string::npos);
}

namespace
{

// The project whose search the progress lines below stop, the line that
// does it, and what it sets: the stop-search flag or Stop.
ProjectClass* StoppedProject = nullptr;
int LinesSeen = 0;
int StopAtLine = 0;
bool StopAll = false;
std::vector<std::string> Lines;

void StopAtProgressLine(const char* line)
{
  Lines.push_back(line);
  if (++LinesSeen == StopAtLine && StoppedProject && StoppedProject->Status)
  {
    if (StopAll)
      StoppedProject->Status->RequestStop();
    else
      StoppedProject->Status->SetStopSearch(true);
  }
}

} // namespace

// "Stop search" or Stop pressed while the third grid point is reported
// ends the grid with three points judged, on 1 and 8 threads alike, and
// the progress lines named each point and how many were left.
TEST(SvmSearchFolds, StopAndStopSearchEndTheGridWhereTheyArePressed)
{
  const SearchCase& c = Cases[0];
  for (bool all : {false, true})
    for (int threads : {1, 8})
    {
      ScratchFolder folder;
      ProjectClass project;
      ASSERT_TRUE(OpenProject(project, folder, c, threads));
      BitSet rows(project.RowCount);
      rows.SetAll();
      SvmSearchState state;
      ASSERT_TRUE(InitSvmSearch(&project, state, &rows, true, 3, 1));
      ASSERT_NE(state.prepared, nullptr);
      StoppedProject = &project;
      LinesSeen = 0;
      StopAtLine = 3;
      StopAll = all;
      Lines.clear();
      SetProgressNoteHook(StopAtProgressLine);
      GridSearchRound(&project, 1, 4, 1, state);
      SetProgressNoteHook(nullptr);
      StoppedProject = nullptr;
      EXPECT_EQ(state.gridPointCount, 16);
      EXPECT_EQ(state.pointsEvaluated, 3) << (all ? "Stop" : "Stop search") << ", " << threads;
      ASSERT_EQ(Lines.size(), 3u);
      EXPECT_EQ(Lines[0].rfind("SVM grid search: point 1 of 16 judged, 15 left (C = 0.1, Gamma = 0.001)", 0), 0u)
          << Lines[0];
      EXPECT_EQ(project.Status->IsStopped(), all);
      state.Free();
      project.DestroyStatus();
    }
}

// A row whose fold gives it no prediction (here: no value of a predictor)
// is not a validated row, whether the folds were made once for the search
// or each point is cross-validated by CrossValidateSvm: mtcars' am by
// C-SVC with probabilities (the area under the ROC curve, which would take
// such a row's probability of 0 as a prediction), hp left out of data rows
// 2, 9 and 20. Every other row of the 32 is validated, on 1 and 8 threads.
TEST(SvmSearchFolds, RowsWithoutAFoldPredictionAreNotValidated)
{
  const std::set<int> gaps = {2, 9, 20};
  std::string text = ReadTextFile(ExampleFile("mtcars.csv"));
  std::stringstream lines(text);
  std::string line, holed;
  for (int row = -1; std::getline(lines, line); row++)
  {
    if (gaps.count(row))
    {
      // hp is the fifth field.
      size_t at = 0;
      for (int comma = 0; comma < 4; comma++)
        at = line.find(',', at) + 1;
      line.erase(at, line.find(',', at) - at);
    }
    holed += line + "\n";
  }
  std::set<int> expected;
  for (int row = 0; row < 32; row++)
    if (!gaps.count(row))
      expected.insert(row);
  auto listed = [](BitSet* rows) {
    std::set<int> set;
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
      set.insert(r);
    return set;
  };
  // The thread setting is put back whatever the case's end.
  struct KeptThreadSetting
  {
    int saved = GlobalConfig.MaxThreads;
    ~KeptThreadSetting() { GlobalConfig.MaxThreads = saved; }
  } keptThreads;
  for (int threads : {1, 8})
  {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ScratchFolder folder;
    {
      std::ofstream out(folder.Path("mtcars_gaps.csv"), std::ios::binary);
      out << holed;
    }
    SearchCase c = Cases[3];
    c.file = nullptr;
    ProjectClass project;
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = threads;
    project.ModelType = MODEL_SVM;
    const std::string data = MarkedCopy(folder, folder.Path("mtcars_gaps.csv"), c.marks);
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
    project.SvmType = c.type;
    project.SvmKernel = c.kernel;
    project.SvmGridSearch = project.SvmPatternSearch = 0;
    project.SvmProbabilityEstimates = 1;
    project.SvmValidationMethod = 1;
    // Rows without a value are left out of the training, not given medians.
    project.SvmMissingValues = 0;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ASSERT_EQ(project.RowCount, 32);
    project.ThreadCount = threads;
    project.CreateStatus(MODEL_SVM);
    BitSet rows(project.RowCount);
    rows.SetAll();
    SvmSearchState state;
    ASSERT_TRUE(InitSvmSearch(&project, state, &rows, true, 3, 3));
    ASSERT_NE(state.prepared, nullptr);
    const SvmParameterValues point = {project.SvmC, project.SvmGamma, project.SvmNu, project.SvmP,
                                      project.SvmCoef0};
    std::set<int> judged;
    double value = project.MissingValueCode;
    state.prepared->Judge(
        {point}, true,
        [&](BitSet* validated, const double*, const double*) {
          judged = listed(validated);
          return 0.5;
        },
        [&](int, double v) {
          value = v;
          return true;
        },
        [](int) {});
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(judged, expected);

    std::vector<double> predicted(project.RowCount, project.MissingValueCode), probabilities(project.RowCount, 0.0);
    BitSet validated(project.RowCount);
    ASSERT_TRUE(CrossValidateSvm(&project, nullptr, state.foldCount, &rows, &validated, predicted.data(),
                                 probabilities.data(), state.folds, state.foldCount, true));
    EXPECT_EQ(listed(&validated), expected);
    for (int row : gaps)
      EXPECT_EQ(predicted[row], project.MissingValueCode) << row;
    state.Free();
    project.DestroyStatus();
  }
}
