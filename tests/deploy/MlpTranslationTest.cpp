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
#include "TranslateTestSupport.h"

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

const char* const Colours[] = {"red", "green", "blue"};

// 150 rows: y follows x, colour and size with a little noise; two and
// three-category targets cut y; x is missing in every 13th row, colour in
// every 17th.
std::string MakeData()
{
  std::string text =
      "x{P},colour{P,CAT},size{P,CAT},y{UNUSED},band{UNUSED},grade{UNUSED}\n";
  for (int i = 0; i < 150; i++)
  {
    const double x = -2.0 + 4.0 * ((i * 37) % 150) / 150.0;
    const char* colour = Colours[(i * 7 / 3) % 3];
    const int size = 1 + (i * 11 / 5) % 3;
    const double noise = 0.35 * std::sin(i * 1.7);
    const double y = 2.0 + 1.5 * x - 0.7 * (colour == Colours[1]) + 0.9 * (size == 2) +
                     0.5 * (colour == Colours[2]) * x * x + noise;
    char line[200];
    char xText[40] = "";
    if (i % 13 != 4)
      snprintf(xText, sizeof(xText), "%.6f", x);
    snprintf(line, sizeof(line), "%s,%s,%d,%.6f,%s,%d\n", xText, i % 17 == 3 ? "" : colour, size,
             y, y > 2.2 ? "high" : "low it's", y < 0.5 ? 1 : y < 3.0 ? 2 : 3);
    text += line;
  }
  return text;
}

