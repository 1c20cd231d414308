// The rewrite rule of each GEP function. Each rule sees a function node
// whose arguments are simplified and at least one of them is not a constant;
// the cases are tried in order and the first that applies decides.
#include "models/gep/GepRewriteRules.h"

#include <cmath>

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepNode.h"
#include "models/gep/GepSimplifier.h"

namespace
{
// Largest difference at which Near still takes a constant for the value tested. With it x + 1e-9
// loses its constant, while a coefficient of 1e-9 survives because zero factors are tested with
// Exactly.
const double Tolerance = 1e-8;
const double HalfPi = 1.5707963267948966;

int Id(const GepNode* node) { return GepNodeFunctionId(node); }
bool Is(const GepNode* node, int id) { return Id(node) == id; }
bool IsConst(const GepNode* node) { return IsGepConstant(node); }
// False for anything but a constant, so callers can test an argument without checking its type
// first.
bool Near(const GepNode* node, double value)
{
  return IsConst(node) && std::fabs(node->Value - value) < Tolerance;
}
bool Exactly(const GepNode* node, double value) { return IsConst(node) && node->Value == value; }
bool NonZeroConst(const GepNode* node) { return IsConst(node) && node->Value != 0; }
// Null flags permit nothing: every rule that would bring in a function through this test is then
// skipped. Rewrites into basic arithmetic such as GEP_MUL, GEP_SUB or GEP_NEG do not ask.
bool Allowed(const unsigned char* flags, int id) { return flags && flags[id] != 0; }
bool Equal(const GepNode* a, const GepNode* b) { return GepTreesEqual(a, b); }
bool IsInteger(double value) { return value == std::floor(value); }
// A power x^c with a constant exponent.
bool IsConstPower(const GepNode* node) { return Is(node, GEP_INTPOW) && IsConst(node->Args[1]); }

// Nodes whose value is always 0 or 1, so a logical rule may return them as
// the logical result.
bool IsZeroOne(const GepNode* node)
{
  // A constant must be exactly 0 or 1. A value such as 3 counts as true in the logical rules but
  // is not itself a logical result.
  if (IsConst(node))
    return node->Value == 0 || node->Value == 1;
  switch (Id(node))
  {
  case GEP_AND: case GEP_OR: case GEP_NOT: case GEP_NAND: case GEP_NOR: case GEP_XOR:
  case GEP_EQZERO: case GEP_NEZERO: case GEP_LTZERO: case GEP_LEZERO: case GEP_GTZERO:
  case GEP_GEZERO:
    return true;
  default:
    return false;
  }
}

// Runs the whole simplifier on a rewritten node, since its new function or arguments may match
// further rules. The caller must return the result, because node itself may have been freed by
// then.
GepNode* Again(GepNode* node, const unsigned char* flags) { return SimplifyGepNode(node, flags); }

// Puts replacement in node's place and frees node (and its other arguments).
GepNode* Replace(GepNode* node, GepNode* replacement)
{
  // The parent is relinked first, while node still knows it. The loop then frees the arguments up
  // to ArgCount, so a rule that has already freed or moved them sets ArgCount to 0 beforehand to
  // keep them from being freed again.
  ReplaceInParent(node, replacement);
  for (int i = 0; i < node->ArgCount; i++)
    if (node->Args[i] != replacement)
      FreeGepTree(node->Args[i], true);
  FreeGepNode(node);
  return replacement;
}

// The result is argument i of node.
GepNode* Keep(GepNode* node, int i) { return Replace(node, node->Args[i]); }

// node becomes function id over the given arguments (nodes not passed on
// are the caller's to free).
GepNode* Become(GepNode* node, int id, GepNode* a0, GepNode* a1 = nullptr)
{
  // ArgCount follows from whether a1 is given. Old arguments are overwritten without being freed,
  // so rules read what they need from them before this call and free the leftovers themselves.
  SetGepFunction(node, id);
  SetGepArg(node, 0, a0);
  node->ArgCount = 1;
  if (a1)
  {
    SetGepArg(node, 1, a1);
    node->ArgCount = 2;
  }
  return node;
}

// The node stays at its address and in its parent; its argument subtrees are freed.
GepNode* Constant(GepNode* node, double value) { return MakeGepConstant(node, value); }

void Swap(GepNode* node)
{
  // Both arguments already have node as their parent, so exchanging the pointers is enough.
  GepNode* a = node->Args[0];
  node->Args[0] = node->Args[1];
  node->Args[1] = a;
}

// A new node of function id with one argument; null when memory ran out.
GepNode* Wrap(int id, GepNode* a)
{
  GepNode* node = NewGepFunction(id);
  if (node)
  {
    SetGepArg(node, 0, a);
    node->ArgCount = 1;
  }
  return node;
}

// Two-argument form of Wrap. On failure neither operand has been relinked, so the caller can
// return the tree it had.
GepNode* Wrap2(int id, GepNode* a, GepNode* b)
{
  GepNode* node = NewGepFunction(id);
  if (node)
  {
    SetGepArg(node, 0, a);
    SetGepArg(node, 1, b);
    node->ArgCount = 2;
  }
  return node;
}

// NOT(node's argument i) in node's place, used by the NAND, NOR and XOR rules.
GepNode* NotOfArg(GepNode* node, int i, const unsigned char* flags)
{
  // Works for two-argument nodes, where 1 - i is the other argument. That one is freed before
  // Become lowers ArgCount to 1 and overwrites the slots.
  GepNode* kept = node->Args[i];
  FreeGepTree(node->Args[1 - i], true);
  return Again(Become(node, GEP_NOT, kept), flags);
}

// One of the two operands is the NOT of the other.
bool IsComplementPair(const GepNode* a, const GepNode* b)
{
  // Recognizes x paired with NOT x in either order. The logical rules turn such a pair into a
  // constant: x AND NOT x is 0, x OR NOT x is 1.
  return (Is(b, GEP_NOT) && Equal(b->Args[0], a)) || (Is(a, GEP_NOT) && Equal(a->Args[0], b));
}

// Both operands are NOT nodes: node becomes function id over their arguments.
GepNode* MergeNots(GepNode* node, int id, const unsigned char* flags)
{
  // Both NOT nodes are remembered because Become overwrites node's slots. Afterwards just the two
  // NOT nodes are freed, since their operands now belong to node.
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  Become(node, id, a->Args[0], b->Args[0]);
  FreeGepNode(a);
  FreeGepNode(b);
  return Again(node, flags);
}
} // namespace

