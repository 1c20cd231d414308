// Expressions: parsing, constant folding and evaluation.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/TextFunctions.h"
#include "nlsq/language/LanguageFunctions.h"
#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
namespace
{
// Turns tokens into an expression tree, folds its constant parts, and later computes the tree's
// value. ParseExpression starts a descent with one method per precedence level, down to
// ParsePrimary; a level reads one token ahead and pushes it back if it is not its own. A null node
// means failure, expressionError silences follow-up messages and expressionDepth bounds nesting,
// so both are reset before each descent. FoldConstants then shrinks the finished tree, and
// Evaluate walks what is left, using ElementAddress for array elements and for targets to write.
// The program's nodes list owns the nodes; children are raw pointers.
const int MaxExpressionDepth = 200; // nesting that still fits the stack
// Size of the argument array in FoldConstants. PRINTF and RETURN, which may take any number of
// arguments, are not folded, so the calls that are folded stay far below it.
const int MaxArguments = 30;

// Decides what ParseAssignment accepts as an assignment. Evaluate handles SlashAssign in its
// default branch, so an operator added here without a case there would divide.
bool IsAssignOp(int t)
{
  return t == TokenType::Assign || t == TokenType::PlusAssign || t == TokenType::MinusAssign ||
         t == TokenType::StarAssign || t == TokenType::SlashAssign;
}

// The binary operator levels, loosest first.
const int binaryLevels[][4] = {
    {TokenType::OrOr, 0, 0, 0},
    {TokenType::AndAnd, 0, 0, 0},
    {TokenType::EqualEqual, TokenType::NotEqual, 0, 0},
    {TokenType::Less, TokenType::LessEqual, TokenType::Greater, TokenType::GreaterEqual},
    {TokenType::Plus, TokenType::Minus, 0, 0},
    {TokenType::Star, TokenType::Slash, TokenType::Percent, 0},
};
// Must equal the number of rows in binaryLevels: ParseBinary hands over to ParsePower at this
// level, and a smaller count would leave the tightest operators unparsed.
const int LevelCount = 6;

// The number by which the debug trace names an operator node: the
// language's own table of expression node types.
int TracedNodeType(const WeskoExprNode* node)
{
  const bool plusPlus = node->op == TokenType::PlusPlus;
  // The node type is examined before the operator because one token can mean two things: -x and a
  // - b both carry Minus, yet trace as 14 and 6.
  switch (node->type)
  {
  case NodeType::Unary: return node->op == TokenType::Minus ? 14 : 24;
  case NodeType::Comma: return 11;
  case NodeType::Conditional: return 38;
  case NodeType::PreIncrement: return plusPlus ? 30 : 31;
  case NodeType::PostIncrement: return plusPlus ? 32 : 33;
  default: break;
  }
  switch (node->op)
  {
  case TokenType::Plus: return 5;
  case TokenType::Minus: return 6;
  case TokenType::Star: return 7;
  case TokenType::Slash: return 8;
  case TokenType::Percent: return 9;
  case TokenType::Power: return 10;
  case TokenType::Less: return 16;
  case TokenType::LessEqual: return 17;
  case TokenType::Greater: return 18;
  case TokenType::GreaterEqual: return 19;
  case TokenType::EqualEqual: return 20;
  case TokenType::NotEqual: return 21;
  case TokenType::AndAnd: return 22;
  case TokenType::OrOr: return 23;
  case TokenType::Assign: return 25;
  case TokenType::PlusAssign: return 26;
  case TokenType::StarAssign: return 27;
  case TokenType::SlashAssign: return 28;
  case TokenType::MinusAssign: return 29;
  default: return 0;
  }
}

// Serves both folding and evaluation, so a constant power and a computed one agree. When
// *negativeBase is set the result is 0, and the caller words its own compile-time or run-time
// message.
double Power(double x, double y, bool* negativeBase)
{
  *negativeBase = false;
  // Tested before the exponent, so a zero base gives 0 whatever the exponent: 0^0 is 0, and 0^-1
  // does not reach the division 1 / x below.
  if (x == 0)
    return 0;
  if (y == 0)
    return 1;
  if (y == 1) return x;
  if (y == -1) return 1 / x;
  if (y == 2) return x * x;
  if (y == -2) return 1 / (x * x);
  if (y == 3) return x * x * x;
  if (y == -3) return 1 / (x * x * x);
  // Whole exponents from 4 to 100 are multiplied out, which also lets a negative base through: for
  // (-2)^5 the loop runs 4 times from r = -2 and ends at -32.
  if (y >= 4 && y <= 100 && y == std::floor(y))
  {
    double r = x;
    for (int i = 1; i < static_cast<int>(y); i++)
      r *= x;
    return r;
  }
  // std::pow has no real result for a negative base with a fractional exponent. Whole exponents
  // not covered above are refused as well, for example (-2)^-4.
  if (x < 0)
  {
    *negativeBase = true;
    return 0;
  }
  return std::pow(x, y);
}
} // namespace

