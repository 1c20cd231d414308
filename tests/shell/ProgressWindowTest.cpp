// The progress windows of the model types: one class, a layout per type.
#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <vector>

#include "app/shell/ModelProgress.h"
#include "foundation/DateTime.h"
#include "app/shell/MainFrame.h"
#include "project/EngineHooks.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"
#include "platform/MessagePump.h"

namespace
{
// A status block filled with recognisable figures.
void FillStatus(StatusClass* s)
{
  // The depth field shows one more than the block holds: 4 here appears as "5".
  s->MaxDepth = 4;
  s->TerminalNodes = 9;
  s->TreeCount = 120;
  // The same number tells the two readings apart: taken as a percentage it shows as "  0.1%",
  // taken as a share as "12.346%".
  s->VarianceExplained = 0.123456; // GMDH and GEP read a share, forests a percentage
  // Shown as " 12.34%" where the field is an error, and as " 87.66%", that is 100 - 12.34, in the
  // GEP score of a categorical target.
  s->Misclassification = 0.1234;
  s->CurrentError = 0.5;
  s->Evaluations = 1234567;
  s->HiddenNeurons1 = 8;
  s->HiddenNeurons2 = 3;
  s->Layer = 2;
  s->Iterations = 7;
  s->ParameterDelta = 0.00125;
  s->Generations = 12345;
  s->StaleGenerations = 10;
  s->BestFitness = 0.5;
  s->AverageFitness = 0.25;
  // The three lines carry different texts, so a field that reads the wrong one fails the
  // comparison.
  snprintf(s->StageLine, sizeof(s->StageLine), "stage text");
  snprintf(s->StepLine, sizeof(s->StepLine), "step text");
  snprintf(s->ActivityLine, sizeof(s->ActivityLine), "activity text");
}

// One window to create and the texts to find in it. The map names only the fields to check; a
// field left out may still exist in the window.
struct Expected
{
  int type;
  bool categorical;
  std::map<ProgressFieldKind, const char*> fields;
};
} // namespace