// Order matters here: the constant is moved to the right first, so the later cases need to look
// for it only in b.
GepNode* SimplifyGepAddition(GepNode* node, const unsigned char* flags)
{
  if (IsConst(node->Args[0]))
    Swap(node);
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Near(b, 0))
    return Keep(node, 0);
  // (x + 3) + 4 becomes x + 7: the inner constant takes up the outer one, and Keep then frees the
  // outer node with its constant.
  if (IsConst(b) && Is(a, GEP_ADD) && IsConst(a->Args[1]))
  {
    a->Args[1]->Value += b->Value;
    return Keep(node, 0);
  }
  // (x - 3) + 4 leaves 3 - 4 = -1 in the inner node, which reads x - (-1), that is x + 1.
  if (IsConst(b) && Is(a, GEP_SUB) && IsConst(a->Args[1]))
  {
    a->Args[1]->Value -= b->Value;
    return Keep(node, 0);
  }
  // x + x becomes 2 * x. The constant goes first, where the multiplication rules and the
  // collection of like terms expect a coefficient.
  if (Equal(a, b))
  {
    FreeGepTree(a, true);
    GepNode* two = NewGepConstant(2);
    if (!two)
    {
      node->Args[0] = nullptr;
      return Keep(node, 1);
    }
    return Again(Become(node, GEP_MUL, two, b), flags);
  }
  // x + (-3) becomes x - 3. Subtraction does the reverse for a negative constant, but the sign is
  // flipped here as well, so the two rules cannot send a node back and forth.
  if (IsConst(b) && b->Value < 0)
  {
    b->Value = -b->Value;
    SetGepFunction(node, GEP_SUB);
    return Again(node, flags);
  }
  if (Is(b, GEP_NEG))
  {
    Become(node, GEP_SUB, a, b->Args[0]);
    FreeGepNode(b);
    return Again(node, flags);
  }
  // (-x) + y becomes y - x, so the operands change places as well as the function.
  if (Is(a, GEP_NEG))
  {
    Become(node, GEP_SUB, b, a->Args[0]);
    FreeGepNode(a);
    return Again(node, flags);
  }
  return node;
}

