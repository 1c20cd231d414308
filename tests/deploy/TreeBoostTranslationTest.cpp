// TreeBoost series translated into C and C++ in the goto form (in one file
// and spread over many) and into C in the switch form, compiled with
// -Wall -Werror and run on rows with missing values and unknown
// categories: a regression, two categories and three, each predicting as
// the system's row predictor does.
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cmath>
#include <map>

#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeModels.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// A row picks its texts from these by index, so any text not listed here, such as the "fax" scored
// later, is a category the built model never saw.
const char* const Regions[] = {"north", "south", "east", "west", "centre"};
const char* const Channels[] = {"web", "shop", "phone", "mail"};

// 200 rows of two categorical and two numeric predictors (age missing in
// every eleventh row) and a target of the kind asked: "value", "two" or
// "three".
std::string MakeData(const std::string& kind)
{
  std::string text = "Region{P,CAT},Channel{P,CAT},Age{P},Income{P},Target{TARGET";
  text += kind == "value" ? "}\n" : ",CAT}\n";
  for (int i = 0; i < 200; i++)
  {
    // The channel moves on once per five rows, so 20 rows in a row hold each region and channel
    // pair once and the 200 rows hold each pair ten times.
    const int r = i % 5, c = (i / 5) % 4;
    const int age = 20 + (i * 7) % 50;
    // Income follows the age even in rows whose age is left blank, so it can stand in for the age
    // as a surrogate splitter.
    const int income = age * 1000 + r * 300 + (i * 13) % 900;
    text += std::string(Regions[r]) + "," + Channels[c] + ",";
    if (i % 11 != 5)
      text += std::to_string(age);
    text += "," + std::to_string(income) + ",";
    // The score uses the true age, blank or not. Row 0 has north, web and age 20: 1.0 + 0.8 - 1.25
    // - 0.8 = -0.25, which gives the value 92.5, "no" of the two categories and "mid" of the
    // three.
    const double score = (r == 0 || r == 2 ? 1.0 : -0.5) + (c == 0 ? 0.8 : 0.0) +
                         (age - 45) / 20.0 + ((i * 37) % 17 - 8) / 10.0;
    if (kind == "value")
      text += std::to_string(100 + 30 * score);
    else if (kind == "two")
      text += score > 0.3 ? "yes" : "no";
    else
      text += score > 1.0 ? "high" : (score > -0.5 ? "mid" : "low");
    text += "\n";
  }
  return text;
}

