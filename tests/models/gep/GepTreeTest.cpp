// Node pool, tree utilities, gene decoding and the expression text.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GepTestTrees.h"
#include "foundation/MersenneRandom.h"
#include "models/gep/GepExpress.h"
#include "models/gep/GepExpressionText.h"
#include "models/gep/GepEvaluate.h"
#include "models/gep/GepParser.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepSimplifier.h"
#include "models/gep/GepTrainer.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Exercises the node pool and what is built on it: copying, gene decoding, chromosome linking and
// text output. Genes are written as symbol lists through three short helpers, decoded into trees,
// and mostly checked by their text. Trees, gene slots and copies own separate nodes, so each is
// freed on its own. The pool, its allocation budget and its failure flag are shared by all tests
// in the process, so tests that count free nodes empty the pool first, and the one that sets a
// budget lifts it again.
GepSymbol Fn(int id) { return {static_cast<uint16_t>(GepFunctionIndex(id)), GEP_SYMBOL_FUNCTION}; }
GepSymbol In(int i) { return {static_cast<uint16_t>(i), GEP_SYMBOL_INPUT}; }
GepSymbol Cn(int i) { return {static_cast<uint16_t>(i), GEP_SYMBOL_RANDOM_CONSTANT}; }
} // namespace

TEST(GepTrees, CountCopyAndEstimate)
{
  EXPECT_EQ(CountGepTreeNodes(nullptr), 0);
  GepNode* single = X(0);
  EXPECT_EQ(CountGepTreeNodes(single), 1);
  GepNode* tree = F(GEP_ADD, X(0), F(GEP_SIN, X(1)));
  EXPECT_EQ(CountGepTreeNodes(tree), 4);

  // The sizes are deliberately unlike the real node counts of 4 and 1, which shows below where the
  // estimate gets its numbers.
  GeneSlot genes[2] = {};
  genes[0].Tree = tree;
  genes[0].Size = 5;
  genes[1].Tree = single;
  genes[1].Size = 7;
  // Two blank nodes serve as arguments and are then turned into references to gene 0 and gene 1.
  GepNode* link = F(GEP_ADD, GetGepNode(), GetGepNode());
  for (int i = 0; i < 2; i++)
  {
    link->Args[i]->Type = GEP_NODE_GENE;
    link->Args[i]->Index = static_cast<uint16_t>(i);
  }
  // One node for the addition plus the stored sizes: 1 + 5 + 7 = 13.
  EXPECT_EQ(EstimateGepProgramSize(link, genes), 13);
  // Each gene reference is replaced by a copy of that gene's tree: 1 + 4 + 1 = 6 nodes. The gene
  // trees themselves remain and are freed separately.
  GepNode* expanded = CopyGepTreeExpandingGenes(link, genes);
  EXPECT_EQ(Text(expanded), "x0+sin(x1)+x0");
  EXPECT_EQ(CountGepTreeNodes(expanded), 6);
  // Without gene slots the references are copied as they are.
  GepNode* plain = CopyGepTreeExpandingGenes(link, nullptr);
  EXPECT_EQ(Text(plain), "Gene[0]+Gene[1]");
  FreeGepTree(expanded, true);
  FreeGepTree(plain, true);
  FreeGepTree(link, true);
  FreeGepTree(tree, true);
  FreeGepTree(single, true);
}

TEST(GepTrees, FreedNodesComeBackZeroed)
{
  GepFreeAllNodes();
  GepFreeAllNodes(); // an empty pool stays empty
  EXPECT_EQ(CountFreeGepNodes(), 0);
  GepNode* tree = F(GEP_MUL, C(3), F(GEP_NEG, X(2)));
  // The addresses are noted before the tree is freed, to recognise the same nodes when the pool
  // hands them out again.
  std::vector<GepNode*> before = {tree, tree->Args[0], tree->Args[1], tree->Args[1]->Args[0]};
  FreeGepTree(tree, true);
  EXPECT_EQ(CountFreeGepNodes(), 4);
  for (int i = 0; i < 4; i++)
  {
    GepNode* node = GetGepNode();
    EXPECT_NE(std::find(before.begin(), before.end(), node), before.end());
    GepNode zero;
    // memcmp also reads padding bytes, so the reference node is cleared with memset.
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(node, &zero, sizeof zero), 0);
    FreeGepNode(node);
  }
  GepFreeAllNodes();
  EXPECT_EQ(CountFreeGepNodes(), 0);
}

