// The tree evaluator of GEP expressions. An evaluation never fails loudly: it
// returns a validity flag and the caller decides what an invalid row means.
#pragma once

#include "models/gep/GepNode.h"

// Value of a tree for one input vector; genes supplies gene references.
// A value that is not finite makes the evaluation invalid (value 0).
bool EvaluateGepNode(const GepNode* node, const double* inputs, const GeneSlot* genes,
                     double* value);
// Value of one function node.
bool EvaluateGepFunction(const GepNode* node, const double* inputs, const GeneSlot* genes,
                         double* value);
// Evaluates every gene into its slot, then the linking tree.
bool EvaluateGepChromosome(const GepNode* linking, GeneSlot* genes, int geneCount,
                           const double* inputs, double* value);

// Row routines of the table: the common one evaluates the arguments and
// applies the function; IntPow's evaluates as Pow outside its integer range.
bool EvaluateGepOwnRow(const GepNode* node, const double* inputs, const GeneSlot* genes,
                       double* value);
bool EvaluateGepIntPowRow(const GepNode* node, const double* inputs, const GeneSlot* genes,
                          double* value);
