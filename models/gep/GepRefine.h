// The constants of a GEP expression as parameters of a least-squares fit.
#pragma once

#include "models/gep/GepNode.h"

class GepTrainer;

// One refinable constant: its start value and its node.
struct GepConstantRecord
{
  double Start;
  GepNode* Node;
};

// Constant nodes of the tree, depth-first, arguments in order; the exponent
// of IntPow is left out (it must stay an integer).
int CountRefinableConstants(const GepNode* node);
void CollectRefinableConstants(GepNode* node, GepConstantRecord* records, int* position);
// Writes every start value back into its node.
void RestoreConstants(GepConstantRecord* records, int count);
// Fits the recorded constants to the trainer's training rows; the nodes
// take the fitted values. Returns the engine's result code.
int FitGepConstants(GepTrainer* trainer, GepNode* expression, int count,
                    GepConstantRecord* records, int* iterations);