// Each node is allocated separately, so the returned pointer stays valid while the nodes vector
// grows. Nodes of a failed parse, or replaced by folding, stay in the vector and must not be
// deleted by hand.
WeskoExprNode* WeskoProgram::NewNode(int type)
{
  nodes.push_back(std::make_unique<WeskoExprNode>());
  nodes.back()->type = type;
  return nodes.back().get();
}

// Reports only the first message of an expression. A failure deep down returns null through the
// levels above, and these call this again with a vaguer text; for an unclosed inner parenthesis
// the user reads "Missing right parenthesis" and not the "Syntax error" of the levels around it.
void WeskoProgram::ExpressionError(const char* message)
{
  if (!expressionError)
    ReportError(currentLine, "%s", message);
  expressionError = true;
}

// Entry point for one expression. With allowComma false a top-level comma ends the expression and
// is left for the caller. The result is the folded tree, or null after a message.
WeskoExprNode* WeskoProgram::ParseExpression(bool allowComma)
{
  expressionError = false;
  expressionDepth = 0;
  WeskoExprNode* node = allowComma ? ParseComma() : ParseAssignment();
  // A null node without a message arises when no operand starts the expression, since ParsePrimary
  // then returns null silently. That case gets its text here.
  if (expressionError || node == nullptr)
  {
    if (!expressionError)
      ReportError(currentLine, "Invalid expression");
    // The caller skips the statement and counts it; the message is counted.
    errorCount--;
    return nullptr;
  }
  // Folding needs a complete tree, so it waits until here. Errors it finds, such as 1 / 0, go
  // straight to ReportError and do not turn the result into null; a 0 takes the place of the
  // quotient.
  return FoldConstants(node);
}

// Right-recursive: a, b, c becomes a, (b, c), which still evaluates from left to right and yields
// c.
WeskoExprNode* WeskoProgram::ParseComma()
{
  WeskoExprNode* left = ParseAssignment();
  if (left == nullptr)
    return nullptr;
  WeskoToken t = GetToken();
  if (t.type != TokenType::Comma)
  {
    UngetToken(t);
    return left;
  }
  WeskoExprNode* right = ParseComma();
  if (right == nullptr)
  {
    ExpressionError("Syntax error");
    return nullptr;
  }
  WeskoExprNode* node = NewNode(NodeType::Comma);
  node->children = {left, right};
  return node;
}

// Parses the left side as a conditional and asks whether it can be a target only when an
// assignment operator follows. The right side recurses, so a = b = 3 groups as a = (b = 3).
// Parentheses, subscripts and arguments also come back through here, which is why nesting is
// counted at this level.
WeskoExprNode* WeskoProgram::ParseAssignment()
{
  // Some error exits below leave the counter raised. The whole expression has failed by then, and
  // ParseExpression resets it for the next one.
  if (++expressionDepth > MaxExpressionDepth)
  {
    ExpressionError("Expression is nested too deeply");
    return nullptr;
  }
  WeskoExprNode* left = ParseConditional();
  if (left == nullptr)
  {
    expressionDepth--;
    return nullptr;
  }
  WeskoToken t = GetToken();
  if (!IsAssignOp(t.type))
  {
    UngetToken(t);
    expressionDepth--;
    return left;
  }
  // Both node types carry a symbol, which the next two tests rely on. A scalar named constant has
  // already become a Constant node in ParsePrimary, so an assignment to one ends here.
  if (left->type != NodeType::Variable && left->type != NodeType::Element)
  {
    ExpressionError("Invalid syntax");
    return nullptr;
  }
  if (left->symbol->kind == SymbolKind::Input)
  {
    ExpressionError("Input variables may not be assigned values");
    return nullptr;
  }
  if (left->symbol->kind == SymbolKind::Parameter)
  {
    ExpressionError("Parameters may not be assigned values");
    return nullptr;
  }
  WeskoExprNode* right = ParseAssignment();
  if (right == nullptr)
  {
    ExpressionError("Invalid syntax");
    return nullptr;
  }
  WeskoExprNode* node = NewNode(NodeType::Assign);
  node->op = t.type;
  node->children = {left, right};
  expressionDepth--;
  return node;
}

