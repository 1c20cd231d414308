// Small helpers for building GEP trees in tests.
#pragma once

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepNode.h"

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