// Equal operands are tested first, so x - x is 0 whatever x consists of. The constant cases assume
// that an inner sum or difference already has its constant on the right.
GepNode* SimplifyGepSubtraction(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Equal(a, b))
    return Constant(node, 0);
  if (Near(b, 0))
    return Keep(node, 0);
  if (Near(a, 0))
  {
    FreeGepTree(a, true);
    return Again(Become(node, GEP_NEG, b), flags);
  }
  // (x + 3) - 5 turns the inner constant into -2 and gives x + (-2); the sign is not tidied up in
  // this step.
  if (IsConst(b) && Is(a, GEP_ADD) && IsConst(a->Args[1]))
  {
    a->Args[1]->Value -= b->Value;
    return Keep(node, 0);
  }
  // (x - 3) - 5 becomes x - 8.
  if (IsConst(b) && Is(a, GEP_SUB) && IsConst(a->Args[1]))
  {
    a->Args[1]->Value += b->Value;
    return Keep(node, 0);
  }
  // Side 0 is product minus variable, side 1 variable minus product. For 3*v - v the coefficient
  // becomes 3 - 1 = 2, for v - 3*v it becomes 1 - 3 = -2. Keep then drops the bare variable.
  for (int side = 0; side < 2; side++)
  {
    // v - c*v and c*v - v (and v*c): one product with a variable.
    GepNode* variable = side == 0 ? b : a;
    GepNode* product = side == 0 ? a : b;
    if (variable->Type != GEP_NODE_VARIABLE || !Is(product, GEP_MUL))
      continue;
    for (int c = 0; c < 2; c++)
      if (IsConst(product->Args[c]) && Equal(product->Args[1 - c], variable))
      {
        double k = product->Args[c]->Value;
        product->Args[c]->Value = side == 0 ? k - 1 : 1 - k;
        return Again(Keep(node, side == 0 ? 0 : 1), flags);
      }
  }
  if (IsConst(b) && b->Value < 0)
  {
    b->Value = -b->Value;
    SetGepFunction(node, GEP_ADD);
    return Again(node, flags);
  }
  // x - (-3 * y) becomes x + 3 * y. Looking at the first factor is enough, as the multiplication
  // rule has put a constant there.
  if (Is(b, GEP_MUL) && IsConst(b->Args[0]) && b->Args[0]->Value < 0)
  {
    b->Args[0]->Value = -b->Args[0]->Value;
    SetGepFunction(node, GEP_ADD);
    return Again(node, flags);
  }
  if (Is(b, GEP_NEG))
  {
    Become(node, GEP_ADD, a, b->Args[0]);
    FreeGepNode(b);
    return Again(node, flags);
  }
  return node;
}

// Constants go to the left here, the opposite of addition. Other rules rely on this form when they
// look for a coefficient in Args[0].
GepNode* SimplifyGepMultiplication(GepNode* node, const unsigned char* flags)
{
  if (IsConst(node->Args[1]))
    Swap(node);
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  // Zero is tested exactly: with a tolerance, a tiny but meaningful coefficient would wipe out the
  // whole product.
  if (Exactly(a, 0) || Exactly(b, 0))
    return Constant(node, 0);
  if (Near(a, 1))
    return Keep(node, 1);
  if (Near(a, -1))
  {
    FreeGepTree(a, true);
    return Again(Become(node, GEP_NEG, b), flags);
  }
  // 3 * (y + y) becomes 6 * y. One copy of y moves up into node before the other copy and the sum
  // node are freed.
  if (IsConst(a) && Is(b, GEP_ADD) && Equal(b->Args[0], b->Args[1]))
  {
    a->Value *= 2;
    SetGepArg(node, 1, b->Args[0]);
    FreeGepTree(b->Args[1], true);
    FreeGepNode(b);
    return node;
  }
  // 3 * (4 * y) becomes 12 * y; the inner product node and its constant are freed once y hangs
  // under node.
  if (IsConst(a) && Is(b, GEP_MUL) && IsConst(b->Args[0]))
  {
    a->Value *= b->Args[0]->Value;
    SetGepArg(node, 1, b->Args[1]);
    FreeGepNode(b->Args[0]);
    FreeGepNode(b);
    return node;
  }
  // With equal operands the product of the two roots is the operand itself. Otherwise sqrt(x) *
  // sqrt(y) becomes sqrt(x * y) without allocating: node turns into the inner product and the
  // first root moves above it.
  if (Is(a, GEP_SQRT) && Is(b, GEP_SQRT))
  {
    GepNode* x = a->Args[0];
    GepNode* y = b->Args[0];
    if (Equal(x, y))
    {
      FreeGepTree(y, true);
      FreeGepNode(b);
      FreeGepNode(a);
      // Both roots are already freed, so Replace must not visit node's arguments.
      node->ArgCount = 0;
      return Again(Replace(node, x), flags);
    }
    Become(node, GEP_MUL, x, y);
    FreeGepNode(b);
    // The root has to take node's place in the parent before node is hung below it, because
    // SetGepArg overwrites the parent link that ReplaceInParent reads.
    ReplaceInParent(node, a);
    SetGepArg(a, 0, node);
    return Again(a, flags);
  }
  if (Is(a, GEP_NEG) && Is(b, GEP_NEG))
  {
    Become(node, GEP_MUL, a->Args[0], b->Args[0]);
    FreeGepNode(a);
    FreeGepNode(b);
    return Again(node, flags);
  }
  // 3 * (4 / y) becomes 12 / y; the outer constant node is reused as the numerator.
  if (IsConst(a) && Is(b, GEP_DIV) && IsConst(b->Args[0]))
  {
    a->Value *= b->Args[0]->Value;
    Become(node, GEP_DIV, a, b->Args[1]);
    FreeGepNode(b->Args[0]);
    FreeGepNode(b);
    return Again(node, flags);
  }
  // x^3 * x becomes x^4. The power is simplified again because the new exponent may be one that
  // the power rule removes, such as 1.
  if (IsConstPower(a) && Equal(a->Args[0], b))
  {
    a->Args[1]->Value += 1;
    return Again(Keep(node, 0), flags);
  }
  if (IsConstPower(b) && Equal(b->Args[0], a))
  {
    b->Args[1]->Value += 1;
    return Again(Keep(node, 1), flags);
  }
  // x^2 * x^3 becomes x^5, and x^2 * x^-2 becomes x^0, which the repeated simplification turns
  // into 1.
  if (IsConstPower(a) && IsConstPower(b) && Equal(a->Args[0], b->Args[0]))
  {
    a->Args[1]->Value += b->Args[1]->Value;
    return Again(Keep(node, 0), flags);
  }
  // exp(x) * exp(y) becomes exp(x + y), by the same exchange of node and first argument as for the
  // roots. Simplifying from the exponential also covers the new sum, since arguments come first.
  if (Is(a, GEP_EXP) && Is(b, GEP_EXP))
  {
    Become(node, GEP_ADD, a->Args[0], b->Args[0]);
    FreeGepNode(b);
    ReplaceInParent(node, a);
    SetGepArg(a, 0, node);
    return Again(a, flags);
  }
  return node;
}

