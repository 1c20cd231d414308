// The tree diagram: what its boxes say against rpart's tree on the same
// data, and the layout's rules (levels never overlap, parents centred over
// their children, fit to the window).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetrics>

#include "charts/model/ChartClass.h"
#include "foundation/Config.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "tests/charts/ChartTestSupport.h"
#include "tests/charts/ExampleTree.h"
#include "tests/foundation/ScratchFolder.h"

namespace
{
// The iris tree (no validation, nodes of at least 10 rows split into
// groups of at least 5) in a project of its own.
struct IrisTree : ExampleTree
{
  IrisTree() : ExampleTree("iris.csv", "species", nullptr) {}
};

ChartRequest TreeRequest(IrisTree& iris, int width, int height)
{
  ChartRequest request;
  request.Code = TreeDiagram;
  request.Project = &iris.Project;
  request.Tree = iris.Tree();
  request.Width = width;
  request.Height = height;
  return request;
}

void CollectGroups(GroupClass* group, std::vector<GroupClass*>* out)
{
  out->push_back(group);
  if (ChartClass::IsLaidOutSplit(group))
  {
    CollectGroups(group->Left, out);
    CollectGroups(group->Right, out);
  }
}
} // namespace

// Each box's row count, predicted species and misclassification equal a
// node of rpart's tree (fixtures/iris_tree_frame.R).
TEST(TreeDiagram, BoxesSayWhatRpartsNodesSay)
{
  IrisTree iris;
  ASSERT_NE(iris.Tree(), nullptr);
  ChartRequest request = TreeRequest(iris, 800, 600);
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  EXPECT_FALSE(chart.Bitmap().isNull());

  // The box texts in drawing order: "N = ", "species = ", "Misclassification = ".
  std::multiset<std::string> drawn;
  std::string n, species;
  for (const DrawnText& text : chart.DrawnTexts)
  {
    if (text.Text.rfind("N = ", 0) == 0)
      n = text.Text.substr(4);
    else if (text.Text.rfind("species = ", 0) == 0)
      species = text.Text.substr(10);
    else if (text.Text.rfind("Misclassification = ", 0) == 0)
      drawn.insert(n + " " + species + " " + text.Text.substr(20, text.Text.size() - 21));
  }
  std::multiset<std::string> expected;
  std::ifstream frame(std::string(KAVEX_FIXTURES) + "/iris_tree_frame.txt");
  std::string line;
  while (std::getline(frame, line))
    if (!line.empty())
      expected.insert(line);
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(chart.DrawnTexts[0].Text, "Node 1");
  EXPECT_EQ(chart.DrawnTexts[1].Text, "(Entire Group)");
}

// Boxes of a level never overlap, every parent sits at the mean of its
// children, and every box lies inside the chart.
TEST(TreeDiagram, LayoutRules)
{
  IrisTree iris;
  ASSERT_NE(iris.Tree(), nullptr);
  ChartRequest request = TreeRequest(iris, 800, 600);
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request));
  std::vector<GroupClass*> groups;
  CollectGroups(iris.Tree()->Root, &groups);
  ASSERT_GT(groups.size(), 3u);
  std::map<int, std::vector<int>> levels;
  for (GroupClass* g : groups)
  {
    levels[g->DiagramY].push_back(g->DiagramX);
    EXPECT_GE(g->DiagramX - chart.BoxWidth / 2, 0);
    EXPECT_LE(g->DiagramX + chart.BoxWidth / 2, chart.ChartWidth);
    EXPECT_LE(g->DiagramY + chart.BoxHeight, chart.ChartHeight);
    if (ChartClass::IsLaidOutSplit(g))
    {
      EXPECT_EQ(g->DiagramX, (g->Left->DiagramX + g->Right->DiagramX) / 2) << g->Number;
      EXPECT_GT(g->Left->DiagramY, g->DiagramY + chart.BoxHeight);
    }
  }
  for (auto& level : levels)
  {
    std::sort(level.second.begin(), level.second.end());
    for (size_t i = 1; i < level.second.size(); i++)
      EXPECT_GE(level.second[i] - level.second[i - 1], chart.BoxWidth) << "level at y " << level.first;
  }
  EXPECT_EQ(chart.RootPosition, iris.Tree()->Root->DiagramX);

  // Fit to the window: a window half the tree's width takes the whole tree.
  const int fullWidth = chart.ChartWidth, fullHeight = chart.ChartHeight;
  iris.Project.FitTreeToWindow = 1;
  ChartRequest small = TreeRequest(iris, fullWidth / 2, fullHeight);
  ChartClass fitted;
  ASSERT_TRUE(fitted.Draw(&small));
  EXPECT_LE(fitted.ChartWidth, fullWidth / 2);
  EXPECT_LE(fitted.ChartHeight, fullHeight);
  EXPECT_LT(fitted.Scale, 1.0);
}

