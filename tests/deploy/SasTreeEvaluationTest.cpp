// Single trees grown on public data, translated to SAS and run through the
// test evaluator on every row, on rows with missing values and on rows with
// an unknown category: the SAS routine must give the system's prediction
// and terminal node for each, with the missing-value checks on (with and
// without the larger-child rule, with a name prefix) and off.
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cmath>

#include "SasEvaluator.h"
#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// Unknown has to be absent from the categories the project learns from File. If it matched one,
// its rows would pass as ordinary rows and the unknown-category path would go untested.
struct DataSet
{
  const char* File;      // in the fixtures folder
  const char* Unknown;   // a value of the categorical predictor the data lack
};


// Cuts at each comma and keeps empty fields, so "5.1,,a" gives "5.1", "" and "a", and field
// positions stay equal to column numbers. Quotes have no special meaning, so a fixture field must
// not contain a comma.
std::vector<std::string> SplitFields(const std::string& line)
{
  std::vector<std::string> fields;
  size_t start = 0;
  while (true)
  {
    size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos)
      return fields;
    start = comma + 1;
  }
}

class SasTreeEvaluation : public TranslationFixture
{
protected:
  void Check(const DataSet& set);

  // The SAS names of the predictors, read from the data dictionary of the
  // header in the project's variable order.
  std::map<VarClass*, std::string> DictionaryNames(const std::string& header)
  {
    std::map<VarClass*, std::string> names;
    VarClass* v = project.Variables;
    size_t at = 0;
    const std::string key = " *    Name = ";
    // Walks the dictionary entries and the predictors in step, pairing them by position alone.
    // Surplus entries end the loop; missing ones leave the map short, which the size check in
    // Check catches.
    while ((at = header.find(key, at)) != std::string::npos)
    {
      at += key.size();
      while (v && !v->IsPredictor())
        v = v->Next;
      if (!v)
        break;
      names[v] = header.substr(at, header.find(',', at) - at);
      v = v->Next;
    }
    return names;
  }
};

