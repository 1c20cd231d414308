#include "TranslateTestSupport.h"

#include <cmath>
#include <map>
#include <memory>

#include "SasEvaluator.h"
#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"

using namespace translate_test;

namespace
{

const double M = DefaultMissingValueCode;

// One fixture row: x, the colour text ("-" for an empty text), n; the value
// array the system predicts from gives x, the colour's category (missing
// when unknown) and n.
struct TreeRow
{
  double X;
  const char* Colour;
  double N;
  bool Missing;   // the row has a missing or unknown value
};

const TreeRow Rows[] = {
    {1, "red", 5, false},      // left, then red goes left
    {3, "green", 5, false},    // right
    {M, "green", 20, true},    // x missing: n >= 10 sends left (reversed surrogate), green right
    {M, "a\"b", 5, true},      // x missing: n < 10 sends right
    {M, "red", M, true},       // nothing routes the root
    {1, "purple", 5, true},    // unknown colour at group 2
    {1, "-", 5, true},         // empty colour at group 2
    {2.5, "A\"B", 0, false},   // on the cut: right
    {0, "RED", 0, false},      // case-blind colour
};

// A tree of five groups built by hand:
//   1: x < 2.5 (surrogate n < 10 reversed) -> 2, 3
//   2: colour in {red, a"b} -> 4, else green -> 5
// with weights that make 3 and 5 the larger children.
class TreeTranslation : public TranslationFixture
{
protected:
  void Build(int targetKind)
  {
    x = AddVariable("x", ROLE_PREDICTOR, false, false);
    colour = AddVariable("colour", ROLE_PREDICTOR, true, true, {"red", "green", "a\"b"});
    n = AddVariable("n*/", ROLE_PREDICTOR, false, false);
    if (targetKind == 0)
      AddVariable("y /* value */", ROLE_TARGET, false, false);
    else if (targetKind == 2)
      AddVariable("class", ROLE_TARGET, true, true, {"yes", "a\"b"});
    else
      AddVariable("grade", ROLE_TARGET, true, false, {"1", "2", "3"});
    project.ModelType = 1;
    project.UseSurrogateSplitters = 1;
    classes = project.TargetCategoryCount;

    TreeClass* tree = new TreeClass(&project, nullptr);
    project.SingleTree = tree;
    GroupClass* g[6] = {};
    for (int i = 1; i <= 5; i++)
    {
      g[i] = new GroupClass();
      g[i]->Number = i;
      g[i]->SurrogatesEvaluated = true;
    }
    tree->Root = g[1];
    Link(g[1], g[2], g[3]);
    Link(g[2], g[4], g[5]);
    g[2]->Weight = 10;
    g[3]->Weight = 20;
    g[4]->Weight = 3;
    g[5]->Weight = 7;
    SplitRecord* s = new SplitRecord();
    s->Variable = x;
    s->Continuous = true;
    s->CutValue = 2.5;
    g[1]->Splits[0] = s;
    g[1]->SplitCount = 1;
    s = new SplitRecord();
    s->Variable = n;
    s->Continuous = true;
    s->CutValue = 10;
    s->Reversed = true;
    g[1]->Surrogates[0] = s;
    g[1]->SurrogateCount = 1;
    s = new SplitRecord();
    s->Variable = colour;
    s->Continuous = false;
    s->LeftCategories.SetBitGrowing(0, 8);
    s->LeftCategories.SetBitGrowing(2, 8);
    s->RightCategories.SetBitGrowing(1, 8);
    g[2]->Splits[0] = s;
    g[2]->SplitCount = 1;
    const double means[6] = {0, 100, 7, 1.0 / 3000, 1.25, -3.5};
    const int categories[6] = {0, 0, 1, 1, 0, 1};
    for (int i = 1; i <= 5; i++)
    {
      g[i]->TargetMean = means[i];
      g[i]->AssignedCategory = classes == 3 && i == 4 ? 2 : categories[i];
      if (classes > 0)
      {
        g[i]->ClassProbabilities = static_cast<double*>(calloc(classes, sizeof(double)));
        for (int c = 0; c < classes; c++)
          g[i]->ClassProbabilities[c] = (c + 1.0 + i) / (classes * (1.0 + i) + classes * (classes + 1) / 2.0);
      }
    }
  }

