// The simplifier's driver, constant folding, tree equality and the
// collection of constants, like terms and like factors.
#include "models/gep/GepSimplifier.h"

#include <cmath>
#include <cstdlib>

#include "foundation/HeapSort.h"

#include "models/gep/GepEvaluate.h"
#include "models/gep/GepFunctionTable.h"

namespace
{
// Constants closer together than this are equal for GepTreesEqual.
const double Tolerance = 1e-8;

bool IsFunction(const GepNode* node, int id)
{
  return GepNodeFunctionId(node) == id;
}

bool IsAdditive(const GepNode* node)
{
  int id = GepNodeFunctionId(node);
  return id == GEP_ADD || id == GEP_SUB;
}

bool IsMultiplicative(const GepNode* node)
{
  int id = GepNodeFunctionId(node);
  return id == GEP_MUL || id == GEP_DIV;
}

// The temporary root counts as well, so the walks can start there and reach the tree below it.
bool HasArgs(const GepNode* node)
{
  return node && (node->Type == GEP_NODE_FUNCTION || node->Type == GEP_NODE_ROOT);
}

// Total order of trees for the multiset comparison: -1, 0 or 1.
int CompareGepTrees(const GepNode* a, const GepNode* b)
{
  // The node type decides first, then the index or value, then the arguments from left to right.
  // Constants are compared exactly here, because a tolerance would not give a consistent order for
  // sorting.
  if (a->Type != b->Type)
    return a->Type < b->Type ? -1 : 1;
  switch (a->Type)
  {
  case GEP_NODE_VARIABLE:
  case GEP_NODE_GENE:
    return a->Index == b->Index ? 0 : a->Index < b->Index ? -1 : 1;
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT:
    return a->Value == b->Value ? 0 : a->Value < b->Value ? -1 : 1;
  case GEP_NODE_FUNCTION:
    if (a->Index != b->Index)
      return a->Index < b->Index ? -1 : 1;
    for (int i = 0; i < a->ArgCount && i < b->ArgCount; i++)
    {
      int order = CompareGepTrees(a->Args[i], b->Args[i]);
      if (order)
        return order;
    }
    return a->ArgCount == b->ArgCount ? 0 : a->ArgCount < b->ArgCount ? -1 : 1;
  default:
    return 0;
  }
}

// Operands of directly nested nodes of the same row: counted, then listed.
int CountFlatOperands(const GepNode* node, uint16_t row)
{
  // The row is the function's index in the table. For a + (b + c) the inner sum is opened and the
  // count is 3; a nested product would count as one operand.
  int count = 0;
  for (int i = 0; i < node->ArgCount; i++)
  {
    const GepNode* arg = node->Args[i];
    count += arg->Type == GEP_NODE_FUNCTION && arg->Index == row ? CountFlatOperands(arg, row) : 1;
  }
  return count;
}

void FlattenOperands(const GepNode* node, uint16_t row, const GepNode** out, int* count)
{
  // Appends the operands from left to right. The caller provides room for as many as
  // CountFlatOperands returned and sets the counter to zero.
  for (int i = 0; i < node->ArgCount; i++)
  {
    const GepNode* arg = node->Args[i];
    if (arg->Type == GEP_NODE_FUNCTION && arg->Index == row)
      FlattenOperands(arg, row, out, count);
    else
      out[(*count)++] = arg;
  }
}

int CompareForSort(const void* a, const void* b, void*, void*)
{
  return CompareGepTrees(static_cast<const GepNode*>(a), static_cast<const GepNode*>(b));
}

// Multiset equality of the flattened operands of two nodes of one row;
// false when the two lists differ in length or memory ran out.
bool OperandMultisetsEqual(const GepNode* a, const GepNode* b)
{
  // Both operand lists are sorted and then compared in pairs, so a + (b + c) equals (c + a) + b.
  // Only chains of one function are flattened.
  int n = CountFlatOperands(a, a->Index);
  if (n != CountFlatOperands(b, b->Index))
    return false;
  const int InlineCount = 64;
  const GepNode* inlineLists[2 * InlineCount];
  // One block holds both lists, the left one in the first n entries and the right one after it. Up
  // to 64 operands a side fit on the stack, which spares the frequent comparisons an allocation.
  const GepNode** lists = n <= InlineCount ? inlineLists
                        : static_cast<const GepNode**>(malloc(2 * n * sizeof(GepNode*)));
  if (!lists)
    return false;
  const GepNode** left = lists;
  const GepNode** right = lists + n;
  int filled = 0;
  FlattenOperands(a, a->Index, left, &filled);
  filled = 0;
  FlattenOperands(b, b->Index, right, &filled);
  HeapSortPointers(reinterpret_cast<void**>(const_cast<GepNode**>(left)), n, CompareForSort,
                   nullptr, nullptr);
  HeapSortPointers(reinterpret_cast<void**>(const_cast<GepNode**>(right)), n, CompareForSort,
                   nullptr, nullptr);
  bool equal = true;
  for (int i = 0; i < n && equal; i++)
    equal = GepTreesEqual(left[i], right[i]);
  if (lists != inlineLists)
    free(lists);
  return equal;
}

// For these functions neither grouping nor order affects equality, so their nested operands may be
// flattened.
bool IsAssociativeCommutative(int id)
{
  return id == GEP_ADD || id == GEP_MUL || id == GEP_AND || id == GEP_OR || id == GEP_XOR ||
         id == GEP_MIN || id == GEP_MAX;
}

// These may exchange their two operands but cannot be regrouped: NAND(NAND(x, y), z) is not
// NAND(x, NAND(y, z)). Only the swapped pair is compared for them.
bool IsCommutativePair(int id)
{
  return id == GEP_AVE || id == GEP_NAND || id == GEP_NOR;
}

// ---- Constant collection over additive and multiplicative chains.

bool WalkAdditive(GepNode* node, double* sum);

// Ends the walk at anything other than a sum or difference, so a constant inside a product or
// function is not pulled out.
bool WalkAdditiveInto(GepNode* node, double* sum)
{
  return IsAdditive(node) ? WalkAdditive(node, sum) : false;
}

bool AddToSum(GepNode* constant, double* sum, double sign)
{
  // A change is reported only if the sum already held something, that is, when two constants meet.
  // Taking out a lone constant does not count by itself. The emptied constant stays behind as 0.
  bool changed = *sum != 0;
  *sum += sign * constant->Value;
  constant->Value = 0;
  return changed;
}

bool CollectableTerm(const GepNode* node)
{
  return IsGepConstant(node) && node->Value != 0 && std::isfinite(node->Value);
}

// Adds up the constants of the chain below node, with signs relative to node, and leaves zeros in
// their places. The caller must put the sum back, or the expression changes its value.
bool WalkAdditive(GepNode* node, double* sum)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  bool changed = false;
  if (IsFunction(node, GEP_ADD))
  {
    // Both sides are walked, left first (the sum takes them in that order).
    if (CollectableTerm(a))
    {
      changed = AddToSum(a, sum, 1);
      changed = WalkAdditiveInto(b, sum) || changed;
    }
    else if (CollectableTerm(b))
    {
      changed = AddToSum(b, sum, 1);
      changed = WalkAdditiveInto(a, sum) || changed;
    }
    else
    {
      changed = WalkAdditiveInto(a, sum);
      changed = WalkAdditiveInto(b, sum) || changed;
    }
    return changed;
  }
  // The right side of a difference is summed separately and subtracted at the end. In (x + 3) - (y
  // + 5) the left gives 3 and the right 5, so the sum becomes -2.
  double right = 0;
  if (CollectableTerm(a))
  {
    changed = AddToSum(a, sum, 1);
    changed |= WalkAdditiveInto(b, &right);
  }
  else if (CollectableTerm(b))
  {
    // The constant is itself subtracted. In (x + 3) - 5 the sum is first -5 and then -2 once the
    // left side has been walked.
    changed = AddToSum(b, sum, -1);
    return WalkAdditiveInto(a, sum) || changed;
  }
  else
  {
    changed = WalkAdditiveInto(a, sum);
    changed |= WalkAdditiveInto(b, &right);
  }
  if (right != 0)
  {
    changed |= *sum != 0;
    *sum -= right;
  }
  return changed;
}

