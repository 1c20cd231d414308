// Cascade-correlation training: the time of one output epoch and of one
// candidate epoch on 50,000 generated rows x 20 inputs with 10 installed
// hidden neurons and a pool of 8 candidates, from the value cache as the
// engine trains; then a whole cross-validated build on 1 and on 4 threads.
// numpy's vectorised versions of the same epochs on the same data:
// /usr/bin/python3 benchmarks/cascade_epoch_numpy.py (see README.md).
//
//   bench_cascade_epoch [--folder DIR] [--cv-rows N]
//
// The data are written once to DIR/cascade_epoch_50000.csv (DIR defaults to
// /tmp/kavex-bench-cascade) and read by the numpy script.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

// Inputs fixes the CSV header, the row parser and the stride of the flat input vector alike. A
// file written under another value must be deleted before the next run, because WriteData keeps
// whatever it finds.
const int Inputs = 20, Hidden = 10, Candidates = 8, Repeats = 20;

// Rows of 20 inputs uniform in [-1, 1] and a noisy smooth target.
bool WriteData(const std::string& path, int rows)
{
  // A path that exists counts as success whatever it holds, so a change to the formula, seed or
  // column count takes effect only once the old file is gone.
  struct stat info;
  if (stat(path.c_str(), &info) == 0)
    return true;
  FILE* f = fopen(path.c_str(), "w");
  if (!f)
    return false;
  for (int i = 0; i < Inputs; i++)
    fprintf(f, "x%d{P},", i + 1);
  fprintf(f, "y{T}\n");
  // The fixed seed makes each file repeatable. Rows draw 20 uniforms and then one normal, so the
  // shorter cross-validation file holds the same leading rows as the large one.
  MersenneRandom random(43);
  double x[Inputs];
  for (int r = 0; r < rows; r++)
  {
    for (int i = 0; i < Inputs; i++)
    {
      x[i] = random.Uniform(-1, 1);
      fprintf(f, "%.4f,", x[i]);
    }
    // Only the first five inputs carry signal; the other 15 are noise to the model. The target
    // comes from the unrounded x, while the file keeps four decimals.
    const double y = sin(3 * x[0]) + x[1] * x[2] - 0.5 * x[3] + 0.3 * x[4] * x[4] +
                     0.1 * random.Normal(1.0);
    fprintf(f, "%.6f\n", y);
  }
  // Buffered text may reach the disk only here, so a full disk can first show up as a failed
  // close.
  return fclose(f) == 0;
}

// Appends to both vectors without clearing them, so they should arrive empty. Inputs end up flat,
// row by row: row k starts at k * Inputs, and goals[k] is its target.
bool ReadData(const std::string& path, std::vector<double>& inputs, std::vector<double>& goals)
{
  FILE* f = fopen(path.c_str(), "r");
  if (!f)
    return false;
  char line[4096];
  // The first line holds the column names and is dropped; a file without even that line is a
  // failure.
  if (!fgets(line, sizeof(line), f))
  {
    fclose(f);
    return false;
  }
  while (fgets(line, sizeof(line), f))
  {
    char* p = line;
    for (int i = 0; i < Inputs; i++)
    {
      // strtod leaves p on the comma and the increment steps over it, so after 20 values p stands
      // at the target.
      inputs.push_back(strtod(p, &p));
      p++;
    }
    goals.push_back(strtod(p, nullptr));
  }
  fclose(f);
  return true;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine's output and candidate epochs, each timed over Repeats runs.
void TimeEpochs(const std::vector<double>& inputs, const std::vector<double>& goals)
{
  const int n = static_cast<int>(goals.size());
  CascadeTrainingParameters p;
  p.maxNewUnits = Hidden;
  p.candidateCount = Candidates;
  p.unitType = CASCADE_SIGMOID;
  CascadeBuild engine;
  // The network must exist before the lines below, which fill its weight rows and read its
  // capacity.
  engine.CreateTrainingNetwork(Inputs, 1, p, CASCADE_LINEAR);
  // Ten hidden neurons with drawn weights, each seeing every unit below it.
  MersenneRandom random(7);
  for (int h = 0; h < Hidden; h++)
  {
    // Hidden neurons follow the first Inputs + 1 units. Neuron 0 is unit 21 with weights from
    // units 0 to 20; neuron 9 is unit 30 with 30 incoming weights.
    const int u = Inputs + 1 + h;
    for (int j = 0; j < u; j++)
      engine.unitWeights[u][j] = random.Uniform(-0.5, 0.5);
    engine.unitTypes[u] = CASCADE_SIGMOID;
  }
  for (int j = 0; j < engine.capacity; j++)
    engine.outputWeights[0][j] = random.Uniform(-0.5, 0.5);
  // The counters are set by hand, so the engine takes the ten drawn neurons as already installed
  // without any training.
  engine.unitCount = engine.capacity;
  engine.hiddenCount = Hidden;
  engine.useCache = true;
  // One cache row of capacity values per case; the size_t cast keeps the product out of int
  // arithmetic.
  engine.cacheValues.assign(static_cast<size_t>(n) * engine.capacity, 0.0);
  engine.cacheErrors.assign(n, 0.0);
  std::vector<CascadeCase> cases(n);
  for (int k = 0; k < n; k++)
  {
    // The case is built from addresses inside inputs and goals, so neither vector may be resized
    // while the cases are in use.
    cases[k] = CascadeCase{&inputs[static_cast<size_t>(k) * Inputs], &goals[k], 1.0};
    // values must point at the case's own cache row before the forward pass, so that the pass
    // fills that row and the timed epochs can read it.
    engine.values = &engine.cacheValues[static_cast<size_t>(k) * engine.capacity];
    engine.ForwardPass(cases[k].inputs);
  }
  CascadeDataSet set;
  set.caseCount = n;
  set.cases = cases.data();
  set.targetLow = -2;
  set.targetHigh = 2;
  CascadeBuild::ComputeTargetVariance(&set);
  engine.outputSlopes.assign(engine.capacity, 0.0);
  engine.trainStats.errorSums.assign(1, 0.0);
  engine.trainStats.errors.assign(1, 0.0);

  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < Repeats; r++)
  {
    // Clearing before each run keeps the sums from piling up over the repeats, so after the loop
    // they cover a single epoch. The later division by n relies on this.
    engine.trainStats.Clear();
    engine.trainStats.errorSums.assign(1, 0.0);
    engine.trainStats.errors.assign(1, 0.0);
    engine.OutputEpoch(&set);
  }
  const double output = Seconds(start) / Repeats;

  engine.candidateCount = Candidates;
  // Weights, slopes and deltas lie in flat arrays with a block of capacity entries per candidate,
  // while the scalar arrays have one entry each. All are sized before InitCandidates runs.
  const size_t perCapacity = static_cast<size_t>(Candidates) * engine.capacity;
  engine.scores.assign(Candidates, 0.0);
  engine.candidateValues.assign(Candidates, 0.0);
  engine.sumValues.assign(Candidates, 0.0);
  engine.types.assign(Candidates, CASCADE_SIGMOID);
  engine.correlations.assign(Candidates, 0.0);
  engine.prevCorrelations.assign(Candidates, 0.0);
  engine.weights.assign(perCapacity, 0.0);
  engine.deltas.assign(perCapacity, 0.0);
  engine.slopes.assign(perCapacity, 0.0);
  engine.prevSlopes.assign(perCapacity, 0.0);
  engine.outWeights.assign(Candidates, 0.0);
  engine.outDeltas.assign(Candidates, 0.0);
  engine.outSlopes.assign(Candidates, 0.0);
  engine.outPrevSlopes.assign(Candidates, 0.0);
  engine.InitCandidates();
  // Turns the error sum of the last output epoch into a mean per case before the correlations are
  // computed. Both steps stay outside the timed loop.
  engine.trainStats.errorSums[0] /= n;
  engine.CorrelationsEpoch(&set);
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < Repeats; r++)
    engine.CandidateEpoch(&set);
  const double candidate = Seconds(start) / Repeats;
  printf("rows %d, inputs %d, hidden %d, candidates %d: output epoch %.2f ms, candidate epoch "
         "%.2f ms (mean of %d)\n",
         n, Inputs, Hidden, Candidates, 1000 * output, 1000 * candidate, Repeats);
}

