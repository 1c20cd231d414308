// A forest built by an analysis is translated through its registration:
// C with every tree a routine of its own and the vote threshold written
// in full, the switch form and SAS (also run through the test evaluator); a project without a forest gets the
// message and no file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "foundation/Config.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestPrediction.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "tests/deploy/SasEvaluator.h"
#include "tests/deploy/TranslateTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

using translate_test::ReadFileText;
using translate_test::WriteFileText;

// Checks generated scoring code against the forest it came from. The free-standing tests look at
// the text of the translations, at the refusals and at stored golden files. The fixture tests go
// further: MakeRows writes a training CSV and keeps the same rows in memory, CompareForms trains
// on the file, builds each translation into a program and holds its output, row by row, against
// SystemPrediction. SAS goes through an evaluator instead of a compiler. Wherever a forest is
// trained the order is the same: install the model types, set up the project, validate, run the
// analysis, then translate.
TEST(ForestTranslation, BuiltForestTranslatesInEveryForm)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  ScratchFolder folder;
  std::string data = ReadFileText(KAVEX_SOURCE_DIR "/examples/iris.csv");
  // The length passed is the index of the first newline, so the header text is swapped while the
  // newline and the data rows stay.
  data.replace(0, data.find('\n'),
               "sepal_length{P},sepal_width{P},petal_length{P},petal_width{P},species{T,CAT}");
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           folder.WriteFile("iris.csv", data).c_str());
  project.ModelType = MODEL_FOREST;
  project.ForestTreeCount = 7;
  project.MisclassificationMode = 3;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_NE(project.Forest, nullptr);

  char message[TranslationMessageSize] = "";
  ASSERT_TRUE(TranslateModelC(&project, folder.Path("forest.c").c_str(), message, 0)) << message;
  std::string source = ReadFileText(folder.Path("forest.c"));
  // Together these two checks pin the highest tree number to 7, the ForestTreeCount set above.
  EXPECT_NE(source.find("EvaluateTree_7()"), std::string::npos);
  EXPECT_EQ(source.find("EvaluateTree_8()"), std::string::npos);
  // The test sets no ForestMaxLevels, so the depth of 50 comes from the project's own settings,
  // and a changed default would show up here.
  EXPECT_NE(source.find(" *  Number of trees in the forest: 7\n *  Maximum tree depth: 50\n"), std::string::npos)
      << source.substr(0, 2000);
  ASSERT_TRUE(TranslateModelPhp(&project, folder.Path("forest.php").c_str(), message, 0)) << message;
  ASSERT_TRUE(TranslateModelSas(&project, folder.Path("forest.sas").c_str(), message, 0)) << message;

  // Only the model type is set and no analysis runs, so there is no forest to translate.
  ProjectClass empty;
  empty.ModelType = MODEL_FOREST;
  // Cleared because the buffer was shared with the earlier calls; otherwise old text could satisfy
  // the check that this call explains its refusal.
  message[0] = '\0';
  EXPECT_FALSE(TranslateModelC(&empty, folder.Path("none.c").c_str(), message, 0));
  EXPECT_STRNE(message, "");
  EXPECT_EQ(ReadFileText(folder.Path("none.c")), "");

  // A function tree is translated into no language: SAS says so as C does.
  ProjectClass functionTree;
  functionTree.ModelType = MODEL_FUNCTION_TREE;
  // A tree is attached so that the refusal concerns the model type and not an absent model.
  functionTree.SingleTree = new TreeClass(&functionTree, nullptr);
  message[0] = '\0';
  EXPECT_FALSE(TranslateModelSas(&functionTree, folder.Path("function.sas").c_str(), message, 0));
  EXPECT_STREQ(message, "This model type cannot be translated to SAS.");
  EXPECT_EQ(ReadFileText(folder.Path("function.sas")), "");
}

namespace
{

// A forest built by an analysis on generated rows with missing values,
// translated into every form, compiled and run on its rows and on rows
// with unknown categories: the generated programs predict as the system.
class BuiltForestTranslation : public translate_test::TranslationFixture
{
protected:
  // Marks a missing number in the rows, in the value vector and, printed as a plain number, in the
  // input of the compiled programs. The CSV uses an empty field instead, and the SAS evaluator
  // gets NaN.
  const double M = DefaultMissingValueCode;

  // The rows: x, colour ("-" when empty), n.
  struct Row
  {
    double X;
    // The dash is needed because scanf's %s skips white space and could not read an empty colour
    // as a field of its own.
    std::string Colour;
    double N;
  };

