// GMDH networks translated into C and C++: compiled with warnings as errors
// under the sanitizers and run on every row (missing values, and rows on
// which a neuron's guard trips), every prediction must be the system's own:
// a regression with standardised inputs, a hand-made network with one
// neuron of every guarded function, two categories under a cost matrix, an
// optimal threshold and a fixed threshold of the focus category, and three
// categories. The C and C++ text of a small network is pinned by
// reviewed golden files.
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cmath>
#include <map>
#include <memory>

#include "deploy/translate/neural/GmdhTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// Written into the rows as a missing input and looked for among the expected results. Exact keeps
// all its digits, so the value read back with atof can be tested with ==.
const double M = -1e35;

// 120 rows: y a smooth function of x and z; two- and three-category cuts
// of it.
std::string MakeData()
{
  std::string text = "x{P},z{P},y{UNUSED},band{UNUSED},grade{UNUSED}\n";
  for (int i = 0; i < 120; i++)
  {
    // Neither 37 nor 53 shares a factor with 120, so x and z each run through 120 evenly spaced
    // values in different orders: x from 0.5 to about 4.47, z from -1 to 1.975. No input is
    // missing in the training data.
    const double x = 0.5 + 4.0 * ((i * 37) % 120) / 120.0;
    const double z = -1.0 + 3.0 * ((i * 53) % 120) / 120.0;
    const double y = 1.0 + 0.8 * x - 0.3 * x * z + 0.4 * z * z + 0.2 * std::sin(i * 1.3);
    char line[200];
    // The cuts are nested in y: a value of 1.2 gives low and 1, 2.3 gives high and 2, and 3 gives
    // high and 3. The labels contain no blanks, so each prints as a single token.
    snprintf(line, sizeof(line), "%.6f,%.6f,%.6f,%s,%d\n", x, z, y, y > 2.0 ? "high" : "low",
             y < 1.5 ? 1 : y < 2.6 ? 2 : 3);
    text += line;
  }
  return text;
}