std::string Exact(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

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

struct Row
{
  double X;
  std::string Colour;  // "-" for an empty text
  double Size;
  bool Missing;        // a missing value or an unknown category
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
    std::string data = MakeData();
    std::string header = data.substr(0, data.find('\n'));
    const std::string marked =
        std::string(build.Target) + (std::string(build.Target) == "y" ? "{T}" : "{T,CAT}");
    header.replace(header.find(std::string(build.Target) + "{UNUSED}"),
                   strlen(build.Target) + 8, marked);
    const std::string path = Folder + "/" + build.Name + ".csv";
    WriteFileText(path, header + data.substr(data.find('\n')));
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

// The rows every compiled model scores: known and unknown categories,
// missing values of each predictor.
std::vector<Row> ScoredRows()
{
  const double M = -1e35;
  std::vector<Row> rows;
  for (double x : {-1.5, 0.3, 2.2, M})
    for (const char* c : {"red", "green", "blue", "purple", "-"})
      for (double s : {1.0, 2.0, 3.0, 9.0, M})
      {
        bool unknown = std::string(c) == "purple" || std::string(c) == "-" || s == 9.0;
        rows.push_back({x, c, s, unknown || x == M || s == M});
      }
  return rows;
}

// Compares a printed prediction with the system's: category texts exactly
// (word by word, a text may hold blanks), numbers within 1e-9 relative.
void ComparePrediction(const std::string& got, const std::string& want, bool categorical,
                       const std::string& where)
{
  std::istringstream a(got), b(want);
  std::vector<std::string> gotWords, wantWords;
  for (std::string w; a >> w;)
    gotWords.push_back(w);
  for (std::string w; b >> w;)
    wantWords.push_back(w);
  ASSERT_EQ(gotWords.size(), wantWords.size()) << where << ": " << got << " vs " << want;
  for (size_t i = 0; i < wantWords.size(); i++)
  {
    char* end = nullptr;
    const double y = strtod(wantWords[i].c_str(), &end);
    const bool number = *end == '\0' && !(categorical && i == 0);
    if (number)
      EXPECT_NEAR(atof(gotWords[i].c_str()), y, 1e-9 * (1 + fabs(y)))
          << where << ": " << got << " vs " << want;
    else
      EXPECT_EQ(gotWords[i], wantWords[i]) << where << ": " << got << " vs " << want;
  }
}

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
  const std::vector<Row> rows = ScoredRows();
  std::string input;
  for (const Row& row : rows)
    input += Exact(row.X) + " " + row.Colour + " " + Exact(row.Size) + "\n";
  WriteFileText(Folder + "/rows.txt", input);

  struct Variant
  {
    std::string Name;
    bool Check;
    bool Categorical;
    std::vector<std::string> Expected;
  };
  std::vector<Variant> variants;
  std::map<int, std::vector<std::string>> sources;
  std::map<int, std::string> includes, objects, bodies;
  for (const Build& build : builds)
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    for (int language = 1; language <= 2; language++)
      for (bool check : {true, false})
      {
        Variant v;
        v.Name = std::string(build.Name) + (language == 2 ? "_cpp" : "_c") + (check ? "_m" : "");
        v.Check = check;
        v.Categorical = p->TargetIsCategorical;
        const bool text = v.Categorical && SourceTranslator::IsTextVariable(p->TargetVariable);
        p->TranslationMissingChecks = check;
        snprintf(p->TranslationPrefix, sizeof(p->TranslationPrefix), "%s_", v.Name.c_str());
        char message[TranslationMessageSize] = "";
        size_t before = GeneratedFiles(*p).size();
        const std::string base = Folder + "/" + v.Name;
        ASSERT_TRUE(TranslateModelSource(p.get(), language, (base + ".c").c_str(), message))
            << message;
        std::vector<std::string> files = GeneratedFiles(*p);
        for (size_t i = before; i < files.size(); i++)
          if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
            sources[language].push_back(files[i]);
        includes[language] += "#include \"" + base + ".h\"\n";
        std::string q = v.Name + "_";
        if (language == 2)
        {
          objects[language] += "static " + v.Name + "_Class m_" + v.Name + ";\n";
          q = "m_" + v.Name + "." + q;
        }
        std::string& body = bodies[language];
        body += "\t\t" + q + "x = x;\n\t\tstrcpy(" + q + "colour, colour);\n\t\t" + q +
                "size = s;\n\t\t" + q + "ScoreRecord();\n";
        if (!v.Categorical)
          body += "\t\tprintf(\"" + v.Name + " %.17g\\n\", " + q + "PredictedValue);\n";
        else
        {
          body += text ? "\t\tprintf(\"" + v.Name + " %s\", " + q + "PredictedValue);\n"
                       : "\t\tprintf(\"" + v.Name + " %ld\", " + q + "PredictedValue);\n";
          char category[160];
          for (int k = 0; k < p->TargetCategoryCount; k++)
          {
            p->TargetVariable->GetCategoryText(k, category, sizeof(category), false, false);
            char id[160];
            MakeIdentifierText(category, id, sizeof(id));
            body += "\t\tprintf(\" %.17g\", " + q + "Prob_" + id + ");\n";
          }
          body += "\t\tprintf(\"\\n\");\n";
        }
        for (const Row& row : rows)
          v.Expected.push_back(check || !row.Missing ? SystemPrediction(*p, row, check) : "");
        variants.push_back(v);
      }
  }

  std::map<std::string, std::vector<std::string>> outputs;
  for (int language = 1; language <= 2; language++)
  {
    const std::string driver = Folder + (language == 2 ? "/driver.cpp" : "/driver.c");
    WriteFileText(driver, "#include <stdio.h>\n#include <string.h>\n" + includes[language] +
                              objects[language] +
                              "int main(void) {\n\tdouble x, s;\n\tchar text[160];\n"
                              "\twhile (scanf(\"%lf %159s %lf\", &x, text, &s) == 3) {\n"
                              "\t\tconst char *colour = strcmp(text, \"-\") == 0 ? \"\" : text;\n" +
                              bodies[language] + "\t}\n\treturn 0;\n}\n");
    std::vector<std::string> files = sources[language];
    files.insert(files.begin(), driver);
    const std::string program = Folder + (language == 2 ? "/run_cpp" : "/run_c");
    ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c",
                        "-Wall -O1 -fsanitize=address,undefined -fno-sanitize-recover=all", files,
                        program));
    std::string output;
    ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
      outputs[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
  }

  for (const Variant& v : variants)
  {
    SCOPED_TRACE(v.Name);
    ASSERT_EQ(outputs[v.Name].size(), rows.size());
    int compared = 0;
    for (size_t r = 0; r < rows.size(); r++)
    {
      // Without the checks a missing value is read as a number.
      if (!v.Check && rows[r].Missing)
        continue;
      compared++;
      ComparePrediction(outputs[v.Name][r], v.Expected[r], v.Categorical,
                        "row " + std::to_string(r));
    }
    EXPECT_GT(compared, 20);
  }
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
