// Expressions: the precedence levels from the comma down to constants,
// variables and calls, each node typed by the language's rules.
#include "xfm/compiler/XfmCompilerState.h"
#include "xfm/library/XfmBuiltinTable.h"

#include <cctype>
#include <cstring>

namespace
{
// Bounds the parser's recursion (parentheses, arguments, right-associative
// chains) so that no text can exhaust the native stack.
struct RecursionGuard
{
  // Kept as a reference so that the destructor restores the shared counter on every return path.
  // The parse methods leave early in many places and would otherwise each have to undo the count.
  int& depth;
  explicit RecursionGuard(int& d) : depth(d) { ++depth; }
  ~RecursionGuard() { --depth; }
};

// ParseAssignment, ParseConditional and ParsePower count one level apiece, so a pair of
// parentheses costs three. 32 nested pairs reach depth 99 and pass; a 33rd reaches 101 in
// ParseConditional and is refused.
const int MaxParserRecursion = 100;
// Checked before an argument is stored, so the 256th is parsed and then refused.
const int MaxArguments = 255;

// A new assignment operator must be added here and to the two switches below, whose default
// branches would otherwise treat it as a plain "=".
bool IsAssignmentClass(int c)
{
  return c == XfmTokAssign || c == XfmTokPlusAssign || c == XfmTokMinusAssign || c == XfmTokStarAssign ||
         c == XfmTokSlashAssign || c == XfmTokDollarAssign;
}

const char* AssignmentSpelling(int c)
{
  switch (c)
  {
  case XfmTokPlusAssign: return "+=";
  case XfmTokMinusAssign: return "-=";
  case XfmTokStarAssign: return "*=";
  case XfmTokSlashAssign: return "/=";
  case XfmTokDollarAssign: return "$=";
  default: return "=";
  }
}

int AssignmentKind(int c)
{
  switch (c)
  {
  case XfmTokPlusAssign: return XfmNodeAddAssign;
  case XfmTokMinusAssign: return XfmNodeSubtractAssign;
  case XfmTokStarAssign: return XfmNodeMultiplyAssign;
  case XfmTokSlashAssign: return XfmNodeDivideAssign;
  case XfmTokDollarAssign: return XfmNodeConcatAssign;
  default: return XfmNodeAssign;
  }
}

// The node kind of a binary operator token at a level, or -1.
int BinaryKind(int level, int c)
{
  // A higher level binds tighter: a & b == c groups as a & (b == c), and "n" $ 1 + 2 adds before
  // it joins. A result of -1 tells ParseBinary to hand the token back to a looser level.
  switch (level)
  {
  case 4: return c == XfmTokOrOr ? XfmNodeOr : -1;
  case 5: return c == XfmTokAndAnd ? XfmNodeAnd : -1;
  case 6: return c == XfmTokBar ? XfmNodeBitOr : -1;
  case 7: return c == XfmTokAmpersand ? XfmNodeBitAnd : -1;
  case 8: return c == XfmTokEqual ? XfmNodeEqual : c == XfmTokNotEqual ? XfmNodeNotEqual : -1;
  case 9:
    return c == XfmTokLess ? XfmNodeLess : c == XfmTokLessEqual ? XfmNodeLessEqual
         : c == XfmTokGreater ? XfmNodeGreater : c == XfmTokGreaterEqual ? XfmNodeGreaterEqual : -1;
  case 10: return c == XfmTokDollar ? XfmNodeConcat : -1;
  case 11: return c == XfmTokPlus ? XfmNodeAdd : c == XfmTokMinus ? XfmNodeSubtract : -1;
  case 12:
    return c == XfmTokStar ? XfmNodeMultiply : c == XfmTokSlash ? XfmNodeDivide
         : c == XfmTokPercent ? XfmNodeRemainder : -1;
  }
  return -1;
}

int ArithmeticType(int a, int b)
{
  // One real operand makes the result real; any other pair, strings included, gives integer. So 5
  // / 2 is typed integer and "2" + 1.5 is typed real.
  return a == XfmTypeReal || b == XfmTypeReal ? XfmTypeReal : XfmTypeInteger;
}

bool StartsExpression(int c)
{
  // Has to agree with the tokens that ParseIncrement, ParseUnary and ParsePrimary can begin with.
  // A new kind of operand needs adding here, or ParseArguments will demand a comma in front of it.
  return c == XfmTokName || c == XfmTokInteger || c == XfmTokReal || c == XfmTokString || c == XfmTokLeftParen ||
         c == XfmTokMinus || c == XfmTokPlus || c == XfmTokNot || c == XfmTokTilde || c == XfmTokIncrement ||
         c == XfmTokDecrement;
}

bool EndsOperand(int c)
{
  // Tokens that cannot begin an operand; ParseAssignment uses them to notice an empty right-hand
  // side.
  return c == XfmTokSemicolon || c == XfmTokRightParen || c == XfmTokComma || c == XfmTokRightBracket ||
         c == XfmTokRightBrace || c == XfmTokColon || c == XfmTokEnd;
}

bool IsWholeArray(const XfmExprNode* node)
{
  // An array name without subscripts stands for the array itself. Scalars have a dimensionCount of
  // 0 and so do not qualify.
  return node->kind == XfmNodeVariable && node->variable->dimensionCount > 0 && node->subscripts.empty();
}

std::string Lower(const std::string& name)
{
  std::string out = name;
  // The cast to unsigned char matters where char is signed: tolower is undefined for negative
  // values other than EOF.
  for (char& c : out)
    c = (char)tolower((unsigned char)c);
  return out;
}

std::string Upper(const std::string& name)
{
  std::string out = name;
  for (char& c : out)
    c = (char)toupper((unsigned char)c);
  return out;
}
} // namespace