// The request's resolution scales lengths and texts, its font size the
// texts alone; a black-and-white request draws greys only.
TEST(TreeDiagram, ResolutionFontSizeAndColour)
{
  IrisTree iris;
  ASSERT_NE(iris.Tree(), nullptr);
  auto draw = [&](int ppi, int fontSize, bool colour, ChartClass* chart) {
    ChartRequest request = TreeRequest(iris, 800, 600);
    request.PixelsPerInch = ppi;
    request.FontSize = fontSize;
    request.ColourImage = colour;
    return chart->Draw(&request);
  };
  ChartClass base, fine, large, mono;
  ASSERT_TRUE(draw(96, 10, true, &base));
  ASSERT_TRUE(draw(192, 10, true, &fine));
  ASSERT_TRUE(draw(96, 20, true, &large));
  ASSERT_TRUE(draw(96, 10, false, &mono));
  // Twice the resolution: about twice as wide and high (texts measure in
  // whole pixels).
  EXPECT_NEAR(static_cast<double>(fine.ChartWidth) / base.ChartWidth, 2.0, 0.1);
  EXPECT_NEAR(static_cast<double>(fine.ChartHeight) / base.ChartHeight, 2.0, 0.1);
  EXPECT_EQ(fine.Scaled(fine.SiblingGap), 40);
  // Twice the font size: the texts inside the box margins (5 pixels each
  // side) double, the gaps stay.
  EXPECT_EQ(large.Scaled(large.SiblingGap), 20);
  EXPECT_NEAR(static_cast<double>(large.BoxWidth - 10) / (base.BoxWidth - 10), 2.0, 0.15);
  EXPECT_EQ(large.DrawnTexts.size(), base.DrawnTexts.size());
  // Box fill (220, 240, 200) in colour; nothing but greys without.
  auto count = [](const QImage& image, bool fill) {
    int n = 0;
    for (int y = 0; y < image.height(); y++)
      for (int x = 0; x < image.width(); x++)
      {
        const QRgb p = image.pixel(x, y);
        n += fill ? (qRed(p) == 220 && qGreen(p) == 240 && qBlue(p) == 200)
                  : (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p));
      }
    return n;
  };
  EXPECT_GT(count(base.Bitmap(), true), 1000);
  EXPECT_EQ(count(mono.Bitmap(), false), 0);
  EXPECT_EQ(mono.DrawnTexts.size(), base.DrawnTexts.size());
}

// A copied request owns copies of its tables: freeing one leaves the other.
TEST(ChartRequestCopy, TablesAreCopied)
{
  ChartRequest source;
  source.Code = LiftGain;
  source.Variant = 2;
  source.LiftGain = new LiftGainTable();
  source.LiftGain->Init();
  source.LiftGain->binCount = 3;
  source.LiftGain->rows = static_cast<LiftGainRow*>(calloc(3, sizeof(LiftGainRow)));
  source.LiftGain->rows[2].binLift = 1.5;
  source.Thresholds = new ThresholdTable();
  source.Thresholds->Init();
  snprintf(source.PrintOutput, sizeof source.PrintOutput, "out.pdf");
  {
    ChartRequest copy(source);
    ASSERT_NE(copy.LiftGain, nullptr);
    EXPECT_NE(copy.LiftGain, source.LiftGain);
    EXPECT_NE(copy.LiftGain->rows, source.LiftGain->rows);
    EXPECT_EQ(copy.LiftGain->rows[2].binLift, 1.5);
    EXPECT_NE(copy.Thresholds, source.Thresholds);
    EXPECT_EQ(copy.Variant, 2);
    EXPECT_STREQ(copy.PrintOutput, "out.pdf");
    ChartRequest other;
    other.Assign(copy);
    other.Assign(source); // frees the tables it held first
    EXPECT_EQ(other.LiftGain->rows[2].binLift, 1.5);
  }
  EXPECT_EQ(source.LiftGain->binCount, 3);
  EXPECT_EQ(source.LiftGain->rows[2].binLift, 1.5);
}

