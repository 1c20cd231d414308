// RBF networks built from small data files: the saved network opens again
// and predicts every row as before; damaged items fail the open with
// result 2; the neuron file, model-size table and category decision.
#include "models/neural/rbf/RbfNetwork.h"

#include "tests/projectfile/ProjectFileTestSupport.h"

#include "NeuralTestSupport.h"
#include "project/ModelSizeTable.h"
#include "project/VarClass.h"

namespace
{

// Keeps each build short: at most 5 neurons, each searched with a population of 12 over 2
// generations. The tests compare a network with its own saved or written form, so its quality does
// not matter.
void QuickRbf(ProjectClass& p)
{
  p.RbfValidationMethod = 1;
  p.RbfMaxNeurons = 5;
  p.RbfPopulationSize = 12;
  p.RbfMaxGenerations = 2;
}

// Hands over QuickRbf and the case's own settings as separate steps; a null configure leaves just
// the quick settings.
int RunRbf(ProjectClass& project, const std::string& dataFile,
           void (*configure)(ProjectClass&) = nullptr)
{
  return RunNeuralModel(project, MODEL_RBF, dataFile, 2, QuickRbf, configure);
}

// Attributes maps a column name to the mark its header gets, such as {T,CAT} for a categorical
// target; Configure may be null.
struct RbfDataCase
{
  const char* File;
  std::map<std::string, std::string> Attributes;
  void (*Configure)(ProjectClass&);
};

void LogTargetAndSurrogates(ProjectClass& p)
{
  p.RbfLogTarget = 1;
  p.RbfMissingValues = 2;
}

// Mode 5 is one where FirstCategoryThreshold, not the priors, decides between two categories;
// CategoryOfOutputs below works through its figures.
void Threshold(ProjectClass& p)
{
  p.MisclassificationMode = 5;
}

std::string PlaceRbfData(ScratchFolder& folder, const RbfDataCase& c)
{
  return PlaceMarkedData(folder, c.File, c.Attributes);
}

} // namespace

TEST(RbfBuild, SavedNetworkPredictsEveryRowAsBefore)
{
  // Between them the cases cover a target of several categories, one of two categories decided by
  // threshold, and a numeric target with a categorical predictor.
  const RbfDataCase cases[] = {
      {"iris.csv", {{"species", "{T,CAT}"}}, nullptr},
      {"breast_cancer.csv", {{"diagnosis", "{T,CAT}"}}, Threshold},
      {"diabetes.csv", {{"progression", "{T}"}, {"sex", "{P,CAT}"}}, LogTargetAndSurrogates},
  };
  for (const RbfDataCase& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    std::string data = PlaceRbfData(folder, c);
    ProjectClass project;
    ASSERT_EQ(RunRbf(project, data, c.Configure), RESULT_SUCCESS);
    ASSERT_NE(project.Rbf, nullptr);
    // The size table: a row per neuron count, the training error of each.
    ASSERT_EQ(project.ModelSizeRowCount, project.Rbf->neuronCount + 1);
    // Row 0 stands for a network without neurons and has no error to show. Neurons are numbered
    // from 1 as well, so row k pairs with neurons[k].
    EXPECT_EQ(project.ModelSizeRows[0].trainingError, project.MissingValueCode);
    for (int k = 1; k <= project.Rbf->neuronCount; k++)
      EXPECT_EQ(project.ModelSizeRows[k].trainingError, project.Rbf->neurons[k]->score);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    ASSERT_NE(reopened->Rbf, nullptr);
    EXPECT_EQ(reopened->Rbf->neuronCount, project.Rbf->neuronCount);
    // The reopened project needs its data rows loaded before predictions can be compared row by
    // row.
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    ExpectSameRowPredictions(project, *reopened);
  }
}

TEST(RbfBuild, DamagedItemsFailTheOpen)
{
  // Each entry breaks one item of a sound three-species network: the output count, a width of
  // zero, an input that points at the target, or one class weight too few.
  void (*damages[])(RbfNetwork*) = {
      [](RbfNetwork* n) { n->outputCount = 2; },
      [](RbfNetwork* n) { n->neurons[1]->width[0] = 0; },
      [](RbfNetwork* n) { n->inputs[0].Column = 4; }, // the target's column
      [](RbfNetwork* n) { n->classWeights.pop_back(); },
  };
  ScratchFolder folder;
  std::string data = PlaceRbfData(folder, {"iris.csv", {{"species", "{T,CAT}"}}, nullptr});
  int index = 0;
  for (auto damage : damages)
  {
    SCOPED_TRACE(index);
    ProjectClass project;
    // A fresh network is built for every damage, so no file carries two.
    ASSERT_EQ(RunRbf(project, data), RESULT_SUCCESS);
    damage(project.Rbf);
    char message[400];
    std::string path = folder.Path("damaged" + std::to_string(index++) + ".kvx");
    // Cuts the biases to the two outputs now claimed, so the bias list agrees with the count while
    // the target still has three species.
    if (project.Rbf->outputCount == 2)
      project.Rbf->outputBias.resize(2);
    ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
    // Starts at a value other than 2, so the check passes only if the open itself reports 2.
    int result = -1;
    std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
    EXPECT_EQ(result, 2);
    // The damaged files seed the project-file fuzzer's corpus.
    if (const char* out = getenv("KAVEX_CORPUS_OUT"))
      std::ofstream(std::string(out) + "/seed_rbf_damaged_" + std::to_string(index - 1),
                    std::ios::binary)
          << ReadTextFile(path);
  }
}