  std::vector<Row> MakeRows(bool categorical)
  {
    const char* colours[] = {"red", "green", "blue"};
    std::string data = "x{P},colour{P,CHARACTER},n{P}," +
                       std::string(categorical ? "class{T,CHARACTER}" : "y{T}") + "\n";
    std::vector<Row> rows;
    for (int i = 0; i < 150; i++)
    {
      // For i = 3 this gives x 2.1, colour red (15 % 3 = 0) and n 21, so the signal is 2.1 + 3 +
      // 4.2 = 9.3 and the class is "hi".
      Row row = {(i % 17) * 0.7, colours[(i * 5) % 3], static_cast<double>((i * 7) % 23)};
      double signal = row.X + (row.Colour == "red" ? 3 : 0) + row.N / 5;
      // Values are blanked only after the signal is computed, so the target still reflects what
      // was removed: row 3 stays "hi" though its x is empty. Row 135 meets both conditions and
      // loses x and colour together.
      if (i % 11 == 3)
        row.X = M;
      if (i % 13 == 5)
        row.Colour = "-";
      char line[200];
      std::string target = categorical ? (signal > 8 ? "hi" : "lo") : std::to_string(signal);
      // The CSV gets six decimals while the returned row keeps the full double. Both sides of the
      // later comparison score the returned row, so this rounding touches training only.
      std::string x = row.X == M ? "" : std::to_string(row.X);
      snprintf(line, sizeof(line), "%s,%s,%g,%s\n", x.c_str(),
               row.Colour == "-" ? "" : row.Colour.c_str(), row.N, target.c_str());
      data += line;
      rows.push_back(row);
    }
    // CompareForms puts this same path into DataFileName. The file is written before the two extra
    // rows are appended, which keeps them out of training.
    WriteFileText(Folder + "/data.csv", data);
    // Rows the data never had: an unknown colour, everything missing.
    rows.push_back({1.4, "purple", 4});
    rows.push_back({M, "-", M});
    return rows;
  }

  // The system's prediction of a row: the value or category text.
  std::string SystemPrediction(const Row& row)
  {
    // Needs a finished analysis, since it reads the columns, categories and forest of the project.
    // The vector is indexed by each variable's Column, and whatever is not filled below, the
    // target included, stays missing.
    std::vector<double> values(project.ColumnCount, M);
    VarClass* colour = project.FindVariable("colour");
    values[project.FindVariable("x")->Column] = row.X;
    values[project.FindVariable("n")->Column] = row.N;
    // A lookup below zero is scored as missing. The generated programs receive the colour as text,
    // so they have to deal with an unknown category such as "purple" themselves.
    int c = row.Colour == "-" ? -1 : colour->FindCategory(row.Colour.c_str());
    values[colour->Column] = c >= 0 ? c : M;
    char text[160];
    if (!project.TargetIsCategorical)
    {
      // Seventeen significant digits let std::stod recover exactly the same double from the text.
      snprintf(text, sizeof(text), "%.17g", PredictForestValue(&project, project.Forest, values.data()));
      return text;
    }
    int k = (int)PredictForestCategory(&project, project.Forest, values.data(), nullptr, nullptr);
    project.TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
    return text;
  }

