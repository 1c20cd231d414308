// The shared blocks that end every classification scoring routine: a table
// of cases (fixtures/make_classifier_block_cases.py, expected values from
// numpy) is written through the posterior and decision blocks into one C
// file, one routine per case, compiled with gcc and g++ and run; each
// routine's probabilities and category must equal numpy's. The SAS forms are
// pinned by a reviewed golden file and run through the test SAS evaluator on
// the same cases.
#include "TranslateTestSupport.h"

#include <cmath>
#include <map>

#include "SasEvaluator.h"
#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SourceTranslator.h"

using namespace translate_test;

namespace
{

struct BlockCase
{
  int Id, N, Mode, Focus, Slot;
  double Threshold;
  bool Priors;
  std::vector<double> Raw, PriorValues, Costs, Expected;
  int Category;
};

std::vector<double> Numbers(std::istream& in)
{
  std::vector<double> list;
  std::string word;
  while (in >> word && word != "|")
    list.push_back(atof(word.c_str()));
  return list;
}

std::vector<BlockCase> ReadCases()
{
  std::vector<BlockCase> cases;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/classifier_block_cases.txt");
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream words(line);
    BlockCase c;
    int priors;
    std::string bar;
    words >> c.Id >> c.N >> c.Mode >> c.Threshold >> c.Focus >> c.Slot >> priors >> bar;
    c.Priors = priors != 0;
    c.Raw = Numbers(words);
    c.PriorValues = Numbers(words);
    c.Costs = Numbers(words);
    words >> c.Category >> bar;
    c.Expected = Numbers(words);
    cases.push_back(c);
  }
  return cases;
}

std::string Full(double x)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", x);
  return text;
}

class ClassifierBlocks : public TranslationFixture
{
protected:
  // Sets the project up as the case says: target categories, cost mode and
  // matrix, threshold of category 0.
  void Configure(const BlockCase& c)
  {
    project.TargetIsCategorical = true;
    project.TargetCategoryCount = c.N;
    project.MisclassificationMode = c.Mode;
    project.FirstCategoryThreshold = c.Threshold;
    free(project.CostMatrix);
    project.CostMatrix = static_cast<double*>(malloc(sizeof(double) * c.N * c.N));
    for (int i = 0; i < c.N * c.N; i++)
      project.CostMatrix[i] = c.Costs[i];
    project.CostMatrixSize = c.N;
  }

  // One routine "Case<id>" that runs the blocks on its raw probabilities
  // and prints the case, the category and the probabilities.
  void WriteRoutine(SourceTranslator& t, const BlockCase& c, const std::vector<std::string>& texts,
                    bool text)
  {
    const bool threshold = ThresholdCaseHolds(&project, c.N);
    snprintf(t.Prefix, sizeof(t.Prefix), "C%d_", c.Id);
    t.WriteSource(text ? "char C%d_PredictedValue[150];\n" : "long C%d_PredictedValue;\n", c.Id);
    t.WriteSource("static void Case%d(void)\n{\n", c.Id);
    t.WriteSource("\tdouble ProbVec[%d] = {", c.N);
    for (int i = 0; i < c.N; i++)
      t.WriteSource(i ? ",%s" : "%s", Full(c.Raw[i]).c_str());
    t.WriteSource("};\n");
    if (c.N != 2 || !threshold)
      t.WriteSource("\tdouble sum;\n\tlong i;\n");
    if (!threshold)
    {
      t.WriteSource("\tdouble BestCost;\n\tlong BestCat,j;\n");
      WriteCostMatrixC(t, c.N, 14, 18, false);
    }
    if (c.Priors)
      WritePriorsTableC(t, c.N, c.PriorValues.data());
    WritePosteriorBlockC(t, c.Priors, c.Slot, c.Focus);
    WriteCategoryDecisionC(t, c.N, texts);
    t.WriteSource(text ? "\tprintf(\"%d [%%s]\", C%d_PredictedValue);\n"
                       : "\tprintf(\"%d %%ld\", C%d_PredictedValue);\n",
                  c.Id, c.Id);
    t.WriteSource("\tfor (int k = 0; k < %d; k++) printf(\" %%.17g\", ProbVec[k]);\n", c.N);
    t.WriteSource("\tprintf(\"\\n\");\n}\n");
  }
};