XfmExprNode* XfmCompilerState::NewNode(int kind, int line)
{
  nodes.emplace_back();
  // Trees keep raw pointers to earlier nodes while more are added, so nodes must be a container
  // that does not move its elements as it grows. It also owns them: a parse method that gives up
  // halfway frees nothing.
  XfmExprNode* node = &nodes.back();
  node->kind = kind;
  node->line = line;
  return node;
}

void XfmCompilerState::ExpressionError(int line, const char* text)
{
  // The first error of an expression wins; whatever fails after it is usually a consequence.
  // XfmParseExpression clears the flag for the next one.
  if (expressionError)
    return;
  expressionError = true;
  // Passed through "%s" so that a percent sign in the text is not taken as a format.
  ErrorAt(line, "%s", text);
}

bool XfmCompilerState::RequireValue(XfmExprNode* node)
{
  // Called wherever an operand's value is used. A void call may still stand alone or on either
  // side of a comma, because ParseComma does not ask.
  if (node->type != XfmTypeVoid)
    return true;
  ExpressionError(node->line, "Invalid use of VOID type function");
  return false;
}

bool XfmCompilerState::IsStorable(const XfmExprNode* node) const
{
  // Decides what can be assigned to or passed by reference. A substring qualifies when it is cut
  // directly from a scalar or an array element: s[0:2] and a[1][0:2] pass, (s $ t)[0] does not.
  if (node->kind == XfmNodeVariable)
    return !IsWholeArray(node);
  return node->kind == XfmNodeSubstring && node->left->kind == XfmNodeVariable && !IsWholeArray(node->left);
}

XfmExprNode* XfmCompilerState::XfmParseExpression(bool commaAllowed, bool assignmentsAllowed)
{
  // The whole descent shares these three members, so this method must not be called while another
  // expression is being parsed: it would clear a pending error and restart the depth count.
  expressionError = false;
  assignmentAllowed = assignmentsAllowed;
  parenthesisDepth = 0;
  XfmExprNode* node = commaAllowed ? ParseComma() : ParseAssignment();
  assignmentAllowed = true;
  // Null means that the expression was given up. The "not allowed in conditional" message leaves
  // the flag alone, so such an expression still yields a tree.
  return expressionError ? nullptr : node;
}

