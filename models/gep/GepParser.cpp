// Tokenizer and recursive-descent parser of typed GEP expressions.
#include "models/gep/GepParser.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "models/gep/GepExpressionText.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepSimplifier.h"
#include "project/VarClass.h"

namespace
{
// Longest word kept; a token's Text has one more byte for the terminator.
const int MaxWord = 60;

enum TokenKind
{
  TOKEN_END,
  TOKEN_WORD,
  TOKEN_NUMBER,
  TOKEN_SYMBOL // operators and punctuation, in Text
};

struct Token
{
  TokenKind Kind;
  char Text[MaxWord + 1];
  double Value;
};

} // namespace

class GepExpressionParser
{
public:
  // The text is not copied and the variable list is filled in place, so both must outlive the
  // parser.
  GepExpressionParser(const char* text, GepParsedVariables* variables)
    : Error(false), Text(text), Position(0), PushedChar(0), HavePushedToken(false),
      Variables(variables)
  {
    Message[0] = 0;
  }

  GepNode* ParseAll()
  {
    GepNode* tree = ParseOr();
    // An error can be set while a tree is still returned, for example by a bad token right after a
    // valid expression, so Error is tested rather than the pointer alone.
    if (Error)
    {
      FreeGepTree(tree, true);
      return nullptr;
    }
    return tree; // tokens after a complete expression are ignored
  }

  // expression [ "," list ]: each comma becomes a node of the expression
  // and the rest of the list, so a list nests to the right.
  GepNode* ParseList()
  {
    GepNode* first = ParseOr();
    // ParseOr may hand back a tree together with an error; it is owned here and has to be
    // released.
    if (!first || Error)
    {
      FreeGepTree(first, true);
      return nullptr;
    }
    Token token;
    NextToken(&token);
    if (!IsSymbol(token, ","))
    {
      PushBack(token);
      if (!Error)
        return first;
      FreeGepTree(first, true); // the token after the list was bad
      return nullptr;
    }
    // The recursion gives the nesting: a, b, c becomes comma(a, comma(b, c)). Each further entry
    // adds one level of recursion.
    GepNode* rest = ParseList();
    if (!rest)
    {
      FreeGepTree(first, true);
      return nullptr;
    }
    GepNode* comma = GetGepNode();
    if (!comma)
    {
      SetError("Unable to allocate sufficient memory space.");
      FreeGepTree(first, true);
      FreeGepTree(rest, true);
      return nullptr;
    }
    comma->Type = GEP_NODE_COMMA;
    comma->ArgCount = 2;
    comma->Args[0] = first;
    comma->Args[1] = rest;
    first->Parent = comma;
    rest->Parent = comma;
    return comma;
  }

  GepNode* ParseListOrExpression(bool list) { return list ? ParseList() : ParseAll(); }

  // Goes on in the same text after an earlier parse: the token that ended
  // it is dropped with the error and its message; so is the token that ends
  // this one.
  GepNode* ParseMore(bool list)
  {
    Error = false;
    Message[0] = 0;
    HavePushedToken = false;
    // Messages and nodes of the earlier parse are not needed here, but Position and the variable
    // list carry over, so a name met again gets the same index.
    GepNode* tree = ParseListOrExpression(list);
    HavePushedToken = false;
    if (Error)
    {
      FreeGepTree(tree, true);
      return nullptr;
    }
    return tree;
  }

  char Message[GepParseMessageSize];
  bool Error;

private:
  const char* Text;
  int Position;
  // Holds one character, with 0 meaning none.
  int PushedChar;
  // One token of lookahead. It is the token read last, so the character position is already just
  // behind it, and PeekChar stays right after a token is taken back.
  Token Pushed;
  bool HavePushedToken;
  bool Parenthesised = false; // the last primary was a parenthesised expression
  GepParsedVariables* Variables;

  // A later error replaces the message of an earlier one. Plain messages go through "%s", so a
  // percent sign in them is not taken as a format.
  void SetError(const char* format, const char* text = nullptr, int code = -1)
  {
    Error = true;
    if (code >= 0)
      snprintf(Message, sizeof Message, format, code, code);
    else if (text)
      snprintf(Message, sizeof Message, format, text);
    else
      snprintf(Message, sizeof Message, "%s", format);
  }

  int ReadChar()
  {
    if (PushedChar)
    {
      int c = PushedChar;
      PushedChar = 0;
      return c;
    }
    // The unsigned conversion keeps bytes above 127 from turning negative, which isalpha and
    // isdigit do not accept. At the terminator Position stays put, so reading again gives 0 again.
    unsigned char c = static_cast<unsigned char>(Text[Position]);
    if (c)
      Position++;
    return c;
  }

