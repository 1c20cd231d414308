// The compiled evaluator: a chromosome's expression flattened into a postfix
// program that runs on a value stack, once per data row.
#pragma once

#include <cstdint>

#include "models/gep/GepNode.h"

enum GepOpcode
{
  GEP_OP_INPUT = 1,
  GEP_OP_CONSTANT = 2,
  GEP_OP_ADD = 3,
  GEP_OP_SUB = 4,
  GEP_OP_MUL = 5,
  GEP_OP_DIV = 6,
  GEP_OP_NEG = 7,
  GEP_OP_AND = 8,
  GEP_OP_OR = 9,
  GEP_OP_NOT = 10,
  GEP_OP_INTPOW = 11,
  GEP_OP_FUNCTION = 12,
  GEP_OP_END = 100
};

struct GepInstruction
{
  uint16_t Opcode;
  uint16_t Operand; // input index (1) or function id (12)
  double Constant;  // value of opcode 2
};

const int GepInlineProgramSize = 300;

struct GepProgram
{
  GepInstruction* Code;
  int CodeCapacity;
  int Cursor;
  double* Stack;
  int StackCapacity;
  GepInstruction InlineCode[GepInlineProgramSize];
  double InlineStack[GepInlineProgramSize];

  void Init();
  void Free();
  // Builds the instructions of a tree; false when the heap buffers of a large
  // program could not be allocated (the program is then empty).
  bool Compile(const GepNode* tree, const GeneSlot* genes);
  bool Run(const double* inputs, double* value) const;
  GepInstruction* AppendInstruction(int opcode, int operand, double constant);
};
