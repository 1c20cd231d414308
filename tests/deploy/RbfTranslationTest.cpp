// RBF networks built from the small network data file and translated into
// C and C++ with and without the missing-value checks: compiled with
// warnings as errors under the sanitizers and run on rows with missing
// values and unseen categories, every prediction and probability must be
// the system's own (a regression with each missing-value setting and a
// log-scaled target; two categories with equal priors, a threshold and a
// cost matrix; three categories with mixed priors). The SAS code runs
// through the test evaluator and must predict as the system too.
#include "NetworkTranslationSupport.h"
#include "deploy/InstallModelTypes.h"

#include "deploy/translate/neural/RbfTranslation.h"
#include "models/neural/rbf/RbfNetwork.h"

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

class RbfTranslation : public NetworkTranslationFixture
{
protected:
  void SetUp() override
  {
    NetworkTranslationFixture::SetUp();
    InstallAllModelTypes();
  }

  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    std::unique_ptr<ProjectClass> p = NewProject(build.Name, build.Target, MODEL_RBF,
                                                 "/data/rbf.kvx", build.CostMode, build.Costs);
    p->RbfValidationMethod = 1;
    p->RbfMaxNeurons = 6;
    p->RbfPopulationSize = 12;
    p->RbfMaxGenerations = 2;
    p->RbfMissingValues = build.MissingMode;
    p->RbfPriors = build.Priors;
    p->RbfLogTarget = build.LogTarget;
    RunBuild(*p, build.Name);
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

  std::function<std::unique_ptr<ProjectClass>(const Build&)> Builder()
  {
    return [this](const Build& build) { return BuildModel(build); };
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
  CheckCompiledBuilds<Build>(Builds(), Builder(), SystemPrediction);
}

// The SAS code of every model through the test evaluator, on data rows and
// on rows with a missing value, with the checks on.
TEST_F(RbfTranslation, SasRunsAsTheSystemPredicts)
{
  CheckSasBuilds<Build>(
      Builds(), Builder(), [](const ProjectClass& p) { return p.RbfMissingValues; },
      SystemPrediction);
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
