// Cascade-correlation networks: the Quickprop rule by hand-checked steps,
// the candidate scores and slopes against numpy, the output mapping and
// category choice, and whole builds from data files (validation, size
// search, thread count, validation rows that must not steer growth, the
// failures that keep no network).
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/projectfile/ProjectFileTestSupport.h"

#include "NeuralTestSupport.h"
#include "foundation/BitSet.h"
#include "platform/MessagePump.h"
#include "project/StatusClass.h"
#include "models/neural/cascade/CascadeBuildSteps.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/cascade/CascadeModel.h"
#include "project/ModelSizeTable.h"
#include "project/ValidationMethods.h"

namespace
{

// Runs a cascade-correlation model of a marked data file with quick
// settings; the analysis result.
// Quick settings: a few neurons and epochs, no validation.
void QuickCascade(ProjectClass& p)
{
  p.CascadeMaxNeurons = 4;
  p.CascadeCandidateNeurons = 6;
  p.CascadeCandidateEpochs = 60;
  p.CascadeOutputEpochs = 60;
  p.CascadeValidateGrowth = 0;
  p.CascadeValidationMethod = 1;
}

int RunCascade(ProjectClass& project, const std::string& dataFile, int threads,
               void (*configure)(ProjectClass&) = nullptr)
{
  return RunNeuralModel(project, MODEL_CASCADE, dataFile, threads, QuickCascade, configure);
}

// Quickprop steps checked by hand (epsilon 0.5, mu 2, shrink 2/3), one per
// branch of the rule.
TEST(CascadeEngine, QuickpropStepsFollowEachBranch)
{
  struct Step
  {
    const char* Branch;
    double W, D, S, P, Decay;
    double Step;
  } steps[] = {
      {"no previous step: gradient", 1, 0, 0.4, 0, 0, -0.2},
      {"no previous step, decay", 2, 0, 0.1, 0, 0.05, -0.1},
      {"falling, quadratic", 1, -0.1, 0.3, 0.5, 0, -0.3},
      {"falling, slope kept: mu times the step", 1, -0.1, 0.4, 0.5, 0, -0.4},
      {"rising, quadratic", 1, 0.1, -0.2, -0.5, 0, 0.1 + 0.1 * -0.2 / -0.3},
      {"rising, slope kept: mu times the step", 1, 0.1, -0.4, -0.5, 0, 0.4},
      {"equal slopes: gradient, no division", 1, -0.1, -0.3, -0.3, 0, 0.15},
      {"equal rising slopes: gradient", 1, 0.1, 0.3, 0.3, 0, -0.15},
  };
  const double mu = 2, shrink = mu / (1 + mu);
  for (const Step& s : steps)
  {
    double w = s.W, d = s.D, slope = s.S, p = s.P;
    CascadeBuild::QuickpropUpdate(&w, &d, &slope, &p, 0.5, s.Decay, mu, shrink);
    EXPECT_NEAR(d, s.Step, 1e-15) << s.Branch;
    EXPECT_NEAR(w, s.W + s.Step, 1e-15) << s.Branch;
    EXPECT_EQ(slope, 0) << s.Branch;
    EXPECT_NEAR(p, s.S + s.Decay * s.W, 1e-15) << s.Branch;
  }
}

// The value cache holds, per case, every unit's value (bias and inputs
// filled at once) and every output's error; when the parameters do not ask
// for it, it stays off; its release leaves nothing behind.
TEST(CascadeEngine, ValueCacheSizesAndRelease)
{
  CascadeBuild engine;
  engine.inputCount = 2;
  engine.outputCount = 3;
  engine.capacity = 1 + 2 + 4;
  engine.AllocateValueCache(5);
  EXPECT_TRUE(engine.useCache);
  EXPECT_EQ(engine.cacheValues.size(), 35u);
  EXPECT_EQ(engine.cacheErrors.size(), 15u);
  const double inputs[5][2] = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}, {0.9, 1.0}};
  CascadeCase cases[5];
  for (int k = 0; k < 5; k++)
    cases[k] = CascadeCase{inputs[k], nullptr, 1.0};
  CascadeDataSet set;
  set.caseCount = 5;
  set.cases = cases;
  engine.FillValueCache(&set);
  EXPECT_EQ(engine.cacheValues[3 * 7], 1.0);
  EXPECT_EQ(engine.cacheValues[3 * 7 + 1], 0.7);
  EXPECT_EQ(engine.cacheValues[3 * 7 + 2], 0.8);
  engine.FreeValueCache();
  EXPECT_FALSE(engine.useCache);
  EXPECT_EQ(engine.cacheValues.capacity(), 0u);
  EXPECT_EQ(engine.cacheErrors.capacity(), 0u);
  engine.params.useValueCache = false;
  engine.AllocateValueCache(5);
  EXPECT_FALSE(engine.useCache);
  EXPECT_TRUE(engine.cacheValues.empty());
}