  // Two more trees for the ensembles: a stump on n (group 6: n < 10 -> 7,
  // else 8; no surrogate) and a single group 9. Group values: TargetMean
  // is the forest value, Mean the TreeBoost value, GroupWeight the vote.
  void BuildEnsembleTrees()
  {
    Stump.reset(new TreeClass(&project, nullptr));
    Single.reset(new TreeClass(&project, nullptr));
    GroupClass* g[10] = {};
    for (int i = 6; i <= 9; i++)
    {
      g[i] = new GroupClass();
      g[i]->Number = i;
      g[i]->SurrogatesEvaluated = true;
    }
    Stump->Root = g[6];
    Single->Root = g[9];
    Link(g[6], g[7], g[8]);
    g[7]->Weight = 4;
    g[8]->Weight = 6;
    SplitRecord* s = new SplitRecord();
    s->Variable = n;
    s->Continuous = true;
    s->CutValue = 10;
    g[6]->Splits[0] = s;
    g[6]->SplitCount = 1;
    const double forest[10] = {0, 0, 0, 0, 0, 0, 4.5, 2.0, -1.5, 0.5};
    const double boost[10] = {0, 0, 0, 0, 0, 0, 0.05, 0.25, -0.75, 0.1};
    const double votes[10] = {0, 0, 0, 0, 0, 0, 1, 1, 2.5, 1};
    const int categories[10] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
    for (int i = 6; i <= 9; i++)
    {
      g[i]->TargetMean = forest[i];
      g[i]->Mean = boost[i];
      g[i]->GroupWeight = votes[i];
      g[i]->AssignedCategory = classes == 3 && i == 8 ? 2 : categories[i];
    }
    // The first tree's groups: boost values and votes of their own.
    GroupClass* first[6] = {};
    for (GroupClass* group : SortedTreeGroups(project.SingleTree->Root))
      first[group->Number] = group;
    const double firstBoost[6] = {0, -0.2, 0.3, 0.6, -0.4, 0.15};
    for (int i = 1; i <= 5; i++)
    {
      first[i]->Mean = firstBoost[i];
      first[i]->GroupWeight = i == 4 ? 3.0 : 1.0;
    }
  }

  // The trees of the forest and of a one-series TreeBoost, linked in order.
  TreeClass* TreeList()
  {
    project.SingleTree->NextTree = Stump.get();
    Stump->NextTree = Single.get();
    Single->NextTree = nullptr;
    return project.SingleTree;
  }

  // One series per target category for a TreeBoost of three categories.
  std::vector<TreeSeriesInput> SeriesList()
  {
    project.SingleTree->NextTree = Stump->NextTree = Single->NextTree = nullptr;
    return {{0.1, project.SingleTree}, {-0.2, Stump.get()}, {0.3, Single.get()}};
  }

  static void Link(GroupClass* parent, GroupClass* left, GroupClass* right)
  {
    parent->Left = left;
    parent->Right = right;
    left->Parent = right->Parent = parent;
    left->Level = right->Level = parent->Level + 1;
  }