// At 120 pixels per inch the node font of 14 is 14 x 1.25 + 0.3 = 17.8,
// truncated: 17 pixels (rounding half up would make it 18). Every box is
// two text margins of trunc(5 x 1.25 + 0.5) = 6 and whole text lines of
// the 17-pixel font's height plus 1.
TEST(TreeDiagram, NodeFontHeightRoundsByThreeTenths)
{
  IrisTree iris;
  ChartRequest request = TreeRequest(iris, 800, 600);
  request.PixelsPerInch = 120;
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  auto lineOf = [](int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return QFontMetrics(font).height() + 1;
  };
  ASSERT_NE(lineOf(17), lineOf(18));
  const int text = chart.BoxHeight - 2 * 6;
  EXPECT_EQ(text % lineOf(17), 0) << chart.BoxHeight;
  EXPECT_GE(text / lineOf(17), 5);
  EXPECT_EQ(chart.NodeLineHeight(), lineOf(17));
}

// Unknown codes and a missing tree draw nothing.
TEST(TreeDiagram, NothingToDraw)
{
  ChartClass chart;
  ChartRequest request;
  for (int code : {0, 22})
  {
    request.Code = code;
    EXPECT_FALSE(chart.Draw(&request)) << code;
  }
  request.Code = TreeDiagram;
  EXPECT_FALSE(chart.Draw(&request));
  EXPECT_EQ(chart.FailureText, "There is no tree to draw.");
}

// A text breaks into lines at line feeds and at '~': its width is the
// widest line's, its height a line height per line, and it is drawn a line
// height apart.
TEST(TreeDiagram, TextsBreakIntoLines)
{
  EnsureGuiApplication();
  ChartClass chart;
  const ChartFont font("DejaVu Sans", 14);
  const int line = chart.FontLineHeight(&font);
  ASSERT_GT(line, 0);
  EXPECT_EQ(chart.TextWidth("", &font), 0);
  EXPECT_EQ(chart.TextWidth("Node 1~Misclassification", &font), chart.TextWidth("Misclassification"));
  EXPECT_EQ(chart.TextWidth("Misclassification\nNode 1"), chart.TextWidth("Misclassification"));
  EXPECT_GT(chart.TextWidth("Node 1 Misclassification"), chart.TextWidth("Misclassification"));
  EXPECT_EQ(chart.TextHeight("a~b", &font), 2 * line);
  EXPECT_EQ(chart.TextHeight("a\nb~c"), 3 * line);
  EXPECT_EQ(chart.TextHeight("a"), line);
  EXPECT_EQ(chart.DrawText("first~second\nthird", 10, 20), line); // the font selected last, without a painter
  ASSERT_EQ(chart.DrawnTexts.size(), 3u);
  const char* const lines[] = {"first", "second", "third"};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(chart.DrawnTexts[i].Text, lines[i]);
    EXPECT_EQ(chart.DrawnTexts[i].X, 10);
    EXPECT_EQ(chart.DrawnTexts[i].Y, 20 + i * line);
  }
}