bool WalkMultiplicative(GepNode* node, double* product, bool divisor);

bool WalkMultiplicativeInto(GepNode* node, double* product, bool divisor)
{
  return IsMultiplicative(node) ? WalkMultiplicative(node, product, divisor) : false;
}

// A factor that can move into the product; a zero never moves out of a
// divisor, where it would divide the product by zero.
bool CollectableFactor(const GepNode* node, bool divisor)
{
  return IsGepConstant(node) && node->Value != 1 && std::isfinite(node->Value) &&
         !(divisor && node->Value == 0);
}

// The multiplicative counterpart: constants are multiplied into product and replaced by 1. The
// divisor flag tells whether node lies below a division line and is reversed for the right side of
// each division.
bool WalkMultiplicative(GepNode* node, double* product, bool divisor)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  bool changed = false;
  if (IsFunction(node, GEP_MUL))
  {
    if (CollectableFactor(a, divisor))
    {
      *product *= a->Value;
      a->Value = 1;
      WalkMultiplicativeInto(b, product, divisor);
      return true;
    }
    if (CollectableFactor(b, divisor))
    {
      *product *= b->Value;
      b->Value = 1;
      WalkMultiplicativeInto(a, product, divisor);
      return true;
    }
    changed = WalkMultiplicativeInto(a, product, divisor);
    changed |= WalkMultiplicativeInto(b, product, divisor);
    return changed;
  }
  // Factors of the divisor are gathered in below and divided out at the end. For (6 * x) / (3 * y)
  // the product is 6, below is 3, and the result is 2 over (1 * x) / (1 * y).
  double below = 1;
  if (CollectableFactor(a, divisor))
  {
    *product *= a->Value;
    a->Value = 1;
    changed = true;
    changed |= WalkMultiplicativeInto(b, &below, !divisor);
  }
  else if (CollectableFactor(b, !divisor))
  {
    *product /= b->Value;
    b->Value = 1;
    WalkMultiplicativeInto(a, product, divisor);
    return true;
  }
  else
  {
    changed = WalkMultiplicativeInto(a, product, divisor);
    changed |= WalkMultiplicativeInto(b, &below, !divisor);
  }
  *product /= below;
  return changed;
}

