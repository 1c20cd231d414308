// Linear regression models built from a small data file (a continuous
// predictor with missing values, a text and a numeric categorical
// predictor) and translated into C and C++ with and without missing-value
// checks: compiled with warnings as errors under the sanitizers and run on
// rows with missing values and categories never seen in training, every
// prediction must be the system's own (regression; two and three target
// categories; equal costs, a cost matrix and a probability threshold; each
// missing-value mode). The SAS text is pinned by reviewed golden files.
#include "TranslateTestSupport.h"

#include <cmath>
#include <map>
#include <memory>

#include "deploy/translate/LinearTranslation.h"
#include "SasEvaluator.h"
#include "deploy/translate/SasTranslation.h"
#include "deploy/translate/SourceText.h"
#include "deploy/translate/SourceTranslator.h"
#include "models/stat/LinearModel.h"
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
                     0.5 * (colour == Colours[2]) * x + noise;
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

// One model to build: its target, missing-value mode and costs.
struct Build
{
  const char* Name;       // prefix stem
  const char* Target;     // y, band or grade
  int MissingMode;        // LinearMissingValues
  int CostMode;           // misclassification mode (1 equal, 2 matrix, 4 threshold)
  std::vector<double> Costs;
};

struct Row
{
  double X;
  std::string Colour;  // "-" for an empty text
  double Size;
  bool Missing;        // a missing value or an unknown category
};

class LinearTranslation : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallTreeModels();
    InstallStatModels();
    WriteFileText(Folder + "/data.csv", MakeData());
  }

  // Builds the model of `build` in a new project; null after a failure.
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
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "/data/linear.kvx");
    p->ModelType = MODEL_LINEAR;
    p->LinearMissingValues = build.MissingMode;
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
    if (!p->Linear)
      return nullptr;
    return p;
  }

  // The system's prediction of a row as the generated program prints it.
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
    const bool replaced = p.LinearMissingValues == 1 || p.LinearMissingValues == 2;
    std::vector<double> probabilities(p.TargetIsCategorical ? p.TargetCategoryCount : 1);
    double result = PredictLinear(&p, p.Linear, values.data(), probabilities.data());
    if (!p.TargetIsCategorical)
      return Exact(result);
    // With the checks on, a row that cannot be completed keeps the missing
    // prediction and zero probabilities.
    if (check && row.Missing && !replaced)
      return SourceTranslator::IsTextVariable(p.TargetVariable) ? "? 0 0" : "-1 0 0 0";
    char text[160];
    p.TargetVariable->GetCategoryText(static_cast<int>(result), text, sizeof(text), false, false);
    std::string out = text;
    for (double q : probabilities)
      out += " " + Exact(q);
    return out;
  }
};

TEST_F(LinearTranslation, CompiledModelsPredictAsTheSystem)
{
  const std::vector<Build> builds = {
      {"reg_median", "y", 1, 1, {}},
      {"reg_exclude", "y", 0, 1, {}},
      {"reg_surrogate", "y", 2, 1, {}},
      {"two_equal", "band", 1, 1, {}},
      {"two_cost", "band", 2, 2, {0, 1, 3, 0}},
      {"two_threshold", "band", 1, 4, {}},
      {"three_cost", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}},
      {"three_exclude", "grade", 0, 1, {}},
  };
  const double M = -1e35;
  std::vector<Row> rows;
  for (double x : {-1.5, 0.3, 2.2, M})
    for (const char* c : {"red", "green", "blue", "purple", "-"})
      for (double s : {1.0, 2.0, 3.0, 9.0, M})
      {
        bool unknown = std::string(c) == "purple" || std::string(c) == "-" || s == 9.0;
        rows.push_back({x, c, s, unknown || x == M || s == M});
      }
  std::string input;
  for (const Row& row : rows)
    input += Exact(row.X) + " " + row.Colour + " " + Exact(row.Size) + "\n";
  WriteFileText(Folder + "/rows.txt", input);

  struct Variant
  {
    std::string Name;
    int Language;
    bool Check;
    bool Categorical, Text;
    int Categories;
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
        v.Language = language;
        v.Check = check;
        v.Categorical = p->TargetIsCategorical;
        v.Text = v.Categorical && SourceTranslator::IsTextVariable(p->TargetVariable);
        v.Categories = p->TargetCategoryCount;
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
          body += v.Text ? "\t\tprintf(\"" + v.Name + " %s\", " + q + "PredictedValue);\n"
                         : "\t\tprintf(\"" + v.Name + " %ld\", " + q + "PredictedValue);\n";
          char text[160];
          for (int k = 0; k < v.Categories; k++)
          {
            p->TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
            char id[160];
            MakeIdentifierText(text, id, sizeof(id));
            body += "\t\tprintf(\" %.17g\", " + q + "Prob_" + id + ");\n";
          }
          body += "\t\tprintf(\"\\n\");\n";
        }
        for (const Row& row : rows)
          v.Expected.push_back(SystemPrediction(*p, row, check));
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
      if (!v.Check && rows[r].Missing)
        continue;
      compared++;
      std::istringstream got(outputs[v.Name][r]);
      std::istringstream want(v.Expected[r]);
      std::string a, b;
      // A text category may hold blanks: its words compare one by one.
      bool first = true;
      while (want >> b)
      {
        ASSERT_TRUE(static_cast<bool>(got >> a)) << "row " << r;
        const double x = atof(a.c_str()), y = atof(b.c_str());
        const bool number = !(a.empty() || (isalpha(a[0]) || a[0] == '?' || a[0] == '\''));
        if (number && !(v.Categorical && (first || v.Text && isalpha(b[0]))))
          EXPECT_NEAR(x, y, 1e-10 * (1 + fabs(y))) << "row " << r << ": " << outputs[v.Name][r]
                                                   << " vs " << v.Expected[r];
        else
          EXPECT_EQ(a, b) << "row " << r << ": " << outputs[v.Name][r] << " vs " << v.Expected[r];
        first = false;
      }
    }
    EXPECT_GT(compared, 20);
  }
}

