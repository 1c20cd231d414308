// Cascade-correlation networks built from the small network data file and
// translated into C and C++ with and without the missing-value checks:
// compiled with warnings as errors under the sanitizers and run on rows
// with missing values and unseen categories, every prediction and
// probability must be the system's own (no hidden units and several; one
// and several outputs; all outputs below the low mark; equal costs, a cost
// matrix and a probability threshold; each missing-value setting). The SAS
// code runs through the test evaluator and must predict as the system too.
#include "NetworkTranslationSupport.h"

#include "deploy/translate/neural/CascadeTranslation.h"
#include "models/neural/cascade/CascadeModel.h"

using namespace translate_test;

namespace
{

struct Build
{
  const char* Name;       // prefix stem
  const char* Target;     // y, band or grade
  int MissingMode;        // CascadeMissingValues
  int CostMode;           // misclassification mode (1 equal, 2 matrix, 4 threshold)
  std::vector<double> Costs;
  int MaxNeurons;         // most hidden neurons
  bool AllLow;            // every output set below the low mark after the build
};

class CascadeTranslation : public NetworkTranslationFixture
{
protected:
  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    std::unique_ptr<ProjectClass> p =
        NewProject(build.Name, build.Target, MODEL_CASCADE, "/data/cascade.kvx", build.CostMode,
                   build.Costs);
    p->CascadeMaxNeurons = build.MaxNeurons;
    p->CascadeMinNeurons = build.MaxNeurons;
    p->CascadeCandidateNeurons = 4;
    p->CascadeCandidateEpochs = 40;
    p->CascadeOutputEpochs = 40;
    p->CascadeValidateGrowth = 0;
    p->CascadeValidationMethod = 1;
    p->CascadeMissingValues = build.MissingMode;
    RunBuild(*p, build.Name);
    if (!p->Cascade)
      return nullptr;
    EXPECT_EQ(p->Cascade->hiddenCount, build.MaxNeurons) << build.Name;
    if (build.AllLow)
      for (int o = 0; o < p->Cascade->outputCount; o++)
        for (int j = 0; j < p->Cascade->unitCount; j++)
          p->Cascade->outputWeights[o][j] = j == 0 ? -4.0 - o : 0.0;
    return p;
  }

  // The system's prediction of a row: the value, or the category text and
  // the probabilities; the missing prediction with zero probabilities
  // when a missing value cannot be replaced.
  static std::string SystemPrediction(ProjectClass& p, const Row& row, bool check)
  {
    return SystemNetworkPrediction(p, row, check, p.CascadeMissingValues,
                                   [&p](const double* values, double* probabilities) {
                                     return PredictCascade(&p, p.Cascade, values, probabilities);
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
      {"reg_median", "y", 1, 1, {}, 3, false},
      {"reg_no_hidden", "y", 0, 1, {}, 0, false},
      {"reg_surrogate", "y", 2, 1, {}, 2, false},
      {"two_equal", "band", 1, 1, {}, 2, false},
      {"two_threshold", "band", 0, 4, {}, 1, false},
      {"two_cost", "band", 2, 2, {0, 1, 3, 0}, 2, false},
      {"three_cost", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}, 2, false},
      {"three_low", "grade", 1, 1, {}, 1, true},
  };
  return builds;
}

TEST_F(CascadeTranslation, CompiledNetworksPredictAsTheSystem)
{
  CheckCompiledBuilds<Build>(Builds(), Builder(), SystemPrediction);
}

// The SAS code of every model through the test evaluator, on data rows and
// on rows with a missing value or an unseen category, with the checks on.
TEST_F(CascadeTranslation, SasRunsAsTheSystemPredicts)
{
  CheckSasBuilds<Build>(
      Builds(), Builder(), [](const ProjectClass& p) { return p.CascadeMissingValues; },
      SystemPrediction);
}

// Without a network nothing is written and the message says so.
TEST_F(CascadeTranslation, NoNetworkNoFile)
{
  project.ModelType = MODEL_CASCADE;
  char message[TranslationMessageSize] = "";
  SourceTranslator t(&project, 1);
  EXPECT_FALSE(TranslateCascadeC(t, message, 0));
  EXPECT_STREQ(message, "A cascade correlation network model has not been generated.");
  message[0] = '\0';
  EXPECT_FALSE(TranslateCascadeSas(t, message, 0));
  EXPECT_STREQ(message, "A cascade correlation network model has not been generated.");
}

} // namespace