#ifdef KAVEX_CHART_PROGRAM
// kavex-chart draws a saved project's tree into a file headless, the same
// bytes each time, with the resolution in the file; what it cannot draw it
// refuses without leaving a file.
TEST(TreeDiagram, ChartProgramWritesFiles)
{
  IrisTree iris;
  ASSERT_NE(iris.Tree(), nullptr);
  std::string project = iris.Folder.Path("iris.kvx");
  char message[400] = "";
  ASSERT_EQ(iris.Project.SaveProjectFile(project.c_str(), message, sizeof message), 0) << message;
  auto run = [&](const std::string& arguments) {
    std::string command = "cd '" + iris.Folder.folder + "' && '" KAVEX_CHART_PROGRAM "' " +
                          arguments + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("iris.kvx 1 a.png -ppi=150"), 0) << ScratchFolder::ReadFile(iris.Folder.Path("err.txt"));
  ASSERT_EQ(run("iris.kvx 1 b.png -ppi=150"), 0);
  std::string a = ScratchFolder::ReadFile(iris.Folder.Path("a.png"));
  EXPECT_EQ(a, ScratchFolder::ReadFile(iris.Folder.Path("b.png")));
  size_t phys = a.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(a[at]) << 24) | (static_cast<unsigned char>(a[at + 1]) << 16) |
           (static_cast<unsigned char>(a[at + 2]) << 8) | static_cast<unsigned char>(a[at + 3]);
  };
  EXPECT_EQ(be32(phys + 4), 150u * 394 / 10);
  EXPECT_EQ(run("iris.kvx 1 c.jpg -mono -font=14"), 0);
  EXPECT_EQ(ScratchFolder::ReadFile(iris.Folder.Path("c.jpg")).compare(0, 2, "\xFF\xD8"), 0);

  struct Refused
  {
    const char* arguments;
    const char* file;
    const char* reason;
  } refused[] = {
      {"iris.kvx 10 d.png", "d.png", "categorical"},
      {"iris.kvx 1 e.gif", "e.gif", "must end in"},
      {"iris.kvx 1 f.png -ppi=0", "f.png", "at least 1"},
      {"missing.kvx 1 g.png", "g.png", "cannot open the project file"},
  };
  for (const Refused& r : refused)
  {
    EXPECT_EQ(run(r.arguments), 1) << r.arguments;
    EXPECT_EQ(ScratchFolder::ReadFile(iris.Folder.Path(r.file)), "") << r.arguments;
    EXPECT_NE(ScratchFolder::ReadFile(iris.Folder.Path("err.txt")).find(r.reason), std::string::npos)
        << r.arguments;
  }
}

