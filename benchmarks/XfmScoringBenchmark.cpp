// Scoring with the project's XFM program against scoring without it:
// a single tree of 8 continuous predictors is built from 2,000 generated
// records, then 200,000 generated records are scored twice, once plain and
// once with a program of ten statements that makes two variables (not
// written to the scored file). The target is the program's run at most 1.5
// times the plain one.
//
//   bench_xfm_scoring [ROWS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "deploy/InstallModelTypes.h"
#include "deploy/ScoreInterfaces.h"
#include "deploy/ScorePredictors.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"
#include "project/VarClass.h"
#include "xfm/runtime/XfmRecordProgram.h"

namespace
{
// Writes a training file and a larger scoring file into a temporary folder, builds the tree from
// the first and scores the second three times: plain, with the program, and plain again. The same
// project serves all three runs, so the program is switched on and off around the middle one. The
// ratio is printed for the reader and does not affect the exit code.
const int Predictors = 8;

// With X0 to X7 = 10, 20, 30, 40, 60, 12, 2, 3: Z starts at 40 and W at 10, X4 above 50 makes Z
// 41, W becomes 100, Z goes to 42 and then 30, W ends at 106 and Z at 10.
const char Program[] = "real Z;\n"
                       "real W;\n"
                       "int main()\n{\n"
                       "  Z = X0 * 2 + X1;\n"
                       "  W = X2 - X3 / 2;\n"
                       "  if (X4 > 50)\n    Z = Z + 1;\n"
                       "  W = W * W;\n"
                       "  Z = Z + W / 100;\n"
                       "  if (RECORDNUMBER < 0)\n    return 0;\n"
                       "  Z = Z - X5;\n"
                       "  W = W + X6 * X7;\n"
                       "  Z = Z / 3;\n"
                       "  return 1;\n}\n";

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A data file of rows records: x0..x7 and the target y, a noisy sum.
std::string WriteData(const std::string& path, int rows, MersenneRandom& random)
{
  FILE* file = fopen(path.c_str(), "w");
  if (!file)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  // The braces in the header line are the only place here that tells predictors from the target;
  // main sets no variable roles itself.
  for (int c = 0; c < Predictors; c++)
    fprintf(file, "x%d{P},", c);
  fprintf(file, "y{TARGET}\n");
  for (int r = 0; r < rows; r++)
  {
    double sum = 0;
    for (int c = 0; c < Predictors; c++)
    {
      double x = random.NextDouble() * 100;
      // Only x0 to x2 enter the target, the other five columns are unrelated to it. Values 10, 20
      // and 30 with a last random number of 0.5 give y = 65.00.
      sum += c < 3 ? x : 0;
      fprintf(file, "%.2f,", x);
    }
    fprintf(file, "%.2f\n", sum + random.NextDouble() * 10);
  }
  // Output is buffered, so a full disk may show only when fclose writes out the rest.
  if (fclose(file) != 0)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  return path;
}

// Times the ScoreDataFile call alone, with new statistics for each run. A failure ends the
// process, so no ratio is ever printed from a failed run.
double ScoreSeconds(ProjectClass& project, const std::string& input, const std::string& output, int* rows)
{
  ScoreStatistics statistics;
  auto start = std::chrono::steady_clock::now();
  int result = project.ScoreDataFile(input.c_str(), output.c_str(), rows, &statistics);
  double seconds = Seconds(start);
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "scoring failed: %s\n", ResultCodeText(result));
    exit(1);
  }
  return seconds;
}
} // namespace

int main(int argc, char** argv)
{
  int rows = argc > 1 ? atoi(argv[1]) : 200000;
  InstallAllModelTypes();
  InstallXfmRecordProgram();
  char folder[] = "/tmp/kavex-xfm-bench-XXXXXX";
  // mkdtemp writes the final name into the array itself, so base may only be copied from it
  // afterwards.
  if (!mkdtemp(folder))
    return 1;
  std::string base = folder;
  // One generator feeds both files in turn, so the scored records continue the sequence after the
  // training ones. Swapping the two calls would change both files.
  MersenneRandom random(11);
  std::string training = WriteData(base + "/train.csv", 2000, random);
  std::string scoring = WriteData(base + "/score.csv", rows, random);

  ProjectClass project;
  project.ModelType = MODEL_SINGLE_TREE;
  project.TreeValidationMethod = 1;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", training.c_str());
  // Each step runs only if the one before succeeded, so result keeps the first failure for the
  // message.
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.LoadData(false);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "the analysis failed: %s\n", ResultCodeText(result));
    return 1;
  }

  int plainRows = 0, programRows = 0;
  double plain = ScoreSeconds(project, scoring, base + "/plain.csv", &plainRows);
  // The program is set only now, after the analysis and the first plain run, so neither of them
  // includes it.
  SetSettingText(&project, FindSettingByName("XfmProgramText"), Program);
  project.XfmProgramEnabled = 1;
  if (!project.CompileXfmProgram(nullptr, nullptr, nullptr))
  {
    fprintf(stderr, "the program does not compile\n");
    return 1;
  }
  // Keeps the program's variables out of the output, so that the ratio doesn't also count the
  // writing of extra columns.
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    if (variable->CreatedByXfm)
      variable->ScoreOutput = false;
  double withProgram = ScoreSeconds(project, scoring, base + "/program.csv", &programRows);
  // A second plain run, so that a warmer cache does not favour the program.
  project.XfmProgramEnabled = 0;
  double plainAgain = ScoreSeconds(project, scoring, base + "/plain.csv", &plainRows);
  // The program is held against the faster plain run: 2.0 s and 1.8 s plain with 2.4 s for the
  // program give 2.4 / 1.8 = 1.33.
  double best = plain < plainAgain ? plain : plainAgain;

  printf("records scored: %d plain, %d with the program\n", plainRows, programRows);
  printf("plain:        %.3f s (%.3f s again)\n", plain, plainAgain);
  printf("with program: %.3f s\n", withProgram);
  printf("ratio:        %.2f (target at most 1.5)\n", withProgram / best);
  // Removes the generated data and the scored files together. A failure here is only reported.
  std::string command = "rm -rf '" + base + "'";
  if (system(command.c_str()) != 0)
    fprintf(stderr, "could not remove %s\n", base.c_str());
  return 0;
}