// Seventeen significant digits carry a double through text without change, so the compiled program
// and the system start from identical inputs.
std::string Exact(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// One network to train and translate. The entries set the target, the functions allowed and the
// way a category is chosen, so that each decision rule of the generated code is run at least once.
struct Build
{
  const char* Name;    // prefix stem
  const char* Target;  // y, band or grade
  int Mask;            // functions
  int CostMode;        // misclassification mode
  bool HandMade;       // replace the network by the guard network
  double Threshold;    // probability threshold of category 1 as the focus (0: none)
};

// Takes a node from the network, fills it in and files it under the given layer. Inputs are stored
// as pointers, so they must be created before the neurons that use them, and the layer must exist
// in the network's layers array.
GmdhNode* NewNode(GmdhNetwork* net, int id, int layer, std::vector<GmdhNode*> inputs,
                  std::vector<double> p)
{
  GmdhNode* n = net->GetNode();
  n->functionId = id;
  n->inputCount = static_cast<int>(inputs.size());
  for (size_t k = 0; k < inputs.size(); k++)
    n->inputs[k] = inputs[k];
  n->paramCount = static_cast<int>(p.size());
  n->coefficients.ReSize(static_cast<int>(p.size()));
  // The coefficient vector counts from 1, so p[0] becomes coefficient 1. An empty list leaves a
  // node without coefficients, as for the input nodes.
  for (size_t k = 0; k < p.size(); k++)
    n->coefficients(static_cast<int>(k) + 1) = p[k];
  net->AddNode(n, layer);
  return n;
}

// Replaces the network by one neuron of every guarded function on the
// inputs x and z, joined by linear neurons:
//   ratio x/z (z = 0), log (x = 1), asymptotic pole (x = 2), logistic
//   (x > 5), Gaussian (|x - 0| > 22.4), exponential (x > 5), a quadratic
//   that overflows (|x| > 1e9).
void GraftGuardNetwork(GmdhModel* model)
{
  // The trained network is emptied and reused, so the model keeps its input list and target
  // settings while the neurons are replaced.
  GmdhNetwork* net = model->networks[0];
  net->Free();
  // NewNode files nodes under layers 0 to 3, so four zeroed records are needed while the network
  // is being built. They are given back below once the output node is known.
  net->layers = new GmdhLayer[4]();
  net->layerRecords = 4;
  // An input node has no predecessor, so NewNode sets its input count to 0. It is then corrected
  // to 1 by hand and tied to a model input: column 0 for x, column 1 for z.
  GmdhNode* x = NewNode(net, 1, 0, {}, {});
  x->inputCount = 1;
  x->inputColumn = 0;
  GmdhNode* z = NewNode(net, 1, 0, {}, {});
  z->inputCount = 1;
  z->inputColumn = 1;
  GmdhNode* ratio = NewNode(net, 9, 1, {x, z}, {1, 2});
  GmdhNode* log = NewNode(net, 14, 1, {x}, {1, 2, -1});
  GmdhNode* asym = NewNode(net, 10, 1, {x}, {1, 2, -2});
  GmdhNode* logistic = NewNode(net, 11, 1, {x}, {1, 2, -100, 0});
  GmdhNode* gauss = NewNode(net, 12, 1, {x}, {0, 1e-200, 0, -1});
  GmdhNode* expo = NewNode(net, 13, 1, {x}, {1, 0.5, 100, 7});
  // With x = 1e10 the square term is 1e290 * 1e20 = 1e310, beyond the largest double of about
  // 1.8e308. At x = 1e9 it is 1e308 and still fits, which is where the limit of 1e9 comes from.
  GmdhNode* quad = NewNode(net, 5, 1, {x}, {0, 0, 1e290});
  GmdhNode* a = NewNode(net, 4, 2, {ratio, log, asym}, {0.5, 1, -1, 0.25});
  GmdhNode* b = NewNode(net, 4, 2, {logistic, gauss, expo}, {-0.5, 0.5, 1, 1e-100});
  // The four coefficients are a constant and one weight for each of the three inputs. The weight
  // 1e-300 keeps the huge quadratic from swamping the result: at x = 3 it adds 9e290 * 1e-300 =
  // 9e-10. All three branches meet here, so a failure in any neuron can reach the prediction.
  GmdhNode* out = NewNode(net, 4, 3, {a, b, quad}, {0.1, 1, 0.5, 1e-300});
  // Only the layer records go. The nodes themselves are still needed and are reached from the
  // output node through their input pointers.
  delete[] net->layers;
  net->layers = nullptr;
  net->layerRecords = 0;
  net->outputNode = out;
  // Counts the three layers of neurons and leaves out layer 0, which holds the inputs.
  net->layerCount = 3;
  int next = 0, bits = 0;
  // The count is cleared because NumberNodes receives a pointer to it and must not continue from
  // the old network's number. The call comes after the last connection is made, and the bits it
  // collects are stored as the functions in use.
  net->nodeCount = 0;
  net->NumberNodes(out, &next, &net->nodeCount, &bits);
  net->functionsUsed = bits;
  net->inputVector = static_cast<double*>(malloc(sizeof(double) * (model->inputCount + 1)));
}

// BuildModel yields a trained or grafted model and SystemPrediction its answer as text, in the
// layout the generated driver prints.
class GmdhTranslation : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallAllModelTypes();
  }

  // Trains on a file in which one column has been turned into the target, then grafts the guard
  // network if asked. EXPECT is used since gtest's ASSERT macros cannot stand in a function that
  // returns a value; null means that the run left no model.
  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    std::string data = MakeData();
    std::string header = data.substr(0, data.find('\n'));
    const std::string marked =
        std::string(build.Target) + (std::string(build.Target) == "y" ? "{T}" : "{T,CAT}");
    // The 8 is the length of "{UNUSED}". For grade, "grade{UNUSED}" becomes "grade{T,CAT}"; the
    // other two result columns stay unused and do not enter as predictors.
    header.replace(header.find(std::string(build.Target) + "{UNUSED}"),
                   strlen(build.Target) + 8, marked);
    const std::string path = Folder + "/" + build.Name + ".csv";
    WriteFileText(path, header + data.substr(data.find('\n')));
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "/data/gmdh.kvx");
    p->ModelType = MODEL_GMDH;
    p->GmdhValidationMethod = 1;
    p->GmdhMaxLayers = 3;
    p->GmdhFixedNeurons = 4;
    p->GmdhFunctionMask = build.Mask;
    // The guard network's limits, such as x = 1 and x = 2, are given in the units of the data.
    // Standardised inputs would move them, and the guard rows would no longer hit them.
    p->GmdhStandardize = build.HandMade ? 0 : 1;
    p->MisclassificationMode = build.CostMode;
    if (build.Threshold > 0)
    {
      p->FocusCategory = 1;
      p->ProbabilityThreshold = build.Threshold;
    }
    if (build.CostMode == 2)
    {
      // Two categories need four costs, stored flat. The two kinds of error cost 1 and 3, so the
      // cheapest category need not be the most probable one. The array comes from malloc and is
      // left to the project.
      p->UserCostMatrixSize = 2;
      p->UserCostMatrix = static_cast<double*>(malloc(sizeof(double) * 4));
      const double costs[4] = {0, 1, 3, 0};
      memcpy(p->UserCostMatrix, costs, sizeof(costs));
    }
    EXPECT_EQ(p->ValidateProjectSettings(true), RESULT_SUCCESS) << build.Name;
    EXPECT_EQ(p->RunAnalysis(), RESULT_SUCCESS) << build.Name;
    if (!p->Gmdh)
      return nullptr;
    // The graft comes after the run because it needs the model and the network that training
    // creates.
    if (build.HandMade)
      GraftGuardNetwork(p->Gmdh);
    return p;
  }

  // Gives the number alone for a regression, otherwise the label and one probability per category.
  // Columns other than x and z hold the missing value code.
  std::string SystemPrediction(ProjectClass& p, double x, double z)
  {
    std::vector<double> values(p.ColumnCount, M);
    values[p.FindVariable("x")->Column] = x;
    values[p.FindVariable("z")->Column] = z;
    std::vector<double> probabilities(p.TargetIsCategorical ? p.TargetCategoryCount : 1);
    const double result = PredictGmdh(&p, p.Gmdh, values.data(), probabilities.data());
    if (!p.TargetIsCategorical)
      return Exact(result);
    char text[160];
    p.TargetVariable->GetCategoryText(static_cast<int>(result), text, sizeof(text), false, false);
    std::string out = text;
    for (double q : probabilities)
      out += " " + Exact(q);
    return out;
  }
};

} // namespace

