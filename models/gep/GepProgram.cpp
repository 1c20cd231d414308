// Compiling a GEP tree into a postfix program and running it.
#include "models/gep/GepProgram.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "models/gep/GepFunctionTable.h"

namespace
{
// Instructions a node emits, gene references expanded.
int CountInstructions(const GepNode* node, const GeneSlot* genes)
{
  // Must follow the same cases as Emit, since Compile sizes its buffers by this count. A gene
  // reference adds its tree's instructions but none of its own, and without a gene table it adds
  // nothing.
  if (!node)
    return 0;
  switch (node->Type)
  {
  case GEP_NODE_GENE:
    return genes ? CountInstructions(genes[node->Index].Tree, genes) : 0;
  case GEP_NODE_VARIABLE:
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT:
    return 1;
  case GEP_NODE_FUNCTION:
  {
    int count = 1;
    for (int i = 0; i < node->ArgCount; i++)
      count += CountInstructions(node->Args[i], genes);
    return count;
  }
  default:
    return 0;
  }
}

double NamedConstantValue(int id)
{
  switch (id)
  {
  case GEP_PI: return 3.141592653589793;
  case GEP_E: return 2.718281828459045;
  case GEP_LIGHT: return 299792458;
  case GEP_ONE: return 1;
  case GEP_MINUS_ONE: return -1;
  case GEP_TWO: return 2;
  default: return 0;
  }
}

// Gives 0 for an id without an opcode of its own; Run passes over opcode 0 without touching the
// stack.
int OperatorOpcode(int id)
{
  switch (id)
  {
  case GEP_ADD: return GEP_OP_ADD;
  case GEP_SUB: return GEP_OP_SUB;
  case GEP_MUL: return GEP_OP_MUL;
  case GEP_DIV: return GEP_OP_DIV;
  case GEP_NEG: return GEP_OP_NEG;
  case GEP_AND: return GEP_OP_AND;
  case GEP_OR: return GEP_OP_OR;
  case GEP_NOT: return GEP_OP_NOT;
  case GEP_INTPOW: return GEP_OP_INTPOW;
  default: return 0;
  }
}

// Writes arguments before their function, which gives postfix order: a - b becomes input a, input
// b, SUB. It does not check the capacity, so Compile has to make room first.
void Emit(GepProgram* program, const GepNode* node, const GeneSlot* genes)
{
  if (!node)
    return;
  switch (node->Type)
  {
  case GEP_NODE_GENE:
    if (genes)
      Emit(program, genes[node->Index].Tree, genes);
    return;
  case GEP_NODE_VARIABLE:
    program->Code[program->Cursor++] = {GEP_OP_INPUT, node->Index, 0};
    return;
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT:
    program->Code[program->Cursor++] = {GEP_OP_CONSTANT, 0, node->Value};
    return;
  case GEP_NODE_FUNCTION:
  {
    for (int i = 0; i < node->ArgCount; i++)
      Emit(program, node->Args[i], genes);
    const GepFunction& row = GepFunctions[node->Index];
    GepInstruction& out = program->Code[program->Cursor++];
    // Operators get their own opcode, functions carry their table id to be looked up at run time,
    // and the remaining kinds are folded into a constant here.
    if (row.Kind == GEP_KIND_OPERATOR)
      out = {static_cast<uint16_t>(OperatorOpcode(row.Id)), 0, 0};
    else if (row.Kind == GEP_KIND_FUNCTION)
      out = {GEP_OP_FUNCTION, static_cast<uint16_t>(row.Id), 0};
    else
      out = {GEP_OP_CONSTANT, 0, NamedConstantValue(row.Id)};
    return;
  }
  default:
    return;
  }
}
} // namespace

// Must run before the first Compile or Free, because both compare the pointers with the inline
// arrays. A plain copy of the struct would still point into the arrays of the source.
void GepProgram::Init()
{
  Code = InlineCode;
  CodeCapacity = GepInlineProgramSize;
  Cursor = 0;
  Stack = InlineStack;
  StackCapacity = GepInlineProgramSize;
}

void GepProgram::Free()
{
  if (Code != InlineCode)
    free(Code);
  if (Stack != InlineStack)
    free(Stack);
  Init();
}

