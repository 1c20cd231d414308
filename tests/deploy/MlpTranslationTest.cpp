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
#include "deploy/translate/neural/MlpTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/Config.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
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

class MlpTranslation : public NetworkTranslationFixture
{
protected:
  // Builds the network of `build` in a new project; null after a failure.
  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    std::unique_ptr<ProjectClass> p = NewProject(build.Name, build.Target, MODEL_MLP,
                                                 "/data/mlp.kvx", build.CostMode, build.Costs);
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
    RunBuild(*p, build.Name);
    if (!p->Network || !p->Network->weights)
      return nullptr;
    return p;
  }

  // The system's prediction of a row as the generated program prints it:
  // the value, or the category text and the probabilities.
  static std::string SystemPrediction(ProjectClass& p, const Row& row, bool check)
  {
    return SystemNetworkPrediction(p, row, check, p.MlpMissingValues,
                                   [&p](const double* values, double* probabilities) {
                                     return PredictNeuralNetwork(&p, p.Network, values,
                                                                 probabilities);
                                   });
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
  };
  CheckCompiledBuilds<Build>(
      builds, [this](const Build& build) { return BuildModel(build); }, SystemPrediction);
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
    const std::string base = Folder + "/" + build.Name;
    ASSERT_TRUE(TranslateSasWithChecks(*p, base));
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
