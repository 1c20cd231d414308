// Shared steps of the statistical translation tests: a data file of two
// continuous predictors (x, z), one categorical (colour) and several
// targets; the project's model translated into C or C++, compiled with
// -Wall -Werror, run on rows of x, z and colour, and every printed
// probability and prediction compared with the system's own.
#pragma once

#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cmath>
#include <memory>

#include "SasEvaluator.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/linear/StatTranslation.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"

namespace translate_test
{

const char* const StatColours[] = {"red", "green", "blue"};

// 90 rows in three groups: x and z continuous (z missing in every 11th
// row), colour categorical; targets y (two categories), k (three), rare
// (three, "none" only on rows with z missing, so it has no training rows
// when rows with a missing value are left out), v (continuous) and w (a
// proportion). The
// chosen target is marked, the others are unused.
inline std::string MakeStatData(const char* target)
{
  std::string text = "x{P},z{P},colour{P,CAT},y{UNUSED},k{UNUSED},rare{UNUSED},v{UNUSED},w{UNUSED}\n";
  const bool continuous = std::string(target) == "v" || std::string(target) == "w";
  const std::string marked = std::string(target) + (continuous ? "{T}" : "{T,CAT}");
  text.replace(text.find(std::string(target) + "{UNUSED}"), strlen(target) + 8, marked);
  for (int i = 0; i < 90; i++)
  {
    const int group = i % 3;
    const double x = 10.0 * group + 3.0 * std::sin(i * 1.3);
    const double z = 100.0 - 40.0 * group + 25.0 * std::cos(i * 0.7);
    const char* colour = StatColours[(i * 7 / 5 + group) % 3];
    char line[240];
    char zText[40] = "";
    if (i % 11 != 5)
      snprintf(zText, sizeof(zText), "%.5f", z);
    const double v = 0.3 * x - 0.02 * (i % 11 == 5 ? 60.0 : z) + (colour[0] == 'g' ? 1.5 : 0.0) +
                     0.4 * std::sin(i * 2.3);
    snprintf(line, sizeof(line), "%.5f,%s,%s,%s,%s,%s,%.5f,%.5f\n", x, zText, colour,
             group == 0 ? "no" : "yes", group == 0 ? "low" : group == 1 ? "mid" : "high",
             i % 11 == 5 ? "none" : group == 0 ? "a" : "b", v, 1.0 / (1.0 + std::exp(-v)));
    text += line;
  }
  return text;
}

inline std::string ExactText(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// One scored row: x, z (the missing code for missing) and colour ("-" for
// an empty text).
struct StatRow
{
  double X;
  double Z;
  std::string Colour;
};

// Rows around and beyond the data, missing x or z, every colour, an
// unknown one and an empty one; `extra` x and z values join the grid.
inline std::vector<StatRow> MakeStatRows(double M, double extraX, double extraZ)
{
  std::vector<StatRow> rows;
  for (double x : {-4.0, 4.9, 12.0, 25.0, extraX, M})
    for (double z : {20.0, 64.0, 130.0, extraZ, M})
      for (const char* c : {"red", "green", "blue", "purple", "-"})
        rows.push_back({x, z, c});
  return rows;
}

// Translates the project's model into `language` (1 C, 2 C++) under
// base, compiles it with a driver that scores every row and prints the
// category probabilities and the prediction, runs it, and compares each
// line with the system's prediction of the row (through the model type's
// registered predictor). Rows the system cannot predict must show the
// missing prediction ("?" or the missing code) and zero probabilities.
// Returns the number of rows predicted; test failures on differences.
// The options of a logistic or discriminant build without validation.
inline void SetClassifierOptions(ProjectClass& p, int missing, int mode, int focus)
{
  p.LogisticValidationMethod = 1;
  p.LdaValidationMethod = 1;
  p.LogisticMissingValues = missing;
  p.LdaMissingValues = missing;
  p.MisclassificationMode = mode;
  p.FocusCategory = focus;
}

class StatTranslationFixture : public TranslationFixture
{
protected:
  // Builds a model of the type on MakeStatData(target) (the file named
  // after `name`) once `configure` has set the project's options; null when
  // no model was built.
  std::unique_ptr<ProjectClass> BuildStatModel(const char* name, const char* target, int type,
                                               const std::function<void(ProjectClass&)>& configure)
  {
    InstallAllModelTypes();
    const std::string path = Folder + "/" + name + ".csv";
    WriteFileText(path, MakeStatData(target));
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "/data/stat.kvx");
    p->ModelType = type;
    p->ProbabilityThreshold = 0.4;
    configure(*p);
    EXPECT_EQ(p->ValidateProjectSettings(true), RESULT_SUCCESS) << name;
    EXPECT_EQ(p->RunAnalysis(), RESULT_SUCCESS) << name;
    if (!p->IsModelBuilt())
      return nullptr;
    return p;
  }

int CompareCompiledWithSystem(ProjectClass& p, void* model, int language, const std::string& base,
                              const std::vector<StatRow>& rows, double tolerance)
{
  p.TranslationMissingChecks = 1;
  p.TranslationPrefix[0] = '\0';
  char message[TranslationMessageSize] = "";
  const bool translated = TranslateModelSource(&p, language, (base + ".c").c_str(), message);
  EXPECT_TRUE(translated) << message;
  if (!translated)
    return 0;
  std::vector<std::string> sources;
  for (const std::string& f : GeneratedFiles(p))
    if (f.compare(0, base.size() + 1, base + ".") == 0 && f.compare(f.size() - 2, 2, ".h") != 0)
      sources.push_back(f);
  VarClass* target = p.TargetVariable;
  const bool categorical = p.TargetIsCategorical;
  const int n = categorical ? target->CategoryCount : 0;
  const std::string m = language == 2 ? "model." : "";
  std::string prints;
  for (int c = 0; c < n; c++)
  {
    char text[160];
    target->GetCategoryText(c, text, sizeof(text), false, false);
    prints += "\t\tprintf(\"%.17g \", " + m + "Prob_" + text + ");\n";
  }
  const std::string stem = base.substr(base.rfind('/') + 1);
  const std::string driver = base + (language == 2 ? "_driver.cpp" : "_driver.c");
  WriteFileText(driver,
                "#include <stdio.h>\n#include <string.h>\n#include \"" + base + ".h\"\n" +
                    (language == 2 ? "static " + stem + "_Class model;\n" : std::string()) +
                    "int main(void) {\n\tdouble vx, vz;\n\tchar vc[160];\n"
                    "\twhile (scanf(\"%lf %lf %159s\", &vx, &vz, vc) == 3) {\n"
                    "\t\t" + m + "x = vx;\n\t\t" + m + "z = vz;\n"
                    "\t\tstrcpy(" + m + "colour, strcmp(vc, \"-\") == 0 ? \"\" : vc);\n"
                    "\t\t" + m + "ScoreRecord();\n" + prints +
                    "\t\tprintf(\"" + (categorical ? "%s" : "%.17g") + "\\n\", " + m +
                    "PredictedValue);\n\t}\n\treturn 0;\n}\n");
  sources.insert(sources.begin(), driver);
  const std::string program = base + "_run";
  if (!Compile(language == 2 ? "g++" : "gcc -x c", "-Wall -O1", sources, program))
    return 0;
  std::string input;
  for (const StatRow& row : rows)
    input += ExactText(row.X) + " " + ExactText(row.Z) + " " + row.Colour + "\n";
  WriteFileText(base + "_rows.txt", input);
  std::string output;
  EXPECT_EQ(RunCommand(program + " < " + base + "_rows.txt", &output), 0) << output;
  std::istringstream lines(output);
  const double M = p.MissingValueCode;
  int predicted = 0;
  for (size_t r = 0; r < rows.size(); r++)
  {
    std::vector<double> expected;
    const double c = SystemPrediction(p, model, rows[r], &expected);
    std::string line;
    if (!std::getline(lines, line))
    {
      ADD_FAILURE() << "no output for row " << r;
      break;
    }
    std::istringstream words(line);
    std::vector<double> found(n);
    for (int k = 0; k < n; k++)
      words >> found[k];
    std::string text;
    words >> text;
    if (c == M)
    {
      // The checks leave the row without a prediction.
      if (categorical)
        EXPECT_EQ(text, "?") << "row " << r << ": " << line;
      else
        EXPECT_EQ(atof(text.c_str()), M) << "row " << r << ": " << line;
      for (int k = 0; k < n; k++)
        EXPECT_EQ(found[k], 0.0) << "row " << r << ": " << line;
      continue;
    }
    predicted++;
    if (!categorical)
    {
      EXPECT_NEAR(atof(text.c_str()), c, tolerance * std::max(1.0, std::fabs(c)))
          << "row " << r << ": " << line;
      continue;
    }
    for (int k = 0; k < n; k++)
      EXPECT_NEAR(found[k], expected[k], tolerance) << "row " << r << ": " << line;
    char name[160];
    target->GetCategoryText(static_cast<int>(c), name, sizeof(name), false, false);
    EXPECT_EQ(text, name) << "row " << r << ": " << line;
  }
  return predicted;
}

// The system's prediction of a row (the missing code when it has none)
// and its category probabilities.
double SystemPrediction(ProjectClass& p, void* model, const StatRow& row,
                        std::vector<double>* probabilities)
{
  const double M = p.MissingValueCode;
  std::vector<double> values(p.ColumnCount, M);
  values[p.FindVariable("x")->Column] = row.X;
  values[p.FindVariable("z")->Column] = row.Z;
  VarClass* colour = p.FindVariable("colour");
  const int category = colour->FindCategory(row.Colour == "-" ? "" : row.Colour.c_str());
  values[colour->Column] = category >= 0 ? category : M;
  probabilities->assign(p.TargetIsCategorical ? p.TargetCategoryCount : 1, 0.0);
  return GetModelRegistration(p.ModelType).Predict(&p, model, values.data(), probabilities->data());
}

// Translates the project's model into SAS under base, runs the code
// through the test evaluator on every row and compares the prediction and
// the category probabilities with the system's. Returns the number of
// rows predicted.
int CompareSasWithSystem(ProjectClass& p, void* model, const std::string& base,
                         const std::vector<StatRow>& rows, double tolerance)
{
  p.TranslationMissingChecks = 1;
  p.TranslationPrefix[0] = '\0';
  char message[TranslationMessageSize] = "";
  const bool translated = TranslateModelSource(&p, 3, (base + ".sas").c_str(), message);
  EXPECT_TRUE(translated) << message;
  if (!translated)
    return 0;
  SasEvaluator sas;
  const bool compiled = sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                                 {ReadFileText(base + ".sas")}));
  EXPECT_TRUE(compiled) << sas.Error();
  if (!compiled)
    return 0;
  VarClass* target = p.TargetVariable;
  const double M = p.MissingValueCode;
  int predicted = 0;
  for (const StatRow& row : rows)
  {
    sas.ClearValues();
    sas.SetNumber("x", row.X == M ? std::nan("") : row.X);
    sas.SetNumber("z", row.Z == M ? std::nan("") : row.Z);
    sas.SetText("colour", row.Colour == "-" ? "" : row.Colour);
    EXPECT_TRUE(sas.Run()) << sas.Error();
    std::vector<double> probabilities;
    const double c = SystemPrediction(p, model, row, &probabilities);
    const std::string where = ExactText(row.X) + " " + ExactText(row.Z) + " " + row.Colour;
    const std::string got = sas.GetText("_PredictedValue_");
    if (c == M)
    {
      EXPECT_TRUE(got == "." || got == "?" || got.empty()) << where << ": " << got;
      continue;
    }
    predicted++;
    if (!p.TargetIsCategorical)
    {
      EXPECT_NEAR(sas.GetNumber("_PredictedValue_"), c, tolerance) << where;
      continue;
    }
    char text[160];
    target->GetCategoryText(static_cast<int>(c), text, sizeof(text), false, false);
    EXPECT_EQ(got, text) << where;
    for (int k = 0; k < target->CategoryCount; k++)
    {
      target->GetCategoryText(k, text, sizeof(text), false, false);
      EXPECT_NEAR(sas.GetNumber(std::string("Prob_") + text), probabilities[k], tolerance)
          << where << " category " << text;
    }
  }
  return predicted;
}
};

} // namespace translate_test
