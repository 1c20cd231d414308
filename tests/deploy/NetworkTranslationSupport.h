// Shared pieces of the network translation tests: a small data file (a
// continuous predictor with missing values, a text and a numeric
// categorical predictor, a continuous, a two-category text and a
// three-category target), the rows every compiled model scores, and the
// comparison of a printed prediction with the system's.
#pragma once

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <memory>

#include "deploy/InstallModelTypes.h"
#include "SasEvaluator.h"
#include "TranslateTestSupport.h"
#include "foundation/Config.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ResultCodes.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"

namespace translate_test
{

const char* const Colours[] = {"red", "green", "blue"};

// 150 rows: y follows x, colour and size with a little noise (blue adds
// half of x squared, or of x when squared is off); two and three-category
// targets cut y; x is missing in every 13th row, colour in every 17th.
inline std::string MakeData(bool squared = true)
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
                     0.5 * (colour == Colours[2]) * (squared ? x * x : x) + noise;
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

inline std::string Exact(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

struct Row
{
  double X;
  std::string Colour;  // "-" for an empty text
  double Size;
  bool Missing;        // a missing value or an unknown category
};

// The rows every compiled model scores: known and unknown categories,
// missing values of each predictor.
inline std::vector<Row> ScoredRows()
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
// (word by word, a text may hold blanks), numbers within the tolerance
// relative.
inline void ComparePrediction(const std::string& got, const std::string& want, bool categorical,
                              const std::string& where, double tolerance = 1e-9)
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
      EXPECT_NEAR(atof(gotWords[i].c_str()), y, tolerance * (1 + fabs(y)))
          << where << ": " << got << " vs " << want;
    else
      EXPECT_EQ(gotWords[i], wantWords[i]) << where << ": " << got << " vs " << want;
  }
}


// Writes the network data file into folder as <name>.csv with `target`
// marked as the target (categorical unless it is y); its path.
inline std::string WriteTargetData(const std::string& folder, const std::string& name,
                                   const std::string& target, bool squared = true)
{
  std::string data = MakeData(squared);
  std::string header = data.substr(0, data.find('\n'));
  const std::string marked = target + (target == "y" ? "{T}" : "{T,CAT}");
  header.replace(header.find(target + "{UNUSED}"), target.size() + 8, marked);
  const std::string path = folder + "/" + name + ".csv";
  WriteFileText(path, header + data.substr(data.find('\n')));
  return path;
}

// One built model to translate and the system's prediction of a row as
// the generated program prints it.
struct CompiledModel
{
  std::string Name;        // prefix stem of its generated names
  ProjectClass* Project;   // the project holding the model (borrowed)
  std::function<std::string(const Row&, bool check)> Predict;
};

// A compile step as TranslationFixture::Compile offers it.
typedef std::function<bool(const std::string& compiler, const std::string& flags,
                           const std::vector<std::string>& files, const std::string& executable)>
    CompileStep;

// Translates every model into C and C++ with and without the missing-value
// checks, compiles them with warnings as errors under the sanitizers, runs
// them on the scored rows and compares every prediction with the system's
// to the tolerance (rows with a missing value or an unknown category only
// with the checks).
inline void CheckCompiledModels(const std::string& Folder, const std::vector<CompiledModel>& models,
                                const CompileStep& compile, double tolerance = 1e-9)
{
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
  for (const CompiledModel& model : models)
  {
    SCOPED_TRACE(model.Name);
    ProjectClass* p = model.Project;
    ASSERT_TRUE(p);
    for (int language = 1; language <= 2; language++)
      for (bool check : {true, false})
      {
        Variant v;
        v.Name = model.Name + (language == 2 ? "_cpp" : "_c") + (check ? "_m" : "");
        v.Check = check;
        v.Categorical = p->TargetIsCategorical;
        const bool text = v.Categorical && SourceTranslator::IsTextVariable(p->TargetVariable);
        p->TranslationMissingChecks = check;
        snprintf(p->TranslationPrefix, sizeof(p->TranslationPrefix), "%s_", v.Name.c_str());
        char message[TranslationMessageSize] = "";
        size_t before = GeneratedFiles(*p).size();
        const std::string base = Folder + "/" + v.Name;
        ASSERT_TRUE(TranslateModelSource(p, language, (base + ".c").c_str(), message))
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
          v.Expected.push_back(check || !row.Missing ? model.Predict(row, check) : "");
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
    ASSERT_TRUE(compile(language == 2 ? "g++" : "gcc -x c",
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
                        "row " + std::to_string(r), tolerance);
    }
    EXPECT_GT(compared, 20);
  }
}

// A record's values from a scored row: x, the colour's and the size's
// category indexes (missing for an unseen category).
inline std::vector<double> RowValues(ProjectClass& p, const Row& row)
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
  return values;
}