// ---- Like terms and like factors.

struct LikeCount
{
  const GepNode* Term;    // the term counted
  const GepNode* Skip;    // the node that started the count
  bool Factors;           // counting factors (exponents) rather than terms
  double Total;           // signed relative to the top of the chain
  // Set once another occurrence has been absorbed. While it is false, the starting term is left as
  // it is.
  bool CountedOthers;
};

// Coefficient (or exponent) with which operand counts as Term; 0 when it
// does not.
bool MatchLike(const LikeCount& count, const GepNode* operand, double* weight)
{
  // The bare term counts as 1. In a product the coefficient is read from the first argument, in a
  // power the exponent from the second: 3 * x counts as 3 when collecting terms, x^2 as 2 when
  // collecting factors.
  if (GepTreesEqual(operand, count.Term))
  {
    *weight = 1;
    return true;
  }
  int want = count.Factors ? GEP_INTPOW : GEP_MUL;
  if (!IsFunction(operand, want))
    return false;
  const GepNode* coefficient = count.Factors ? operand->Args[1] : operand->Args[0];
  const GepNode* base = count.Factors ? operand->Args[0] : operand->Args[1];
  if (!IsGepConstant(coefficient) || !GepTreesEqual(base, count.Term))
    return false;
  *weight = coefficient->Value;
  return true;
}