  // threshold: a two-category forest decided by the first category's vote
  // share against a probability threshold.
  void CompareForms(bool categorical, bool threshold = false)
  {
    // A failed ASSERT returns from this function only, so the tests make it their last statement.
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
    std::vector<Row> rows = MakeRows(categorical);
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s/data.csv", Folder.c_str());
    project.ModelType = MODEL_FOREST;
    project.ForestTreeCount = 4;
    project.ForestMinNodeToSplit = 6;
    if (threshold)
    {
      // With one vote per tree, four trees give shares of 0, 0.25, 0.5, 0.75 or 1, so a threshold
      // of 0.3 falls between one vote and two.
      project.MisclassificationMode = 4;
      project.ProbabilityThreshold = 0.3;
    }
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ASSERT_NE(project.Forest, nullptr);
    std::string input;
    for (const Row& row : rows)
    {
      char line[200];
      // Each row becomes three fields separated by blanks, the layout the driver's scanf expects,
      // with enough digits to keep the doubles exact.
      snprintf(line, sizeof(line), "%.17g %s %.17g\n", row.X, row.Colour.c_str(), row.N);
      input += line;
    }
    WriteFileText(Folder + "/rows.txt", input);
    // Name serves as file stem and as identifier prefix, so it must be unique in the shared folder
    // and valid at the start of a C name.
    struct Form
    {
      const char* Name;
      int Language;     // 1 C, 2 C++, 3 switch form
      bool Multiple;    // numbered files
    } forms[] = {{"c1", 1, false}, {"c2", 1, true}, {"cpp1", 2, false}, {"cpp2", 2, true},
                 {"sw1", 3, false}, {"sw2", 3, true}};
    for (const Form& form : forms)
    {
      SCOPED_TRACE(form.Name);
      project.TranslationMultipleFiles = form.Multiple;
      // The limit is small enough that four trees spill into more than one source, which the check
      // on sources.size() requires of the numbered forms.
      project.TranslationMaxFileKb = 1;
      snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "%s_", form.Name);
      std::string base = Folder + "/" + form.Name;
      char message[TranslationMessageSize] = "";
      // The project's file list grows from form to form. Entries from this index on are taken as
      // the current form's files, which relies on new names being added at the end.
      size_t before = translate_test::GeneratedFiles(project).size();
      // The comma expression sets the language before TranslateModelC runs. The switch form leaves
      // TranslationLanguage as the preceding C++ form set it.
      bool done = form.Language == 3
                      ? TranslateModelPhp(&project, (base + ".c").c_str(), message, 0)
                      : (project.TranslationLanguage = form.Language,
                         TranslateModelC(&project, (base + (form.Language == 2 ? ".cpp" : ".c")).c_str(),
                                         message, 0));
      ASSERT_TRUE(done) << message;
      std::vector<std::string> sources;
      std::vector<std::string> files = translate_test::GeneratedFiles(project);
      // Headers are left out because the driver includes them; only sources go to the compiler.
      for (size_t i = before; i < files.size(); i++)
        if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
          sources.push_back(files[i]);
      if (form.Multiple)
      {
        EXPECT_GT(sources.size(), 1u);
      }
      std::string p = std::string(form.Name) + "_";
      // For "c1" the input x is the global c1_x; for "cpp1" it is the member m.cpp1_x of the
      // object the driver declares.
      std::string object = form.Language == 2 ? "m." + p : p;
      bool text = form.Language == 3 || project.TargetVariable->IsCharacter;
      // The printf format must match the type of PredictedValue: a double for regression,
      // otherwise text or a long.
      std::string print = !categorical ? "printf(\"%.17g\\n\", " + object + "PredictedValue);"
                          : text ? "printf(\"%s\\n\", " + object + "PredictedValue);"
                                 : "printf(\"%ld\\n\", " + object + "PredictedValue);";
      // The driver assigns the inputs, calls ScoreRecord and prints one line per record, so output
      // line r belongs to rows[r]. It turns the dash back into an empty string.
      std::string driver =
          "#include <stdio.h>\n#include <string.h>\n#include \"" + base + ".h\"\n" +
          (form.Language == 2 ? "static " + p + "Class m;\n" : "") +
          "int main(void) {\n\tdouble x, n;\n\tchar text[160];\n"
          "\twhile (scanf(\"%lf %159s %lf\", &x, text, &n) == 3) {\n"
          "\t\t" + object + "x = x;\n\t\t" + object + "n = n;\n"
          "\t\tstrcpy(" + object + "colour, strcmp(text, \"-\") == 0 ? \"\" : text);\n"
          "\t\t" + object + "ScoreRecord();\n\t\t" + print + "\n\t}\n\treturn 0;\n}\n";
      std::string driverPath = base + (form.Language == 2 ? "_driver.cpp" : "_driver.c");
      WriteFileText(driverPath, driver);
      sources.insert(sources.begin(), driverPath);
      // With recovery switched off, a sanitizer finding ends the program with a nonzero status,
      // which the exit check below turns into a test failure.
      ASSERT_TRUE(Compile(form.Language == 2 ? "g++" : "gcc -x c",
                          "-Wall -O1 -fsanitize=address,undefined -fno-sanitize-recover=all",
                          sources, base + "_run"));
      std::string output;
      ASSERT_EQ(translate_test::RunCommand(base + "_run < " + Folder + "/rows.txt", &output), 0)
          << output;
      std::istringstream lines(output);
      std::string line;
      for (size_t r = 0; r < rows.size(); r++)
      {
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << r;
        std::string expected = SystemPrediction(rows[r]);
        if (categorical)
        {
          EXPECT_EQ(line, expected) << "row " << r;
        }
        else
        {
          // The tolerance is relative: an expected 8 allows a difference of 8e-9, and an expected
          // 0 allows none.
          EXPECT_NEAR(std::stod(line), std::stod(expected), 1e-9 * fabs(std::stod(expected)))
              << "row " << r;
        }
      }
    }