XfmExprNode* XfmCompilerState::ParseComma()
{
  XfmExprNode* left = ParseAssignment();
  while (left)
  {
    XfmToken t = XfmScanToken();
    if (t.tokenClass != XfmTokComma)
    {
      PushBack(t);
      return left;
    }
    XfmExprNode* right = ParseAssignment();
    if (!right)
      return nullptr;
    // Groups to the left: a, b, c becomes ((a, b), c) and takes the type of c.
    XfmExprNode* node = NewNode(XfmNodeComma, left->line);
    node->left = left;
    node->right = right;
    node->type = right->type;
    left = node;
  }
  return nullptr;
}

XfmExprNode* XfmCompilerState::ParseAssignment()
{
  RecursionGuard guard(parenthesisDepth);
  if (parenthesisDepth > MaxParserRecursion)
  {
    ExpressionError(currentLine, "Expression is too complex");
    return nullptr;
  }
  // The left side is read as a full conditional before it is known whether an assignment follows,
  // so the test for a storable target has to come later. In a + b = c it finds a sum and refuses
  // it.
  XfmExprNode* left = ParseConditional();
  if (!left)
    return nullptr;
  XfmToken t = XfmScanToken();
  if (!IsAssignmentClass(t.tokenClass))
  {
    PushBack(t);
    return left;
  }
  XfmToken next = PeekToken();
  // Catches x = ; here, so that the message points at the operator instead of coming from
  // ParsePrimary.
  if (EndsOperand(next.tokenClass))
  {
    ExpressionError(t.line, "Invalid syntax");
    return nullptr;
  }
  if (!assignmentAllowed)
  {
    // Read as a comparison, after saying so.
    ErrorAt(t.line, "\"%s\" is not allowed in conditional. Did you mean to use \"==\"?",
            AssignmentSpelling(t.tokenClass));
    // The flag is still off during this recursion, so a = b = c reports both operators and becomes
    // a == (b == c). Compound forms such as += are read as == too.
    XfmExprNode* right = ParseAssignment();
    if (!right || !RequireValue(left) || !RequireValue(right))
      return nullptr;
    XfmExprNode* node = NewNode(XfmNodeEqual, t.line);
    node->left = left;
    node->right = right;
    node->type = XfmTypeInteger;
    return node;
  }
  if (!IsStorable(left))
  {
    // The token peeked at above is already pushed back. Pushing t after it puts t on top, which
    // restores the source order.
    PushBack(t);
    ExpressionError(t.line, "Syntax error");
    return nullptr;
  }
  // Recursing on the right makes a = b = 3 mean a = (b = 3). The result takes the target's type,
  // so i = 2.7 is typed integer for an integer i.
  XfmExprNode* right = ParseAssignment();
  if (!right || !RequireValue(right))
    return nullptr;
  XfmExprNode* node = NewNode(AssignmentKind(t.tokenClass), t.line);
  node->left = left;
  node->right = right;
  node->type = left->type;
  return node;
}

XfmExprNode* XfmCompilerState::ParseConditional()
{
  RecursionGuard guard(parenthesisDepth);
  if (parenthesisDepth > MaxParserRecursion)
  {
    ExpressionError(currentLine, "Expression is too complex");
    return nullptr;
  }
  XfmExprNode* condition = ParseBinary(4);
  if (!condition)
    return nullptr;
  XfmToken t = XfmScanToken();
  if (t.tokenClass != XfmTokQuestion)
  {
    PushBack(t);
    return condition;
  }
  // Both branches are parsed as conditionals, not assignments, so an assignment inside one needs
  // parentheses: c ? (a = 1) : 2. Recursing in the last branch makes a ? b : c ? d : e group to
  // the right.
  XfmExprNode* whenTrue = ParseConditional();
  if (!whenTrue)
    return nullptr;
  XfmToken colon = XfmScanToken();
  if (colon.tokenClass != XfmTokColon)
  {
    PushBack(colon);
    ExpressionError(colon.line, "Syntax error");
    return nullptr;
  }
  XfmExprNode* whenFalse = ParseConditional();
  if (!whenFalse || !RequireValue(condition) || !RequireValue(whenTrue) || !RequireValue(whenFalse))
    return nullptr;
  XfmExprNode* node = NewNode(XfmNodeConditional, t.line);
  // The condition goes into third; left and right hold the two outcomes.
  node->third = condition;
  node->left = whenTrue;
  node->right = whenFalse;
  // Both outcomes must share one type. Real wins over integer and integer over string, so c ? 1 :
  // "x" is typed integer, and string remains when both are strings.
  int a = whenTrue->type, b = whenFalse->type;
  node->type = a == XfmTypeReal || b == XfmTypeReal ? XfmTypeReal
             : a == XfmTypeInteger || b == XfmTypeInteger ? XfmTypeInteger : XfmTypeString;
  return node;
}