  // The system's prediction of a row by the tree walk: the value
  // (regression) or the category text followed by the probabilities (vote
  // proportions of a forest), for a single tree or an ensemble form.
  std::vector<double> SystemPrediction(const TreeRow& row, int form, std::string* category)
  {
    std::vector<double> values(project.ColumnCount, M);
    values[x->Column] = row.X;
    values[n->Column] = row.N;
    int c = colour->FindCategory(row.Colour);
    values[colour->Column] = c >= 0 ? c : M;
    auto walk = [&](TreeClass* tree) {
      return project.FindTerminalGroupForValues(tree, values.data());
    };
    std::vector<double> out;
    int chosen = 0;
    if (form == FORM_FOREST)
    {
      TreeClass* first = TreeList();
      double sum = 0.0;
      std::vector<double> votes(classes, 0.0);
      int trees = 0;
      for (TreeClass* tree = first; tree; tree = tree->NextTree, trees++)
      {
        GroupClass* group = walk(tree);
        sum += group->TargetMean;
        if (classes > 0)
          votes[group->AssignedCategory] += group->GroupWeight;
      }
      if (classes == 0)
        return {sum / trees};
      double total = 0.0;
      for (int k = 0; k < classes; k++)
      {
        total += votes[k];
        if (votes[k] > votes[chosen])
          chosen = k;
      }
      for (int k = 0; k < classes; k++)
        out.push_back(votes[k] / total);
    }
    else if (form == FORM_BOOST)
    {
      std::vector<TreeSeriesInput> series;
      if (classes == 3)
        series = SeriesList();
      else
        series = {{0.1, TreeList()}};
      std::vector<double> sums;
      for (const TreeSeriesInput& one : series)
      {
        double sum = one.InitialValue;
        for (TreeClass* tree = one.FirstTree; tree; tree = tree->NextTree)
          sum += walk(tree)->Mean;
        sums.push_back(sum);
      }
      if (classes == 0)
        return sums;
      if (classes == 2)
      {
        out = {1.0 / (1.0 + exp(2.0 * sums[0])), 1.0 / (1.0 + exp(-2.0 * sums[0]))};
        chosen = out[1] > out[0] ? 1 : 0;
      }
      else
      {
        double total = 0.0;
        for (double r : sums)
          total += exp(r);
        for (double r : sums)
          out.push_back(exp(r) / total);
        // Least expected cost with unit costs, the lowest category on ties.
        double best = 0.0;
        for (int j = 0; j < classes; j++)
        {
          double cost = 0.0;
          for (int i = 0; i < classes; i++)
            if (i != j)
              cost += out[i];
          if (j == 0 || cost < best)
          {
            best = cost;
            chosen = j;
          }
        }
      }
    }
    else
    {
      project.SingleTree->NextTree = nullptr;
      GroupClass* group = walk(project.SingleTree);
      if (classes == 0)
        return {group->TargetMean};
      chosen = group->AssignedCategory;
      for (int k = 0; k < classes; k++)
        out.push_back(group->ClassProbabilities[k]);
    }
    char text[160];
    project.TargetVariable->GetCategoryText(chosen, text, sizeof(text), false, false);
    *category = text;
    return out;
  }

  // The forms of generated code.
  enum Form
  {
    FORM_TREE,     // single tree, goto form
    FORM_SWITCH,   // single tree, switch form (C in ".php" files)
    FORM_FOREST,   // forest of the three trees, goto form
    FORM_BOOST,    // TreeBoost of the three trees (a series per category with three)
    FORM_SWITCH_FOREST,  // the forest in switch form
    FORM_SWITCH_BOOST    // the TreeBoost in switch form
  };

  // One generated form of the trees.
  struct Variant
  {
    std::string Name;   // output file stem, also the name prefix + "_"
    int Kind;           // Form
    int Language;       // 1 C, 2 C++ (the switch form is C)
    bool Multiple;      // split into numbered files with an internal header
    bool Check;         // missing-value checks
    bool Larger;        // rows no split routes go to the larger child
  };

  // Every combination of language, file splitting and missing-value checks
  // with the larger-child rule on, two with it off (the rule only changes
  // rows that no split routes), the switch form single and split, and the
  // ensembles in both languages, split into a file per tree routine.
  static std::vector<Variant> EveryForm()
  {
    std::vector<Variant> variants;
    for (int language = 1; language <= 2; language++)
      for (int multiple = 0; multiple <= 1; multiple++)
        for (int check = 1; check >= 0; check--)
          variants.push_back({"", FORM_TREE, language, multiple != 0, check != 0, true});
    variants.push_back({"", FORM_TREE, 1, false, true, false});
    variants.push_back({"", FORM_TREE, 2, true, true, false});
    variants.push_back({"", FORM_SWITCH, 1, false, true, true});
    variants.push_back({"", FORM_SWITCH, 1, true, true, true});
    variants.push_back({"", FORM_SWITCH, 1, false, true, false});
    variants.push_back({"", FORM_SWITCH, 1, false, false, true});
    for (int kind : {FORM_FOREST, FORM_BOOST})
      for (int language = 1; language <= 2; language++)
      {
        variants.push_back({"", kind, language, language == 1, true, true});
        variants.push_back({"", kind, language, language == 2, false, false});
      }
    for (int kind : {FORM_SWITCH_FOREST, FORM_SWITCH_BOOST})
    {
      variants.push_back({"", kind, 1, true, true, true});
      variants.push_back({"", kind, 1, false, false, false});
    }
    for (size_t i = 0; i < variants.size(); i++)
      variants[i].Name = "v" + std::to_string(i);
    return variants;
  }