  void UnreadChar(int c)
  {
    // The end needs no pushing back, as ReadChar will return it again.
    if (c)
      PushedChar = c;
  }

  int PeekChar()
  {
    int c = ReadChar();
    UnreadChar(c);
    return c;
  }

  void ReadNumber(int c, Token* token)
  {
    token->Kind = TOKEN_NUMBER;
    int next = ReadChar();
    // Hexadecimal whole numbers: 0x1F gives 1 * 16 + 15 = 31. Values above INT32_MAX are refused.
    if (c == '0' && (next == 'x' || next == 'X'))
    {
      int64_t value = 0;
      bool tooLarge = false;
      for (;;)
      {
        int d = ReadChar();
        int digit = isdigit(d) ? d - '0' : (d >= 'a' && d <= 'f') ? d - 'a' + 10
                  : (d >= 'A' && d <= 'F') ? d - 'A' + 10 : -1;
        if (digit < 0)
        {
          UnreadChar(d);
          break;
        }
        value = value * 16 + digit;
        if (value > INT32_MAX)
          tooLarge = true;
      }
      if (tooLarge)
        SetError("Number too large");
      token->Value = tooLarge ? 0 : static_cast<double>(value);
      return;
    }
    // The lookahead goes back and the loop starts with c itself, which may be a digit or the
    // leading point of a number such as .5.
    UnreadChar(next);
    double mantissa = 0;
    int decimals = 0;
    bool point = false;
    for (;; c = ReadChar())
    {
      if (isdigit(c))
      {
        // Digits on both sides of the point gather in one whole mantissa, while decimals counts
        // those after it.
        mantissa = mantissa * 10 + (c - '0');
        if (point)
          decimals++;
      }
      else if (c == '.')
      {
        if (point)
          SetError("Number has two decimal points");
        point = true;
      }
      else
        break;
    }
    int exponent = 0;
    // The letter d is accepted as an exponent mark like e. A mark without digits leaves the
    // exponent at 0.
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D')
    {
      int sign = 1;
      c = ReadChar();
      if (c == '+' || c == '-')
      {
        sign = c == '-' ? -1 : 1;
        c = ReadChar();
      }
      while (isdigit(c))
      {
        // Further digits are read but ignored once the value reaches 10000, so the integer cannot
        // overflow.
        if (exponent < 10000)
          exponent = exponent * 10 + (c - '0');
        c = ReadChar();
      }
      exponent *= sign;
    }
    // A trailing L is swallowed as part of the number; another character goes back for the next
    // token.
    if (c != 'L' && c != 'l')
      UnreadChar(c);
    // 1.25e2 has mantissa 125, two decimals and exponent 2, so scale is 0 and the value 125. For
    // 0.5 the scale is -1: dividing 5 by 10 avoids multiplying by an inexact 0.1.
    int scale = exponent - decimals;
    token->Value = scale >= 0 ? mantissa * std::pow(10.0, scale) : mantissa / std::pow(10.0, -scale);
  }

  void NextToken(Token* token)
  {
    if (HavePushedToken)
    {
      *token = Pushed;
      HavePushedToken = false;
      return;
    }
    token->Text[0] = 0;
    token->Value = 0;
    for (;;)
    {
      int c = ReadChar();
      if (c == '\t' || c == '\f' || c == 0x1a || c == ' ')
        continue;
      if (c == 0 || c == 255)
      {
        token->Kind = TOKEN_END;
        return;
      }
      if (c == '/' && PeekChar() == '*')
      {
        ReadChar();
        int previous = 0;
        for (;;)
        {
          int d = ReadChar();
          if (d == 0)
          {
            token->Kind = TOKEN_END;
            return;
          }
          if (previous == '*' && d == '/')
            break;
          previous = d;
        }
        continue;
      }
      if (isalpha(c) || c == '#' || c == '_')
      {
        int length = 0;
        bool tooLong = false;
        // Characters past the limit are consumed though not stored; otherwise the rest of the word
        // would come back as a second token.
        while (isalnum(c) || c == '#' || c == '_')
        {
          if (length < MaxWord)
            token->Text[length++] = static_cast<char>(c);
          else
            tooLong = true;
          c = ReadChar();
        }
        UnreadChar(c);
        token->Text[length] = 0;
        token->Kind = TOKEN_WORD;
        if (tooLong)
        {
          char text[GepParseMessageSize];
          snprintf(text, sizeof text, "Word exceeds %d characters: %s", MaxWord, token->Text);
          SetError("%s", text);
        }
        return;
      }
      // A point starts a number just when a digit follows it.
      if (isdigit(c) || (c == '.' && isdigit(PeekChar())))
      {
        ReadNumber(c, token);
        return;
      }
      static const char* const pairs[] = {"**", "&&", "||", "!=", "<=", ">=", "==", "$=", "/="};
      int next = ReadChar();
      // Pairs are tried before single characters, or "**" would arrive as two multiplications and
      // "<=" as two comparisons.
      for (const char* pair : pairs)
        if (c == pair[0] && next == pair[1])
        {
          token->Kind = TOKEN_SYMBOL;
          snprintf(token->Text, sizeof token->Text, "%s", pair);
          return;
        }
      UnreadChar(next);
      // c cannot be 0 here, which matters because strchr would find the terminator and accept it.
      if (strchr("+-*/^&|!~(),=<>%?:[]{};$", c))
      {
        token->Kind = TOKEN_SYMBOL;
        token->Text[0] = static_cast<char>(c);
        token->Text[1] = 0;
        return;
      }
      char text[GepParseMessageSize];
      snprintf(text, sizeof text, "Invalid character in program: %c (0x%02X)", c, c);
      // The loop goes on to the next token after reporting, so callers have to look at Error and
      // not just at the token they get.
      SetError("%s", text);
    }
  }