XfmExprNode* XfmCompilerState::ParseBinary(int level)
{
  // 12 is the tightest level that BinaryKind knows; the two must change together.
  if (level > 12)
    return ParsePower();
  // Operands come from the next tighter level and the loop folds them leftwards: 10 - 4 - 3 first
  // builds 10 - 4, then subtracts 3, giving 3.
  XfmExprNode* left = ParseBinary(level + 1);
  while (left)
  {
    XfmToken t = XfmScanToken();
    int kind = BinaryKind(level, t.tokenClass);
    if (kind < 0)
    {
      PushBack(t);
      return left;
    }
    XfmExprNode* right = ParseBinary(level + 1);
    if (!right || !RequireValue(left) || !RequireValue(right))
      return nullptr;
    XfmExprNode* node = NewNode(kind, t.line);
    node->left = left;
    node->right = right;
    // Logical, bitwise and comparison results are integers even when the operands are strings or
    // reals.
    if (level <= 9)
      node->type = XfmTypeInteger;
    else if (level == 10)
      node->type = XfmTypeString;
    else
      node->type = ArithmeticType(left->type, right->type);
    left = node;
  }
  return nullptr;
}

// Power is right-associative and takes unary operands, so -2^2 is 4.
XfmExprNode* XfmCompilerState::ParsePower()
{
  // Needs its own guard because a chain like 2^2^2 recurses here without passing through
  // ParseAssignment.
  RecursionGuard guard(parenthesisDepth);
  if (parenthesisDepth > MaxParserRecursion)
  {
    ExpressionError(currentLine, "Expression is too complex");
    return nullptr;
  }
  XfmExprNode* left = ParseIncrement();
  if (!left)
    return nullptr;
  XfmToken t = XfmScanToken();
  if (t.tokenClass != XfmTokPower)
  {
    PushBack(t);
    return left;
  }
  // 2^3^2 is 2^(3^2), that is 2^9 = 512. The exponent may carry a sign, as in 2^-1. The result is
  // typed real even for two integers.
  XfmExprNode* right = ParsePower();
  if (!right || !RequireValue(left) || !RequireValue(right))
    return nullptr;
  XfmExprNode* node = NewNode(XfmNodePower, t.line);
  node->left = left;
  node->right = right;
  node->type = XfmTypeReal;
  return node;
}

XfmExprNode* XfmCompilerState::ParseIncrement()
{
  XfmToken t = XfmScanToken();
  bool prefix = t.tokenClass == XfmTokIncrement || t.tokenClass == XfmTokDecrement;
  if (!prefix)
    PushBack(t);
  // The sign is taken before a postfix operator is looked for, so -x++ offers a negation to ++ and
  // is refused. +x++ passes, since unary plus adds no node.
  XfmExprNode* operand = ParseUnary();
  if (!operand)
    return nullptr;
  XfmToken op = t;
  // After a prefix operator no postfix one is read: in ++x++ the second ++ stays in the token
  // stream.
  if (!prefix)
  {
    op = XfmScanToken();
    if (op.tokenClass != XfmTokIncrement && op.tokenClass != XfmTokDecrement)
    {
      PushBack(op);
      return operand;
    }
  }
  bool increment = op.tokenClass == XfmTokIncrement;
  // Accepts numeric scalars and numeric array elements. Strings, substrings and computed values
  // are refused.
  if (operand->kind != XfmNodeVariable || IsWholeArray(operand) ||
      (operand->type != XfmTypeInteger && operand->type != XfmTypeReal))
  {
    ExpressionError(op.line, increment ? "Invalid use of ++ operator" : "Invalid use of -- operator");
    return nullptr;
  }
  int kind = prefix ? (increment ? XfmNodePreIncrement : XfmNodePreDecrement)
                    : (increment ? XfmNodePostIncrement : XfmNodePostDecrement);
  XfmExprNode* node = NewNode(kind, op.line);
  node->left = operand;
  node->type = operand->type;
  return node;
}