// Karva decoding: level by level, left to right, unused symbols ignored.
TEST(GepTrees, GenesDecodeBreadthFirst)
{
  double constants[2] = {2.5, -1};
  struct Case
  {
    std::vector<GepSymbol> Symbols;
    const char* Expected;
  } cases[] = {
      {{Fn(GEP_ADD), In(0), In(1), In(2), In(0)}, "x0+x1"},
      {{Fn(GEP_SQRT), Fn(GEP_ADD), In(0), In(1), In(2)}, "Sqrt(x0+x1)"},
      {{In(2), Fn(GEP_ADD), In(0)}, "x2"},
      {{Fn(GEP_SUB), Cn(0), In(1), In(0)}, "2.5-x1"},
      {{Fn(GEP_MUL), Fn(GEP_ADD), Fn(GEP_DIV), In(0), In(1), Cn(1), In(2)}, "(x0+x1)*((-1)/x2)"},
  };
  for (Case& c : cases)
  {
    GepGene gene{c.Symbols.data(), constants};
    // Arguments are taken from the next unused symbols, level by level. In the last case MUL takes
    // ADD and DIV, ADD then takes x0 and x1, and DIV takes constant 1, which is -1, and x2. In the
    // second case x2 is never reached.
    GepNode* tree = ExpressGene(gene);
    EXPECT_EQ(Text(tree), c.Expected);
    for (int i = 0; i < tree->ArgCount; i++)
      EXPECT_EQ(tree->Args[i]->Parent, tree);
    FreeGepTree(tree, true);
  }
}

TEST(GepTrees, ChromosomeLinksAndSimplifiesGenes)
{
  std::vector<GepSymbol> gene0 = {Fn(GEP_MUL), In(0), In(0)};
  std::vector<GepSymbol> gene1 = {Fn(GEP_SUB), In(0), In(0)};
  // The linking gene adds two gene references; the number in each is the gene's index.
  std::vector<GepSymbol> linking = {Fn(GEP_ADD), {0, GEP_SYMBOL_GENE}, {1, GEP_SYMBOL_GENE}};
  GepGene genes[2] = {{gene0.data(), nullptr}, {gene1.data(), nullptr}};
  Chromosome chromosome{genes, {linking.data(), nullptr}, 0, 0, 0};
  unsigned char flags[GepFunctionFlagCount];
  memset(flags, 1, sizeof flags);
  GeneSlot slots[2] = {};
  double size = 0;
  // Gene 0, x0*x0, becomes x0**2 and gene 1, x0-x0, becomes 0, so the sum reduces to x0**2. Its
  // three nodes are the power, x0 and the exponent 2.
  GepNode* tree = ExpressChromosome(true, true, chromosome, 2, slots, true, &size, flags, flags);
  EXPECT_EQ(Text(tree), "x0**2");
  EXPECT_EQ(size, 3);
  EXPECT_EQ(slots[0].Size, 3);
  FreeGepTree(tree, true);
  // The slots hold the genes' own trees, which freeing the joined tree does not release.
  for (GeneSlot& slot : slots)
    FreeGepTree(slot.Tree, true);
  // With these switches off, the linking tree keeps its gene references and the size is reported
  // as 0.
  tree = ExpressChromosome(false, false, chromosome, 2, slots, false, &size, flags, flags);
  EXPECT_EQ(Text(tree), "Gene[0]+Gene[1]");
  EXPECT_EQ(size, 0);
  FreeGepTree(tree, true);
  for (GeneSlot& slot : slots)
    FreeGepTree(slot.Tree, true);
}