  void PushBack(const Token& token)
  {
    Pushed = token;
    HavePushedToken = true;
  }

  bool IsSymbol(const Token& token, const char* a, const char* b = nullptr)
  {
    return token.Kind == TOKEN_SYMBOL &&
           (strcmp(token.Text, a) == 0 || (b && strcmp(token.Text, b) == 0));
  }

  // Owns both operands whatever happens: a missing one frees the other, and NewGepFunction frees
  // both when it fails. Callers can therefore overwrite left with the result.
  GepNode* Binary(int id, GepNode* left, GepNode* right)
  {
    if (!left || !right)
    {
      FreeGepTree(left, true);
      FreeGepTree(right, true);
      return nullptr;
    }
    GepNode* node = NewGepFunction(id, left, right);
    if (!node)
      SetError("Unable to allocate sufficient memory space.");
    return node;
  }

  // The loosest level. Each level reads its operands from the next tighter one: or, and, sum,
  // product, power, unary, primary.
  GepNode* ParseOr()
  {
    GepNode* left = ParseAnd();
    while (left && !Error)
    {
      Token token;
      NextToken(&token);
      if (!IsSymbol(token, "||", "|"))
      {
        PushBack(token);
        break;
      }
      // Taking the tree so far as the left operand makes the operators group to the left; in
      // ParseSum, a - b - c becomes (a - b) - c.
      left = Binary(GEP_OR, left, ParseAnd());
    }
    return left;
  }

  GepNode* ParseAnd()
  {
    GepNode* left = ParseSum();
    while (left && !Error)
    {
      Token token;
      NextToken(&token);
      if (!IsSymbol(token, "&&", "&"))
      {
        PushBack(token);
        break;
      }
      left = Binary(GEP_AND, left, ParseSum());
    }
    return left;
  }

  GepNode* ParseSum()
  {
    GepNode* left = ParseProduct();
    while (left && !Error)
    {
      Token token;
      NextToken(&token);
      if (!IsSymbol(token, "+", "-"))
      {
        PushBack(token);
        break;
      }
      left = Binary(token.Text[0] == '+' ? GEP_ADD : GEP_SUB, left, ParseProduct());
    }
    return left;
  }

  GepNode* ParseProduct()
  {
    GepNode* left = ParsePower();
    while (left && !Error)
    {
      Token token;
      NextToken(&token);
      if (!IsSymbol(token, "*", "/"))
      {
        PushBack(token);
        break;
      }
      left = Binary(token.Text[0] == '*' ? GEP_MUL : GEP_DIV, left, ParsePower());
    }
    return left;
  }

  GepNode* ParsePower()
  {
    // The base includes its sign, so -x^2 reads as (-x)^2. The exponent is read by ParsePower
    // itself, so 2^3^2 is 2^(3^2) and 2^-3 is accepted.
    GepNode* base = ParseUnary();
    if (!base || Error)
      return base;
    Token token;
    NextToken(&token);
    if (!IsSymbol(token, "^", "**"))
    {
      PushBack(token);
      return base;
    }
    return Binary(GEP_INTPOW, base, ParsePower()); // right-associative
  }

