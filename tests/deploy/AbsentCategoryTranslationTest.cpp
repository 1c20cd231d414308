// A single tree grown from data in which some categories of a predictor
// never reach an inner group that splits on it: the split's category sets
// leave them out, and the system's tree walk routes such a category as a
// value the split cannot take (surrogates, then the larger-child rule). The
// generated C and C++ in the goto form and the C switch form, compiled and
// run on every category at every place, must route those rows the same way.
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <map>

#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

const char* const Regions[] = {"north", "south", "east", "west", "centre"};
const char* const Channels[] = {"web", "shop", "phone", "mail"};

// 150 rows. Half the rows of every region come through the web; the other
// half of north and east through a shop, of the other regions by phone or
// mail. In north and east the web buys (the young rows) and the shop does
// not (the older rows); elsewhere hardly anyone buys. So the tree splits on region first and then, in the
// group of north and east, on the channel, where phone and mail have no
// rows; age (missing in every eleventh row) and income, which follows age,
// are the surrogates of that split.
std::string MakeData()
{
  std::string text = "Region{P,CAT},Channel{P,CAT},Age{P},Income{P},Buys{TARGET,CAT}\n";
  for (int i = 0; i < 150; i++)
  {
    const char* region = Regions[i % 5];
    bool busy = i % 5 == 0 || i % 5 == 2;
    const char* channel = (i / 5) % 2 == 0 ? Channels[0] : busy ? Channels[1] : Channels[2 + (i / 10) % 2];
    bool web = channel == Channels[0];
    int age = busy ? (web ? 20 + (i * 7) % 20 : 45 + (i * 7) % 20) : 20 + (i * 7) % 50;
    int income = age * 1000 + (i % 5) * 300;
    bool buys = busy ? web != (i % 17 == 0) : i % 13 == 0;
    text += std::string(region) + "," + channel + ",";
    if (i % 11 != 5)
      text += std::to_string(age);
    text += "," + std::to_string(income) + "," + (buys ? "yes" : "no") + "\n";
  }
  return text;
}

