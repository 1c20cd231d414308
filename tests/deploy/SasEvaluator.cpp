/*
 * Runs a subset of SAS DATA step code in memory, so that a test can score records with generated
 * SAS text and read the results back. Compile splits the text into tokens, and the parser turns
 * them into one flat instruction list plus tables of labels, variables and arrays, which the
 * machine then executes and changes. The caller compiles once and then, for each record, clears
 * the values, sets the inputs, runs and reads the outputs. An error text stays set until the next
 * Compile and makes further runs fail, while notes collect doubtful operations that do not stop a
 * run.
 */
#include "SasEvaluator.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{

// The SAS missing value is held as NaN throughout. NaN is unequal to itself, so it has to be
// tested with isnan and not with ==.
const double Missing = std::numeric_limits<double>::quiet_NaN();
const int MaxNameLength = 32;
// The depth is tested before a return position is pushed, so ten nested LINKs work and the
// eleventh stops the run.
const int MaxLinkDepth = 10;
// Counts executed instructions in one run. A loop or backward GOTO that does not finish becomes an
// error instead of hanging the test.
const long MaxSteps = 50000000;

// Gives the form in which names are stored and looked up, since SAS names ignore case. The cast
// matters because toupper is undefined for negative char values.
std::string Upper(const std::string& text)
{
  std::string out = text;
  for (char& c : out)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// Removes blanks at the end only; a text of nothing but blanks becomes empty.
std::string TrimRight(const std::string& text)
{
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// ---- Tokens

enum TokenKind
{
  TOKEN_NAME,
  TOKEN_NUMBER,
  TOKEN_STRING,
  TOKEN_OP,
  TOKEN_END
};

// The parser compares names by Key, so case does not matter, and operators by Text. Kind has to be
// checked as well, because the literal 'OR' has the same text as the operator name.
struct Token
{
  TokenKind Kind = TOKEN_END;
  std::string Text;    // as written (a string literal: its value)
  std::string Key;     // upper case name or operator
  double Number = 0;   // a number; NaN for the missing value "."
  int Line = 0;
};

// Splits the text into tokens; false with the message for an unclosed
// comment or literal.
bool Tokenize(const std::string& text, std::vector<Token>* tokens, std::string* error)
{
  int line = 1;
  size_t i = 0, n = text.size();
  while (i < n)
  {
    char c = text[i];
    if (c == '\n')
    {
      line++;
      i++;
      continue;
    }
    if (isspace(static_cast<unsigned char>(c)))
    {
      i++;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*')
    {
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos)
      {
        *error = "line " + std::to_string(line) + ": comment is never closed";
        return false;
      }
      // Newlines inside the comment still count, or the tokens after it would report line numbers
      // that are too small.
      for (size_t k = i; k < end; k++)
        if (text[k] == '\n')
          line++;
      i = end + 2;
      continue;
    }
    Token t;
    t.Line = line;
    if (isalpha(static_cast<unsigned char>(c)) || c == '_')
    {
      size_t start = i;
      while (i < n && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        i++;
      t.Kind = TOKEN_NAME;
      t.Text = text.substr(start, i - start);
      t.Key = Upper(t.Text);
    }
    else if (isdigit(static_cast<unsigned char>(c)) ||
             (c == '.' && i + 1 < n && isdigit(static_cast<unsigned char>(text[i + 1]))))
    {
      // strtod takes the fraction and exponent as well, so "1.5e-3" is one token, and the position
      // moves by exactly what it consumed.
      const char* begin = text.c_str() + i;
      char* end = nullptr;
      t.Number = strtod(begin, &end);
      t.Kind = TOKEN_NUMBER;
      t.Text = std::string(begin, end - begin);
      i += end - begin;
    }
    else if (c == '.')
    {
      // A dot without a digit behind it is the missing value; ".5" was taken by the branch above.
      t.Kind = TOKEN_NUMBER;
      t.Number = Missing;
      t.Text = ".";
      i++;
    }
    else if (c == '\'' || c == '"')
    {
      std::string value;
      i++;
      while (true)
      {
        if (i >= n)
        {
          *error = "line " + std::to_string(t.Line) + ": literal is never closed";
          return false;
        }
        // A doubled quote stands for one quote character, so 'it''s' gives it's. A single one ends
        // the literal, and the other kind of quote is ordinary text inside it.
        if (text[i] == c)
        {
          if (i + 1 < n && text[i + 1] == c)
          {
            value += c;
            i += 2;
            continue;
          }
          i++;
          break;
        }
        if (text[i] == '\n')
          line++;
        value += text[i++];
      }
      t.Kind = TOKEN_STRING;
      t.Text = value;
    }
    else
    {
      // The single character is the default and a two-character operator replaces it, so "<=" is
      // not split into "<" and "=".
      static const char* const pairs[] = {"**", "<=", ">=", "^=", "~=", "||", "=="};
      t.Kind = TOKEN_OP;
      t.Text = std::string(1, c);
      for (const char* p : pairs)
        if (i + 1 < n && c == p[0] && text[i + 1] == p[1])
          t.Text = p;
      // The C comparison is recognised just to be refused with a clear message, as it would
      // otherwise reach the parser as two "=" tokens.
      if (t.Text == "==")
      {
        *error = "line " + std::to_string(line) + ": '==' is not a SAS operator";
        return false;
      }
      i += t.Text.size();
    }
    if (t.Key.empty())
      t.Key = t.Text;
    tokens->push_back(t);
  }
  // The closing end token is what the parser relies on: it looks at the current token without
  // checking bounds, and this one matches no statement or operator.
  Token end;
  end.Line = line;
  tokens->push_back(end);
  return true;
}

// ---- Values and expressions

struct Value
{
  // A default value is a numeric missing. Text values keep Number missing too, so reading the
  // number of a text gives NaN.
  bool IsText = false;
  double Number = Missing;
  std::string Text;
};

// Decides which fields of an expression node count: a constant uses Constant, a variable its Name,
// and the other kinds Name together with Args.
enum ExprKind
{
  EXPR_CONSTANT,
  EXPR_VARIABLE,
  EXPR_ELEMENT,
  EXPR_CALL,
  EXPR_UNARY,
  EXPR_BINARY
};

// A node owns its arguments. A new node is a numeric missing constant, which the parser also
// returns as a placeholder after an error.
struct Expr
{
  ExprKind Kind = EXPR_CONSTANT;
  Value Constant;
  std::string Name;   // upper case variable, array or function name; operator
  std::vector<std::unique_ptr<Expr>> Args;
  int Line = 0;
};

using ExprPtr = std::unique_ptr<Expr>;

// ---- Storage

enum VarType
{
  TYPE_UNKNOWN,
  TYPE_NUMBER,
  TYPE_TEXT
};

// Type and Length belong to the compiled program and outlive ClearValues; Current and Assigned
// belong to one record.
struct Variable
{
  VarType Type = TYPE_UNKNOWN;
  int Length = 0;          // character length; 0 while not set
  Value Current;
  bool Assigned = false;   // set by the program or the host in this run
};

// Bounds holds the inclusive lower and upper limit of each dimension. Values is one flat list in
// which the last subscript varies fastest.
struct ArrayStore
{
  std::vector<std::pair<long, long>> Bounds;
  std::vector<double> Values;
  std::vector<double> Initial;   // kept over ClearValues (temporary arrays)
  bool Temporary = false;
};

// ---- Instructions

enum OpCode
{
  OP_ASSIGN,        // Name (or array Name with Indexes) = A
  OP_JUMP_IF_FALSE, // to Target when A is false
  OP_JUMP,          // to Target
  OP_GOTO,          // to the label Name
  OP_LINK,          // to the label Name, remembering the next instruction
  OP_RETURN,
  OP_LOOP_TEST,     // to Target when Name has passed the end value in A
  OP_SELECT_FAIL,   // no WHEN matched and there is no OTHERWISE
  OP_DECLARE,       // set array Name to Values
  OP_STOP
};

// Target is an index into the code list. It stays -1 until the parser knows where the jump lands
// and fills it in. B is used by the loop test alone, for the step.
struct Instruction
{
  OpCode Op = OP_JUMP;
  std::string Name;
  ExprPtr A, B;
  std::vector<ExprPtr> Indexes;
  std::vector<double> Values;
  long Target = -1;
  int Line = 0;
};

} // namespace

// Holds both what the parser produced and what a run changes, so values live on between runs until
// ClearValues resets them.
struct SasEvaluator::Program
{
  std::vector<Instruction> Code;
  std::map<std::string, long> Labels;
  std::map<std::string, Variable> Variables;
  std::map<std::string, ArrayStore> Arrays;
  int HiddenCount = 0;   // numbers the evaluator's own temporaries
  std::vector<std::string>* Notes = nullptr;
};

namespace
{

using Program = SasEvaluator::Program;

// ---- Parser: statements become instructions of one flat list, so GOTO
// and LINK can land on any label.

class Parser
{
public:
  Parser(std::vector<Token>& tokens, Program& program) : Tokens(tokens), P(program) {}

  // Labels are checked after the whole text is parsed, because a GOTO or LINK may name a label
  // further down. Other jumps need no check, as their targets are filled in while their statement
  // is parsed.
  bool ParseAll(std::string* error)
  {
    while (Peek().Kind != TOKEN_END && Error.empty())
    {
      if (IsName("END") && PeekAt(1).Key == ";")
        Fail("END without DO or SELECT");
      else
        ParseStatement();
    }
    for (const Instruction& in : P.Code)
      if ((in.Op == OP_GOTO || in.Op == OP_LINK) && !P.Labels.count(in.Name) && Error.empty())
        Error = "line " + std::to_string(in.Line) + ": no label " + in.Name;
    *error = Error;
    return Error.empty();
  }

private:
  std::vector<Token>& Tokens;
  Program& P;
  size_t Pos = 0;
  std::string Error;

  const Token& Peek() const { return Tokens[Pos]; }
  // Looking past the end gives the end token, so callers can look ahead without a bounds check.
  const Token& PeekAt(size_t k) const
  {
    return Tokens[Pos + k < Tokens.size() ? Pos + k : Tokens.size() - 1];
  }
  // The position stops at the end token, which keeps the current token valid however often this is
  // called.
  const Token& Next() { return Tokens[Pos < Tokens.size() - 1 ? Pos++ : Pos]; }
  bool IsName(const char* key) const { return Peek().Kind == TOKEN_NAME && Peek().Key == key; }
  bool IsOp(const char* op) const { return Peek().Kind == TOKEN_OP && Peek().Text == op; }

  // Keeps the first message and then moves to the end token, so that the parsing loops still open
  // find nothing to match and unwind. The message has to be built before the move, since it quotes
  // the current token.
  void Fail(const std::string& message)
  {
    if (Error.empty())
      Error = "line " + std::to_string(Peek().Line) + ": " + message + " (at '" + Peek().Text + "')";
    Pos = Tokens.size() - 1;
  }

  bool Expect(const char* op)
  {
    if (IsOp(op))
    {
      Next();
      return true;
    }
    Fail(std::string("expected '") + op + "'");
    return false;
  }

  // Returns the upper case name and moves past it. After a failure the result is empty, so callers
  // that go on must be able to cope with an empty name.
  std::string TakeName(const char* what)
  {
    if (Peek().Kind != TOKEN_NAME)
    {
      Fail(std::string("expected ") + what);
      return std::string();
    }
    if (Peek().Text.size() > static_cast<size_t>(MaxNameLength))
    {
      Fail("name longer than 32 characters");
      return std::string();
    }
    return Next().Key;
  }

  long Here() const { return static_cast<long>(P.Code.size()); }

  // The returned reference is valid until the next Emit, which may move the list. Code that
  // patches an instruction later therefore keeps its index. The line is that of the token taken
  // last.
  Instruction& Emit(OpCode op)
  {
    P.Code.emplace_back();
    P.Code.back().Op = op;
    P.Code.back().Line = Tokens[Pos > 0 ? Pos - 1 : 0].Line;
    return P.Code.back();
  }

  // A name starting with "#" cannot come out of the tokenizer as a name, so these temporaries
  // cannot clash with variables of the program.
  std::string Hidden()
  {
    std::string name = "#T" + std::to_string(P.HiddenCount++);
    P.Variables[name].Type = TYPE_NUMBER;
    return name;
  }

  static ExprPtr MakeVariable(const std::string& name)
  {
    ExprPtr e(new Expr());
    e->Kind = EXPR_VARIABLE;
    e->Name = name;
    return e;
  }

  static ExprPtr MakeBinary(const std::string& op, ExprPtr a, ExprPtr b)
  {
    ExprPtr e(new Expr());
    e->Kind = EXPR_BINARY;
    e->Name = op;
    e->Args.push_back(std::move(a));
    e->Args.push_back(std::move(b));
    return e;
  }

  // ---- Statements

  void ParseStatement()
  {
    const Token& t = Peek();
    if (t.Kind == TOKEN_OP && t.Text == ";")
    {
      Next();
      return;
    }
    // The comment text has already been split into tokens, so an apostrophe in it opens a literal
    // like anywhere else.
    if (t.Kind == TOKEN_OP && t.Text == "*")
    {
      // A comment statement runs to the next semicolon.
      while (Peek().Kind != TOKEN_END && !IsOp(";"))
        Next();
      Expect(";");
      return;
    }
    if (t.Kind != TOKEN_NAME)
    {
      Fail("statement expected");
      return;
    }
    // Labels and assignments are recognised by the second token before any keyword is tried, so a
    // variable named like a keyword can still be assigned.
    const Token& after = PeekAt(1);
    if (after.Kind == TOKEN_OP && after.Text == ":")
    {
      std::string label = TakeName("label");
      Next();
      if (P.Labels.count(label))
        Fail("label defined twice: " + label);
      // A label stands for the index of the next instruction. At the very end of the text that is
      // the size of the list, where a run simply finishes.
      P.Labels[label] = Here();
      return;
    }
    if (after.Kind == TOKEN_OP && after.Text == "=")
    {
      ParseAssignment();
      return;
    }
    // An array has to be declared earlier in the text to be recognised here; "if (x > 0)" does not
    // match because IF is not in the array table, and it goes on to the keywords.
    if (after.Kind == TOKEN_OP && (after.Text == "(" || after.Text == "[" || after.Text == "{") &&
        P.Arrays.count(t.Key))
    {
      ParseAssignment();
      return;
    }
    std::string key = t.Key;
    if (key == "IF")
      ParseIf();
    else if (key == "DO")
      ParseDo();
    else if (key == "SELECT")
      ParseSelect();
    else if (key == "GOTO" || key == "GO" || key == "LINK")
    {
      Next();
      // Accepts the two-word form GO TO; the comma expression steps over TO when it is there, so
      // the label is next in both forms.
      if (key == "GO" && !(IsName("TO") && (Next(), true)))
        Fail("expected TO");
      std::string label = TakeName("label");
      Instruction& in = Emit(key == "LINK" ? OP_LINK : OP_GOTO);
      in.Name = label;
      Expect(";");
    }
    else if (key == "RETURN" || key == "STOP")
    {
      Next();
      Emit(key == "RETURN" ? OP_RETURN : OP_STOP);
      Expect(";");
    }
    else if (key == "LENGTH")
      ParseLength();
    else if (key == "ARRAY")
      ParseArray();
    else if (key == "DECLARE" || key == "DCL")
      ParseDeclare();
    else if (key == "RETAIN" || key == "OPTIONS")
    {
      // The evaluator keeps no values from one run to the next apart from
      // temporary arrays; RETAIN only names variables here, and system
      // options change nothing it computes.
      while (Peek().Kind != TOKEN_END && !IsOp(";"))
        Next();
      Expect(";");
    }
    else if (key == "ELSE")
      Fail("ELSE without IF");
    else
      Fail("statement not recognised");
  }

  void ParseAssignment()
  {
    // Saved at the start because Emit would note the line of the last token, which differs when
    // the statement runs over several lines.
    int line = Peek().Line;
    std::string name = TakeName("variable");
    std::vector<ExprPtr> indexes;
    bool element = P.Arrays.count(name) > 0;
    if (element)
    {
      if (!ParseSubscripts(&indexes))
        return;
    }
    else if (name[0] == '#')
      Fail("bad name");
    if (!Expect("="))
      return;
    ExprPtr value = ParseExpression();
    if (!Expect(";"))
      return;
    if (!element)
    {
      // A variable first given a literal takes its type (and, for text,
      // its length) from it, as the DATA step compiler decides.
      Variable& v = P.Variables[name];
      // The order in the text decides, not the order of execution. After c = 'no' the length is 2,
      // so a later c = 'maybe' is stored as 'ma' unless LENGTH has set a larger one.
      if (v.Type == TYPE_UNKNOWN && value->Kind == EXPR_CONSTANT)
      {
        v.Type = value->Constant.IsText ? TYPE_TEXT : TYPE_NUMBER;
        if (v.Type == TYPE_TEXT && v.Length == 0)
          v.Length = static_cast<int>(value->Constant.Text.size() ? value->Constant.Text.size() : 1);
      }
    }
    else if (value->Kind == EXPR_CONSTANT && value->Constant.IsText)
    {
      Fail("character value for a numeric array");
      return;
    }
    Instruction& in = Emit(OP_ASSIGN);
    in.Line = line;
    in.Name = name;
    in.A = std::move(value);
    in.Indexes = std::move(indexes);
  }

  // "(i)", "[i, j]" or "{i}" after an array name.
  bool ParseSubscripts(std::vector<ExprPtr>* indexes)
  {
    // The closing bracket has to be of the same kind as the opening one, so "[i)" is refused.
    std::string close = IsOp("(") ? ")" : IsOp("[") ? "]" : IsOp("{") ? "}" : "";
    if (close.empty())
    {
      Fail("expected a subscript");
      return false;
    }
    Next();
    do
      indexes->push_back(ParseExpression());
    while (IsOp(",") && (Next(), true));
    return Expect(close.c_str());
  }

  // Emits the test, the THEN statement and, with an ELSE, a jump over the ELSE statement. For two
  // assignments at 1 and 3 the test at 0 gets target 3 and the jump at 2 gets target 4.
  void ParseIf()
  {
    Next();
    ExprPtr condition = ParseExpression();
    if (!IsName("THEN"))
    {
      Fail("expected THEN");
      return;
    }
    Next();
    Instruction& test = Emit(OP_JUMP_IF_FALSE);
    test.A = std::move(condition);
    // The index is kept instead of the reference, since parsing the THEN statement may emit
    // instructions and move the list.
    long testAt = Here() - 1;
    ParseStatement();
    if (IsName("ELSE"))
    {
      Next();
      long jumpAt = Here();
      Emit(OP_JUMP);
      // The false branch starts behind the jump just emitted; landing on the jump itself would
      // skip the ELSE statement.
      P.Code[testAt].Target = Here();
      ParseStatement();
      P.Code[jumpAt].Target = Here();
    }
    else
      P.Code[testAt].Target = Here();
  }

  // Statements up to the END that closes a DO or SELECT.
  void ParseBlock()
  {
    while (Error.empty())
    {
      if (Peek().Kind == TOKEN_END)
      {
        Fail("DO without END");
        return;
      }
      // END closes the block only when a semicolon follows, so an assignment to a variable named
      // END is still parsed as a statement.
      if (IsName("END") && PeekAt(1).Kind == TOKEN_OP && PeekAt(1).Text == ";")
      {
        Next();
        Next();
        return;
      }
      ParseStatement();
    }
  }

  void ParseDo()
  {
    Next();
    if (IsOp(";"))
    {
      Next();
      ParseBlock();
      return;
    }
    if (IsName("WHILE") || IsName("UNTIL"))
    {
      bool until = IsName("UNTIL");
      Next();
      Expect("(");
      ExprPtr condition = ParseExpression();
      Expect(")");
      Expect(";");
      long start = Here();
      if (until)
      {
        // UNTIL tests after the body, so the body runs at least once and repeats while the
        // condition is false. The condition was parsed before the body but is emitted behind it.
        ParseBlock();
        Instruction& back = Emit(OP_JUMP_IF_FALSE);
        back.A = std::move(condition);
        back.Target = start;
        return;
      }
      // WHILE tests first: the instruction at start leaves the loop when false, and its target is
      // filled in once the end of the body is known.
      Emit(OP_JUMP_IF_FALSE).A = std::move(condition);
      ParseBlock();
      Emit(OP_JUMP).Target = start;
      P.Code[start].Target = Here();
      return;
    }
    // do var = start to end [by step];
    std::string name = TakeName("loop variable");
    if (!Expect("="))
      return;
    ExprPtr first = ParseExpression();
    if (!IsName("TO"))
    {
      Fail("expected TO");
      return;
    }
    Next();
    ExprPtr last = ParseExpression();
    ExprPtr step;
    if (IsName("BY"))
    {
      Next();
      step = ParseExpression();
    }
    Expect(";");
    P.Variables[name].Type = TYPE_NUMBER;
    // End value and step are evaluated once, before the loop, into hidden variables. Changing a
    // variable from the TO or BY expression inside the body does not alter the number of passes.
    std::string endName = Hidden(), stepName = Hidden();
    Instruction& init = Emit(OP_ASSIGN);
    init.Name = name;
    init.A = std::move(first);
    Emit(OP_ASSIGN).Name = endName;
    P.Code.back().A = std::move(last);
    Emit(OP_ASSIGN).Name = stepName;
    // Without BY the step is a constant 1; a new node is already a constant, so setting its number
    // is enough.
    if (!step)
    {
      step.reset(new Expr());
      step->Constant.Number = 1;
    }
    P.Code.back().A = std::move(step);
    long test = Here();
    // The test comes before the first pass. For i = 1 to 3 the body runs with 1, 2 and 3 and i is
    // 4 afterwards; for i = 5 to 3 it does not run and i stays 5.
    Instruction& check = Emit(OP_LOOP_TEST);
    check.Name = name;
    check.A = MakeVariable(endName);
    check.B = MakeVariable(stepName);
    ParseBlock();
    Instruction& next = Emit(OP_ASSIGN);
    next.Name = name;
    next.A = MakeBinary("+", MakeVariable(name), MakeVariable(stepName));
    Emit(OP_JUMP).Target = test;
    P.Code[test].Target = Here();
  }

  void ParseSelect()
  {
    Next();
    std::string selector;
    if (IsOp("("))
    {
      Next();
      ExprPtr value = ParseExpression();
      Expect(")");
      selector = Hidden();
      // The selector may be text or a number, so the numeric type given by Hidden is taken back.
      // An empty selector name means SELECT without a value, where each WHEN holds a condition of
      // its own.
      P.Variables[selector].Type = TYPE_UNKNOWN;
      Instruction& in = Emit(OP_ASSIGN);
      in.Name = selector;
      in.A = std::move(value);
    }
    Expect(";");
    std::vector<long> exits;
    bool otherwise = false;
    while (Error.empty())
    {
      if (IsName("END") && PeekAt(1).Kind == TOKEN_OP && PeekAt(1).Text == ";")
      {
        Next();
        Next();
        break;
      }
      if (otherwise)
      {
        Fail("OTHERWISE must be the last clause");
        return;
      }
      if (IsName("OTHERWISE"))
      {
        Next();
        otherwise = true;
        ParseStatement();
        continue;
      }
      if (!IsName("WHEN"))
      {
        Fail("expected WHEN, OTHERWISE or END");
        return;
      }
      Next();
      Expect("(");
      ExprPtr condition;
      // Several items in one WHEN are joined by OR: when (1, 2) tests selector = 1 OR selector =
      // 2.
      do
      {
        ExprPtr item = ParseExpression();
        if (!selector.empty())
          item = MakeBinary("=", MakeVariable(selector), std::move(item));
        condition = condition ? MakeBinary("OR", std::move(condition), std::move(item))
                              : std::move(item);
      } while (IsOp(",") && (Next(), true));
      Expect(")");
      long test = Here();
      Emit(OP_JUMP_IF_FALSE).A = std::move(condition);
      ParseStatement();
      // Each clause ends in a jump behind the whole SELECT. These jumps are collected because that
      // position is known only at the END.
      exits.push_back(Here());
      Emit(OP_JUMP);
      P.Code[test].Target = Here();
    }
    // Reached when each WHEN test has failed, since a clause that matched jumps past this
    // instruction.
    if (!otherwise)
      Emit(OP_SELECT_FAIL);
    for (long at : exits)
      P.Code[at].Target = Here();
  }

  // Names are gathered until a length follows and then share it: "a b $ 8 c 4" makes a and b text
  // of length 8 and c a number. A numeric length is read but not stored.
  void ParseLength()
  {
    Next();
    std::vector<std::string> names;
    while (Error.empty() && !IsOp(";"))
    {
      if (Peek().Kind == TOKEN_NAME)
      {
        names.push_back(TakeName("variable"));
        continue;
      }
      bool text = IsOp("$");
      if (text)
        Next();
      if (Peek().Kind != TOKEN_NUMBER || names.empty())
      {
        Fail("expected a length");
        return;
      }
      int length = static_cast<int>(Next().Number);
      for (const std::string& name : names)
      {
        Variable& v = P.Variables[name];
        if (v.Type != TYPE_UNKNOWN && v.Type != (text ? TYPE_TEXT : TYPE_NUMBER))
          Fail("LENGTH changes the type of " + name);
        if (text && length < 1)
          Fail("a character length is at least 1");
        v.Type = text ? TYPE_TEXT : TYPE_NUMBER;
        if (text)
          v.Length = length;
      }
      names.clear();
    }
    if (!names.empty())
      Fail("LENGTH without a length");
    Expect(";");
  }

  // "(0:3)", "[4]", "{0:2, 0:2}"; false after a failure.
  bool ParseBounds(std::vector<std::pair<long, long>>* bounds)
  {
    // A single number n means 1 to n, so [4] has the subscripts 1 to 4, while 0:3 has four
    // elements starting at 0.
    std::string close = IsOp("(") ? ")" : IsOp("[") ? "]" : IsOp("{") ? "}" : "";
    if (close.empty())
    {
      Fail("expected array bounds");
      return false;
    }
    Next();
    do
    {
      double a = ParseSignedNumber();
      double b = a;
      if (IsOp(":"))
      {
        Next();
        b = ParseSignedNumber();
      }
      else
        a = 1;
      // Written as a negated comparison so that a missing bound, which compares false with
      // everything, is refused as well.
      if (!(b >= a))
        Fail("bad array bounds");
      bounds->push_back({static_cast<long>(a), static_cast<long>(b)});
    } while (Error.empty() && IsOp(",") && (Next(), true));
    return Expect(close.c_str());
  }

  // The missing value "." is a number token too, so it is accepted in value lists; a sign in front
  // leaves it missing.
  double ParseSignedNumber()
  {
    double sign = 1;
    if (IsOp("-") || IsOp("+"))
      sign = Next().Text == "-" ? -1 : 1;
    if (Peek().Kind != TOKEN_NUMBER)
    {
      Fail("expected a number");
      return 0;
    }
    return sign * Next().Number;
  }

  // "(v, v, ...)": the initial values of an array.
  bool ParseValues(std::vector<double>* values)
  {
    if (!Expect("("))
      return false;
    if (!IsOp(")"))
      do
        values->push_back(ParseSignedNumber());
      while (Error.empty() && IsOp(",") && (Next(), true));
    return Expect(")");
  }

  // Names are shared between arrays and variables, so one name cannot be both. The returned
  // pointer stays valid while other arrays are added, because map entries do not move.
  ArrayStore* NewArray(const std::string& name)
  {
    if (P.Arrays.count(name) || P.Variables.count(name))
    {
      Fail("name already in use: " + name);
      return nullptr;
    }
    return &P.Arrays[name];
  }

  // The product of the dimension sizes with both limits included: {0:2, 0:2} gives 3 * 3 = 9.
  static size_t ElementCount(const ArrayStore& a)
  {
    size_t n = 1;
    for (const auto& b : a.Bounds)
      n *= static_cast<size_t>(b.second - b.first + 1);
    return n;
  }

  void ParseArray()
  {
    Next();
    std::string name = TakeName("array name");
    ArrayStore* a = NewArray(name);
    if (!a || !ParseBounds(&a->Bounds))
      return;
    if (IsOp("$"))
    {
      Fail("character arrays are not supported");
      return;
    }
    if (IsName("_TEMPORARY_"))
    {
      Next();
      a->Temporary = true;
    }
    size_t n = ElementCount(*a);
    // Elements without an initial value stay missing, so the list may be shorter than the array
    // but not longer.
    a->Initial.assign(n, Missing);
    if (IsOp("("))
    {
      std::vector<double> values;
      if (!ParseValues(&values))
        return;
      if (values.size() > n)
        Fail("too many initial values for " + name);
      // Fail records the error and returns, so the second limit is needed to keep a list that is
      // too long from writing past the end.
      for (size_t i = 0; i < values.size() && i < n; i++)
        a->Initial[i] = values[i];
    }
    if (Peek().Kind == TOKEN_NAME)
    {
      Fail("arrays of named variables are not supported");
      return;
    }
    a->Values = a->Initial;
    Expect(";");
  }

  void ParseDeclare()
  {
    Next();
    if (!IsName("NUM"))
    {
      Fail("only DECLARE NUM is supported");
      return;
    }
    Next();
    do
    {
      std::string name = TakeName("name");
      if (!Error.empty())
        return;
      if (!IsOp("[") && !IsOp("(") && !IsOp("{"))
      {
        Variable& v = P.Variables[name];
        if (v.Type == TYPE_TEXT)
          Fail(name + " is character");
        v.Type = TYPE_NUMBER;
        // This continue goes to the loop condition, which takes the comma, so scalars and arrays
        // can be mixed in one DECLARE.
        continue;
      }
      ArrayStore* a = NewArray(name);
      if (!a || !ParseBounds(&a->Bounds))
        return;
      size_t n = ElementCount(*a);
      // Declared arrays count as temporary, so ClearValues leaves their contents alone.
      a->Temporary = true;
      a->Initial.assign(n, Missing);
      if (IsOp("="))
      {
        Next();
        std::vector<double> values;
        if (!ParseValues(&values))
          return;
        if (values.size() != n)
          Fail(name + " declares " + std::to_string(n) + " values but lists " +
               std::to_string(values.size()));
        // The values are set again each time the run passes the declaration, and they are also
        // loaded below, so they are present before the first run. Unlike ARRAY, the list must
        // match the element count exactly.
        Instruction& in = Emit(OP_DECLARE);
        in.Name = name;
        in.Values = values;
        for (size_t i = 0; i < values.size() && i < n; i++)
          a->Initial[i] = values[i];
      }
      a->Values = a->Initial;
    } while (Error.empty() && IsOp(",") && (Next(), true));
    Expect(";");
  }

  // ---- Expressions, lowest precedence first

  ExprPtr ParseExpression() { return ParseOr(); }

  // Takes the current token only if it is one of the spellings and gives back the common internal
  // name, so that "^=", "~=" and NE all become NE. Literals do not match, whatever their text.
  bool TakeOperator(const std::vector<std::pair<const char*, const char*>>& forms,
                    std::string* op)
  {
    for (const auto& f : forms)
    {
      const Token& t = Peek();
      bool match = t.Kind == TOKEN_OP ? t.Text == f.first : (t.Kind == TOKEN_NAME && t.Key == f.first);
      if (match)
      {
        Next();
        *op = f.second;
        return true;
      }
    }
    return false;
  }

  ExprPtr ParseOr()
  {
    ExprPtr left = ParseAnd();
    std::string op;
    while (Error.empty() && TakeOperator({{"OR", "OR"}, {"|", "OR"}}, &op))
      left = MakeBinary(op, std::move(left), ParseAnd());
    return left;
  }

  ExprPtr ParseAnd()
  {
    ExprPtr left = ParseComparison();
    std::string op;
    while (Error.empty() && TakeOperator({{"AND", "AND"}, {"&", "AND"}}, &op))
      left = MakeBinary(op, std::move(left), ParseComparison());
    return left;
  }

  // Takes at most one comparison. SAS reads a < b < c as two comparisons joined by AND, so a chain
  // is refused rather than computed as (a < b) < c.
  ExprPtr ParseComparison()
  {
    ExprPtr left = ParseConcatenation();
    std::string op;
    if (Error.empty() &&
        TakeOperator({{"=", "="},   {"EQ", "="},  {"^=", "NE"}, {"~=", "NE"}, {"NE", "NE"},
                      {"<=", "LE"}, {"LE", "LE"}, {">=", "GE"}, {"GE", "GE"}, {"<", "LT"},
                      {"LT", "LT"}, {">", "GT"},  {"GT", "GT"}},
                     &op))
    {
      left = MakeBinary(op, std::move(left), ParseConcatenation());
      std::string again;
      size_t keep = Pos;
      if (TakeOperator({{"=", ""}, {"<", ""}, {">", ""}, {"<=", ""}, {">=", ""}, {"NE", ""},
                        {"EQ", ""}, {"LT", ""}, {"GT", ""}, {"LE", ""}, {"GE", ""}},
                       &again))
      {
        // Steps back so that the message names the second operator and its line.
        Pos = keep;
        Fail("chained comparisons are not supported");
      }
    }
    return left;
  }

  ExprPtr ParseConcatenation()
  {
    ExprPtr left = ParseAdditive();
    std::string op;
    while (Error.empty() && TakeOperator({{"||", "||"}}, &op))
      left = MakeBinary(op, std::move(left), ParseAdditive());
    return left;
  }

  // Operators of one level group from the left, so 10 - 4 - 3 is (10 - 4) - 3 = 3.
  ExprPtr ParseAdditive()
  {
    ExprPtr left = ParseMultiplicative();
    std::string op;
    while (Error.empty() && TakeOperator({{"+", "+"}, {"-", "-"}}, &op))
      left = MakeBinary(op, std::move(left), ParseMultiplicative());
    return left;
  }

  ExprPtr ParseMultiplicative()
  {
    ExprPtr left = ParseUnary();
    std::string op;
    while (Error.empty() && TakeOperator({{"*", "*"}, {"/", "/"}}, &op))
      left = MakeBinary(op, std::move(left), ParseUnary());
    return left;
  }

  // Power binds tighter than a sign in front and groups from the right: -2**2 is -(2**2) = -4, and
  // 2**3**2 is 2**9 = 512. NOT binds as tightly as the sign, so "not a = b" compares (not a) with
  // b.
  ExprPtr ParseUnary()
  {
    std::string op;
    if (TakeOperator({{"-", "NEG"}, {"+", "POS"}, {"NOT", "NOT"}, {"^", "NOT"}, {"~", "NOT"}}, &op))
    {
      ExprPtr e(new Expr());
      e->Kind = EXPR_UNARY;
      e->Name = op;
      e->Args.push_back(ParseUnary());
      return e;
    }
    ExprPtr base = ParsePrimary();
    if (Error.empty() && TakeOperator({{"**", "**"}}, &op))
      return MakeBinary(op, std::move(base), ParseUnary());
    return base;
  }

  ExprPtr ParsePrimary()
  {
    ExprPtr e(new Expr());
    e->Line = Peek().Line;
    const Token& t = Peek();
    if (t.Kind == TOKEN_NUMBER)
    {
      e->Constant.Number = Next().Number;
      return e;
    }
    if (t.Kind == TOKEN_STRING)
    {
      e->Constant.IsText = true;
      e->Constant.Text = Next().Text;
      return e;
    }
    if (IsOp("("))
    {
      Next();
      e = ParseExpression();
      Expect(")");
      return e;
    }
    if (t.Kind != TOKEN_NAME)
    {
      Fail("expected a value");
      return e;
    }
    std::string name = TakeName("name");
    e->Name = name;
    // The array table decides between an element and a function call, as both are written
    // name(...). An array used before its declaration is therefore taken for a call.
    if (P.Arrays.count(name))
    {
      e->Kind = EXPR_ELEMENT;
      ParseSubscripts(&e->Args);
      return e;
    }
    if (IsOp("("))
    {
      e->Kind = EXPR_CALL;
      Next();
      if (!IsOp(")"))
        do
          e->Args.push_back(ParseExpression());
        while (IsOp(",") && (Next(), true));
      Expect(")");
      return e;
    }
    e->Kind = EXPR_VARIABLE;
    // Enters the name with an unknown type if it is new. HasVariable then finds it, and reading it
    // before anything sets it leaves a note.
    P.Variables[name];
    return e;
  }
};

// ---- Running

class Machine
{
public:
  Machine(Program& program, std::vector<std::string>& notes) : P(program), Notes(notes) {}

  bool Run(std::string* error)
  {
    // A stack of the positions behind the LINKs still open; each RETURN takes the last one.
    std::vector<long> links;
    long pc = 0;
    long steps = 0;
    long size = static_cast<long>(P.Code.size());
    while (pc < size)
    {
      if (++steps > MaxSteps)
        return Stop(P.Code[pc], "the run does not end", error);
      Instruction& in = P.Code[pc];
      Line = in.Line;
      // Moving on before the switch lets a jump simply overwrite the position, and lets LINK store
      // the instruction behind itself.
      pc++;
      switch (in.Op)
      {
      case OP_ASSIGN:
        if (!Assign(in))
          return Stop(in, Failure, error);
        break;
      case OP_JUMP_IF_FALSE:
      {
        Value v = Evaluate(*in.A);
        if (!Failure.empty())
          return Stop(in, Failure, error);
        if (v.IsText)
          return Stop(in, "a character value used as a condition", error);
        // Missing counts as false like zero, so the jump is taken for both.
        if (!Truth(v.Number))
          pc = in.Target;
        break;
      }
      case OP_JUMP:
        pc = in.Target;
        break;
      case OP_GOTO:
        // The label is known to exist because ParseAll refuses a program that names an undefined
        // one.
        pc = P.Labels[in.Name];
        break;
      case OP_LINK:
        if (static_cast<int>(links.size()) >= MaxLinkDepth)
          return Stop(in, "LINK statements nested more than 10 deep", error);
        links.push_back(pc);
        pc = P.Labels[in.Name];
        break;
      case OP_RETURN:
        // Outside a LINK a RETURN ends the run successfully, just as STOP and running off the end
        // do.
        if (links.empty())
          return true;
        pc = links.back();
        links.pop_back();
        break;
      case OP_STOP:
        return true;
      case OP_LOOP_TEST:
      {
        double value = NumberOf(in.Name);
        double last = Evaluate(*in.A).Number;
        double step = Evaluate(*in.B).Number;
        // A missing value would make the comparison below false each time, and a step of zero
        // would not move the counter, so either could loop on without end.
        if (std::isnan(value) || std::isnan(last) || std::isnan(step) || step == 0)
          return Stop(in, "invalid DO loop control", error);
        // The direction follows the sign of the step: 3 to 1 by -1 leaves when the counter reaches
        // 0.
        if (step > 0 ? value > last : value < last)
          pc = in.Target;
        break;
      }
      case OP_SELECT_FAIL:
        return Stop(in, "no WHEN clause matched and there is no OTHERWISE", error);
      case OP_DECLARE:
        P.Arrays[in.Name].Values = in.Values;
        break;
      }
    }
    return true;
  }

private:
  Program& P;
  std::vector<std::string>& Notes;
  // Set by the first problem in an expression. Evaluate then returns empty values without
  // computing, so callers must test this before they use a result.
  std::string Failure;
  int Line = 0;

  static bool Truth(double v) { return !std::isnan(v) && v != 0; }

  bool Stop(const Instruction& in, const std::string& message, std::string* error)
  {
    *error = "line " + std::to_string(in.Line) + ": " + message;
    return false;
  }

  // Identical notes are kept once, so a division by zero inside a loop gives one entry for its
  // line instead of one for each pass.
  void Note(const std::string& text)
  {
    std::string line = "line " + std::to_string(Line) + ": " + text;
    for (const std::string& n : Notes)
      if (n == line)
        return;
    Notes.push_back(line);
  }

  double NumberOf(const std::string& name) { return P.Variables[name].Current.Number; }

  bool Assign(Instruction& in)
  {
    Value v = Evaluate(*in.A);
    if (!Failure.empty())
      return false;
    if (!in.Indexes.empty())
    {
      if (v.IsText)
      {
        Failure = "character value for the numeric array " + in.Name;
        return false;
      }
      double* slot = Element(in.Name, in.Indexes);
      if (!slot)
        return false;
      *slot = v.Number;
      return true;
    }
    Variable& target = P.Variables[in.Name];
    // A variable still without a type takes it from the first value it is given, and later
    // assignments have to match.
    if (target.Type == TYPE_UNKNOWN && in.Name[0] != '#')
      target.Type = v.IsText ? TYPE_TEXT : TYPE_NUMBER;
    // Temporaries take whatever value comes, text or number, without type or length checks; SELECT
    // needs this for a text selector.
    if (in.Name[0] == '#')
    {
      target.Current = v;
      return true;
    }
    if ((target.Type == TYPE_TEXT) != v.IsText)
    {
      Failure = std::string(v.IsText ? "character" : "numeric") + " value assigned to the " +
                (v.IsText ? "numeric" : "character") + " variable " + in.Name;
      return false;
    }
    if (v.IsText)
    {
      // A text variable without a length gets that of its first text, or 8 if that is empty.
      // Longer texts are cut to the length; shorter ones are stored without padding, as
      // comparisons pad them.
      if (target.Length == 0)
        target.Length = static_cast<int>(v.Text.size() ? v.Text.size() : 8);
      if (static_cast<int>(v.Text.size()) > target.Length)
        v.Text.resize(target.Length);
    }
    target.Current = v;
    target.Assigned = true;
    return true;
  }

  // Returns the place of one element, or null with Failure set. The pointer is good until the
  // array's values are replaced.
  double* Element(const std::string& name, const std::vector<ExprPtr>& indexes)
  {
    ArrayStore& a = P.Arrays[name];
    if (indexes.size() != a.Bounds.size())
    {
      Failure = "wrong number of subscripts for " + name;
      return nullptr;
    }
    size_t offset = 0;
    for (size_t d = 0; d < indexes.size(); d++)
    {
      Value v = Evaluate(*indexes[d]);
      if (!Failure.empty())
        return nullptr;
      // Missing, fractional and out-of-range subscripts are all refused before the conversion to
      // long, which is undefined for NaN.
      if (v.IsText || std::isnan(v.Number) || v.Number != std::floor(v.Number) ||
          v.Number < a.Bounds[d].first || v.Number > a.Bounds[d].second)
      {
        Failure = "array subscript out of range: " + name;
        return nullptr;
      }
      long size = a.Bounds[d].second - a.Bounds[d].first + 1;
      // Each dimension multiplies the offset so far by its size. With bounds {0:2, 0:2} the
      // element [1, 2] is at 1 * 3 + 2 = 5.
      offset = offset * size + static_cast<size_t>(static_cast<long>(v.Number) - a.Bounds[d].first);
    }
    return &a.Values[offset];
  }

  Value NumberValue(double v)
  {
    Value out;
    out.Number = v;
    return out;
  }

  Value Evaluate(const Expr& e)
  {
    if (!Failure.empty())
      return Value();
    switch (e.Kind)
    {
    case EXPR_CONSTANT:
      return e.Constant;
    case EXPR_VARIABLE:
    {
      Variable& v = P.Variables[e.Name];
      // Reading is reported only while nothing has given the variable a type; a typed variable
      // without a value reads as missing or empty without a note.
      if (!v.Assigned && e.Name[0] != '#' && v.Type == TYPE_UNKNOWN)
        Note("variable " + e.Name + " is uninitialized");
      if (v.Type == TYPE_TEXT)
      {
        Value out = v.Current;
        // A variable declared as text but not set still holds the default numeric value, so the
        // mark is set here and it reads as an empty text.
        out.IsText = true;
        return out;
      }
      return v.Current;
    }
    case EXPR_ELEMENT:
    {
      double* slot = Element(e.Name, e.Args);
      return NumberValue(slot ? *slot : Missing);
    }
    case EXPR_CALL:
      return Call(e);
    case EXPR_UNARY:
    {
      Value a = Evaluate(*e.Args[0]);
      if (a.IsText)
        return Mismatch("operator " + e.Name);
      if (e.Name == "NOT")
        return NumberValue(Truth(a.Number) ? 0 : 1);
      return NumberValue(e.Name == "NEG" ? -a.Number : a.Number);
    }
    case EXPR_BINARY:
      return Binary(e);
    }
    return Value();
  }

  Value Mismatch(const std::string& what)
  {
    if (Failure.empty())
      Failure = "character and numeric values mixed in " + what;
    return Value();
  }

  // Both sides are evaluated first, also for AND and OR. In "n > 0 and x / n > 1" the division
  // therefore happens with n = 0 too and leaves a note.
  Value Binary(const Expr& e)
  {
    const std::string& op = e.Name;
    Value a = Evaluate(*e.Args[0]);
    Value b = Evaluate(*e.Args[1]);
    if (!Failure.empty())
      return Value();
    if (op == "||")
    {
      Value out;
      out.IsText = true;
      out.Text = (a.IsText ? a.Text : "") + (b.IsText ? b.Text : "");
      return out;
    }
    if (op == "=" || op == "NE" || op == "LT" || op == "LE" || op == "GT" || op == "GE")
    {
      if (a.IsText != b.IsText)
        return Mismatch("comparison");
      int order = a.IsText ? CompareText(a.Text, b.Text) : CompareNumbers(a.Number, b.Number);
      bool result = op == "="    ? order == 0
                    : op == "NE" ? order != 0
                    : op == "LT" ? order < 0
                    : op == "LE" ? order <= 0
                    : op == "GT" ? order > 0
                                 : order >= 0;
      return NumberValue(result ? 1 : 0);
    }
    if (a.IsText || b.IsText)
      return Mismatch("operator " + op);
    if (op == "AND")
      return NumberValue(Truth(a.Number) && Truth(b.Number) ? 1 : 0);
    if (op == "OR")
      return NumberValue(Truth(a.Number) || Truth(b.Number) ? 1 : 0);
    // Comes after comparisons and logic on purpose: those give 0 or 1 for missing values, while
    // arithmetic passes the missing value on.
    if (std::isnan(a.Number) || std::isnan(b.Number))
      return NumberValue(Missing);
    if (op == "+")
      return NumberValue(a.Number + b.Number);
    if (op == "-")
      return NumberValue(a.Number - b.Number);
    if (op == "*")
      return NumberValue(a.Number * b.Number);
    if (op == "/")
    {
      if (b.Number == 0)
      {
        Note("division by zero");
        return NumberValue(Missing);
      }
      return NumberValue(a.Number / b.Number);
    }
    if (op == "**")
    {
      double r = std::pow(a.Number, b.Number);
      // Catches results that are not real or not finite, such as (-8)**0.5 or 0**(-1), and turns
      // them into missing with a note.
      if (!std::isfinite(r))
      {
        Note("invalid operation **");
        return NumberValue(Missing);
      }
      return NumberValue(r);
    }
    Failure = "unknown operator " + op;
    return Value();
  }

  // Missing is below every number; two missing values are equal.
  static int CompareNumbers(double a, double b)
  {
    bool ma = std::isnan(a), mb = std::isnan(b);
    if (ma || mb)
      return ma && mb ? 0 : ma ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // The shorter text is padded with blanks.
  static int CompareText(const std::string& a, const std::string& b)
  {
    // Both texts are trimmed and then filled to the longer length, so 'no' equals 'no  ' and a
    // prefix is compared as if followed by blanks.
    std::string x = TrimRight(a), y = TrimRight(b);
    size_t n = x.size() > y.size() ? x.size() : y.size();
    x.resize(n, ' ');
    y.resize(n, ' ');
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  // Evaluates the arguments in order and collects the numbers. Text is accepted by MISSING and
  // UPCASE, which return at once; for other functions it is a failure.
  Value Call(const Expr& e)
  {
    std::vector<double> args;
    for (const ExprPtr& arg : e.Args)
    {
      Value v = Evaluate(*arg);
      if (!Failure.empty())
        return Value();
      if (v.IsText)
      {
        if (e.Name == "MISSING")
          return NumberValue(TrimRight(v.Text).empty() ? 1 : 0);
        if (e.Name == "UPCASE" && e.Args.size() == 1)
        {
          // SAS UPCASE changes the ASCII letters only.
          Value out = v;
          for (char& c : out.Text)
            if (c >= 'a' && c <= 'z')
              c = static_cast<char>(c - 'a' + 'A');
          return out;
        }
        return Mismatch("function " + e.Name);
      }
      args.push_back(v.Number);
    }
    const std::string& f = e.Name;
    if (f == "MIN" || f == "MAX" || f == "SUM")
    {
      // Starts from missing and skips missing arguments, so sum(., 2, 3) is 5 and the result is
      // missing only when no argument has a value.
      double r = Missing;
      for (double x : args)
        if (!std::isnan(x))
          r = std::isnan(r) ? x : f == "SUM" ? r + x : f == "MIN" ? std::fmin(r, x) : std::fmax(r, x);
      return NumberValue(r);
    }
    if (f == "MISSING" && args.size() == 1)
      return NumberValue(std::isnan(args[0]) ? 1 : 0);
    if (f == "ROUND" && (args.size() == 1 || args.size() == 2))
    {
      double unit = args.size() == 2 ? args[1] : 1;
      if (std::isnan(args[0]) || std::isnan(unit) || unit == 0)
        return NumberValue(Missing);
      // Rounds to the nearest multiple of the unit, halves away from zero: 7.3 with unit 0.5 gives
      // 14.6, then 15, then 7.5.
      return NumberValue(std::round(args[0] / unit) * unit);
    }
    if (args.size() != 1)
    {
      Failure = "function " + f + " is unknown or has the wrong number of arguments";
      return Value();
    }
    double x = args[0];
    if (std::isnan(x))
      return NumberValue(Missing);
    double r;
    if (f == "EXP")
      r = std::exp(x);
    else if (f == "LOG")
      r = x > 0 ? std::log(x) : Missing;
    else if (f == "LOG10")
      r = x > 0 ? std::log10(x) : Missing;
    else if (f == "SQRT")
      r = x >= 0 ? std::sqrt(x) : Missing;
    else if (f == "ABS")
      r = std::fabs(x);
    else if (f == "INT")
      r = std::trunc(x);
    else if (f == "FLOOR")
      r = std::floor(x);
    else if (f == "CEIL")
      r = std::ceil(x);
    else if (f == "TANH")
      r = std::tanh(x);
    else
    {
      Failure = "unknown function " + f;
      return Value();
    }
    // Covers arguments outside the domain, such as log(0), which were set to missing above, and
    // overflow, such as exp(1000). Both give missing and a note.
    if (!std::isfinite(r))
    {
      Note("invalid argument to function " + f);
      return NumberValue(Missing);
    }
    return NumberValue(r);
  }
};

} // namespace

SasEvaluator::SasEvaluator() : State(new Program()) {}

SasEvaluator::~SasEvaluator() = default;

// The header goes first so that its arrays and lengths are known when the sources are parsed. The
// return behind the link ends the run, so execution does not fall into the sources a second time.
std::string SasEvaluator::ScoringProgram(const std::string& header,
                                         const std::vector<std::string>& sources,
                                         const std::string& prefix)
{
  std::string text = header + "\nlink " + prefix + "ScoreRecord;\nreturn;\n";
  for (const std::string& source : sources)
    text += source + "\n";
  return text;
}

bool SasEvaluator::Compile(const std::string& text)
{
  // A new program replaces the old one with its variables and arrays, so inputs set before Compile
  // are lost.
  State.reset(new Program());
  ErrorText.clear();
  NoteList.clear();
  std::vector<Token> tokens;
  if (!Tokenize(text, &tokens, &ErrorText))
    return false;
  Parser parser(tokens, *State);
  return parser.ParseAll(&ErrorText);
}

// Types, lengths and temporary arrays stay, because they come from the compiled text. The error
// text stays as well, so this does not revive a failed program.
void SasEvaluator::ClearValues()
{
  for (auto& entry : State->Variables)
  {
    Variable& v = entry.second;
    v.Current = Value();
    v.Current.IsText = v.Type == TYPE_TEXT;
    v.Assigned = false;
  }
  for (auto& entry : State->Arrays)
    if (!entry.second.Temporary)
      entry.second.Values = entry.second.Initial;
  NoteList.clear();
}

void SasEvaluator::SetNumber(const std::string& name, double value)
{
  Variable& v = State->Variables[Upper(name)];
  if (v.Type == TYPE_TEXT)
  {
    // The mistake is reported by the next Run, which returns false at once while an error text is
    // present.
    ErrorText = "the character variable " + name + " was given a number";
    return;
  }
  v.Type = TYPE_NUMBER;
  v.Current = Value();
  v.Current.Number = value;
  v.Assigned = true;
}

void SasEvaluator::SetText(const std::string& name, const std::string& text)
{
  Variable& v = State->Variables[Upper(name)];
  if (v.Type == TYPE_NUMBER)
  {
    ErrorText = "the numeric variable " + name + " was given a text";
    return;
  }
  v.Type = TYPE_TEXT;
  // Without a length from the program the variable gets at least 200, so a short first input does
  // not cut a longer one in a later record. A declared length cuts the text as an assignment
  // would.
  if (v.Length == 0)
    v.Length = static_cast<int>(text.size() > 200 ? text.size() : 200);
  v.Current = Value();
  v.Current.IsText = true;
  v.Current.Text = text.substr(0, v.Length);
  v.Assigned = true;
}

bool SasEvaluator::Run()
{
  if (!ErrorText.empty())
    return false;
  // Each run starts with a new machine, so the link stack, step count and failure begin empty
  // while the variables keep the inputs just set.
  Machine machine(*State, NoteList);
  return machine.Run(&ErrorText);
}

// Unknown names and text variables give missing too, so a result of NaN does not prove that the
// program computed one.
double SasEvaluator::GetNumber(const std::string& name) const
{
  auto it = State->Variables.find(Upper(name));
  if (it == State->Variables.end() || it->second.Type == TYPE_TEXT || it->second.Current.IsText)
    return Missing;
  return it->second.Current.Number;
}

// Numbers are written with 15 digits, which hides rounding noise: 0.1 + 0.2 reads "0.3". A missing
// number gives "." and an unknown name an empty text.
std::string SasEvaluator::GetText(const std::string& name) const
{
  auto it = State->Variables.find(Upper(name));
  if (it == State->Variables.end())
    return std::string();
  const Value& v = it->second.Current;
  if (v.IsText || it->second.Type == TYPE_TEXT)
    return TrimRight(v.Text);
  if (std::isnan(v.Number))
    return ".";
  char text[40];
  snprintf(text, sizeof(text), "%.15g", v.Number);
  return text;
}

// Uses the same layout as the machine's element access, but a wrong number of subscripts or one
// out of range gives missing instead of a failure.
double SasEvaluator::GetElement(const std::string& name, const std::vector<long>& index) const
{
  auto it = State->Arrays.find(Upper(name));
  if (it == State->Arrays.end() || index.size() != it->second.Bounds.size())
    return Missing;
  const ArrayStore& a = it->second;
  size_t offset = 0;
  for (size_t d = 0; d < index.size(); d++)
  {
    if (index[d] < a.Bounds[d].first || index[d] > a.Bounds[d].second)
      return Missing;
    offset = offset * (a.Bounds[d].second - a.Bounds[d].first + 1) + (index[d] - a.Bounds[d].first);
  }
  return a.Values[offset];
}

// Also true for names that the program merely reads or that the caller has set; arrays are kept
// apart and are not found here.
bool SasEvaluator::HasVariable(const std::string& name) const
{
  return State->Variables.count(Upper(name)) > 0;
}