// Cases are ordered from whole-node results to cancelling factors, then nested quotients, then
// powers and functions. Most rewrites reuse the existing nodes and therefore cannot run out of
// memory.
GepNode* SimplifyGepDivision(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Exactly(a, 0))
    return Constant(node, 0);
  if (Exactly(b, 1))
    return Keep(node, 0);
  if (Exactly(b, -1))
  {
    FreeGepTree(b, true);
    return Again(Become(node, GEP_NEG, a), flags);
  }
  if (Equal(a, b))
    return Constant(node, 1);
  // x / 0.5 becomes 2 * x, while x / 3 stays a division instead of gaining a rounded factor 0.333.
  // Integers beyond 1e9 in size are inverted too; zero is excluded because its reciprocal is not
  // finite.
  if (IsConst(b) && b->Value != 0 && (std::fabs(b->Value) > 1e9 || !IsInteger(b->Value)))
  {
    b->Value = 1 / b->Value;
    return Again(Become(node, GEP_MUL, b, a), flags);
  }
  if (Is(a, GEP_MUL))
  {
    // (b * y) / b becomes y. Lowering ArgCount and clearing the slot detaches y, so that freeing
    // the product inside Replace does not take y with it.
    if (Equal(a->Args[0], b))
    {
      GepNode* y = a->Args[1];
      a->Args[1] = nullptr;
      a->ArgCount = 1;
      return Replace(node, y);
    }
    if (Equal(a->Args[1], b))
    {
      GepNode* x = a->Args[0];
      // The factor to be freed moves into slot 0, because ArgCount 1 covers only the first slot.
      a->Args[0] = a->Args[1];
      a->ArgCount = 1;
      return Replace(node, x);
    }
  }
  // (6 * x) / 3 becomes 2 * x. This handles the integer divisors that the reciprocal case above
  // leaves alone.
  if (Is(a, GEP_MUL) && IsConst(a->Args[0]) && IsConst(b) && b->Value != 0)
  {
    a->Args[0]->Value /= b->Value;
    return Again(Keep(node, 0), flags);
  }
  if (Is(a, GEP_MUL) && Is(b, GEP_MUL))
  {
    // Each factor of the numerator is compared with each factor of the divisor. In (x * y) / (z *
    // x) the pair {0, 1} matches and leaves y / z. The loop must end there, as both products have
    // been freed.
    const int pairs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& pair : pairs)
      if (Equal(a->Args[pair[0]], b->Args[pair[1]]))
      {
        GepNode* top = a->Args[1 - pair[0]];
        GepNode* bottom = b->Args[1 - pair[1]];
        FreeGepTree(a->Args[pair[0]], true);
        FreeGepTree(b->Args[pair[1]], true);
        FreeGepNode(a);
        FreeGepNode(b);
        return Again(Become(node, GEP_DIV, top, bottom), flags);
      }
  }
  if (Is(a, GEP_NEG) && Is(b, GEP_NEG))
  {
    Become(node, GEP_DIV, a->Args[0], b->Args[0]);
    FreeGepNode(a);
    FreeGepNode(b);
    return Again(node, flags);
  }
  if (Is(a, GEP_DIV))
  {
    // (x / y) / b = x / (y * b): the inner division node becomes the product.
    GepNode* x = a->Args[0];
    // The old numerator x was read beforehand, since Become overwrites the first slot of a. Both
    // division nodes are reused, one as the product and one as the outer quotient.
    Become(a, GEP_MUL, a->Args[1], b);
    Become(node, GEP_DIV, x, a);
    return Again(node, flags);
  }
  if (Is(b, GEP_DIV))
  {
    // a / (x / y) = (a * y) / x
    GepNode* x = b->Args[0];
    Become(b, GEP_MUL, a, b->Args[1]);
    Become(node, GEP_DIV, b, x);
    return Again(node, flags);
  }
  // A divisor with a negative exponent moves up: a / x^-2 becomes a * x^2.
  if (IsConstPower(b) && b->Args[1]->Value <= 0)
  {
    b->Args[1]->Value = -b->Args[1]->Value;
    SetGepFunction(node, GEP_MUL);
    return Again(node, flags);
  }
  // x^3 / x becomes x^2.
  if (IsConstPower(a) && Equal(a->Args[0], b))
  {
    a->Args[1]->Value -= 1;
    return Again(Keep(node, 0), flags);
  }
  // x / x^3 becomes x^(1 - 3) = x^-2, so the power in the divisor is the node that is kept.
  if (IsConstPower(b) && Equal(b->Args[0], a))
  {
    b->Args[1]->Value = 1 - b->Args[1]->Value;
    return Again(Keep(node, 1), flags);
  }
  if (IsConstPower(a) && IsConstPower(b) && Equal(a->Args[0], b->Args[0]))
  {
    a->Args[1]->Value -= b->Args[1]->Value;
    return Again(Keep(node, 0), flags);
  }
  // exp(x) / exp(y) becomes exp(x - y), and sqrt(x) / sqrt(y) becomes sqrt(x / y). node serves as
  // the inner difference or quotient and a as the outer function.
  if ((Is(a, GEP_EXP) && Is(b, GEP_EXP)) || (Is(a, GEP_SQRT) && Is(b, GEP_SQRT)))
  {
    Become(node, Is(a, GEP_EXP) ? GEP_SUB : GEP_DIV, a->Args[0], b->Args[0]);
    FreeGepNode(b);
    ReplaceInParent(node, a);
    SetGepArg(a, 0, node);
    return Again(a, flags);
  }
  // sin(x) / cos(x) becomes tan(x) only if the tangent is among the permitted functions, so the
  // result never brings in one that is switched off.
  if (Allowed(flags, GEP_TAN) && Is(a, GEP_SIN) && Is(b, GEP_COS) && Equal(a->Args[0], b->Args[0]))
  {
    SetGepFunction(a, GEP_TAN);
    return Keep(node, 0);
  }
  if (Is(a, GEP_COS) && Is(b, GEP_SIN) && Equal(a->Args[0], b->Args[0]))
  {
    if (Allowed(flags, GEP_COT))
    {
      SetGepFunction(a, GEP_COT);
      return Keep(node, 0);
    }
    // Without the cotangent the quotient is written as 1 / tan(x): the sine node becomes the
    // tangent and the cosine node becomes the constant 1, which frees its copy of x.
    if (Allowed(flags, GEP_TAN))
    {
      SetGepFunction(b, GEP_TAN);
      MakeGepConstant(a, 1);
      return node;
    }
  }
  return node;
}