TEST(ProgressWindows, EveryWindowShowsItsFiguresFromTheStatusBlock)
{
  EnsureShellApplication();
  // Texts are compared exactly, so the leading blanks belong to the expected format. Several types
  // appear twice, because a categorical target shows misclassification and cost where a numeric
  // one shows explained variance.
  const Expected cases[] = {
      {1, true, {{FIELD_DEPTH, "5"}, {FIELD_TERMINAL_NODES, "9"}, {FIELD_ACTIVITY, "activity text"}}},
      {2, false, {{FIELD_TREES, "120"}, {FIELD_VARIANCE_PERCENT, "  0.1%"}}},
      {2, true, {{FIELD_TREES, "120"}, {FIELD_MISCLASSIFICATION, " 12.34%"}, {FIELD_COST, "0.5000"}}},
      {3, false, {{FIELD_TREES, "120"}, {FIELD_VARIANCE_PERCENT, "  0.1%"}}},
      {3, true, {{FIELD_MISCLASSIFICATION, " 12.34%"}, {FIELD_COST, "0.5000"}}},
      {4, true, {{FIELD_ITERATIONS, "7"}, {FIELD_PARAMETER_DELTA, "  1.250E-03"}}},
      {5, true, {{FIELD_STEP, "step text"}, {FIELD_ACTIVITY, "activity text"}}},
      {7, true, {{FIELD_ACTIVITY, "activity text"}}},
      {9, true,
       {{FIELD_EVALUATIONS, "1,234,567"},
        {FIELD_NETWORK_ERROR, "5.000000e-01"},
        {FIELD_HIDDEN_NEURONS, "L1 = 8  /  L2 = 3"},
        {FIELD_STAGE, "stage text"}}},
      {10, false, {{FIELD_EVALUATIONS, "1,234,567"}, {FIELD_ERROR, "5.000000e-01"}}},
      {11, false, {{FIELD_NEURONS, "8"}, {FIELD_ERROR, "5.000000e-01"}}},
      {12, true, {{FIELD_HIDDEN_NEURONS, "L1 = 8  /  L2 = 3"}}},
      {13, true,
       {{FIELD_GENERATIONS, "12,345"},
        {FIELD_STALE_GENERATIONS, "10"},
        {FIELD_BEST_FITNESS, "0.5000000"},
        {FIELD_AVERAGE_FITNESS, "0.2500000"},
        {FIELD_GEP_SCORE, " 87.66%"}}},
      {13, false, {{FIELD_GEP_SCORE, " 12.346%"}}},
      {14, false, {{FIELD_STAGE, "stage text"}, {FIELD_STEP, "step text"}}},
      {15, false, {{FIELD_STAGE, "stage text"}, {FIELD_STEP, "step text"}}},
      {16, false, {{FIELD_LAYER, "2"}, {FIELD_LAYER_VARIANCE, "12.346%"}}},
      {17, false, {{FIELD_STAGE, "stage text"}, {FIELD_ACTIVITY, "activity text"}}},
      {18, true, {{FIELD_STEP, "step text"}}},
      {19, true, {{FIELD_ITERATIONS, "7"}, {FIELD_PARAMETER_DELTA, "  1.250E-03"}}},
  };
  for (const Expected& c : cases)
  {
    SCOPED_TRACE("model type " + std::to_string(c.type) + (c.categorical ? " categorical" : ""));
    // Creates the status block together with its window, which is reached through status->Window.
    // The build side writes the block and UpdateFromStatus copies it into the fields;
    // GuiDestroyStatus at the end of the loop releases the block.
    StatusClass* status = CreateModelProgress(c.type, c.categorical);
    ASSERT_NE(status, nullptr);
    // The cast gives null both for a missing window and for one of another class, so the assertion
    // after it covers the two.
    auto* window = dynamic_cast<CModelProgress*>(status->Window);
    ASSERT_NE(window, nullptr);
    FillStatus(status);
    window->UpdateFromStatus();
    for (const auto& field : c.fields)
    {
      ASSERT_NE(window->Field(field.first), nullptr) << field.first;
      EXPECT_EQ(window->Field(field.first)->text().toStdString(), field.second) << field.first;
    }
    // The analysis time is there from the first refresh.
    QLineEdit* time = window->Field(FIELD_ELAPSED) ? window->Field(FIELD_ELAPSED)
                                                   : window->Field(FIELD_ELAPSED_DAYS);
    // A layout has its elapsed time in one of two fields, so either will do, but one must exist.
    ASSERT_NE(time, nullptr);
    EXPECT_FALSE(time->text().isEmpty());

    // Nothing changed: at most the clock is rewritten.
    int writes = window->FieldWrites();
    window->UpdateFromStatus();
    EXPECT_LE(window->FieldWrites() - writes, 1);

    // Stop: the flag is set, the button is disabled, the activity says so.
    ASSERT_NE(window->StopButton(), nullptr);
    window->StopButton()->click();
    EXPECT_TRUE(status->IsStopped());
    EXPECT_FALSE(window->StopButton()->isEnabled());
    // The stopping text is checked after one more refresh, first in the block and then on the
    // screen, so the refresh must not bring the old activity text back.
    window->UpdateFromStatus();
    EXPECT_STREQ(status->ActivityLine, StoppingAnalysisText);
    // Not every layout has an activity field; where there is none, the check of the block above is
    // enough.
    if (QLineEdit* activity = window->Field(FIELD_ACTIVITY))
    {
      EXPECT_EQ(activity->text().toStdString(), StoppingAnalysisText);
    }
    GuiDestroyStatus(status);
  }
}