XfmExprNode* XfmCompilerState::ParseUnary()
{
  // One sign at most: the operand comes from ParseSubstring, so - -x is a syntax error while -(-x)
  // parses. Brackets bind tighter than the sign, so !s[0] applies to the substring.
  XfmToken t = XfmScanToken();
  if (t.tokenClass != XfmTokMinus && t.tokenClass != XfmTokPlus && t.tokenClass != XfmTokNot &&
      t.tokenClass != XfmTokTilde)
  {
    PushBack(t);
    return ParseSubstring();
  }
  XfmExprNode* operand = ParseSubstring();
  if (!operand || !RequireValue(operand))
    return nullptr;
  if (t.tokenClass == XfmTokPlus)
    return operand;
  int kind = t.tokenClass == XfmTokMinus ? XfmNodeNegate : t.tokenClass == XfmTokNot ? XfmNodeNot : XfmNodeBitNot;
  XfmExprNode* node = NewNode(kind, t.line);
  node->left = operand;
  // Negating a string gives an integer; a real stays real.
  node->type = kind == XfmNodeNegate && operand->type == XfmTypeReal ? XfmTypeReal : XfmTypeInteger;
  return node;
}

XfmExprNode* XfmCompilerState::ParseSubstring()
{
  XfmExprNode* base = ParsePrimary();
  if (!base)
    return nullptr;
  // One bracket pair per primary: s[1:4][0] leaves the second pair unread, while (s[1:4])[0]
  // parses. For an array, ParseVariable has already taken the first pair, so a[2][0:3] cuts from
  // the element.
  XfmToken open = XfmScanToken();
  if (open.tokenClass != XfmTokLeftBracket)
  {
    PushBack(open);
    return base;
  }
  if (!RequireValue(base))
    return nullptr;
  XfmExprNode* start = nullptr;
  XfmExprNode* length = nullptr;
  XfmToken t = XfmScanToken();
  // The accepted forms are [:], [:n], [i], [i:] and [i:n]. An omitted length is stored as -1 and
  // an omitted start keeps the node's default values. So s[3] has start 3 and length 1, and s[3:]
  // has start 3 and length -1.
  if (t.tokenClass == XfmTokColon)
  {
    start = NewNode(XfmNodeInteger, t.line);
    t = XfmScanToken();
    if (t.tokenClass == XfmTokRightBracket)
    {
      length = NewNode(XfmNodeInteger, t.line);
      length->integerValue = -1;
      length->realValue = -1;
    }
    else
    {
      PushBack(t);
      length = ParseAssignment();
      if (!length)
        return nullptr;
      t = XfmScanToken();
    }
  }
  else
  {
    PushBack(t);
    start = ParseAssignment();
    if (!start)
      return nullptr;
    t = XfmScanToken();
    if (t.tokenClass == XfmTokRightBracket)
    {
      length = NewNode(XfmNodeInteger, t.line);
      length->integerValue = 1;
      length->realValue = 1;
    }
    else if (t.tokenClass == XfmTokColon)
    {
      t = XfmScanToken();
      if (t.tokenClass == XfmTokRightBracket)
      {
        length = NewNode(XfmNodeInteger, t.line);
        length->integerValue = -1;
        length->realValue = -1;
      }
      else
      {
        PushBack(t);
        length = ParseAssignment();
        if (!length)
          return nullptr;
        t = XfmScanToken();
      }
    }
  }
  // The length is still null when the token after the start is neither a bracket nor a colon, as
  // in s[1 2].
  if (t.tokenClass != XfmTokRightBracket || !length)
  {
    PushBack(t);
    ExpressionError(t.line, "Invalid substring expression");
    return nullptr;
  }
  if (!RequireValue(start) || !RequireValue(length))
    return nullptr;
  XfmExprNode* node = NewNode(XfmNodeSubstring, open.line);
  node->left = base;
  node->right = start;
  node->third = length;
  node->type = XfmTypeString;
  return node;
}

