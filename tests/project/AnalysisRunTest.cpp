#include <gtest/gtest.h>

#include <map>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "project/AnalysisRun.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"

namespace
{

// Stand-in builders: they report, take 59.99 seconds of run time and
// succeed or fail.
int StandInCalls = 0;
int StandInRows = 0;

bool StandInBuilder(ProjectClass* project, BitSet* rows, double* finishTime)
{
  StandInCalls++;
  StandInRows = rows->CountSetBits(0, -1);
  ReportPrintf(project, "\n  Stand-in model built on %d rows.\n", StandInRows);
  *finishTime += 59.99;
  return true;
}

// Adds 3725.5 seconds before it fails, so a test can see that the run time is still reported for a
// failed build.
bool FailingBuilder(ProjectClass* project, BitSet* rows, double* finishTime)
{
  *finishTime += 3725.5;
  return false;
}

// Registers a builder for a model type for the life of a test.
class BuilderScope
{
public:
  // The old builder is read in the initializer list, before the body replaces it; the other way
  // round the destructor would restore the test's own builder.
  BuilderScope(int type, ModelBuildFunction build) : type(type), saved(GetModelBuilder(type))
  {
    SetModelBuilder(type, build);
    StandInCalls = 0;
  }
  ~BuilderScope() { SetModelBuilder(type, saved); }

private:
  int type;                 // the model type
  ModelBuildFunction saved; // the builder it had before
};

// A small classification project: target Class, predictors X and Color.
void FillClassification(ProjectClass& project)
{
  // The tests reach the variables by position: Variables is Class, then X, Color and Note by
  // following Next. Of the five rows, row 1 lacks Note, row 3 lacks X and row 4 lacks Class,
  // counted from 0. Class has two categories, Color has three, and Note runs from 0 to 3.
  FillProject(project,
              {{"Class", ROLE_TARGET, true},
               {"X", ROLE_PREDICTOR, false},
               {"Color", ROLE_PREDICTOR, true},
               {"Note", ROLE_UNUSED, false}},
              {{"yes", "1", "red", "0"},
               {"no", "2", "blue", ""},
               {"yes", "3", "red", "1"},
               {"no", "", "green", "2"},
               {"", "5", "red", "3"}});
  // The rows are already in memory; the name is there because the settings check refuses a project
  // without a data file.
  snprintf(project.DataFileName, 300, "%s", "hand-filled.csv");
  project.CategoriesReady = true;
}

std::string RunTimeLine(double seconds)
{
  // A fresh project has an empty report, so the text returned is just the run time line.
  ProjectClass project;
  WriteRunTime(&project, seconds);
  return ReportWithoutCr(project);
}

} // namespace

