// Seeded random trees over the function table: the two evaluators agree, the
// simplifier keeps values and function sets, and text reads back as written.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "GepTestTrees.h"
#include "foundation/MersenneRandom.h"
#include "models/gep/GepEvaluate.h"
#include "models/gep/GepExpressionText.h"
#include "models/gep/GepParser.h"
#include "models/gep/GepProgram.h"
#include "models/gep/GepSimplifier.h"
#include "project/VarClass.h"

namespace
{
// Draws random expression trees from fixed seeds and checks them in three ways: direct evaluation
// against the compiled program, values and functions before and after simplification, and written
// text against its parse. A TreeMaker supplies both the trees and the input points from one
// generator, so an added or removed draw changes everything drawn after it. Its Rows must be
// filled before the first Make. The first two tests skip points that an evaluator reports as
// invalid, and count the rest so that a run with too few comparisons fails.
const int InputCount = 3;

struct TreeMaker
{
  MersenneRandom Random;
  std::vector<int> Rows;     // function rows to draw from
  bool SmallConstants;       // constants of the form k/4 in [-4, 4]
  double ConstantLow = 1;    // otherwise |constant| in [ConstantLow, 100)

  explicit TreeMaker(uint32_t seed) : Random(seed), SmallConstants(true) {}

  // Builds a tree with at most depth levels of functions: at depth 0 a leaf is certain, above it a
  // leaf has a one in four chance. The caller owns the result and frees it as a whole.
  GepNode* Make(int depth)
  {
    if (depth <= 0 || Random.NextDouble() < 0.25)
    {
      if (Random.NextDouble() < 0.6)
        return X(static_cast<int>(Random.NextDouble() * InputCount));
      // Quarters are exact in binary: a draw of 0.5 gives floor(16.5) = 16, then 16/4 - 4 = 0; a
      // draw of 0.99 gives 32 and so 4.
      if (SmallConstants)
        return C(std::floor(Random.NextDouble() * 33) / 4 - 4);
      double magnitude = ConstantLow + Random.NextDouble() * (100 - ConstantLow);
      return C(Random.NextDouble() < 0.5 ? -magnitude : magnitude);
    }
    int row = Rows[static_cast<size_t>(Random.NextDouble() * Rows.size())];
    GepNode* node = GetGepNode();
    node->Type = GEP_NODE_FUNCTION;
    node->Index = static_cast<uint16_t>(row);
    node->ArgCount = GepFunctions[row].ArgCount;
    // A named constant has no arguments, so the loop is skipped and the function node is itself a
    // leaf.
    for (int i = 0; i < node->ArgCount; i++)
    {
      node->Args[i] = Make(depth - 1);
      node->Args[i]->Parent = node;
    }
    return node;
  }