TEST(ProgressWindows, FieldsThatStartEmptyStayEmptyUntilTheirValueChanges)
{
  EnsureShellApplication();
  struct Case
  {
    // These windows are refreshed with the block just as it was created. Its initial values must
    // not show up as figures, for instance as a count of zero iterations.
    int type;
    ProgressFieldKind kind;
  } cases[] = {{4, FIELD_ITERATIONS}, {4, FIELD_PARAMETER_DELTA}, {19, FIELD_ITERATIONS},
               {16, FIELD_LAYER},     {16, FIELD_LAYER_VARIANCE}};
  for (const Case& c : cases)
  {
    StatusClass* status = CreateModelProgress(c.type, false);
    auto* window = dynamic_cast<CModelProgress*>(status->Window);
    ASSERT_NE(window, nullptr);
    window->UpdateFromStatus();
    EXPECT_TRUE(window->Field(c.kind)->text().isEmpty()) << c.type << " " << c.kind;
    GuiDestroyStatus(status);
  }

  // A forest's or a TreeBoost series' error figures stay empty until the
  // first tree is built, whatever the status block holds before it.
  for (int type : {MODEL_TREEBOOST, MODEL_FOREST})
    for (bool categorical : {false, true})
    {
      SCOPED_TRACE(std::to_string(type) + (categorical ? " categorical" : ""));
      StatusClass* status = CreateModelProgress(type, categorical);
      auto* window = dynamic_cast<CModelProgress*>(status->Window);
      ASSERT_NE(window, nullptr);
      // With no tree built, the misclassification of 1.0 set next would read as 100% if the window
      // showed it. The tree count, not the value itself, decides whether the figures appear.
      status->TreeCount = 0;
      status->Misclassification = 1.0;
      status->CurrentError = 0.0;
      status->VarianceExplained = 0.0;
      window->UpdateFromStatus();
      // The error figures depend on the target: misclassification and cost for a categorical one,
      // explained variance for a numeric one.
      const std::vector<ProgressFieldKind> figures =
          categorical ? std::vector<ProgressFieldKind>{FIELD_MISCLASSIFICATION, FIELD_COST}
                      : std::vector<ProgressFieldKind>{FIELD_VARIANCE_PERCENT};
      for (ProgressFieldKind kind : figures)
      {
        ASSERT_NE(window->Field(kind), nullptr) << kind;
        EXPECT_TRUE(window->Field(kind)->text().isEmpty()) << kind;
      }
      // The first tree releases the figures. The values change along with it, so a window that
      // rewrites a field only on a change has something to write.
      status->TreeCount = 1;
      status->Misclassification = 0.25;
      status->CurrentError = 0.25;
      status->VarianceExplained = 40.0;
      window->UpdateFromStatus();
      // Only the presence of a text matters here; the formats are covered by the figures test
      // above.
      for (ProgressFieldKind kind : figures)
        EXPECT_FALSE(window->Field(kind)->text().isEmpty()) << kind;
      GuiDestroyStatus(status);
    }

  // A neural error of -1 shows an empty field; one hidden layer its count.
  StatusClass* status = CreateModelProgress(9, false);
  auto* window = dynamic_cast<CModelProgress*>(status->Window);
  // An error of -1 stands for no error to show. Evaluations is set to 5 below, so the empty field
  // comes from the -1 and not from a network that has yet to be evaluated.
  status->CurrentError = -1;
  status->HiddenNeurons1 = 6;
  // With no second layer the count stands alone as "6", instead of the "L1 = 8  /  L2 = 3" form
  // used for two layers.
  status->HiddenNeurons2 = 0;
  status->Evaluations = 5;
  window->UpdateFromStatus();
  EXPECT_EQ(window->Field(FIELD_NETWORK_ERROR)->text().toStdString(), "");
  EXPECT_EQ(window->Field(FIELD_HIDDEN_NEURONS)->text().toStdString(), "6");
  GuiDestroyStatus(status);

  // A multilayer perceptron's window before any network was evaluated (its
  // hidden-layer search trains on worker threads): no evaluations, error or
  // neurons of zero, until the block holds a first value.
  status = CreateModelProgress(MODEL_MLP, true);
  // The earlier window went with its status block, so the pointer has to be fetched again from the
  // new one before it is used.
  window = dynamic_cast<CModelProgress*>(status->Window);
  ASSERT_NE(window, nullptr);
  // An activity text alone must not make the figures appear, even though it already speaks of
  // neurons.
  snprintf(status->ActivityLine, sizeof(status->ActivityLine), "Testing 12 neurons: fold 1");
  window->UpdateFromStatus();
  for (ProgressFieldKind kind : {FIELD_EVALUATIONS, FIELD_NETWORK_ERROR, FIELD_HIDDEN_NEURONS})
    EXPECT_EQ(window->Field(kind)->text().toStdString(), "") << kind;
  // The fields fill independently: the neuron count shows as soon as it is set, while the error
  // stays empty until an evaluation has been recorded.
  status->HiddenNeurons1 = 12;
  window->UpdateFromStatus();
  EXPECT_EQ(window->Field(FIELD_HIDDEN_NEURONS)->text().toStdString(), "12");
  EXPECT_EQ(window->Field(FIELD_NETWORK_ERROR)->text().toStdString(), "");
  // Evaluations and error are set together before the refresh, after which both fields show: 1500
  // as "1,500" and 0.25 as "2.500000e-01".
  status->Evaluations = 1500;
  status->CurrentError = 0.25;
  window->UpdateFromStatus();
  EXPECT_EQ(window->Field(FIELD_EVALUATIONS)->text().toStdString(), "1,500");
  EXPECT_EQ(window->Field(FIELD_NETWORK_ERROR)->text().toStdString(), "2.500000e-01");
  GuiDestroyStatus(status);
}