// kavex-chart writes through a link as every output does (it replaced the
// link with a file of the mode of what it named): a link to /dev/full fails,
// a link to a file leaves the link and gives that file the chart and keeps
// its mode, a new file gets the mode of the umask, and a pipe is refused
// without waiting for a reader.
TEST(TreeDiagram, ChartProgramWritesThroughLinks)
{
  IrisTree iris;
  ASSERT_NE(iris.Tree(), nullptr);
  char message[400] = "";
  ASSERT_EQ(iris.Project.SaveProjectFile(iris.Folder.Path("iris.kvx").c_str(), message, sizeof message), 0)
      << message;
  auto run = [&](const std::string& arguments) {
    std::string command = "cd '" + iris.Folder.folder + "' && umask 027 && timeout -s KILL 60 '" KAVEX_CHART_PROGRAM
                          "' " + arguments + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto isLink = [&](const std::string& name) {
    struct stat status;
    return lstat(iris.Folder.Path(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  };
  auto mode = [&](const std::string& name) {
    struct stat status;
    return stat(iris.Folder.Path(name).c_str(), &status) == 0 ? (status.st_mode & 07777) : 0u;
  };
  ASSERT_EQ(run("iris.kvx 1 new.png"), 0) << ScratchFolder::ReadFile(iris.Folder.Path("err.txt"));
  EXPECT_EQ(mode("new.png"), 0640u);
  const std::string chart = ScratchFolder::ReadFile(iris.Folder.Path("new.png"));
  ASSERT_FALSE(chart.empty());

  if (access("/dev/full", W_OK) == 0)
  {
    ASSERT_EQ(symlink("/dev/full", iris.Folder.Path("full.png").c_str()), 0);
    EXPECT_EQ(run("iris.kvx 1 full.png"), 1);
    EXPECT_NE(ScratchFolder::ReadFile(iris.Folder.Path("err.txt")).find("Unable to write chart to full.png"),
              std::string::npos);
    EXPECT_TRUE(isLink("full.png"));
  }

  {
    std::ofstream(iris.Folder.Path("real.png")) << "an earlier image";
  }
  ASSERT_EQ(chmod(iris.Folder.Path("real.png").c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.png", iris.Folder.Path("link.png").c_str()), 0);
  ASSERT_EQ(run("iris.kvx 1 link.png"), 0) << ScratchFolder::ReadFile(iris.Folder.Path("err.txt"));
  EXPECT_TRUE(isLink("link.png"));
  EXPECT_EQ(ScratchFolder::ReadFile(iris.Folder.Path("real.png")), chart);
  EXPECT_EQ(mode("real.png"), 0600u);
  // A link to a file not made yet: the file is made where it points.
  ASSERT_EQ(symlink("made.png", iris.Folder.Path("later.png").c_str()), 0);
  ASSERT_EQ(run("iris.kvx 1 later.png"), 0) << ScratchFolder::ReadFile(iris.Folder.Path("err.txt"));
  EXPECT_TRUE(isLink("later.png"));
  EXPECT_EQ(ScratchFolder::ReadFile(iris.Folder.Path("made.png")), chart);
  EXPECT_EQ(mode("made.png"), 0640u);

  ASSERT_EQ(mkfifo(iris.Folder.Path("pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(run("iris.kvx 1 pipe.png"), 1);
  struct stat status;
  ASSERT_EQ(lstat(iris.Folder.Path("pipe.png").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}
#endif

// The model-size chart of the iris tree: one point per size of rpart's
// pruning sequence (nsplit + 1 of its cptable, the pruning fixtures of the
// tree tests), training and validation; the importance chart's bars are
// the variables' importances, largest first.
TEST(ResultCharts, ModelSizeAndImportanceOfTheIrisTree)
{
  IrisTree iris;
  iris.Project.TreeValidationMethod = 2;
  ASSERT_EQ(iris.Project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(iris.Project.RunAnalysis(), RESULT_SUCCESS);
  ChartRequest request;
  request.Code = ModelSize;
  request.Project = &iris.Project;
  request.Width = 850;
  request.Height = 700;
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  EXPECT_EQ(chart.ChartWidth, 850);
  EXPECT_EQ(chart.ChartHeight, 525); // 850 / 1.618...
  EXPECT_EQ(chart.XAxisTitle, "Number of Terminal Nodes");
  EXPECT_EQ(chart.YAxisTitle, "Misclassification Cost");
  ASSERT_EQ(chart.SeriesPoints.size(), 2u);
  std::set<int> sizes;
  for (const auto& point : chart.SeriesPoints[0])
    sizes.insert(static_cast<int>(point.first));
  std::set<int> expected;
  std::ifstream table(std::string(KAVEX_SOURCE_DIR) +
                      "/tests/models/trees/fixtures/pruning/iris_cptable.txt");
  std::string line;
  while (std::getline(table, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    double cp, relative;
    int splits;
    fields >> cp >> splits >> relative;
    expected.insert(splits + 1);
  }
  EXPECT_EQ(sizes, expected);
  // A legend says which line is which.
  EXPECT_EQ(chart.TableTexts, (std::vector<std::string>{"Training", "Validation"}));

  // The focus-category charts leave out the table's first and last rows.
  for (int code : {FocusImpurity, FocusLoss})
  {
    request.Code = code;
    ChartClass focus;
    ASSERT_TRUE(focus.Draw(&request)) << focus.FailureText;
    ASSERT_FALSE(focus.SeriesPoints.empty());
    EXPECT_EQ(focus.SeriesPoints[0].size(), static_cast<size_t>(iris.Project.ModelSizeRowCount - 2));
    EXPECT_EQ(focus.SeriesPoints[0].front().first, iris.Project.ModelSizeRows[1].size);
    EXPECT_EQ(focus.Title, code == FocusImpurity ? "Impurity of Focus Category"
                                                 : "Focus Category Cases Misclassified as Other Categories");
    EXPECT_EQ(focus.TableTexts, (std::vector<std::string>{"Training", "Validation"}));
  }

  request.Code = VariableImportance;
  ChartClass importance;
  ASSERT_TRUE(importance.Draw(&request)) << importance.FailureText;
  ASSERT_FALSE(importance.Bars.empty());
  EXPECT_LE(importance.Bars.size(), 10u);
  for (size_t i = 1; i < importance.Bars.size(); i++)
    EXPECT_GE(importance.Bars[i - 1].second, importance.Bars[i].second);
  EXPECT_DOUBLE_EQ(importance.Bars[0].second, 100.0); // the most important variable scales to 100

  // Lift and gain of versicolor: the gain curve runs from (0, 0) to
  // (100, 100) through one point per terminal group; the lift chart starts
  // flat at the first bin's lift; the cumulative lift is gain / population.
  for (int variant = 0; variant < 3; variant++)
  {
    ChartRequest lift;
    lift.Code = LiftGain;
    lift.Variant = variant;
    lift.Project = &iris.Project;
    lift.Width = 425;
    lift.LiftGain = iris.Project.ComputeTreeLiftGain(iris.Tree(), 1);
    ASSERT_NE(lift.LiftGain, nullptr);
    const LiftGainTable& table = *lift.LiftGain;
    ChartClass chart;
    ASSERT_TRUE(chart.Draw(&lift)) << chart.FailureText;
    const auto& points = chart.SeriesPoints[0];
    ASSERT_EQ(points.size(), static_cast<size_t>(table.binCount + 1));
    const LiftGainRow& last = table.rows[table.binCount - 1];
    EXPECT_NEAR(points.back().first, 100.0, 1e-9);
    if (variant == 0)
    {
      EXPECT_EQ(chart.Title, "Gain for species = versicolor");
      EXPECT_EQ(chart.YAxisTitle, "Percent of class = versicolor");
      EXPECT_EQ(points.front(), std::make_pair(0.0, 0.0));
      EXPECT_NEAR(points.back().second, 100.0, 1e-9);
      char average[40];
      snprintf(average, sizeof average, "%.4lf", table.averageGain);
      EXPECT_EQ(chart.TableTexts, (std::vector<std::string>{"Average Gain", average}));
    }
    else if (variant == 1)
    {
      EXPECT_EQ(points[0].second, points[1].second);
      EXPECT_EQ(chart.ReferenceLines, std::vector<double>{1.0});
    }
    else
    {
      EXPECT_NEAR(points.back().second, last.cumulativeGain / last.cumulativePopulation, 1e-12);
      EXPECT_TRUE(chart.TableTexts.empty());
    }
  }
}

// The ROC chart of versicolor against the other species: its points and
// the AUC in its box equal scikit-learn's roc_curve (drop_intermediate=False)
// and roc_auc_score on rpart's training probabilities of the same tree
// (fixtures/iris_roc.R, iris_roc.py).
TEST(ResultCharts, RocOfTheIrisTreeAgreesWithScikitLearn)
{
  IrisTree iris;
  iris.Project.FocusCategory = 1; // versicolor
  ASSERT_EQ(iris.Project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(iris.Project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_NE(iris.Project.TrainingProbabilities, nullptr);
  ChartRequest request;
  request.Code = Roc;
  request.Project = &iris.Project;
  request.Width = 850;
  request.Thresholds = iris.Project.ComputeThresholdTable(1, 1, iris.Project.TrainingProbabilities,
                                                          &iris.Project.RunRowsCopy);
  ASSERT_NE(request.Thresholds, nullptr);
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  EXPECT_EQ(chart.Title, "ROC for species = versicolor");

  std::ifstream reference(std::string(KAVEX_FIXTURES) + "/iris_roc.txt");
  std::string word;
  double auc;
  reference >> word >> auc;
  std::set<std::pair<double, double>> expected;
  double fpr, tpr;
  while (reference >> fpr >> tpr)
    expected.insert({std::round(fpr * 1e8) / 1e8, std::round(tpr * 1e8) / 1e8});
  std::set<std::pair<double, double>> drawn;
  for (const auto& point : chart.SeriesPoints[0])
    drawn.insert({std::round(point.first * 1e8) / 1e8, std::round(point.second * 1e8) / 1e8});
  EXPECT_EQ(drawn, expected);
  char text[40];
  snprintf(text, sizeof text, "%7.5lf", auc);
  EXPECT_EQ(chart.TableTexts, (std::vector<std::string>{"Area under ROC (AUC)", text}));

  // The threshold and balance charts of the same table: one point per row
  // in every series.
  for (int code : {Threshold, Balance})
  {
    request.Code = code;
    ChartClass other;
    ASSERT_TRUE(other.Draw(&request)) << code;
    for (const auto& series : other.SeriesPoints)
      EXPECT_EQ(series.size(), static_cast<size_t>(request.Thresholds->rowCount)) << code;
  }
}
