// The C, C++ and SAS text of two small hand-made networks, reviewed by hand
// and kept as fixtures: a perceptron of two inputs (a continuous one and
// the indicator of a text category), two logistic hidden neurons and a
// linear output, and a cascade-correlation network of the same inputs with
// one Gaussian hidden unit and one sigmoid output for a two-category
// target; and RBF networks of two neurons over the same inputs: a
// regression on a log-scaled target and a two-category classifier. The
// fixtures are written again with KAVEX_UPDATE_GOLDEN=1 and
// were checked by hand: weight offsets, the scaled median of a missing
// input, the mode without an indicator, the target scaling, the RBF
// bias plus offset and the return from the log scale, the two-category
// posterior with the prior factors. Two PNN/GRNN networks whose points are
// the first six rows of R's mtcars (wt and the am indicator; cyl as a
// three-category target, mpg as a value), with sigmas and class weights
// set by hand: every figure of their tables was checked by
// fixtures/check_network_pnn.py (see the fixtures' README).
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cstdlib>

#include "deploy/translate/neural/PnnTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/cascade/CascadeModel.h"
#include "foundation/BitSet.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/common/NeuralModels.h"
#include "models/neural/rbf/RbfNetwork.h"

using namespace translate_test;

namespace
{

class NetworkGolden : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallAllModelTypes();
  }

  // x (range 0..10, median 4), colour (red, blue; mode red) and the target.
  void AddInputs()
  {
    VarClass* x = AddVariable("x", ROLE_PREDICTOR, false, false);
    x->RangeLow = 0;
    x->RangeHigh = 10;
    x->Centre = 5;
    x->HalfRange = 5;
    x->DefaultValue = 4;
    VarClass* colour = AddVariable("colour", ROLE_PREDICTOR, true, true, {"red", "blue"});
    colour->DefaultValue = 0;
    Inputs[0] = ModelInput{x->Column, x, -1, 1, 0, 10};
    Inputs[1] = ModelInput{colour->Column, colour, 1, 1, 0, 1};
  }

  // wt (median 3.045, spread 0.82) and am (categories "0", "1"; mode "0")
  // of the mtcars rows.
  void AddMtcarsInputs()
  {
    InstallAllModelTypes();
    VarClass* wt = AddVariable("wt", ROLE_PREDICTOR, false, false);
    wt->DefaultValue = (2.875 + 3.215) / 2;
    wt->Spread = 3.44 - 2.62;
    VarClass* am = AddVariable("am", ROLE_PREDICTOR, true, false, {"0", "1"});
    am->DefaultValue = 0;
    Inputs[0] = ModelInput{wt->Column, wt, -1, 1, 2.32, 3.46};
    Inputs[1] = ModelInput{am->Column, am, 1, 2, 0, 1};
  }

  // Translates into the three languages and compares every file with its
  // fixture (the creation date masked).
  void CheckGolden(const std::string& stem)
  {
    project.TranslationMissingChecks = 1;
    const struct
    {
      int Language;
      const char* Suffix;
      std::vector<const char*> Files;
    } languages[] = {{1, ".c", {".c", ".h"}}, {2, ".cpp", {".cpp", ".h"}},
                     {3, ".sas", {".sas", "_Header.sas"}}};
    for (const auto& l : languages)
    {
      char message[TranslationMessageSize] = "";
      const std::string base = Folder + "/" + stem;
      ASSERT_TRUE(TranslateModelSource(&project, l.Language, (base + l.Suffix).c_str(), message))
          << message;
      for (const char* suffix : l.Files)
      {
        std::string generated = ReadFileText(base + suffix);
        const std::string date = " *  Creation date: ";
        for (size_t at = generated.find(date); at != std::string::npos;
             at = generated.find(date, at + 1))
          generated.replace(at, generated.find('\n', at) - at, date + "(masked)");
        const std::string golden = std::string(KAVEX_FIXTURES) + "/" + stem +
                                   (l.Language == 2 && std::string(suffix) == ".h" ? "_cpp" : "") +
                                   suffix;
        if (getenv("KAVEX_UPDATE_GOLDEN"))
          WriteFileText(golden, generated);
        EXPECT_EQ(generated, ReadFileText(golden)) << golden;
      }
    }
  }

  ModelInput Inputs[2];
};