  // The fixture's ensembles for the frame: no forest or TreeBoost model
  // object holds them, so the writers get the trees directly.
  static TreeTranslation* Current;
  static bool WriteForest(SourceTranslator& t, char*, int)
  {
    TreeSourceWriter writer(t, TREE_KIND_FOREST);
    TreeClass* first = Current->TreeList();
    return t.Project->TargetIsCategorical ? writer.TranslateForestClassification(first)
                                          : writer.TranslateForestRegression(first);
  }
  static bool WriteBoost(SourceTranslator& t, char*, int)
  {
    TreeSourceWriter writer(t, TREE_KIND_BOOST);
    writer.TerminalValue = [](const GroupClass* group) { return group->Mean; };
    if (Current->classes == 3)
      return writer.TranslateTreeBoostMulticlass(Current->SeriesList());
    TreeSeriesInput series = {0.1, Current->TreeList()};
    return Current->classes == 2 ? writer.TranslateTreeBoostBinary(series)
                                 : writer.TranslateTreeBoostRegression(series);
  }

  static bool WriteSwitchForest(SwitchTreeWriter& writer)
  {
    TreeClass* first = Current->TreeList();
    return Current->classes ? writer.WriteForestClassification(first)
                            : writer.WriteForestRegression(first);
  }
  static bool WriteSwitchBoost(SwitchTreeWriter& writer)
  {
    writer.TerminalValue = [](const GroupClass* group) { return group->Mean; };
    if (Current->classes == 3)
      return writer.WriteTreeBoostMulticlass(Current->SeriesList());
    TreeSeriesInput series = {0.1, Current->TreeList()};
    return Current->classes == 2 ? writer.WriteTreeBoostBinary(series)
                                 : writer.WriteTreeBoostRegression(series);
  }

  static bool WriteSasForest(SourceTranslator& t, char*, int)
  {
    SasTreeWriter writer(t, TREE_KIND_FOREST);
    TreeClass* first = Current->TreeList();
    return t.Project->TargetIsCategorical ? writer.WriteForestClassification(first)
                                          : writer.WriteForestRegression(first);
  }
  static bool WriteSasBoost(SourceTranslator& t, char*, int)
  {
    SasTreeWriter writer(t, TREE_KIND_BOOST);
    writer.TerminalValue = [](const GroupClass* group) { return group->Mean; };
    if (Current->classes == 3)
      return writer.WriteTreeBoostMulticlass(Current->SeriesList());
    TreeSeriesInput series = {0.1, Current->TreeList()};
    return Current->classes == 2 ? writer.WriteTreeBoostBinary(series)
                                 : writer.WriteTreeBoostRegression(series);
  }