// Each window's figures and status lines stand in the group boxes of its
// dialog: the box around a field, by model type.
TEST(ProgressWindows, FieldsStandInTheirDialogsGroupBoxes)
{
  EnsureShellApplication();
  // Each row names a field and the title of the box around it. The titles differ between types in
  // wording and capitals, as in "GEP Build Progress" and "GMDH build progress", and are compared
  // exactly.
  const struct
  {
    int type;
    bool categorical;
    ProgressFieldKind kind;
    const char* group;
  } cases[] = {
      {1, true, FIELD_DEPTH, "Tree size"},
      {1, true, FIELD_TERMINAL_NODES, "Tree size"},
      {1, true, FIELD_ACTIVITY, "Current activity"},
      {2, true, FIELD_ACTIVITY, "Current activity"},
      {3, false, FIELD_TREES, "Decision Tree Forest progress"},
      {3, true, FIELD_COST, "Decision Tree Forest progress"},
      {3, true, FIELD_ACTIVITY, "Current activity"},
      {4, true, FIELD_ITERATIONS, "Logistic Regression Progress"},
      {5, true, FIELD_STEP, "Phase of the process"},
      {5, true, FIELD_ACTIVITY, "Current activity"},
      {9, true, FIELD_EVALUATIONS, "Neural Network Build Progress"},
      {9, true, FIELD_HIDDEN_NEURONS, "Neural Network Build Progress"},
      {9, true, FIELD_STAGE, "Network building activity"},
      {12, true, FIELD_ELAPSED, "Neural Network Build Progress"},
      {12, true, FIELD_ACTIVITY, "Network building activity"},
      {10, false, FIELD_STEP, "Network building activity"},
      {11, false, FIELD_STAGE, "Network building activity"},
      {13, true, FIELD_BEST_FITNESS, "GEP Build Progress"},
      {13, true, FIELD_STAGE, "Model building activity"},
      {16, false, FIELD_LAYER, "GMDH build progress"},
      {16, false, FIELD_STAGE, "Model building activity"},
      {17, false, FIELD_STAGE, "Analysis activity"},
  };
  for (const auto& c : cases)
  {
    StatusClass* status = CreateModelProgress(c.type, c.categorical);
    auto* window = dynamic_cast<CModelProgress*>(status->Window);
    ASSERT_NE(window, nullptr) << c.type;
    // The message names type and field, since many rows expect the same title and the title alone
    // would not tell which row failed.
    EXPECT_EQ(window->GroupOf(c.kind).toStdString(), c.group) << "model type " << c.type << " field " << c.kind;
    GuiDestroyStatus(status);
  }
}