GepNode* SimplifyGepPow(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Exactly(a, 0) || Exactly(a, 1))
    return Keep(node, 0);
  if (!IsConst(b))
    return node;
  if (Near(b, 0))
    return Constant(node, 1);
  if (Near(b, 1))
    return Keep(node, 0);
  // x^0.5 becomes sqrt(x) if the root is permitted; otherwise the node remains a general power.
  if (Near(b, 0.5) && Allowed(flags, GEP_SQRT))
  {
    FreeGepTree(b, true);
    return Again(Become(node, GEP_SQRT, a), flags);
  }
  // These bounds lie inside the range -20 to 20 that the integer power rule accepts, so a node
  // converted here is not sent straight back.
  if (IsInteger(b->Value) && b->Value > -20 && b->Value < 20)
  {
    SetGepFunction(node, GEP_INTPOW);
    return Again(node, flags);
  }
  return node;
}

GepNode* SimplifyGepIntPow(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Near(a, 0))
    return Constant(node, 0);
  if (Exactly(a, 1))
    return Constant(node, 1);
  // Merged exponents can leave the integer range: x^15 * x^10 gives x^25, which goes back to the
  // general power. The node is returned as it is. Past this test the cast to int is exact.
  if (!IsConst(b) || !IsInteger(b->Value) || b->Value < -20 || b->Value > 20)
  {
    SetGepFunction(node, GEP_POW);
    return node;
  }
  int n = static_cast<int>(b->Value);
  if (n == 0)
    return Constant(node, 1);
  if (n == 1)
    return Keep(node, 0);
  // x^-1 becomes 1 / x, with the exponent node reused as the numerator.
  if (n == -1)
  {
    b->Value = 1;
    return Again(Become(node, GEP_DIV, b, a), flags);
  }
  // (x^3)^2 becomes x^6 by multiplying the inner exponent.
  if (Is(a, GEP_INTPOW))
  {
    GepNode* y = a->Args[1];
    if (IsConst(y))
    {
      y->Value *= n;
      return Again(Keep(node, 0), flags);
    }
    GepNode* exponent = Wrap2(GEP_MUL, y, b);
    if (!exponent)
      return node;
    // The inner power takes the new product as its exponent. That product now owns b, so node's
    // second slot is cleared before Keep frees node.
    SetGepArg(a, 1, exponent);
    node->Args[1] = nullptr;
    node->ArgCount = 1;
    return Again(Keep(node, 0), flags);
  }
  if (Is(a, GEP_MUL))
  {
    for (int k = 0; k < 2; k++)
      if (IsConst(a->Args[k]))
      {
        // (2 * x)^3 becomes 8 * x^3. The power of the coefficient is computed first, and if it
        // overflows the node is returned before anything has been changed.
        double power = IntegerPower(a->Args[k]->Value, n);
        if (!std::isfinite(power))
          return node;
        GepNode* y = a->Args[1 - k];
        a->Args[k]->Value = power;
        ReplaceInParent(node, a);
        Become(node, GEP_INTPOW, y, b);
        // The constant is placed first: with k = 1 it sits in the slot that node takes next and
        // would be overwritten before it was read.
        SetGepArg(a, 0, a->Args[k]);
        SetGepArg(a, 1, node);
        return Again(a, flags);
      }
  }
  // An even exponent hides the sign: |x|^2 and (-x)^2 are both x^2. The remainder test works for
  // negative exponents as well.
  if (n % 2 == 0 && (Is(a, GEP_ABS) || Is(a, GEP_NEG)))
  {
    SetGepArg(node, 0, a->Args[0]);
    FreeGepNode(a);
    return Again(node, flags);
  }
  return node;
}