// The branches recurse into this method, so a ? b : c ? d : e groups as a ? b : (c ? d : e). They
// do not pass through ParseAssignment, so an assignment inside a branch needs parentheses.
WeskoExprNode* WeskoProgram::ParseConditional()
{
  WeskoExprNode* condition = ParseBinary(0);
  if (condition == nullptr)
    return nullptr;
  WeskoToken t = GetToken();
  if (t.type != TokenType::Question)
  {
    UngetToken(t);
    return condition;
  }
  WeskoExprNode* yes = ParseConditional();
  WeskoToken colon = GetToken();
  if (yes == nullptr || colon.type != TokenType::Colon)
  {
    ExpressionError("Syntax error");
    return nullptr;
  }
  WeskoExprNode* no = ParseConditional();
  if (no == nullptr)
  {
    ExpressionError("Syntax error");
    return nullptr;
  }
  WeskoExprNode* node = NewNode(NodeType::Conditional);
  node->children = {condition, yes, no};
  return node;
}

// Handles one row of binaryLevels and takes its operands from the next tighter row. The loop makes
// each result the new left operand: 10 - 4 - 3 is (10 - 4) - 3 = 3, while 1 + 2 * 3 finds the
// product one row down and gives 7.
WeskoExprNode* WeskoProgram::ParseBinary(int level)
{
  if (level == LevelCount)
    return ParsePower();
  WeskoExprNode* left = ParseBinary(level + 1);
  if (left == nullptr)
    return nullptr;
  for (;;)
  {
    WeskoToken t = GetToken();
    bool matches = false;
    // Rows are padded with 0, and the extra test keeps a token type of 0 from matching the
    // padding.
    for (int op : binaryLevels[level])
      matches = matches || (op != 0 && op == t.type);
    if (!matches)
    {
      UngetToken(t);
      return left;
    }
    WeskoExprNode* right = ParseBinary(level + 1);
    if (right == nullptr)
    {
      ExpressionError("Syntax error");
      return nullptr;
    }
    WeskoExprNode* node = NewNode(NodeType::Binary);
    node->op = t.type;
    node->children = {left, right};
    left = node;
  }
}

// Right-associative through its own recursion: 2^3^2 is 2^(3^2) = 2^9 = 512. Such a chain does not
// pass through ParseAssignment, so each ^ adds to expressionDepth here.
WeskoExprNode* WeskoProgram::ParsePower()
{
  WeskoExprNode* base = ParseIncrement();
  if (base == nullptr)
    return nullptr;
  WeskoToken t = GetToken();
  if (t.type != TokenType::Power)
  {
    UngetToken(t);
    return base;
  }
  if (++expressionDepth > MaxExpressionDepth)
  {
    ExpressionError("Expression is nested too deeply");
    return nullptr;
  }
  WeskoExprNode* exponent = ParsePower();
  expressionDepth--;
  if (exponent == nullptr)
  {
    ExpressionError("Syntax error");
    return nullptr;
  }
  WeskoExprNode* node = NewNode(NodeType::Binary);
  node->op = TokenType::Power;
  node->children = {base, exponent};
  return node;
}