void CountLike(LikeCount* count, GepNode* node, double sign)
{
  bool chain = count->Factors ? IsMultiplicative(node) : IsAdditive(node);
  // The starting node is passed over, since its own weight is already in Total and it must remain
  // to carry the result.
  if (node == count->Skip)
    return;
  if (chain)
  {
    int inverse = count->Factors ? GEP_DIV : GEP_SUB;
    CountLike(count, node->Args[0], sign);
    // The right side of a difference or quotient counts with the opposite sign, so nested ones
    // reverse it again: in y - (z - x) the term x counts as +1.
    CountLike(count, node->Args[1], IsFunction(node, inverse) ? -sign : sign);
    return;
  }
  double weight;
  if (IsGepConstant(node) || !MatchLike(*count, node, &weight))
    return;
  count->Total += sign * weight;
  count->CountedOthers = true;
  // An absorbed occurrence becomes the neutral value, 0 in a sum or 1 in a product. The node stays
  // in place, so the chain being walked keeps its shape.
  MakeGepConstant(node, count->Factors ? 1 : 0);
}

GepNode* ChainTop(GepNode* node, bool factors)
{
  // Climbing to the top lets the count reach occurrences anywhere in the chain, not just below the
  // current node.
  while (node->Parent && (factors ? IsMultiplicative(node->Parent) : IsAdditive(node->Parent)))
    node = node->Parent;
  return node;
}

// For each operand that is not a constant or part of the chain, counts its like occurrences in the
// whole chain and leaves one with the combined weight. x + 3 * x starts at 1, finds 3 and becomes
// 4 * x + 0. The negate flag is node's sign relative to the top of the chain.
void CollectLike(GepNode* node, bool* changed, bool negate, bool factors)
{
  if (!node)
    return;
  bool chain = factors ? IsMultiplicative(node) : IsAdditive(node);
  if (!chain)
  {
    // Below a node outside the chain a new chain may begin, so the sign starts afresh there.
    if (HasArgs(node))
      for (int i = 0; i < node->ArgCount; i++)
        CollectLike(node->Args[i], changed, false, factors);
    return;
  }
  int inverse = factors ? GEP_DIV : GEP_SUB;
  for (int side = 0; side < 2; side++)
  {
    GepNode* term = node->Args[side];
    bool chainArg = factors ? IsMultiplicative(term) : IsAdditive(term);
    if (chainArg || IsGepConstant(term))
      continue;
    // The term is negative relative to the top if exactly one of the two holds: node is negated,
    // or the term is the right operand of a difference or quotient.
    bool termNegative = negate != (side == 1 && IsFunction(node, inverse));
    double sign = termNegative ? -1 : 1;
    LikeCount count{term, term, factors, 0, false};
    GepNode* top = ChainTop(node, factors);
    int coefficientId = factors ? GEP_INTPOW : GEP_MUL;
    GepNode* coefficient = factors ? (IsFunction(term, GEP_INTPOW) ? term->Args[1] : nullptr)
                                   : (IsFunction(term, GEP_MUL) ? term->Args[0] : nullptr);
    if (IsFunction(term, coefficientId) && IsGepConstant(coefficient) &&
        !IsGepConstant(factors ? term->Args[0] : term->Args[1]))
    {
      // A product c*T (or a power T^c) starts the count with its coefficient.
      count.Term = factors ? term->Args[0] : term->Args[1];
      count.Total = sign * coefficient->Value;
      CountLike(&count, top, 1);
      // Total is relative to the top, so the term's own sign is taken out again before storing it.
      // For 3 * x + 2 * x the total 5 replaces the coefficient 3, and the other product is already
      // 0.
      double updated = count.Total * sign;
      if (count.CountedOthers && updated != coefficient->Value)
      {
        coefficient->Value = updated;
        *changed = true;
      }
      continue;
    }
    count.Total = sign;
    CountLike(&count, top, 1);
    // In (y - x) - x the last x starts at -1 and finds another -1. The total -2 with a negative
    // term gives a factor of 2, so the chain becomes (y - 0) - 2 * x.
    if (count.CountedOthers)
    {
      *changed = true;
      if (factors)
        RaiseGepNode(term, termNegative, count.Total);
      else
        ScaleGepNode(term, termNegative, count.Total);
    }
  }
  // The arguments are read from node again, because scaling or raising may have put a new node in
  // either slot.
  CollectLike(node->Args[0], changed, negate, factors);
  CollectLike(node->Args[1], changed, IsFunction(node, inverse) ? !negate : negate, factors);
}
} // namespace

