// The model-setting statements: variable roles, categories and labels,
// settings stored through the settings table, option lists, costs and the
// focus category on a small data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "BatchTestSupport.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "app/batch/ModelStatements.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Drives the statement parser directly and checks the fields each statement leaves in the project,
// the returned bool and the text in the batch log. Every test gets a fresh folder, runner, project
// and parser; SetUp opens the log before a statement can write to it. Variables come either from
// AddVariables, as bare list entries without data, or from a small data file where a statement
// needs the target's categories. Within a test the statements build on each other, so their order
// matters: a check often relies on the roles or settings left by earlier calls.
struct ModelStatementsTest : ::testing::Test
{
  BatchFolder folder;
  BatchRunner runner;
  ProjectClass project;
  // The parser holds the addresses of the two members above, which are declared first so that they
  // are constructed before it and destroyed after it.
  ModelStatementParser parser{&runner, &project};

  void SetUp() override { runner.LogFile = fopen(folder.Path("log.txt").c_str(), "w"); }

  // Variables a, b, c, d, e in this order.
  void AddVariables(const char* names = "abcde")
  {
    // The tail points at the link to fill, first the list head and then each Next, so the first
    // variable needs no special case. A second call in the same test would start at the head again
    // and replace the list.
    VarClass** tail = &project.Variables;
    int column = 0;
    for (const char* n = names; *n; n++)
    {
      VarClass* variable = new VarClass(&project);
      snprintf(variable->Name, sizeof(variable->Name), "%c", *n);
      variable->SetColumn(column++);
      *tail = variable;
      tail = &variable->Next;
    }
    project.ColumnCount = column;
  }
  // The roles of the variables, one digit each.
  std::string Roles()
  {
    // As the checks below show, 0 is an unused variable, 1 a predictor, 2 the target and 3 the
    // weight. The digits follow list order, so "11201" means a, b and e are predictors, c is the
    // target and d is unused.
    std::string roles;
    for (VarClass* v = project.Variables; v; v = v->Next)
      roles += static_cast<char>('0' + v->Role);
    return roles;
  }
  std::string Log()
  {
    // The log is still open for writing and its text may sit in the stream's buffer, so it is
    // flushed before the file is read. The text grows over the whole test: a message found here
    // may come from any earlier statement.
    fflush(runner.LogFile);
    return ReadWholeFile(folder.Path("log.txt"));
  }
};
} // namespace

TEST_F(ModelStatementsTest, TargetPredictorsAndRoleLists)
{
  AddVariables();
  // The range a - b covers both ends and E finds the variable e. Naming the target c among its own
  // predictors logs an error, yet the statement succeeds and c keeps the target role.
  EXPECT_TRUE(parser.TargetStatement("c = a - b, c, E"));
  EXPECT_EQ(Roles(), "11201");
  EXPECT_EQ(project.TargetVariable, project.FindVariableByName("c"));
  // Columns count from 0, so c, the third variable, is column 2.
  EXPECT_EQ(project.TargetColumn, 2);
  EXPECT_NE(Log().find("Error --> Target variable specified in list of predictor variables: c\n"),
            std::string::npos);

  // A reversed range fails and changes nothing.
  EXPECT_FALSE(parser.KeepStatement("d - b"));
  EXPECT_NE(Log().find("Error --> Variables are not in the right order: d - b\n"),
            std::string::npos);
  EXPECT_EQ(Roles(), "11201");

  EXPECT_TRUE(parser.KeepStatement("d"));
  EXPECT_EQ(Roles(), "00210"); // every other predictor dropped
  // An empty list makes every variable except the target a predictor, so 00210 becomes 11211.
  EXPECT_TRUE(parser.KeepStatement(""));
  EXPECT_EQ(Roles(), "11211");
  EXPECT_TRUE(parser.ExcludeStatement("\"a\", e"));
  EXPECT_EQ(Roles(), "01210");

  struct Case
  {
    // A pointer to member lets one table cover several statements; it is called on the fixture's
    // parser in the loop below.
    bool (ModelStatementParser::*statement)(const char*);
    const char* text;
    const char* logged;
  };
  const Case failures[] = {
      {&ModelStatementParser::TargetStatement, "zz", "Undefined target variable name: zz\n"},
      {&ModelStatementParser::TargetStatement, "a b", "Syntax error after target variable name: b\n"},
      {&ModelStatementParser::TargetStatement, "  ", "Invalid syntax, missing variable name:   \n"},
      {&ModelStatementParser::TargetStatement, "\"a", "Missing quote at end of variable name: \"a\n"},
      {&ModelStatementParser::ExcludeStatement, "a, q", "Undefined variable name: q\n"},
      {&ModelStatementParser::WeightStatement, "q", "Undefined weight variable name: q\n"},
      {&ModelStatementParser::ClassStatement, "q 1 = x", "Unrecognized variable name: q\n"},
      {&ModelStatementParser::ClassStatement, "a 1 x", "Missing equal sign: x\n"},
      {&ModelStatementParser::ClassStatement, "a 1 = ", "Syntax error: Missing class label: \n"},
  };
  for (const Case& c : failures)
  {
    EXPECT_FALSE((parser.*c.statement)(c.text)) << c.text;
    EXPECT_NE(Log().find(std::string("Error --> ") + c.logged), std::string::npos) << c.text;
  }
  // None of the failures changed a role. In particular "a b" names a valid target before its
  // syntax error, and c is still the target.
  EXPECT_EQ(Roles(), "01210");
}

