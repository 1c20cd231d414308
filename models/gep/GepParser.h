// Reading typed algebraic text into a GEP tree, and the text-to-text
// simplification of the expression simplifier.
#pragma once

#include "models/gep/GepNode.h"

class VarClass;

// Bytes of a parse message buffer.
const int GepParseMessageSize = 200;

// The variables met in an expression, in order of first appearance; the
// position of a variable is its input index in the tree.
struct GepParsedVariables
{
  VarClass** Items;
  int Count;
  int Capacity;

  void Init();
  // Deletes every variable and empties the list.
  void Clear();
};

// Parses a whole expression. Returns the tree, or null with the message of
// the last error in message (GepParseMessageSize bytes; empty without error).
GepNode* ParseGepExpression(const char* text, GepParsedVariables* variables, char* message);

// Parses the input (spaces, tabs and line breaks removed), simplifies it with
// every function allowed and writes the result's text, or the parse message,
// into output (outputSize bytes). Returns 0, 1 for a parse error, or the
// out-of-memory result.
int SimplifyGepExpressionText(const char* input, char* output, int outputSize);
