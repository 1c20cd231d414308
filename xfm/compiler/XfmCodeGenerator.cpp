// Instructions for expression trees, the emitters with their listing lines,
// and the count of each expression stack a statement needs.
#include "xfm/compiler/XfmCompilerState.h"
#include "xfm/runtime/XfmOpcodes.h"

#include <cstdio>

namespace
{
// The deepest nesting of XfmGenerateExpression calls. The 1001st level emits nothing and marks the
// statement as too complex, so a very long chain of operators ends in a compile error instead of
// exhausting the compiler's own call stack.
const int MaxTreeDepth = 1000;

// Index of a value type's expression stack in the per-statement counts;
// the array-reference stack has index 1.
const int ArrayStack = 1;

// Strings, and types that are neither real nor integer, rank lowest. A comparison of a string with
// an integer is therefore done on integers, and one with a real on reals.
int TypeRank(int type)
{
  return type == XfmTypeReal ? 2 : type == XfmTypeInteger ? 1 : 0;
}

// On equal rank the first type wins, so two strings stay strings.
int HigherType(int a, int b)
{
  return TypeRank(a) >= TypeRank(b) ? a : b;
}

// Opcode of a family by type: integer, real, string forms.
int ByType(int type, int integerOp, int realOp, int stringOp)
{
  return type == XfmTypeReal ? realOp : type == XfmTypeString ? stringOp : integerOp;
}

// Returns 0 for a type without a letter, which EmitCall leaves out of the listed signature.
char TypeLetter(int type)
{
  return type == XfmTypeString ? 'S' : type == XfmTypeInteger ? 'I' : type == XfmTypeReal ? 'R' : 0;
}

// Counts one level of recursion for as long as it lives. Being a destructor, the decrement runs on
// each of the many early returns in XfmGenerateExpression.
struct DepthGuard
{
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

// Real as soon as one side is real, otherwise integer, even for two strings.
int ArithmeticWork(int a, int b)
{
  return a == XfmTypeReal || b == XfmTypeReal ? XfmTypeReal : XfmTypeInteger;
}

// The name the code listing shows for an opcode; a code outside the table
// (a fault of the code generator) is shown by its number.
std::string ListedMnemonic(int op)
{
  if (op >= 1 && op <= XfmOpcodeCount)
    return XfmOpcodeInfoOf(op).name;
  char text[32];
  snprintf(text, sizeof text, "opcode = %d", op);
  return text;
}
} // namespace

// Code while no function is current cannot be placed anywhere.
bool XfmCompilerState::HaveFunction()
{
  // The abort is remembered for the whole compilation: Compile skips linking and reports it at the
  // end, while the emitters simply return.
  if (!function)
    aborted = true;
  return function != nullptr;
}

// An instruction with one 16-bit operand, listed as its mnemonic and what the operand names.
void XfmCompilerState::EmitOperand16(int op, int operand, const std::string& shown)
{
  // The listing line comes before the bytes are appended, because Prefix takes the instruction's
  // offset from the current code size.
  if (flags & XfmCompileCodeListing)
    Listing(Prefix() + XfmOpcodeInfoOf(op).name + "\t" + shown);
  std::vector<uint8_t> bytes{(uint8_t)op};
  XfmPutInt16(bytes, operand);
  EmitBytes(bytes);
}

// The listing's address column: the current function's code size in hex, at least four digits, so
// 26 bytes of code give "001A:". Outside a function it is zero.
std::string XfmCompilerState::Prefix() const
{
  char text[16];
  snprintf(text, sizeof text, "%04X:\t", function ? (unsigned)function->code.size() : 0u);
  return text;
}

// Follows, at compile time, how deep the machine's stack for one type would be. Types outside 1 to
// 4 are counted under index 3. Going over the limit only sets a flag, and
// GenerateStatementExpression turns it into one error for the whole statement.
void XfmCompilerState::Stack(int type, int change)
{
  int& depth = stackDepth[type >= 1 && type <= 4 ? type : 3];
  depth += change;
  // A count below zero would give later pushes more room than the limit allows.
  if (depth < 0)
    depth = 0;
  if (depth > StackLimit)
    stackTooDeep = true;
}

// Appends only. Stack counts and listing are the caller's business and must be done first.
void XfmCompilerState::EmitByte(int byte)
{
  if (!HaveFunction())
    return;
  function->code.push_back((uint8_t)byte);
}

void XfmCompilerState::EmitBytes(const std::vector<uint8_t>& bytes)
{
  if (!HaveFunction())
    return;
  function->code.insert(function->code.end(), bytes.begin(), bytes.end());
}

// For instructions without operands. The stack counts get the net effect of the opcode: an integer
// addition takes two values and leaves one, so it counts as -1. An opcode that changes the depth
// needs a case here, or the limit check goes wrong for the rest of the statement.
void XfmCompilerState::Emit(int op)
{
  if (!HaveFunction())
    return;
  if (flags & XfmCompileCodeListing)
    Listing(Prefix() + ListedMnemonic(op));
  switch (op)
  {
  case XfmOpAddI: case XfmOpSubI: case XfmOpMulI: case XfmOpDivI: case XfmOpModI:
  case XfmOpAnd: case XfmOpOr: case XfmOpBitAnd: case XfmOpBitOr:
  case XfmOpLtI: case XfmOpLeI: case XfmOpGtI: case XfmOpGeI: case XfmOpEqI: case XfmOpNeI:
    Stack(XfmTypeInteger, -1);
    break;
  case XfmOpAddR: case XfmOpSubR: case XfmOpMulR: case XfmOpDivR: case XfmOpModR: case XfmOpExp:
    Stack(XfmTypeReal, -1);
    break;
  // Comparisons of reals or strings take both operands from their own stack but leave the result
  // on the integer stack.
  case XfmOpLtR: case XfmOpLeR: case XfmOpGtR: case XfmOpGeR: case XfmOpEqR: case XfmOpNeR:
    Stack(XfmTypeReal, -2);
    Stack(XfmTypeInteger, 1);
    break;
  case XfmOpLtS: case XfmOpLeS: case XfmOpGtS: case XfmOpGeS: case XfmOpEqS: case XfmOpNeS:
    Stack(XfmTypeString, -2);
    Stack(XfmTypeInteger, 1);
    break;
  // The condition is an integer too, so the integer form takes three values from one stack and
  // leaves one. The real and string forms split this over two stacks.
  case XfmOpSelI: Stack(XfmTypeInteger, -2); break;
  case XfmOpSelR: Stack(XfmTypeReal, -1); Stack(XfmTypeInteger, -1); break;
  case XfmOpSelS: Stack(XfmTypeString, -1); Stack(XfmTypeInteger, -1); break;
  case XfmOpDupI: Stack(XfmTypeInteger, 1); break;
  case XfmOpDupR: Stack(XfmTypeReal, 1); break;
  case XfmOpDupS: Stack(XfmTypeString, 1); break;
  case XfmOpCvtIR: Stack(XfmTypeInteger, -1); Stack(XfmTypeReal, 1); break;
  case XfmOpCvtIS: Stack(XfmTypeInteger, -1); Stack(XfmTypeString, 1); break;
  case XfmOpCvtRI: Stack(XfmTypeReal, -1); Stack(XfmTypeInteger, 1); break;
  case XfmOpCvtRS: Stack(XfmTypeReal, -1); Stack(XfmTypeString, 1); break;
  case XfmOpCvtSI: Stack(XfmTypeString, -1); Stack(XfmTypeInteger, 1); break;
  case XfmOpCvtSR: Stack(XfmTypeString, -1); Stack(XfmTypeReal, 1); break;
  // The string is replaced by its part, so only the two integers change the counts.
  case XfmOpSubstr: Stack(XfmTypeInteger, -2); break;
  case XfmOpConcat: Stack(XfmTypeString, -1); break;
  // Negation, NOT, increment and decrement replace the top value and leave the depth as it is.
  default: break;
  }
  EmitByte(op);
}

void XfmCompilerState::EmitLabelJump(int op, int label)
{
  if (!HaveFunction())
    return;
  // Jumps other than the plain goto take their condition from the integer stack.
  if (op != XfmOpGoto)
    Stack(XfmTypeInteger, -1);
  // The operand is the label's index in the function's table, not a code offset.
  EmitOperand16(op, label, function->labels[label].name);
}

// Emits a load, a store or an array reference. One integer per dimension must already be on the
// integer stack, as the instruction takes them; an array reference takes none. Loading an element
// of a two-dimensional integer array therefore counts as -2 + 1 = -1.
void XfmCompilerState::EmitVariable(int op, XfmVariableSymbol* variable)
{
  if (!HaveFunction())
    return;
  int subscripts = op == XfmOpPushM ? 0 : variable->dimensionCount;
  Stack(XfmTypeInteger, -subscripts);
  switch (op)
  {
  case XfmOpPushVI: case XfmOpPushVR: case XfmOpPushVS: Stack(variable->type, 1); break;
  case XfmOpStorVI: case XfmOpStorVR: case XfmOpStorVS: Stack(variable->type, -1); break;
  // Storing into a substring takes the new text and the two integers that delimit the part.
  case XfmOpStorSS: Stack(XfmTypeString, -1); Stack(XfmTypeInteger, -2); break;
  case XfmOpPushM: Stack(ArrayStack, 1); break;
  }
  EmitOperand16(op, variable->number, variable->name);
}

void XfmCompilerState::EmitPushInteger(int32_t value)
{
  if (!HaveFunction())
    return;
  if (flags & XfmCompileCodeListing)
  {
    char text[64];
    snprintf(text, sizeof text, "PUSHI\t%ld", (long)value);
    Listing(Prefix() + text);
  }
  Stack(XfmTypeInteger, 1);
  std::vector<uint8_t> bytes{XfmOpPushI};
  XfmPutInt32(bytes, value);
  EmitBytes(bytes);
}

void XfmCompilerState::EmitPushReal(double value)
{
  if (!HaveFunction())
    return;
  if (flags & XfmCompileCodeListing)
  {
    // The largest double prints as 309 digits before the point and six after it, which fits in 400
    // characters. The listing is rounded to six decimals, while the code gets the full value.
    char text[400];
    snprintf(text, sizeof text, "PUSHR\t%lf", value);
    Listing(Prefix() + text);
  }
  Stack(XfmTypeReal, 1);
  std::vector<uint8_t> bytes{XfmOpPushR};
  XfmPutFloat64(bytes, value);
  EmitBytes(bytes);
}

// The instruction holds only the constant's number. The text is looked up for the listing alone,
// where it is cut after 40 characters.
void XfmCompilerState::EmitPushString(int number)
{
  if (!HaveFunction())
    return;
  std::string text;
  for (const XfmStringConstant& s : function->strings)
    if (s.number == number)
      text = s.text;
  Stack(XfmTypeString, 1);
  EmitOperand16(XfmOpPushS, number, "\"" + text.substr(0, 40) + "\"" + (text.size() > 40 ? "..." : ""));
}

// A statement boundary: the machine empties the expression stacks here.
void XfmCompilerState::EmitFileLine(int line)
{
  if (!HaveFunction())
    return;
  int file = line >= 0 ? lines[line].fileNumber : 0;
  int number = line >= 0 ? lines[line].lineNumber : 0;
  if (flags & XfmCompileCodeListing)
  {
    char text[64];
    snprintf(text, sizeof text, "LINE\t%d (%d)", number, file);
    Listing(Prefix() + text);
  }
  // The counts restart with the machine's stacks, so the depth limit applies to each statement on
  // its own.
  for (int& depth : stackDepth)
    depth = 0;
  std::vector<uint8_t> bytes{XfmOpFileLine};
  XfmPutInt16(bytes, file);
  XfmPutInt16(bytes, number);
  EmitBytes(bytes);
}

// Writes the opcode, the 16-bit number, a one-byte argument count and eight bytes per argument,
// with the type in byte 0 and the flags in byte 4. Two arguments make 1 + 2 + 1 + 16 = 20 bytes.
// Both vectors must have the same length. The function's result is not counted here; the callers
// add it after storing the by-reference values.
void XfmCompilerState::EmitCall(int op, int number, const std::string& name, const std::vector<int>& types,
                                const std::vector<int>& argumentFlags)
{
  if (!HaveFunction())
    return;
  if (flags & XfmCompileCodeListing)
  {
    std::string text = Prefix() + XfmOpcodeInfoOf(op).name + "\t" + name + "(";
    bool first = true;
    for (int type : types)
    {
      char letter = TypeLetter(type);
      if (!letter)
        continue;
      if (!first)
        text += ",";
      text += letter;
      first = false;
    }
    Listing(text + ")");
  }
  std::vector<uint8_t> bytes{(uint8_t)op};
  XfmPutInt16(bytes, number);
  bytes.push_back((uint8_t)types.size());
  for (size_t k = 0; k < types.size(); k++)
  {
    uint8_t descriptor[8] = {(uint8_t)types[k], 0, 0, 0, (uint8_t)argumentFlags[k], 0, 0, 0};
    bytes.insert(bytes.end(), descriptor, descriptor + 8);
    // The call takes its arguments and gives back the by-reference ones.
    bool array = argumentFlags[k] & XfmArgArray;
    bool given = argumentFlags[k] & XfmArgReference;
    // A CALL receives each of its arguments. A built-in gets no value for a by-reference argument
    // unless it accepts any type, and only gives one back. This must match what GenerateBuiltin
    // pushes: such an integer argument counts as +1, while in a CALL it counts as -1 + 1 = 0.
    bool passed = op == XfmOpCall || !given || (argumentFlags[k] & XfmArgAnyType);
    if (array)
      Stack(ArrayStack, -1);
    else if (passed)
      Stack(types[k], -1);
    if (given && !array)
      Stack(types[k], 1);
  }
  EmitBytes(bytes);
}

// Converts the value on top of its stack. A requested type of 0 means "leave it as it is", and
// void on either side emits nothing.
void XfmCompilerState::Convert(int from, int to)
{
  if (to == 0 || from == to || from == XfmTypeVoid || to == XfmTypeVoid)
    return;
  int op = 0;
  if (from == XfmTypeInteger)
    op = to == XfmTypeReal ? XfmOpCvtIR : XfmOpCvtIS;
  else if (from == XfmTypeReal)
    op = to == XfmTypeInteger ? XfmOpCvtRI : XfmOpCvtRS;
  else
    op = to == XfmTypeInteger ? XfmOpCvtSI : XfmOpCvtSR;
  Emit(op);
}

void XfmCompilerState::GenerateSubscripts(XfmExprNode* node)
{
  for (XfmExprNode* subscript : node->subscripts)
    XfmGenerateExpression(subscript, XfmTypeInteger);
}

// Expects the value on the stack of the target's type and consumes it. Subscripts are pushed after
// the value, so for an integer element the order is value, subscripts, store.
void XfmCompilerState::GenerateStore(XfmExprNode* target)
{
  if (target->kind == XfmNodeVariable)
  {
    GenerateSubscripts(target);
    XfmVariableSymbol* v = target->variable;
    EmitVariable(ByType(v->type, XfmOpStorVI, XfmOpStorVR, XfmOpStorVS), v);
    return;
  }
  // A substring of a string variable.
  XfmGenerateExpression(target->right, XfmTypeInteger);
  XfmGenerateExpression(target->third, XfmTypeInteger);
  // The subscripts of an array element go on last, above the two integers of the substring.
  GenerateSubscripts(target->left);
  EmitVariable(XfmOpStorSS, target->left->variable);
}

// Arguments are pushed from last to first, which leaves the first on top. After the call the
// by-reference values are stored back, again from last to first, so the machine has to hand them
// over with the last one on top.
void XfmCompilerState::GenerateCall(XfmExprNode* node)
{
  for (size_t k = node->arguments.size(); k-- > 0;)
  {
    XfmExprNode* argument = node->arguments[k];
    if (node->argumentFlags[k] & XfmArgArray)
      EmitVariable(XfmOpPushM, argument->variable);
    else
      XfmGenerateExpression(argument, 0);
  }
  EmitCall(XfmOpCall, node->number, node->name, node->argumentTypes, node->argumentFlags);
  for (size_t k = node->arguments.size(); k-- > 0;)
    if ((node->argumentFlags[k] & XfmArgReference) && !(node->argumentFlags[k] & XfmArgArray))
      GenerateStore(node->arguments[k]);
  if (node->type != XfmTypeVoid)
    Stack(node->type, 1);
}

// Works like GenerateCall, with two differences: arguments are converted to the types the built-in
// expects, and a by-reference argument that does not accept any type is not evaluated beforehand,
// only stored to afterwards.
void XfmCompilerState::GenerateBuiltin(XfmExprNode* node)
{
  for (size_t k = node->arguments.size(); k-- > 0;)
  {
    XfmExprNode* argument = node->arguments[k];
    int bits = node->argumentFlags[k];
    if (bits & XfmArgArray)
      EmitVariable(XfmOpPushM, argument->variable);
    else if ((bits & XfmArgAnyType) || !(bits & XfmArgReference))
      XfmGenerateExpression(argument, node->argumentTypes[k]);
  }
  EmitCall(XfmOpLibFun, node->number, node->name, node->argumentTypes, node->argumentFlags);
  for (size_t k = node->arguments.size(); k-- > 0;)
    if ((node->argumentFlags[k] & XfmArgReference) && !(node->argumentFlags[k] & XfmArgArray))
      GenerateStore(node->arguments[k]);
  if (node->type != XfmTypeVoid)
    Stack(node->type, 1);
}

// Entry point for the expression of a whole statement. A requested type of 0 also says that the
// value is not used, so an assignment keeps no copy of it.
void XfmCompilerState::GenerateStatementExpression(XfmExprNode* node, int requested)
{
  // Cleared first, so that an overflow counted earlier is not blamed on this statement.
  stackTooDeep = false;
  XfmGenerateExpression(node, requested, requested != 0);
  if (stackTooDeep)
  {
    ErrorAt(node->line, "Expression is too complex");
    stackTooDeep = false;
  }
}

// Emits the operands first, then the operator, then a conversion of the result to the requested
// type, with 0 keeping the node's own type. For 1 + 2.5 the node is real, so both constants are
// pushed as reals and added with the real opcode. The used flag matters only to assignments, which
// then leave a copy of the stored value.
void XfmCompilerState::XfmGenerateExpression(XfmExprNode* node, int requested, bool used)
{
  DepthGuard guard(generationDepth);
  if (generationDepth > MaxTreeDepth)
  {
    stackTooDeep = true;
    return;
  }
  int type = node->type;
  switch (node->kind)
  {
  case XfmNodeVariable:
  {
    XfmVariableSymbol* v = node->variable;
    // A whole array is valid only as an array argument, and the call generators emit that
    // reference without coming here.
    if (v->dimensionCount > 0 && node->subscripts.empty())
    {
      ErrorAt(node->line, "Array variable must be subscripted: %s", v->name);
      return;
    }
    GenerateSubscripts(node);
    EmitVariable(ByType(v->type, XfmOpPushVI, XfmOpPushVR, XfmOpPushVS), v);
    Convert(v->type, requested);
    return;
  }
  case XfmNodeInteger:
    // A numeric constant is pushed directly in the other numeric type, which saves a conversion at
    // run time. Only a request for a string still needs one.
    if (requested == XfmTypeReal)
      EmitPushReal(node->realValue);
    else
    {
      EmitPushInteger(node->integerValue);
      Convert(XfmTypeInteger, requested);
    }
    return;
  case XfmNodeReal:
    if (requested == XfmTypeInteger)
      EmitPushInteger(node->integerValue);
    else
    {
      EmitPushReal(node->realValue);
      Convert(XfmTypeReal, requested);
    }
    return;
  case XfmNodeString:
    EmitPushString(node->number);
    Convert(XfmTypeString, requested);
    return;
  case XfmNodeAdd:
  case XfmNodeSubtract:
  case XfmNodeMultiply:
  case XfmNodeDivide:
  case XfmNodeRemainder:
  {
    XfmGenerateExpression(node->left, type);
    XfmGenerateExpression(node->right, type);
    static const int integerOps[] = {XfmOpAddI, XfmOpSubI, XfmOpMulI, XfmOpDivI, XfmOpModI};
    static const int realOps[] = {XfmOpAddR, XfmOpSubR, XfmOpMulR, XfmOpDivR, XfmOpModR};
    // The node kinds from add to remainder must stay consecutive and in the order of both tables.
    int at = node->kind - XfmNodeAdd;
    Emit(type == XfmTypeReal ? realOps[at] : integerOps[at]);
    Convert(type, requested);
    return;
  }
  case XfmNodePower:
    // Powers are computed in reals even for two integers, and converted back only if an integer is
    // requested.
    XfmGenerateExpression(node->left, XfmTypeReal);
    XfmGenerateExpression(node->right, XfmTypeReal);
    Emit(XfmOpExp);
    Convert(XfmTypeReal, requested);
    return;
  case XfmNodeNegate:
    XfmGenerateExpression(node->left, type);
    Emit(type == XfmTypeReal ? XfmOpNegR : XfmOpNegI);
    Convert(type, requested);
    return;
  case XfmNodeLess:
  case XfmNodeLessEqual:
  case XfmNodeGreater:
  case XfmNodeGreaterEqual:
  case XfmNodeEqual:
  case XfmNodeNotEqual:
  {
    // Both sides are brought to one type before comparing. Text comparison happens only when
    // neither side is a number.
    int work = HigherType(node->left->type, node->right->type);
    XfmGenerateExpression(node->left, work);
    XfmGenerateExpression(node->right, work);
    static const int integerOps[] = {XfmOpLtI, XfmOpLeI, XfmOpGtI, XfmOpGeI, XfmOpEqI, XfmOpNeI};
    int op = integerOps[node->kind - XfmNodeLess];
    // Relies on the numbering of the opcodes: the real form follows the integer form directly, and
    // the string form comes after that.
    Emit(op + (work == XfmTypeReal ? 1 : work == XfmTypeString ? 2 : 0));
    Convert(XfmTypeInteger, requested);
    return;
  }
  case XfmNodeAnd:
  case XfmNodeOr:
  case XfmNodeBitAnd:
  case XfmNodeBitOr:
    // No jump is emitted, so the right side is evaluated whatever the left side gives, including
    // its assignments and calls.
    XfmGenerateExpression(node->left, XfmTypeInteger);
    XfmGenerateExpression(node->right, XfmTypeInteger);
    Emit(node->kind == XfmNodeAnd ? XfmOpAnd : node->kind == XfmNodeOr ? XfmOpOr
         : node->kind == XfmNodeBitAnd ? XfmOpBitAnd : XfmOpBitOr);
    Convert(XfmTypeInteger, requested);
    return;
  case XfmNodeNot:
  case XfmNodeBitNot:
    XfmGenerateExpression(node->left, XfmTypeInteger);
    Emit(node->kind == XfmNodeNot ? XfmOpNot : XfmOpBitNot);
    Convert(XfmTypeInteger, requested);
    return;
  case XfmNodeConcat:
    XfmGenerateExpression(node->left, XfmTypeString);
    XfmGenerateExpression(node->right, XfmTypeString);
    Emit(XfmOpConcat);
    Convert(XfmTypeString, requested);
    return;
  case XfmNodeConditional:
    // Both alternatives are evaluated before the condition picks one, so side effects of the
    // rejected one still happen. The condition comes last and lies on top of the integer stack.
    XfmGenerateExpression(node->left, type);
    XfmGenerateExpression(node->right, type);
    XfmGenerateExpression(node->third, XfmTypeInteger);
    Emit(ByType(type, XfmOpSelI, XfmOpSelR, XfmOpSelS));
    Convert(type, requested);
    return;
  case XfmNodeSubstring:
    XfmGenerateExpression(node->left, XfmTypeString);
    XfmGenerateExpression(node->right, XfmTypeInteger);
    XfmGenerateExpression(node->third, XfmTypeInteger);
    Emit(XfmOpSubstr);
    Convert(XfmTypeString, requested);
    return;
  case XfmNodeAssign:
  {
    int left = node->left->type;
    XfmGenerateExpression(node->right, left);
    // The store consumes the value, so a copy is made first. It already has the target's type,
    // which makes the result of the assignment the converted value.
    if (used)
      Emit(ByType(left, XfmOpDupI, XfmOpDupR, XfmOpDupS));
    GenerateStore(node->left);
    if (used)
      Convert(left, requested);
    return;
  }
  case XfmNodeAddAssign:
  case XfmNodeSubtractAssign:
  case XfmNodeMultiplyAssign:
  case XfmNodeDivideAssign:
  case XfmNodeConcatAssign:
  {
    int left = node->left->type;
    // The operation is done in the wider type and converted back to the target's type: for an
    // integer n holding 3, n += 0.5 computes 3.0 + 0.5 in reals and converts 3.5 to an integer
    // before storing.
    int work = node->kind == XfmNodeConcatAssign ? XfmTypeString : ArithmeticWork(left, node->right->type);
    XfmGenerateExpression(node->left, work);
    XfmGenerateExpression(node->right, work);
    if (node->kind == XfmNodeConcatAssign)
      Emit(XfmOpConcat);
    else
    {
      static const int integerOps[] = {XfmOpAddI, XfmOpSubI, XfmOpMulI, XfmOpDivI};
      int op = integerOps[node->kind - XfmNodeAddAssign];
      // As with comparisons, each real opcode must directly follow its integer form.
      Emit(work == XfmTypeReal ? op + 1 : op);
    }
    Convert(work, left);
    if (used)
      Emit(ByType(left, XfmOpDupI, XfmOpDupR, XfmOpDupS));
    GenerateStore(node->left);
    if (used)
      Convert(left, requested);
    return;
  }
  case XfmNodePreIncrement:
  case XfmNodePreDecrement:
  {
    int left = node->left->type;
    XfmGenerateExpression(node->left, left);
    bool increment = node->kind == XfmNodePreIncrement;
    Emit(left == XfmTypeReal ? (increment ? XfmOpIncR : XfmOpDecR) : (increment ? XfmOpIncI : XfmOpDecI));
    // Copied after the step, so the new value remains: 5 is stored as 6 and yields 6. The copy is
    // made even if nobody uses it, and the next statement boundary drops it.
    Emit(ByType(left, XfmOpDupI, XfmOpDupR, XfmOpDupS));
    GenerateStore(node->left);
    Convert(left, requested);
    return;
  }
  case XfmNodePostIncrement:
  case XfmNodePostDecrement:
  {
    int left = node->left->type;
    XfmGenerateExpression(node->left, left);
    // Copied before the step, so the old value remains below: 5 is stored as 6 and yields 5.
    Emit(ByType(left, XfmOpDupI, XfmOpDupR, XfmOpDupS));
    bool increment = node->kind == XfmNodePostIncrement;
    Emit(left == XfmTypeReal ? (increment ? XfmOpIncR : XfmOpDecR) : (increment ? XfmOpIncI : XfmOpDecI));
    GenerateStore(node->left);
    Convert(left, requested);
    return;
  }
  case XfmNodeComma:
    // Both sides are generated for their effects, the left one first.
    XfmGenerateExpression(node->left, 0, false);
    XfmGenerateExpression(node->right, 0, false);
    return;
  case XfmNodeCall:
    GenerateCall(node);
    Convert(type, requested);
    return;
  case XfmNodeBuiltin:
    GenerateBuiltin(node);
    Convert(type, requested);
    return;
  default:
    Internal("Invalid item in expression tree.  op = %d", node->kind);
    return;
  }
}