TEST_F(ModelStatementsTest, VariableStatementsNeedTheVariables)
{
  // No variables were added, so the list is empty. The log is compared as a whole below, which
  // also rules out further messages.
  EXPECT_FALSE(parser.CategoryStatement("a"));
  EXPECT_FALSE(parser.FocusCategoryStatement("x"));
  EXPECT_EQ(Log(), "Error --> You must specify a USE command before the CATEGORY command.\n"
                   "Error --> You must specify a USE command before the FOCUSCATEGORY command.\n");
}

TEST_F(ModelStatementsTest, CategoriesLabelsAndWeight)
{
  AddVariables();
  ASSERT_TRUE(parser.TargetStatement("a"));
  EXPECT_TRUE(parser.CategoryStatement("a, b"));
  EXPECT_TRUE(project.TargetIsCategorical);
  EXPECT_TRUE(project.FindVariableByName("b")->IsCharacter);
  // An empty list clears the categorical mark from the target as well as from the predictors.
  EXPECT_TRUE(parser.CategoryStatement(""));
  EXPECT_FALSE(project.TargetIsCategorical);
  EXPECT_FALSE(project.FindVariableByName("b")->IsCategorical);

  // Giving labels also makes b categorical. A label is looked up by its category value, and quotes
  // let it contain a space.
  EXPECT_TRUE(parser.ClassStatement("b 1 = low, 2 = \"very high\""));
  VarClass* b = project.FindVariableByName("b");
  EXPECT_TRUE(b->IsCategorical);
  ASSERT_NE(b->FindLabel("2"), nullptr);
  EXPECT_STREQ(b->FindLabel("2")->LabelText, "very high");
  EXPECT_TRUE(parser.ClassStatement(""));
  EXPECT_FALSE(b->HasCategoryLabels());

  EXPECT_TRUE(parser.WeightStatement("d"));
  EXPECT_TRUE(parser.WeightStatement("e"));
  // Only one variable holds the weight role: naming e returns d to 0.
  EXPECT_EQ(Roles(), "20003");
  project.FindVariableByName("c")->HasTextValues = true;
  EXPECT_FALSE(parser.WeightStatement("c"));
  // The statement reports failure for a variable with text values, but the role has moved all the
  // same: 20003 becomes 20300.
  EXPECT_EQ(Roles(), "20300");
}