XfmExprNode* XfmCompilerState::ParsePrimary()
{
  XfmToken t = XfmScanToken();
  switch (t.tokenClass)
  {
  case XfmTokInteger:
  case XfmTokReal:
  {
    XfmExprNode* node = NewNode(t.tokenClass == XfmTokInteger ? XfmNodeInteger : XfmNodeReal, t.line);
    // The scanner fills both values for either class, so a constant 7 carries 7 and 7.0.
    node->integerValue = t.integerValue;
    node->realValue = t.realValue;
    node->type = t.tokenClass == XfmTokInteger ? XfmTypeInteger : XfmTypeReal;
    return node;
  }
  case XfmTokString:
  {
    XfmExprNode* node = NewNode(XfmNodeString, t.line);
    // An index into the current function's string pool, or into the global one outside a function;
    // it means nothing without knowing which.
    node->number = t.stringNumber;
    node->name = t.text;
    node->type = XfmTypeString;
    return node;
  }
  case XfmTokLeftParen:
  {
    // A comma is no operator inside parentheses, so (a, b) reports a missing parenthesis. The
    // inner node is returned without a wrapper, which is why (x) = 1 is still an assignment to x.
    XfmExprNode* inner = ParseAssignment();
    if (!inner)
      return nullptr;
    XfmToken close = XfmScanToken();
    if (close.tokenClass != XfmTokRightParen)
    {
      PushBack(close);
      ExpressionError(close.line, "Missing right parenthesis");
      return nullptr;
    }
    return inner;
  }
  case XfmTokName:
  {
    // The next token decides, not the symbol tables: f (1) is a call even if a variable f exists.
    XfmToken next = PeekToken();
    return next.tokenClass == XfmTokLeftParen ? ParseCall(t) : ParseVariable(t);
  }
  default:
    PushBack(t);
    ExpressionError(t.line, "Syntax error");
    return nullptr;
  }
}

XfmExprNode* XfmCompilerState::ParseVariable(const XfmToken& name)
{
  XfmVariableSymbol* v = FindVariable(name.text, true);
  if (!v)
  {
    // Declared once, so that later uses do not repeat the message.
    ErrorAt(name.line, "Undefined variable name: %s", name.text.c_str());
    v = DeclareVariable(name.text, XfmTypeInteger);
  }
  v->flags |= XfmSymbolReferenced;
  XfmExprNode* node = NewNode(XfmNodeVariable, name.line);
  node->variable = v;
  node->type = v->type;
  if (v->dimensionCount == 0)
    return node;
  XfmToken open = XfmScanToken();
  if (open.tokenClass != XfmTokLeftBracket)
  {
    PushBack(open);
    return node; // a whole array: only an argument may be one
  }
  for (;;)
  {
    XfmExprNode* subscript = ParseAssignment();
    if (!subscript || !RequireValue(subscript))
      return nullptr;
    node->subscripts.push_back(subscript);
    XfmToken t = XfmScanToken();
    // A third subscript is not continued: in a[1,2,3] the second comma ends up in the
    // missing-bracket message.
    if (t.tokenClass == XfmTokComma && node->subscripts.size() < 2)
      continue;
    if (t.tokenClass != XfmTokRightBracket)
    {
      PushBack(t);
      ExpressionError(t.line, "Missing right bracket for subscript");
      return nullptr;
    }
    break;
  }
  if (v->dimensionCount == 1 && node->subscripts.size() == 2)
  {
    // ExpressionError takes no format arguments, so the message goes out directly and the flag is
    // set by hand.
    ErrorAt(name.line, "Array variable should have only single subscript: %s", v->name);
    expressionError = true;
    return nullptr;
  }
  if (v->dimensionCount == 2 && node->subscripts.size() == 1)
  {
    ErrorAt(name.line, "Array variable should have two subscripts: %s", v->name);
    expressionError = true;
    return nullptr;
  }
  return node;
}