// The SAS source and header of a regression with surrogates, a
// two-category text target decided by the threshold and a three-category
// target with a cost matrix, with the missing-value checks on: reviewed by
// hand and kept as fixtures/linear_*.sas.
TEST_F(LinearTranslation, SasTextMatchesTheReviewedFiles)
{
  const std::vector<Build> builds = {
      {"regression", "y", 2, 1, {}},
      {"two", "band", 1, 4, {}},
      {"three", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}},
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
    ExpectSasGoldenFiles(base, std::string(KAVEX_FIXTURES) + "/linear_" + build.Name);
  }
}

// The generated SAS run through the test evaluator on every data row and on
// rows with a missing value or an unknown category predicts as the system:
// the regression's value, the two-category model's class and probabilities
// by the threshold, and the three-category model's by the cost matrix.
TEST_F(LinearTranslation, SasRunsAsTheSystemPredicts)
{
  const std::vector<Build> builds = {
      {"regression", "y", 2, 1, {}},
      {"two", "band", 1, 4, {}},
      {"three", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}},
  };
  for (const Build& build : builds)
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    p->TranslationMissingChecks = 1;
    char message[TranslationMessageSize] = "";
    const std::string base = Folder + "/evaluated_" + build.Name;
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
    rows.push_back({0.5, "purple", 1, true});
    rows.push_back({0.7, "GREEN", 3, false}); // a known category in other letter case
    rows.push_back({-1.2, "Blue", 1, false});
    int compared = 0;
    for (const Row& row : rows)
    {
      sas.ClearValues();
      if (row.X == M)
        sas.SetNumber("x", std::nan(""));
      else
        sas.SetNumber("x", row.X);
      sas.SetText("colour", row.Colour);
      sas.SetNumber("size", row.Size);
      ASSERT_TRUE(sas.Run()) << sas.Error();
      std::istringstream expected(SystemPrediction(*p, row, true));
      if (!p->TargetIsCategorical)
      {
        double value = atof(expected.str().c_str());
        EXPECT_NEAR(sas.GetNumber("_PredictedValue_"), value, 1e-9 * std::max(1.0, std::fabs(value)))
            << row.X << " " << row.Colour;
      }
      else if (p->TargetCategoryCount > 2)
      {
        // "category p1 p2 p3" with numeric categories.
        std::string category;
        expected >> category;
        ASSERT_NE(category, "-1") << "rows are completed in this missing mode";
        EXPECT_EQ(sas.GetNumber("_PredictedValue_"), atof(category.c_str()))
            << row.X << " " << row.Colour;
        for (int k = 0; k < p->TargetCategoryCount; k++)
        {
          double probability = 0;
          expected >> probability;
          char text[40];
          p->TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
          EXPECT_NEAR(sas.GetNumber(std::string("Prob_") + text), probability, 1e-9)
              << row.X << " " << row.Colour << " category " << text;
        }
      }
      else
      {
        // "category p0 p1": the category text may hold blanks.
        std::string text = expected.str();
        size_t second = text.rfind(' '), first = text.rfind(' ', second - 1);
        std::string category = text.substr(0, first);
        double low = atof(text.c_str() + first + 1), high = atof(text.c_str() + second + 1);
        if (category == "?")
          continue; // a row the checks leave without a prediction
        EXPECT_EQ(sas.GetText("_PredictedValue_"), category) << row.X << " " << row.Colour;
        EXPECT_NEAR(sas.GetNumber("Prob_low_it_s"), low, 1e-9);
        EXPECT_NEAR(sas.GetNumber("Prob_high"), high, 1e-9);
      }
      compared++;
    }
    EXPECT_GT(compared, 40);
  }
}

// Without a model nothing is written and the message says so.
TEST_F(LinearTranslation, NoModelNoFile)
{
  project.ModelType = MODEL_LINEAR;
  char message[TranslationMessageSize] = "";
  SourceTranslator t(&project, 1);
  EXPECT_FALSE(TranslateLinearModelC(t, message, 0));
  EXPECT_STREQ(message, "A linear regression model has not been generated.");
  EXPECT_FALSE(TranslateLinearModelSas(t, message, 0));
  EXPECT_STREQ(message, "A linear regresion model has not been generated.");
}

} // namespace
