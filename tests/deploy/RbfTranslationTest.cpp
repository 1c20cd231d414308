// RBF networks built from the small network data file and translated into
// C and C++ with and without the missing-value checks: compiled with
// warnings as errors under the sanitizers and run on rows with missing
// values and unseen categories, every prediction and probability must be
// the system's own (a regression with each missing-value setting and a
// log-scaled target; two categories with equal priors, a threshold and a
// cost matrix; three categories with mixed priors). The SAS code runs
// through the test evaluator and must predict as the system too.
#include "NetworkTranslationSupport.h"

#include <memory>

#include "deploy/translate/RbfTranslation.h"
#include "foundation/Config.h"
#include "models/neural/NeuralModels.h"
#include "models/neural/RbfNetwork.h"
#include "models/stat/StatModels.h"
#include "models/trees/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

struct Build
{
  const char* Name;    // prefix stem
  const char* Target;  // y, band or grade
  int MissingMode;     // RbfMissingValues
  int CostMode;        // misclassification mode (1 equal, 2 matrix, 4 threshold)
  std::vector<double> Costs;
  int Priors;          // RbfPriors
  int LogTarget;       // RbfLogTarget
};

class RbfTranslation : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallTreeModels();
    InstallStatModels();
    InstallNeuralModels();
    InstallRbfTranslators();
    GlobalConfig.MaxThreads = 1;
  }

  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    const std::string path = WriteTargetData(Folder, build.Name, build.Target);
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "/data/rbf.kvx");
    p->ModelType = MODEL_RBF;
    p->RbfValidationMethod = 1;
    p->RbfMaxNeurons = 6;
    p->RbfPopulationSize = 12;
    p->RbfMaxGenerations = 2;
    p->RbfMissingValues = build.MissingMode;
    p->RbfPriors = build.Priors;
    p->RbfLogTarget = build.LogTarget;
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
    if (!p->Rbf)
      return nullptr;
    return p;
  }

  static std::string SystemPrediction(ProjectClass& p, const Row& row, bool check)
  {
    return SystemNetworkPrediction(p, row, check, p.RbfMissingValues,
                                   [&p](const double* values, double* probabilities) {
                                     return PredictRbf(&p, p.Rbf, values, probabilities);
                                   });
  }
};

const std::vector<Build>& Builds()
{
  static const std::vector<Build> builds = {
      {"reg_median", "y", 1, 1, {}, 2, 0},
      {"reg_log", "y", 0, 1, {}, 2, 1},
      {"reg_surrogate", "y", 2, 1, {}, 2, 0},
      {"two_equal", "band", 1, 1, {}, 1, 0},
      {"two_threshold", "band", 0, 4, {}, 2, 0},
      {"two_cost", "band", 2, 2, {0, 1, 3, 0}, 4, 0},
      {"three_cost", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}, 4, 0},
  };
  return builds;
}

TEST_F(RbfTranslation, CompiledNetworksPredictAsTheSystem)
{
  std::vector<std::unique_ptr<ProjectClass>> projects;
  std::vector<CompiledModel> models;
  for (const Build& build : Builds())
  {
    projects.push_back(BuildModel(build));
    ProjectClass* p = projects.back().get();
    ASSERT_TRUE(p) << build.Name;
    models.push_back({build.Name, p, [p](const Row& row, bool check) {
                        return SystemPrediction(*p, row, check);
                      }});
  }
  CheckCompiledModels(Folder, models, [this](const std::string& compiler, const std::string& flags,
                                             const std::vector<std::string>& files,
                                             const std::string& executable) {
    return Compile(compiler, flags, files, executable);
  });
}

// The SAS code of every model through the test evaluator, on data rows and
// on rows with a missing value, with the checks on.
TEST_F(RbfTranslation, SasRunsAsTheSystemPredicts)
{
  for (const Build& build : Builds())
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    p->TranslationMissingChecks = 1;
    char message[TranslationMessageSize] = "";
    const std::string base = Folder + "/" + build.Name;
    ASSERT_TRUE(TranslateModelSource(p.get(), 3, (base + ".sas").c_str(), message)) << message;
    CheckSasPredictions(*p, base, p->RbfMissingValues,
                        [&p](const Row& row) { return SystemPrediction(*p, row, true); });
  }
}

// Without a network nothing is written and the message says so.
TEST_F(RbfTranslation, NoNetworkNoFile)
{
  project.ModelType = MODEL_RBF;
  char message[TranslationMessageSize] = "";
  SourceTranslator t(&project, 1);
  EXPECT_FALSE(TranslateRbfC(t, message, 0));
  EXPECT_STREQ(message, "A RBF neural network model has not been generated.");
  message[0] = '\0';
  EXPECT_FALSE(TranslateRbfSas(t, message, 0));
  EXPECT_STREQ(message, "A RBF network model has not been generated.");
}

} // namespace