  // Points lie between -3 and 3, so functions with a restricted domain also meet negative
  // arguments.
  void Inputs(double* inputs)
  {
    for (int i = 0; i < InputCount; i++)
      inputs[i] = Random.NextDouble() * 6 - 3;
  }
};

std::vector<int> AllRows()
{
  std::vector<int> rows;
  for (int row = 0; row < GepFunctionCount; row++)
    rows.push_back(row);
  return rows;
}

// The tolerance is relative for values above 1 in size and absolute below. With 1e-6, 2000000 and
// 2000001 are close, as the allowance is about 2. A NaN on either side compares as not close.
bool Close(double a, double b, double tolerance)
{
  return std::fabs(a - b) <= tolerance * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

void CollectIds(const GepNode* node, std::vector<int>* ids)
{
  if (node->Type == GEP_NODE_FUNCTION)
  {
    ids->push_back(GepFunctions[node->Index].Id);
    for (int i = 0; i < node->ArgCount; i++)
      CollectIds(node->Args[i], ids);
  }
}

// Written text is read left to right, so chains of one associative operator
// compare as sequences; a written negative number reads as one constant.
void Sequence(const GepNode* node, uint16_t row, std::vector<const GepNode*>* out)
{
  // Both (a+b)+c and a+(b+c) flatten to a, b, c. The order is kept, so swapped operands still
  // count as different.
  if (node->Type == GEP_NODE_FUNCTION && node->Index == row)
    for (int i = 0; i < node->ArgCount; i++)
      Sequence(node->Args[i], row, out);
  else
    out->push_back(node);
}

bool ReadsBackAs(const GepNode* a, const GepNode* b)
{
  // A constant -2 and a negation of the constant 2 both yield -2 here, since the text of the two
  // can look the same.
  auto constantOf = [](const GepNode* n, double* v) {
    if (IsGepConstant(n))
      return *v = n->Value, true;
    if (GepNodeFunctionId(n) == GEP_NEG && IsGepConstant(n->Args[0]))
      return *v = -n->Args[0]->Value, true;
    return false;
  };
  double va, vb;
  // The writer rounds constants, so they match within a relative 1e-7; a zero must match exactly.
  if (constantOf(a, &va) && constantOf(b, &vb))
    return std::fabs(va - vb) <= 1e-7 * std::fabs(va);
  if (a->Type != b->Type)
    return false;
  if (a->Type == GEP_NODE_VARIABLE)
    return a->Index == b->Index;
  if (a->Index != b->Index)
    return false;
  int id = GepFunctions[a->Index].Id;
  if (id == GEP_ADD || id == GEP_MUL || id == GEP_AND || id == GEP_OR)
  {
    // The parser may group a chain differently from the drawn tree, so only the flattened operands
    // are compared, pair by pair.
    std::vector<const GepNode*> left, right;
    Sequence(a, a->Index, &left);
    Sequence(b, b->Index, &right);
    if (left.size() != right.size())
      return false;
    for (size_t i = 0; i < left.size(); i++)
      if (!ReadsBackAs(left[i], right[i]))
        return false;
    return true;
  }
  if (a->ArgCount != b->ArgCount)
    return false;
  for (int i = 0; i < a->ArgCount; i++)
    if (!ReadsBackAs(a->Args[i], b->Args[i]))
      return false;
  return true;
}
} // namespace

TEST(GepRandomTrees, TreeAndCompiledEvaluatorsAgree)
{
  TreeMaker maker(2024);
  maker.Rows = AllRows();
  int compared = 0;
  // One program object is compiled anew for each tree and released once at the end, which also
  // exercises its reuse.
  GepProgram program;
  program.Init();
  for (int t = 0; t < 1500; t++)
  {
    GepNode* tree = maker.Make(5);
    ASSERT_TRUE(program.Compile(tree, nullptr));
    for (int r = 0; r < 8; r++)
    {
      double inputs[InputCount], a = 0, b = 0;
      maker.Inputs(inputs);
      bool validTree = EvaluateGepNode(tree, inputs, nullptr, &a);
      bool validCompiled = program.Run(inputs, &b);
      // Two equal infinities subtract to NaN and would fail Close, so infinite results are left
      // out.
      if (validTree && validCompiled && std::isfinite(b))
      {
        ASSERT_TRUE(Close(a, b, 1e-12)) << Text(tree) << " " << a << " " << b;
        compared++;
      }
    }
    FreeGepTree(tree, true);
  }
  program.Free();
  // At most 1500 * 8 = 12000 points can be compared.
  EXPECT_GT(compared, 5000);
}

TEST(GepRandomTrees, SimplifiedTreesKeepTheirValues)
{
  struct Setting
  {
    std::vector<int> Ids; // empty: every function allowed and drawn
  } settings[] = {
      {{}},
      {{GEP_ADD, GEP_SUB, GEP_MUL, GEP_DIV, GEP_SQRT}},
      {{GEP_ADD, GEP_MUL, GEP_SIN, GEP_COS, GEP_EXP, GEP_LOG, GEP_SQUARE, GEP_INVERSE}},
      {{GEP_AND, GEP_OR, GEP_NOT, GEP_XOR, GEP_ADD, GEP_LTZERO, GEP_IF}},
  };
  // Functions accepted in a simplified tree even when their flag is clear.
  const int freeIds[] = {GEP_MUL, GEP_DIV, GEP_SUB, GEP_ADD, GEP_NEG, GEP_INTPOW,
                         GEP_POW, GEP_ABS, GEP_EXP, GEP_SQRT};
  uint32_t seed = 77;
  for (const Setting& setting : settings)
  {
    TreeMaker maker(seed++);
    unsigned char flags[GepFunctionFlagCount];
    memset(flags, setting.Ids.empty() ? 1 : 0, sizeof flags);
    if (setting.Ids.empty())
      maker.Rows = AllRows();
    for (int id : setting.Ids)
    {
      // Flags are indexed by function id but Rows holds table rows, hence the conversion.
      flags[id] = 1;
      maker.Rows.push_back(GepFunctionIndex(id));
    }
    int compared = 0;
    for (int t = 0; t < 600; t++)
    {
      GepNode* original = maker.Make(4);
      // The simplifier takes over the tree it is given and may return another root, so it works on
      // a copy and the original stays available for comparison.
      GepNode* simplified = SimplifyGepTree(CopyGepTreeExpandingGenes(original, nullptr), flags);
      std::vector<int> ids;
      CollectIds(simplified, &ids);
      for (int id : ids)
      {
        bool free = std::find(std::begin(freeIds), std::end(freeIds), id) != std::end(freeIds);
        EXPECT_TRUE(flags[id] || free) << id << " in " << Text(simplified);
      }
      for (int r = 0; r < 6; r++)
      {
        double inputs[InputCount], a = 0, b = 0;
        maker.Inputs(inputs);
        // Points where only one of the two trees is valid are passed over, so a changed domain is
        // not counted as a changed value.
        if (EvaluateGepNode(original, inputs, nullptr, &a) &&
            EvaluateGepNode(simplified, inputs, nullptr, &b))
        {
          ASSERT_TRUE(Close(a, b, 1e-6))
              << Text(original) << " => " << Text(simplified) << ": " << a << " vs " << b;
          compared++;
        }
      }
      FreeGepTree(original, true);
      FreeGepTree(simplified, true);
    }
    EXPECT_GT(compared, 1000);
  }
}

TEST(GepRandomTrees, WrittenTextParsesBackToTheTree)
{
  TreeMaker maker(31);
  for (int row = 0; row < GepFunctionCount; row++)
    if (GepFunctions[row].Kind != GEP_KIND_CONSTANT) // named constants read as names
      maker.Rows.push_back(row);
  // Constants now range from 1 to 100 in size. Much smaller ones would lose too many digits in the
  // text to match within 1e-7.
  maker.SmallConstants = false;
  VarClass a(nullptr), b(nullptr), c(nullptr);
  snprintf(a.Name, sizeof a.Name, "a");
  snprintf(b.Name, sizeof b.Name, "b");
  snprintf(c.Name, sizeof c.Name, "c");
  ModelInput inputs[InputCount] = {{0, &a, -1, 0, 0, 0}, {1, &b, -1, 0, 0, 0}, {2, &c, -1, 0, 0, 0}};
  for (int t = 0; t < 800; t++)
  {
    GepNode* tree = maker.Make(5);
    char* text = GepTreeText(tree, inputs);
    // Name the inputs in order of appearance, as the parser numbers them.
    GepParsedVariables variables;
    variables.Init();
    char message[GepParseMessageSize];
    GepNode* parsed = ParseGepExpression(text, &variables, message);
    ASSERT_NE(parsed, nullptr) << text << ": " << message;
    // Maps the parser's numbering to the tree's. For "c+a" the parser numbers c as 0 and a as 1,
    // so map becomes {2, 0, -1}. This relies on the one-letter names a, b and c.
    int map[InputCount] = {-1, -1, -1};
    for (int i = 0; i < variables.Count; i++)
      map[i] = variables.Items[i]->Name[0] - 'a';
    // Each node is popped once, so no index is mapped twice.
    std::vector<GepNode*> stack = {parsed};
    while (!stack.empty())
    {
      GepNode* node = stack.back();
      stack.pop_back();
      if (node->Type == GEP_NODE_VARIABLE)
        node->Index = static_cast<uint16_t>(map[node->Index]);
      for (int i = 0; node->Type == GEP_NODE_FUNCTION && i < node->ArgCount; i++)
        stack.push_back(node->Args[i]);
    }
    EXPECT_TRUE(ReadsBackAs(tree, parsed)) << text << " read as " << Text(parsed, inputs);
    free(text);
    FreeGepTree(tree, true);
    FreeGepTree(parsed, true);
    variables.Clear();
  }
}