bool IsGepConstant(const GepNode* node)
{
  return node && (node->Type == GEP_NODE_CONSTANT || node->Type == GEP_NODE_FIXED_CONSTANT);
}

int GepNodeFunctionId(const GepNode* node)
{
  // Zero stands for anything that is not a function, including null and the root, so callers can
  // compare ids directly.
  return node && node->Type == GEP_NODE_FUNCTION ? GepFunctions[node->Index].Id : 0;
}

// Sets both directions of the link. ArgCount is not changed and a previous child is not freed;
// both are left to the caller.
void SetGepArg(GepNode* node, int i, GepNode* child)
{
  node->Args[i] = child;
  if (child)
    child->Parent = node;
}

GepNode* MakeGepConstant(GepNode* node, double value)
{
  // The argument subtrees are freed before the slots are cleared. The node keeps its address and
  // its Parent, so links to it from above remain valid.
  if (HasArgs(node))
    for (int i = 0; i < node->ArgCount; i++)
      FreeGepTree(node->Args[i], true);
  for (GepNode*& arg : node->Args)
    arg = nullptr;
  node->Type = GEP_NODE_CONSTANT;
  node->Index = 0;
  node->ArgCount = 0;
  node->Value = value;
  return node;
}

void SetGepFunction(GepNode* node, int id)
{
  // Arguments and ArgCount are left alone, so the caller must adjust them when the new function
  // takes a different number.
  node->Type = GEP_NODE_FUNCTION;
  node->Index = static_cast<uint16_t>(GepFunctionIndex(id));
}

void ReplaceInParent(GepNode* old, GepNode* replacement)
{
  // Rewrites only the parent's slot and the replacement's link. The old node keeps its own Parent
  // and its arguments, and freeing or reusing it is up to the caller.
  GepNode* parent = old->Parent;
  if (parent)
    for (int i = 0; i < parent->ArgCount; i++)
      if (parent->Args[i] == old)
        parent->Args[i] = replacement;
  if (replacement)
    replacement->Parent = parent;
}

bool GepTreesEqual(const GepNode* a, const GepNode* b)
{
  if (!a || !b)
    return a == b;
  // The two kinds of constant compare by value alone, so a fixed 2 equals an ordinary 2. A
  // constant never equals another kind of node.
  bool aConstant = IsGepConstant(a), bConstant = IsGepConstant(b);
  if (aConstant || bConstant)
    return aConstant && bConstant && std::fabs(a->Value - b->Value) < Tolerance;
  if (a->Type != b->Type)
    return false;
  switch (a->Type)
  {
  case GEP_NODE_VARIABLE:
  case GEP_NODE_GENE:
    return a->Index == b->Index;
  case GEP_NODE_FUNCTION:
    break;
  default:
    return false;
  }
  if (a->Index != b->Index || a->ArgCount != b->ArgCount)
    return false;
  int id = GepFunctions[a->Index].Id;
  if (IsAssociativeCommutative(id))
    return OperandMultisetsEqual(a, b);
  // The crossed order is tried first; if it does not match, the loop below still compares the
  // arguments in their given order.
  if (IsCommutativePair(id) && a->ArgCount == 2 &&
      GepTreesEqual(a->Args[0], b->Args[1]) && GepTreesEqual(a->Args[1], b->Args[0]))
    return true;
  for (int i = 0; i < a->ArgCount; i++)
    if (!GepTreesEqual(a->Args[i], b->Args[i]))
      return false;
  return true;
}

