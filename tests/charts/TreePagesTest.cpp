// The tree diagram cut into printed pages: every group on exactly one page,
// every page's content inside the page, no two boxes of a page on top of
// each other, markers where a line leaves a page, and a tree that fits
// printed as one page without markers.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPicture>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "charts/model/ChartClass.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/charts/ChartTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

namespace
{
// A single tree without validation grown on generated rows: two continuous
// predictors and a three-category target with noise, so the tree grows
// hundreds of groups.
struct GeneratedTree
{
  ScratchFolder Folder;
  ProjectClass Project;
  explicit GeneratedTree(int rows, const char* title = "")
  {
    EnsureGuiApplication();
    std::string text = "a{P},b{P},c{TARGET,CAT}\n";
    MersenneRandom random(4242);
    for (int r = 0; r < rows; r++)
    {
      int a = static_cast<int>(random.IntBelow(1000)), b = static_cast<int>(random.IntBelow(1000));
      int c = (a + b + static_cast<int>(random.IntBelow(400))) / 500 % 3;
      text += std::to_string(a) + "," + std::to_string(b) + ",k" + std::to_string(c) + "\n";
    }
    std::string path = Folder.WriteFile("generated.csv", text);
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
    Project.ModelType = MODEL_SINGLE_TREE;
    snprintf(Project.DataFileName, sizeof Project.DataFileName, "%s", path.c_str());
    snprintf(Project.ProjectTitle, sizeof Project.ProjectTitle, "%s", title);
    Project.TreeValidationMethod = 1;
    Project.TreeMinNodeToSplit = 10;
    Project.TreeMinRowsInNode = 5;
    EXPECT_EQ(Project.ValidateProjectSettings(true), RESULT_SUCCESS);
    EXPECT_EQ(Project.RunAnalysis(), RESULT_SUCCESS);
  }
  ChartRequest PageRequest(int width, int height, int ppi)
  {
    ChartRequest request;
    request.Code = TreeDiagram;
    request.Project = &Project;
    request.Tree = Project.SingleTree;
    request.Width = width;
    request.Height = height;
    request.PixelsPerInch = ppi;
    request.FontSize = 9;
    return request;
  }
};

// Checks the pages of a laid-out tree: each visible group on one page of
// 1..pages, its box inside the page, no two boxes of a page overlapping,
// and no page left empty.
void ExpectSoundPages(const ChartClass& chart, int pages, int width, int height)
{
  std::map<int, std::vector<const GroupClass*>> byPage;
  for (const GroupClass* g : chart.PreorderGroups())
  {
    ASSERT_GE(g->DiagramPage, 1) << "node " << g->Number;
    ASSERT_LE(g->DiagramPage, pages) << "node " << g->Number;
    const int x = g->GetDiagramX(), y = g->GetDiagramY();
    EXPECT_GE(x - chart.BoxWidth / 2, 0) << "node " << g->Number;
    EXPECT_LE(x + chart.BoxWidth / 2, width) << "node " << g->Number;
    EXPECT_GE(y, 0) << "node " << g->Number;
    EXPECT_LE(y + chart.BoxHeight, height) << "node " << g->Number;
    byPage[g->DiagramPage].push_back(g);
  }
  EXPECT_EQ(static_cast<int>(byPage.size()), pages);
  for (auto& page : byPage)
    for (size_t i = 0; i < page.second.size(); i++)
      for (size_t j = i + 1; j < page.second.size(); j++)
      {
        const GroupClass* a = page.second[i];
        const GroupClass* b = page.second[j];
        const bool apart = std::abs(a->GetDiagramX() - b->GetDiagramX()) >= chart.BoxWidth ||
                           std::abs(a->GetDiagramY() - b->GetDiagramY()) >= chart.BoxHeight;
        EXPECT_TRUE(apart) << "nodes " << a->Number << " and " << b->Number << " on page "
                           << page.first;
      }
}

// Draws every page into a picture and returns the texts drawn per page.
std::vector<std::vector<std::string>> DrawAllPages(ChartClass* chart, ChartRequest* request,
                                                   int pages)
{
  std::vector<std::vector<std::string>> texts(pages + 1);
  for (int p = 1; p <= pages; p++)
  {
    QPicture picture;
    QPainter painter(&picture);
    chart->DrawnTexts.clear();
    EXPECT_TRUE(chart->DrawPage(&painter, request, p));
    for (const DrawnText& text : chart->DrawnTexts)
      texts[p].push_back(text.Text);
  }
  return texts;
}
} // namespace

