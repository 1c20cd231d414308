// Layout of the growth benchmark's 7,430-terminal tree (three categories,
// no depth limit): the screen diagram (measure, lay out, draw into the
// chart bitmap at 96 pixels per inch) and the printed pages on A4 at 300
// pixels per inch. Prints the seconds of each, the page count and whether
// every group is on one page with its box inside that page.
//
//   bench_tree_layout
#include <QGuiApplication>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "benchmarks/GrowthBenchmarkData.h"
#include "charts/model/ChartClass.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"

namespace
{
// Processor seconds of this process (the machine may be shared).
double CpuSeconds()
{
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  auto project = growth_benchmark::MakeProject(true);
  project->TreeMinNodeToSplit = 10;
  project->TreeMinRowsInNode = 5;
  TreeClass tree(project.get(), &project->RunRows);
  tree.CrossValidationTree = true;
  GrowTree(&tree, GROW_MAIN_TREE, 64);
  printf("terminal groups: %d\n", CountTerminalGroups(tree.Root));

  auto treeRequest = [&](int width, int height) {
    ChartRequest request;
    request.Code = TreeDiagram;
    request.Project = project.get();
    request.Tree = &tree;
    request.Width = width;
    request.Height = height;
    return request;
  };
  ChartRequest screen = treeRequest(1200, 800);
  ChartClass chart;
  double start = CpuSeconds();
  const bool drawn = chart.Draw(&screen);
  printf("screen diagram: %.3f s of processor time (target 1 s), %s, %d x %d pixels at %d pixels per inch\n",
         CpuSeconds() - start, drawn ? "drawn" : chart.FailureText.c_str(), chart.ChartWidth,
         chart.ChartHeight, screen.PixelsPerInch);

  // A4 at 300 pixels per inch less 10 mm margins on every side.
  ChartRequest print = treeRequest(2244, 3272);
  print.PixelsPerInch = 300;
  print.FontSize = 9;
  ChartClass pages;
  start = CpuSeconds();
  const int count = pages.LayoutForPrint(&print);
  printf("page layout: %.3f s of processor time (target 5 s), %d pages\n", CpuSeconds() - start, count);

  int outside = 0, unpaged = 0;
  std::map<int, int> perPage;
  for (const GroupClass* g : pages.PreorderGroups())
  {
    if (g->DiagramPage < 1 || g->DiagramPage > count)
      unpaged++;
    perPage[g->DiagramPage]++;
    const int x = g->GetDiagramX(), y = g->GetDiagramY();
    if (x - pages.BoxWidth / 2 < 0 || x + pages.BoxWidth / 2 > print.Width || y < 0 ||
        y + pages.BoxHeight > print.Height)
      outside++;
  }
  // A fingerprint of every group's page and place, to compare layouts.
  unsigned long long fingerprint = 1469598103934665603ull;
  for (const GroupClass* g : pages.PreorderGroups())
    for (int value : {g->DiagramPage, g->GetDiagramX(), g->GetDiagramY()})
      fingerprint = (fingerprint ^ static_cast<unsigned>(value)) * 1099511628211ull;
  printf("groups: %zu, without a page: %d, outside their page: %d, pages holding groups: %zu, "
         "layout fingerprint %016llx\n",
         pages.PreorderGroups().size(), unpaged, outside, perPage.size(), fingerprint);
  return unpaged == 0 && outside == 0 ? 0 : 1;
}
