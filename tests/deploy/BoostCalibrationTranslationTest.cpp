// A two-category TreeBoost series of a project that carries probability
// calibration corrections (as a project file may): the generated C and SAS
// pass the first category's probability through the corrections as the
// system's predictor does, so both give its probability and category on
// every row of the breast cancer data. The corrections are large enough to
// move rows to the other category, which the test confirms.
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cmath>
#include <cstdlib>

#include "SasEvaluator.h"
#include "deploy/translate/frame/GeneratedNames.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// The length must stay equal to the CalibrationCount that SetUp stores: the copy there is sized
// from this array, while the count of 10 is written out by hand.
const double Corrections[10] = {0.04, -0.02, 0.11, 0.18, 0.22, -0.25, -0.12, 0.07, -0.03, 0.01};

class BoostCalibrationTranslation : public TranslationFixture
{
protected:
  // One data row in two forms: Values feeds the system's predictor, while Fields gives the
  // generated programs the same inputs as text. The last two members are overwritten by each call
  // of Predict.
  struct Row
  {
    std::vector<double> Values;      // by column, categories as indexes
    std::vector<std::string> Fields; // the file's texts
    double P0;                       // the system's probability of category 0
    int Category;                    // and its category
  };

  // The order matters: the series is grown and scored without corrections, and only then are they
  // installed. The second Predict leaves the corrected answers in Rows, which both tests compare
  // against, and translation comes later still, so the project already carries the corrections. A
  // failed ASSERT here makes Google Test skip the test body.
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallAllModelTypes();
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s/sas_breast_cancer.csv",
             KAVEX_FIXTURES);
    project.ModelType = MODEL_TREEBOOST;
    project.BoostMaxTrees = 6;
    project.BoostTreeDepth = 2;
    project.BoostValidationMethod = 1;
    project.BoostAutoShrink = 0;
    project.BoostShrinkFactor = 0.05;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    // Predict hands over room for just two probabilities, and comparing P0 alone settles the other
    // one only when there are two categories.
    ASSERT_EQ(project.TargetCategoryCount, 2);

    std::istringstream in(ReadFileText(std::string(KAVEX_FIXTURES) + "/sas_breast_cancer.csv"));
    std::string line;
    std::getline(in, line);
    std::vector<Row> plain;
    while (std::getline(in, line))
    {
      if (line.empty())
        continue;
      Row row;
      std::istringstream fields(line);
      std::string field;
      while (std::getline(fields, field, ','))
        row.Fields.push_back(field);
      // Columns that the loop below skips, because they are not predictors, keep the missing value
      // code.
      row.Values.assign(project.ColumnCount, project.MissingValueCode);
      // Column indexes both Fields and Values, so the file's columns must stand in the project's
      // column order.
      for (VarClass* v = project.Variables; v; v = v->Next)
        if (v->IsPredictor())
          row.Values[v->Column] = v->IsCategorical
                                      ? v->FindCategory(row.Fields[v->Column].c_str())
                                      : atof(row.Fields[v->Column].c_str());
      Rows.push_back(row);
    }
    // The system's choices without corrections, then with them.
    std::vector<int> before = Predict();
    // The project holds a bare pointer that the tests still use after SetUp returns, so the block
    // must outlive this function.
    project.CalibrationCorrections = static_cast<double*>(malloc(sizeof(Corrections)));
    ASSERT_NE(project.CalibrationCorrections, nullptr);
    memcpy(project.CalibrationCorrections, Corrections, sizeof(Corrections));
    project.CalibrationCount = 10;
    std::vector<int> after = Predict();
    // Counts rows whose category differs between the two runs: 0 before and 1 after adds one. With
    // no such row, the category comparisons could pass even if the generated code left the
    // corrections out.
    int moved = 0;
    for (size_t r = 0; r < Rows.size(); r++)
      moved += before[r] != after[r];
    EXPECT_GT(moved, 0);
  }

  std::vector<int> Predict()
  {
    std::vector<int> categories;
    for (Row& row : Rows)
    {
      double probabilities[2] = {0, 0};
      row.Category = static_cast<int>(GetModelRegistration(MODEL_TREEBOOST)
                                          .Predict(&project, project.BoostSeries,
                                                   row.Values.data(), probabilities));
      row.P0 = probabilities[0];
      categories.push_back(row.Category);
    }
    return categories;
  }

  // Serves both as the expected category and as the ending of the generated probability's name,
  // Prob_ plus the text of category 0.
  std::string CategoryText(int category)
  {
    char text[160];
    project.TargetVariable->GetCategoryText(category, text, sizeof(text), false, false);
    return text;
  }

  std::vector<Row> Rows;
};