// The candidate scores (summed absolute covariances with the output errors
// over the summed squared errors) and the candidate slopes (minus the
// gradient of the score) of a two-candidate pool equal numpy's
// (fixtures/cascade_candidates.py).
TEST(CascadeEngine, CandidateScoresAndSlopesMatchNumpy)
{
  const double V[6][3] = {{1, 0.2, 0.9}, {1, 0.5, 0.1}, {1, 0.9, 0.4},
                          {1, 0.1, 0.3}, {1, 0.7, 0.8}, {1, 0.4, 0.6}};
  const double E[6][2] = {{0.3, -0.1}, {-0.2, 0.25}, {0.15, 0.05},
                          {-0.4, -0.3}, {0.1, 0.2},  {0.22, -0.12}};
  const double W[2][3] = {{0.5, -1.2, 0.8}, {-0.3, 0.9, 1.1}};
  std::map<std::string, std::vector<double>> reference;
  std::ifstream in(NeuralFixture("cascade_candidates.txt"));
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key != "sumsq")
    {
      std::string index;
      fields >> index;
      key += index;
    }
    for (double x; fields >> x;)
      reference[key].push_back(x);
  }
  ASSERT_EQ(reference.size(), 5u);

  CascadeBuild engine;
  engine.inputCount = 2;
  engine.outputCount = 2;
  engine.unitCount = engine.capacity = 3;
  engine.candidateCount = 2;
  engine.useCache = true;
  for (int k = 0; k < 6; k++)
  {
    engine.cacheValues.insert(engine.cacheValues.end(), V[k], V[k] + 3);
    engine.cacheErrors.insert(engine.cacheErrors.end(), E[k], E[k] + 2);
  }
  engine.trainStats.sumSqError = reference["sumsq"][0];
  engine.trainStats.errorSums = {0, 0};
  for (int k = 0; k < 6; k++)
    for (int o = 0; o < 2; o++)
      engine.trainStats.errorSums[o] += E[k][o] / 6;
  engine.types = {CASCADE_SIGMOID, CASCADE_GAUSSIAN};
  engine.weights.assign(&W[0][0], &W[0][0] + 6);
  engine.scores.assign(2, 0);
  engine.candidateValues.assign(2, 0);
  engine.sumValues.assign(2, 0);
  engine.correlations.assign(4, 0);
  engine.prevCorrelations.assign(4, 0);
  engine.slopes.assign(6, 0);
  CascadeDataSet set;
  set.caseCount = 6;

  engine.CorrelationsEpoch(&set);
  for (int u = 0; u < 2; u++)
    EXPECT_NEAR(engine.scores[u], reference["score" + std::to_string(u)][0], 1e-12) << u;
  EXPECT_EQ(engine.bestCandidate, 1);

  engine.CandidateEpoch(&set);
  for (int u = 0; u < 2; u++)
    for (int j = 0; j < 3; j++)
    {
      const double gradient = reference["gradient" + std::to_string(u)][j];
      EXPECT_NEAR(engine.slopes[u * 3 + j], -gradient, 1e-6 * fabs(gradient)) << u << " " << j;
    }
}