// Every build is translated into both languages, and all variants of a language are linked into
// one program. Each row is read once and scored by every variant, and the name at the start of an
// output line tells which variant it came from.
TEST_F(GmdhTranslation, CompiledModelsPredictAsTheSystem)
{
  const std::vector<Build> builds = {
      {"regression", "y", (1 << 3) | (1 << 6) | (1 << 8) | (1 << 10) | (1 << 14), 1, false, 0},
      {"guards", "y", 1 << 6, 1, true, 0},
      {"two_cost", "band", 1 << 6, 2, false, 0},
      {"two_threshold", "band", (1 << 6) | (1 << 11), 5, false, 0},
      // A fixed threshold of the focus category "low" (category 1).
      {"two_focus", "band", 1 << 6, 3, false, 0.3},
      {"three", "grade", (1 << 6) | (1 << 12), 1, false, 0},
  };
  // Rows of the data's range, missing values, and the guard rows.
  std::vector<std::pair<double, double>> rows;
  // These loops give 20 rows, 8 of them with x, z or both missing. With the 7 guard values of x
  // and the row z = 0, the total is 28.
  for (double x : {0.7, 1.9, 3.3, 4.4, M})
    for (double z : {-0.8, 0.4, 1.7, M})
      rows.push_back({x, z});
  // Taken with the limits listed at the guard network: 1 meets the logarithm, 2 the pole, 6 the
  // logistic and the exponential, 30 the Gaussian as well, and 1e10 with either sign the
  // overflowing quadratic. The value 3 lies on none of them.
  for (double x : {1.0, 2.0, 3.0, 6.0, 30.0, 1e10, -1e10})
    rows.push_back({x, 0.5});
  rows.push_back({2.5, 0.0});
  std::string input;
  for (const auto& row : rows)
    input += Exact(row.first) + " " + Exact(row.second) + "\n";
  WriteFileText(Folder + "/rows.txt", input);

  struct Variant
  {
    std::string Name;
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
    if (build.Threshold > 0)
    {
      // Checks after training that the focus category is still the one requested; otherwise the
      // threshold would apply to the other category.
      ASSERT_EQ(p->FocusCategory, 1);
    }
    for (int language = 1; language <= 2; language++)
    {
      Variant v;
      v.Name = std::string(build.Name) + (language == 2 ? "_cpp" : "_c");
      v.Categorical = p->TargetIsCategorical;
      // Checks are on for all variants here, so rows with missing inputs are compared like the
      // others.
      p->TranslationMissingChecks = 1;
      snprintf(p->TranslationPrefix, sizeof(p->TranslationPrefix), "%s_", v.Name.c_str());
      char message[TranslationMessageSize] = "";
      // The list of generated files grows with each translation; the entries after this count
      // belong to the present one. Its header is included by the driver and so is not passed to
      // the compiler.
      size_t before = GeneratedFiles(*p).size();
      const std::string base = Folder + "/" + v.Name;
      ASSERT_TRUE(TranslateModelSource(p.get(), language, (base + ".c").c_str(), message))
          << message;
      std::vector<std::string> files = GeneratedFiles(*p);
      for (size_t i = before; i < files.size(); i++)
        if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
          sources[language].push_back(files[i]);
      includes[language] += "#include \"" + base + ".h\"\n";
      // In C a variable is reached as guards_c_x. In C++ it is a member of the variant's object,
      // so the prefix becomes m_guards_cpp.guards_cpp_.
      std::string q = v.Name + "_";
      if (language == 2)
      {
        objects[language] += "static " + v.Name + "_Class m_" + v.Name + ";\n";
        q = "m_" + v.Name + "." + q;
      }
      std::string& body = bodies[language];
      body += "\t\t" + q + "x = x;\n\t\t" + q + "z = z;\n\t\t" + q + "ScoreRecord();\n";
      if (!v.Categorical)
        body += "\t\tprintf(\"" + v.Name + " %.17g\\n\", " + q + "PredictedValue);\n";
      else
      {
        body += SourceTranslator::IsTextVariable(p->TargetVariable)
                    ? "\t\tprintf(\"" + v.Name + " %s\", " + q + "PredictedValue);\n"
                    : "\t\tprintf(\"" + v.Name + " %ld\", " + q + "PredictedValue);\n";
        char text[160];
        for (int k = 0; k < p->TargetCategoryCount; k++)
        {
          p->TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
          char id[160];
          MakeIdentifierText(text, id, sizeof(id));
          body += "\t\tprintf(\" %.17g\", " + q + "Prob_" + id + ");\n";
        }
        body += "\t\tprintf(\"\\n\");\n";
      }
      // The project is destroyed at the end of this pass through the builds, so the system's
      // answers are taken now and kept as text.
      for (const auto& row : rows)
        v.Expected.push_back(SystemPrediction(*p, row.first, row.second));
      variants.push_back(v);
    }
  }

  std::map<std::string, std::vector<std::string>> outputs;
  for (int language = 1; language <= 2; language++)
  {
    const std::string driver = Folder + (language == 2 ? "/driver.cpp" : "/driver.c");
    WriteFileText(driver, "#include <stdio.h>\n#include <string.h>\n" + includes[language] +
                              objects[language] +
                              "int main(void) {\n\tdouble x, z;\n"
                              "\twhile (scanf(\"%lf %lf\", &x, &z) == 2) {\n" +
                              bodies[language] + "\t}\n\treturn 0;\n}\n");
    std::vector<std::string> files = sources[language];
    files.insert(files.begin(), driver);
    const std::string program = Folder + (language == 2 ? "/run_cpp" : "/run_c");
    // A sanitizer report ends the program at once with an error status, so an overflow or bad
    // access that is reported fails the run check below and not just a comparison.
    ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c",
                        "-Wall -Werror -O1 -fsanitize=address,undefined -fno-sanitize-recover=all",
                        files, program));
    std::string output;
    ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
      outputs[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
  }

  int missingSeen = 0;
  for (const Variant& v : variants)
  {
    SCOPED_TRACE(v.Name);
    ASSERT_EQ(outputs[v.Name].size(), rows.size());
    for (size_t r = 0; r < rows.size(); r++)
    {
      std::istringstream got(outputs[v.Name][r]);
      std::istringstream want(v.Expected[r]);
      std::string a, b;
      bool first = true;
      while (want >> b)
      {
        ASSERT_TRUE(static_cast<bool>(got >> a)) << "row " << r;
        // Category labels are compared as text, with no tolerance. Everything after them is a
        // number.
        if (v.Categorical && first)
        {
          EXPECT_EQ(a, b) << "row " << r << ": " << outputs[v.Name][r] << " vs " << v.Expected[r];
        }
        else
        {
          const double x = atof(a.c_str()), y = atof(b.c_str());
          if (y == M)
            missingSeen++;
          // The tolerance is almost purely relative: about 2e-9 for a value of 2, but just 1e-12
          // for a zero, so small probabilities are held to a tight limit.
          EXPECT_NEAR(x, y, 1e-9 * (1e-3 + fabs(y)))
              << "row " << r << ": " << outputs[v.Name][r] << " vs " << v.Expected[r];
        }
        first = false;
      }
    }
  }
  // Every guard row and every missing input left the regressions without
  // a value.
  EXPECT_GT(missingSeen, 20);
}