TEST_F(ModelStatementsTest, ModelSettingsGoThroughTheSettingsTable)
{
  // One statement sets the matching fields of the single tree, the forest and the boosted trees
  // together, so the checks sample different kinds.
  EXPECT_TRUE(parser.ValidationStatement("CROSS = 5"));
  EXPECT_EQ(project.TreeValidationMethod, 2);
  EXPECT_EQ(project.ForestValidationMethod, 2);
  EXPECT_EQ(project.BoostCvFolds, 5);
  EXPECT_TRUE(parser.ValidationStatement("prop = 0.25"));
  EXPECT_EQ(project.BoostValidationMethod, 3);
  // The proportion is stored as a whole percent: 0.25 * 100 = 25.
  EXPECT_EQ(project.TreeValidationPercent, 25);
  EXPECT_EQ(project.ForestValidationPercent, 25);
  // A proportion written as a percent does not fit the percent setting.
  EXPECT_FALSE(parser.ValidationStatement("SAMPLE = 30"));
  EXPECT_EQ(project.TreeValidationPercent, 25);
  EXPECT_FALSE(parser.ValidationStatement("SAMPLE = 100"));
  EXPECT_FALSE(parser.ValidationStatement("CROSS"));
  EXPECT_FALSE(parser.ValidationStatement("BOOTSTRAP"));

  EXPECT_TRUE(parser.LimitsStatement("ATOM = 7, DEPTH = 9"));
  EXPECT_EQ(project.ForestMinNodeToSplit, 7);
  EXPECT_EQ(project.BoostTreeDepth, 9);
  EXPECT_FALSE(parser.LimitsStatement("WIDTH = 3"));
  EXPECT_TRUE(parser.SplitCriterionStatement("POWER = 2 TWOING"));
  EXPECT_EQ(project.SplitCriterion, 4);
  EXPECT_TRUE(parser.PriorsStatement("EQUAL"));
  EXPECT_EQ(project.TreePriorMethod, 1);
  EXPECT_EQ(project.PriorMethodCopyB, 1);
  EXPECT_FALSE(parser.PriorsStatement("SPECIFY"));
  // The tolerance is given in percent and stored as a fraction, 2.5 / 100 = 0.025. The unknown
  // entry does not fail this statement, whereas WIDTH fails the limits statement above.
  EXPECT_TRUE(parser.PruningStatement("PRUNETOLERANCE = 2.5, MINTREES = 12, unknown = 4"));
  EXPECT_DOUBLE_EQ(project.BoostPruneTolerance, 0.025);
  EXPECT_EQ(project.BoostMinTrees, 12);
  EXPECT_TRUE(project.BoostUseMinTrees);
  EXPECT_TRUE(parser.HoldbackFileStatement(" \"held out.csv\" "));
  EXPECT_STREQ(project.HoldbackFileName, "held out.csv");
  EXPECT_TRUE(project.WriteHoldbackFile);

  std::string log = Log();
  for (const char* line : {"Error --> Value out of range for TreeValidationPercent: 3000\n",
                           "Error --> Invalid proportion value: SAMPLE = 100\n",
                           "Error --> V-fold cross validation count missing: CROSS\n",
                           "Error --> Unrecognized validation type: BOOTSTRAP\n",
                           "Error --> Unrecognized entry: WIDTH = 3\n",
                           "Error --> Specified priors are not yet supported in the command language."})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(ModelStatementsTest, TreeKindOptionLists)
{
  // The results fit the fewest levels whose last one can hold the nodes, with at least 2: 8 levels
  // give 2^7 = 128 places for 100 nodes, while 7 give only 64. The last case needs 2^31, which no
  // longer fits a signed 32-bit int.
  EXPECT_EQ(ModelStatementParser::LevelsForNodes(100), 8);
  EXPECT_EQ(ModelStatementParser::LevelsForNodes(1), 2);
  EXPECT_EQ(ModelStatementParser::LevelsForNodes(2000000000), 32);

  // Equal signs and commas are optional between options. The commas inside the PP list must not
  // upset the parsing, which the GB value after it confirms.
  EXPECT_TRUE(parser.SingleTreeStatement("NODES 100, ATOM = 4 TEST = YES GO PP 1,2,3,4 GB 15"));
  EXPECT_EQ(project.ModelType, 1);
  EXPECT_EQ(project.TreeMaxLevels, 8);
  EXPECT_EQ(project.FunTreeMinNodeToSplit, 4);
  EXPECT_EQ(project.TreeValidationMethod, 3);
  EXPECT_EQ(project.LiftGainChartBins, 15);

  // One unknown keyword: the other options still apply and the statement fails.
  EXPECT_FALSE(parser.TreeBoostStatement("TREES = 300, FROB = 2, SHRINKAGE = 0.05 NODES 6"));
  EXPECT_EQ(project.ModelType, 2);
  EXPECT_EQ(project.BoostMaxTrees, 300);
  EXPECT_FALSE(project.BoostAutoShrink);
  EXPECT_DOUBLE_EQ(project.BoostShrinkFactor, 0.05);
  EXPECT_TRUE(project.BoostLimitNodes);
  EXPECT_EQ(project.BoostMaxNodes, 6);
  EXPECT_TRUE(parser.TreeBoostStatement("LEARNRATE = AUTO"));
  EXPECT_TRUE(project.BoostAutoShrink);
  // This statement names no NODES, so the limit set by the previous one is switched off rather
  // than kept.
  EXPECT_FALSE(project.BoostLimitNodes);

  EXPECT_TRUE(parser.ForestStatement("TREES = 50 PREDS = SQRT NODES = 16 SEED = 9"));
  EXPECT_EQ(project.ModelType, 3);
  EXPECT_EQ(project.ForestTreeCount, 50);
  EXPECT_EQ(project.ForestPredictorControl, 2);
  // 16 nodes fit exactly in the last of 5 levels, 2^4 = 16.
  EXPECT_EQ(project.ForestMaxLevels, 5);
  EXPECT_FALSE(parser.ForestStatement("PREDS = many"));
  EXPECT_FALSE(parser.ForestStatement("ST = 1")); // a single-tree option only

  std::string log = Log();
  EXPECT_NE(log.find("Error --> Unrecognized option keyword: FROB\n"), std::string::npos) << log;
  // The message names the option PRED although the statement spelled it PREDS.
  EXPECT_NE(log.find("Error --> Invalid value with PRED option: many\n"), std::string::npos);
  EXPECT_NE(log.find("Error --> Unrecognized option keyword: ST\n"), std::string::npos);
}

TEST_F(ModelStatementsTest, CostsAndFocusCategoryReadTheTargetCategories)
{
  std::string data = folder.Write("data.csv", "x,kind\n1,a\n2,b\n3,c\n4,b\n");
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  // Zero means success. The rest of the test needs the variables x and kind, so a failure stops it
  // here.
  ASSERT_EQ(project.LoadVariablesFromDataFile(), 0);
  EXPECT_FALSE(parser.CostsStatement("UNIT"));
  ASSERT_TRUE(parser.TargetStatement("kind = x"));

  EXPECT_TRUE(parser.CostsStatement("= COST 5 CLASSIFY a AS c"));
  ASSERT_EQ(project.CostMatrixSize, 3);
  EXPECT_TRUE(project.TargetIsCategorical);
  // Category positions are looked up rather than assumed. The matrix is stored by rows, with the
  // actual category as row and the predicted one as column, so a taken for c is at a * 3 + c.
  int a = project.TargetVariable->FindCategory("a");
  int c = project.TargetVariable->FindCategory("c");
  EXPECT_EQ(project.CostMatrix[a * 3 + c], 5.0);
  EXPECT_EQ(project.UserCostMatrix[a * 3 + c], 5.0);
  // Costs are not symmetric: the opposite mistake keeps the cost 1.
  EXPECT_EQ(project.CostMatrix[c * 3 + a], 1.0);
  EXPECT_EQ(project.MisclassificationMode, 2);
  EXPECT_TRUE(project.UseCostMatrix);
  EXPECT_FALSE(parser.CostsStatement("COST 5 CLASSIFY a c"));
  EXPECT_FALSE(parser.CostsStatement("COST 5 CLASSIFY a AS z"));
  EXPECT_TRUE(parser.CostsStatement("UNIT"));
  EXPECT_EQ(project.UserCostMatrix, nullptr);
  EXPECT_EQ(project.MisclassificationMode, 1);

  EXPECT_TRUE(parser.FocusCategoryStatement("= b"));
  EXPECT_EQ(project.ChartFocusCategory, project.TargetVariable->FindCategory("b"));
  EXPECT_FALSE(parser.FocusCategoryStatement("q"));

  std::string log = Log();
  for (const char* line : {"Error --> No target variable has been specified yet.\n",
                           "Error --> Invalid syntax, missing \"AS\": COST 5 CLASSIFY a c\n",
                           "Error --> Target variable does not have this category: z\n",
                           "Error --> Target variable does not have this category: q\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// The variant of the project statement: the legacy extension anywhere in
// the name and in any case is read as ".kvx", a name without extension gets
// ".kvx", and the FOLDER is never put in front; an empty name fails.
TEST_F(ModelStatementsTest, ProjectVariantReadsTheLegacyExtensionWithoutTheFolder)
{
  // CurrentProject is global and the fixture's project dies with the test, so the old value is put
  // back at the end. The checks in between are EXPECT, which do not leave the test early and skip
  // that.
  ProjectClass* saved = CurrentProject;
  CurrentProject = &project;
  snprintf(runner.Folder, sizeof(runner.Folder), "/elsewhere/");
  struct Case
  {
    const char* Argument;
    const char* Opened;
  } cases[] = {{"old.KAVX", "old.kvx"},
               {"  \"my dir/a.kavx.Kavx\" ", "my dir/a.kvx.kvx"},
               {"plain", "plain.kvx"},
               {"x.kvx", "x.kvx"},
               {"b.kavxy", "b.kvxy"}};
  for (const Case& c : cases)
  {
    // Cleared for each case, so that a path left by the previous one cannot satisfy the check.
    CommandLineProjectPath[0] = '\0';
    EXPECT_TRUE(parser.ProjectVariantStatement(c.Argument)) << c.Argument;
    EXPECT_STREQ(CommandLineProjectPath, c.Opened) << c.Argument;
    EXPECT_EQ(CurrentProject, &project);
  }
  EXPECT_NE(Log().find("Note: The project file does not exist.  It will be created.\n"),
            std::string::npos);
  EXPECT_FALSE(parser.ProjectVariantStatement("  "));
  EXPECT_NE(Log().find("Error --> You must specify the name of the project file."),
            std::string::npos);
  CurrentProject = saved;
}
