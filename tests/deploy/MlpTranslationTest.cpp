// Multilayer perceptrons built from a small data file (a continuous
// predictor with missing values, a text and a numeric categorical
// predictor) and translated into C and C++ with and without the
// missing-value checks: compiled with warnings as errors under the
// sanitizers and run on rows with missing values and categories never seen
// in training, every prediction and probability must be the system's own.
// The models cover one and two hidden layers, every activation, a softmax
// output, two and three target categories with equal costs, a cost matrix
// and a probability threshold, and each missing-value setting. The SAS code
// of networks without a logistic layer (SAS computes the logistic exactly,
// the system through its table) runs through the test evaluator and must
// predict as the system too.
#include "NetworkTranslationSupport.h"

#include <cmath>
#include <map>
#include <memory>

#include "SasEvaluator.h"
#include "deploy/translate/MlpTranslation.h"
#include "deploy/translate/SourceText.h"
#include "deploy/translate/SourceTranslator.h"
#include "foundation/Config.h"
#include "models/neural/NetworkModel.h"
#include "models/neural/NeuralBuild.h"
#include "models/neural/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// One network to build.
struct Build
{
  const char* Name;       // prefix stem
  const char* Target;     // y, band or grade
  int MissingMode;        // MlpMissingValues
  int CostMode;           // misclassification mode (1 equal, 2 matrix, 4 threshold)
  std::vector<double> Costs;
  int Layers;             // hidden layers
  int Hidden, Layer2, Output; // activations (output 0: chosen by the target)
};

class MlpTranslation : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallTreeModels();
    InstallStatModels();
    InstallNeuralModels();
    GlobalConfig.MaxThreads = 1;
  }

  // Builds the network of `build` in a new project; null after a failure.
  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    const std::string path = WriteTargetData(Folder, build.Name, build.Target);
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "/data/mlp.kvx");
    p->ModelType = MODEL_MLP;
    p->MlpOptimizeLayer1 = 0;
    p->MlpLayer1Neurons = 3;
    p->MlpLayer2Neurons = 2;
    p->MlpHiddenLayers = build.Layers;
    p->MlpHiddenActivation = build.Hidden;
    p->MlpLayer2Activation = build.Layer2;
    p->MlpOutputActivation = build.Output;
    p->MlpConvergenceTries = 1;
    p->MlpMaxIterations = 40;
    p->MlpValidationMethod = 1;
    p->MlpMissingValues = build.MissingMode;
    p->MisclassificationMode = build.CostMode;
    p->ProbabilityThreshold = 0.35;
    if (!build.Costs.empty())
    {
      const int n = build.Costs.size() == 4 ? 2 : 3;
      p->UserCostMatrixSize = n;
      p->UserCostMatrix = static_cast<double*>(malloc(sizeof(double) * n * n));
      for (int i = 0; i < n * n; i++)
        p->UserCostMatrix[i] = build.Costs[i];
    }
    EXPECT_EQ(p->ValidateProjectSettings(true), RESULT_SUCCESS) << build.Name;
    EXPECT_EQ(p->RunAnalysis(), RESULT_SUCCESS) << build.Name;
    if (!p->Network || !p->Network->weights)
      return nullptr;
    return p;
  }

  // The system's prediction of a row as the generated program prints it:
  // the value, or the category text and the probabilities.
  std::string SystemPrediction(ProjectClass& p, const Row& row, bool check)
  {
    VarClass* x = p.FindVariable("x");
    VarClass* colour = p.FindVariable("colour");
    VarClass* size = p.FindVariable("size");
    const double M = p.MissingValueCode;
    std::vector<double> values(p.ColumnCount, M);
    values[x->Column] = row.X;
    int c = colour->FindCategory(row.Colour == "-" ? "" : row.Colour.c_str());
    values[colour->Column] = c >= 0 ? c : M;
    c = row.Size == M ? -1 : size->FindCategory(Exact(row.Size).c_str());
    values[size->Column] = c >= 0 ? c : M;
    std::vector<double> probabilities(p.TargetIsCategorical ? p.TargetCategoryCount : 1);
    double result = PredictNeuralNetwork(&p, p.Network, values.data(), probabilities.data());
    const bool text = p.TargetIsCategorical && SourceTranslator::IsTextVariable(p.TargetVariable);
    if (result == M)
    {
      // The checks leave the missing prediction and zero probabilities.
      EXPECT_TRUE(check && p.MlpMissingValues == 0) << "row without a prediction";
      if (!p.TargetIsCategorical)
        return Exact(M);
      std::string out = text ? "?" : "-1";
      for (int k = 0; k < p.TargetCategoryCount; k++)
        out += " 0";
      return out;
    }
    if (!p.TargetIsCategorical)
      return Exact(result);
    char category[160];
    p.TargetVariable->GetCategoryText(static_cast<int>(result), category, sizeof(category), false,
                                      false);
    std::string out = category;
    for (double q : probabilities)
      out += " " + Exact(q);
    return out;
  }
};

