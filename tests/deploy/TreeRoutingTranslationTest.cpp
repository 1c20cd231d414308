// Generated tree code routes every row as the system does: rows lying on a
// cut whose shortest text needs 17 digits (19.1 and 19.3 give the cut
// 19.200000000000003, so a row of 19.2 goes left), and TreeBoost rows that
// stop at an inner group because no split routes them (no surrogates, no
// larger-child rule). Single trees, TreeBoost series and forests are
// translated into C, C++ and the switch form, compiled and run, and into
// SAS for the test evaluator; every row must give the system's prediction.
#include "TranslateTestSupport.h"

#include <cmath>
#include <new>

#include "SasEvaluator.h"
#include "deploy/InstallModelTypes.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "foundation/Config.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// One scored row: a value per predictor, the missing-value code for none.
typedef std::vector<double> Row;

std::string Number(double x)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", x);
  return text;
}

class TreeRoutingTranslation : public TranslationFixture
{
protected:
  // Builds a model of the type on the CSV text (predictors first, target
  // last) with one thread.
  void Build(int modelType, const std::string& data)
  {
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
    WriteFileText(Folder + "/data.csv", data);
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s/data.csv", Folder.c_str());
    project.ModelType = modelType;
    project.TranslationMissingChecks = 1;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    for (const std::string& name : Predictors)
      ASSERT_NE(project.FindVariable(name.c_str()), nullptr) << name;
  }

  void* Model()
  {
    switch (project.ModelType)
    {
    case MODEL_SINGLE_TREE:
      return project.SingleTree;
    case MODEL_TREEBOOST:
      return project.BoostSeries;
    default:
      return project.Forest;
    }
  }

  // The system's prediction of a row: "%.17g" of the value or the category
  // text.
  std::string SystemPrediction(const Row& row)
  {
    std::vector<double> values(project.ColumnCount, project.MissingValueCode);
    for (size_t i = 0; i < Predictors.size(); i++)
      values[project.FindVariable(Predictors[i].c_str())->Column] = row[i];
    std::vector<double> probabilities(8, 0.0);
    const double predicted = GetModelRegistration(project.ModelType)
                                 .Predict(&project, Model(), values.data(), probabilities.data());
    if (!project.TargetIsCategorical)
      return Number(predicted);
    char text[160];
    project.TargetVariable->GetCategoryText(static_cast<int>(predicted), text, sizeof(text), false,
                                            false);
    return text;
  }

  // Translates into form 1 (C), 2 (C++) or 3 (switch form), compiles it
  // with a driver and runs it on the rows: one output line per row.
  std::vector<std::string> RunCompiled(int form, const std::vector<Row>& rows)
  {
    const std::string name = form == 1 ? "c" : form == 2 ? "cpp" : "sw";
    const std::string base = Folder + "/" + name;
    snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "%s_", name.c_str());
    char message[TranslationMessageSize] = "";
    size_t before = GeneratedFiles(project).size();
    bool done = form == 3 ? TranslateModelPhp(&project, (base + ".c").c_str(), message, 0)
                          : TranslateModelSource(&project, form, (base + ".c").c_str(), message);
    EXPECT_TRUE(done) << message;
    if (!done)
      return {};
    std::vector<std::string> sources;
    std::vector<std::string> files = GeneratedFiles(project);
    for (size_t i = before; i < files.size(); i++)
      if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
        sources.push_back(files[i]);

    const std::string p = name + "_";
    const std::string object = form == 2 ? "m." + p : p;
    std::string driver = "#include <stdio.h>\n#include \"" + base + ".h\"\n" +
                         (form == 2 ? "static " + p + "Class m;\n" : "") +
                         "int main(void) {\n\tdouble v[" + std::to_string(Predictors.size()) +
                         "];\n\tfor (;;) {\n";
    for (size_t i = 0; i < Predictors.size(); i++)
      driver += "\t\tif (scanf(\"%lf\", &v[" + std::to_string(i) + "]) != 1) return 0;\n\t\t" +
                object + Predictors[i] + " = v[" + std::to_string(i) + "];\n";
    driver += "\t\t" + object + "ScoreRecord();\n\t\tprintf(" +
              (project.TargetIsCategorical ? "\"%s\\n\"" : "\"%.17g\\n\"") + ", " + object +
              "PredictedValue);\n\t}\n}\n";
    const std::string driverPath = base + (form == 2 ? "_driver.cpp" : "_driver.c");
    WriteFileText(driverPath, driver);
    sources.insert(sources.begin(), driverPath);
    if (!Compile(form == 2 ? "g++" : "gcc -x c", "-Wall -O1", sources, base + "_run"))
      return {};
    std::string input;
    for (const Row& row : rows)
    {
      for (double x : row)
        input += Number(x) + " ";
      input += "\n";
    }
    WriteFileText(base + "_rows.txt", input);
    std::string output;
    EXPECT_EQ(RunCommand(base + "_run < " + base + "_rows.txt", &output), 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
      lines.push_back(line);
    return lines;
  }