// Cascade-2: each candidate's score is the training error less its summed
// squared residuals (w_o v - e_o), with and without the sign filter; the
// input-weight slopes and the output-weight slopes are half the gradients
// of that sum, as numpy's central differences give them
// (fixtures/cascade2_candidates.py).
TEST(CascadeEngine, Cascade2ScoresAndSlopesMatchNumpy)
{
  const double V[6][3] = {{1, 0.2, 0.9}, {1, 0.5, 0.1}, {1, 0.9, 0.4},
                          {1, 0.1, 0.3}, {1, 0.7, 0.8}, {1, 0.4, 0.6}};
  const double E[6][2] = {{0.3, -0.1}, {-0.2, 0.25}, {0.15, 0.05},
                          {-0.4, -0.3}, {0.1, 0.2},  {0.22, -0.12}};
  const double G[6][2] = {{-1, -1}, {-1, 0}, {0.5, -1}, {-0.5, -1}, {1, 1}, {0, -0.5}};
  const double W[2][3] = {{0.5, -1.2, 0.8}, {-0.3, 0.9, 1.1}};
  const double O[2][2] = {{0.7, -0.4}, {-0.6, 0.3}};
  std::map<std::string, std::vector<double>> reference;
  std::ifstream in(NeuralFixture("cascade2_candidates.txt"));
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream fields(line);
    std::string key, filtered, index;
    fields >> key >> filtered >> index;
    for (double x; fields >> x;)
      reference[key + filtered + index].push_back(x);
  }
  ASSERT_EQ(reference.size(), 12u);

  std::vector<CascadeCase> cases(6);
  for (int k = 0; k < 6; k++)
    cases[k] = CascadeCase{nullptr, G[k], 1.0};
  CascadeDataSet set;
  set.caseCount = 6;
  set.cases = cases.data();
  for (int filtered = 0; filtered < 2; filtered++)
  {
    CascadeBuild engine;
    engine.params.signFilter = filtered == 1;
    engine.inputCount = 2;
    engine.outputCount = 2;
    engine.unitCount = engine.capacity = 3;
    engine.candidateCount = 2;
    engine.useCache = true;
    for (int k = 0; k < 6; k++)
    {
      engine.cacheValues.insert(engine.cacheValues.end(), V[k], V[k] + 3);
      engine.cacheErrors.insert(engine.cacheErrors.end(), E[k], E[k] + 2);
    }
    engine.trainStats.trueError = 2.5;
    engine.types = {CASCADE_SIGMOID, CASCADE_GAUSSIAN};
    engine.weights.assign(&W[0][0], &W[0][0] + 6);
    engine.outWeights.assign(&O[0][0], &O[0][0] + 4);
    engine.scores.assign(2, 0);
    engine.slopes.assign(6, 0);
    engine.outSlopes.assign(4, 0);

    engine.Cascade2Epoch(&set);
    engine.SelectBestCandidateByScore();
    const std::string f = std::to_string(filtered);
    for (int u = 0; u < 2; u++)
    {
      const std::string c = f + std::to_string(u);
      EXPECT_NEAR(engine.scores[u], reference["score" + c][0], 1e-12) << c;
      for (int j = 0; j < 3; j++)
      {
        const double gradient = reference["gradient" + c][j];
        EXPECT_NEAR(engine.slopes[u * 3 + j], gradient / 2, 1e-6 * fabs(gradient) + 1e-12)
            << c << " " << j;
      }
      for (int o = 0; o < 2; o++)
      {
        const double gradient = reference["outgradient" + c][o];
        EXPECT_NEAR(engine.outSlopes[u * 2 + o], gradient / 2, 1e-6 * fabs(gradient) + 1e-12)
            << c << " " << o;
      }
    }
    EXPECT_EQ(engine.bestCandidate, 0) << f;
  }
}

