// Writing GEP trees as infix text.
#include "models/gep/GepExpressionText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/NumberFormat.h"
#include "models/gep/GepFunctionTable.h"
#include "project/VarClass.h"

namespace
{
// Writes an expression tree as one line of infix text. GepTreeText asks GepExpressionTextLength
// for an upper bound, allocates that much and lets WriteGepExpressionText fill it without checking
// space, so the two walks must change together: text added to the writer must be counted in the
// length. Operands pass through WriteOperand, which decides on parentheses, and variable names
// come from InputName in both walks.
const int NameSize = 200;

bool IsOneText(const char* text)
{
  return strcmp(text, "1") == 0 || strcasecmp(text, "True") == 0 || strcasecmp(text, "T") == 0;
}

bool IsZeroText(const char* text)
{
  return strcmp(text, "0") == 0 || strcasecmp(text, "False") == 0 || strcasecmp(text, "F") == 0;
}

// The category part of an input's name, or an empty text when the input is
// a 0/1 indicator that reads best as the bare variable name.
void CategorySuffix(const ModelInput& input, char* out, int size)
{
  out[0] = 0;
  const VarClass* variable = input.Variable;
  if (!variable || input.CategoryCode < 0)
    return;
  // With codes 0 and 1, 1 - code is the other category. If code 1 reads "1" and code 0 reads "0",
  // the input for code 1 gets no suffix, while the input for code 0 keeps its braces.
  if (variable->CategoryCount == 2 && !variable->HasCategoryLabels())
  {
    char mine[NameSize], other[NameSize];
    variable->GetCategoryText(input.CategoryCode, mine, NameSize, false, true);
    variable->GetCategoryText(1 - input.CategoryCode, other, NameSize, false, true);
    if (IsOneText(mine) && IsZeroText(other))
      return;
  }
  char text[NameSize];
  variable->GetCategoryText(input.CategoryCode, text, NameSize, true, true);
  out[0] = '{';
  size_t length = strlen(text);
  // The two braces and the final zero need 3 characters. InputName passes 202, so a text of 199
  // characters just fits and a longer one would be cut.
  if (length + 3 > static_cast<size_t>(size))
    length = size - 3;
  memcpy(out + 1, text, length);
  out[length + 1] = '}';
  out[length + 2] = 0;
}

void InputName(const GepNode* node, const ModelInput* inputs, char* out, int size)
{
  // Without a variable to name, the input with index 3 is written as x3.
  if (!inputs || !inputs[node->Index].Variable)
  {
    snprintf(out, size, "x%d", node->Index);
    return;
  }
  const ModelInput& input = inputs[node->Index];
  char name[NameSize], suffix[NameSize + 2];
  input.Variable->GetIdentifierName(name, NameSize);
  CategorySuffix(input, suffix, sizeof suffix);
  snprintf(out, size, "%s%s", name, suffix);
}

bool SameAssociativeOperator(const GepNode* op, const GepNode* operand)
{
  if (operand->Type != GEP_NODE_FUNCTION || operand->Index != op->Index)
    return false;
  int id = GepFunctions[op->Index].Id;
  // Subtraction and division are left out because a-(b-c) differs from a-b-c.
  return id == GEP_ADD || id == GEP_MUL || id == GEP_AND || id == GEP_OR;
}

char* WriteText(const char* text, char* out)
{
  size_t length = strlen(text);
  memcpy(out, text, length);
  return out + length;
}

char* WriteOperand(const GepNode* op, const GepNode* operand, char* out,
                   const ModelInput* inputs)
{
  // The exception for chains needs two arguments, so the operand of a one-argument operator keeps
  // its parentheses.
  bool bare = !OperandNeedsParentheses(operand) ||
              (op->ArgCount == 2 && SameAssociativeOperator(op, operand));
  if (!bare)
    *out++ = '(';
  out = WriteGepExpressionText(operand, out, inputs);
  if (!bare)
    *out++ = ')';
  return out;
}
} // namespace

bool OperandNeedsParentheses(const GepNode* node)
{
  switch (node->Type)
  {
  case GEP_NODE_VARIABLE:
  case GEP_NODE_GENE: return false;
  case GEP_NODE_CONSTANT:
  // Keeps the sign apart from an operator before it, as in a-(-2).
  case GEP_NODE_FIXED_CONSTANT: return node->Value < 0;
  // Operators are enclosed whatever their precedence; functions already bring their own
  // parentheses.
  case GEP_NODE_FUNCTION: return GepFunctions[node->Index].Kind == GEP_KIND_OPERATOR;
  default: return true;
  }
}