  // The SAS translation run through the test evaluator on the rows.
  std::vector<std::string> RunSas(const std::vector<Row>& rows)
  {
    project.TranslationPrefix[0] = '\0';
    const std::string base = Folder + "/model";
    char message[TranslationMessageSize] = "";
    EXPECT_TRUE(TranslateModelSas(&project, (base + ".sas").c_str(), message, 0)) << message;
    SasEvaluator sas;
    EXPECT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                         {ReadFileText(base + ".sas")}, "")))
        << sas.Error();
    std::vector<std::string> lines;
    for (const Row& row : rows)
    {
      sas.ClearValues();
      for (size_t i = 0; i < Predictors.size(); i++)
        sas.SetNumber(Predictors[i],
                      row[i] == project.MissingValueCode ? std::nan("") : row[i]);
      if (!sas.Run())
      {
        ADD_FAILURE() << sas.Error();
        return lines;
      }
      lines.push_back(project.TargetIsCategorical ? sas.GetText("_PredictedValue_")
                                                  : Number(sas.GetNumber("_PredictedValue_")));
    }
    return lines;
  }

  // Every form (C, C++, switch form, and SAS when asked) predicts every row
  // as the system does: category texts equal, values within rounding of
  // the sums.
  void ExpectFormsAgree(const std::vector<Row>& rows, bool sas)
  {
    std::vector<std::string> expected;
    for (const Row& row : rows)
      expected.push_back(SystemPrediction(row));
    for (int form = 1; form <= (sas ? 4 : 3); form++)
    {
      SCOPED_TRACE(form == 1 ? "C" : form == 2 ? "C++" : form == 3 ? "switch form" : "SAS");
      std::vector<std::string> found = form == 4 ? RunSas(rows) : RunCompiled(form, rows);
      ASSERT_EQ(found.size(), rows.size());
      int differing = 0;
      for (size_t r = 0; r < rows.size(); r++)
      {
        bool same = project.TargetIsCategorical
                        ? found[r] == expected[r]
                        : std::fabs(std::stod(found[r]) - std::stod(expected[r])) <=
                              1e-12 * std::fabs(std::stod(expected[r]));
        if (!same && ++differing <= 5)
          ADD_FAILURE() << "row " << r << " (" << Number(rows[r][0]) << "): " << found[r]
                        << ", the system " << expected[r];
      }
      EXPECT_EQ(differing, 0);
    }
  }

  std::vector<std::string> Predictors; // predictor names, in the data's column order
};

// 120 rows of x drawn from six values around 19.2 and a noise predictor z;
// the target steps between x = 19.1 and x = 19.3, so the first cut is their
// midpoint 19.200000000000003.
std::string CutData()
{
  const double xs[] = {18.5, 18.9, 19.1, 19.3, 19.7, 20.1};
  std::string text = "x{P},z{P},y{TARGET}\n";
  for (int i = 0; i < 120; i++)
  {
    const double x = xs[(i * 7) % 6];
    const int z = (i * 13) % 10;
    text += Number(x) + "," + std::to_string(z) + "," +
            std::to_string((x < 19.2 ? 10.0 : 50.0) + (x - 19) + 0.1 * z) + "\n";
  }
  return text;
}

// Rows on the cut and the data's values beside it.
std::vector<Row> CutRows()
{
  const double cut = (19.1 + 19.3) / 2;
  std::vector<Row> rows;
  for (double x : {19.1, 19.3, 19.2, cut, std::nextafter(cut, 0.0), std::nextafter(cut, 99.0),
                   18.9, 19.7})
    for (double z : {0.0, 4.5, 9.0})
      rows.push_back({x, z});
  return rows;
}