// A network without hidden neurons whose outputs are set through the bias
// weight: the output mapping, the probabilities and the category choice.
TEST(CascadePrediction, OutputsMapToProbabilitiesAndCategories)
{
  ProjectClass project;
  project.TargetIsCategorical = true;
  auto network = [](std::vector<double> outputs) {
    auto* n = new CascadeClass();
    n->outputCount = static_cast<int>(outputs.size());
    n->unitCount = 1;
    EXPECT_TRUE(n->AllocateArrays());
    for (int o = 0; o < n->outputCount; o++)
    {
      n->outputTypes[o] = CASCADE_ASIGMOID;
      n->outputWeights[o][0] = log(outputs[o] / (1 - outputs[o]));
    }
    return std::unique_ptr<CascadeClass>(n);
  };
  struct Case
  {
    std::vector<double> Outputs;
    int Mode;          // misclassification mode
    double Threshold;  // category-0 threshold
    std::vector<double> Probabilities;
    int Category;
  } cases[] = {
      {{0.97}, 1, 0.5, {0, 1}, 1},
      {{0.41}, 1, 0.5, {0.6, 0.4}, 0},
      {{0.77}, 4, 0.25, {0.2, 0.8}, 1},
      {{0.68}, 4, 0.25, {0.3, 0.7}, 0},
      {{0.95 - 1e-12, 0.5, 0.05}, 1, 0.5, {2.0 / 3, 1.0 / 3, 0}, 0},
      // Every output at or below 0.05: equal probabilities, the first
      // category by the cost rule.
      {{0.02, 0.04, 0.01}, 1, 0.5, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 0},
  };
  for (const Case& c : cases)
  {
    project.TargetCategoryCount = c.Outputs.size() == 1 ? 2 : static_cast<int>(c.Outputs.size());
    project.MisclassificationMode = c.Mode;
    project.FirstCategoryThreshold = c.Threshold;
    auto n = network(c.Outputs);
    std::vector<double> p(3, -1), raw(3, -1);
    const double category = PredictCascadeCategory(&project, n.get(), nullptr, p.data(), raw.data());
    EXPECT_EQ(category, c.Category) << c.Outputs[0];
    for (size_t k = 0; k < c.Probabilities.size(); k++)
      EXPECT_NEAR(p[k], c.Probabilities[k], 1e-6) << c.Outputs[0] << " " << k;
    EXPECT_NEAR(raw[0], c.Outputs[0], 1e-12);
  }

  // A linear output of 1.2 over the target range 10..20 predicts 22: not
  // clipped.
  CascadeClass value;
  value.outputCount = value.unitCount = 1;
  ASSERT_TRUE(value.AllocateArrays());
  value.outputTypes[0] = CASCADE_LINEAR;
  value.outputWeights[0][0] = 1.2;
  value.targetLow = 10;
  value.targetHigh = 20;
  double raw = 0;
  EXPECT_NEAR(PredictCascadeValue(&value, nullptr, &raw), 22, 1e-12);
  EXPECT_NEAR(raw, 1.2, 1e-15);

  // A weighted sum of 250 per neuron type.
  EXPECT_EQ(CascadeActivation(CASCADE_SIGMOID, 250), 0.5);
  EXPECT_EQ(CascadeActivation(CASCADE_ASIGMOID, 250), 1);
  EXPECT_EQ(CascadeActivation(CASCADE_GAUSSIAN, 250), 0);
  EXPECT_EQ(CascadeActivation(CASCADE_LINEAR, 250), 250);
}