// Takes ++ or -- before or after one variable or element. The postfix form is looked for after
// ParseUnary, so in -x++ its operand is the negation and the operator is refused.
WeskoExprNode* WeskoProgram::ParseIncrement()
{
  WeskoToken t = GetToken();
  if (t.type == TokenType::PlusPlus || t.type == TokenType::MinusMinus)
  {
    WeskoExprNode* operand = ParsePrimary();
    // Allows the same targets as an assignment: input variables and parameters are read-only.
    if (operand == nullptr ||
        (operand->type != NodeType::Variable && operand->type != NodeType::Element) ||
        operand->symbol->kind == SymbolKind::Input || operand->symbol->kind == SymbolKind::Parameter)
    {
      ExpressionError(t.type == TokenType::PlusPlus ? "Invalid use of ++ operator"
                                                    : "Invalid use of -- operator");
      return nullptr;
    }
    WeskoExprNode* node = NewNode(NodeType::PreIncrement);
    node->op = t.type;
    node->children = {operand};
    return node;
  }
  UngetToken(t);
  WeskoExprNode* operand = ParseUnary();
  if (operand == nullptr)
    return nullptr;
  t = GetToken();
  if (t.type == TokenType::PlusPlus || t.type == TokenType::MinusMinus)
  {
    if ((operand->type != NodeType::Variable && operand->type != NodeType::Element) ||
        operand->symbol->kind == SymbolKind::Input || operand->symbol->kind == SymbolKind::Parameter)
    {
      ExpressionError(t.type == TokenType::PlusPlus ? "Invalid use of ++ operator"
                                                    : "Invalid use of -- operator");
      return nullptr;
    }
    WeskoExprNode* node = NewNode(NodeType::PostIncrement);
    node->op = t.type;
    node->children = {operand};
    return node;
  }
  UngetToken(t);
  return operand;
}

// Unary operators bind tighter than '^': -x^2 is (-x)^2.
WeskoExprNode* WeskoProgram::ParseUnary()
{
  WeskoToken t = GetToken();
  if (t.type == TokenType::Plus || t.type == TokenType::Minus || t.type == TokenType::Not)
  {
    // A run of signs such as - - - x recurses in this method alone, so it is counted separately to
    // protect the stack.
    if (++expressionDepth > MaxExpressionDepth)
    {
      ExpressionError("Expression is nested too deeply");
      return nullptr;
    }
    WeskoExprNode* operand = ParseUnary();
    expressionDepth--;
    if (operand == nullptr)
    {
      ExpressionError("Syntax error");
      return nullptr;
    }
    // Unary plus builds no node: it changes no value, and so it produces no trace line either.
    if (t.type == TokenType::Plus)
      return operand;
    WeskoExprNode* node = NewNode(NodeType::Unary);
    node->op = t.type;
    node->children = {operand};
    return node;
  }
  UngetToken(t);
  return ParsePrimary();
}

// A null result with the token pushed back and no message means that no operand starts here; a
// caller that needed one reports the error.
WeskoExprNode* WeskoProgram::ParsePrimary()
{
  WeskoToken t = GetToken();
  if (t.type == TokenType::Number)
  {
    WeskoExprNode* node = NewNode(NodeType::Constant);
    node->value = t.value;
    return node;
  }
  if (t.type == TokenType::LeftParen)
  {
    // Parentheses reopen the whole grammar, comma operator included, and add no node of their own:
    // MAX((a, b), c) has two arguments.
    WeskoExprNode* inner = ParseComma();
    if (inner == nullptr)
    {
      ExpressionError("Syntax error");
      return nullptr;
    }
    WeskoToken close = GetToken();
    if (close.type != TokenType::RightParen)
    {
      ExpressionError("Missing right parenthesis");
      return nullptr;
    }
    return inner;
  }
  if (t.type != TokenType::Identifier)
  {
    UngetToken(t);
    return nullptr;
  }
  // A second token tells a call or a subscript from a plain name. In the other cases it is pushed
  // back, so no more than one token is pending.
  WeskoToken next = GetToken();
  if (next.type == TokenType::LeftParen)
    return ParseCall(t);
  // Checked before the symbol lookup, so PI in any letter case is the number and not a variable of
  // that name.
  if (strcasecmp(t.text.c_str(), "PI") == 0)
  {
    UngetToken(next);
    WeskoExprNode* node = NewNode(NodeType::Constant);
    node->value = 3.141592653589793;
    return node;
  }
  WeskoSymbol* s = FindVariable(t.text, t.line);
  // The value 1 marks any mention of the symbol, assignment targets included; 2 is added for
  // mentions made while inModel is set.
  s->flags |= 1;
  if (inModel)
    s->flags |= 2;
  // Putting the value in place of a scalar constant makes it foldable: with k = 4, k * 2 becomes
  // 8.
  if (s->kind == SymbolKind::Constant && s->dims == 0)
  {
    UngetToken(next);
    WeskoExprNode* node = NewNode(NodeType::Constant);
    node->value = s->initial;
    return node;
  }
  if (next.type != TokenType::LeftBracket)
  {
    UngetToken(next);
    if (s->dims > 0)
    {
      // This message carries its own line end, so a blank line follows it.
      ExpressionError(("Array variable does not have a subscript: " + s->name + "\n").c_str());
      return nullptr;
    }
    WeskoExprNode* node = NewNode(NodeType::Variable);
    node->symbol = s;
    return node;
  }
  WeskoExprNode* node = NewNode(NodeType::Element);
  node->symbol = s;
  for (;;)
  {
    // Subscripts are parsed without the comma operator, so commas here separate dimensions: m[1,
    // 2] has two subscripts.
    WeskoExprNode* index = ParseAssignment();
    if (index == nullptr)
    {
      ExpressionError("Syntax error");
      return nullptr;
    }
    node->children.push_back(index);
    WeskoToken sep = GetToken();
    if (sep.type == TokenType::Comma)
      continue;
    if (sep.type != TokenType::RightBracket)
    {
      ExpressionError("Missing right bracket for subscript");
      return nullptr;
    }
    break;
  }
  // The count must match exactly, so that ElementAddress finds one child per dimension. A scalar
  // with a subscript has dims 0 and fails here too.
  int count = static_cast<int>(node->children.size());
  if (s->dims == 0 || count != s->dims)
  {
    char message[200];
    if (s->dims <= 1)
      snprintf(message, sizeof message, "Array variable should have only single subscript: %s",
               s->name.c_str());
    else
      snprintf(message, sizeof message, "Array variable should have %d subscripts: %s", s->dims,
               s->name.c_str());
    ExpressionError(message);
    return nullptr;
  }
  return node;
}