TEST_F(TreeRoutingTranslation, RowsOnACutOf17DigitsGoWhereTheSystemSendsThem)
{
  ASSERT_EQ((19.1 + 19.3) / 2, 19.200000000000003);
  ASSERT_NE(std::strtod("19.2", nullptr), 19.200000000000003);
  for (int type : {MODEL_SINGLE_TREE, MODEL_TREEBOOST, MODEL_FOREST})
  {
    SCOPED_TRACE(type == MODEL_SINGLE_TREE ? "single tree" : type == MODEL_TREEBOOST ? "TreeBoost"
                                                                                     : "forest");
    project.~ProjectClass();
    new (&project) ProjectClass();
    snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "/data/demo.kvx");
    Predictors = {"x", "z"};
    project.BoostMaxTrees = 5;
    project.BoostValidationMethod = 1;
    project.BoostRowProportion = 1.0;
    project.ForestTreeCount = 5;
    Build(type, CutData());
    if (type == MODEL_SINGLE_TREE)
    {
      SplitRecord* root = project.SingleTree->Root->PrimarySplit();
      ASSERT_TRUE(root && root->Variable == project.FindVariable("x"));
      ASSERT_EQ(root->CutValue, 19.200000000000003);
    }
    ExpectFormsAgree(CutRows(), true);
  }
}

// 300 rows of four predictors with a tenth of the predictor cells blank.
std::string BlankedData(bool categorical)
{
  std::string text = "x1{P},x2{P},x3{P},x4{P},y{TARGET";
  text += categorical ? ",CAT}\n" : "}\n";
  for (int i = 0; i < 300; i++)
  {
    double x[4] = {static_cast<double>((i * 7) % 31), static_cast<double>((i * 11) % 17) / 4,
                   static_cast<double>((i * 5) % 23) - 10, static_cast<double>((i * 3) % 13)};
    const double score = x[0] / 10 + x[1] - std::fabs(x[2]) / 5 + ((i * 37) % 17 - 8) / 8.0;
    for (int k = 0; k < 4; k++)
    {
      if ((i * 4 + k) % 10 != 3) // every tenth cell blank
        text += Number(x[k]);
      text += ",";
    }
    text += categorical ? (score > 2.5 ? "yes" : "no") : Number(10 * score);
    text += "\n";
  }
  return text;
}

// The data's rows with their blanks as missing values.
std::vector<Row> BlankedRows(ProjectClass& project)
{
  std::vector<Row> rows;
  std::istringstream in(ReadFileText(project.DataFileName));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line))
  {
    Row row;
    size_t start = 0;
    for (int k = 0; k < 4; k++)
    {
      size_t comma = line.find(',', start);
      std::string field = line.substr(start, comma - start);
      row.push_back(field.empty() ? project.MissingValueCode : std::stod(field));
      start = comma + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(TreeRoutingTranslation, TreeBoostRowsStoppingAtAnInnerGroupAddWhatTheSystemAdds)
{
  for (bool categorical : {false, true})
  {
    SCOPED_TRACE(categorical ? "two categories" : "regression");
    project.~ProjectClass();
    new (&project) ProjectClass();
    snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "/data/demo.kvx");
    Predictors = {"x1", "x2", "x3", "x4"};
    project.BoostMaxTrees = 8;
    project.BoostTreeDepth = 3;
    project.BoostValidationMethod = 1;
    project.BoostAutoShrink = 0;
    project.BoostShrinkFactor = 0.3;
    project.UseSurrogateSplitters = 0;
    project.AlwaysComputeSurrogates = 0;
    project.MissingToMostProbableGroup = 0;
    Build(MODEL_TREEBOOST, BlankedData(categorical));
    std::vector<Row> rows = BlankedRows(project);
    ASSERT_EQ(rows.size(), 300u);

    // The fixture shows the case: rows that stop at an inner group.
    int stopping = 0;
    for (const Row& row : rows)
    {
      std::vector<double> values(project.ColumnCount, project.MissingValueCode);
      for (size_t i = 0; i < Predictors.size(); i++)
        values[project.FindVariable(Predictors[i].c_str())->Column] = row[i];
      GroupClass* group = project.FindTerminalGroupForValues(project.BoostSeries->Trees,
                                                             values.data());
      stopping += group && group->IsSplit();
    }
    EXPECT_GT(stopping, 10);
    ExpectFormsAgree(rows, true);
  }
}

} // namespace