TEST_F(ClassifierBlocks, CompiledBlocksChooseAndNormaliseAsNumpy)
{
  const std::vector<BlockCase> cases = ReadCases();
  ASSERT_GT(cases.size(), 300u);
  // A numeric target whose category texts are the indexes, and a text
  // target whose texts need escaping.
  std::vector<std::string> numeric = {"0", "1", "2", "3", "4"};
  std::vector<std::string> texts = {"New York", "say \"hi\"", "back\\slash", "d", "e"};
  VarClass* target = AddVariable("y", ROLE_TARGET, true, false, {"0", "1", "2", "3", "4"});
  VarClass* textTarget = AddVariable("town", ROLE_PREDICTOR, true, true, {"a"});

  const std::string source = Folder + "/blocks.c";
  std::map<int, bool> textCase;
  {
    SourceTranslator t(&project, 1);
    t.SourceFile = fopen(source.c_str(), "w");
    ASSERT_NE(t.SourceFile, nullptr);
    t.WriteSource("#include <stdio.h>\n#include <string.h>\n");
    for (const BlockCase& c : cases)
    {
      // Every tenth case also runs with the text target.
      project.TargetVariable = target;
      Configure(c);
      WriteRoutine(t, c, numeric, false);
      if (c.Id % 10 == 0)
      {
        BlockCase copy = c;
        copy.Id += 100000;
        project.TargetVariable = textTarget;
        WriteRoutine(t, copy, texts, true);
        textCase[copy.Id] = true;
      }
    }
    t.WriteSource("int main(void)\n{\n");
    for (const BlockCase& c : cases)
    {
      t.WriteSource("\tCase%d();\n", c.Id);
      if (c.Id % 10 == 0)
        t.WriteSource("\tCase%d();\n", c.Id + 100000);
    }
    t.WriteSource("\treturn 0;\n}\n");
    ASSERT_FALSE(t.WriteFailed);
  }
  project.TargetVariable = target;

  for (const char* compiler : {"gcc -x c", "g++ -x c++"})
  {
    SCOPED_TRACE(compiler);
    const std::string program = Folder + "/blocks_" + std::string(compiler).substr(0, 3);
    ASSERT_TRUE(Compile(compiler, "-Wall -O1", {source}, program));
    std::string output;
    ASSERT_EQ(RunCommand(program, &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    size_t checked = 0;
    while (std::getline(lines, line))
    {
      std::istringstream words(line);
      int id;
      words >> id;
      const bool text = textCase.count(id) > 0;
      const BlockCase& c = cases[text ? id - 100000 : id];
      std::string predicted;
      if (text)
      {
        // The text may hold blanks: it stands between brackets.
        const size_t open = line.find('[');
        const size_t close = line.rfind(']');
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << line;
        predicted = line.substr(open + 1, close - open - 1);
        words.str(line.substr(close + 1));
        words.clear();
        EXPECT_EQ(predicted, texts[c.Category]) << "case " << c.Id;
      }
      else
      {
        long category;
        words >> category;
        EXPECT_EQ(category, c.Category) << "case " << c.Id;
      }
      for (int k = 0; k < c.N; k++)
      {
        double p;
        words >> p;
        EXPECT_NEAR(p, c.Expected[k], 1e-15) << "case " << c.Id << " probability " << k;
      }
      checked++;
    }
    EXPECT_EQ(checked, cases.size() + textCase.size());
  }
}

// The SAS blocks on the numpy cases they express: more than two categories
// (clipped, multiplied by the priors, normalised, least expected cost) and
// two categories whose computed slot 0 holds the probability of category 1
// (threshold or cost decision), each case a DATA step of its own run by the
// test evaluator.
TEST_F(ClassifierBlocks, SasBlocksChooseAndNormaliseAsNumpy)
{
  const std::vector<BlockCase> cases = ReadCases();
  AddVariable("y", ROLE_TARGET, true, false, {"0", "1", "2", "3", "4"});
  const std::vector<std::string> numeric = {"0", "1", "2", "3", "4"};
  int checked = 0;
  for (const BlockCase& c : cases)
  {
    if (c.N == 2 && (c.Focus != 1 || c.Slot != 0))
      continue;
    SCOPED_TRACE("case " + std::to_string(c.Id));
    Configure(c);
    const std::string path = Folder + "/case.sas";
    {
      SourceTranslator t(&project, 3);
      t.SourceFile = fopen(path.c_str(), "w");
      ASSERT_NE(t.SourceFile, nullptr);
      t.WriteSource("\tarray _ProbVec_[0:%d] _temporary_;\n", c.N - 1);
      for (int i = 0; i < c.N; i++)
        t.WriteSource("\t_ProbVec_[%d] = %s;\n", i, Full(c.Raw[i]).c_str());
      if (!ThresholdCaseHolds(&project, c.N))
        WriteCostMatrixSas(t, c.N);
      if (c.N > 2)
      {
        std::vector<double> ones(c.N, 1.0);
        WritePriorsTableSas(t, c.N, c.Priors ? c.PriorValues.data() : ones.data());
      }
      WritePosteriorBlockSas(t);
      WriteCategoryDecisionSas(t, c.N, numeric);
      for (int i = 0; i < c.N; i++)
        t.WriteSource("\tp%d = _ProbVec_[%d];\n", i, i);
      ASSERT_FALSE(t.WriteFailed);
    }
    SasEvaluator sas;
    ASSERT_TRUE(sas.Compile(ReadFileText(path))) << sas.Error() << "\n" << ReadFileText(path);
    ASSERT_TRUE(sas.Run()) << sas.Error();
    EXPECT_EQ(sas.GetNumber("_PredictedValue_"), c.Category);
    for (int k = 0; k < c.N; k++)
      EXPECT_NEAR(sas.GetNumber("p" + std::to_string(k)), c.Expected[k], 1e-15) << "probability " << k;
    checked++;
  }
  EXPECT_GT(checked, 100);
}

// The SAS blocks of a three-category cost decision with priors, a
// two-category threshold decision with a text target, a long priors table
// and the input layer of a network (reviewed by hand:
// fixtures/classifier_blocks.sas).
TEST_F(ClassifierBlocks, SasBlocksMatchTheReviewedText)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, false, false);
  x->DefaultValue = 2.5;
  x->Spread = 0.5;
  x->Centre = 3.0;
  x->HalfRange = 2.0;
  VarClass* colour = AddVariable("colour", ROLE_PREDICTOR, true, true, {"red", "green", "it's"});
  colour->DefaultValue = 2;  // the mode has no indicator of its own
  VarClass* size = AddVariable("size", ROLE_PREDICTOR, true, false, {"1", "2", "3"});
  size->DefaultValue = 0;
  VarClass* target = AddVariable("y", ROLE_TARGET, true, false, {"-1", "0", "7"});
  snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "S_");
  project.TranslationMissingChecks = 1;
  BlockCase three{};
  three.N = 3;
  three.Mode = 2;
  three.Costs = {0, 1.5, 2, 1, 0, 1, 3.25, 1, 0};
  Configure(three);

  const std::string path = Folder + "/blocks.sas";
  {
    SourceTranslator t(&project, 3);
    t.SourceFile = fopen(path.c_str(), "w");
    ASSERT_NE(t.SourceFile, nullptr);
    WriteCostMatrixSas(t, 3);
    const double priors[3] = {0.25, 0.5, 0.25};
    WritePriorsTableSas(t, 3, priors);
    WritePosteriorBlockSas(t);
    WriteCategoryDecisionSas(t, 3, {"-1", "0", "7"});

    // Two text categories in a threshold mode.
    VarClass* town = AddVariable("town", ROLE_PREDICTOR, true, true, {"New York", "it's"});
    project.TargetVariable = town;
    BlockCase two{};
    two.N = 2;
    two.Mode = 4;
    two.Threshold = 0.375;
    two.Costs = {0, 1, 1, 0};
    Configure(two);
    WritePosteriorBlockSas(t);
    WriteCategoryDecisionSas(t, 2, {"New York", "it's"});
    project.TargetVariable = target;

    std::vector<double> many(9);
    for (int i = 0; i < 9; i++)
      many[i] = 1.0 / (i + 3);
    WritePriorsTableSas(t, 9, many.data());
    WritePriorsTableC(t, 9, many.data());

    // x, colour (indicators of red and green), size (indicators of 2 and 3).
    ModelInput inputs[5] = {};
    auto set = [&](int i, VarClass* v, int code) {
      inputs[i].Column = v->Column;
      inputs[i].Variable = v;
      inputs[i].CategoryCode = code;
    };
    set(0, x, -1);
    set(1, colour, 0);
    set(2, colour, 1);
    set(3, size, 1);
    set(4, size, 2);
    EXPECT_EQ(WriteInputLayerSas(t, 9, 5, inputs, -1.0, 1.0, 1, true), 5);
    t.CheckMissing = false;
    EXPECT_EQ(WriteInputLayerSas(t, 10, 5, inputs, 0.0, 1.0, 1, false), 5);
  }
  const std::string golden = std::string(KAVEX_FIXTURES) + "/classifier_blocks.sas";
  if (getenv("KAVEX_UPDATE_GOLDEN"))
    WriteFileText(golden, ReadFileText(path));
  EXPECT_EQ(ReadFileText(path), ReadFileText(golden));
}

} // namespace