namespace
{
// Functions the interpreter computes from the program's state: never folded.
bool ComputedByInterpreter(int code)
{
  // FoldConstants leaves calls with these codes in the tree even if their arguments are all
  // constant, so RANDOM or PRINTF runs at each evaluation and not once during parsing.
  switch (code)
  {
  case FunctionCode::Random:
  case FunctionCode::Printf:
  case FunctionCode::Return:
  case FunctionCode::Integral:
  case FunctionCode::ArraySize:
  case FunctionCode::VarMean:
  case FunctionCode::VarStdDev:
  case FunctionCode::VarMin:
  case FunctionCode::VarMax: return true;
  default: return false;
  }
}
} // namespace

// Called once the name and its left parenthesis have been read. The name is put in capitals
// because the function table holds capitals. Counts are checked here so that the code computing a
// function can index its arguments directly.
WeskoExprNode* WeskoProgram::ParseCall(const WeskoToken& name)
{
  std::string upper = name.text;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const WeskoFunctionEntry* entry = FindFunction(upper);
  if (entry == nullptr)
  {
    ExpressionError(("Unrecognized function name: " + upper).c_str());
    return nullptr;
  }
  WeskoExprNode* node = NewNode(NodeType::Call);
  node->function = entry->code;
  for (;;)
  {
    WeskoToken t = GetToken();
    if (t.type == TokenType::RightParen)
      break;
    // Commas only move the loop on; the count tested below comes from the arguments collected.
    if (t.type == TokenType::Comma)
      continue;
    if (t.type == TokenType::String)
    {
      if (!entry->strings)
      {
        ExpressionError("Invalid argument to function");
        return nullptr;
      }
      // A string argument is a constant 0 that carries its text.
      WeskoExprNode* text = NewNode(NodeType::Constant);
      text->op = TokenType::String;
      text->text = t.text;
      node->children.push_back(text);
      continue;
    }
    UngetToken(t);
    WeskoExprNode* argument = ParseAssignment();
    // Also reached when the closing parenthesis is absent, as no operand can start where the
    // expression ends; hence the wording.
    if (argument == nullptr)
    {
      ExpressionError("Missing right parenthesis");
      return nullptr;
    }
    node->children.push_back(argument);
  }
  const int count = static_cast<int>(node->children.size());
  char message[200];
  const int code = entry->code;
  // Kept apart from the general count test because the table gives INTEGRAL 4 arguments while 5
  // are allowed too.
  if (code == FunctionCode::Integral)
  {
    if (count != 4 && count != 5)
    {
      ExpressionError("Integral function requires 4 or 5 arguments");
      return nullptr;
    }
    WeskoExprNode* first = node->children[0];
    // Testing the node type first keeps symbol from being read on a node that has none, such as
    // the Constant of a literal.
    if (first->type != NodeType::Variable || first->symbol->kind != SymbolKind::Work)
    {
      ExpressionError("First argument to Integral function must be a work variable");
      return nullptr;
    }
  }
  else if (code >= FunctionCode::VarMean && code <= FunctionCode::VarMax)
  {
    static const char* const names[] = {"VARMEAN", "VARSTDDEV", "VARMIN", "VARMAX"};
    // The index works only while these codes stay consecutive and in the order of names: with
    // VARMEAN at 89, VARMIN at 91 picks names[2].
    const char* shown = names[code - FunctionCode::VarMean];
    if (count != 1)
    {
      snprintf(message, sizeof message, "%s function must have 1 argument",
               code == FunctionCode::VarMean ? "MEAN" : shown);
      ExpressionError(message);
      return nullptr;
    }
    WeskoExprNode* first = node->children[0];
    if (first->type != NodeType::Variable || first->symbol->kind != SymbolKind::Input)
    {
      snprintf(message, sizeof message, "Argument to %s function must be an input variable", shown);
      ExpressionError(message);
      return nullptr;
    }
  }
  else if (entry->args >= 0 && count != entry->args)
  {
    // Not reached for a negative args, which stands for any count, as with PRINTF and RETURN.
    snprintf(message, sizeof message, "%s function must have %d arguments", upper.c_str(), entry->args);
    ExpressionError(message);
    return nullptr;
  }
  // The format itself is not a value, hence count - 1 below: PRINTF("%g %g", x) has 2 conversions
  // for 1 value and is refused.
  if (code == FunctionCode::Printf && count > 0 && node->children[0]->op == TokenType::String)
  {
    int conversions = CountFloatingConversions(node->children[0]->text);
    if (conversions < 0)
    {
      ExpressionError("Invalid format for PRINTF function");
      return nullptr;
    }
    // Every conversion takes one value: with fewer values the formatting
    // read past them; the interpreter passes ten at most.
    if (conversions != count - 1 || conversions > 10)
    {
      snprintf(message, sizeof message,
               "The PRINTF format has %d conversions for %d values (at most 10 values)", conversions, count - 1);
      ExpressionError(message);
      return nullptr;
    }
  }
  return node;
}