bool GepProgram::Compile(const GepNode* tree, const GeneSlot* genes)
{
  Free();
  int capacity = static_cast<int>(EstimateGepProgramSize(tree, genes)) + 20;
  // The estimate relies on the gene sizes the caller filled in; never emit
  // more than the buffers hold.
  int needed = CountInstructions(tree, genes) + 1;
  // The extra one in needed is the END instruction. For a + b that is 3 + 1 = 4, far below the 300
  // inline entries, so no heap memory is used.
  if (capacity < needed)
    capacity = needed;
  if (capacity > GepInlineProgramSize)
  {
    Code = static_cast<GepInstruction*>(malloc(sizeof(GepInstruction) * capacity));
    // The stack can share the code's capacity because no instruction raises it by more than one
    // value.
    Stack = static_cast<double*>(malloc(sizeof(double) * capacity));
    if (!Code || !Stack)
    {
      // One of the two allocations may have succeeded, and free ignores a null pointer. Going back
      // to the inline arrays keeps a later Free from releasing the same memory twice.
      free(Code);
      free(Stack);
      Code = InlineCode;
      Stack = InlineStack;
      Cursor = 0;
      Code[Cursor++] = {0, 0, 0};
      return false;
    }
    CodeCapacity = capacity;
    StackCapacity = capacity;
  }
  Emit(this, tree, genes);
  Code[Cursor++] = {GEP_OP_END, 0, 0};
  return true;
}

// Appends at Cursor without a capacity check: the caller must keep Cursor below CodeCapacity and
// leave a place for END.
GepInstruction* GepProgram::AppendInstruction(int opcode, int operand, double constant)
{
  GepInstruction* out = &Code[Cursor++];
  out->Opcode = static_cast<uint16_t>(opcode & 0xff);
  out->Operand = static_cast<uint16_t>(operand);
  out->Constant = constant;
  return out;
}

// Returns false when an operation cannot be computed, and then leaves value unwritten. Although
// const, it works in the program's own Stack, so one program must not run on two threads at once.
bool GepProgram::Run(const double* inputs, double* value) const
{
  double* stack = Stack;
  int top = -1; // index of the top value
  for (const GepInstruction* ip = Code;; ip++)
  {
    switch (ip->Opcode)
    {
    case GEP_OP_INPUT: stack[++top] = inputs[ip->Operand]; break;
    case GEP_OP_CONSTANT: stack[++top] = ip->Constant; break;
    case GEP_OP_ADD: stack[top - 1] += stack[top]; top--; break;
    // The right operand was pushed last and lies on top; the result replaces the left one below
    // it.
    case GEP_OP_SUB: stack[top - 1] -= stack[top]; top--; break;
    case GEP_OP_MUL: stack[top - 1] *= stack[top]; top--; break;
    case GEP_OP_DIV:
      if (stack[top] == 0)
        return false;
      stack[top - 1] /= stack[top];
      top--;
      break;
    case GEP_OP_NEG: stack[top] = -stack[top]; break;
    case GEP_OP_AND:
      stack[top - 1] = (stack[top - 1] != 0 && stack[top] != 0) ? 1 : 0;
      top--;
      break;
    case GEP_OP_OR:
      stack[top - 1] = (stack[top - 1] != 0 || stack[top] != 0) ? 1 : 0;
      top--;
      break;
    case GEP_OP_NOT: stack[top] = stack[top] == 0 ? 1 : 0; break;
    case GEP_OP_INTPOW:
    {
      double result;
      if (!ComputeGepFunction(GEP_INTPOW, &stack[top - 1], true, &result))
        return false;
      stack[--top] = result;
      break;
    }
    case GEP_OP_FUNCTION:
    {
      const GepFunction& row = GepFunctions[GepFunctionIndex(ip->Operand)];
      // The row found must really belong to the operand's id; otherwise the instruction is passed
      // over rather than computing a different function.
      if (row.Kind != GEP_KIND_FUNCTION || row.Id != ip->Operand)
        break;
      int count = row.ArgCount;
      double result;
      // The arguments lie in order at the top of the stack. With top 4 and three arguments they
      // are at 2, 3 and 4, and the result goes to 2.
      if (!ComputeGepFunction(row.Id, &stack[top - count + 1], true, &result))
        return false;
      top -= count;
      stack[++top] = result;
      break;
    }
    case GEP_OP_END:
      *value = top >= 0 ? stack[top] : 0;
      // An empty stack at the end yields 0 with a false result, so a program without instructions
      // does not pass as a valid 0.
      return top >= 0;
    default:
      break;
    }
  }
}