std::string FormatText(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// True when some categorical split of the subtree leaves a known category
// of its variable out of both of its sets.
bool LeavesCategoriesOut(const GroupClass* group)
{
  if (!group || !group->IsSplit())
    return false;
  const SplitRecord* split = group->Splits[0];
  if (split && split->Variable && split->Variable->IsCategorical)
    for (int c = 0; c < split->Variable->CategoryCount; c++)
      if (!split->LeftCategories.TestBit(c) && !split->RightCategories.TestBit(c))
        return true;
  return LeavesCategoriesOut(group->Left) || LeavesCategoriesOut(group->Right);
}

class AbsentCategoryTranslation : public TranslationFixture
{
protected:
  struct Variant
  {
    std::string Name;  // output stem and name prefix + "_"
    bool Switch;       // switch form (C), else goto form
    int Language;      // 1 C, 2 C++
    bool Check;        // missing-value checks
    bool Larger;       // rows no split routes go to the larger child
  };
};

TEST_F(AbsentCategoryTranslation, CompiledTreesRouteAbsentCategoriesAsTheSystem)
{
  InstallAllModelTypes();
  WriteFileText(Folder + "/data.csv", MakeData());
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s/data.csv", Folder.c_str());
  project.ModelType = 1;
  project.TreeMinNodeToSplit = 6;
  project.TreeMinRowsInNode = 2;
  project.UseSurrogateSplitters = 1;
  project.AlwaysComputeSurrogates = 1;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  TreeClass* tree = project.SingleTree;
  ASSERT_TRUE(tree && tree->Root);
  ASSERT_TRUE(LeavesCategoriesOut(tree->Root)) << "the data no longer leave categories out";
  VarClass* region = project.FindVariable("Region");
  VarClass* channel = project.FindVariable("Channel");
  VarClass* age = project.FindVariable("Age");
  VarClass* income = project.FindVariable("Income");
  ASSERT_TRUE(region && channel && age && income);

  // Every region (and an unknown and an empty text) at young and old ages,
  // with and without age, with and without income.
  struct Row
  {
    std::string Region, Channel;  // "-" for an empty text
    double Age, Income;
    bool Missing;                 // a missing value or an unknown category
  };
  const double M = project.MissingValueCode;
  std::vector<Row> rows;
  for (const char* r : {"north", "east", "west", "-"})
    for (const char* c : {"web", "shop", "phone", "mail", "fax", "-"})
      for (double a : {25.0, 52.0, M})
        for (bool withIncome : {true, false})
        {
          double money = withIncome ? (a == M ? 30000 : a * 1000) : M;
          bool unknown = std::string(r) == "-" || std::string(c) == "-" || std::string(c) == "fax";
          rows.push_back({r, c, a, money, unknown || a == M || money == M});
        }
  std::string input;
  for (const Row& row : rows)
    input += row.Region + " " + row.Channel + " " + FormatText(row.Age) + " " +
             FormatText(row.Income) + "\n";
  WriteFileText(Folder + "/rows.txt", input);

  std::vector<Variant> variants;
  for (int language = 1; language <= 2; language++)
    for (bool check : {true, false})
      for (bool larger : {true, false})
        variants.push_back({"", false, language, check, larger});
  for (bool check : {true, false})
    for (bool larger : {true, false})
      variants.push_back({"", true, 1, check, larger});
  for (size_t i = 0; i < variants.size(); i++)
    variants[i].Name = "t" + std::to_string(i);

  std::map<std::string, std::vector<std::string>> outputs;
  for (int language = 1; language <= 2; language++)
  {
    std::vector<std::string> sources;
    std::string includes, objects, body;
    for (const Variant& v : variants)
    {
      if (v.Language != language)
        continue;
      project.TranslationMissingChecks = v.Check;
      project.MissingToMostProbableGroup = v.Larger;
      snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "%s_", v.Name.c_str());
      char message[TranslationMessageSize] = "";
      size_t before = GeneratedFiles(project).size();
      std::string base = Folder + "/" + v.Name;
      ASSERT_TRUE(v.Switch ? TranslateModelPhp(&project, (base + ".c").c_str(), message, 0)
                           : TranslateModelSource(&project, v.Language, (base + ".c").c_str(),
                                                  message))
          << message;
      std::vector<std::string> files = GeneratedFiles(project);
      for (size_t i = before; i < files.size(); i++)
        if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
          sources.push_back(files[i]);
      includes += "#include \"" + base + ".h\"\n";
      std::string p = v.Name + "_";
      if (language == 2)
      {
        objects += "static " + v.Name + "_Class m_" + v.Name + ";\n";
        p = "m_" + v.Name + "." + p;
      }
      body += "\t\t" + p + "Age = a;\n\t\t" + p + "Income = m;\n\t\tstrcpy(" + p +
              "Region, region);\n\t\tstrcpy(" + p + "Channel, channel);\n\t\t" + p + "ScoreRecord();\n\t\tprintf(\"" + v.Name +
              " %s\\n\", " + p + "PredictedValue);\n";
    }
    std::string driver = Folder + (language == 2 ? "/driver.cpp" : "/driver.c");
    WriteFileText(driver, "#include <stdio.h>\n#include <string.h>\n" + includes + objects +
                              "int main(void) {\n\tdouble a, m;\n\tchar text[160], kind[160];\n"
                              "\twhile (scanf(\"%159s %159s %lf %lf\", text, kind, &a, &m) == 4) {\n"
                              "\t\tconst char *region = strcmp(text, \"-\") == 0 ? \"\" : text;\n"
                              "\t\tconst char *channel = strcmp(kind, \"-\") == 0 ? \"\" : kind;\n" +
                              body + "\t}\n\treturn 0;\n}\n");
    sources.insert(sources.begin(), driver);
    std::string program = Folder + (language == 2 ? "/run_cpp" : "/run_c");
    ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c", "-Wall -O1", sources, program));
    std::string output;
    ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
      outputs[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
  }

  for (const Variant& v : variants)
  {
    SCOPED_TRACE(v.Name + (v.Switch ? " switch" : " goto") + (v.Language == 2 ? " C++" : " C") +
                 (v.Check ? " checked" : "") + (v.Larger ? " larger-child" : ""));
    project.MissingToMostProbableGroup = v.Larger;
    ASSERT_EQ(outputs[v.Name].size(), rows.size());
    for (size_t r = 0; r < rows.size(); r++)
    {
      const Row& row = rows[r];
      if (!v.Check && row.Missing)
        continue;
      std::vector<double> values(project.ColumnCount, M);
      int category = region->FindCategory(row.Region.c_str());
      values[region->Column] = category >= 0 ? category : M;
      category = channel->FindCategory(row.Channel.c_str());
      values[channel->Column] = category >= 0 ? category : M;
      values[age->Column] = row.Age;
      values[income->Column] = row.Income;
      GroupClass* group = project.FindTerminalGroupForValues(tree, values.data());
      char expected[160];
      project.TargetVariable->GetCategoryText(group->AssignedCategory, expected, sizeof(expected),
                                              false, false);
      EXPECT_EQ(outputs[v.Name][r], expected)
          << "region " << row.Region << " channel " << row.Channel << " age " << row.Age << " income " << row.Income;
    }
  }
}

} // namespace