// Grows one tree, builds the test rows as text, then translates the same tree once per variant.
// Each row goes both to the SAS evaluator as raw values and to the project's own tree lookup as
// category indexes and numbers, and the two answers are compared.
void SasTreeEvaluation::Check(const DataSet& set)
{
  InstallAllModelTypes();
  {
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s/%s", KAVEX_FIXTURES, set.File);
    project.ModelType = 1;
    project.UseSurrogateSplitters = 1;
    project.AlwaysComputeSurrogates = 1;
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    TreeClass* tree = project.SingleTree;
    // The root's primary split is dereferenced below, and a tree of one node would make the
    // comparison trivial.
    ASSERT_TRUE(tree && tree->Root && tree->Root->IsSplit());

    // Every row of the file, then rows with one predictor missing in turn,
    // with the root's split variables all missing, and with an unknown
    // category.
    std::vector<std::string> lines;
    {
      std::istringstream in(ReadFileText(std::string(KAVEX_FIXTURES) + "/" + set.File));
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line))
        if (!line.empty())
          lines.push_back(line);
    }
    std::vector<VarClass*> predictors;
    VarClass* categorical = nullptr;
    for (VarClass* v = project.Variables; v; v = v->Next)
      if (v->IsPredictor())
      {
        predictors.push_back(v);
        if (v->IsCategorical)
          categorical = v;
      }
    ASSERT_TRUE(categorical);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines)
      rows.push_back(SplitFields(line));
    // Taken before any row is added, so the modulo picks below draw only on unaltered file rows.
    // With 150 file rows, r = 22 picks 154 % 150 = row 4.
    size_t fileRows = rows.size();
    for (size_t r = 0; r < 40; r++)
    {
      // A copy, not a reference: push_back may reallocate rows.
      std::vector<std::string> row = rows[r * 7 % fileRows];
      row[predictors[r % predictors.size()]->Column] = "";
      rows.push_back(row);
    }
    std::vector<VarClass*> rootVariables;
    for (SplitRecord* s : {tree->Root->PrimarySplit()})
      rootVariables.push_back(s->Variable);
    // Blanking the surrogates along with the primary variable leaves the root no splitter with a
    // value, so the rule for missing values must decide.
    for (int i = 0; i < tree->Root->SurrogateCount; i++)
      rootVariables.push_back(tree->Root->Surrogates[i]->Variable);
    for (size_t r = 0; r < 10; r++)
    {
      std::vector<std::string> row = rows[r * 13 % fileRows];
      for (VarClass* v : rootVariables)
        row[v->Column] = "";
      rows.push_back(row);
      row = rows[r * 11 % fileRows];
      row[categorical->Column] = set.Unknown;
      rows.push_back(row);
      // A known category in other letter case is that category.
      row = rows[r * 17 % fileRows];
      std::string& text = row[categorical->Column];
      // Odd r gives upper case and even r lower case with a capital first letter: "red" becomes
      // "RED" or "Red". Numeric categories come through unchanged.
      for (char& c : text)
        c = static_cast<char>(r % 2 ? toupper(c) : tolower(c));
      if (!text.empty())
        text[0] = static_cast<char>(toupper(text[0]));
      rows.push_back(row);
    }

    struct Variant
    {
      bool Check, Larger;
      const char* Prefix;
    };
    // The larger-child rule is paired only with the checks on, since rows with missing values are
    // skipped when they are off.
    for (const Variant& variant : {Variant{true, true, ""}, Variant{true, false, "Z"},
                                   Variant{false, false, ""}})
    {
      SCOPED_TRACE(std::string(variant.Check ? "checked" : "unchecked") +
                   (variant.Larger ? " larger-child" : "") + " prefix '" + variant.Prefix + "'");
      project.TranslationMissingChecks = variant.Check;
      project.MissingToMostProbableGroup = variant.Larger;
      snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "%s", variant.Prefix);
      char message[TranslationMessageSize] = "";
      std::string base = Folder + "/tree";
      ASSERT_TRUE(TranslateModelSas(&project, (base + ".sas").c_str(), message, 0)) << message;
      std::string header = ReadFileText(base + "_Header.sas");
      std::string source = ReadFileText(base + ".sas");
      SasEvaluator sas;
      ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(header, {source}, variant.Prefix)))
          << sas.Error();
      std::map<VarClass*, std::string> names = DictionaryNames(header);
      // Without this, names[v] would quietly insert an empty name for an unpaired predictor.
      ASSERT_EQ(names.size(), predictors.size());
      std::string P = variant.Prefix;

      int checked = 0;
      for (size_t r = 0; r < rows.size(); r++)
      {
        const std::vector<std::string>& row = rows[r];
        // Starts with every column missing, so blanks and unknown categories need no further
        // assignment on the tree's side.
        std::vector<double> values(project.ColumnCount, project.MissingValueCode);
        bool missing = false;
        sas.ClearValues();
        for (VarClass* v : predictors)
        {
          const std::string& text = row[v->Column];
          bool text_ = SourceTranslator::IsTextVariable(v);
          if (text.empty())
          {
            missing = true;
            if (text_)
              sas.SetText(names[v], "");
            else
              sas.SetNumber(names[v], std::nan(""));
            continue;
          }
          if (text_)
            sas.SetText(names[v], text);
          else
            sas.SetNumber(names[v], atof(text.c_str()));
          if (v->IsCategorical)
          {
            // The tree takes the category's index while the SAS code gets the raw value. A
            // negative index means unknown, which is treated as missing.
            int c = v->FindCategory(text.c_str());
            missing = missing || c < 0;
            if (c >= 0)
              values[v->Column] = c;
          }
          else
            values[v->Column] = atof(text.c_str());
        }
        // Code translated without the checks is not expected to agree on rows with missing or
        // unknown values.
        if (missing && !variant.Check)
          continue;
        ASSERT_TRUE(sas.Run()) << "row " << r << ": " << sas.Error();
        EXPECT_TRUE(sas.Notes().empty()) << "row " << r << ": " << sas.Notes()[0];
        GroupClass* group = project.FindTerminalGroupForValues(tree, values.data());
        ASSERT_TRUE(group);
        EXPECT_EQ(sas.GetNumber(P + "_Node_"), group->Number) << "row " << r;
        // Category text must match exactly. A mean may differ by a relative 1e-12, so 150 allows
        // 1.5e-10 and a mean of 0 allows nothing.
        if (project.TargetIsCategorical)
        {
          char expected[160];
          project.TargetVariable->GetCategoryText(group->AssignedCategory, expected,
                                                  sizeof(expected), false, false);
          EXPECT_EQ(sas.GetText(P + "_PredictedValue_"), expected) << "row " << r;
        }
        else
          EXPECT_NEAR(sas.GetNumber(P + "_PredictedValue_"), group->TargetMean,
                      1e-12 * std::fabs(group->TargetMean))
              << "row " << r;
        checked++;
      }
      // Guards against a pass in which most rows were skipped. With the checks on, all rows count:
      // 150 file rows would give 150 + 40 + 30 = 220.
      EXPECT_GE(checked, static_cast<int>(fileRows));
    }
  }
}

TEST_F(SasTreeEvaluation, IrisSpeciesWithANumericCategoricalPredictor)
{
  // The unknown value must parse as a number, because a numeric categorical predictor reaches the
  // evaluator through atof.
  Check({"sas_iris.csv", "0.35"});
}

TEST_F(SasTreeEvaluation, BreastCancerDiagnosisWithATextCategoricalPredictor)
{
  // A text predictor is handed over as it stands, so here the changed letter case really tests
  // category matching.
  Check({"sas_breast_cancer.csv", "giant"});
}

TEST_F(SasTreeEvaluation, DiabetesProgressionRegression)
{
  Check({"sas_diabetes.csv", "3"});
}

} // namespace