bool XfmCompilerState::ParseArguments(XfmExprNode* call)
{
  XfmToken t = XfmScanToken(); // the '('
  t = XfmScanToken();
  if (t.tokenClass == XfmTokRightParen)
    return true;
  PushBack(t);
  for (;;)
  {
    XfmExprNode* argument = ParseAssignment();
    if (!argument || !RequireValue(argument))
      return false;
    if (call->arguments.size() >= (size_t)MaxArguments)
    {
      ExpressionError(argument->line, "Expression is too complex");
      return false;
    }
    call->arguments.push_back(argument);
    t = XfmScanToken();
    // A comma promises another argument, so f(a,) fails in ParsePrimary, while an empty list f()
    // was accepted above.
    if (t.tokenClass == XfmTokComma)
      continue;
    if (t.tokenClass == XfmTokRightParen)
      return true;
    PushBack(t);
    // An operator that could continue the previous argument has already been consumed: f(a "x")
    // has two arguments, but f(a -1) has one, a subtraction.
    if (StartsExpression(t.tokenClass))
      continue; // a missing comma between two arguments is accepted
    ExpressionError(t.line, "Missing right parenthesis");
    return false;
  }
}

XfmExprNode* XfmCompilerState::ParseCall(const XfmToken& name)
{
  // Builtins are looked up first, so a call cannot reach another function whose name matches one.
  const XfmBuiltin* builtin = XfmFindBuiltin(name.text.c_str());
  XfmExprNode* node = NewNode(builtin ? XfmNodeBuiltin : XfmNodeCall, name.line);
  node->name = name.text;
  if (!ParseArguments(node))
    return nullptr;
  // For THREADSTART the first argument names the function, so three arguments are recorded as a
  // call with two.
  int count = (int)node->arguments.size();
  if (builtin)
  {
    node->number = builtin->id;
    node->type = builtin->resultType;
    node->name = Upper(name.text);
    if (!CheckBuiltinArguments(node, builtin))
      return nullptr;
    // A thread's function, named by a literal, counts as called.
    if (strcmp(builtin->name, "THREADSTART") == 0 && count > 0 && node->arguments[0]->kind == XfmNodeString)
      AddCallReference(node->arguments[0]->name, count - 1);
    return node;
  }
  // A call to anything but a builtin outside a function ends the whole compilation: with aborted
  // set, NextChar reports the end of the text as soon as another line is needed.
  if (!function)
  {
    aborted = true;
    expressionError = true;
    return nullptr;
  }
  XfmFunctionSymbol* callee = FindFunction(name.text);
  // The callee's type is used once bit 2 or 4 is set. Until then the call is void, so x = f(1) is
  // refused by RequireValue, though f(1) by itself parses.
  node->type = callee && (callee->flags & 6) ? callee->type : XfmTypeVoid;
  if (callee)
  {
    callee->flags |= 1;
    // Bit 2 enables the comparison with prototypeCount, unless that is negative, and bit 4 the one
    // with parameterCount. A mismatch is reported but the node is still built, so parsing goes on.
    bool wrong = ((callee->flags & 2) && callee->prototypeCount >= 0 && count != callee->prototypeCount) ||
                 ((callee->flags & 4) && count != callee->parameterCount);
    if (wrong)
      ErrorAt(name.line, "Incorrect number of arguments for function: %s", Upper(name.text).c_str());
  }
  AddCallReference(name.text, count);
  node->number = CalleeIndex(name.text);
  node->name = Upper(name.text);
  for (XfmExprNode* argument : node->arguments)
  {
    // For an array a and a scalar x, f(a, x, x + 1) records array, reference and 0. The two lists
    // run parallel to arguments and must stay the same length.
    int bits = IsWholeArray(argument) ? XfmArgArray : IsStorable(argument) ? XfmArgReference : 0;
    node->argumentFlags.push_back(bits);
    node->argumentTypes.push_back(argument->type);
  }
  return node;
}