// The system's prediction of a row as the generated program prints it: the
// value, or the category text and the probabilities; the missing
// prediction with zero probabilities when a missing value cannot be
// replaced (only with the checks and missing-value setting 0).
inline std::string SystemNetworkPrediction(
    ProjectClass& p, const Row& row, bool check, int missingSetting,
    const std::function<double(const double* values, double* probabilities)>& predict)
{
  const double M = p.MissingValueCode;
  const std::vector<double> values = RowValues(p, row);
  std::vector<double> probabilities(p.TargetIsCategorical ? p.TargetCategoryCount : 1);
  const double result = predict(values.data(), probabilities.data());
  const bool text = p.TargetIsCategorical && SourceTranslator::IsTextVariable(p.TargetVariable);
  if (result == M)
  {
    EXPECT_TRUE(check && missingSetting == 0) << "row without a prediction";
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

// Runs the SAS code base + "_Header.sas" / ".sas" (made with the checks on)
// through the test evaluator on the scored rows and compares each
// prediction with want(row). SAS replaces a missing value by the median or
// the mode, never by a surrogate, and has no unseen-category code: those
// rows are left out.
inline void CheckSasPredictions(ProjectClass& p, const std::string& base, int missingSetting,
                                const std::function<std::string(const Row&)>& want)
{
  SasEvaluator sas;
  ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                        {ReadFileText(base + ".sas")})))
      << sas.Error();
  int compared = 0;
  for (const Row& row : ScoredRows())
  {
    if (row.Missing && missingSetting == 2)
      continue;
    if (row.Colour == "purple" || row.Size == 9.0)
      continue;
    sas.ClearValues();
    sas.SetNumber("x", row.X == p.MissingValueCode ? std::nan("") : row.X);
    sas.SetText("colour", row.Colour == "-" ? "?" : row.Colour);
    sas.SetNumber("size", row.Size == p.MissingValueCode ? std::nan("") : row.Size);
    ASSERT_TRUE(sas.Run()) << sas.Error();
    std::string got;
    if (!p.TargetIsCategorical)
    {
      const double value = sas.GetNumber("_PredictedValue_");
      got = std::isnan(value) ? Exact(p.MissingValueCode) : Exact(value);
    }
    else
    {
      got = sas.GetText("_PredictedValue_");
      if (got == ".")
        got = "-1";
      char category[160];
      for (int k = 0; k < p.TargetCategoryCount; k++)
      {
        p.TargetVariable->GetCategoryText(k, category, sizeof(category), false, false);
        char id[160];
        MakeIdentifierText(category, id, sizeof(id));
        got += " " + Exact(sas.GetNumber(std::string("Prob_") + id));
      }
    }
    ComparePrediction(got, want(row), p.TargetIsCategorical,
                      row.Colour + " " + Exact(row.X) + " " + Exact(row.Size));
    compared++;
  }
  EXPECT_GT(compared, 20);
}