GepNode* SimplifyGepNegation(GepNode* node, const unsigned char*)
{
  GepNode* a = node->Args[0];
  if (Is(a, GEP_NEG))
  {
    GepNode* x = a->Args[0];
    FreeGepNode(a);
    // The inner negation has been freed and x moved out of it, so Replace must find no arguments
    // to free.
    node->ArgCount = 0;
    return Replace(node, x);
  }
  // -(x - y) becomes y - x simply by exchanging the operands of the difference.
  if (Is(a, GEP_SUB))
  {
    Swap(a);
    return Keep(node, 0);
  }
  if (Is(a, GEP_MUL) && IsConst(a->Args[0]))
  {
    // -(c*y) = (-c)*y: keeps a collected coefficient in its product.
    a->Args[0]->Value = -a->Args[0]->Value;
    return Keep(node, 0);
  }
  return node;
}

GepNode* SimplifyGepSqrt(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  // sqrt(x * x) becomes |x|. One copy of x is freed and the product node turns into the absolute
  // value, so nothing is allocated.
  if (Is(a, GEP_MUL) && Equal(a->Args[0], a->Args[1]))
  {
    FreeGepTree(a->Args[1], true);
    Become(a, GEP_ABS, a->Args[0]);
    return Keep(node, 0);
  }
  if (IsConstPower(a) && a->Args[1]->Value == 2)
  {
    FreeGepTree(a->Args[1], true);
    Become(a, GEP_ABS, a->Args[0]);
    return Keep(node, 0);
  }
  // x^4 gives x^2, since half the exponent is even. x^6 gives |x|^3, because x^3 alone would turn
  // negative for negative x. Exponent 2 has been dealt with above.
  if (IsConstPower(a) && IsInteger(a->Args[1]->Value) && std::fmod(a->Args[1]->Value, 2) == 0)
  {
    // sqrt(x^c) = |x|^(c/2); the absolute value matters only for odd c/2.
    double half = a->Args[1]->Value / 2;
    a->Args[1]->Value = half;
    if (std::fmod(half, 2) != 0)
    {
      GepNode* absolute = Wrap(GEP_ABS, a->Args[0]);
      if (!absolute)
        return node;
      SetGepArg(a, 0, absolute);
    }
    return Again(Keep(node, 0), flags);
  }
  return node;
}

GepNode* SimplifyGepAbs(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  int id = Id(a);
  if (id == GEP_ABS || id == GEP_SQRT || id == GEP_POW || id == GEP_EXP)
    return Keep(node, 0);
  // |-x| is |x|, so the negation goes and the absolute value stays.
  if (id == GEP_NEG)
  {
    SetGepArg(node, 0, a->Args[0]);
    FreeGepNode(a);
    return Again(node, flags);
  }
  // An even integer power is never negative, so its absolute value adds nothing.
  if (IsConstPower(a) && IsInteger(a->Args[1]->Value) && std::fmod(a->Args[1]->Value, 2) == 0)
    return Keep(node, 0);
  return node;
}

GepNode* SimplifyGepExp(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  if (Is(a, GEP_LOG))
  {
    GepNode* x = a->Args[0];
    FreeGepNode(a);
    node->ArgCount = 0;
    return Replace(node, x);
  }
  if (Is(a, GEP_ADD))
    for (int k = 0; k < 2; k++)
      if (IsConst(a->Args[k]) && std::isfinite(std::exp(a->Args[k]->Value)))
      {
        GepNode* c = a->Args[k];
        GepNode* y = a->Args[1 - k];
        c->Value = std::exp(c->Value);
        // The former sum becomes the outer product and node stays the exponential below it. The
        // parent has to be relinked before Become makes node a child of a.
        ReplaceInParent(node, a);
        SetGepArg(node, 0, y);
        Become(a, GEP_MUL, c, node);
        return Again(a, flags);
      }
  return node;
}

