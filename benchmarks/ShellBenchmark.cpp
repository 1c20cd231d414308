// The desktop shell under load, on Qt's offscreen platform:
// - appending a report the size of a 7,430-terminal tree's report to the
//   report view, one report line at a time as the report writer sends it
//   (target: 2 s);
// - the longest gap between two message pumps while the shell runs a
//   single-tree analysis of 200,000 rows (the tree-growth benchmark's data
//   shape: 15 continuous predictors with 1000 values, 5 categorical with 8,
//   a three-category target), reported as the counter longest_gap_ms
//   (target: 250 ms). With KAVEX_BENCH_WHERE set, each new longest gap is
//   printed with the build's status lines and the popup open when it ended.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "deploy/InstallModelTypes.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "app/shell/ModelProgress.h"
#include "app/shell/PopupProgress.h"
#include "foundation/MersenneRandom.h"
#include "platform/MessagePump.h"
#include "models/trees/core/TreeModels.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"
#include "project/VarClass.h"

namespace
{
using Clock = std::chrono::steady_clock;

const int TerminalNodes = 7430;
const int Rows = 200000;

// One terminal node's lines as the single-tree report writes them.
std::string TerminalNodeText(int node)
{
  char text[1024];
  snprintf(text, sizeof(text),
           "\r\nNode %d:  Terminal node\r\n"
           "  Number of rows = %d,  Sum of weights = %d\r\n"
           "  Misclassification = %.4f%%\r\n"
           "  Predicted category = %d\r\n"
           "    Category      Count     Weight    Percent\r\n"
           "    --------  --------  ---------  ---------\r\n"
           "           0  %8d  %9d  %9.3f\r\n"
           "           1  %8d  %9d  %9.3f\r\n"
           "           2  %8d  %9d  %9.3f\r\n",
           node, 27, 27, 3.7037, node % 3, 20, 20, 74.074, 6, 6, 22.222, 1, 1, 3.704);
  return text;
}

void BM_AppendTreeReport(benchmark::State& state)
{
  std::string heading = "\r\n  ============  Terminal Nodes  ============\r\n";
  std::vector<std::string> pieces;
  for (int node = 1; node <= TerminalNodes; node++)
    pieces.push_back(TerminalNodeText(node));
  for (auto _ : state)
  {
    CMainView view;
    view.AppendText(heading.c_str());
    for (const std::string& piece : pieces)
      view.AppendText(piece.c_str());
    benchmark::DoNotOptimize(view.GetText().size());
  }
}
BENCHMARK(BM_AppendTreeReport)->Unit(benchmark::kMillisecond)->Iterations(3);

Clock::time_point LastPump;
double LongestGapMs = 0;

int MeasuringPumpStep()
{
  Clock::time_point now = Clock::now();
  double gap = std::chrono::duration<double, std::milli>(now - LastPump).count();
  if (gap > LongestGapMs)
  {
    LongestGapMs = gap;
    if (getenv("KAVEX_BENCH_WHERE") && CurrentProject)
      fprintf(stderr, "gap %.1f ms before: %s | %s | popup %s\n", gap,
              CurrentProject->Status ? CurrentProject->Status->StageLine : "(no build)",
              CurrentProject->Status ? CurrentProject->Status->ActivityLine : "",
              ThePopupProgress
                  ? ThePopupProgress->windowTitle().toUtf8().constData()
                  : "(none)");
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  LastPump = Clock::now();
  return 1;
}

// Writes the data file; returns its path.
std::string WriteGrowthData(const std::string& folder)
{
  std::string path = folder + "/growth.csv";
  FILE* file = fopen(path.c_str(), "w");
  if (!file)
    return "";
  fprintf(file, "target");
  for (int c = 1; c <= 20; c++)
    fprintf(file, ",v%d", c);
  fprintf(file, "\n");
  MersenneRandom random(20260);
  for (int r = 0; r < Rows; r++)
  {
    int values[21];
    for (int c = 1; c <= 15; c++)
      values[c] = random.IntBelow(1000);
    for (int c = 16; c <= 20; c++)
      values[c] = random.IntBelow(8);
    double signal = values[1] / 1000.0 + (values[2] > 500 ? 0.5 : 0.0) +
                    (values[16] < 3 ? 0.4 : 0.0) + 0.3 * random.NextDouble();
    fprintf(file, "%c", signal < 0.6 ? 'a' : (signal < 1.1 ? 'b' : 'c'));
    for (int c = 1; c <= 20; c++)
      fprintf(file, ",%d", values[c]);
    fprintf(file, "\n");
  }
  fclose(file);
  return path;
}

void BM_LongestPumpGapDuringRun(benchmark::State& state)
{
  char folder[] = "/tmp/kavex-bench-XXXXXX";
  std::string root = mkdtemp(folder);
  std::string data = WriteGrowthData(root);
  std::string projectPath = root + "/growth.kvx";
  {
    ProjectClass project;
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
    project.LoadVariablesFromDataFile();
    for (VarClass* v = project.Variables; v; v = v->Next)
    {
      v->Role = ROLE_PREDICTOR;
      v->IsCategorical = v->Column >= 16;
    }
    VarClass* target = project.FindVariableByName("target");
    target->Role = ROLE_TARGET;
    target->IsCategorical = target->IsCharacter = true;
    project.TargetVariable = target;
    project.TargetColumn = target->Column;
    project.TargetIsCategorical = true;
    project.ModelType = MODEL_SINGLE_TREE;
    char message[400] = "";
    project.SaveProjectFile(projectPath.c_str(), message, sizeof(message));
  }
  for (auto _ : state)
  {
    CMainFrame frame;
    frame.OpenDocumentFile(QString::fromStdString(projectPath));
    SetUiPumpThread(MeasuringPumpStep);
    LongestGapMs = 0;
    LastPump = Clock::now();
    frame.OnRunAnalysis();
    state.counters["longest_gap_ms"] = LongestGapMs;
  }
  std::string command = "rm -rf '" + root + "'";
  if (std::system(command.c_str()) != 0)
    fprintf(stderr, "could not remove %s\n", root.c_str());
}
BENCHMARK(BM_LongestPumpGapDuringRun)->Unit(benchmark::kSecond)->Iterations(1);

int QuietMessageBox(const char* text, const char* caption, int)
{
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return MESSAGE_ANSWER_OK;
}
} // namespace

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  InstallAllModelTypes();
  InstallProgressWindowMakers();
  SetMessageBoxHook(QuietMessageBox);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