// Stop ends the whole analysis, while these two buttons each end one part of it and therefore have
// flags of their own. Both checks make sure that Stop stays clear.
TEST(ProgressWindows, SearchAndEvolvingButtonsSetTheirOwnFlags)
{
  EnsureShellApplication();
  StatusClass* svm = CreateModelProgress(5, true);
  auto* window = dynamic_cast<CModelProgress*>(svm->Window);
  ASSERT_NE(window->SearchButton(), nullptr);
  window->UpdateFromStatus();
  EXPECT_FALSE(window->SearchButton()->isEnabled()) << "no search running";
  svm->SetSearchRunning(true);
  // The button follows the block only at a refresh, so SetSearchRunning alone does not enable it.
  window->UpdateFromStatus();
  ASSERT_TRUE(window->SearchButton()->isEnabled());
  window->SearchButton()->click();
  EXPECT_TRUE(svm->StopSearch.load());
  EXPECT_FALSE(svm->Stop.load()) << "only the search ends";
  // Disabled by the click itself, without waiting for the next refresh.
  EXPECT_FALSE(window->SearchButton()->isEnabled());
  GuiDestroyStatus(svm);

  StatusClass* gep = CreateModelProgress(13, false);
  auto* gepWindow = dynamic_cast<CModelProgress*>(gep->Window);
  ASSERT_NE(gepWindow->EvolveButton(), nullptr);
  // The GEP window has a second button that ends only the evolving, and its stop button carries a
  // caption that tells the two apart.
  EXPECT_EQ(gepWindow->StopButton()->text().toStdString(), "Abort Analysis");
  gepWindow->EvolveButton()->click();
  EXPECT_TRUE(gep->StopEvolving.load());
  EXPECT_FALSE(gep->Stop.load());
  // Unlike the search button, this one stays enabled after a click.
  EXPECT_TRUE(gepWindow->EvolveButton()->isEnabled()) << "each phase can be ended";
  GuiDestroyStatus(gep);

  // Types without a window: the block alone.
  StatusClass* functionTree = CreateModelProgress(8, false);
  // Code that uses the window has to allow for null here. The block is still valid and is released
  // in the same way.
  EXPECT_EQ(functionTree->Window, nullptr);
  GuiDestroyStatus(functionTree);
}

// The PCA transformation window: its caption, label and the percentage
// written whole on every update.
TEST(ProgressWindows, PcaValuesWindowShowsThePercentage)
{
  EnsureShellApplication();
  // Built directly, without a status block: the percentage is handed to Update instead of being
  // read from a block.
  CPcaValProg window(nullptr);
  EXPECT_EQ(window.windowTitle().toStdString(), "Computing PCA values...");
  const QList<QLabel*> labels = window.findChildren<QLabel*>();
  // Guards the use of labels[0] below, besides making sure that the label is the only one.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text().toStdString(), "Computing PCA transform values:");
  EXPECT_TRUE(window.PercentField()->isReadOnly());
  EXPECT_EQ(window.PercentField()->text().toStdString(), "");
  // The percentage is rounded, not cut off: 37.4 gives "37%" but 99.5 already gives "100%", so
  // that text can appear shortly before the work is done.
  for (auto [percent, text] : std::vector<std::pair<double, const char*>>{
           {0, "0%"}, {37.4, "37%"}, {99.5, "100%"}, {100, "100%"}})
  {
    window.Update(percent);
    EXPECT_EQ(window.PercentField()->text().toStdString(), text) << percent;
  }
}