// The fixture of the network translation tests: the model types installed,
// one worker, and the steps every build and check shares.
class NetworkTranslationFixture : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
  }

  // A project of the model type on its own copy of the network data with
  // target marked, and the cost settings: the misclassification mode,
  // threshold 0.35 and the 2 x 2 or 3 x 3 cost matrix when one is given.
  std::unique_ptr<ProjectClass> NewProject(const char* name, const char* target, int modelType,
                                           const char* projectFile, int costMode,
                                           const std::vector<double>& costs, bool squared = true)
  {
    const std::string path = WriteTargetData(Folder, name, target, squared);
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "%s", projectFile);
    p->ModelType = modelType;
    p->MisclassificationMode = costMode;
    p->ProbabilityThreshold = 0.35;
    if (!costs.empty())
    {
      const int n = costs.size() == 4 ? 2 : 3;
      p->UserCostMatrixSize = n;
      p->UserCostMatrix = static_cast<double*>(malloc(sizeof(double) * n * n));
      for (int i = 0; i < n * n; i++)
        p->UserCostMatrix[i] = costs[i];
    }
    return p;
  }

  // Translates p into SAS with the missing-value checks on, as base + ".sas"
  // and its header; false, the message a failure, when it cannot.
  static bool TranslateSasWithChecks(ProjectClass& p, const std::string& base)
  {
    p.TranslationMissingChecks = 1;
    char message[TranslationMessageSize] = "";
    const bool done = TranslateModelSource(&p, 3, (base + ".sas").c_str(), message);
    EXPECT_TRUE(done) << message;
    return done;
  }

  // Checks the settings and runs the analysis (failures named by name).
  static void RunBuild(ProjectClass& p, const char* name)
  {
    EXPECT_EQ(p.ValidateProjectSettings(true), RESULT_SUCCESS) << name;
    EXPECT_EQ(p.RunAnalysis(), RESULT_SUCCESS) << name;
  }

  // Builds the model of every build and checks their compiled C and C++
  // (CheckCompiledModels) against predict.
  template <class Build>
  void CheckCompiledBuilds(
      const std::vector<Build>& builds,
      const std::function<std::unique_ptr<ProjectClass>(const Build&)>& build,
      const std::function<std::string(ProjectClass&, const Row&, bool check)>& predict,
      double tolerance = 1e-9)
  {
    std::vector<std::unique_ptr<ProjectClass>> projects;
    std::vector<CompiledModel> models;
    for (const Build& b : builds)
    {
      projects.push_back(build(b));
      ProjectClass* p = projects.back().get();
      ASSERT_TRUE(p) << b.Name;
      models.push_back({b.Name, p, [p, predict](const Row& row, bool check) {
                          return predict(*p, row, check);
                        }});
    }
    CheckCompiledModels(
        Folder, models,
        [this](const std::string& compiler, const std::string& flags,
               const std::vector<std::string>& files, const std::string& executable) {
          return Compile(compiler, flags, files, executable);
        },
        tolerance);
  }

  // The SAS code of every build, with the checks on, through the test
  // evaluator (CheckSasPredictions) against predict with the checks.
  template <class Build>
  void CheckSasBuilds(
      const std::vector<Build>& builds,
      const std::function<std::unique_ptr<ProjectClass>(const Build&)>& build,
      const std::function<int(const ProjectClass&)>& missingSetting,
      const std::function<std::string(ProjectClass&, const Row&, bool check)>& predict)
  {
    for (const Build& b : builds)
    {
      SCOPED_TRACE(b.Name);
      std::unique_ptr<ProjectClass> p = build(b);
      ASSERT_TRUE(p);
      const std::string base = Folder + "/" + b.Name;
      ASSERT_TRUE(TranslateSasWithChecks(*p, base));
      ProjectClass& project = *p;
      CheckSasPredictions(project, base, missingSetting(project),
                          [&](const Row& row) { return predict(project, row, true); });
    }
  }
};

} // namespace translate_test
