// Typed expressions through the parser, the simplifier and the text writer.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "GepTestTrees.h"
#include "models/gep/GepExpressionText.h"
#include "models/gep/GepEvaluate.h"
#include "models/gep/GepParser.h"
#include "models/gep/GepSimplifier.h"
#include "project/VarClass.h"

// Runs typed expressions and hand-built trees through the simplifier and checks the resulting
// text, node type or value. The table test goes through the one-call text interface, while the
// others parse or build a tree, simplify or compare it, and free it themselves. SimplifyGepTree
// consumes its argument, so from then on only the returned root is used. Flag arrays are indexed
// by function id, and a zero keeps that function from being introduced by the rules tested here.
TEST(GepSimplifier, TypedExpressionsGiveThePinnedTexts)
{
  FILE* file = fopen(KAVEX_FIXTURES "/simplify_table.txt", "r");
  ASSERT_NE(file, nullptr);
  char line[1024];
  int rows = 0;
  while (fgets(line, sizeof line, file))
  {
    if (line[0] == '#' || line[0] == '\n')
      continue;
    // Cuts at the newline, or at the terminator when the last line has none.
    line[strcspn(line, "\n")] = 0;
    char* tab1 = strchr(line, '\t');
    ASSERT_NE(tab1, nullptr) << line;
    *tab1 = 0;
    // The line is split in place at its tabs: input, expected output, and a remainder that is not
    // compared.
    char* expected = tab1 + 1;
    char* tab2 = strchr(expected, '\t');
    ASSERT_NE(tab2, nullptr) << expected;
    *tab2 = 0;
    char output[2000];
    int result = SimplifyGepExpressionText(line, output, sizeof output);
    EXPECT_STREQ(output, expected) << line;
    // The fixture has no column for the result code. It is inferred from the expected text: a
    // colon or one of these words marks a message, for which the call must return 1.
    bool message = strchr(expected, ':') || strstr(expected, "error") ||
                   strstr(expected, "large") || strstr(expected, "Missing") ||
                   strstr(expected, "decimal") || strstr(expected, "Wrong");
    EXPECT_EQ(result, message ? 1 : 0) << line;
    rows++;
  }
  fclose(file);
  EXPECT_GT(rows, 50); // the fixture was read
}

TEST(GepSimplifier, EmptyInputWritesNothing)
{
  // The old content shows that blank input clears the buffer and does not merely leave it alone.
  char output[64] = "old";
  EXPECT_EQ(SimplifyGepExpressionText(" \r\n\t", output, sizeof output), 0);
  EXPECT_STREQ(output, "");
}

TEST(GepSimplifier, NandOfComplementIsFixedConstantOne)
{
  GepNode* tree = F(GEP_NAND, X(0), F(GEP_NOT, X(0)));
  unsigned char flags[GepFunctionFlagCount];
  memset(flags, 1, sizeof flags);
  tree = SimplifyGepTree(tree, flags);
  // x AND NOT x is 0 for either truth value, so its NAND is 1. The result has its own node type,
  // distinct from an ordinary constant.
  EXPECT_EQ(tree->Type, GEP_NODE_FIXED_CONSTANT);
  EXPECT_EQ(tree->Value, 1);
  FreeGepTree(tree, true);
}