namespace
{
// The TreeBoost window as the build leaves it: its fields once more from
// the status block, recorded when the window goes.
QString BoostPercentShown, BoostCostShown;
// Differs from the normal window only in its destructor. The inherited constructors let
// MakeRecordingProgress build it like any other window.
class CRecordingProgress : public CModelProgress
{
public:
  using CModelProgress::CModelProgress;
  // A derived destructor runs before the base part is taken down, so the fields can still be read
  // here. The status block is read too, so it has to outlive the window.
  ~CRecordingProgress() override
  {
    UpdateFromStatus();
    // The text may be padded with blanks in front; they are removed so that the test can parse the
    // number.
    BoostPercentShown = Field(FIELD_MISCLASSIFICATION)->text().trimmed();
    BoostCostShown = Field(FIELD_COST)->text().trimmed();
  }
};
// The iris project opened in the frame as a TreeBoost model of the given
// series length, tree depth and validation method.
bool OpenIrisForTreeBoost(CMainFrame* frame, const ShellFolder& folder, int trees, int depth,
                          int validation)
{
  if (!frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))))
    return false;
  // Set after the file is opened, because opening makes CurrentProject the iris project. If it
  // fails, the function returns before touching the pointer.
  CurrentProject->ModelType = MODEL_TREEBOOST;
  CurrentProject->BoostMaxTrees = trees;
  CurrentProject->BoostTreeDepth = depth;
  CurrentProject->BoostValidationMethod = validation;
  return true;
}
// Has the signature SetProgressWindowMaker expects. It looks up the normal layout for the type, so
// the recorded window has the same fields as the one users see, and hands the new window over to
// the caller.
ProgressWindow* MakeRecordingProgress(StatusClass* status, bool categorical)
{
  return new CRecordingProgress(FindProgressLayout(status->ModelType, categorical), status, nullptr);
}
} // namespace

// A TreeBoost classification shows the percent of misclassified training
// rows (0 to 100) and the misclassification cost; with unit costs the cost
// rate is the misclassified share.
TEST_F(ShellTest, TreeBoostClassificationProgressShowsPercentAndCost)
{
  ShellFolder folder;
  // Three trees of depth 1 make a weak model, which leaves some rows misclassified; the check for
  // a percentage above 0 relies on that.
  ASSERT_TRUE(OpenIrisForTreeBoost(Frame, folder, 3, 1, 1));
  // Emptied first, so that texts from an earlier run cannot pass the checks when no recording
  // window was made.
  BoostPercentShown = BoostCostShown = QString();
  SetProgressWindowMaker(MODEL_TREEBOOST, MakeRecordingProgress);
  Frame->OnRunAnalysis();
  // Puts the usual makers back right after the run and before the first assertion, which could
  // otherwise leave the test with the recording maker installed.
  InstallProgressWindowMakers();
  ASSERT_NE(CurrentProject->BoostSeries, nullptr);
  // Also fails on an empty text, so the line below has a percent sign to cut off.
  ASSERT_TRUE(BoostPercentShown.endsWith(QLatin1Char('%'))) << BoostPercentShown.toStdString();
  const double percent = BoostPercentShown.chopped(1).toDouble();
  const double cost = BoostCostShown.toDouble();
  EXPECT_GT(percent, 0.0);
  EXPECT_LE(percent, 100.0);
  // A cost of 0.0400 goes with 4.00%. Both are rounded for display, hence the small tolerance.
  EXPECT_NEAR(cost * 100.0, percent, 0.01) << BoostCostShown.toStdString();
}