// Two neurons over x and the colour indicator, with the given outputs.
RbfNetwork* SmallRbf(const ModelInput* inputs, int outputs)
{
  auto* n = new RbfNetwork();
  n->inputCount = 2;
  n->outputCount = outputs;
  n->inputs = static_cast<ModelInput*>(calloc(2, sizeof(ModelInput)));
  n->inputs[0] = inputs[0];
  n->inputs[1] = inputs[1];
  n->neurons.assign(1, nullptr);
  const double centres[2][2] = {{-0.5, 1.0}, {0.75, 0.0}};
  const double widths[2][2] = {{2.0, 0.5}, {4.0, 1.5}};
  for (int i = 0; i < 2; i++)
  {
    auto* r = new RbfNeuron();
    r->Init(2, outputs);
    for (int j = 0; j < 2; j++)
    {
      r->centre[j] = centres[i][j];
      r->width[j] = widths[i][j];
    }
    for (int o = 0; o < outputs; o++)
      r->outputWeights[o] = 0.25 * (i + 1) - 0.125 * o;
    n->neurons.push_back(r);
  }
  n->neuronCount = 2;
  n->outputBias.assign(outputs, 0.125);
  return n;
}

// The first six rows of R's mtcars: wt, am (category index of "0", "1")
// and the target (cyl as the index of "4", "6", "8", or mpg).
const double MtcarsWt[6] = {2.62, 2.875, 2.32, 3.215, 3.44, 3.46};
const double MtcarsAm[6] = {1, 1, 1, 0, 0, 0};
const double MtcarsCyl[6] = {1, 1, 0, 1, 2, 1};
const double MtcarsMpg[6] = {21, 21, 22.8, 21.4, 18.7, 18.1};
// Row weights of the GRNN's points, set by hand (the PNN's weigh 1).
const double GrnnRowWeights[6] = {1, 2, 1, 0.5, 1, 1.25};

// A network of kind 2 that carries the six rows as its stored points, as
// a reopened project does. wt is scaled by its median 3.045 (the mean of
// the third and fourth sorted values) and interquartile range
// 3.44 - 2.62 = 0.82 by the system's quantile rule; am is one indicator.
NetworkModel* SmallPnn(ProjectClass* project, const ModelInput* inputs, bool categorical,
                       int sigmaMode, int kernel, const std::vector<double>& sigmas)
{
  auto* n = new NetworkModel();
  n->Init(project);
  n->kind = 2;
  n->categoricalTarget = categorical;
  n->inputCount = 2;
  n->outputCount = categorical ? 3 : 1;
  n->sigmaMode = sigmaMode;
  n->kernelType = kernel;
  n->missingMode = 1;
  n->inputs = static_cast<ModelInput*>(calloc(2, sizeof(ModelInput)));
  n->inputs[0] = inputs[0];
  n->inputs[1] = inputs[1];
  n->AllocSigmas();
  for (int i = 0; i < n->weightCount; i++)
    n->weights[i] = sigmas[i];
  n->columnCount = 3;
  n->columnMedians = static_cast<double*>(malloc(3 * sizeof(double)));
  n->columnSpreads = static_cast<double*>(malloc(3 * sizeof(double)));
  const double medians[3] = {(2.875 + 3.215) / 2, 0, project->MissingValueCode};
  const double spreads[3] = {3.44 - 2.62, project->MissingValueCode, project->MissingValueCode};
  for (int c = 0; c < 3; c++)
  {
    n->columnMedians[c] = medians[c];
    n->columnSpreads[c] = spreads[c];
  }
  n->hasStoredData = true;
  n->storedRowCount = 6;
  n->storedData = static_cast<double*>(malloc(18 * sizeof(double)));
  n->storedWeights = static_cast<double*>(malloc(6 * sizeof(double)));
  if (categorical)
    n->storedCategories = static_cast<int*>(malloc(6 * sizeof(int)));
  for (int r = 0; r < 6; r++)
  {
    n->storedData[3 * r] = MtcarsWt[r];
    n->storedData[3 * r + 1] = MtcarsAm[r];
    n->storedData[3 * r + 2] = categorical ? MtcarsCyl[r] : MtcarsMpg[r];
    n->storedWeights[r] = categorical ? 1 : GrnnRowWeights[r];
    if (categorical)
      n->storedCategories[r] = static_cast<int>(MtcarsCyl[r]);
  }
  n->trainingRows.InitWithSize(6);
  n->trainingRows.SetRange(0, 5);
  if (categorical)
  {
    // Equal priors: one over each category's count, normalised.
    n->classWeights = static_cast<double*>(malloc(3 * sizeof(double)));
    const double weights[3] = {1.0, 0.25, 1.0};
    for (int k = 0; k < 3; k++)
      n->classWeights[k] = weights[k] / 2.25;
  }
  return n;
}