GepNode* SimplifyGepLog(GepNode* node, const unsigned char*)
{
  GepNode* a = node->Args[0];
  // log(exp(x)) is x. Only the two function nodes are freed, and x moves up in node's place.
  if (Is(a, GEP_EXP))
  {
    GepNode* x = a->Args[0];
    FreeGepNode(a);
    node->ArgCount = 0;
    return Replace(node, x);
  }
  return node;
}

namespace
{
// sin(pi/2 - y) = cos(y) and cos(pi/2 - y) = sin(y).
GepNode* Cofunction(GepNode* node, int other, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  // Requires the partner function to be permitted and the constant to be the left operand, equal
  // to pi/2 within the tolerance.
  if (!Allowed(flags, other) || !Is(a, GEP_SUB) || !Near(a->Args[0], HalfPi))
    return node;
  GepNode* y = a->Args[1];
  FreeGepNode(a->Args[0]);
  FreeGepNode(a);
  SetGepFunction(node, other);
  SetGepArg(node, 0, y);
  return Again(node, flags);
}
} // namespace

GepNode* SimplifyGepSin(GepNode* node, const unsigned char* flags)
{
  return Cofunction(node, GEP_COS, flags);
}

GepNode* SimplifyGepCos(GepNode* node, const unsigned char* flags)
{
  return Cofunction(node, GEP_SIN, flags);
}

GepNode* SimplifyGepNot(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  // A double NOT cancels only over a 0 or 1 value. For an operand of 5 the double NOT gives 1, so
  // dropping both would change the result.
  if (Is(a, GEP_NOT) && IsZeroOne(a->Args[0]))
  {
    GepNode* x = a->Args[0];
    FreeGepNode(a);
    node->ArgCount = 0;
    return Replace(node, x);
  }
  // The two tables are read in parallel: NOT(AND) becomes NAND, NOT(NAND) becomes AND, and
  // likewise for OR and NOR. The inner node takes the new function and the NOT is dropped.
  const int from[4] = {GEP_AND, GEP_NAND, GEP_OR, GEP_NOR};
  const int to[4] = {GEP_NAND, GEP_AND, GEP_NOR, GEP_OR};
  for (int i = 0; i < 4; i++)
    if (Is(a, from[i]) && Allowed(flags, to[i]))
    {
      SetGepFunction(a, to[i]);
      return Again(Keep(node, 0), flags);
    }
  return node;
}

GepNode* SimplifyGepAnd(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Exactly(a, 0) || Exactly(b, 0))
    return Constant(node, 0);
  // A true constant leaves the other operand as the result, but only if that operand is itself 0
  // or 1. Otherwise 1 AND 7 would turn from 1 into 7.
  if (NonZeroConst(a) && IsZeroOne(b))
    return Keep(node, 1);
  if (NonZeroConst(b) && IsZeroOne(a))
    return Keep(node, 0);
  if (Equal(a, b) && IsZeroOne(a))
    return Keep(node, 0);
  if (IsComplementPair(a, b))
    return Constant(node, 0);
  // NOT x AND NOT y becomes NOR(x, y), provided NOR is permitted.
  if (Is(a, GEP_NOT) && Is(b, GEP_NOT) && Allowed(flags, GEP_NOR))
    return MergeNots(node, GEP_NOR, flags);
  return node;
}

GepNode* SimplifyGepOr(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  // One true constant decides the result as 1, whatever the other operand is. The cases that
  // return an operand need the same 0 or 1 guarantee as in the AND rule.
  if (NonZeroConst(a) || NonZeroConst(b))
    return Constant(node, 1);
  if (Exactly(a, 0) && IsZeroOne(b))
    return Keep(node, 1);
  if (Exactly(b, 0) && IsZeroOne(a))
    return Keep(node, 0);
  if (Equal(a, b) && IsZeroOne(a))
    return Keep(node, 0);
  if (IsComplementPair(a, b))
    return Constant(node, 1);
  // NOT x OR NOT y becomes NAND(x, y).
  if (Is(a, GEP_NOT) && Is(b, GEP_NOT) && Allowed(flags, GEP_NAND))
    return MergeNots(node, GEP_NAND, flags);
  return node;
}