std::string FormatText(double value)
{
  // 17 significant digits bring a double back unchanged when it is read again, which the
  // missing-value code needs, as it is compared for equality.
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// Builds a series of the kind's data in the folder: trees of the depth,
// surrogate splits when asked, a fixed shrinkage when given (else auto).
int BuildSeries(ProjectClass& p, const std::string& folder, const std::string& kind, int trees,
                int depth, bool surrogates, double shrinkage)
{
  snprintf(p.ProjectFileName, sizeof(p.ProjectFileName), "/data/demo.kvx");
  WriteFileText(folder + "/" + kind + ".csv", MakeData(kind));
  snprintf(p.DataFileName, sizeof(p.DataFileName), "%s/%s.csv", folder.c_str(), kind.c_str());
  p.ModelType = MODEL_TREEBOOST;
  p.BoostMaxTrees = trees;
  p.BoostTreeDepth = depth;
  p.BoostValidationMethod = 1;
  p.BoostMinNodeToSplit = 6;
  p.TreeMinRowsInNode = 2;
  if (surrogates)
    p.UseSurrogateSplitters = p.AlwaysComputeSurrogates = 1;
  // Zero or a negative shrinkage leaves the choice to the automatic rule; a positive one turns
  // that rule off and sets the factor.
  p.BoostAutoShrink = shrinkage <= 0.0;
  if (shrinkage > 0.0)
    p.BoostShrinkFactor = shrinkage;
  // All settings must stand before this call. The analysis runs only if they validate; otherwise
  // the validation's own code is returned.
  int result = p.ValidateProjectSettings(true);
  return result == RESULT_SUCCESS ? p.RunAnalysis() : result;
}

class TreeBoostTranslation : public TranslationFixture
{
protected:
  struct Variant
  {
    std::string Name;  // output stem and name prefix + "_"
    bool Switch;       // switch form (C), else goto form
    int Language;      // 1 C, 2 C++
    bool Split;        // spread over numbered source files
    bool Check;        // missing-value checks
  };
};

TEST_F(TreeBoostTranslation, CompiledSeriesPredictAsTheSystem)
{
  // Prediction below goes through the model registrations, so they must be filled before the first
  // series is used.
  InstallAllModelTypes();
  for (const std::string kind : {"value", "two", "three"})
  {
    SCOPED_TRACE(kind);
    ProjectClass p;
    ASSERT_EQ(BuildSeries(p, Folder, kind, 6, 3, true, 0.0), RESULT_SUCCESS);
    ASSERT_NE(p.BoostSeries, nullptr);
    // Three categories take one series each, while a regression and a two-category target need a
    // single one.
    EXPECT_EQ(CountSeries(p.BoostSeries), kind == "three" ? 3 : 1);
    VarClass* region = p.FindVariable("Region");
    VarClass* channel = p.FindVariable("Channel");
    VarClass* age = p.FindVariable("Age");
    VarClass* income = p.FindVariable("Income");
    ASSERT_TRUE(region && channel && age && income);

    struct Row
    {
      std::string Region, Channel;  // "-" for an empty text
      double Age, Income;
      // Set when any predictor is missing or unknown; variants without missing-value checks are
      // not compared on such rows.
      bool Missing;
    };
    const double M = p.MissingValueCode;
    std::vector<Row> rows;
    // The loops give 4 * 4 * 4 * 2 = 128 rows, of which only 3 * 2 * 3 = 18 are complete: a known
    // region and channel, an age and an income.
    for (const char* r : {"north", "east", "west", "-"})
      for (const char* c : {"web", "phone", "fax", "-"})
        for (double a : {25.0, 52.0, 68.0, M})
          for (bool withIncome : {true, false})
          {
            // A missing age must not enter the product, so such a row gets a fixed income of
            // 30000; an age of 25 gives 25150.
            double money = withIncome ? (a == M ? 30000 : a * 1000 + 150) : M;
            bool unknown = std::string(r) == "-" || std::string(c) == "-" || std::string(c) == "fax";
            rows.push_back({r, c, a, money, unknown || a == M || money == M});
          }
    // The text form keeps one row per line and "-" for an empty text, since scanf's %s skips
    // blanks and would take the next field instead.
    std::string input;
    for (const Row& row : rows)
      input += row.Region + " " + row.Channel + " " + FormatText(row.Age) + " " +
               FormatText(row.Income) + "\n";
    WriteFileText(Folder + "/rows.txt", input);

    std::vector<Variant> variants = {
        {"", false, 1, false, true}, {"", false, 1, true, true}, {"", false, 1, false, false},
        {"", false, 2, false, true}, {"", true, 1, false, true}, {"", true, 1, true, true},
    };
    // Names such as v0 to v5 need to differ only within a kind, because sources and outputs are
    // gathered anew for each one.
    for (size_t i = 0; i < variants.size(); i++)
      variants[i].Name = kind.substr(0, 1) + std::to_string(i);

    std::map<std::string, std::vector<std::string>> outputs;
    for (int language = 1; language <= 2; language++)
    {
      std::vector<std::string> sources;
      std::string includes, objects, body;
      for (const Variant& v : variants)
      {
        if (v.Language != language)
          continue;
        p.TranslationMissingChecks = v.Check;
        p.TranslationMultipleFiles = v.Split;
        // The small limit makes even six shallow trees spill over into further source files.
        p.TranslationMaxFileKb = 3;
        // Variants of one language are linked into one program, so each needs its own prefix to
        // keep their global names apart.
        snprintf(p.TranslationPrefix, sizeof(p.TranslationPrefix), "%s_", v.Name.c_str());
        char message[TranslationMessageSize] = "";
        // The project's list of generated files grows with each translation; its size beforehand
        // marks where this variant's files start.
        size_t before = GeneratedFiles(p).size();
        std::string base = Folder + "/" + v.Name;
        ASSERT_TRUE(v.Switch ? TranslateModelPhp(&p, (base + ".c").c_str(), message, 0)
                             : TranslateModelSource(&p, v.Language, (base + ".c").c_str(), message))
            << message;
        std::vector<std::string> files = GeneratedFiles(p);
        if (v.Split)
        {
          // In the goto form a header, an internal header and one numbered source make three
          // files, so a fourth shows that the code was really split.
          EXPECT_GT(files.size() - before, 3u) << v.Name;
        }
        for (size_t i = before; i < files.size(); i++)
          if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
            sources.push_back(files[i]);
        includes += "#include \"" + base + ".h\"\n";
        std::string q = v.Name + "_";
        // C++ variables are members of a generated class. For v3 the driver declares an object
        // m_v3 and reaches the age as m_v3.v3_Age, where C uses the plain prefixed name.
        if (language == 2)
        {
          objects += "static " + v.Name + "_Class m_" + v.Name + ";\n";
          q = "m_" + v.Name + "." + q;
        }
        body += "\t\t" + q + "Age = a;\n\t\t" + q + "Income = m;\n\t\tstrcpy(" + q +
                "Region, region);\n\t\tstrcpy(" + q + "Channel, channel);\n\t\t" + q +
                "ScoreRecord();\n";
        // Each line starts with the variant's name, as all variants score a row before the next is
        // read and their lines interleave.
        body += kind == "value"
                    ? "\t\tprintf(\"" + v.Name + " %.17g\\n\", " + q + "PredictedValue);\n"
                    : "\t\tprintf(\"" + v.Name + " %s\\n\", " + q + "PredictedValue);\n";
      }
      std::string driver = Folder + "/" + kind + (language == 2 ? "_driver.cpp" : "_driver.c");
      // The driver stops at the first line without four fields and turns "-" back into an empty
      // text before scoring.
      WriteFileText(driver, "#include <stdio.h>\n#include <string.h>\n" + includes + objects +
                                "int main(void) {\n\tdouble a, m;\n\tchar text[160], other[160];\n"
                                "\twhile (scanf(\"%159s %159s %lf %lf\", text, other, &a, &m) == 4) {\n"
                                "\t\tconst char *region = strcmp(text, \"-\") == 0 ? \"\" : text;\n"
                                "\t\tconst char *channel = strcmp(other, \"-\") == 0 ? \"\" : other;\n" +
                                body + "\t}\n\treturn 0;\n}\n");
      sources.insert(sources.begin(), driver);
      std::string program = Folder + "/" + kind + (language == 2 ? "_run_cpp" : "_run_c");
      ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c", "-Wall -O1", sources, program));
      std::string output;
      ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
      std::istringstream lines(output);
      std::string line;
      // Cutting at the first space only keeps a category text whole; lines of one variant stay in
      // row order, so the index matches the row's.
      while (std::getline(lines, line))
        outputs[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
    }

    for (const Variant& v : variants)
    {
      SCOPED_TRACE(v.Name + (v.Switch ? " switch" : " goto") + (v.Language == 2 ? " C++" : " C") +
                   (v.Split ? " split" : "") + (v.Check ? " checked" : ""));
      // A driver that stopped early would leave too few lines, and the lookup by row number below
      // would run past the end.
      ASSERT_EQ(outputs[v.Name].size(), rows.size());
      for (size_t r = 0; r < rows.size(); r++)
      {
        const Row& row = rows[r];
        if (!v.Check && row.Missing)
          continue;
        // Columns start as missing, so the target and anything not set below count as missing for
        // the predictor.
        std::vector<double> values(p.ColumnCount, M);
        int category = region->FindCategory(row.Region.c_str());
        // A text that is no known category has a negative index and is passed as missing, which is
        // how "fax" and the empty text reach the system's predictor.
        values[region->Column] = category >= 0 ? category : M;
        category = channel->FindCategory(row.Channel.c_str());
        values[channel->Column] = category >= 0 ? category : M;
        values[age->Column] = row.Age;
        values[income->Column] = row.Income;
        std::vector<double> probabilities(4, 0.0);
        const double expected = GetModelRegistration(MODEL_TREEBOOST)
                                    .Predict(&p, p.BoostSeries, values.data(),
                                             probabilities.data());
        const std::string& found = outputs[v.Name][r];
        if (kind == "value")
        {
          // The tolerance is relative, allowing for rounding in the sums. Targets lie between
          // about 23 and 214, so the expected value stays well away from zero.
          EXPECT_NEAR(strtod(found.c_str(), nullptr), expected, 1e-9 * std::fabs(expected))
              << "row " << r;
          continue;
        }
        char text[160];
        // For a categorical target the predictor returns the category's index as a double; the
        // compiled code prints the text, so the index is turned into text first.
        p.TargetVariable->GetCategoryText(static_cast<int>(expected), text, sizeof(text), false,
                                          false);
        EXPECT_EQ(found, text) << "row " << r;
      }
    }
  }
}

} // namespace

namespace
{

class TreeBoostSasText : public TranslationFixture
{
};

// The SAS text of small series (three trees of one or two splits) of each
// target kind, with the creation date masked; checked by hand against the
// series (initial values, splits, leaf values, the softmax and the choice).
TEST_F(TreeBoostSasText, GeneratedTextMatchesTheGoldenFiles)
{
  InstallAllModelTypes();
  for (const std::string kind : {"value", "two", "three"})
  {
    SCOPED_TRACE(kind);
    ProjectClass p;
    // Three trees of depth 2, no surrogates and a fixed shrinkage of 0.1 keep the text short
    // enough to check by hand.
    ASSERT_EQ(BuildSeries(p, Folder, kind, 3, 2, false, 0.1), RESULT_SUCCESS);
    char message[TranslationMessageSize] = "";
    const std::string base = Folder + "/boost_" + kind;
    ASSERT_TRUE(TranslateModelSource(&p, 3, (base + ".txt").c_str(), message)) << message;
    // The .txt of the output path is dropped: one translation gives boost_value_Header.sas and
    // boost_value.sas, and each has its own golden file.
    for (bool header : {true, false})
    {
      std::string generated = ReadFileText(base + (header ? "_Header.sas" : ".sas"));
      ASSERT_FALSE(generated.empty());
      const std::string date = " *  Creation date: ";
      // The date changes from run to run, so the rest of its line is replaced. The search resumes
      // one character further on, or it would find the masked line again and never end.
      for (size_t at = generated.find(date); at != std::string::npos;
           at = generated.find(date, at + 1))
        generated.replace(at, generated.find('\n', at) - at, date + "(masked)");
      std::string goldenPath = std::string(KAVEX_FIXTURES) + "/treeboost_" + kind +
                               (header ? ".sas.h" : ".sas");
      // With this variable set, even to an empty text, the golden file is rewritten first and the
      // comparison then reads back what was just written.
      if (getenv("KAVEX_UPDATE_GOLDEN"))
        WriteFileText(goldenPath, generated);
      EXPECT_EQ(generated, ReadFileText(goldenPath)) << goldenPath;
    }
  }
}

} // namespace
