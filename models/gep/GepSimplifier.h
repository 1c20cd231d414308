// The algebraic simplifier of GEP expressions: constant folding, the
// per-function rewrite rules, constant collection and like terms and
// factors. It only rewrites into functions whose flag (75 bytes by function
// id) is set, besides the arithmetic rows the rules may always write.
#pragma once

#include "models/gep/GepNode.h"

// Simplifies a tree (consumed) and returns the result, whose Parent is none.
GepNode* SimplifyGepTree(GepNode* tree, const unsigned char* flags);

// Inner operations, shared with the rewrite rules.
GepNode* SimplifyGepNode(GepNode* node, const unsigned char* flags);
void FoldGepConstant(GepNode* node);
void NormalizeGepTree(GepNode* node);
bool CollectAdditiveConstants(GepNode* node);
bool CollectMultiplicativeConstants(GepNode* node);
void CollectLikeTerms(GepNode* node, bool* changed, bool negate);
void CollectLikeFactors(GepNode* node, bool* changed, bool negate);
bool GepTreesEqual(const GepNode* a, const GepNode* b);
void ReplaceInParent(GepNode* old, GepNode* replacement);
GepNode* ScaleGepNode(GepNode* node, bool negate, double factor);
GepNode* RaiseGepNode(GepNode* node, bool negate, double exponent);

// Small tree helpers of the simplifier and its rules.
bool IsGepConstant(const GepNode* node);
// Function id of a function node, 0 for any other node.
int GepNodeFunctionId(const GepNode* node);
// Sets Args[i] and the child's Parent.
void SetGepArg(GepNode* node, int i, GepNode* child);
// Turns node into a type-2 constant (its arguments go back to the pool).
GepNode* MakeGepConstant(GepNode* node, double value);
// Gives node the row of function id.
void SetGepFunction(GepNode* node, int id);

// The constant of a Multiplication node's other operand (1 for other nodes).
double ProductCoefficient(const GepNode* node, const GepNode* operand);
// The constant exponent of an IntPow node (1 for other nodes).
double PowerExponent(const GepNode* node);
// Makes node a type-2 constant without arguments and returns it.
GepNode* InitGepConstantNode(GepNode* node, double value);