  GepNode* ParseUnary()
  {
    Token token;
    NextToken(&token);
    // A leading plus leaves no node. One sign is taken per operand; the rest is left to
    // ParsePrimary.
    if (IsSymbol(token, "+"))
      return ParsePrimary();
    int id = IsSymbol(token, "-") ? GEP_NEG : IsSymbol(token, "!", "~") ? GEP_NOT : 0;
    if (!id)
    {
      PushBack(token);
      return ParsePrimary();
    }
    GepNode* operand = ParsePrimary();
    if (!operand)
      return nullptr;
    // With parentheses, as in -(3), the negation stays a node of its own over the constant 3.
    if (id == GEP_NEG && operand->Type == GEP_NODE_CONSTANT && !Parenthesised)
    {
      // A signed number is one constant, so written negative constants read
      // back as themselves.
      operand->Value = -operand->Value;
      return operand;
    }
    GepNode* node = NewGepFunction(id, operand);
    if (!node)
      SetError("Unable to allocate sufficient memory space.");
    return node;
  }

  int VariableIndex(const char* name)
  {
    // Names match without regard to case, and just up to the length the Name field can hold. Two
    // longer names that agree that far share one variable.
    for (int i = 0; i < Variables->Count; i++)
      if (strncasecmp(Variables->Items[i]->Name, name, sizeof Variables->Items[i]->Name - 1) == 0)
        return i;
    if (Variables->Count == Variables->Capacity)
    {
      int capacity = Variables->Capacity ? 2 * Variables->Capacity : 8;
      VarClass** items =
          static_cast<VarClass**>(realloc(Variables->Items, capacity * sizeof(VarClass*)));
      // A failed realloc leaves the old array valid, so Items is replaced just after success and
      // the list can still be cleared.
      if (!items)
        return -1;
      Variables->Items = items;
      Variables->Capacity = capacity;
    }
    VarClass* variable = new (std::nothrow) VarClass(nullptr);
    if (!variable)
      return -1;
    // Names longer than the variable's field are cut to fit.
    size_t length = strnlen(name, sizeof variable->Name - 1);
    memcpy(variable->Name, name, length);
    variable->Name[length] = 0;
    Variables->Items[Variables->Count] = variable;
    return Variables->Count++;
  }

  // symbol points into the caller's token, so this method reads into a token of its own.
  GepNode* ParseCall(const char* symbol)
  {
    int row = FindGepFunctionBySymbol(symbol);
    if (row < 0)
    {
      SetError("Unknown function: %s", symbol);
      return nullptr;
    }
    Token token;
    NextToken(&token); // the "("
    GepNode* args[GepMaxArgs] = {};
    int count = 0;
    NextToken(&token);
    // An immediate ")" is a call without arguments.
    bool closed = IsSymbol(token, ")");
    if (!closed)
      PushBack(token);
    while (!closed && !Error)
    {
      GepNode* arg = ParseOr();
      if (!arg)
        break;
      // Surplus arguments are freed but still counted, so the count check below rejects the call
      // without args being overrun.
      if (count < GepMaxArgs)
        args[count] = arg;
      else
        FreeGepTree(arg, true);
      count++;
      NextToken(&token);
      if (IsSymbol(token, ")"))
        closed = true;
      else if (!IsSymbol(token, ","))
      {
        SetError("Missing right parenthesis");
        break;
      }
    }
    if (!Error && count != GepFunctions[row].ArgCount)
      SetError("Wrong number of arguments for %s", symbol);
    // The node is made without arguments, so a failure here leaves the parsed ones in args, to be
    // freed below.
    GepNode* node = Error ? nullptr : NewGepFunction(GepFunctions[row].Id);
    if (!node)
    {
      for (int i = 0; i < count && i < GepMaxArgs; i++)
        FreeGepTree(args[i], true);
      if (!Error)
        SetError("Unable to allocate sufficient memory space.");
      return nullptr;
    }
    for (int i = 0; i < count; i++)
      SetGepArg(node, i, args[i]);
    node->ArgCount = static_cast<int16_t>(count);
    return node;
  }

  GepNode* ParsePrimary()
  {
    Token token;
    NextToken(&token);
    if (Error)
      return nullptr;
    // Cleared at the start of each primary and set after the closing parenthesis, once the inner
    // primaries have had their turn at it.
    Parenthesised = false;
    if (token.Kind == TOKEN_NUMBER)
      return Allocated(NewGepConstant(token.Value));
    // A name is a call when "(" follows directly; with a space between, it is a variable. An
    // operator symbol in operand position directly before "(" is looked up as a function too.
    if (token.Kind == TOKEN_WORD || (token.Kind == TOKEN_SYMBOL && PeekChar() == '(' &&
                                     !IsSymbol(token, "(")))
    {
      if (PeekChar() == '(')
        return ParseCall(token.Text);
      int index = VariableIndex(token.Text);
      if (index < 0)
      {
        SetError("Unable to allocate sufficient memory space.");
        return nullptr;
      }
      return Allocated(NewGepVariable(index));
    }
    if (IsSymbol(token, "("))
    {
      GepNode* inner = ParseOr();
      if (!inner)
        return nullptr;
      NextToken(&token);
      if (!IsSymbol(token, ")"))
      {
        SetError("Missing right parenthesis");
        FreeGepTree(inner, true);
        return nullptr;
      }
      Parenthesised = true;
      return inner;
    }
    SetError("Syntax error");
    return nullptr;
  }