int OperatorPrecedence(const GepNode* node)
{
  // A null node is treated like a non-function and gives 0.
  switch (node && node->Type == GEP_NODE_FUNCTION ? GepFunctions[node->Index].Id : 0)
  {
  case GEP_ADD:
  case GEP_SUB: return 3;
  case GEP_MUL:
  case GEP_DIV: return 5;
  default: return 0;
  }
}

int GepExpressionTextLength(const GepNode* node, const ModelInput* inputs)
{
  if (!node)
    return 0;
  // This allowance per node covers the parentheses WriteOperand may add. A call abc(x0,x1) is
  // counted as 4+3+2+2 for the function plus 6 for each variable, 23 in all, for a text of 10
  // characters.
  int length = 4;
  switch (node->Type)
  {
  case GEP_NODE_VARIABLE:
  {
    // Room for a name of 199 characters, a suffix of 201 and the final zero, 401 of the 404.
    char name[2 * NameSize + 4];
    InputName(node, inputs, name, sizeof name);
    length += static_cast<int>(strlen(name));
    break;
  }
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT: length += 22; break;
  case GEP_NODE_FUNCTION:
    length += static_cast<int>(strlen(GepFunctions[node->Index].Symbol)) + node->ArgCount + 2;
    for (int i = 0; i < node->ArgCount; i++)
      length += GepExpressionTextLength(node->Args[i], inputs);
    break;
  case GEP_NODE_ROOT:
    length += node->ArgCount > 0 ? GepExpressionTextLength(node->Args[0], inputs) : 0;
    break;
  // A gene reference gets 14 with the allowance; Gene[12] uses 8 of them.
  default: length += 10; break;
  }
  return length;
}

char* WriteGepExpressionText(const GepNode* node, char* out, const ModelInput* inputs)
{
  if (!node)
    return out;
  switch (node->Type)
  {
  case GEP_NODE_VARIABLE:
  {
    char name[2 * NameSize + 4];
    InputName(node, inputs, name, sizeof name);
    return WriteText(name, out);
  }
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT:
  {
    char number[NUMBER_TEXT_SIZE];
    FormatNumber(node->Value, number, 8, 12, true);
    return WriteText(number, out);
  }
  case GEP_NODE_GENE:
  {
    char text[32];
    snprintf(text, sizeof text, "Gene[%d]", node->Index);
    return WriteText(text, out);
  }
  case GEP_NODE_ROOT:
    return node->ArgCount > 0 ? WriteGepExpressionText(node->Args[0], out, inputs) : out;
  case GEP_NODE_FUNCTION:
    break;
  default:
    return out;
  }
  const GepFunction& row = GepFunctions[node->Index];
  if (row.Kind == GEP_KIND_CONSTANT)
    return WriteText(row.Symbol, out);
  if (row.Kind == GEP_KIND_FUNCTION)
  {
    out = WriteText(row.Symbol, out);
    *out++ = '(';
    for (int i = 0; i < node->ArgCount; i++)
    {
      if (i > 0)
        *out++ = ',';
      out = WriteGepExpressionText(node->Args[i], out, inputs);
    }
    *out++ = ')';
    return out;
  }
  // One-argument operators are written before their operand, the others between their two
  // operands.
  if (node->ArgCount == 1)
  {
    out = WriteText(row.Symbol, out);
    return WriteOperand(node, node->Args[0], out, inputs);
  }
  out = WriteOperand(node, node->Args[0], out, inputs);
  out = WriteText(row.Symbol, out);
  return WriteOperand(node, node->Args[1], out, inputs);
}

bool WriteGepTreeToFile(FILE* file, const GepNode* tree, const ModelInput* inputs,
                        const char* format, ...)
{
  char message[1000];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  bool written = true;
  // The message is printed through "%s" so that a percent sign in it is not formatted a second
  // time. Messages over 999 characters are cut.
  if (message[0])
    written = fprintf(file, "%s", message) >= 0;
  char* text = GepTreeText(tree, inputs);
  if (!text)
    return false;
  // fprintf stands first in the condition, so the tree is still written after a failed message,
  // and the failure is still returned.
  written = fprintf(file, "%s\n", text) >= 0 && written;
  free(text);
  return written;
}

char* GepTreeText(const GepNode* tree, const ModelInput* inputs)
{
  // The extra byte holds the final zero; a null tree therefore gives an empty text, not null.
  int length = GepExpressionTextLength(tree, inputs) + 1;
  char* text = static_cast<char*>(malloc(length));
  if (!text)
    return nullptr;
  *WriteGepExpressionText(tree, text, inputs) = 0;
  return text;
}
