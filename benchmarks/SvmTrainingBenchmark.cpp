// The support vector machine beside svm-train and svm-predict (Debian
// libsvm-tools) on the same generated data.
//
// The data: 20,000 rows of 20 uniform predictors in [0, 1] and a binary
// target from a noisy nonlinear rule; the same rows go to a data file for
// the analysis and, already in [0, 1] so the analysis's scaling changes
// them only in the last bits, to svm-train's sparse form.
//
//   bench_svm_training [--folder DIR] [--rows N] [--repeats N] [--cv] [--only-threads T]
//
// The run: a C-SVC with the RBF kernel (C = 1, gamma = 1/20, cache 100 MB,
// tolerance 0.001), no parameter search and no validation, so the analysis
// trains the model and predicts every training row, on 1 and 8 threads,
// beside `svm-train` plus `svm-predict` of the training rows with the same
// settings; the three runs are interleaved and repeated (median of
// --repeats, default 3). Each analysis writes its report (less the clock
// lines) and its training predictions to the folder, so the runs can be
// compared byte for byte: svm_run_<threads>t_report.txt,
// svm_run_<threads>t_predictions.txt and svm_run_<threads>t_model.txt (the
// constants, coefficients and support vectors).
//
// Targets: one thread at most svm-train plus svm-predict; 8 threads at
// least 3 times faster than one.
//
// With --only-threads T just one analysis on T threads (for a profiler).
//
// With --cv also the older measures: one training beside svm-train alone
// (target within 1.1 times), and the analysis with 5-fold cross-validation
// at 1 and 4 threads beside `svm-train -v 5`.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/ReportWithoutClock.h"
#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/StatModels.h"
#include "models/stat/svm/SvmModel.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

const int Predictors = 20;

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double TimeCommand(const std::string& command)
{
  auto start = std::chrono::steady_clock::now();
  if (system(command.c_str()) != 0)
    fprintf(stderr, "failed: %s\n", command.c_str());
  return Seconds(start);
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}


// The settings every run of the benchmark shares with svm-train's command
// line (-s 0 -t 2 -c 1 -g 1/20 -e 0.001 -m 100), no parameter search.
void SetUpSvmRun(ProjectClass& project, const std::string& csv, int threads, int validation)
{
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_SVM;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", csv.c_str());
  project.SvmGridSearch = project.SvmPatternSearch = 0;
  project.SvmProbabilityEstimates = 0;
  project.SvmDefaultGamma = 0;
  project.SvmGamma = 1.0 / Predictors;
  project.SvmC = 1;
  project.SvmStopTolerance = 0.001;
  project.SvmCacheSizeMb = 100;
  project.SvmValidationMethod = validation;
}

// One analysis: training and prediction of every training row; returns the
// elapsed seconds, or a negative value when the run failed.
double RunAnalysis(const std::string& csv, const std::string& folder, int threads, int* supportVectors)
{
  ProjectClass project;
  SetUpSvmRun(project, csv, threads, 1);
  auto start = std::chrono::steady_clock::now();
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  const double seconds = Seconds(start);
  if (result != RESULT_SUCCESS || !project.Svm)
  {
    fprintf(stderr, "analysis on %d thread(s) failed (result %d)\n", threads, result);
    return -1;
  }
  *supportVectors = project.Svm->l;
  const std::string stem = folder + "/svm_run_" + std::to_string(threads) + "t_";
  char* report = project.GetReportText();
  WriteReportWithoutClock(report, stem + "report.txt");
  free(report);
  // The model: constants, then each support vector's coefficients and terms.
  FILE* m = fopen((stem + "model.txt").c_str(), "w");
  if (m)
  {
    const svm_model* model = project.Svm;
    const int pairs = model->nr_class * (model->nr_class - 1) / 2;
    for (int p = 0; p < pairs; p++)
      fprintf(m, "rho %.17g\n", model->rho[p]);
    for (int i = 0; i < model->l; i++)
    {
      for (int c = 0; c < model->nr_class - 1; c++)
        fprintf(m, "%.17g ", model->sv_coef[c][i]);
      for (const svm_node* p = model->SV[i]; p->index != -1; ++p)
        fprintf(m, "%d:%.17g ", p->index, p->value);
      fprintf(m, "\n");
    }
    if (fclose(m) != 0)
      fprintf(stderr, "could not write the model\n");
  }
  FILE* f = fopen((stem + "predictions.txt").c_str(), "w");
  if (f)
  {
    for (int r = 0; r < project.RowCount; r++)
      fprintf(f, "%.17g\n", project.TrainingPredictions[r]);
    if (fclose(f) != 0)
      fprintf(stderr, "could not write the predictions\n");
  }
  return seconds;
}