// A4 at 300 pixels per inch: a tree of hundreds of groups is cut into
// pages that each hold their content; a line leaving a page ends at a
// marker naming the child's node and page, and the child's page starts
// with a marker naming its parent.
TEST(TreePages, LargeTreeOnA4Pages)
{
  GeneratedTree generated(3000, "Generated tree");
  ASSERT_NE(generated.Project.SingleTree, nullptr);
  const int width = 2480 - 200, height = 3508 - 200;
  ChartRequest request = generated.PageRequest(width, height, 300);
  ChartClass chart;
  const int pages = chart.LayoutForPrint(&request);
  ASSERT_GT(chart.PreorderGroups().size(), 200u);
  ASSERT_GT(pages, 2);
  ExpectSoundPages(chart, pages, width, height);

  std::vector<std::vector<std::string>> texts = DrawAllPages(&chart, &request, pages);
  std::map<int, int> pageOfNode;
  for (const GroupClass* g : chart.PreorderGroups())
    pageOfNode[g->Number] = g->DiagramPage;
  int markers = 0;
  for (const GroupClass* g : chart.PreorderGroups())
  {
    if (!g->Parent || chart.DiagramSheet(g) == chart.DiagramSheet(g->Parent))
      continue;
    // On the parent's page: a marker with the child's node and page; on
    // the child's page: a marker with the parent's.
    auto hasMarker = [&](int page, int node, int onPage) {
      const std::vector<std::string>& t = texts[page];
      for (size_t i = 0; i + 1 < t.size(); i++)
        if (t[i] == "Node " + std::to_string(node) && t[i + 1] == "Page " + std::to_string(onPage))
          return true;
      return false;
    };
    EXPECT_TRUE(hasMarker(g->Parent->DiagramPage, g->Number, g->DiagramPage)) << g->Number;
    EXPECT_TRUE(hasMarker(g->DiagramPage, g->Parent->Number, g->Parent->DiagramPage)) << g->Number;
    markers++;
  }
  EXPECT_GT(markers, 0);
  // Title at the head and the page number at the foot of every page.
  for (int p = 1; p <= pages; p++)
  {
    ASSERT_GE(texts[p].size(), 2u);
    EXPECT_EQ(texts[p][0], "Generated tree");
    EXPECT_EQ(texts[p][1], "Page " + std::to_string(p));
  }
  // Stacking never puts a page before its parent's page.
  for (const GroupClass* g : chart.PreorderGroups())
    if (g->Parent)
    {
      EXPECT_LE(g->Parent->DiagramPage, g->DiagramPage) << g->Number;
    }
}

// A tree that fits prints as one page: no markers, "Page 1" at the foot,
// and the boxes drawn are the boxes of the screen diagram.
TEST(TreePages, TreeThatFitsIsOnePage)
{
  GeneratedTree generated(60);
  ASSERT_NE(generated.Project.SingleTree, nullptr);
  ChartRequest request = generated.PageRequest(4000, 3000, 96);
  ChartClass chart;
  ASSERT_EQ(chart.LayoutForPrint(&request), 1);
  ExpectSoundPages(chart, 1, 4000, 3000);
  std::vector<std::vector<std::string>> texts = DrawAllPages(&chart, &request, 1);
  int nodes = 0;
  for (const std::string& t : texts[1])
    nodes += t.rfind("Node ", 0) == 0;
  EXPECT_EQ(nodes, static_cast<int>(chart.PreorderGroups().size()));
  EXPECT_EQ(std::count(texts[1].begin(), texts[1].end(), "Page 1"), 1);
  EXPECT_EQ(texts[1][0], "Page 1"); // no title without a project title
}

// A diagram larger than 17,000,000 pixels at the request's resolution is
// drawn at a smaller scale within that budget, and the request keeps the
// lowered resolution for the next rendering.
TEST(TreePages, ScreenDiagramWithinThePixelBudget)
{
  GeneratedTree generated(3000);
  ASSERT_NE(generated.Project.SingleTree, nullptr);
  ChartRequest request = generated.PageRequest(1200, 800, 96);
  request.FontSize = 10;
  ChartClass chart;
  ASSERT_TRUE(chart.Draw(&request)) << chart.FailureText;
  EXPECT_LT(request.PixelsPerInch, 96);
  EXPECT_LT(chart.Scale, 1.0);
  EXPECT_LE(static_cast<double>(chart.ChartWidth) * chart.ChartHeight, 17000000.0);
  EXPECT_EQ(chart.Bitmap().width(), chart.ChartWidth);
  EXPECT_EQ(chart.Bitmap().height(), chart.ChartHeight);
  // At full scale it would not have fitted.
  EXPECT_GT(chart.ChartWidth / chart.Scale * (chart.ChartHeight / chart.Scale), 17000000.0);
  EXPECT_GE(chart.DrawnTexts.size(), 5 * chart.PreorderGroups().size()); // every box drawn
}

// A page too small even for one box leaves the boxes where they are (they
// print clipped) and still numbers every group's page.
TEST(TreePages, PageSmallerThanABox)
{
  GeneratedTree generated(60);
  ChartRequest request = generated.PageRequest(120, 120, 96);
  ChartClass chart;
  const int pages = chart.LayoutForPrint(&request);
  ASSERT_GE(pages, 1);
  for (const GroupClass* g : chart.PreorderGroups())
  {
    EXPECT_GE(g->DiagramPage, 1);
    EXPECT_LE(g->DiagramPage, pages);
  }
  EXPECT_FALSE(chart.DrawPage(nullptr, nullptr, 1));
}