// The project parameters of a cascade network name the hidden and the
// output neuron kernels after the neuron counts, by the texts of the
// neuron type codes; the output kernel is the stored one (2 in a project
// not yet built, the build sets 3 or 6 only after this section).
TEST(CascadeReport, ProjectParametersNameBothKernels)
{
  InstallAllModelTypes();
  const struct
  {
    int Hidden;
    int Output;
    const char* Lines;
  } cases[] = {
      {1, 2, "Hidden neuron kernel function: Sigmoid & Gaussian\nOutput neuron kernel function: Sigmoid\n"},
      {5, 6, "Hidden neuron kernel function: Gaussian\nOutput neuron kernel function: Linear\n"},
      {2, 3, "Hidden neuron kernel function: Sigmoid\nOutput neuron kernel function: Sigmoid\n"},
      {4, 0, "Hidden neuron kernel function: (illegal)\nOutput neuron kernel function: Undefined\n"},
  };
  for (const auto& c : cases)
  {
    ProjectClass project;
    project.ModelType = MODEL_CASCADE;
    project.CascadeMaxNeurons = 7;
    project.CascadeNeuronType = c.Hidden;
    project.CascadeOutputNeuronType = c.Output;
    project.WriteProjectParameters();
    const std::string report = StableReport(project);
    const std::string counts = "Type of model: Cascade Correlation network\n"
                               "Minimum neurons in hidden layer: 0\n"
                               "Maximum neurons in hidden layer: 7\n";
    EXPECT_NE(report.find(counts + c.Lines + "Type of analysis: "), std::string::npos)
        << c.Hidden << " " << c.Output << "\n" << report;
  }
}

// Validation folds and the size search run on worker threads: one thread
// or four give the same report, with the size search, the validation
// sections and a model that predicts the training rows well.
TEST(CascadeBuildModel, SameReportWithOneAndFourThreads)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  std::string reports[2];
  for (int i = 0; i < 2; i++)
  {
    ProjectClass project;
    ASSERT_EQ(RunCascade(project, data, i == 0 ? 1 : 4,
                         [](ProjectClass& p) {
                           p.CascadeValidationMethod = 2;
                           p.CascadeCvFolds = 4;
                           p.CascadeValidateGrowth = 1;
                           p.CascadeGrowthValidation = 2;
                           p.CascadeGrowthCvFolds = 3;
                           p.CascadeComputeImportance = 1;
                         }),
              RESULT_SUCCESS);
    ASSERT_NE(project.Cascade, nullptr);
    reports[i] = StableReport(project);
    int wrong = 0;
    for (int r = project.RunRowsCopy.NextSetBit(-1); r >= 0; r = project.RunRowsCopy.NextSetBit(r))
      if (static_cast<int>(project.TrainingPredictions[r]) !=
          static_cast<int>(project.GetTargetValue(r)))
        wrong++;
    EXPECT_LT(wrong, 15);
  }
  EXPECT_EQ(reports[0], reports[1]);
  for (const char* section :
       {"Cascade Correlation Parameters", "Model Size Summary Report", " <-- Optimal size",
        "Network size evaluation was performed using 3-fold cross-validation.",
        "---  Validation Data  ---", "Misclassification Tables"})
    EXPECT_NE(reports[0].find(section), std::string::npos) << section << "\n" << reports[0];
}

namespace
{
void ExpectSameWeights(const CascadeClass& a, const CascadeClass& b)
{
  ASSERT_EQ(a.hiddenCount, b.hiddenCount);
  ASSERT_EQ(a.unitCount, b.unitCount);
  for (int i = a.inputCount + 1; i < a.unitCount; i++)
    for (int j = 0; j < i; j++)
      EXPECT_EQ(a.unitWeights[i][j], b.unitWeights[i][j]);
  for (int j = 0; j < a.unitCount; j++)
    EXPECT_EQ(a.outputWeights[0][j], b.outputWeights[0][j]);
}

// Every fourth of the rows (from the first) held out, the others training;
// held keeps its size.
void HoldEveryFourthRow(const BitSet& rows, BitSet* training, BitSet* held)
{
  *training = rows;
  held->ClearAll();
  int k = 0;
  for (int r = rows.NextSetBit(-1); r >= 0; r = rows.NextSetBit(r), k++)
    if (k % 4 == 0)
      held->SetRange(r, r);
  training->AndNotWith(*held);
}
} // namespace