// Support vectors of an svm-train model file.
int ModelSupportVectors(const std::string& path)
{
  FILE* f = fopen(path.c_str(), "r");
  if (!f)
    return -1;
  char line[256];
  int count = -1;
  while (fgets(line, sizeof(line), f))
    if (sscanf(line, "total_sv %d", &count) == 1)
      break;
  fclose(f);
  return count;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench";
  int rows = 20000;
  int repeats = 3;
  bool olderMeasures = false;
  int onlyThreads = 0;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--cv"))
      olderMeasures = true;
    else if (i + 1 >= argc)
      break;
    else if (!strcmp(argv[i], "--folder"))
      folder = argv[++i];
    else if (!strcmp(argv[i], "--rows"))
      rows = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--repeats"))
      repeats = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--only-threads"))
      onlyThreads = atoi(argv[++i]);
  }
  mkdir(folder.c_str(), 0755);
  const std::string csv = folder + "/svm_" + std::to_string(rows) + ".csv";
  const std::string sparse = folder + "/svm_" + std::to_string(rows) + ".txt";

  // The rows, in memory and in both files.
  MersenneRandom random;
  random.Seed(2024);
  std::vector<std::vector<svm_node>> nodes(rows);
  std::vector<double> y(rows);
  FILE* a = fopen(csv.c_str(), "w");
  FILE* b = fopen(sparse.c_str(), "w");
  if (!a || !b)
    return 1;
  for (int k = 0; k < Predictors; k++)
    fprintf(a, "x%d{P},", k + 1);
  fprintf(a, "class{T,CAT}\n");
  for (int r = 0; r < rows; r++)
  {
    double x[Predictors];
    for (int k = 0; k < Predictors; k++)
      x[k] = random.NextDouble();
    // Corner rows pin every column's range to [0, 1].
    if (r < 2)
      for (int k = 0; k < Predictors; k++)
        x[k] = r;
    const double score = std::sin(6 * x[0]) + x[1] * x[2] - x[3] + 0.5 * x[4] * x[4] +
                         0.3 * random.Normal(1.0);
    y[r] = score > 0.2 ? 1 : 0;
    fprintf(b, "%d", static_cast<int>(y[r]));
    for (int k = 0; k < Predictors; k++)
    {
      fprintf(a, "%.17g,", x[k]);
      if (x[k] != 0)
      {
        fprintf(b, " %d:%.17g", k + 1, x[k]);
        nodes[r].push_back({k, x[k]});
      }
    }
    nodes[r].push_back({-1, 0});
    fprintf(a, "c%d\n", static_cast<int>(y[r]));
    fprintf(b, "\n");
  }
  fclose(a);
  fclose(b);

  // The run: training and prediction of the training rows, interleaved.
  InstallAllModelTypes();
  const std::string options = "-q -s 0 -t 2 -c 1 -g 0.05 -e 0.001 -m 100 -h 1 ";
  const std::string libsvmModel = folder + "/svm.model";
  std::vector<double> one, eight, theirs;
  int ourSv1 = 0, ourSv8 = 0;
  if (onlyThreads > 0)
  {
    const double seconds = RunAnalysis(csv, folder, onlyThreads, &ourSv1);
    printf("KAVEX %d thread(s): %.2f s, %d support vectors\n", onlyThreads, seconds, ourSv1);
    return seconds < 0 ? 1 : 0;
  }
  for (int repeat = 0; repeat < repeats; repeat++)
  {
    one.push_back(RunAnalysis(csv, folder, 1, &ourSv1));
    eight.push_back(RunAnalysis(csv, folder, 8, &ourSv8));
    const double train = TimeCommand("svm-train " + options + sparse + " " + libsvmModel);
    const double predict = TimeCommand("svm-predict " + sparse + " " + libsvmModel + " " + folder +
                                       "/svm_predict.out > /dev/null");
    theirs.push_back(train + predict);
    printf("run %d: KAVEX 1 thread %.2f s, 8 threads %.2f s; svm-train %.2f s + svm-predict %.2f s\n",
           repeat + 1, one.back(), eight.back(), train, predict);
    fflush(stdout);
  }
  const double m1 = Median(one), m8 = Median(eight), mt = Median(theirs);
  printf("support vectors: KAVEX %d (1 thread), %d (8 threads); svm-train %d\n", ourSv1, ourSv8,
         ModelSupportVectors(libsvmModel));
  printf("median: KAVEX 1 thread %.2f s, 8 threads %.2f s; svm-train + svm-predict %.2f s\n", m1, m8, mt);
  printf("1 thread / (svm-train + svm-predict) = %.2f (target <= 1); 1 thread / 8 threads = %.2f "
         "(target >= 3)\n",
         m1 / mt, m1 / m8);
  if (!olderMeasures)
    return 0;

  // One training.
  std::vector<svm_node*> x(rows);
  for (int r = 0; r < rows; r++)
    x[r] = nodes[r].data();
  svm_dataset prob = {rows, y.data(), x.data()};
  svm_parameter param = {};
  param.svm_type = C_SVC;
  param.kernel_type = RBF;
  param.gamma = 1.0 / Predictors;
  param.C = 1;
  param.eps = 0.001;
  param.cache_size = 100;
  param.shrinking = 1;
  auto start = std::chrono::steady_clock::now();
  svm_model* model = svm_build_model(&prob, &param);
  const double ours = Seconds(start);
  printf("one training: KAVEX %.2f s (%d support vectors)\n", ours, model->l);
  svm_release_model(model);
  const double alone = TimeCommand("svm-train " + options + sparse + " " + libsvmModel);
  printf("one training: svm-train %.2f s; ratio %.2f (target <= 1.1)\n", alone, ours / alone);

  // The analysis with 5-fold cross-validation.
  for (int threads : {1, 4})
  {
    ProjectClass project;
    SetUpSvmRun(project, csv, threads, 2);
    project.SvmCvFolds = 5;
    start = std::chrono::steady_clock::now();
    int result = project.ValidateProjectSettings(true);
    if (result == RESULT_SUCCESS)
      result = project.RunAnalysis();
    printf("analysis with 5-fold cross-validation, %d thread(s): %.2f s (result %d)\n", threads,
           Seconds(start), result);
  }
  const double cv = TimeCommand("svm-train -v 5 " + options + sparse + " > /dev/null");
  printf("svm-train -v 5: %.2f s\n", cv);
  return 0;
}