// The neuron file: one line per neuron with the biases, weights, centres
// and widths; a categorical predictor's indicators as their own columns.
TEST(RbfBuild, NeuronFileListsEveryNeuron)
{
  ScratchFolder folder;
  std::string data =
      PlaceRbfData(folder, {"iris.csv", {{"species", "{T,CAT}"}, {"petal_width", "{P,CAT}"}}, nullptr});
  ProjectClass project;
  const std::string path = folder.Path("neurons.csv");
  // A lambda passed as a plain function pointer cannot capture locals, but it can name a static.
  static std::string target;
  // Assigned apart from the declaration because a static's initialiser runs once, and a repeated
  // run would keep the old path.
  target = path;
  ASSERT_EQ(RunRbf(project, data,
                   [](ProjectClass& p) {
                     p.RbfWriteNeuronFile = 1;
                     snprintf(p.RbfNeuronFileName, sizeof(p.RbfNeuronFileName), "%s",
                              target.c_str());
                   }),
            RESULT_SUCCESS);
  const RbfNetwork* net = project.Rbf;
  std::ifstream in(path);
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header.rfind("Neuron,Bias_species{setosa},Bias_species{versicolor},"
                         "Bias_species{virginica},Weight_species{setosa},",
                         0),
            0u)
      << header;
  EXPECT_NE(header.find(",Center_petal_width{"), std::string::npos) << header;
  const int columns = static_cast<int>(std::count(header.begin(), header.end(), ','));
  // The commas equal the fields after the neuron number: a bias and a weight per output, a centre
  // and a width per input.
  EXPECT_EQ(columns, 2 * net->outputCount + 2 * net->inputCount);
  int lines = 0;
  while (std::getline(in, line))
  {
    lines++;
    EXPECT_EQ(static_cast<int>(std::count(line.begin(), line.end(), ',')), columns);
    EXPECT_EQ(line.rfind(std::to_string(lines) + ",", 0), 0u);
  }
  EXPECT_EQ(lines, net->neuronCount);
}

// The category of a network's outputs: two categories take the single
// output as category 1's probability (clipped), decided by the threshold
// in the threshold modes, else with the priors; more categories are
// clipped, weighted by the priors and normalised.
TEST(RbfBuild, CategoryOfOutputs)
{
  // Fourth case: output 0.6 gives 0.4 and 0.6, the priors make them 0.32 and 0.12, and dividing by
  // 0.44 leaves category 0 ahead. Last case: everything clips to 0, so the sum is 0, the
  // probabilities stay 0 and category 0 is returned.
  struct Case
  {
    int Categories;
    int Mode;
    // Compared with the first category's probability: 0.3 reaches 0.2 and gives category 0, while
    // 0 misses 0.5 and gives category 1.
    double Threshold;
    std::vector<double> Priors, Outputs, Probabilities;
    int Category;
  } cases[] = {
      {2, 1, 0.5, {0.5, 0.5}, {1.3}, {0, 1}, 1},
      {2, 5, 0.5, {0.5, 0.5}, {1.3}, {0, 1}, 1},
      {2, 5, 0.2, {0.5, 0.5}, {0.7}, {0.3, 0.7}, 0},
      {2, 1, 0.5, {0.8, 0.2}, {0.6}, {0.4 * 0.8 / (0.32 + 0.12), 0.12 / 0.44}, 0},
      {3, 1, 0.5, {0.2, 0.3, 0.5}, {-0.2, 0.5, 1.4}, {0, 0.15 / 0.65, 0.5 / 0.65}, 2},
      {3, 1, 0.5, {0.2, 0.3, 0.5}, {-1, -1, 0}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases)
  {
    ProjectClass p;
    p.TargetIsCategorical = true;
    p.TargetCategoryCount = c.Categories;
    p.MisclassificationMode = c.Mode;
    p.FirstCategoryThreshold = c.Threshold;
    RbfNetwork net;
    net.outputCount = c.Categories > 2 ? c.Categories : 1;
    net.classWeights = c.Priors;
    std::vector<double> out(c.Outputs);
    // The probabilities overwrite the outputs in place, so a two-category case with its single
    // output needs a second slot.
    out.resize(c.Categories);
    EXPECT_EQ(PredictRbfCategoryOfOutputs(&p, &net, out.data()), c.Category);
    for (int k = 0; k < c.Categories; k++)
      EXPECT_NEAR(out[k], c.Probabilities[k], 1e-15);
  }
}