// A network grows the same weights whether or not validation rows are
// measured along the way (when they do not steer growth), and the
// measured rows fill the validation column of its size table.
TEST(CascadeBuildModel, MeasuredValidationRowsDoNotSteerGrowth)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunCascade(project, data, 1), RESULT_SUCCESS);
  BitSet training(project.RowCount), held(project.RowCount);
  HoldEveryFourthRow(project.RunRowsCopy, &training, &held);
  BitSet training2(training), held2(held);
  std::unique_ptr<CascadeClass> plain(
      BuildCascadeNetwork(&project, &training, nullptr, 0, 3, 99, false, false, false, nullptr));
  std::unique_ptr<CascadeClass> measured(
      BuildCascadeNetwork(&project, &training2, &held2, 0, 3, 99, false, false, false, nullptr));
  ASSERT_TRUE(plain && measured);
  ASSERT_NO_FATAL_FAILURE(ExpectSameWeights(*plain, *measured));
  EXPECT_EQ(plain->sizeRows[0].validationError, project.MissingValueCode);
  EXPECT_NE(measured->sizeRows[0].validationError, project.MissingValueCode);
}

// The default build is the hold-out build of the size search: the
// model-build seed + 13 (not the final model's + 11), validation rows
// that stop growth, and nothing written into the report. The size search
// the growth-validation setting asks for is the hold-out search for a
// random percent and the cross-validation search for folds.
TEST(CascadeBuildModel, DefaultNetworkAndSizeSearchChoice)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunCascade(project, data, 1), RESULT_SUCCESS);
  BitSet all(project.RunRowsCopy);
  BitSet training(project.RowCount), held(project.RowCount);
  HoldEveryFourthRow(all, &training, &held);
  const std::string before = StableReport(project);
  BitSet training2(training), held2(held), training3(training), held3(held);
  std::unique_ptr<CascadeClass> byDefault(
      BuildCascadeNetworkDefault(&project, &training, &held, 0, 3));
  std::unique_ptr<CascadeClass> seeded(BuildCascadeNetwork(
      &project, &training2, &held2, 0, 3, project.SeedModelBuild + 13, false, true, true, nullptr));
  std::unique_ptr<CascadeClass> finalSeed(BuildCascadeNetwork(
      &project, &training3, &held3, 0, 3, project.SeedModelBuild + 11, false, true, true, nullptr));
  ASSERT_TRUE(byDefault && seeded && finalSeed);
  ExpectSameWeights(*byDefault, *seeded);
  EXPECT_NE(byDefault->outputWeights[0][0], finalSeed->outputWeights[0][0]);
  EXPECT_EQ(byDefault->trainingRowCount, training.CountSetBits(0, -1));
  EXPECT_NE(byDefault->sizeRows[0].validationError, project.MissingValueCode);
  EXPECT_EQ(StableReport(project), before);

  project.CascadeGrowthCvFolds = 3;
  project.CascadeGrowthHoldoutPercent = 25;
  for (int method : {VALIDATION_RANDOM_PERCENT, VALIDATION_CROSS_VALIDATION})
  {
    project.CascadeGrowthValidation = method;
    BitSet rows(all), rows2(all);
    const int chosen = FindOptimalCascadeSize(&project, &rows, 1, 3, nullptr);
    const int expected = method == VALIDATION_RANDOM_PERCENT
                             ? FindCascadeSizeByHoldout(&project, &rows2, 1, 3, nullptr)
                             : FindCascadeSizeByCrossValidation(&project, &rows2, 1, 3, nullptr);
    EXPECT_EQ(chosen, expected) << method;
    EXPECT_GE(chosen, 1) << method;
    EXPECT_LE(chosen, 3) << method;
  }
}