namespace
{
// The TreeBoost window refreshed at every pump of a run, as the frame's
// timer refreshes it: the fields shown while the activity names a
// cross-validation series, by fold.
struct ShownDuringFold
{
  // Counted from 1, as in the activity text.
  int Fold;
  // Kept as the shown texts, not as numbers, so that an empty field stays different from a zero.
  std::string Trees, Percent, Cost;
};
// A pump function takes no arguments, so the records have to live outside it. The test clears them
// before its run.
std::vector<ShownDuringFold> ShownDuringFolds;

int RefreshAndRecordStep()
{
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The pump can be called when no project is open or no build has a window; both are checked, and
  // the step then returns as usual without recording.
  StatusClass* status = CurrentProject ? CurrentProject->Status : nullptr;
  auto* window = status ? dynamic_cast<CModelProgress*>(status->Window) : nullptr;
  if (!window)
    return 1;
  // The refresh comes before the fields are read; otherwise the activity and figures would be
  // those of an earlier step.
  window->UpdateFromStatus();
  int fold = 0, folds = 0;
  const std::string activity = window->Field(FIELD_ACTIVITY)->text().toStdString();
  // sscanf returns 2 only when the fixed words match and both numbers are read: "Creating
  // cross-validation series 2 of 3" is recorded under fold 2, any other activity is skipped. folds
  // is read only to make that count complete.
  if (sscanf(activity.c_str(), "Creating cross-validation series %d of %d", &fold, &folds) == 2)
    ShownDuringFolds.push_back({fold, window->Field(FIELD_TREES)->text().toStdString(),
                                window->Field(FIELD_MISCLASSIFICATION)->text().toStdString(),
                                window->Field(FIELD_COST)->text().toStdString()});
  return 1;
}

// Handles events and records nothing; it takes the recorder's place once the run is over.
int PlainPumpStep()
{
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return 1;
}
} // namespace

// While a TreeBoost classification is cross-validated, the window's tree
// count and error figures follow each fold's series: every fold shows its
// first and its last tree, and the figures change as the trees are added.
TEST_F(ShellTest, TreeBoostFieldsMoveWhileTheFoldsAreBuilt)
{
  ShellFolder folder;
  // Twelve trees of depth 2 for each series; the three folds are set below, before the run starts.
  ASSERT_TRUE(OpenIrisForTreeBoost(Frame, folder, 12, 2, 2));
  CurrentProject->BoostCvFolds = 3;
  ShownDuringFolds.clear();
  SetUiPumpThread(RefreshAndRecordStep);
  Frame->OnRunAnalysis();
  // Swapped before the first assertion, so that the recorder is not left installed when the test
  // ends early.
  SetUiPumpThread(PlainPumpStep);
  ASSERT_NE(CurrentProject->BoostSeries, nullptr);
  // Collects the distinct pairs of percent and cost over all folds, while the tree counts are
  // gathered anew for each fold.
  std::vector<std::string> figures;
  for (int fold = 1; fold <= 3; fold++)
  {
    SCOPED_TRACE("fold " + std::to_string(fold));
    std::vector<std::string> trees;
    for (const ShownDuringFold& shown : ShownDuringFolds)
    {
      if (shown.Fold != fold)
        continue;
      trees.push_back(shown.Trees);
      const std::string figure = shown.Percent + " / " + shown.Cost;
      if (std::find(figures.begin(), figures.end(), figure) == figures.end())
        figures.push_back(figure);
    }
    // Lists the counts that were seen, so that a failure shows whether a fold was missed entirely
    // or only its first or last tree.
    std::string counts;
    for (const std::string& t : trees)
      counts += " " + t;
    // The first and the last tree of a series of 12. Whole texts are compared, so "1" is not
    // satisfied by "10" or "11".
    for (const char* count : {"1", "12"})
      EXPECT_TRUE(std::find(trees.begin(), trees.end(), count) != trees.end())
          << "no " << count << " among the tree counts shown:" << counts;
  }
  // Three different pairs are more than a display that moves once from empty to a final value
  // could produce.
  EXPECT_GE(figures.size(), 3u);
}