TEST(GepTrees, TextParenthesesFollowOperatorKinds)
{
  struct Case
  {
    GepNode* Tree;
    const char* Expected;
  } cases[] = {
      {F(GEP_MUL, F(GEP_MUL, X(0), X(1)), F(GEP_ADD, X(2), X(0))), "x0*x1*(x2+x0)"},
      {F(GEP_SUB, F(GEP_SUB, X(0), X(1)), X(2)), "(x0-x1)-x2"},
      {F(GEP_MUL, X(0), F(GEP_MUL, X(1), X(2))), "x0*x1*x2"},
      {F(GEP_ADD, X(0), C(-2)), "x0+(-2)"},
      {F(GEP_NEG, F(GEP_SIN, X(0))), "-sin(x0)"},
      {F(GEP_NOT, F(GEP_AND, X(0), X(1))), "!(x0&x1)"},
      {F(GEP_ADD, F(GEP_PI), C(123456789.25)), "Pi+123456789"},
      {F(GEP_DIV, C(1), C(0.000012345678912)), "1/0.0000123"},
  };
  for (Case& c : cases)
  {
    EXPECT_EQ(Text(c.Tree), c.Expected);
    // The length estimate may exceed the real text but must not fall short of it.
    EXPECT_LE(static_cast<int>(strlen(c.Expected)), GepExpressionTextLength(c.Tree, nullptr));
    FreeGepTree(c.Tree, true);
  }
}

TEST(GepTrees, IndicatorInputsAreNamedByCategory)
{
  VarClass flag(nullptr), colour(nullptr), weight(nullptr);
  snprintf(flag.Name, sizeof flag.Name, "Has car");
  flag.IsCategorical = true;
  flag.AddCategory(-1, "0", 0);
  flag.AddCategory(-1, "1", 0);
  flag.CategoryCount = 2;
  snprintf(colour.Name, sizeof colour.Name, "Colour");
  colour.IsCategorical = true;
  colour.AddCategory(-1, "A", 0);
  colour.AddCategory(-1, "B", 0);
  colour.CategoryCount = 2;
  snprintf(weight.Name, sizeof weight.Name, "Weight-kg");
  ModelInput inputs[3] = {};
  // An input for category "1" of a 0/1 variable is named by the variable alone, while category B
  // of Colour is written in braces. Spaces and hyphens in names become underscores.
  inputs[0] = {1, &flag, 1, 2, 0, 1};
  inputs[1] = {2, &colour, 1, 2, 0, 1};
  inputs[2] = {3, &weight, -1, 0, 0, 100};
  GepNode* tree = F(GEP_ADD, F(GEP_ADD, X(0), X(1)), X(2));
  std::string text = Text(tree, inputs);
  EXPECT_EQ(text, "Has_car+Colour{B}+Weight_kg");
  EXPECT_LE(static_cast<int>(text.size()), GepExpressionTextLength(tree, inputs));
  FreeGepTree(tree, true);
}