bool XfmCompilerState::CheckBuiltinArguments(XfmExprNode* call, const XfmBuiltin* builtin)
{
  int count = (int)call->arguments.size();
  std::string lower = Lower(builtin->name);
  char text[200];
  // The exact count is tested first so that fixed-size builtins get the plainer message. A maxArgs
  // of 99 switches the upper limit off.
  if (builtin->minArgs == builtin->maxArgs && count != builtin->minArgs)
    snprintf(text, sizeof text, "Function requires %d arguments: %s()", builtin->minArgs, lower.c_str());
  else if (count < builtin->minArgs)
    snprintf(text, sizeof text, "Function requires at least %d arguments: %s()", builtin->minArgs, lower.c_str());
  else if (builtin->maxArgs != 99 && count > builtin->maxArgs)
    snprintf(text, sizeof text, "Too many arguments for function %s()", lower.c_str());
  else
    text[0] = 0;
  if (text[0])
  {
    ExpressionError(call->line, text);
    return false;
  }
  const char* letters = builtin->letters ? builtin->letters : "";
  int known = (int)strlen(letters);
  bool star = false;
  for (int k = 0; k < count; k++)
  {
    XfmExprNode* argument = call->arguments[k];
    // Letters describe arguments by position and the last one repeats: "rs" with four arguments
    // reads r, s, s, s. Without letters each argument is treated as 'a', a scalar of its own type.
    char letter = known == 0 ? 'a' : letters[k < known ? k : known - 1];
    if (star || letter == '*')
    {
      // A star also covers the arguments after it, whatever letters follow.
      star = true;
      letter = '*';
    }
    else if (k >= known)
    {
      // Further arguments keep the last letter's type and output mark, never its array form.
      switch (letter)
      {
      case 'e': letter = 'r'; break;
      case 'n': letter = 'i'; break;
      case 't': letter = 's'; break;
      case 'l': letter = 'a'; break;
      case 'T': letter = 'S'; break;
      }
    }
    bool whole = IsWholeArray(argument);
    int type = argument->type;
    int bits = 0;
    char lowerLetter = (char)tolower((unsigned char)letter);
    // An upper-case letter marks an argument the builtin writes to; its lower-case form still
    // gives the type.
    bool output = letter != '*' && isupper((unsigned char)letter);
    bool arrayLetter = lowerLetter == 'e' || lowerLetter == 'n' || lowerLetter == 't' || lowerLetter == 'l';
    if (letter == '*')
    {
      // A star accepts arrays, variables and expressions alike; the extra bits record which it
      // got.
      bits = XfmArgAnyType;
      if (whole)
        bits |= XfmArgArray;
      else if (argument->kind == XfmNodeVariable)
        bits |= XfmArgReference;
    }
    else if (arrayLetter)
    {
      if (!whole)
      {
        ExpressionError(argument->line, "Scalar value used where array variable required");
        return false;
      }
      bits = XfmArgArray | (output ? XfmArgReference : 0);
    }
    else
    {
      if (whole)
      {
        ExpressionError(argument->line, "Improper use of array as function argument");
        return false;
      }
      if (output)
      {
        if (!IsStorable(argument))
        {
          snprintf(text, sizeof text, "Argument %d must be a variable not an expression", k + 1);
          ExpressionError(argument->line, text);
          return false;
        }
        bits = XfmArgReference;
      }
    }
    // Records the type the builtin expects, not the one the argument has: an integer passed for
    // 's' is listed as a string.
    switch (lowerLetter)
    {
    case 'r': case 'e': type = XfmTypeReal; break;
    case 'i': case 'n': type = XfmTypeInteger; break;
    case 's': case 't': type = XfmTypeString; break;
    default: break; // a, l, * pass the argument's own type
    }
    // A refusal partway leaves these lists short, which does no harm because ParseCall then drops
    // the node.
    call->argumentTypes.push_back(type);
    call->argumentFlags.push_back(bits);
  }
  return true;
}