TEST_F(MlpTranslation, CompiledNetworksPredictAsTheSystem)
{
  const int LOG = ACTIVATION_LOGISTIC, LIN = ACTIVATION_LINEAR, SMAX = ACTIVATION_SOFTMAX,
            LEAKY = ACTIVATION_LEAKY_RELU, SMOOTH = ACTIVATION_SMOOTH_RELU;
  const std::vector<Build> builds = {
      {"reg_logistic", "y", 1, 1, {}, 1, LOG, LOG, 0},
      {"reg_two_relu", "y", 2, 1, {}, 2, SMOOTH, LEAKY, LIN},
      {"reg_exclude", "y", 0, 1, {}, 1, LIN, LOG, LOG},
      {"two_equal", "band", 1, 1, {}, 1, LOG, LOG, 0},
      {"two_threshold", "band", 2, 4, {}, 1, LEAKY, LOG, 0},
      {"two_cost", "band", 0, 2, {0, 1, 3, 0}, 2, LOG, SMOOTH, LOG},
      {"three_softmax", "grade", 0, 1, {}, 1, LEAKY, LOG, SMAX},
      {"three_cost", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}, 2, LOG, LOG, 0},
  };  std::vector<std::unique_ptr<ProjectClass>> projects;
  std::vector<CompiledModel> models;
  for (const Build& build : builds)
  {
    projects.push_back(BuildModel(build));
    ProjectClass* p = projects.back().get();
    ASSERT_TRUE(p) << build.Name;
    models.push_back({build.Name, p, [this, p](const Row& row, bool check) {
                        return SystemPrediction(*p, row, check);
                      }});
  }
  CheckCompiledModels(Folder, models, [this](const std::string& compiler, const std::string& flags,
                                             const std::vector<std::string>& files,
                                             const std::string& executable) {
    return Compile(compiler, flags, files, executable);
  });
}

// SAS of networks without a logistic neuron through the test evaluator on
// data rows and rows with a missing value or an unknown category: the
// regression's value, the classifier's category and probabilities.
TEST_F(MlpTranslation, SasRunsAsTheSystemPredicts)
{
  const std::vector<Build> builds = {
      {"sas_regression", "y", 1, 1, {}, 2, ACTIVATION_LEAKY_RELU, ACTIVATION_SMOOTH_RELU,
       ACTIVATION_LINEAR},
      {"sas_three", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}, 1, ACTIVATION_SMOOTH_RELU,
       ACTIVATION_LINEAR, ACTIVATION_SOFTMAX},
      {"sas_two", "band", 1, 4, {}, 1, ACTIVATION_LINEAR, ACTIVATION_LINEAR, ACTIVATION_LINEAR},
  };
  for (const Build& build : builds)
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    p->TranslationMissingChecks = 1;
    char message[TranslationMessageSize] = "";
    const std::string base = Folder + "/" + build.Name;
    ASSERT_TRUE(TranslateModelSource(p.get(), 3, (base + ".sas").c_str(), message)) << message;
    SasEvaluator sas;
    ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                          {ReadFileText(base + ".sas")})))
        << sas.Error();
    const double M = p->MissingValueCode;
    std::vector<Row> rows;
    for (int i = 0; i < 150; i += 3)
      rows.push_back({-2.0 + 4.0 * ((i * 37) % 150) / 150.0, Colours[(i * 7 / 3) % 3],
                      double(1 + (i * 11 / 5) % 3), false});
    rows.push_back({M, "green", 2, true});
    rows.push_back({0.5, "-", 1, true});
    rows.push_back({0.5, "purple", 3, true});
    for (const Row& row : rows)
    {
      sas.ClearValues();
      sas.SetNumber("x", row.X == M ? std::nan("") : row.X);
      sas.SetText("colour", row.Colour == "-" ? "?" : row.Colour);
      sas.SetNumber("size", row.Size);
      ASSERT_TRUE(sas.Run()) << sas.Error();
      // An unknown category leaves every indicator false in SAS and in the
      // system alike; both read "-" as missing.
      const std::string want = SystemPrediction(*p, row, true);
      std::string got;
      if (!p->TargetIsCategorical)
        got = Exact(sas.GetNumber("_PredictedValue_"));
      else
      {
        got = sas.GetText("_PredictedValue_");
        char category[160];
        for (int k = 0; k < p->TargetCategoryCount; k++)
        {
          p->TargetVariable->GetCategoryText(k, category, sizeof(category), false, false);
          char id[160];
          MakeIdentifierText(category, id, sizeof(id));
          got += " " + Exact(sas.GetNumber(std::string("Prob_") + id));
        }
      }
      ComparePrediction(got, want, p->TargetIsCategorical, row.Colour + " " + Exact(row.X));
    }
  }
}

// Without a network nothing is written and the message says so.
TEST_F(MlpTranslation, NoNetworkNoFile)
{
  project.ModelType = MODEL_MLP;
  char message[TranslationMessageSize] = "";
  SourceTranslator t(&project, 1);
  EXPECT_FALSE(TranslateMlpC(t, message, 0));
  EXPECT_STREQ(message, "A neural network model has not been generated.");
  message[0] = '\0';
  EXPECT_FALSE(TranslateMlpSas(t, message, 0));
  EXPECT_STREQ(message, "A neural network model has not been generated.");
}

} // namespace