// Meant for nodes whose arguments are constants. If the evaluation fails, the node remains a
// function over its constants.
void FoldGepConstant(GepNode* node)
{
  double value = 0;
  if (EvaluateGepFunction(node, nullptr, nullptr, &value))
    MakeGepConstant(node, value);
}

// Works from the leaves up, sets the parent links and reduces special forms to general ones:
// square, cube and fourth power become integer powers, and the inverse becomes 1 / x. Later rules
// then need to know fewer shapes.
void NormalizeGepTree(GepNode* node)
{
  if (!HasArgs(node))
    return;
  for (int i = 0; i < node->ArgCount; i++)
  {
    node->Args[i]->Parent = node;
    NormalizeGepTree(node->Args[i]);
  }
  int id = GepNodeFunctionId(node);
  if (id == GEP_SQUARE || id == GEP_CUBE || id == GEP_QUADRATIC)
  {
    GepNode* exponent = NewGepConstant(id == GEP_SQUARE ? 2 : id == GEP_CUBE ? 3 : 4);
    if (!exponent)
      return; // out of memory: the node keeps its own row
    SetGepFunction(node, GEP_INTPOW);
    node->ArgCount = 2;
    SetGepArg(node, 1, exponent);
  }
  else if (id == GEP_INVERSE)
  {
    GepNode* one = NewGepConstant(1);
    if (!one)
      return;
    SetGepFunction(node, GEP_DIV);
    node->ArgCount = 2;
    // The operand moves to the second slot before the constant 1 is written over the first.
    SetGepArg(node, 1, node->Args[0]);
    SetGepArg(node, 0, one);
  }
}

// Arguments are simplified before the node itself, so a rule can rely on their standard form. The
// returned node may differ from the one passed in, which may have been freed, so callers must
// store the result.
GepNode* SimplifyGepNode(GepNode* node, const unsigned char* flags)
{
  if (!node)
    return node;
  if (node->Type == GEP_NODE_ROOT)
  {
    if (node->ArgCount > 0)
      SetGepArg(node, 0, SimplifyGepNode(node->Args[0], flags));
    return node;
  }
  if (node->Type != GEP_NODE_FUNCTION)
    return node;
  bool allConstant = true;
  for (int i = 0; i < node->ArgCount; i++)
  {
    GepNode* arg = node->Args[i];
    // An infinite or undefined constant stops work on this node, so it is not folded further
    // upward. The test is repeated after simplification, because folding the argument can itself
    // produce such a value.
    if (IsGepConstant(arg) && !std::isfinite(arg->Value))
      return node;
    arg = SimplifyGepNode(arg, flags);
    SetGepArg(node, i, arg);
    if (IsGepConstant(arg) && !std::isfinite(arg->Value))
      return node;
    if (!IsGepConstant(arg))
      allConstant = false;
  }
  // Nodes with only constant arguments are folded and do not reach a rule, so rules may assume
  // that at least one argument is not constant.
  if (allConstant)
  {
    FoldGepConstant(node);
    return node;
  }
  GepSimplifyRoutine rule = GepFunctions[node->Index].Simplify;
  return rule ? rule(node, flags) : node;
}

