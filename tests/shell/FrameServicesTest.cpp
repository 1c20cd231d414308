// Window title, splitter sizes, the model-type combo and window placement.
#include "ShellTestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/batch/CommandLine.h"
#include "app/shell/FrameServices.h"
#include "project/ModelTypes.h"
#include "app/shell/MainFrame.h"
#include "foundation/Config.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"

// The title wins, then the file name without its folder and last extension, then the product name
// alone. A null pointer counts as an empty text.
TEST(FrameTitle, FollowsTitleThenFileNameThenProductName)
{
  struct Case
  {
    const char* title;
    // In "C:\data\churn.model.kvx" the folder ends at the last backslash and only ".kvx" is
    // dropped, which leaves "churn.model". In "d:noext" the colon ends the prefix.
    const char* path;
    const char* expected;
  } cases[] = {
      {"Churn study", "/data/churn.kvx", "KAVEX - Churn study"},
      {"", "C:\\data\\churn.model.kvx", "KAVEX - churn.model"},
      {"", "/home/ann/projects/iris.kvx", "KAVEX - iris"},
      {"", "d:noext", "KAVEX - noext"},
      {"", "", "KAVEX"},
      {nullptr, nullptr, "KAVEX"},
      {"KAVEX", "", "KAVEX - KAVEX"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeFrameTitle(c.title, c.path).toStdString(), c.expected)
        << (c.path ? c.path : "(null)");
}

TEST(SplitterSizes, SavedWidthsComeBackOnlyWhenTheyFit)
{
  struct Case
  {
    // Four numbers: two row heights, then the tree and report widths. With "500 0 250 900" and a
    // height of 800 the row becomes 800 / 2 = 400. One width that does not fit discards both,
    // giving 1200 / 2 = 600 each, while the saved row height of 500 stays. Unreadable text is
    // treated like no text.
    const char* saved;
    int height, width;
    SplitterSizes expected;
  } cases[] = {
      {nullptr, 800, 1200, {128, 160, 600}},        // first start
      {"500 0 250 900", 800, 1200, {400, 250, 900}}, // the saved 0 always halves the row
      {"500 300 250 900", 800, 1200, {500, 250, 900}},
      {"500 300 59 900", 800, 1200, {500, 600, 600}},  // tree too narrow
      {"500 300 250 1161", 800, 1200, {500, 600, 600}}, // report too wide
      {"garbage", 800, 1200, {128, 160, 600}},
  };
  for (const Case& c : cases)
  {
    SplitterSizes got = ComputeSplitterSizes(c.saved, c.height, c.width);
    // Streaming a null char pointer is undefined, so the case without a saved text needs a
    // substitute in the message.
    EXPECT_EQ(got.RowHeight, c.expected.RowHeight) << (c.saved ? c.saved : "(none)");
    EXPECT_EQ(got.TreeWidth, c.expected.TreeWidth) << (c.saved ? c.saved : "(none)");
    EXPECT_EQ(got.ReportWidth, c.expected.ReportWidth) << (c.saved ? c.saved : "(none)");
  }
}

namespace
{
// Builds nothing; the combo only needs the type to have a builder that is not null.
bool FakeBuilder(ProjectClass*, BitSet*, double*) { return true; }

// Returns the texts in list order, so comparing them with a vector checks the order as well as the
// entries.
std::vector<std::string> ComboNames(QComboBox& combo)
{
  std::vector<std::string> names;
  for (int i = 0; i < combo.count(); i++)
    names.push_back(combo.itemText(i).toStdString());
  return names;
}
} // namespace

TEST(ModelTypeCombo, ListsTypesWithBuildersInTableOrder)
{
  EnsureShellApplication();
  // Every offered type gets a builder for the first cases.
  std::vector<ModelBuildFunction> saved;
  for (int code = 1; code <= LastModelType; code++)
  {
    // Saved for each code, MODEL_UNUSED included, so that the builder of a code stays at index
    // code - 1, where the restoring loop looks for it.
    saved.push_back(GetModelBuilder(code));
    if (!saved.back() && code != MODEL_UNUSED)
      SetModelBuilder(code, FakeBuilder);
  }
  QComboBox combo;
  ProjectClass project;

  FillModelTypeCombo(nullptr, &combo, 13);
  EXPECT_EQ(combo.count(), 15);
  EXPECT_EQ(combo.currentText().toStdString(), "Gene Expression Programming");
  EXPECT_EQ(combo.currentData().toInt(), 13);

  project.TimeSeriesMode = 1;
  // Type 3 is asked for but filtered out by the time series mode, so the selection falls back to
  // the first entry.
  FillModelTypeCombo(&project, &combo, 3); // forests are not offered for a time series
  EXPECT_EQ(ComboNames(combo),
            (std::vector<std::string>{"Single decision tree", "TreeBoost", "Multilayer Perceptron",
                                      "PNN/GRNN neural network", "RBF network",
                                      "GMDH polynomial network", "Cascade correlation",
                                      "Support Vector Machine", "Gene Expression Programming",
                                      "Linear regression"}));
  EXPECT_EQ(combo.currentIndex(), 0);

  // Switched off again, so that the absence of type 18 below cannot be put down to the time series
  // filter.
  project.TimeSeriesMode = 0;
  FillModelTypeCombo(&project, &combo, 18); // never offered
  EXPECT_EQ(combo.currentIndex(), 0);

  // Back to this build's builders: a type without one is not listed.
  for (int code = 1; code <= LastModelType; code++)
    if (code != MODEL_UNUSED)
      SetModelBuilder(code, saved[code - 1]);
  FillModelTypeCombo(nullptr, &combo, 9);
  // Which builders exist depends on the build, so this checks the rule for each listed entry
  // instead of a fixed list.
  for (int i = 0; i < combo.count(); i++)
    EXPECT_NE(GetModelBuilder(combo.itemData(i).toInt()), nullptr) << combo.itemText(i).toStdString();
  EXPECT_EQ(combo.itemText(0).toStdString(), "Single decision tree");
}

TEST_F(ShellTest, DialogsAreCentredOnTheFrameAndKeptOnScreen)
{
  Frame->setGeometry(100, 100, 800, 600);
  QDialog small;
  small.resize(200, 100);
  CenterOnFrame(&small);
  // frameGeometry() includes the window decorations, which setGeometry() leaves out. Without
  // decorations the dialog would land at 100 + (800 - 200) / 2 = 400 across and 100 + (600 - 100)
  // / 2 = 350 down.
  QRect frame = Frame->frameGeometry();
  QRect dialog = small.frameGeometry();
  EXPECT_EQ(dialog.left(), frame.left() + (frame.width() - dialog.width()) / 2);
  EXPECT_EQ(dialog.top(), frame.top() + (frame.height() - dialog.height()) / 2);

  // Larger than the screen: from the corner of its available area.
  const QRect area = Frame->screen()->availableGeometry();
  QDialog large;
  // The size has to exceed the screen's available area for this case to hold.
  large.resize(2000, 1500);
  CenterOnFrame(&large);
  EXPECT_EQ(large.frameGeometry().topLeft(), area.topLeft());

  // Centred on a frame near the screen's corner it would cross the edges:
  // it is moved inside the area.
  Frame->setGeometry(area.right() - 300, area.bottom() - 200, 400, 300);
  QDialog corner;
  corner.resize(300, 250);
  // Without decorations, plain centring would put the left edge at area.right() - 300 + 50 and the
  // right edge 49 pixels past the area; the bottom edge would be 74 pixels past it.
  CenterOnFrame(&corner);
  EXPECT_EQ(corner.frameGeometry().right(), area.right());
  EXPECT_EQ(corner.frameGeometry().bottom(), area.bottom());

  // A dialog sized by its layout only when it shows is placed again then,
  // centred on its owning window rather than the frame.
  Frame->setGeometry(100, 100, 600, 400);
  QDialog owner;
  owner.setGeometry(150, 120, 400, 300);
  owner.show();
  QDialog sized(&owner);
  auto* layout = new QVBoxLayout(&sized);
  // Called while the layout is still empty, so the final size is not known yet. The content added
  // below changes it, and the placement has to be repeated on show.
  CenterOnFrame(&sized);
  auto* content = new QWidget(&sized);
  content->setMinimumSize(240, 180);
  layout->addWidget(content);
  sized.show();
  QRect placed = sized.frameGeometry();
  EXPECT_GE(placed.width(), 240);
  // Halving odd sizes in whole pixels can shift a centre by one.
  EXPECT_NEAR(placed.center().x(), owner.frameGeometry().center().x(), 1) << placed.left();
  EXPECT_NEAR(placed.center().y(), owner.frameGeometry().center().y(), 1) << placed.top();
  EXPECT_TRUE(area.contains(placed));
}

TEST_F(ShellTest, HideWinsOverMinimize)
{
  struct Case
  {
    bool hide, minimize;
    bool acted, hidden, minimized;
  } cases[] = {{false, false, false, false, false},
               {true, false, true, true, false},
               {true, true, true, true, false},
               {false, true, true, false, true}};
  for (const Case& c : cases)
  {
    // Both options are global, so each case sets both, and they are cleared after the loop for the
    // tests that follow.
    HideOption = c.hide;
    MinimizeOption = c.minimize;
    QDialog window;
    window.show();
    EXPECT_EQ(HideOrMinimizeWindow(&window), c.acted);
    // Qt counts a minimized window as visible, so the last case expects it to be minimized but not
    // hidden.
    EXPECT_EQ(!window.isVisible(), c.hidden);
    EXPECT_EQ(window.isMinimized(), c.minimized);
  }
  HideOption = MinimizeOption = false;
}

TEST_F(ShellTest, ClosingRemembersTheSplitterWidths)
{
  Frame->Splitter()->setSizes({210, 700});
  // Read back rather than assumed to be 210 and 700, because the splitter adjusts the requested
  // sizes to the room it has.
  std::vector<int> before = {Frame->Splitter()->sizes().value(0), Frame->Splitter()->sizes().value(1)};
  ASSERT_TRUE(Frame->close());
  char text[100];
  ASSERT_TRUE(ReadRegistryString("Isplit", text, sizeof(text)));
  int r1, r2, c1, c2;
  ASSERT_EQ(sscanf(text, "%d %d %d %d", &r1, &r2, &c1, &c2), 4);
  // A second row height of 0 is what makes ComputeSplitterSizes halve the row at the next start.
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(c1, before[0]);
  EXPECT_EQ(c2, before[1]);
  // Only the presence of the saved window placement is checked, not its content.
  ASSERT_TRUE(ReadRegistryString("Mainframe", text, sizeof(text)));
}

// The out-of-memory box no step shows: its text keeps the system's spelling.
TEST_F(ShellTest, TheOutOfMemoryBoxKeepsItsTexts)
{
  ClearMessages();
  ShowOutOfMemoryBox();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Text,
            "There is insufficient virtual memory space avaiailable to continue.");
  EXPECT_EQ(Messages()[0].Caption, "Out of memory");
  EXPECT_EQ(Messages()[0].Icon, 1); // the error icon
}
