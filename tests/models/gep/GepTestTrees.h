// Small helpers for building GEP trees in tests.
#pragma once

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepNode.h"
#include "models/gep/GepExpressionText.h"

#include <cstdlib>
#include <string>

// The text of a tree with inputs named x0, x1, ...
inline std::string Text(const GepNode* tree, const ModelInput* inputs = nullptr)
{
  char* text = GepTreeText(tree, inputs);
  std::string result = text ? text : "";
  free(text);
  return result;
}

inline GepNode* C(double v) { return NewGepConstant(v); }
inline GepNode* X(int i) { return NewGepVariable(i); }
inline GepNode* F(int id, GepNode* a = nullptr, GepNode* b = nullptr, GepNode* c = nullptr)
{
  return NewGepFunction(id, a, b, c);
}
// A function node with up to five arguments.
inline GepNode* Call(int id, GepNode* const* args, int count)
{
  GepNode* node = NewGepFunction(id);
  for (int i = 0; i < count; i++)
  {
    node->Args[i] = args[i];
    args[i]->Parent = node;
  }
  node->ArgCount = static_cast<int16_t>(count);
  return node;
}