bool CollectAdditiveConstants(GepNode* node)
{
  if (!node)
    return false;
  if (!IsAdditive(node))
  {
    bool changed = false;
    if (HasArgs(node))
      for (int i = 0; i < node->ArgCount; i++)
        changed |= CollectAdditiveConstants(node->Args[i]);
    return changed;
  }
  // The walk empties the constants of the chain into sum, and the total is then put back at its
  // top.
  double sum = 0;
  bool changed = WalkAdditive(node, &sum);
  if (sum != 0)
  {
    GepNode* a = node->Args[0];
    GepNode* b = node->Args[1];
    // An existing constant directly under the top takes the sum. In (x + 3) - 5 the sum is -2 and
    // b, now 0, becomes 2 because it is subtracted: the result is (x + 0) - 2.
    if (IsGepConstant(a))
      a->Value += sum;
    else if (IsGepConstant(b))
      b->Value += IsFunction(node, GEP_ADD) ? sum : -sum;
    else
    {
      GepNode* constant = NewGepConstant(sum);
      GepNode* sumNode = constant ? NewGepFunction(GEP_ADD, constant) : nullptr;
      if (sumNode)
      {
        // With no constant at the top, a is wrapped: (x + 3) + (y + 4) becomes (7 + (x + 0)) + (y
        // + 0). The wrapper takes a's place before a is hung below it, since that overwrites a's
        // parent link.
        ReplaceInParent(a, sumNode);
        SetGepArg(sumNode, 1, a);
        sumNode->ArgCount = 2;
        changed = true;
      }
    }
  }
  return changed;
}

bool CollectMultiplicativeConstants(GepNode* node)
{
  if (!node)
    return false;
  if (!IsMultiplicative(node))
  {
    bool changed = false;
    if (HasArgs(node))
      for (int i = 0; i < node->ArgCount; i++)
        changed |= CollectMultiplicativeConstants(node->Args[i]);
    return changed;
  }
  double product = 1;
  // The walk starts above any division line, hence false for the divisor flag.
  bool changed = WalkMultiplicative(node, &product, false);
  if (product != 1 && std::isfinite(product))
  {
    GepNode* a = node->Args[0];
    GepNode* b = node->Args[1];
    // The product goes back into a constant at the top. For x / 4 the walk leaves b at 1 and a
    // product of 0.25, so dividing b by it restores the 4.
    if (IsGepConstant(a))
      a->Value *= product;
    else if (IsGepConstant(b) && IsFunction(node, GEP_MUL))
      b->Value *= product;
    else if (IsGepConstant(b) && product != 0)
      b->Value /= product;
    else
    {
      GepNode* constant = NewGepConstant(product);
      GepNode* productNode = constant ? NewGepFunction(GEP_MUL, constant) : nullptr;
      if (productNode)
      {
        // (2 * x) * (3 * y) becomes (6 * (1 * x)) * (1 * y); the factors of 1 are removed by the
        // next simplification.
        ReplaceInParent(a, productNode);
        SetGepArg(productNode, 1, a);
        productNode->ArgCount = 2;
      }
    }
  }
  return changed;
}

void CollectLikeTerms(GepNode* node, bool* changed, bool negate)
{
  CollectLike(node, changed, negate, false);
}

void CollectLikeFactors(GepNode* node, bool* changed, bool negate)
{
  CollectLike(node, changed, negate, true);
}

// Returns the node that now stands in the parent's slot: node itself for factor 1, a constant 0
// for factor 0, a negation for -1, and a product with the constant first otherwise. A constant
// node is scaled in place.
GepNode* ScaleGepNode(GepNode* node, bool negate, double factor)
{
  if (negate)
    factor = -factor;
  if (IsGepConstant(node))
  {
    node->Value *= factor;
    return node;
  }
  if (factor == 1)
    return node;
  if (factor == 0)
    return MakeGepConstant(node, 0);
  GepNode* parent = node->Parent;
  GepNode* wrapper = factor == -1 ? NewGepFunction(GEP_NEG) : NewGepFunction(GEP_MUL);
  // Everything needed is allocated before the tree is touched, so a failure can be undone by
  // freeing the wrapper.
  GepNode* constant = factor == -1 || !wrapper ? nullptr : NewGepConstant(factor);
  if (!wrapper || (factor != -1 && !constant))
  {
    FreeGepNode(wrapper);
    return node; // out of memory: the term keeps its old coefficient
  }
  node->Parent = parent;
  ReplaceInParent(node, wrapper);
  if (factor == -1)
  {
    SetGepArg(wrapper, 0, node);
    wrapper->ArgCount = 1;
  }
  else
  {
    SetGepArg(wrapper, 0, constant);
    SetGepArg(wrapper, 1, node);
    wrapper->ArgCount = 2;
  }
  return wrapper;
}