  // The forest and the TreeBoost in SAS, in one file and split into a file
  // per tree routine, with and without the missing-value checks, run
  // through the evaluator on the fixture rows: the predicted value and the
  // probabilities equal the system's tree walk.
  void CompareSasEnsembles()
  {
    BuildEnsembleTrees();
    Current = this;
    const char* probs[2][3] = {{"Prob_yes", "Prob_a_b"}, {"Prob_1", "Prob_2", "Prob_3"}};
    for (int kind : {FORM_FOREST, FORM_BOOST})
      for (bool multiple : {false, true})
        for (bool check : {true, false})
        {
          SCOPED_TRACE(std::string(kind == FORM_FOREST ? "forest" : "boost") +
                       (multiple ? " split" : "") + (check ? " checked" : ""));
          project.ModelType = kind == FORM_FOREST ? 3 : 2;
          project.TranslationMultipleFiles = multiple;
          project.TranslationMaxFileKb = 1;
          project.TranslationMissingChecks = check;
          project.MissingToMostProbableGroup = 1;
          std::string base = Folder + "/sas" + std::to_string(kind) + (multiple ? "m" : "") +
                             (check ? "c" : "");
          char message[TranslationMessageSize] = "";
          size_t before = GeneratedFiles(project).size();
          ASSERT_TRUE(TranslateModelSasWith(&project, (base + ".sas").c_str(), message, 0,
                                            kind == FORM_FOREST ? WriteSasForest : WriteSasBoost))
              << message;
          project.ModelType = 1;
          std::vector<std::string> files = GeneratedFiles(project);
          std::string header;
          std::vector<std::string> sources;
          for (size_t i = before; i < files.size(); i++)
          {
            if (files[i] == base + "_Header.sas")
              header = ReadFileText(files[i]);
            else
              sources.push_back(ReadFileText(files[i]));
          }
          ASSERT_EQ(sources.size(), multiple ? 4u : 1u);
          SasEvaluator sas;
          ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(header, sources))) << sas.Error();
          for (const TreeRow& row : Rows)
          {
            if (!check && row.Missing)
              continue;
            SCOPED_TRACE(std::string("row x=") + std::to_string(row.X) + " colour=" + row.Colour);
            sas.ClearValues();
            sas.SetNumber("x", row.X == M ? NAN : row.X);
            sas.SetNumber("n__", row.N == M ? NAN : row.N);
            sas.SetText("colour", std::string(row.Colour) == "-" ? "" : row.Colour);
            ASSERT_TRUE(sas.Run()) << sas.Error();
            EXPECT_TRUE(sas.Notes().empty()) << sas.Notes()[0];
            std::string category;
            std::vector<double> expected = SystemPrediction(row, kind, &category);
            if (classes == 0)
            {
              EXPECT_NEAR(sas.GetNumber("_PredictedValue_"), expected[0],
                          1e-12 * std::fabs(expected[0]));
              continue;
            }
            EXPECT_EQ(sas.GetText("_PredictedValue_"), category);
            for (int k = 0; k < classes; k++)
              EXPECT_NEAR(sas.GetNumber(probs[classes == 2 ? 0 : 1][k]), expected[k], 1e-12)
                  << k;
          }
        }
  }

  // Translates one variant with its name as the prefix of every generated
  // name, so that all variants of a language link into one program; the
  // source files to compile.
  std::vector<std::string> TranslateVariant(const Variant& v)
  {
    project.TranslationMultipleFiles = v.Multiple;
    project.TranslationMissingChecks = v.Check;
    project.MissingToMostProbableGroup = v.Larger;
    // A limit this small puts every tree routine into a file of its own.
    bool ensemble = v.Kind >= FORM_FOREST;
    project.TranslationMaxFileKb = ensemble ? 1 : 1000;
    snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "%s_", v.Name.c_str());
    std::string base = Folder + "/" + v.Name;
    char message[TranslationMessageSize] = "";
    size_t before = GeneratedFiles(project).size();
    bool done;
    if (v.Kind == FORM_SWITCH)
      done = TranslateModelPhp(&project, (base + ".c").c_str(), message, 0);
    else if (v.Kind == FORM_SWITCH_FOREST || v.Kind == FORM_SWITCH_BOOST)
    {
      Current = this;
      project.ModelType = v.Kind == FORM_SWITCH_FOREST ? 3 : 2;
      done = TranslateTreesInSwitchForm(&project, (base + ".c").c_str(), message,
                                        v.Kind == FORM_SWITCH_FOREST ? WriteSwitchForest
                                                                     : WriteSwitchBoost);
      project.ModelType = 1;
    }
    else
    {
      Current = this;
      project.ModelType = v.Kind == FORM_FOREST ? 3 : v.Kind == FORM_BOOST ? 2 : 1;
      SourceTranslator translator(&project, v.Language);
      if (v.Kind == FORM_FOREST)
        translator.Writers = {WriteForest, nullptr};
      else if (v.Kind == FORM_BOOST)
        translator.Writers = {WriteBoost, nullptr};
      done = translator.Translate((base + ".txt").c_str(), message, 0);
      project.ModelType = 1;
    }
    EXPECT_TRUE(done) << v.Name << ": " << message;
    std::vector<std::string> sources;
    std::vector<std::string> files = GeneratedFiles(project);
    for (size_t i = before; i < files.size(); i++)
      if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
        sources.push_back(files[i]);
    if (ensemble)
    {
      EXPECT_EQ(sources.size(), v.Multiple ? 4u : 1u) << v.Name;
    }
    return sources;
  }

  // The driver lines that store one row into the variant's inputs, score it
  // and print the variant's name, the row number and its outputs.
  std::string DriverLines(const Variant& v)
  {
    std::string p = v.Name + "_";
    bool isSwitch = v.Kind == FORM_SWITCH || v.Kind >= FORM_SWITCH_FOREST;
    if (!isSwitch && v.Language == 2)
      p = "m_" + v.Name + "." + p;
    std::string s = "\t\t" + p + "x = x;\n"
                    "\t\tstrcpy(" + p + "colour, colour);\n"
                    "\t\t" + p + "n__ = n;\n"
                    "\t\t" + p + "ScoreRecord();\n"
                    "\t\tprintf(\"" + v.Name + " %d\", row);\n";
    if (classes == 0)
      return s + "\t\tprintf(\" %.17g\\n\", " + p + "PredictedValue);\n";
    bool text = isSwitch || project.TargetVariable->IsCharacter;
    s += "\t\tprintf(\" " + std::string(text ? "%s" : "%ld") + "\", " + p + "PredictedValue);\n";
    if (!isSwitch)
    {
      const char* probs[2][3] = {{"Prob_yes", "Prob_a_b"}, {"Prob_1", "Prob_2", "Prob_3"}};
      for (int k = 0; k < classes; k++)
        s += "\t\tprintf(\" %.17g\", " + p + probs[classes == 2 ? 0 : 1][k] + ");\n";
    }
    return s + "\t\tprintf(\"\\n\");\n";
  }

  // Translates every variant, compiles the C ones with gcc and the C++ ones
  // with g++ (one program per compiler, with -Wall and the sanitizers), runs
  // both on the fixture rows and compares every output with the system's
  // own prediction: values within 1e-9 relative, categories equal. Rows
  // with missing or unknown values count only with the missing-value checks.
  void CompareEveryForm()
  {
    BuildEnsembleTrees();
    std::vector<Variant> variants = EveryForm();
    std::string rows;
    for (const TreeRow& row : Rows)
    {
      char line[200];
      snprintf(line, sizeof(line), "%.17g %s %.17g\n", row.X, row.Colour, row.N);
      rows += line;
    }
    WriteFileText(Folder + "/rows.txt", rows);
    std::map<std::string, std::vector<std::string>> outputs;
    for (int language = 1; language <= 2; language++)
    {
      std::vector<std::string> sources;
      std::string includes, objects, body;
      for (const Variant& v : variants)
      {
        if (v.Language != language)
          continue;
        std::vector<std::string> files = TranslateVariant(v);
        sources.insert(sources.end(), files.begin(), files.end());
        includes += "#include \"" + Folder + "/" + v.Name + ".h\"\n";
        if (language == 2)
          objects += "static " + v.Name + "_Class m_" + v.Name + ";\n";
        body += DriverLines(v);
      }
      std::string driver = Folder + (language == 2 ? "/driver.cpp" : "/driver.c");
      WriteFileText(driver,
                    "#include <stdio.h>\n#include <string.h>\n" + includes + objects +
                        "int main(void) {\n\tdouble x, n;\n\tchar text[160];\n\tint row = 0;\n"
                        "\twhile (scanf(\"%lf %159s %lf\", &x, text, &n) == 3) {\n"
                        "\t\tconst char *colour = strcmp(text, \"-\") == 0 ? \"\" : text;\n" +
                        body + "\t\trow++;\n\t}\n\treturn 0;\n}\n");
      sources.insert(sources.begin(), driver);
      std::string program = Folder + (language == 2 ? "/run_cpp" : "/run_c");
      ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c",
                          "-Wall -O1 -fsanitize=address,undefined -fno-sanitize-recover=all",
                          sources, program));
      std::string output;
      ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
      std::istringstream lines(output);
      std::string line;
      while (std::getline(lines, line))
        outputs[line.substr(0, line.find(' '))].push_back(line);
    }
    const int rowCount = static_cast<int>(sizeof(Rows) / sizeof(Rows[0]));
    for (const Variant& v : variants)
    {
      const char* kinds[] = {" tree", " switch", " forest", " boost", " switch forest",
                             " switch boost"};
      SCOPED_TRACE(v.Name + kinds[v.Kind] + (v.Language == 2 ? " C++" : " C") +
                   (v.Multiple ? " split" : "") + (v.Check ? " checked" : "") +
                   (v.Larger ? " larger-child" : ""));
      project.MissingToMostProbableGroup = v.Larger;
      ASSERT_EQ(static_cast<int>(outputs[v.Name].size()), rowCount);
      for (int r = 0; r < rowCount; r++)
      {
        const TreeRow& row = Rows[r];
        if (!v.Check && row.Missing)
          continue;
        SCOPED_TRACE(std::string("row x=") + std::to_string(row.X) + " colour=" + row.Colour);
        std::istringstream fields(outputs[v.Name][r]);
        std::string name, category;
        int number = -1;
        fields >> name >> number;
        EXPECT_EQ(number, r);
        int form = v.Kind == FORM_SWITCH_FOREST  ? FORM_FOREST
                   : v.Kind == FORM_SWITCH_BOOST ? FORM_BOOST
                                                 : v.Kind;
        std::vector<double> expected = SystemPrediction(row, form, &category);
        if (classes > 0)
        {
          std::string got;
          fields >> got;
          EXPECT_EQ(got, category);
          if (v.Kind == FORM_SWITCH || v.Kind >= FORM_SWITCH_FOREST)
            continue;
        }
        for (double e : expected)
        {
          double got = NAN;
          fields >> got;
          EXPECT_NEAR(got, e, 1e-9 * std::fabs(e)) << outputs[v.Name][r];
        }
      }
    }
  }

  VarClass* x;       // continuous primary split variable
  VarClass* colour;  // text categories red, green, a"b
  VarClass* n;       // continuous surrogate variable, name holding "*/"
  int classes = 0;   // target categories, 0 for regression
  std::unique_ptr<TreeClass> Stump;   // second tree of the ensembles
  std::unique_ptr<TreeClass> Single;  // third tree of the ensembles, one group
};