// The C and C++ text of the small hand-made network with every guarded
// function (reviewed by hand and kept as fixtures/gmdh_small_*).
TEST_F(GmdhTranslation, SmallNetworkTextMatchesTheReviewedFiles)
{
  std::unique_ptr<ProjectClass> p = BuildModel({"small", "y", 1 << 6, 1, true, 0});
  ASSERT_TRUE(p);
  for (int language = 1; language <= 2; language++)
  {
    p->TranslationMissingChecks = 1;
    snprintf(p->TranslationPrefix, sizeof(p->TranslationPrefix), "G_");
    char message[TranslationMessageSize] = "";
    const std::string ext = language == 2 ? ".cpp" : ".c";
    // Both languages write their header to the same path, so the files are read and compared
    // inside the loop, before the second translation replaces the header.
    const std::string base = Folder + "/gmdh_small";
    ASSERT_TRUE(TranslateModelSource(p.get(), language, (base + ext).c_str(), message)) << message;
    for (const std::string& suffix : {ext, std::string(".h")})
    {
      const std::string golden = std::string(KAVEX_FIXTURES) + "/gmdh_small" +
                                 (language == 2 ? "_cpp" : "_c") + suffix;
      std::string text = ReadFileText(base + suffix);
      const std::string date = " *  Creation date: ";
      // Masks the rest of each date line, which changes from run to run. The search resumes one
      // character further on because the replacement starts with the same text and would otherwise
      // be found again without end.
      for (size_t at = text.find(date); at != std::string::npos; at = text.find(date, at + 1))
        text.replace(at, text.find('\n', at) - at, date + "(masked)");
      // Setting this variable stores the present text before the comparison, which then passes on
      // its own output. The rewritten files need to be read through before they are kept.
      if (getenv("KAVEX_UPDATE_GOLDEN"))
        WriteFileText(golden, text);
      EXPECT_EQ(text, ReadFileText(golden)) << golden;
    }
  }
}