// A whole build validated by 4-fold cross-validation; wall seconds.
double TimeCrossValidatedBuild(const std::string& data, int threads)
{
  // This setting is global and stays in force after the return, so each call sets its own thread
  // count.
  GlobalConfig.MaxThreads = threads;
  ProjectClass project;
  project.ModelType = MODEL_CASCADE;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  project.CascadeMaxNeurons = 5;
  project.CascadeCandidateNeurons = 8;
  project.CascadeCandidateEpochs = 50;
  project.CascadeOutputEpochs = 50;
  project.CascadeValidateGrowth = 0;
  project.CascadeCvFolds = 4;
  // The clock covers the settings check as well as the analysis.
  const auto start = std::chrono::steady_clock::now();
  int result = project.ValidateProjectSettings(false);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  const double seconds = Seconds(start);
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "the analysis failed with result %d\n", result);
    // A negative value marks failure, since elapsed time can't be below zero; main tests for it.
    return -1;
  }
  return seconds;
}

} // namespace

int main(int argc, char** argv)
{
  std::string folder = "/tmp/kavex-bench-cascade";
  int cvRows = 5000;
  for (int i = 1; i < argc; i++)
  {
    // An option given last without its value matches neither branch and is ignored, as is any
    // unknown argument.
    if (!strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else if (!strcmp(argv[i], "--cv-rows") && i + 1 < argc)
      cvRows = atoi(argv[++i]);
  }
  // The result is ignored because the folder may already exist; an unusable folder shows up when
  // WriteData fails.
  mkdir(folder.c_str(), 0700);
  const std::string data = folder + "/cascade_epoch_50000.csv";
  // The row count is part of the name, so each --cv-rows value gets its own file instead of
  // reusing one of another size.
  const std::string cvData = folder + "/cascade_cv_" + std::to_string(cvRows) + ".csv";
  if (!WriteData(data, 50000) || !WriteData(cvData, cvRows))
  {
    fprintf(stderr, "cannot write the data files in %s\n", folder.c_str());
    return 1;
  }
  std::vector<double> inputs, goals;
  if (!ReadData(data, inputs, goals))
  {
    fprintf(stderr, "cannot read %s\n", data.c_str());
    return 1;
  }
  TimeEpochs(inputs, goals);

  // The project builds below select their model by type, so the types are installed first;
  // TimeEpochs drives the engine directly.
  InstallAllModelTypes();
  const double one = TimeCrossValidatedBuild(cvData, 1);
  const double four = TimeCrossValidatedBuild(cvData, 4);
  if (one < 0 || four < 0)
    return 1;
  // The factor is the speedup: 8 s on one thread and 2.5 s on four print 3.20x.
  printf("4-fold cross-validated build of %d rows: 1 thread %.2f s, 4 threads %.2f s (%.2fx)\n",
         cvRows, one, four, one / four);
  printf("data file: %s\n", data.c_str());
  return 0;
}