// The counterpart for exponents: 1 leaves the node, 0 gives the constant 1, -1 gives 1 / x, and
// anything else an integer power node, so three factors x become x^3.
GepNode* RaiseGepNode(GepNode* node, bool negate, double exponent)
{
  if (negate)
    exponent = -exponent;
  if (IsGepConstant(node))
  {
    node->Value = GeneralPower(node->Value, exponent);
    return node;
  }
  if (exponent == 1)
    return node;
  if (exponent == 0)
    return MakeGepConstant(node, 1);
  bool inverse = exponent == -1;
  GepNode* wrapper = NewGepFunction(inverse ? GEP_DIV : GEP_INTPOW);
  GepNode* constant = wrapper ? NewGepConstant(inverse ? 1 : exponent) : nullptr;
  if (!constant)
  {
    FreeGepNode(wrapper);
    return node;
  }
  ReplaceInParent(node, wrapper);
  // The constant is the numerator of a quotient but the second argument of a power, so the two
  // slots swap with the form chosen.
  SetGepArg(wrapper, inverse ? 0 : 1, constant);
  SetGepArg(wrapper, inverse ? 1 : 0, node);
  wrapper->ArgCount = 2;
  return wrapper;
}

// Takes over the tree: its top node may be replaced or freed, so the caller must go on with the
// returned pointer.
GepNode* SimplifyGepTree(GepNode* tree, const unsigned char* flags)
{
  if (!tree)
    return nullptr;
  tree->Parent = nullptr;
  NormalizeGepTree(tree);
  GepNode* root = GetGepNode();
  if (!root)
    return tree; // out of memory: the tree stays as it was
  // The temporary root gives the top node a parent, so replacing it works like replacing any other
  // node.
  root->Type = GEP_NODE_ROOT;
  root->ArgCount = 1;
  SetGepArg(root, 0, tree);
  for (int pass = 1;; pass++)
  {
    bool changed = false;
    // Simplification comes first in each pass and clears away the zeros and ones that the
    // collectors of the previous pass left behind.
    root = SimplifyGepNode(root, flags);
    changed |= CollectAdditiveConstants(root);
    changed |= CollectMultiplicativeConstants(root);
    CollectLikeTerms(root, &changed, false);
    CollectLikeFactors(root, &changed, false);
    if (!changed)
      break;
    // After the fourth pass that still changed something, one last simplification tidies up and
    // the loop ends, so the work is bounded even if the tree keeps changing.
    if (pass + 1 >= 5)
    {
      root = SimplifyGepNode(root, flags);
      break;
    }
  }
  GepNode* result = root->Args[0];
  FreeGepNode(root);
  // The temporary root is gone, so the link to it must be cleared.
  result->Parent = nullptr;
  return result;
}

double ProductCoefficient(const GepNode* node, const GepNode* operand)
{
  if (!IsFunction(node, GEP_MUL))
    return 1;
  // The operand must be one of the two factors and the other a constant, whose value is returned.
  // Anything but a product has coefficient 1.
  return node->Args[node->Args[0] == operand ? 1 : 0]->Value;
}

double PowerExponent(const GepNode* node)
{
  // Expects a constant exponent, as its value is read directly; any other node counts as having
  // exponent 1.
  return IsFunction(node, GEP_INTPOW) ? node->Args[1]->Value : 1;
}

GepNode* InitGepConstantNode(GepNode* node, double value)
{
  // Unlike MakeGepConstant this frees nothing, so it suits a node that does not own any arguments
  // yet.
  node->Type = GEP_NODE_CONSTANT;
  node->Value = value;
  node->ArgCount = 0;
  for (GepNode*& arg : node->Args)
    arg = nullptr;
  return node;
}