// Bottom-up folding of operators and calls whose operands are constants.
WeskoExprNode* WeskoProgram::FoldConstants(WeskoExprNode* node)
{
  // Children come first and are replaced in place through the reference, so a folded child counts
  // as a constant for its parent: 1 + 2 + x becomes 3 + x. x + 1 + 2 stays as it is, since it
  // groups as (x + 1) + 2.
  for (WeskoExprNode*& child : node->children)
    child = FoldConstants(child);
  // These nodes read or write storage at run time and must stay, though what lies below them has
  // been folded: a[1 + 1] is kept as a[2]. Nodes without children are leaves or calls without
  // arguments.
  if (node->type == NodeType::Element || node->type == NodeType::Assign ||
      node->type == NodeType::PreIncrement || node->type == NodeType::PostIncrement ||
      node->children.empty())
    return node;
  if (node->type == NodeType::Call && ComputedByInterpreter(node->function))
    return node;
  for (WeskoExprNode* child : node->children)
    if (child->type != NodeType::Constant)
      return node;
  double a[MaxArguments];
  int n = 0;
  for (WeskoExprNode* child : node->children)
    if (n < MaxArguments)
      a[n++] = child->value;
  double value = 0;
  if (node->type == NodeType::Call)
  {
    // A failing function still folds: its error is reported now, in the compile-time wording, and
    // the returned value takes the place of the call.
    std::string error;
    value = ComputeFunction(node->function, a, n, &error);
    if (!error.empty())
      ReportError(currentLine, "%s", CompileTimeMessage(node->function, a, error).c_str());
  }
  else if (node->type == NodeType::Unary)
    value = node->op == TokenType::Minus ? -a[0] : (a[0] == 0 ? 1 : 0);
  else if (node->type == NodeType::Conditional)
    value = a[0] != 0 ? a[1] : a[2];
  else if (node->type == NodeType::Comma)
    value = a[1];
  else
  {
    switch (node->op)
    {
    case TokenType::Plus: value = a[0] + a[1]; break;
    case TokenType::Minus: value = a[0] - a[1]; break;
    case TokenType::Star: value = a[0] * a[1]; break;
    case TokenType::Slash:
    case TokenType::Percent:
      if (a[1] == 0)
      {
        ReportError(currentLine, "Division by zero");
        value = 0;
      }
      else
        value = node->op == TokenType::Slash ? a[0] / a[1] : std::fmod(a[0], a[1]);
      break;
    case TokenType::Power:
    {
      bool negative = false;
      value = Power(a[0], a[1], &negative);
      if (negative)
        ReportError(currentLine, "Raising negative value (%lG) to power (%lG)", a[0], a[1]);
      break;
    }
    // Comparisons and logical operators give 1 or 0, so 2 < 3 folds to 1 and can go on as a number
    // in its parent.
    case TokenType::Less: value = a[0] < a[1]; break;
    case TokenType::LessEqual: value = a[0] <= a[1]; break;
    case TokenType::Greater: value = a[0] > a[1]; break;
    case TokenType::GreaterEqual: value = a[0] >= a[1]; break;
    case TokenType::EqualEqual: value = a[0] == a[1]; break;
    case TokenType::NotEqual: value = a[0] != a[1]; break;
    case TokenType::AndAnd: value = a[0] != 0 && a[1] != 0; break;
    case TokenType::OrOr: value = a[0] != 0 || a[1] != 0; break;
    default: return node;
    }
  }
  WeskoExprNode* constant = NewNode(NodeType::Constant);
  constant->value = value;
  return constant;
}