TEST(AnalysisRun, RunTimeHasItsTwoForms)
{
  // The hour appears only when there is one: 3725.5 is 1 hour, 2 minutes and 5.5 seconds, giving
  // 1:02:05.50, while 3599 still has the short form 59:59.00.
  struct Case
  {
    double seconds;
    const char* line;
  } cases[] = {
      {59.99, "Analysis run time:  00:59.99\n"},
      {3725.5, "Analysis run time:  1:02:05.50\n"},
      {0.0, "Analysis run time:  00:00.00\n"},
      {3599.0, "Analysis run time:  59:59.00\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunTimeLine(c.seconds), c.line) << c.seconds;
}

TEST(AnalysisRun, SettingsAreCheckedWithTheirReportLines)
{
  struct Case
  {
    const char* name;
    // The lambdas below capture nothing, so they convert to plain function pointers.
    void (*change)(ProjectClass&);
    bool requireTarget;
    int result;
    const char* line;
  } cases[] = {
      {"valid", [](ProjectClass&) {}, true, RESULT_SUCCESS, ""},
      {"two targets", [](ProjectClass& p) { p.Variables->Next->Role = ROLE_TARGET; }, true,
       RESULT_SEVERAL_TARGETS, "\n--> Error: More than one target variable was specified.\n\n"},
      {"no target", [](ProjectClass& p) { p.Variables->Role = ROLE_UNUSED; }, true,
       RESULT_NO_TARGET, "\n--> Error: No target variable was specified.\n\n"},
      {"no target allowed", [](ProjectClass& p) { p.Variables->Role = ROLE_UNUSED; }, false,
       RESULT_SUCCESS, ""},
      {"no predictor",
       [](ProjectClass& p) {
         // X and Color are the only predictors; with both unused the target stands alone.
         p.Variables->Next->Role = ROLE_UNUSED;
         p.Variables->Next->Next->Role = ROLE_UNUSED;
       },
       true, RESULT_NO_PREDICTORS, "\n--> Error: No variables were defined.\n\n"},
      {"LDA regression",
       [](ProjectClass& p) {
         // Moves the target from Class to Note, the continuous fourth variable, which turns the
         // project into a regression.
         p.Variables->Role = ROLE_UNUSED;
         p.Variables->Next->Next->Next->Role = ROLE_TARGET;
         p.ModelType = MODEL_LDA;
       },
       true, RESULT_NEEDS_CATEGORICAL_TARGET,
       "\n--> Error: LDA models cannot be used for regression analysis with a continuous target "
       "variable.\n\n"},
      {"logistic two categories", [](ProjectClass& p) { p.ModelType = MODEL_LOGISTIC; }, true, RESULT_SUCCESS,
       ""},
      {"logistic three categories",
       [](ProjectClass& p) {
         // Makes Color the target; red, blue and green are the three categories named in the
         // message.
         p.Variables->Role = ROLE_UNUSED;
         p.Variables->Next->Next->Role = ROLE_TARGET;
         p.ModelType = MODEL_LOGISTIC;
       },
       true, RESULT_NEEDS_TWO_CATEGORIES,
       "\n--> Error: Logistic regression models need a target variable with two categories; Color has 3.\n\n"},
      {"LogitBoost three categories",
       [](ProjectClass& p) {
         p.Variables->Role = ROLE_UNUSED;
         p.Variables->Next->Next->Role = ROLE_TARGET;
         p.ModelType = MODEL_LOGITBOOST;
       },
       true, RESULT_NEEDS_TWO_CATEGORIES,
       "\n--> Error: Boosted Logistic regression models need a target variable with two categories; Color has "
       "3.\n\n"},
      {"forest series",
       [](ProjectClass& p) {
         // The target Class is categorical, which a time series refuses too. The expected result
         // shows that the model type is checked first.
         p.TimeSeriesMode = 1;
         p.ModelType = MODEL_FOREST;
       },
       true, RESULT_NOT_FOR_TIME_SERIES,
       "\n--> Error: decision tree forest models cannot be used for time series models.\n\n"},
      {"categorical series", [](ProjectClass& p) { p.TimeSeriesMode = 1; }, true,
       RESULT_TIME_SERIES_CATEGORICAL,
       "\n--> Error: Time series analysis cannot have a categorical target variable.\n\n"},
      {"continuous control",
       [](ProjectClass& p) {
         // The lower-case name still binds to the variable Note, and the message shows the
         // variable's own spelling. Binding has to follow the assignment of the name, as it looks
         // the variable up by it.
         snprintf(p.CvControlVariableName, 60, "note");
         p.UseCvControlVariable = 1;
         p.BindCrossValidationVariable();
       },
       true, RESULT_CV_CONTROL_NOT_CATEGORICAL,
       "\n--> Error: The cross-validation control variable is not categorical: Note\n\n"},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    project.ModelType = MODEL_SINGLE_TREE;
    FillClassification(project);
    // The change comes after the filling and after the model type is set, so it can override both.
    c.change(project);
    EXPECT_EQ(project.ValidateProjectSettings(c.requireTarget), c.result) << c.name;
    std::string report = ReportWithoutCr(project);
    if (c.line[0])
      EXPECT_EQ(report, c.line) << c.name;
    else
      EXPECT_EQ(report, "") << c.name;
  }

  // This project has no variables either, so the missing data file is reported ahead of the
  // missing target.
  ProjectClass noFile;
  EXPECT_EQ(noFile.ValidateProjectSettings(true), RESULT_NO_DATA_FILE);
}

// A continuous target (Note, 0 to 3) over every model type: the types that
// only classify refuse it with their own name, and so do the logistic
// types, whose fit takes a continuous target only as probabilities (0 to 1;
// any other value would be clipped and the fit would find every target the
// same). Every other type accepts it.
TEST(AnalysisRun, ContinuousTargetIsRefusedByEveryTypeThatCannotModelIt)
{
  // Holds only the types that refuse; a type not found here is expected to succeed with an empty
  // report. A newly added model type is therefore tested as accepting a continuous target until it
  // gets an entry.
  const std::map<int, std::string> refused = {
      {MODEL_LDA, "\n--> Error: LDA models cannot be used for regression analysis with a continuous "
                  "target variable.\n\n"},
      {MODEL_KMEANS, "\n--> Error: K-Means models cannot be used for regression analysis with a "
                     "continuous target variable.\n\n"},
      {MODEL_LOGISTIC,
       "\n--> Error: Logistic regression models cannot be used for regression analysis with a "
       "continuous target variable.\n    A continuous target must hold probabilities from 0 to 1; "
       "Note has values from 0 to 3.\n\n"},
      {MODEL_LOGITBOOST,
       "\n--> Error: Boosted Logistic regression models cannot be used for regression analysis "
       "with a continuous target variable.\n    A continuous target must hold probabilities from 0 "
       "to 1; Note has values from 0 to 3.\n\n"},
  };
  for (int type = FirstModelType; type <= LastModelType; type++)
  {
    // Numbers in the range that stand for no model type are passed over.
    if (ModelTypeHas(type, MODEL_FLAG_UNUSED))
      continue;
    SCOPED_TRACE(FindModelTypeRow(type)->Name);
    ProjectClass project;
    project.ModelType = type;
    FillClassification(project);
    // The target moves from Class to Note, so exactly one target remains and the refusal can only
    // come from its kind.
    project.Variables->Role = ROLE_UNUSED;
    project.Variables->Next->Next->Next->Role = ROLE_TARGET;
    auto it = refused.find(type);
    EXPECT_EQ(project.ValidateProjectSettings(true),
              it == refused.end() ? RESULT_SUCCESS : RESULT_NEEDS_CATEGORICAL_TARGET);
    EXPECT_EQ(ReportWithoutCr(project), it == refused.end() ? "" : it->second);
  }

  // Probabilities are a target a logistic fit takes.
  for (int type : {MODEL_LOGISTIC, MODEL_LOGITBOOST})
  {
    ProjectClass project;
    project.ModelType = type;
    // The values include both ends, 0 and 1, so the allowed range is closed. The last row has no
    // target, and that must not count as a value out of range.
    FillProject(project, {{"P", ROLE_TARGET, false}, {"X", ROLE_PREDICTOR, false}},
                {{"0", "1"}, {"0.25", "2"}, {"1", "3"}, {"", "4"}});
    snprintf(project.DataFileName, 300, "%s", "hand-filled.csv");
    project.CategoriesReady = true;
    EXPECT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS) << type;
    EXPECT_EQ(ReportWithoutCr(project), "") << type;
  }
}

TEST(AnalysisRun, RowsWithoutTargetOrWeightAreLeftOut)
{
  ProjectClass project;
  project.ModelType = MODEL_SINGLE_TREE;
  FillClassification(project);
  // Starts from a different criterion, so the 2 expected below must have been set by the row
  // preparation.
  project.SplitCriterion = 1;
  ASSERT_EQ(project.PrepareAnalysisRows(), RESULT_SUCCESS);
  // Of the five rows only row 4 is left out, for its missing Class. Row 3 stays although its
  // predictor X is missing.
  EXPECT_EQ(project.RunRows.CountSetBits(0, -1), 4);
  EXPECT_FALSE(project.RunRows.TestBit(4));
  EXPECT_EQ(project.MissingTargetRows, 1);
  // Rows 1, 3 and 4 each lack some value. Row 1 lacks only Note, so variables that are not used
  // count here as well.
  EXPECT_EQ(project.AnyMissingRows, 3);
  EXPECT_EQ(project.SplitCriterion, 2) << "a categorical target is split by Gini";
  VarClass* x = project.Variables->Next;
  EXPECT_EQ(x->MissingRows, 1);
  EXPECT_TRUE(x->MissingRowSet.TestBit(3));

  // With no target value in any row nothing is left to analyse: the preparation returns its own
  // result code, and DataRead is false afterwards.
  ProjectClass empty;
  empty.ModelType = MODEL_SINGLE_TREE;
  FillProject(empty, {{"Y", ROLE_TARGET, false}, {"X", ROLE_PREDICTOR, false}},
              {{"", "1"}, {"", "2"}});
  empty.CategoriesReady = true;
  EXPECT_EQ(empty.PrepareAnalysisRows(), RESULT_ALL_ROWS_MISSING);
  EXPECT_FALSE(empty.DataRead);
  EXPECT_EQ(ReportWithoutCr(empty),
            "All of the rows have missing values on the target or weight variables");
}

// The row preparation gives every builder the two confusion matrices of a
// categorical target, sized to it: training with one tally pass, validation
// empty; a matrix left from an earlier run of another size is made afresh.
TEST(AnalysisRun, RowPreparationSizesTheConfusionMatrices)
{
  ProjectClass project;
  project.ModelType = MODEL_LDA;
  FillClassification(project);
  // Plays the part of a matrix from an earlier run: wrong size, several tallies and a non-zero
  // cell. The checks below make sure none of this survives.
  project.ValidationConfusion = NewConfusionMatrix(3);
  ASSERT_TRUE(project.ValidationConfusion->Resize(5, 3));
  project.ValidationConfusion->Cell(1, 1) = 7.0;
  ASSERT_EQ(project.PrepareAnalysisRows(), RESULT_SUCCESS);
  // Only yes and no count as categories; the empty Class of row 4 does not make a third.
  ASSERT_EQ(project.TargetCategoryCount, 2);
  ASSERT_NE(project.TrainingConfusion, nullptr);
  ASSERT_NE(project.ValidationConfusion, nullptr);
  EXPECT_EQ(project.TrainingConfusion->size, 2);
  EXPECT_EQ(project.TrainingConfusion->tallyCount, 1);
  EXPECT_EQ(project.ValidationConfusion->size, 2);
  EXPECT_EQ(project.ValidationConfusion->tallyCount, 0);
  EXPECT_EQ(project.ValidationConfusion->Cell(1, 1), 0.0);

  // A continuous target has no categories to confuse, so both matrices stay null.
  ProjectClass regression;
  FillProject(regression, {{"Y", ROLE_TARGET, false}, {"X", ROLE_PREDICTOR, false}},
              {{"1", "1"}, {"2", "2"}});
  regression.CategoriesReady = true;
  ASSERT_EQ(regression.PrepareAnalysisRows(), RESULT_SUCCESS);
  EXPECT_EQ(regression.TrainingConfusion, nullptr);
  EXPECT_EQ(regression.ValidationConfusion, nullptr);
}

TEST(AnalysisRun, DispatchClosesTheRunWhateverTheBuilderDoes)
{
  RunTestFolder folder;
  struct Case
  {
    int modelType;
    ModelBuildFunction build;
    int result;
    // Text the report must contain. Without a builder no fixed time is added, so the last case
    // gives only the beginning of the line and leaves the measured digits open.
    const char* closing;
  } cases[] = {
      {1, StandInBuilder, RESULT_SUCCESS, "Analysis run time:  00:59.99\n"},
      {6, StandInBuilder, RESULT_SUCCESS, "Analysis run time:  00:59.99\n"},
      {1, FailingBuilder, RESULT_BUILD_FAILED, "Analysis run time:  1:02:05.50\n"},
      {1, nullptr, RESULT_MODEL_TYPE_NOT_AVAILABLE, "Analysis run time:  00:0"},
  };
  for (const Case& c : cases)
  {
    // The builder is registered for MODEL_SINGLE_TREE in each case, also when the project has
    // model type 6. That case passes only if type 6 is sent to the same builder.
    BuilderScope scope(MODEL_SINGLE_TREE, c.build);
    ProjectClass project;
    project.ModelType = c.modelType;
    FillClassification(project);
    snprintf(project.ProjectFileName, 300, "%s", folder.File("run.kvx").c_str());
    project.WriteReportLog = 1;
    project.WriteXmlReport = 1;
    snprintf(project.XmlFileName, 300, "%s", folder.File("run.xml").c_str());
    // The cases share one folder; removing the XML of the case before makes sure the file read
    // below comes from this run.
    remove(project.XmlFileName);

    EXPECT_EQ(project.RunAnalysis(), c.result) << c.modelType;
    EXPECT_EQ(project.HasBuiltModel, c.result == RESULT_SUCCESS);
    std::string report = ReportWithoutCr(project);
    // The report must begin with the starting line, whatever happens later in the run.
    EXPECT_EQ(report.rfind("Starting analysis at ", 0), 0u) << report;
    EXPECT_NE(report.find("\nFinished the analysis at "), std::string::npos);
    EXPECT_NE(report.find(c.closing), std::string::npos) << report;
    if (c.build == StandInBuilder)
    {
      // Four of the five rows reach the builder, as the one without a target is left out.
      EXPECT_EQ(StandInRows, 4);
    }
    if (!c.build)
    {
      EXPECT_NE(report.find("\n--> Error: Models of type 1 cannot be built by this version.\n\n"),
                std::string::npos);
    }
    EXPECT_EQ(ReadWholeFile(folder.File("run_Log.txt")), report) << "the log holds the report";
    std::string xml = ReadWholeFile(project.XmlFileName);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KAVEXreport", 0), 0u);
    EXPECT_NE(xml.find("<analysisruntime>"), std::string::npos);
    // The closing tags must be there after a failed build too, so that the XML is complete.
    EXPECT_NE(xml.find("</project>\n</KAVEXreport>\n"), std::string::npos);
    EXPECT_FALSE(project.ReportLogFile) << "the log is closed";
  }
}

// An output of the run that cannot be written gives a line saying what
// failed, and FailedOutputMessage for the batch run to fail on; the model
// still stands.
TEST(AnalysisRun, UnwritableOutputFilesAreReported)
{
  struct Case
  {
    const char* xml;
    const char* log;
    const char* message;
  };
  // The first path fails when the file is created. /dev/full opens normally and fails when data is
  // written, so the other two cases need the result of writing to be checked.
  const Case cases[] = {
      {"/nonexistent-folder/run.xml", "", "Unable to create XML output file: /nonexistent-folder/run.xml"},
      {"/dev/full", "", "Unable to write XML output file: /dev/full"},
      {"", "/dev/full", "Unable to write report log file: /dev/full"},
  };
  for (const Case& c : cases)
  {
    BuilderScope scope(MODEL_SINGLE_TREE, StandInBuilder);
    ProjectClass project;
    project.ModelType = MODEL_SINGLE_TREE;
    FillClassification(project);
    // An empty name switches that output off, so each case has a single output that can fail.
    project.WriteXmlReport = c.xml[0] != '\0';
    snprintf(project.XmlFileName, 300, "%s", c.xml);
    project.WriteReportLog = c.log[0] != '\0';
    snprintf(project.LogFileName, 300, "%s", c.log);
    // A failed output does not change the result code; a caller has to look at FailedOutputMessage
    // to notice it.
    EXPECT_EQ(project.RunAnalysis(), RESULT_SUCCESS) << c.message;
    EXPECT_TRUE(project.HasBuiltModel);
    EXPECT_STREQ(project.FailedOutputMessage, c.message);
    EXPECT_NE(ReportWithoutCr(project).find(std::string("\nError --> ") + c.message + "\n\n"),
              std::string::npos)
        << ReportWithoutCr(project);
  }
}

// No exception leaves a run: memory that runs out inside a builder ends
// the run with the memory result and its line.
TEST(AnalysisRun, ExceptionsInsideTheRunEndIt)
{
  struct Case
  {
    ModelBuildFunction build;
    int result;
    const char* line;
  };
  // The second builder throws an int, which is not derived from std::exception, so only a handler
  // for every type catches it. It gives the general build failure, while bad_alloc has a result of
  // its own.
  const Case cases[] = {
      {[](ProjectClass*, BitSet*, double*) -> bool { throw std::bad_alloc(); }, RESULT_OUT_OF_MEMORY,
       "\n--> Error: Unable to allocate required memory.\n\n"},
      {[](ProjectClass*, BitSet*, double*) -> bool { throw 7; }, RESULT_BUILD_FAILED,
       "\n--> Error: Error while building the model.\n\n"},
  };
  for (const Case& c : cases)
  {
    BuilderScope scope(MODEL_SINGLE_TREE, c.build);
    ProjectClass project;
    project.ModelType = MODEL_SINGLE_TREE;
    FillClassification(project);
    // An exception that got out of RunAnalysis would end this test as failed before the checks
    // after it.
    EXPECT_EQ(project.RunAnalysis(), c.result);
    EXPECT_FALSE(project.HasBuiltModel);
    EXPECT_NE(ReportWithoutCr(project).find(c.line), std::string::npos) << ReportWithoutCr(project);
  }
}