TreeTranslation* TreeTranslation::Current = nullptr;

TEST_F(TreeTranslation, RegressionPredictsAsTheSystemInEveryForm)
{
  Build(0);
  CompareEveryForm();
}

TEST_F(TreeTranslation, TwoCategoryTextTargetPredictsAsTheSystemInEveryForm)
{
  Build(2);
  CompareEveryForm();
}

TEST_F(TreeTranslation, ThreeCategoryNumericTargetPredictsAsTheSystemInEveryForm)
{
  Build(3);
  CompareEveryForm();
}

TEST_F(TreeTranslation, SasEnsemblesOfRegressionTreesPredictAsTheSystem)
{
  Build(0);
  CompareSasEnsembles();
}

TEST_F(TreeTranslation, SasEnsemblesOfTwoCategoryTreesPredictAsTheSystem)
{
  Build(2);
  CompareSasEnsembles();
}

TEST_F(TreeTranslation, SasEnsemblesOfThreeCategoryTreesPredictAsTheSystem)
{
  Build(3);
  CompareSasEnsembles();
}

// The generated text of the small tree in each form (goto form in C and
// C++, switch form, SAS), with the creation date masked.
TEST_F(TreeTranslation, GeneratedTextMatchesTheGoldenFiles)
{
  Build(2);
  project.MissingToMostProbableGroup = 1;
  const struct
  {
    const char* Golden;       // fixture stem
    int Language;             // 1 C, 2 C++, 3 SAS, 0 switch form
    const char* Source;       // suffix of the generated source
    const char* Header;       // suffix of the generated header
  } forms[] = {{"golden.c", 1, ".c", ".h"},
               {"golden.cpp", 2, ".cpp", ".h"},
               {"golden_switch.php", 0, ".php", ".h"},
               {"golden.sas", 3, ".sas", "_Header.sas"}};
  for (const auto& form : forms)
  {
    SCOPED_TRACE(form.Golden);
    char message[TranslationMessageSize] = "";
    std::string output = Folder + "/golden" + (form.Language ? ".txt" : ".c");
    ASSERT_TRUE(form.Language ? TranslateModelSource(&project, form.Language, output.c_str(), message)
                              : TranslateModelPhp(&project, output.c_str(), message, 0))
        << message;
    for (bool header : {true, false})
    {
      std::string generated = ReadFileText(Folder + "/golden" + (header ? form.Header : form.Source));
      const std::string date = " *  Creation date: ";
      for (size_t at = generated.find(date); at != std::string::npos;
           at = generated.find(date, at + 1))
        generated.replace(at, generated.find('\n', at) - at, date + "(masked)");
      std::string goldenPath = std::string(KAVEX_FIXTURES) + "/" + form.Golden + (header ? ".h" : "");
      if (getenv("KAVEX_UPDATE_GOLDEN"))
        WriteFileText(goldenPath, generated);
      EXPECT_EQ(generated, ReadFileText(goldenPath)) << goldenPath;
    }
  }
}

