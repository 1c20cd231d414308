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

// One text read expression by expression, for parses that go on where the
// last one stopped. Nothing in a run uses this: whole expressions go
// through ParseGepExpression.
class GepExpressionParser;
class GepExpressionReader
{
public:
  // The text must outlive the reader; variables met are added to the list.
  GepExpressionReader(const char* text, GepParsedVariables* variables);
  ~GepExpressionReader();
  GepExpressionReader(const GepExpressionReader&) = delete;
  GepExpressionReader& operator=(const GepExpressionReader&) = delete;

  // One expression, or null on error.
  GepNode* ParseExpression();
  // A comma-separated list: one expression alone, or a GEP_NODE_COMMA of
  // the first expression and the rest of the list (right-nested); null on
  // error. The token after the list is kept for the next parse.
  GepNode* ParseList();
  // ParseList when list is set, else one expression.
  GepNode* ParseListOrExpression(bool list);
  // Clears the error, its message and the kept token (the text, its
  // position and the variables stay), parses as ParseListOrExpression,
  // then drops the token that ended this parse; null on error.
  GepNode* ParseMore(bool list);
  // The message of the last error; empty without one.
  const char* Message() const;

private:
  GepExpressionParser* Parser;
};

// Parses the input (spaces, tabs and line breaks removed), simplifies it with
// every function allowed and writes the result's text, or the parse message,
// into output (outputSize bytes). Returns 0, 1 for a parse error, or the
// out-of-memory result.
int SimplifyGepExpressionText(const char* input, char* output, int outputSize);