// Eight threads take, copy, simplify and return nodes at once; the sanitizers
// watch the shared free list.
TEST(GepTrees, EightThreadsShareThePool)
{
  // Generator and flags are local to each thread, so the node pool is what the threads contend
  // for.
  auto work = [](uint32_t seed) {
    MersenneRandom random(seed);
    unsigned char flags[GepFunctionFlagCount];
    memset(flags, 1, sizeof flags);
    for (int round = 0; round < 300; round++)
    {
      GepNode* tree = X(0);
      int size = 1 + static_cast<int>(random.NextDouble() * 12);
      // Each pass puts the tree so far under a new root, so 12 passes give a chain of 25 nodes.
      for (int i = 0; i < size; i++)
        tree = F(random.NextDouble() < 0.5 ? GEP_ADD : GEP_MUL, tree,
                 random.NextDouble() < 0.5 ? X(i % 3) : C(i));
      GepNode* copy = CopyGepTreeExpandingGenes(tree, nullptr);
      copy = SimplifyGepTree(copy, flags);
      FreeGepTree(tree, true);
      FreeGepTree(copy, true);
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; t++)
    threads.emplace_back(work, 100 + t);
  // All threads must have finished before the pool is emptied and counted.
  for (std::thread& thread : threads)
    thread.join();
  GepFreeAllNodes();
  EXPECT_EQ(CountFreeGepNodes(), 0);
}

// When nodes run out, every builder gives back what it took and reports the
// failure; no tree ever holds a null node.
TEST(GepTrees, RunningOutOfNodesLeavesNoPartialTrees)
{
  // Decodes to (x0+x1)*x2, which needs five nodes, so each budget from 0 to 4 runs out.
  std::vector<GepSymbol> symbols = {Fn(GEP_MUL), Fn(GEP_ADD), In(2), In(0), In(1)};
  GepGene gene{symbols.data(), nullptr};
  GepNode* source = F(GEP_ADD, X(0), F(GEP_SIN, X(1)));
  // Emptying the pool after source is built means that the later count covers only nodes returned
  // by the failed attempts.
  GepFreeAllNodes();
  for (long long budget = 0; budget < 5; budget++)
  {
    ClearGepNodeAllocationFailure();
    SetGepNodeAllocationBudget(budget);
    EXPECT_EQ(ExpressGene(gene), nullptr);
    // The source has just four nodes, so a budget of 4 would let the copy succeed; 3 is the
    // largest that still fails.
    SetGepNodeAllocationBudget(budget < 4 ? budget : 3);
    EXPECT_EQ(CopyGepTreeExpandingGenes(source, nullptr), nullptr);
    // A budget of -1 lifts the limit.
    SetGepNodeAllocationBudget(-1);
    EXPECT_TRUE(GepNodeAllocationFailed());
  }
  // Every node taken went back to the pool.
  int free = CountFreeGepNodes();
  // Taking exactly the counted number must empty the pool, which shows that the count agrees with
  // the list.
  std::vector<GepNode*> taken;
  for (int i = 0; i < free; i++)
    taken.push_back(GetGepNode());
  EXPECT_EQ(CountFreeGepNodes(), 0);
  for (GepNode* node : taken)
    FreeGepNode(node);
  EXPECT_EQ(free, 5 - 1); // the largest partial gene: all five symbols but the last

  char output[200];
  // The expression needs five nodes, three variables and two operators, so parsing runs out after
  // two.
  SetGepNodeAllocationBudget(2);
  EXPECT_EQ(SimplifyGepExpressionText("x*y+z", output, sizeof output), GepOutOfMemoryResult);
  EXPECT_STREQ(output, "Unable to allocate sufficient memory space.");
  SetGepNodeAllocationBudget(-1);
  ClearGepNodeAllocationFailure();

  // The simplifier keeps a valid, equal tree when it cannot take a node.
  unsigned char flags[GepFunctionFlagCount];
  memset(flags, 1, sizeof flags);
  GepNode* tree = F(GEP_ADD, X(0), X(0));
  // With no node to be had, x0+x0 may stay unsimplified, but its value at 1.25 must still be 2.5.
  SetGepNodeAllocationBudget(0);
  tree = SimplifyGepTree(tree, flags);
  SetGepNodeAllocationBudget(-1);
  double x = 1.25, value = 0;
  EXPECT_TRUE(EvaluateGepNode(tree, &x, nullptr, &value));
  EXPECT_EQ(value, 2.5);
  FreeGepTree(tree, true);
  FreeGepTree(source, true);
  // The failure flag stays set until cleared and would otherwise carry over into later tests.
  ClearGepNodeAllocationFailure();
}

TEST(GepTrees, TreeTextGoesToFileAfterItsMessage)
{
  GepNode* tree = F(GEP_SUB, X(0), F(GEP_MUL, X(1), C(2)));
  // Subtraction ranks 3, multiplication 5, and a leaf, which has no operator, 0.
  EXPECT_EQ(OperatorPrecedence(tree), 3);
  EXPECT_EQ(OperatorPrecedence(tree->Args[1]), 5);
  EXPECT_EQ(OperatorPrecedence(tree->Args[0]), 0);
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(WriteGepTreeToFile(file, tree, nullptr, "Output %d: ", 3));
  EXPECT_TRUE(WriteGepTreeToFile(file, tree, nullptr, ""));
  rewind(file);
  // The zeroed buffer is filled to one byte short of its size, so the text stays terminated.
  char text[100] = {};
  fread(text, 1, sizeof text - 1, file);
  fclose(file);
  EXPECT_STREQ(text, "Output 3: x0-(x1*2)\nx0-(x1*2)\n");
  FreeGepTree(tree, true);
}

// A chromosome read from its one-character form writes back as its symbol
// line (inputs by name, constants and long names in brackets, the linking
// gene after ";"), and its joined expression is the linked genes' text,
// simplified only when the model simplifies.
TEST(GepTrees, ChromosomeTextsFromTheCharacterForm)
{
  ProjectClass project;
  GepModel model;
  model.Init();
  VarClass a(nullptr), length(nullptr);
  snprintf(a.Name, sizeof a.Name, "a");
  snprintf(length.Name, sizeof length.Name, "length");
  ModelInput inputs[2] = {{1, &a, -1, 0, 0, 1}, {2, &length, -1, 0, 0, 1}};
  model.Inputs = inputs;
  model.InputCount = 2;
  model.Genes = 2;
  GepTrainer trainer(&project, &model);
  trainer.genes = 2;
  // Two head and three tail symbols make five per gene. With two-argument functions, a head of h
  // needs a tail of h + 1, so that decoding cannot run past the end.
  trainer.headLength = 2;
  trainer.tailLength = 3;
  trainer.constantsPerGene = 1;
  trainer.linkHeadLength = 1;
  trainer.linkTailLength = 2;
  trainer.inputCount = 2;
  trainer.Inputs = inputs;
  Chromosome* c = trainer.NewChromosome();
  ASSERT_NE(c, nullptr);
  // Set before the text is parsed: the '#' in the tenth position leaves this symbol alone, and it
  // later prints as [2.5].
  c->Genes[1].Symbols[4] = Cn(0);
  c->Genes[1].Constants[0] = 2.5;
  c->Linking.Symbols[0] = Fn(GEP_MUL);
  c->Linking.Symbols[1] = {0, GEP_SYMBOL_GENE};
  c->Linking.Symbols[2] = {1, GEP_SYMBOL_GENE};
  // Gene 0 a*a with b in its tail; gene 1 a-a, its last symbol ('#')
  // left as it was.
  trainer.ParseChromosomeText(c, "*aabb-aaa#");
  char text[200];
  trainer.ChromosomeText(*c, text, sizeof text);
  // A comma separates head from tail in each gene. The letter b stands for the second input, whose
  // longer name is printed in brackets.
  EXPECT_STREQ(text, "*a,a[length][length] -a,aa[2.5] ; *,G(0)G(1)");
  EXPECT_EQ(SymbolArgCount(Fn(GEP_MUL)), 2);
  EXPECT_EQ(SymbolArgCount(In(0)), 0);
  EXPECT_EQ(SymbolWeight(Cn(0)), 0.9);
  EXPECT_EQ(SymbolWeight(In(1)), 1);

  unsigned char flags[GepFunctionFlagCount];
  memset(flags, 1, sizeof flags);
  char* joined = model.ChromosomeExpressionText(*c, flags, flags);
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "a*a*(a-a)");
  free(joined);
  model.AlgebraicSimplify = true;
  joined = model.ChromosomeExpressionText(*c, flags, flags);
  ASSERT_NE(joined, nullptr);
  // a-a becomes 0, which makes the whole product 0.
  EXPECT_STREQ(joined, "0");
  free(joined);
  // A cut buffer stays terminated.
  trainer.ChromosomeText(*c, text, 6);
  // Six bytes hold five characters and the terminator, so the text ends inside a bracketed name.
  EXPECT_STREQ(text, "*a,a[");
  trainer.FreeChromosome(c, 2);
  // The input table is a local array, so the model lets go of it before its destructor runs.
  model.Inputs = nullptr;
}