TEST_F(NetworkGolden, SmallPerceptron)
{
  AddInputs();
  VarClass* y = AddVariable("y", ROLE_TARGET, false, false);
  y->RangeLow = 1;
  y->RangeHigh = 3;
  project.ModelType = MODEL_MLP;
  auto* n = new NetworkModel();
  n->Init(&project);
  n->kind = 1;
  n->inputCount = 2;
  n->outputCount = 1;
  n->hidden1Count = 2;
  n->hidden2Count = 0;
  n->hidden1Activation = ACTIVATION_LOGISTIC;
  n->outputActivation = ACTIVATION_LINEAR;
  n->targetLow = 1;
  n->targetHigh = 3;
  ASSERT_TRUE(n->AllocWeights());
  const double w[] = {0.5, -1.25, 0.125, -0.75, 2.0, 0.25, 1.5, -0.5, 0.0625};
  ASSERT_EQ(n->weightCount, 9);
  for (int i = 0; i < 9; i++)
    n->weights[i] = w[i];
  n->inputs = static_cast<ModelInput*>(calloc(2, sizeof(ModelInput)));
  n->inputs[0] = Inputs[0];
  n->inputs[1] = Inputs[1];
  project.Network = n;
  CheckGolden("network_mlp");
}

TEST_F(NetworkGolden, SmallCascade)
{
  AddInputs();
  AddVariable("grade", ROLE_TARGET, true, false, {"1", "2"});
  project.ModelType = MODEL_CASCADE;
  project.MisclassificationMode = 1;
  auto* n = new CascadeClass();
  n->inputCount = n->modelInputCount = 2;
  n->outputCount = 1;
  n->hiddenCount = 1;
  n->unitCount = 4;
  ASSERT_TRUE(n->AllocateArrays());
  n->unitTypes[3] = CASCADE_GAUSSIAN;
  const double hidden[] = {0.25, -1.5, 0.75};
  for (int j = 0; j < 3; j++)
    n->unitWeights[3][j] = hidden[j];
  n->outputTypes[0] = CASCADE_ASIGMOID;
  const double output[] = {-0.5, 2.0, -1.0, 1.25};
  for (int j = 0; j < 4; j++)
    n->outputWeights[0][j] = output[j];
  n->modelInputs = static_cast<ModelInput*>(calloc(2, sizeof(ModelInput)));
  n->modelInputs[0] = Inputs[0];
  n->modelInputs[1] = Inputs[1];
  project.Cascade = n;
  CheckGolden("network_cascade");
}

TEST_F(NetworkGolden, SmallRbfRegressionOnLogScale)
{
  AddInputs();
  AddVariable("y", ROLE_TARGET, false, false);
  project.ModelType = MODEL_RBF;
  project.RbfMissingValues = 1;
  project.FindVariable("x")->Spread = 2.5;
  RbfNetwork* n = SmallRbf(Inputs, 1);
  n->logTarget = 1;
  n->targetOffset = 2.5;
  project.Rbf = n;
  CheckGolden("network_rbf_log");
}

TEST_F(NetworkGolden, SmallRbfTwoCategories)
{
  AddInputs();
  AddVariable("grade", ROLE_TARGET, true, false, {"1", "2"});
  project.ModelType = MODEL_RBF;
  project.MisclassificationMode = 1;
  project.RbfMissingValues = 1;
  // A spread of 0 divides by 1.
  project.FindVariable("x")->Spread = 0;
  RbfNetwork* n = SmallRbf(Inputs, 1);
  n->classWeights = {0.625, 0.375};
  project.Rbf = n;
  CheckGolden("network_rbf_two");
}

// Point tables, one sigma per input and category (the logarithm branch for
// a tiny sigma product), equal priors and the cost decision of three
// categories.
TEST_F(NetworkGolden, SmallPnnThreeCategories)
{
  AddMtcarsInputs();
  AddVariable("cyl", ROLE_TARGET, true, false, {"4", "6", "8"});
  project.ModelType = MODEL_PNN_GRNN;
  project.MisclassificationMode = 1;
  project.PnnMissingValues = 1;
  project.Network = SmallPnn(&project, Inputs, true, 4, 1, {0.5, 1.0, 0.4, 0.8, 0.6, 1.2});
  CheckGolden("network_pnn");
}

// Point targets and weights, one sigma per input and the reciprocal kernel.
TEST_F(NetworkGolden, SmallGrnn)
{
  AddMtcarsInputs();
  AddVariable("mpg", ROLE_TARGET, false, false);
  project.ModelType = MODEL_PNN_GRNN;
  project.PnnMissingValues = 1;
  project.Network = SmallPnn(&project, Inputs, false, 2, 2, {0.75, 1.25});
  CheckGolden("network_grnn");
}

} // namespace