TEST_F(BoostCalibrationTranslation, CompiledCodeCalibratesAsTheSystem)
{
  // The driver casts PredictedValue to long, which needs a numeric target.
  ASSERT_FALSE(SourceTranslator::IsTextVariable(project.TargetVariable));
  project.TranslationMissingChecks = 1;
  char message[TranslationMessageSize] = "";
  const std::string base = Folder + "/boost";
  ASSERT_TRUE(TranslateModelSource(&project, 1, (base + ".c").c_str(), message)) << message;
  std::map<const VarClass*, std::string> names = MakeVariableIdentifiers(&project, "", 1, "");

  // The driver sets every predictor of each row and prints p0 and the
  // category.
  std::string body;
  // The rows are unrolled into straight-line code. Each one assigns every predictor before
  // ScoreRecord, so no input carries over from the row before.
  for (size_t r = 0; r < Rows.size(); r++)
  {
    for (VarClass* v = project.Variables; v; v = v->Next)
    {
      if (!v->IsPredictor())
        continue;
      const std::string& text = Rows[r].Fields[v->Column];
      // Text is copied in as a quoted string; a number is pasted unchanged, so the field must read
      // as a C numeric literal.
      if (SourceTranslator::IsTextVariable(v))
        body += "\tstrcpy(" + names[v] + ", \"" + text + "\");\n";
      else
        body += "\t" + names[v] + " = " + text + ";\n";
    }
    // Seventeen significant digits bring a double back exactly, so printing uses up none of the
    // 1e-12 tolerance.
    body += "\tScoreRecord();\n\tprintf(\"%.17g %ld\\n\", Prob_" + CategoryText(0) +
            ", (long)PredictedValue);\n";
  }
  const std::string driver = Folder + "/driver.c";
  WriteFileText(driver, "#include <stdio.h>\n#include <string.h>\n#include \"" + base +
                            ".h\"\nint main(void) {\n" + body + "\treturn 0;\n}\n");
  std::vector<std::string> sources = {driver};
  for (const std::string& file : GeneratedFiles(project))
    if (file.compare(file.size() - 2, 2, ".h") != 0)
      sources.push_back(file);
  ASSERT_TRUE(Compile("gcc -x c", "-Wall -O1", sources, Folder + "/run"));
  std::string output;
  ASSERT_EQ(RunCommand(Folder + "/run", &output), 0) << output;
  std::istringstream lines(output);
  for (size_t r = 0; r < Rows.size(); r++)
  {
    // If the output ends early, both stay at -1, which no probability can match.
    double p0 = -1;
    long category = -1;
    lines >> p0 >> category;
    EXPECT_NEAR(p0, Rows[r].P0, 1e-12) << "row " << r;
    EXPECT_EQ(std::to_string(category), CategoryText(Rows[r].Category)) << "row " << r;
  }
}

TEST_F(BoostCalibrationTranslation, SasCodeCalibratesAsTheSystem)
{
  project.TranslationMissingChecks = 1;
  char message[TranslationMessageSize] = "";
  const std::string base = Folder + "/boost";
  ASSERT_TRUE(TranslateModelSas(&project, (base + ".sas").c_str(), message, 0)) << message;
  SasEvaluator sas;
  // The program is compiled once, header code and scoring code together, then run again for each
  // row.
  ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                       {ReadFileText(base + ".sas")}, "")))
      << sas.Error();
  // The language number is 3 here, against 1 for C, so that the names match those in the SAS code.
  std::map<const VarClass*, std::string> names = MakeVariableIdentifiers(&project, "", 3, "");
  for (size_t r = 0; r < Rows.size(); r++)
  {
    sas.ClearValues();
    for (VarClass* v = project.Variables; v; v = v->Next)
    {
      if (!v->IsPredictor())
        continue;
      const std::string& text = Rows[r].Fields[v->Column];
      if (SourceTranslator::IsTextVariable(v))
        sas.SetText(names[v], text);
      else
        sas.SetNumber(names[v], atof(text.c_str()));
    }
    ASSERT_TRUE(sas.Run()) << "row " << r << ": " << sas.Error();
    EXPECT_NEAR(sas.GetNumber("Prob_" + CategoryText(0)), Rows[r].P0, 1e-12) << "row " << r;
    // Both sides are compared as numbers, so the category's text must be numeric here too.
    EXPECT_EQ(sas.GetNumber("_PredictedValue_"), atof(CategoryText(Rows[r].Category).c_str()))
        << "row " << r;
  }
}

} // namespace
