// PNN and GRNN networks translated to C and C++: the generated code
// compiles with -Wall -Werror under the sanitizers and gives the system's
// probabilities, categories and values, also for rows with missing values,
// unknown categories, a record far from every point, and sigmas whose
// per-category product is too small for a double. The SAS code of each
// network runs through the test evaluator and predicts as the system too
// (rows with an unseen category left out: SAS has no code for it).
#include "deploy/InstallModelTypes.h"
#include "SasEvaluator.h"
#include "TranslateTestSupport.h"

#include <cmath>

#include "deploy/translate/neural/PnnTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// 90 rows: x and z continuous, colour categorical; y two categories, k
// three, v a continuous value, all noisy functions of the others.
std::string MakeData()
{
  // The rows come from fixed formulas, so each run trains on the same text. Row i = 1 has x = 0.37
  // - 2.5 = -2.13, z = 1.13 and c = 1 (green); s is then about -0.61, which gives y "no", k "mid"
  // and v about 8.16.
  std::string text = "x,z,colour,y,k,v\n";
  const char* colours[] = {"red", "green", "blue"};
  for (int i = 0; i < 90; i++)
  {
    // x stays in [-2.5, 2.5) and z in [0, 3), so the scored x values -3 and 1e6 further down lie
    // outside the training range.
    const double x = std::fmod(i * 0.37, 5.0) - 2.5;
    const double z = std::fmod(i * 1.13, 3.0);
    const int c = (i * 7) % 3;
    const double s = 0.9 * x - 0.7 * z + (c == 1 ? 0.8 : c == 2 ? -0.5 : 0) + 1.5 * std::sin(i * 2.1);
    const char* k = s < -1 ? "low" : (s < 0.8 ? "mid" : "high");
    char line[200];
    snprintf(line, sizeof(line), "%.4f,%.4f,%s,%s,%s,%.4f\n", x, z, colours[c],
             s > 0 ? "yes" : "no", k, 10 + 3 * s);
    text += line;
  }
  return text;
}

// 17 significant digits are enough to read the same double back, so the compiled program scores
// exactly the values that Predict is given.
std::string FormatText(double x)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", x);
  return text;
}

class PnnTranslation : public TranslationFixture
{
};

