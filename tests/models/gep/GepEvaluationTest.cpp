// Function values under the tree and the compiled evaluator.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "GepTestTrees.h"
#include "models/gep/GepEvaluate.h"
#include "models/gep/GepProgram.h"

namespace
{
// The tolerance is absolute up to a magnitude of 1 and relative above it: an expected 1000 allows
// 1e-10. Infinities are compared directly because inf - inf is NaN, which would fail the
// comparison even for equal values.
bool Near(double expected, double actual)
{
  if (std::isinf(expected))
    return expected == actual;
  return std::fabs(expected - actual) <= 1e-13 * std::fmax(1.0, std::fabs(expected));
}

struct Evaluations
{
  bool TreeValid, CompiledValid;
  double Tree, Compiled;
};

// Runs one tree through the recursive evaluator and through a program compiled from it, on the
// same inputs. The null argument stands where gene slots would go, so the tree must hold no gene
// nodes. The tree stays with the caller, who frees it.
Evaluations EvaluateBoth(GepNode* tree, const double* inputs)
{
  Evaluations e{};
  e.TreeValid = EvaluateGepNode(tree, inputs, nullptr, &e.Tree);
  GepProgram program;
  program.Init();
  program.Compile(tree, nullptr);
  e.CompiledValid = program.Run(inputs, &e.Compiled);
  program.Free();
  return e;
}
} // namespace

// Every function over the fixture's arguments: the arguments are model
// inputs, so both evaluators compute the function itself.
TEST(GepEvaluation, FunctionValuesMatchNumpyReference)
{
  FILE* file = fopen(KAVEX_FIXTURES "/function_values.txt", "r");
  ASSERT_NE(file, nullptr);
  char line[512];
  int cases = 0;
  while (fgets(line, sizeof line, file))
  {
    int id, treeValid, compiledValid;
    double in[5];
    char value[64];
    // A line that does not yield all nine fields is skipped, not failed. The width 63 leaves room
    // in value for the terminating zero.
    if (sscanf(line, "%d %lf %lf %lf %lf %lf | %63s %d %d", &id, &in[0], &in[1], &in[2], &in[3],
               &in[4], value, &treeValid, &compiledValid) != 9)
      continue;
    int row = GepFunctionIndex(id);
    int count = GepFunctions[row].ArgCount;
    GepNode* args[5];
    // Leaf i reads input i, so a function of two arguments uses in[0] and in[1] and ignores the
    // other columns.
    for (int i = 0; i < count; i++)
      args[i] = X(i);
    GepNode* tree = Call(id, args, count);
    Evaluations e = EvaluateBoth(tree, in);
    SCOPED_TRACE(line);
    EXPECT_EQ(e.TreeValid, treeValid != 0);
    EXPECT_EQ(e.CompiledValid, compiledValid != 0);
    double expected = strtod(value, nullptr);
    // A value is compared only where the fixture calls that evaluator's result valid; each
    // evaluator has its own flag.
    if (treeValid)
    {
      EXPECT_TRUE(Near(expected, e.Tree)) << e.Tree;
    }
    if (compiledValid)
    {
      EXPECT_TRUE(Near(expected, e.Compiled)) << e.Compiled;
    }
    FreeGepTree(tree, true);
    cases++;
  }
  fclose(file);
  EXPECT_GT(cases, 100); // the fixture was read
}

TEST(GepEvaluation, UnselectedInvalidBranchMakesIfInvalid)
{
  double x = 5;
  // One invalid argument, the logarithm of 0, is enough to fail the whole call in both evaluators,
  // although the other two arguments are valid.
  GepNode* tree = F(GEP_IF, C(0), X(0), F(GEP_LOG, C(0)));
  Evaluations e = EvaluateBoth(tree, &x);
  EXPECT_FALSE(e.TreeValid);
  EXPECT_FALSE(e.CompiledValid);
  FreeGepTree(tree, true);
}

TEST(GepEvaluation, FunctionIndexMapsIdsToRows)
{
  EXPECT_EQ(GepFunctionIndex(3), 2);
  EXPECT_EQ(GepFunctionIndex(74), 35);
  // Unknown ids give row 0, which is also the row of a real function, so a result of 0 does not
  // tell the two apart. The symbol search below gives -1 instead.
  EXPECT_EQ(GepFunctionIndex(0), 0);
  EXPECT_EQ(GepFunctionIndex(75), 0);
  EXPECT_EQ(GepFunctionIndex(-4), 0);
  bool seen[GepFunctionFlagCount] = {};
  int rows = 0;
  for (; GepFunctions[rows].Name; rows++)
  {
    int id = GepFunctions[rows].Id;
    // This has to stop the test, because id indexes seen on the next lines.
    ASSERT_TRUE(id >= 1 && id <= 74);
    EXPECT_FALSE(seen[id]) << id;
    seen[id] = true;
    EXPECT_EQ(GepFunctionIndex(id), rows);
  }
  // With 74 rows, no repeated id and a range of 1 to 74, each id has exactly one row.
  EXPECT_EQ(rows, 74);
  EXPECT_EQ(FindGepFunctionBySymbol("SIN3"), 14);
  EXPECT_EQ(FindGepFunctionBySymbol("|"), 8);
  EXPECT_EQ(FindGepFunctionBySymbol("foo"), -1);
}