    // SAS, run through the test evaluator on the same rows.
    SCOPED_TRACE("sas");
    // Undoes what the last form, sw2, left in the project, so the SAS variables carry no prefix
    // and the code is in one file.
    project.TranslationMultipleFiles = 0;
    project.TranslationPrefix[0] = 0;
    const std::string base = Folder + "/forest";
    char message[TranslationMessageSize] = "";
    ASSERT_TRUE(TranslateModelSas(&project, (base + ".sas").c_str(), message, 0)) << message;
    SasEvaluator sas;
    ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(
        translate_test::ReadFileText(base + "_Header.sas"),
        {translate_test::ReadFileText(base + ".sas")}, "")))
        << sas.Error();
    for (size_t r = 0; r < rows.size(); r++)
    {
      const Row& row = rows[r];
      // Clears the previous row's values so that none can carry over into this one.
      sas.ClearValues();
      sas.SetNumber("x", row.X == M ? std::nan("") : row.X);
      sas.SetNumber("n", row.N == M ? std::nan("") : row.N);
      sas.SetText("colour", row.Colour == "-" ? "" : row.Colour);
      ASSERT_TRUE(sas.Run()) << "row " << r << ": " << sas.Error();
      std::string expected = SystemPrediction(row);
      if (categorical)
      {
        EXPECT_EQ(sas.GetText("_PredictedValue_"), expected) << "row " << r;
      }
      else
      {
        EXPECT_NEAR(sas.GetNumber("_PredictedValue_"), std::stod(expected),
                    1e-9 * fabs(std::stod(expected)))
            << "row " << r;
      }
    }
  }
};

} // namespace

// GoogleTest builds a new fixture object for each test, so project settings made in one do not
// reach the next.
TEST_F(BuiltForestTranslation, ClassificationFormsPredictAsTheSystem)
{
  CompareForms(true);
}

// Uses the same rows and classes as the classification test; only the decision rule differs.
TEST_F(BuiltForestTranslation, ThresholdFormsPredictAsTheSystem)
{
  CompareForms(true, true);
}

TEST_F(BuiltForestTranslation, RegressionFormsPredictAsTheSystem)
{
  CompareForms(false);
}

// SAS of a small forest (two trees of at most three levels on the iris
// data, every category voted), checked by hand against the trees.
TEST(ForestTranslation, SasOfASmallForestMatchesItsReviewedGoldenFile)
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 1;
  ScratchFolder folder;
  std::string data = ReadFileText(KAVEX_SOURCE_DIR "/examples/iris.csv");
  data.replace(0, data.find('\n'),
               "sepal_length{P},sepal_width{P},petal_length{P},petal_width{P},species{T,CAT}");
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           folder.WriteFile("iris.csv", data).c_str());
  // A constant path, so that any mention of it in the generated text is the same on every run.
  snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "/data/iris-forest.kvx");
  project.ModelType = MODEL_FOREST;
  project.ForestTreeCount = 2;
  project.ForestMaxLevels = 3;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  // The golden comparison holds only if the analysis grows the same two trees on every run.
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  char message[TranslationMessageSize] = "";
  ASSERT_TRUE(TranslateModelSas(&project, folder.Path("forest.sas").c_str(), message, 0)) << message;
  for (const char* suffix : {".sas", "_Header.sas"})
  {
    std::string generated = ReadFileText(folder.Path(std::string("forest") + suffix));
    const std::string date = " *  Creation date: ";
    // The replacement begins with the text searched for, so the search must resume one character
    // further on or it would find the same line forever.
    for (size_t at = generated.find(date); at != std::string::npos; at = generated.find(date, at + 1))
      generated.replace(at, generated.find('\n', at) - at, date + "(masked)");
    std::string golden = std::string(KAVEX_FIXTURES) + "/forest" + suffix;
    // Setting the variable to any value, even an empty one, rewrites the golden file. The
    // comparison then reads back what was just written, so such a run says nothing about whether
    // the SAS is right.
    if (getenv("KAVEX_UPDATE_GOLDEN"))
      WriteFileText(golden, generated);
    EXPECT_EQ(generated, ReadFileText(golden)) << golden;
  }
}