// Builds that keep no network fail the run and say why.
TEST(CascadeBuildModel, UnusableDataKeepsNoNetwork)
{
  struct Case
  {
    const char* Name;
    const char* Data;
    const char* Line;
  } cases[] = {
      {"two rows", "x{P},y{T}\n1,2\n3,4\n", "There are only 2 data rows available."},
      {"constant target", "x{P},y{T}\n1,2\n3,2\n4,2\n5,2\n", "All of the target values are the same."},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    const std::string path = folder.Path("data.csv");
    std::ofstream(path, std::ios::binary) << c.Data;
    ProjectClass project;
    EXPECT_NE(RunCascade(project, path, 1), RESULT_SUCCESS) << c.Name;
    EXPECT_EQ(project.Cascade, nullptr) << c.Name;
    const std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << c.Name << "\n" << report;
  }
}

// A row with a weight of 0 is left out (one with a missing weight never
// reaches the build); rows with a
// fractional weight are kept and trained on.
TEST(CascadeBuildModel, FractionalWeightsAreKept)
{
  ScratchFolder folder;
  const std::string path = folder.Path("weights.csv");
  std::string text = "x{P},w{W},y{T}\n";
  for (int i = 0; i < 40; i++)
  {
    const char* weight = i == 3 ? "0" : i == 7 ? "" : i % 2 ? "0.3" : "1";
    text += std::to_string(i) + "," + weight + "," + std::to_string(i * 0.5 + (i % 3)) + "\n";
  }
  std::ofstream(path, std::ios::binary) << text;
  ProjectClass project;
  ASSERT_EQ(RunCascade(project, path, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Cascade, nullptr);
  // 40 rows less the one of weight 0 and the one without a weight.
  EXPECT_EQ(project.Cascade->trainingRowCount, 38);
}

namespace
{
ProjectClass* PumpedProject = nullptr;
std::vector<std::string> PumpedActivities;

int RecordActivity()
{
  StatusClass* status = PumpedProject ? PumpedProject->Status : nullptr;
  if (status && (PumpedActivities.empty() || PumpedActivities.back() != status->ActivityLine))
    PumpedActivities.push_back(status->ActivityLine);
  return 1;
}
} // namespace

// Filling the training cases shows its progress every tenth row and keeps
// the window live: 442 rows show 0% (row 0) up to 100 x 440 / 442 = 99.5,
// printed as 100%.
TEST(CascadeBuildModel, CaseSetUpShowsItsProgress)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  PumpedProject = &project;
  PumpedActivities.clear();
  SetUiPumpThread(RecordActivity);
  const int result = RunCascade(project, data, 1);
  SetUiPumpThread(nullptr);
  PumpedProject = nullptr;
  ASSERT_EQ(result, RESULT_SUCCESS);
  int shown = 0;
  bool first = false, last = false;
  for (const std::string& line : PumpedActivities)
    if (line.rfind("Preparing data for the analysis (", 0) == 0)
    {
      shown++;
      first = first || line == "Preparing data for the analysis (0%)";
      last = last || line == "Preparing data for the analysis (100%)";
    }
  EXPECT_EQ(shown, 45);
  EXPECT_TRUE(first);
  EXPECT_TRUE(last);
}