TEST(GepEvaluation, CompiledProgramOfSmallTree)
{
  GepNode* tree = F(GEP_ADD, X(0), F(GEP_MUL, C(2), X(1)));
  GepProgram program;
  program.Init();
  ASSERT_TRUE(program.Compile(tree, nullptr));
  // The five nodes of x0 + 2 * x1 come in postfix order, operands before their function, and 100
  // closes the program. With inputs 1 and 3 the result is 1 + 2 * 3 = 7.
  const int opcodes[] = {1, 2, 1, 5, 3, 100};
  ASSERT_EQ(program.Cursor, 6);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(program.Code[i].Opcode, opcodes[i]);
  EXPECT_EQ(program.Code[0].Operand, 0);
  EXPECT_EQ(program.Code[1].Constant, 2);
  EXPECT_EQ(program.Code[2].Operand, 1);
  double in[2] = {1, 3}, value = 0;
  EXPECT_TRUE(program.Run(in, &value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(program.Code, program.InlineCode);
  program.Free();
  FreeGepTree(tree, true);
}

// A sum of 200 terms x0*k needs more than the inline buffers.
TEST(GepEvaluation, LargeProgramUsesHeapBuffersWithSameResult)
{
  GepNode* tree = C(0);
  double expected = 0;
  for (int k = 1; k <= 200; k++)
  {
    // The old root becomes the first argument of the new sum, so freeing the last root frees the
    // whole tree. Each round adds four nodes, 801 in the end.
    tree = F(GEP_ADD, tree, F(GEP_MUL, X(0), C(k)));
    expected += 0.5 * k;
  }
  double x = 0.5;
  GepProgram program;
  program.Init();
  ASSERT_TRUE(program.Compile(tree, nullptr));
  EXPECT_NE(program.Code, program.InlineCode);
  double value = 0, treeValue = 0;
  EXPECT_TRUE(program.Run(&x, &value));
  EXPECT_TRUE(EvaluateGepNode(tree, &x, nullptr, &treeValue));
  // Exact equality is sound here: the terms are multiples of 0.5 and the sum is 0.5 * 20100 =
  // 10050, so nothing is rounded.
  EXPECT_EQ(value, expected);
  EXPECT_EQ(treeValue, expected);
  program.Free();
  FreeGepTree(tree, true);
}

TEST(GepEvaluation, ChromosomeReadsGeneSlots)
{
  GeneSlot genes[2] = {};
  genes[0].Tree = F(GEP_MUL, X(0), X(0));
  genes[1].Tree = F(GEP_SQRT, X(1));
  // The linking tree is built by hand as gene 0 minus gene 1. Its leaves name a slot by index and
  // hold no pointer to the gene's tree. With inputs 3 and 16 the result is 9 - 4 = 5.
  GepNode* link = GetGepNode();
  link->Type = GEP_NODE_FUNCTION;
  link->Index = static_cast<uint16_t>(GepFunctionIndex(GEP_SUB));
  link->ArgCount = 2;
  for (int i = 0; i < 2; i++)
  {
    link->Args[i] = GetGepNode();
    link->Args[i]->Type = GEP_NODE_GENE;
    link->Args[i]->Index = static_cast<uint16_t>(i);
  }
  double in[2] = {3, 16}, value = 0;
  EXPECT_TRUE(EvaluateGepChromosome(link, genes, 2, in, &value));
  EXPECT_EQ(value, 5);
  in[1] = -1; // the second gene is invalid, and so is the chromosome
  EXPECT_FALSE(EvaluateGepChromosome(link, genes, 2, in, &value));
  EXPECT_EQ(genes[1].Valid, 0);
  GepProgram program;
  program.Init();
  // Compiling with the slots lets the program resolve gene nodes, so Run needs the inputs alone.
  program.Compile(link, genes);
  in[1] = 16;
  EXPECT_TRUE(program.Run(in, &value));
  EXPECT_EQ(value, 5);
  program.Free();
  // The gene trees are not part of the linking tree, so each of the three is freed separately.
  FreeGepTree(link, true);
  FreeGepTree(genes[0].Tree, true);
  FreeGepTree(genes[1].Tree, true);
}
