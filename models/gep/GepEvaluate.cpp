// The tree evaluator: a recursive walk that checks every node's result.
#include "models/gep/GepEvaluate.h"

#include <cmath>

#include "models/gep/GepFunctionTable.h"

namespace
{
// Computes the value of an expression tree by recursion and reports beside it whether the value
// can be used. EvaluateGepNode picks the source by node type and hands function nodes to
// EvaluateGepFunction, which evaluates the arguments through EvaluateGepNode again and applies the
// table's function. EvaluateGepChromosome must fill the gene slots before it walks the linking
// tree, because gene references there read only the stored Value and Valid.
bool EvaluateArguments(const GepNode* node, const double* inputs, const GeneSlot* genes,
                       double* args)
{
  bool valid = true;
  // Entries past the node's ArgCount stay 0, so ComputeGepFunction never reads an unset argument.
  for (int i = 0; i < GepMaxFunctionArgs; i++)
    args[i] = 0;
  int count = node->ArgCount < GepMaxFunctionArgs ? node->ArgCount : GepMaxFunctionArgs;
  for (int i = 0; i < count; i++)
    if (!EvaluateGepNode(node->Args[i], inputs, genes, &args[i]))
      valid = false; // the remaining arguments are still evaluated
  return valid;
}
} // namespace

bool EvaluateGepNode(const GepNode* node, const double* inputs, const GeneSlot* genes,
                     double* value)
{
  bool valid = false;
  *value = 0;
  if (!node)
    return false;
  switch (node->Type)
  {
  case GEP_NODE_VARIABLE:
    *value = inputs ? inputs[node->Index] : 0;
    valid = inputs != nullptr;
    break;
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT:
    *value = node->Value;
    valid = true;
    break;
  case GEP_NODE_FUNCTION:
    valid = EvaluateGepFunction(node, inputs, genes, value);
    break;
  case GEP_NODE_GENE:
    // Without slots a gene reference stays invalid with value 0.
    if (genes)
    {
      *value = genes[node->Index].Value;
      valid = genes[node->Index].Valid != 0;
    }
    break;
  default:
    break;
  }
  // Finite arguments can still overflow in a function, so the result is tested at each level; the
  // 0 lets the parent go on computing while the flag carries the failure up.
  if (!std::isfinite(*value))
  {
    *value = 0;
    valid = false;
  }
  return valid;
}

bool EvaluateGepFunction(const GepNode* node, const double* inputs, const GeneSlot* genes,
                         double* value)
{
  const GepFunction& row = GepFunctions[node->Index];
  bool valid;
  if (row.Evaluate)
    valid = row.Evaluate(node, inputs, genes, value);
  else
  {
    double args[GepMaxFunctionArgs];
    valid = EvaluateArguments(node, inputs, genes, args);
    double result = 0;
    if (!ComputeGepFunction(row.Id, args, false, &result))
      valid = false;
    *value = result;
  }
  if (!std::isfinite(*value))
  {
    *value = 0;
    return false;
  }
  return valid;
}

bool EvaluateGepOwnRow(const GepNode* node, const double* inputs, const GeneSlot* genes,
                       double* value)
{
  double args[GepMaxFunctionArgs];
  bool valid = EvaluateArguments(node, inputs, genes, args);
  *value = 0;
  // Calls ComputeGepFunction directly: going through EvaluateGepFunction would come back here for
  // a row whose Evaluate is this routine, without end.
  if (!ComputeGepFunction(GepFunctions[node->Index].Id, args, false, value))
    return false;
  return valid;
}

bool EvaluateGepIntPowRow(const GepNode* node, const double* inputs, const GeneSlot* genes,
                          double* value)
{
  // Same arithmetic as the table; outside [-20, 20] the Pow rules apply, which
  // the shared routine selects for the tree evaluator.
  return EvaluateGepOwnRow(node, inputs, genes, value);
}

bool EvaluateGepChromosome(const GepNode* linking, GeneSlot* genes, int geneCount,
                           const double* inputs, double* value)
{
  for (int g = 0; g < geneCount; g++)
  {
    if (!genes[g].Tree)
    {
      // The old Value may remain in the slot; the cleared Valid is what makes references to it
      // fail.
      genes[g].Valid = 0;
      continue;
    }
    double v = 0;
    // Genes get no slots, so a gene cannot refer to another one.
    bool valid = EvaluateGepNode(genes[g].Tree, inputs, nullptr, &v);
    genes[g].Value = v;
    genes[g].Valid = valid ? 1 : 0;
  }
  bool valid = EvaluateGepNode(linking, inputs, genes, value);
  if (!valid)
    *value = 0;
  return valid;
}