// A built network saves with its project and opens again with the same
// weights; the reopened project predicts every row as the original did.
// Items whose counts disagree fail the open with result 2.
TEST(CascadeRoundTrip, SavedNetworkPredictsEveryRowAsBefore)
{
  struct Case
  {
    const char* File;
    std::map<std::string, std::string> Attributes;
  } cases[] = {
      {"iris.csv", {{"species", "{T,CAT}"}}},
      {"diabetes.csv", {{"progression", "{T}"}, {"sex", "{P,CAT}"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    const std::string data = PlaceMarkedData(folder, c.File, c.Attributes);
    ProjectClass project;
    ASSERT_EQ(RunCascade(project, data, 1), RESULT_SUCCESS);
    ASSERT_NE(project.Cascade, nullptr);
    ASSERT_GT(project.Cascade->hiddenCount, 0);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened->Cascade, nullptr);
    EXPECT_EQ(reopened->Cascade->unitCount, project.Cascade->unitCount);
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    ExpectSameRowPredictions(project, *reopened);
  }

  void (*damages[])(CascadeClass*) = {
      [](CascadeClass* n) { n->modelInputCount -= 1; },
      [](CascadeClass* n) { n->unitTypes[n->unitCount - 1] = 9; },
      [](CascadeClass* n) { n->modelInputs[0].Column = 4; }, // the target's column
      [](CascadeClass* n) { n->hiddenCount -= 1; },
  };
  ScratchFolder folder;
  PlaceMarkedData(folder, "iris.csv", {{"species", "{T,CAT}"}});
  int index = 0;
  for (auto damage : damages)
  {
    SCOPED_TRACE(index);
    ProjectClass project;
    ASSERT_EQ(RunCascade(project, folder.Path("iris.csv"), 1), RESULT_SUCCESS);
    ASSERT_GT(project.Cascade->hiddenCount, 0);
    damage(project.Cascade);
    char message[400];
    std::string path = folder.Path("damaged" + std::to_string(index++) + ".kvx");
    ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
    int result = -1;
    std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
    EXPECT_EQ(result, 2);
    // The damaged files seed the project-file fuzzer's corpus.
    if (const char* out = getenv("KAVEX_CORPUS_OUT"))
      std::ofstream(std::string(out) + "/seed_cascade_damaged_" + std::to_string(index - 1),
                    std::ios::binary)
          << ReadTextFile(path);
  }
}

} // namespace

namespace
{

// 10-fold cross-validated misclassification on breast_cancer and wine lies
// within 5 points of R's nnet with as many hidden neurons as the cascade
// grew (at least 1), the mean over five fold assignments
// (fixtures/cascade_nnet_reference.R).
TEST(CascadeReference, CrossValidatedMisclassificationNearNnet)
{
  std::map<std::string, double> reference;
  std::ifstream in(NeuralFixture("cascade_nnet_reference.txt"));
  std::string name;
  int size;
  double rate;
  while (in >> name >> size >> rate)
    reference[name + std::to_string(size)] = rate;
  ASSERT_EQ(reference.size(), 8u);
  struct Case
  {
    const char* File;
    const char* Name;
    const char* Target;
  } cases[] = {{"breast_cancer.csv", "breast_cancer", "diagnosis"},
               {"wine.csv", "wine", "cultivar"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    std::string data = MarkedCopy(folder, ExampleFile(c.File), {{c.Target, "{T,CAT}"}});
    ProjectClass project;
    ASSERT_EQ(RunCascade(project, data, 2,
                         [](ProjectClass& p) {
                           p.CascadeValidationMethod = 2;
                           p.CascadeCvFolds = 10;
                           p.CascadeCandidateEpochs = 200;
                           p.CascadeOutputEpochs = 200;
                         }),
              RESULT_SUCCESS);
    ASSERT_NE(project.Cascade, nullptr);
    double wrong = 0, total = 0;
    for (int r = project.ValidationRows.NextSetBit(-1); r >= 0;
         r = project.ValidationRows.NextSetBit(r))
    {
      total++;
      if (static_cast<int>(project.ValidationPredictions[r]) !=
          static_cast<int>(project.GetTargetValue(r)))
        wrong++;
    }
    ASSERT_GT(total, 100);
    const int grown = project.Cascade->hiddenCount < 1 ? 1 : project.Cascade->hiddenCount;
    const double nnet = reference[std::string(c.Name) + std::to_string(grown)];
    EXPECT_NEAR(wrong / total, nnet, 0.05) << "hidden neurons " << grown;
  }
}

} // namespace