// Finds where a variable or element is stored, for reading and for writing alike. It evaluates the
// subscripts, which may have side effects, so call it once per access.
double* WeskoProgram::ElementAddress(WeskoExprNode* node)
{
  WeskoSymbol* s = node->symbol;
  if (node->type == NodeType::Variable)
    return &s->value;
  if (node->type != NodeType::Element || s == nullptr)
  {
    // The parser builds no other target; should one appear, nothing of the
    // program is overwritten.
    RuntimeError("Invalid token type for lvalue");
    // Cleared each time, so that a value written through an earlier stray target is not read back.
    discardedTarget = 0;
    return &discardedTarget;
  }
  static const char* names[3] = {"First", "Second", "Third"};
  int index[3] = {0, 0, 0};
  for (int d = 0; d < s->dims && d < static_cast<int>(node->children.size()); d++)
  {
    double v = Evaluate(node->children[d]);
    // Range-check the value before converting it: a huge subscript must not
    // overflow the conversion.
    if (!(v > -1 && v < s->size[d]))
    {
      // The clamp serves the message only: 5e12 is shown as 2000000000, because the cast could
      // overflow where long has 32 bits.
      long shown = v > 2e9 ? 2000000000L : v < -2e9 ? -2000000000L : static_cast<long>(v);
      if (s->dims == 1)
        RuntimeError("Subscript value of %ld is invalid for %s", shown, s->name.c_str());
      else
        RuntimeError("%s subscript value of %ld is invalid for %s", names[d], shown,
                     s->name.c_str());
      v = 0;
    }
    // The cast drops the fraction, so anything above -1 and below the size is a valid subscript:
    // -0.5 becomes 0 and 9.9 becomes 9.
    index[d] = static_cast<int>(v);
  }
  // The last subscript runs fastest: with sizes 2, 3 and 4, element [1, 2, 3] lies at (1 * 3 + 2)
  // * 4 + 3 = 23. One and two dimensions are worked out again below, so that the sizes of absent
  // dimensions play no part.
  size_t offset = (static_cast<size_t>(index[0]) * s->size[1] + index[1]) * s->size[2] + index[2];
  if (s->dims == 1)
    offset = index[0];
  else if (s->dims == 2)
    offset = static_cast<size_t>(index[0]) * s->size[1] + index[1];
  return &s->elements[offset];
}

void WeskoProgram::TraceOperator(const WeskoExprNode* node)
{
  if (debugTrace)
    DebugTrace("Operator = %d", TracedNodeType(node));
}