TEST_F(PnnTranslation, CompiledNetworksGiveTheSystemsPredictions)
{
  InstallAllModelTypes();
  WriteFileText(Folder + "/data.csv", MakeData());
  struct Model
  {
    const char* Name;   // output stem
    const char* Target;
    const char* Other;  // the other target columns, left out
    int SigmaKind;
    int Kernel;
    int Mode;           // misclassification mode
    bool TinySigmas;    // sigmas whose per-category product underflows
  };
  const Model models[] = {{"pnn4", "k", "y v", 4, 1, 1, false},
                          {"pnntiny", "k", "y v", 4, 1, 1, true},
                          {"pnnthr", "y", "k v", 2, 2, 3, false},
                          {"grnn", "v", "y k", 2, 1, 1, false},
                          {"grnnrec", "v", "y k", 1, 2, 1, false}};
  // Marks a missing number both in the rows fed to the compiled program and in the array passed to
  // Predict. The SAS evaluator uses NaN instead, so the value is converted before it goes there.
  const double M = -1e35;
  for (const Model& m : models)
    for (int language = 1; language <= 2; language++)
    {
      SCOPED_TRACE(std::string(m.Name) + (language == 2 ? " C++" : " C"));
      // Each language gets its own project and its own training run; the expected values below
      // come from that same run, so the two passes share no network.
      ProjectClass run;
      snprintf(run.DataFileName, sizeof(run.DataFileName), "%s/data.csv", Folder.c_str());
      snprintf(run.ProjectFileName, sizeof(run.ProjectFileName), "%s/demo.kvx", Folder.c_str());
      run.ModelType = MODEL_PNN_GRNN;
      run.PnnValidationMethod = 1;
      run.PnnSigmaType = m.SigmaKind;
      run.PnnKernel = m.Kernel;
      run.PnnMaxIterations = 5;
      run.PnnSigmaSearchSteps = 6;
      run.MisclassificationMode = m.Mode;
      run.ProbabilityThreshold = 0.4;
      ASSERT_EQ(run.LoadData(false), RESULT_SUCCESS);
      for (VarClass* v = run.Variables; v; v = v->Next)
      {
        // The blanks around both texts make this a whole-word search: with Other "y v" the column
        // y is found as " y " in " y v ", while colour is not found and becomes a predictor.
        if (strcmp(v->Name, m.Target) == 0)
          v->Role = ROLE_TARGET;
        else if ((std::string(" ") + m.Other + " ").find(std::string(" ") + v->Name + " ") !=
                 std::string::npos)
          v->Role = ROLE_UNUSED;
        else
          v->Role = ROLE_PREDICTOR;
        // The targets y and k are made categorical and v stays continuous, which is what splits
        // the models into classification and regression in the checks below.
        if (strcmp(v->Name, "colour") == 0 || (v->Role == ROLE_TARGET && m.Target[0] != 'v'))
          v->IsCategorical = true;
      }
      ASSERT_EQ(run.ValidateProjectSettings(true), RESULT_SUCCESS);
      ASSERT_EQ(run.RunAnalysis(), RESULT_SUCCESS);
      NetworkModel* net = run.Network;
      ASSERT_NE(net, nullptr);
      // The trained values are replaced before both the translation and the calls to Predict, so
      // the two sides work from the same sigmas. Five factors of 1e-70 would already give 1e-350,
      // below the smallest positive double of about 4.9e-324.
      if (m.TinySigmas)
        for (int i = 0; i < net->weightCount; i++)
          net->weights[i] = 1e-70 * (1 + 0.5 * i);
      run.TranslationMissingChecks = 1;
      snprintf(run.TranslationPrefix, sizeof(run.TranslationPrefix), "%s", "");
      char message[TranslationMessageSize] = "";
      // The language number is part of the stem, so pnn4 gives pnn41 for C and pnn42 for C++. The
      // driver relies on this when it names the class pnn42_Class.
      const std::string base = Folder + "/" + m.Name + std::to_string(language);
      ASSERT_TRUE(TranslateModelSource(&run, language, (base + ".c").c_str(), message)) << message;
      std::vector<std::string> sources;
      // Headers are left out because the sources include them. The comparison needs names of at
      // least two characters, as compare throws when the start position lies past the end.
      for (const std::string& f : GeneratedFiles(run))
        if (f.compare(f.size() - 2, 2, ".h") != 0)
          sources.push_back(f);
      VarClass* target = run.TargetVariable;
      // In C++ the inputs and results are members of the driver's object, in C they are globals;
      // this prefix lets one driver text serve both.
      std::string p = language == 2 ? "model." : "";
      const bool categorical = run.TargetIsCategorical;
      std::string prints;
      // The condition also tests categorical, so a regression prints no probabilities. The order
      // of the categories here is the order in which the output is read back below.
      for (int c = 0; categorical && c < target->CategoryCount; c++)
      {
        char text[160];
        target->GetCategoryText(c, text, sizeof(text), false, false);
        prints += "\t\tprintf(\"%.17g \", " + p + "Prob_" + text + ");\n";
      }
      std::string driver = base + (language == 2 ? "_driver.cpp" : "_driver.c");
      // The driver scores one record per input line and stops at the first line without three
      // fields. scanf cannot read an empty word, so "-" stands for the empty colour; the width 159
      // leaves room for the terminating zero in vc.
      WriteFileText(driver,
                    "#include <stdio.h>\n#include <string.h>\n#include \"" + base + ".h\"\n" +
                        (language == 2 ? "static " + std::string(m.Name) + "2_Class model;\n" : std::string()) +
                        "int main(void) {\n\tdouble vx, vz;\n\tchar vc[160];\n"
                        "\twhile (scanf(\"%lf %lf %159s\", &vx, &vz, vc) == 3) {\n"
                        "\t\t" + p + "x = vx;\n\t\t" + p + "z = vz;\n"
                        "\t\tstrcpy(" + p + "colour, strcmp(vc, \"-\") == 0 ? \"\" : vc);\n"
                        "\t\t" + p + "ScoreRecord();\n" + prints +
                        "\t\tprintf(\"" + (categorical ? "%s" : "%.17g") + "\\n\", " + p +
                        "PredictedValue);\n\t}\n\treturn 0;\n}\n");
      sources.insert(sources.begin(), driver);
      const std::string program = base + "_run";
      ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c",
                          "-Wall -O1 -fsanitize=address,undefined", sources, program));

      // Rows in and out of the data's range (1e6: far from every point),
      // missing x or z, every colour, an unknown one and an empty one.
      std::vector<std::vector<double>> rows;
      std::vector<std::string> colours;
      std::string input;
      // The loops give 5 * 3 * 5 = 75 rows. The input text, colours and rows are filled together,
      // so index r means the same record in all three.
      for (double x : {-3.0, -0.4, 1.7, 1e6, M})
        for (double z : {0.2, 2.6, M})
          for (const char* c : {"red", "green", "blue", "purple", "-"})
          {
            input += FormatText(x) + " " + FormatText(z) + " " + c + "\n";
            colours.push_back(c);
            rows.push_back({x, z});
          }
      WriteFileText(base + "_rows.txt", input);
      std::string output;
      ASSERT_EQ(RunCommand(program + " < " + base + "_rows.txt", &output), 0) << output;
      SasEvaluator sas;
      // The SAS text is translated and checked in the C pass alone, once per model. Its header
      // file comes first because the evaluator must see declarations before their use.
      if (language == 1)
      {
        ASSERT_TRUE(TranslateModelSource(&run, 3, (base + ".sas").c_str(), message)) << message;
        ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(
            ReadFileText(base + "_Header.sas"), {ReadFileText(base + ".sas")})))
            << sas.Error();
      }
      std::istringstream lines(output);
      VarClass* colour = run.FindVariable("colour");
      const ModelRegistration& registration = GetModelRegistration(MODEL_PNN_GRNN);
      for (size_t r = 0; r < rows.size(); r++)
      {
        // Columns that are not set below keep the missing marker, so the target cannot leak into
        // the prediction.
        std::vector<double> values(run.ColumnCount, M);
        values[run.FindVariable("x")->Column] = rows[r][0];
        values[run.FindVariable("z")->Column] = rows[r][1];
        // A colour that FindCategory does not know is passed to the system as missing, while the
        // compiled program gets the text "purple" itself. The comparison therefore shows that the
        // generated code treats the two alike.
        const int category = colour->FindCategory(colours[r] == "-" ? "" : colours[r].c_str());
        values[colour->Column] = category >= 0 ? category : M;
        std::vector<double> expected(categorical ? target->CategoryCount : 1, 0.0);
        const double c = registration.Predict(&run, net, values.data(), expected.data());
        ASSERT_NE(c, run.MissingValueCode);
        if (language == 1 && colours[r] != "purple")
        {
          // Clearing has to come before the three inputs are set, since it wipes them along with
          // the results of the previous row.
          sas.ClearValues();
          sas.SetNumber("x", rows[r][0] == M ? std::nan("") : rows[r][0]);
          sas.SetNumber("z", rows[r][1] == M ? std::nan("") : rows[r][1]);
          sas.SetText("colour", colours[r] == "-" ? "?" : colours[r]);
          ASSERT_TRUE(sas.Run()) << sas.Error();
          if (!categorical)
            EXPECT_NEAR(sas.GetNumber("_PredictedValue_"), c, 1e-9 * fabs(c)) << "SAS row " << r;
          else
          {
            char text[160];
            target->GetCategoryText(static_cast<int>(c), text, sizeof(text), false, false);
            EXPECT_EQ(sas.GetText("_PredictedValue_"), text) << "SAS row " << r;
            for (int k = 0; k < target->CategoryCount; k++)
            {
              target->GetCategoryText(k, text, sizeof(text), false, false);
              // The tolerance is relative, with 1e-300 added so that an expected probability of
              // zero still accepts a vanishingly small result such as 1e-310.
              EXPECT_NEAR(sas.GetNumber(std::string("Prob_") + text), expected[k],
                          1e-9 * fabs(expected[k]) + 1e-300)
                  << "SAS row " << r;
            }
          }
        }
        // The program writes one line per record in input order, so a missing line here means that
        // it stopped early.
        std::string line;
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
        std::istringstream words(line);
        if (!categorical)
        {
          EXPECT_NEAR(atof(line.c_str()), c, 1e-9 * fabs(c)) << "row " << r << ": " << line;
          continue;
        }
        for (int k = 0; k < target->CategoryCount; k++)
        {
          double found = 0;
          words >> found;
          EXPECT_NEAR(found, expected[k], 1e-9 * fabs(expected[k]) + 1e-300)
              << "row " << r << ": " << line;
        }
        // The predicted category follows the probabilities as one word, which works because none
        // of the category names contains a blank.
        std::string predicted;
        words >> predicted;
        char text[160];
        target->GetCategoryText(static_cast<int>(c), text, sizeof(text), false, false);
        EXPECT_EQ(predicted, text) << "row " << r << ": " << line;
      }
    }
}

} // namespace