  GepNode* Allocated(GepNode* node)
  {
    if (!node)
      SetError("Unable to allocate sufficient memory space.");
    return node;
  }
};

void GepParsedVariables::Init()
{
  Items = nullptr;
  Count = 0;
  Capacity = 0;
}

// The variables come from new and the array from realloc, so they are released differently. Init
// leaves an empty list that can be used or cleared again.
void GepParsedVariables::Clear()
{
  for (int i = 0; i < Count; i++)
    delete Items[i];
  free(Items);
  Init();
}

// message must hold GepParseMessageSize bytes and is empty after a successful parse. Variables
// found before an error stay in the list for the caller to clear.
GepNode* ParseGepExpression(const char* text, GepParsedVariables* variables, char* message)
{
  GepExpressionParser parser(text, variables);
  GepNode* tree = parser.ParseAll();
  snprintf(message, GepParseMessageSize, "%s", parser.Message);
  return tree;
}

int SimplifyGepExpressionText(const char* input, char* output, int outputSize)
{
  output[0] = 0;
  char text[2000];
  int length = 0;
  // White space is removed everywhere, so "sin (x)" still reads as a call. Input beyond 1999 kept
  // characters is cut off.
  for (const char* p = input; *p && length < 1999; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
      text[length++] = *p;
  text[length] = 0;
  if (length == 0)
    return 0;
  GepParsedVariables variables;
  variables.Init();
  char message[GepParseMessageSize];
  // The flag may still be set from earlier work on this thread and would make a good result look
  // like a memory failure.
  ClearGepNodeAllocationFailure();
  GepNode* tree = ParseGepExpression(text, &variables, message);
  if (!tree || message[0])
  {
    snprintf(output, outputSize, "%s", message);
    FreeGepTree(tree, true);
    variables.Clear();
    return GepNodeAllocationFailed() ? GepOutOfMemoryResult : 1;
  }
  unsigned char flags[GepFunctionFlagCount];
  memset(flags, 1, sizeof flags);
  tree = SimplifyGepTree(tree, flags);
  // At least one element is requested, because calloc may return null for a size of zero, and an
  // expression such as 2+3 has no variables.
  ModelInput* inputs =
      static_cast<ModelInput*>(calloc(variables.Count ? variables.Count : 1, sizeof(ModelInput)));
  int result = 0;
  char* written = nullptr;
  if (inputs)
  {
    for (int i = 0; i < variables.Count; i++)
    {
      // The table follows the order of the variable list, so the Index in a variable node selects
      // its entry. The variables are borrowed and must live until the text is written.
      inputs[i].Variable = variables.Items[i];
      inputs[i].CategoryCode = -1;
      inputs[i].Column = -1;
    }
    written = GepTreeText(tree, inputs);
  }
  // The flag is checked as well as the pointer, since a node request may have failed on the way
  // even though some text was produced.
  if (!written || GepNodeAllocationFailed())
  {
    snprintf(output, outputSize, "Unable to allocate sufficient memory space.");
    result = GepOutOfMemoryResult;
  }
  else
    snprintf(output, outputSize, "%s", written);
  free(written);
  free(inputs);
  FreeGepTree(tree, true);
  variables.Clear();
  return result;
}

// The reader owns its parser for its whole life, so successive calls continue in the same text and
// share its state.
GepExpressionReader::GepExpressionReader(const char* text, GepParsedVariables* variables)
    : Parser(new GepExpressionParser(text, variables))
{
}

GepExpressionReader::~GepExpressionReader() { delete Parser; }

GepNode* GepExpressionReader::ParseExpression() { return Parser->ParseAll(); }

GepNode* GepExpressionReader::ParseList() { return Parser->ParseList(); }

GepNode* GepExpressionReader::ParseListOrExpression(bool list)
{
  return Parser->ParseListOrExpression(list);
}

GepNode* GepExpressionReader::ParseMore(bool list) { return Parser->ParseMore(list); }

// Points into the parser: the text changes with later parses and is gone once the reader is
// destroyed.
const char* GepExpressionReader::Message() const { return Parser->Message; }
