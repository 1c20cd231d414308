// The one-line text of a GEP expression, as the report and the expression
// simplifier show it.
#pragma once

#include <cstdio>

#include "models/gep/GepNode.h"

struct ModelInput;

// A buffer length the text of the tree never exceeds (without the final zero).
int GepExpressionTextLength(const GepNode* tree, const ModelInput* inputs);
// Writes the text at out and returns the position after it (no final zero).
char* WriteGepExpressionText(const GepNode* tree, char* out, const ModelInput* inputs);
// 3 for an Addition or Subtraction node, 5 for a Multiplication or Division
// node, 0 for every other node.
int OperatorPrecedence(const GepNode* node);
// Whether an operand is written in parentheses (negative constants, operator
// and root nodes), before the exception for chains of one associative operator.
bool OperandNeedsParentheses(const GepNode* node);
// Writes the formatted message (when not empty), then the tree's text and a
// line feed. False when a write failed.
bool WriteGepTreeToFile(FILE* file, const GepNode* tree, const ModelInput* inputs,
                        const char* format, ...);

// A new zero-terminated text of the tree (free with free()); null when memory
// ran out.
char* GepTreeText(const GepNode* tree, const ModelInput* inputs);