// Rules that rewrite into a function only do so when its flag is set.
TEST(GepSimplifier, RestrictedFlagsKeepFunctionsOut)
{
  struct Case
  {
    const char* Input;
    int Disallowed;
    const char* Expected;
  } cases[] = {
      {"sin(x)/cos(x)", GEP_TAN, "sin(x)/cos(x)"},
      {"cos(x)/sin(x)", GEP_COT, "1/tan(x)"},
      {"!(a&b)", GEP_NAND, "!(a&b)"},
      {"pow(x,0.5)", GEP_SQRT, "pow(x,0.5)"},
      {"xor(1,a)", GEP_NOT, "xor(1,a)"},
  };
  for (const Case& c : cases)
  {
    GepParsedVariables variables;
    variables.Init();
    char message[GepParseMessageSize];
    GepNode* tree = ParseGepExpression(c.Input, &variables, message);
    ASSERT_NE(tree, nullptr) << message;
    unsigned char flags[GepFunctionFlagCount];
    memset(flags, 1, sizeof flags);
    // One function is barred per case and the rest stay allowed: with GEP_COT barred,
    // cos(x)/sin(x) can still become 1/tan(x).
    flags[c.Disallowed] = 0;
    tree = SimplifyGepTree(tree, flags);
    ModelInput inputs[4] = {};
    // The writer takes names from this table, which has room for four variables; -1 marks an input
    // that stands for no category.
    for (int i = 0; i < variables.Count; i++)
      inputs[i].Variable = variables.Items[i], inputs[i].CategoryCode = -1;
    char* text = GepTreeText(tree, inputs);
    EXPECT_STREQ(text, c.Expected) << c.Input;
    free(text);
    FreeGepTree(tree, true);
    variables.Clear();
  }
}

TEST(GepSimplifier, TreesEqualComparesOperandsByAlgebra)
{
  struct Case
  {
    const char* A;
    const char* B;
    bool Equal;
  } cases[] = {
      {"a+(b+c)", "(c+a)+b", true},       // flattened multiset
      {"a*b*c", "c*(b*a)", true},
      {"min(a,min(b,c))", "min(min(c,b),a)", true},
      {"ave(a,b)", "ave(b,a)", true},     // unordered pair
      {"ave(ave(a,b),c)", "ave(a,ave(b,c))", false},
      {"nand(a,nand(b,c))", "nand(nand(a,b),c)", false},
      {"a-b", "b-a", false},
      {"a+1", "a+1.000000001", true},     // constants within 1e-8
      {"a+1", "a+1.0001", false},
  };
  for (const Case& c : cases)
  {
    GepParsedVariables variables;
    variables.Init();
    char message[GepParseMessageSize];
    // Both sides share one variable table, so a name has the same index in each. With separate
    // tables numbered by appearance, "a-b" and "b-a" would both read as input 0 minus input 1 and
    // compare equal.
    GepNode* a = ParseGepExpression(c.A, &variables, message);
    GepNode* b = ParseGepExpression(c.B, &variables, message);
    ASSERT_TRUE(a && b) << c.A << " " << c.B;
    EXPECT_EQ(GepTreesEqual(a, b), c.Equal) << c.A << " vs " << c.B;
    FreeGepTree(a, true);
    FreeGepTree(b, true);
    variables.Clear();
  }
}

// Logical rules return an operand only when it is 0/1-valued: AND(2, x) is
// 1 at x = 0.3 before and after simplification.
TEST(GepSimplifier, LogicalRulesKeepTruthValues)
{
  // Any nonzero input counts as true, including 0.3 and -4. Reducing AND(2, x) to plain x would
  // give 0.3 where 1 is expected.
  struct Case
  {
    GepNode* Tree;
    double X;
    double Expected;
  } cases[] = {
      {F(GEP_AND, C(2), X(0)), 0.3, 1},
      {F(GEP_OR, C(0), X(0)), 0.3, 1},
      {F(GEP_XOR, C(0), X(0)), -4, 1},
      {F(GEP_AND, X(0), X(0)), 0.3, 1},
      {F(GEP_NOT, F(GEP_NOT, X(0))), 0.3, 1},
  };
  unsigned char flags[GepFunctionFlagCount];
  memset(flags, 1, sizeof flags);
  for (Case& c : cases)
  {
    // The tree in the table is used up here, so each case can run only once.
    GepNode* tree = SimplifyGepTree(c.Tree, flags);
    double value = 0;
    EXPECT_TRUE(EvaluateGepNode(tree, &c.X, nullptr, &value));
    EXPECT_EQ(value, c.Expected) << Text(tree);
    FreeGepTree(tree, true);
  }
}