GepNode* SimplifyGepXor(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  // A true constant makes XOR the negation of the other operand, so this needs NOT to be
  // permitted. A zero constant returns the operand itself and needs it to be 0 or 1.
  if (Allowed(flags, GEP_NOT) && NonZeroConst(a))
    return NotOfArg(node, 1, flags);
  if (Allowed(flags, GEP_NOT) && NonZeroConst(b))
    return NotOfArg(node, 0, flags);
  if (Exactly(a, 0) && IsZeroOne(b))
    return Keep(node, 1);
  if (Exactly(b, 0) && IsZeroOne(a))
    return Keep(node, 0);
  if (Equal(a, b))
    return Constant(node, 0);
  if (IsComplementPair(a, b))
    return Constant(node, 1);
  // Negating both operands does not change an XOR. No permission is asked for, because the node
  // keeps the function it already has.
  if (Is(a, GEP_NOT) && Is(b, GEP_NOT))
    return MergeNots(node, GEP_XOR, flags);
  return node;
}

GepNode* SimplifyGepNand(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (Exactly(a, 0) || Exactly(b, 0))
    return Constant(node, 1);
  // NAND with a true constant, or with two equal operands, is the NOT of one operand; NotOfArg
  // frees the other one.
  if (Allowed(flags, GEP_NOT))
  {
    if (NonZeroConst(a))
      return NotOfArg(node, 1, flags);
    if (NonZeroConst(b))
      return NotOfArg(node, 0, flags);
    if (Equal(a, b))
      return NotOfArg(node, 0, flags);
  }
  if (IsComplementPair(a, b))
  {
    Constant(node, 1);
    // The node is marked as the fixed kind of constant. IsGepConstant accepts both kinds, so later
    // rules treat it as they would any constant.
    node->Type = GEP_NODE_FIXED_CONSTANT;
    return node;
  }
  if (Is(a, GEP_NOT) && Is(b, GEP_NOT) && Allowed(flags, GEP_OR))
    return MergeNots(node, GEP_OR, flags);
  return node;
}

GepNode* SimplifyGepNor(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  GepNode* b = node->Args[1];
  if (NonZeroConst(a) || NonZeroConst(b))
    return Constant(node, 0);
  // NOR with a zero constant, or with two equal operands, is the NOT of one operand. A true
  // constant has already given 0 above.
  if (Allowed(flags, GEP_NOT))
  {
    if (Exactly(a, 0))
      return NotOfArg(node, 1, flags);
    if (Exactly(b, 0))
      return NotOfArg(node, 0, flags);
    if (Equal(a, b))
      return NotOfArg(node, 0, flags);
  }
  if (IsComplementPair(a, b))
    return Constant(node, 0);
  if (Is(a, GEP_NOT) && Is(b, GEP_NOT) && Allowed(flags, GEP_AND))
    return MergeNots(node, GEP_AND, flags);
  return node;
}

// Argument 0 is the condition, 1 the value when it is nonzero and 2 the value when it is zero. A
// constant condition selects one branch, and equal branches make the condition irrelevant; Keep
// frees the rest.
GepNode* SimplifyGepIf(GepNode* node, const unsigned char*)
{
  GepNode* a = node->Args[0];
  if (NonZeroConst(a))
    return Keep(node, 1);
  if (Exactly(a, 0))
    return Keep(node, 2);
  if (Equal(node->Args[1], node->Args[2]))
    return Keep(node, 1);
  return node;
}

// Inverse, Square and Cube are rewritten into Division and IntPow before any
// rule runs; their own rules keep the algebra should a tree skip that step.
GepNode* SimplifyGepInverse(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  if (Is(a, GEP_INVERSE))
  {
    GepNode* x = a->Args[0];
    FreeGepNode(a);
    node->ArgCount = 0;
    return Replace(node, x);
  }
  // The inverse of x / y is y / x, so exchanging the operands of the quotient replaces the outer
  // node.
  if (Is(a, GEP_DIV))
  {
    Swap(a);
    return Again(Keep(node, 0), flags);
  }
  return node;
}

namespace
{
// (c*y)^k = c^k * y^k for the Square and Cube rows.
GepNode* PowerOfProduct(GepNode* node, int k, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  if (!Is(a, GEP_MUL))
    return node;
  // (3 * y)^2 becomes 9 * y^2. The product node moves above node, which goes on applying its own
  // function to y alone.
  for (int i = 0; i < 2; i++)
    if (IsConst(a->Args[i]))
    {
      GepNode* c = a->Args[i];
      GepNode* y = a->Args[1 - i];
      c->Value = IntegerPower(c->Value, k);
      ReplaceInParent(node, a);
      SetGepArg(node, 0, y);
      Become(a, GEP_MUL, c, node);
      return Again(a, flags);
    }
  return node;
}
} // namespace

GepNode* SimplifyGepSquare(GepNode* node, const unsigned char* flags)
{
  GepNode* a = node->Args[0];
  // The square of sqrt(x) is x, so both function nodes go. Any other argument is tried as a
  // product with a constant.
  if (Is(a, GEP_SQRT))
  {
    GepNode* x = a->Args[0];
    FreeGepNode(a);
    node->ArgCount = 0;
    return Replace(node, x);
  }
  return PowerOfProduct(node, 2, flags);
}

GepNode* SimplifyGepCube(GepNode* node, const unsigned char* flags)
{
  return PowerOfProduct(node, 3, flags);
}