// Operands first, left then right (an assignment's target is not an
// operand; an increment's target subscripts are found before its trace
// line), then the operator's trace line, then the operator.
double WeskoProgram::Evaluate(WeskoExprNode* node)
{
  switch (node->type)
  {
  case NodeType::Constant: return node->value;
  case NodeType::Variable: return node->symbol->value;
  case NodeType::Element: return *ElementAddress(node);
  case NodeType::Call: return CallFunction(node);
  case NodeType::Unary:
  {
    double v = Evaluate(node->children[0]);
    TraceOperator(node);
    return node->op == TokenType::Minus ? -v : (v == 0 ? 1 : 0);
  }
  case NodeType::Comma:
  {
    // The left value is dropped; the operand is evaluated for its side effects.
    Evaluate(node->children[0]);
    double right = Evaluate(node->children[1]);
    TraceOperator(node);
    return right;
  }
  case NodeType::Conditional:
  {
    // No short-circuit: every operand is evaluated with its side effects.
    double c = Evaluate(node->children[0]);
    double yes = Evaluate(node->children[1]);
    double no = Evaluate(node->children[2]);
    TraceOperator(node);
    return c != 0 ? yes : no;
  }
  case NodeType::Assign:
  {
    // The right side runs before the target's subscripts: with i = 2, a[i] = i++ stores 2 in a[3].
    double right = Evaluate(node->children[1]);
    TraceOperator(node);
    double* target = ElementAddress(node->children[0]);
    switch (node->op)
    {
    case TokenType::Assign: *target = right; break;
    case TokenType::PlusAssign: *target += right; break;
    case TokenType::MinusAssign: *target -= right; break;
    case TokenType::StarAssign: *target *= right; break;
    default:
      // With a zero divisor the target keeps its old value and the assignment itself yields 0.
      if (right == 0)
      {
        RuntimeError("Attempted division by zero");
        return 0;
      }
      *target /= right;
      break;
    }
    return *target;
  }
  case NodeType::PreIncrement:
  case NodeType::PostIncrement:
  {
    // One address serves both the read and the write, so a[i++]++ advances i only once. With x at
    // 5, x++ and ++x both store 6 but return 5 and 6.
    double* target = ElementAddress(node->children[0]);
    TraceOperator(node);
    double old = *target;
    *target += node->op == TokenType::PlusPlus ? 1 : -1;
    return node->type == NodeType::PreIncrement ? *target : old;
  }
  default: break;
  }
  // Binary operators are left. Both operands are evaluated before the switch, so && and || do not
  // short-circuit either: n != 0 && 10 / n still divides when n is 0, and reports it.
  double a = Evaluate(node->children[0]);
  double b = Evaluate(node->children[1]);
  TraceOperator(node);
  switch (node->op)
  {
  case TokenType::Plus: return a + b;
  case TokenType::Minus: return a - b;
  case TokenType::Star: return a * b;
  case TokenType::Slash:
    // Tested before the divisor, so 0 / 0 gives 0 here without a message.
    if (a == 0)
      return 0;
    if (b == 0)
    {
      RuntimeError("Attempted division of %lG by zero", a);
      return 0;
    }
    return a / b;
  case TokenType::Percent:
    if (b == 0)
    {
      RuntimeError("Modulo 0 attempted");
      return 0;
    }
    return std::fmod(a, b);
  case TokenType::Power:
  {
    bool negative = false;
    double v = Power(a, b, &negative);
    if (negative)
      RuntimeError("Raising negative value (%lG) to power (%lG)", a, b);
    return v;
  }
  case TokenType::Less: return a < b;
  case TokenType::LessEqual: return a <= b;
  case TokenType::Greater: return a > b;
  case TokenType::GreaterEqual: return a >= b;
  case TokenType::EqualEqual: return a == b;
  case TokenType::NotEqual: return a != b;
  case TokenType::AndAnd: return a != 0 && b != 0;
  case TokenType::OrOr: return a != 0 || b != 0;
  default:
    // The number printed is the one used in the trace, or 0 if TracedNodeType does not know the
    // operator either.
    Printf("op = %d\n", TracedNodeType(node));
    RuntimeError("Invalid item in expression tree");
    return 0;
  }
}
} // namespace WESKOlib