// The SAS files: names from the output path's file name only, user texts
// quoted for SAS, the settings that change the text, and a failed creation.
TEST_F(TreeTranslation, SasTextFollowsTheSettings)
{
  Build(2);
  colour->AddCategory(-1, "it's", 0);
  colour->AddCategory(-1, "Missing", 0);
  project.MissingToMostProbableGroup = 1;
  char message[TranslationMessageSize] = "";
  ASSERT_EQ(mkdir((Folder + "/v1.2").c_str(), 0700), 0);
  std::string base = Folder + "/v1.2/model";
  ASSERT_TRUE(TranslateModelSource(&project, 3, (base + ".txt").c_str(), message)) << message;
  EXPECT_EQ(GeneratedFiles(project),
            (std::vector<std::string>{base + ".sas", base + "_Header.sas"}));
  std::string source = ReadFileText(base + ".sas");
  std::string header = ReadFileText(base + "_Header.sas");
  const char* present[] = {
      "\tselect (upcase(colour));\n",
      "\t\twhen ('IT''S') colour_Index = 3;\n",
      "\t\twhen ('A\"B') colour_Index = 2;\n",
      "\t\totherwise colour_Index = -1;\n",
      "\tif x ne . then do;\n\t\tif x < 2.5 then goto Tree_1_Node_2;\n",
      "\tend; else if n__ ne . then do;\n",
      "\tend; else do;\n\t\t_Node_ = 3;\n\t\t_PredictedValue_ = 'a\"b';\n\t\treturn;\n\tend;\n",
      // it's and Missing are in neither set of group 2: they go by its
      // surrogates and the larger-child rule, not to the second child.
      "\nTree_1_Node_2:\n\tif colour_Index ne -1 and (colour_Index = 0 or colour_Index = 2 or "
      "colour_Index = 1) then do;\n"
      "\t\tif colour_Index = 0 or colour_Index = 2 then do;\n"};
  for (const char* text : present)
    EXPECT_NE(source.find(text), std::string::npos) << text << "\n" << source;
  EXPECT_NE(header.find("\tlength _PredictedValue_ $3;\t\t/* Character string with maximum length "
                        "of 3 characters */\n"),
            std::string::npos)
      << header;
  EXPECT_NE(header.find(" *    Name = n__, Type = continuous, numeric\n"), std::string::npos);

  // The missing-value category takes every other value; without the checks
  // no missing tests are written; the prefix goes in front of every name.
  project.MissingAsCategory = 1;
  project.TranslationMissingChecks = 0;
  snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "kx");
  ASSERT_TRUE(TranslateModelSource(&project, 3, (base + ".sas").c_str(), message)) << message;
  source = ReadFileText(base + ".sas");
  EXPECT_EQ(source.find("MISSING')"), std::string::npos);
  EXPECT_NE(source.find("\t\totherwise kxcolour_Index = 4;\n"), std::string::npos) << source;
  EXPECT_EQ(source.find(" ne "), std::string::npos) << source;
  // Only group 2, whose split leaves categories out, tests what it takes.
  EXPECT_NE(source.find("\nkxTree_1_Node_2:\n\tif kxcolour_Index = 0 or kxcolour_Index = 2 or "
                        "kxcolour_Index = 1 then do;\n"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("else do;"), std::string::npos) << source;
  EXPECT_EQ(source.find("else do;"), source.rfind("else do;")) << source;
  EXPECT_NE(source.find("\tif kxx < 2.5 then goto kxTree_1_Node_2;\n"), std::string::npos);
  EXPECT_NE(source.find("kxScoreRecord:\n"), std::string::npos);

  // A header that cannot be created fails with its path; the source begun
  // before it is removed and neither is listed.
  ASSERT_EQ(mkdir((Folder + "/m_Header.sas").c_str(), 0700), 0);
  const size_t listed = GeneratedFiles(project).size();
  EXPECT_FALSE(TranslateModelSource(&project, 3, (Folder + "/m.c").c_str(), message));
  EXPECT_EQ(std::string(message), "Unable to create " + Folder + "/m_Header.sas");
  EXPECT_EQ(GeneratedFiles(project).size(), listed);
  EXPECT_NE(access((Folder + "/m.sas").c_str(), F_OK), 0);
}

} // namespace
