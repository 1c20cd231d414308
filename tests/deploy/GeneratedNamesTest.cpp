// Variables whose names are keywords, begin with a digit, collide once
// blanks are replaced, or equal names the generated code uses: the
// generated C, C++ and switch-form code compiles with -Wall -Werror, names
// each variable by the documented rule (listed in the scoring header), and
// predicts as the system does.
#include "TranslateTestSupport.h"

#include <cmath>

#include "deploy/translate/frame/GeneratedNames.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"

using namespace translate_test;

namespace
{

// Variable names in column order and their generated identifiers without a
// prefix, worked out by hand from the rule of GeneratedNames.h.
const struct
{
  const char* Name;
  const char* Identifier;
} Names[] = {{"double", "double_1"},            // keyword: the column number is added
             {"class", "class_2"},              // C++ keyword (categorical: class_2_Index too)
             {"a b", "a_b"},                    // blank replaced
             {"a_b", "a_b_4"},                  // collides with the one before
             {"2nd", "V2nd"},                   // leading digit
             {"PredictedValue", "PredictedValue_6"},  // generated names
             {"ScoreRecord", "ScoreRecord_7"},
             {"new", "new_8"},
             {"template", "template_9"},
             {"static", "static_10"},
             {"y1", "y1_11"},                   // a function of math.h
             {"Prob_yes", "VProb_yes"},         // a generated beginning
             {"colour", "colour"},              // categorical: colour_Index is its index
             {"colour_Index", "colour_Index_14"},
             {"Sum", "Sum_15"}};                // a local of the scoring routine

class GeneratedNames : public TranslationFixture
{
protected:
  // The variables above (predictors), a text target and a tree of seven
  // groups: 1: double < 5 (surrogate 2nd < 3, reversed) -> 2, 3;
  // 2: class in {red} / {blue} -> 4, 5; 3: a b < 0 (surrogate a_b < 0) -> 6, 7.
  void Build()
  {
    for (const auto& n : Names)
    {
      bool categorical = std::string(n.Name) == "class" || std::string(n.Name) == "colour";
      AddVariable(n.Name, ROLE_PREDICTOR, categorical, categorical,
                  categorical ? std::vector<const char*>{"red", "blue"} : std::vector<const char*>{});
    }
    AddVariable("target", ROLE_TARGET, true, true, {"yes", "no"});
    project.ModelType = 1;
    project.UseSurrogateSplitters = 1;
    project.MissingToMostProbableGroup = 1;
    TreeClass* tree = new TreeClass(&project, nullptr);
    project.SingleTree = tree;
    GroupClass* g[8] = {};
    for (int i = 1; i <= 7; i++)
    {
      g[i] = new GroupClass();
      g[i]->Number = i;
      g[i]->SurrogatesEvaluated = true;
      g[i]->Weight = i;
      g[i]->AssignedCategory = i % 2;
      g[i]->ClassProbabilities = static_cast<double*>(calloc(2, sizeof(double)));
      g[i]->ClassProbabilities[0] = i / 10.0;
      g[i]->ClassProbabilities[1] = 1 - i / 10.0;
    }
    tree->Root = g[1];
    auto link = [](GroupClass* parent, GroupClass* left, GroupClass* right) {
      parent->Left = left;
      parent->Right = right;
      left->Parent = right->Parent = parent;
    };
    link(g[1], g[2], g[3]);
    link(g[2], g[4], g[5]);
    link(g[3], g[6], g[7]);
    auto cut = [&](GroupClass* group, const char* name, double value, bool surrogate,
                   bool reversed) {
      SplitRecord* s = new SplitRecord();
      s->Variable = project.FindVariable(name);
      s->Continuous = true;
      s->CutValue = value;
      s->Reversed = reversed;
      if (surrogate)
        group->Surrogates[group->SurrogateCount++] = s;
      else
        group->Splits[group->SplitCount++] = s;
    };
    cut(g[1], "double", 5, false, false);
    cut(g[1], "2nd", 3, true, true);
    cut(g[3], "a b", 0, false, false);
    cut(g[3], "a_b", 0, true, false);
    SplitRecord* s = new SplitRecord();
    s->Variable = project.FindVariable("class");
    s->Continuous = false;
    s->LeftCategories.SetBitGrowing(0, 8);
    s->RightCategories.SetBitGrowing(1, 8);
    g[2]->Splits[g[2]->SplitCount++] = s;
  }
};

TEST_F(GeneratedNames, HostileNamesCompileAndPredictAsTheSystem)
{
  Build();
  // The rule itself, for C (C++ adds the class name, which no variable here
  // takes) and for SAS, where only case-blind uniqueness and leading digits
  // count.
  std::map<const VarClass*, std::string> ids = MakeVariableIdentifiers(&project, "", 1, "");
  for (const auto& n : Names)
    EXPECT_EQ(ids[project.FindVariable(n.Name)], n.Identifier) << n.Name;
  std::map<const VarClass*, std::string> sas = MakeVariableIdentifiers(&project, "", 3, "");
  EXPECT_EQ(sas[project.FindVariable("double")], "double");
  EXPECT_EQ(sas[project.FindVariable("2nd")], "V2nd");
  EXPECT_EQ(sas[project.FindVariable("a_b")], "a_b_4");

  const double M = project.MissingValueCode;
  struct Row
  {
    double Double, Second, AB, AUnderB;
    const char* Class;
  };
  std::vector<Row> rows;
  for (double d : {1.0, 7.0, M})
    for (double second : {1.0, 9.0})
      for (double ab : {-1.0, 1.0, M})
        for (const char* c : {"red", "blue"})
          rows.push_back({d, second, ab, -ab, c});
  std::string input;
  for (const Row& r : rows)
  {
    char line[200];
    snprintf(line, sizeof(line), "%.17g %.17g %.17g %.17g %s\n", r.Double, r.Second, r.AB,
             r.AUnderB, r.Class);
    input += line;
  }
  WriteFileText(Folder + "/rows.txt", input);

  // Goto form in C and C++, switch form in C: one program each.
  const struct
  {
    const char* Stem;
    int Language;   // 1 C, 2 C++, 0 switch form
  } forms[] = {{"names_c", 1}, {"names_cpp", 2}, {"names_switch", 0}};
  for (const auto& form : forms)
  {
    SCOPED_TRACE(form.Stem);
    std::string base = Folder + "/" + form.Stem;
    char message[TranslationMessageSize] = "";
    size_t before = GeneratedFiles(project).size();
    ASSERT_TRUE(form.Language ? TranslateModelSource(&project, form.Language, (base + ".c").c_str(),
                                                     message)
                              : TranslateModelPhp(&project, (base + ".c").c_str(), message, 0))
        << message;
    std::vector<std::string> sources;
    std::vector<std::string> files = GeneratedFiles(project);
    for (size_t i = before; i < files.size(); i++)
      if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
        sources.push_back(files[i]);
    std::string header = ReadFileText(base + ".h");
    EXPECT_NE(header.find(" *  Variables whose names in this code differ from their own names.\n"
                          " *    double_1 = double\n"
                          " *    class_2 = class\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find(" *    V2nd = 2nd\n"), std::string::npos);
    EXPECT_EQ(header.find(" *    colour = "), std::string::npos);

    std::string p = form.Language == 2 ? "m." : "";
    std::string driver =
        "#include <stdio.h>\n#include <string.h>\n#include \"" + base + ".h\"\n" +
        (form.Language == 2 ? "static names_cpp_Class m;\n" : "") +
        "int main(void) {\n\tdouble d, s, ab, aub;\n\tchar text[160];\n"
        "\twhile (scanf(\"%lf %lf %lf %lf %159s\", &d, &s, &ab, &aub, text) == 5) {\n"
        "\t\t" + p + "double_1 = d;\n\t\t" + p + "V2nd = s;\n\t\t" + p + "a_b = ab;\n\t\t" + p +
        "a_b_4 = aub;\n\t\tstrcpy(" + p + "class_2, text);\n\t\t" + p + "ScoreRecord();\n" +
        (form.Language ? "\t\tprintf(\"%s %.17g %.17g\\n\", " + p + "PredictedValue, " + p +
                             "Prob_yes, " + p + "Prob_no);\n"
                       : "\t\tprintf(\"%s\\n\", PredictedValue);\n") +
        "\t}\n\treturn 0;\n}\n";
    std::string driverPath = base + (form.Language == 2 ? "_main.cpp" : "_main.c");
    WriteFileText(driverPath, driver);
    sources.insert(sources.begin(), driverPath);
    std::string program = base + "_run";
    ASSERT_TRUE(Compile(form.Language == 2 ? "g++" : "gcc -x c", "-Wall -O1", sources,
                        program));
    std::string output;
    ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
    std::istringstream lines(output);
    for (const Row& r : rows)
    {
      std::vector<double> values(project.ColumnCount, M);
      values[project.FindVariable("double")->Column] = r.Double;
      values[project.FindVariable("2nd")->Column] = r.Second;
      values[project.FindVariable("a b")->Column] = r.AB;
      values[project.FindVariable("a_b")->Column] = r.AUnderB;
      values[project.FindVariable("class")->Column] =
          project.FindVariable("class")->FindCategory(r.Class);
      GroupClass* group = project.FindTerminalGroupForValues(project.SingleTree, values.data());
      std::string category;
      double yes = NAN, no = NAN;
      lines >> category;
      if (form.Language)
        lines >> yes >> no;
      SCOPED_TRACE("row " + std::to_string(&r - rows.data()));
      EXPECT_EQ(category, group->AssignedCategory == 0 ? "yes" : "no");
      if (form.Language)
      {
        EXPECT_NEAR(yes, group->ClassProbabilities[0], 1e-12);
        EXPECT_NEAR(no, group->ClassProbabilities[1], 1e-12);
      }
    }
  }
}

} // namespace
