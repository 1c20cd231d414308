// Statements of the modelling language and the checks after the last one.
#include <cmath>
#include <strings.h>

#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
namespace
{
// Parameters beyond this count are reported and not declared; ParseParameters still reads their
// start values so that the rest of the list is parsed normally.
const int MaxParameters = 2000;
const int MaxSweeps = 2000;
// Fits all SWEEP combinations of a program may take together.
const double MaxSweepFits = 1e6;
const int MaxOutputs = 2005;
// EnterLoop refuses a loop when the new depth would equal this limit, so loops nest at most 29
// deep.
const int MaxLoopDepth = 30;
const size_t MaxCorrelationNames = 2000;
// Characters of a title that are kept; ParseTitle drops the rest without a message, unlike a file
// name that is too long, which is an error.
const size_t TitleLength = 199;
const size_t FileNameLength = 299;
} // namespace

// Parses statements one after the other until the text ends, appending to the code as it goes, and
// gives true only when no error was counted. Statements act in source order, so settings and
// declarations hold for what comes after them. Errors do not stop the loop, so one run can report
// several.
bool WeskoProgram::Compile(const std::string& text, const std::string& folder)
{
  DebugTrace("In Compile");
  // Every setting back to its default (the trace switches off); the
  // listing switch and the host's functions are the caller's.
  bool keepListing = listing;
  // Kept across the reset below for the same reason as the listing switch: the caller sets the
  // step budget, the progress callback and the hooks before compiling, and the assignment of a
  // fresh object would wipe them.
  long long keepBudget = stepBudget;
  auto keepProgress = sweepProgress;
  WeskoLanguageHooks keepHooks = hooks;
  *this = WeskoProgram();
  listing = keepListing;
  stepBudget = keepBudget;
  sweepProgress = keepProgress;
  hooks = keepHooks;
  source = text;
  baseFolder = folder;
  // One entry per depth, indexed by loopDepth itself. Depth 0 means outside any loop, so entry 0
  // holds no jumps. Must follow the reset, which empties the object.
  loops.resize(MaxLoopDepth + 1);
  // Declared before the first statement is read, so that the program's own text finds these names
  // already present as work variables.
  for (const char* name : {"Predicted", "Residual", "Expresidual", "Obs"})
    DeclareSymbol(name, SymbolKind::Work);
  for (;;)
  {
    WeskoToken token = GetToken();
    if (token.type == TokenType::EndOfText)
      break;
    // The token was read only to test for the end; ParseStatement reads it again as the first
    // token of the statement.
    UngetToken(token);
    ParseStatement();
  }
  // Gives the code an end of its own. It also makes a jump target equal to the code size valid: an
  // IF or loop that is the last statement jumps to this item.
  EmitCode(OpStop, nullptr, 0);
  // The final checks rewrite the parameter and sweep lists and rely on a program that parsed
  // without errors. They can report errors themselves, which is why the count is tested again for
  // the result.
  if (errorCount == 0)
    CheckProgram();
  return errorCount == 0;
}

// Appends one item and returns its index. Callers keep the index, not a pointer, because the code
// vector may move its items when it grows. Forward jumps are emitted with target 0 and get their
// real target once the code they skip has been emitted.
int WeskoProgram::EmitCode(WeskoOpcode op, WeskoExprNode* expression, int target)
{
  WeskoCodeItem item;
  item.op = op;
  item.expression = expression;
  item.target = target;
  code.push_back(item);
  return static_cast<int>(code.size()) - 1;
}

// A constant expression; reports and gives 0 for anything else.
bool WeskoProgram::ParseConstant(double* value)
{
  WeskoExprNode* node = ParseExpression(false);
  if (node == nullptr || node->type != NodeType::Constant)
  {
    // A null node gets no message from here; only an expression that parsed but did not come out
    // as a constant does.
    if (node != nullptr)
      ReportError(currentLine, "Only a constant expression may be specified.");
    *value = 0;
    return false;
  }
  *value = node->value;
  return true;
}

// Reads one statement with its closing semicolon and emits its code. Blocks, IF and the loops call
// it again for their bodies, so a body may be a single statement, a block or a lone semicolon,
// which emits nothing. After an error SkipStatement is the usual way to reach a point where
// parsing can go on.
void WeskoProgram::ParseStatement()
{
  WeskoToken token = GetToken();
  switch (token.type)
  {
  // Given back so that the enclosing callers see the end too: an open block can report its missing
  // brace and the loop in Compile can stop.
  case TokenType::EndOfText: UngetToken(token); return;
  case TokenType::Semicolon: return;
  case TokenType::LeftBrace:
    for (;;)
    {
      WeskoToken next = GetToken();
      if (next.type == TokenType::RightBrace)
        return;
      if (next.type == TokenType::EndOfText)
      {
        // The token's line is an index into the stored lines, not the number to show, so the
        // message takes the number from the line record of the opening brace.
        ReportError(-1, "The open brace on line %d is not properly matched",
                    lines[token.line].number);
        UngetToken(next);
        return;
      }
      // Anything other than a closing brace begins a statement of the block, and the nested call
      // needs its first token back.
      UngetToken(next);
      ParseStatement();
    }
  case TokenType::RightBrace:
    ReportError(token.line, "There is no matching open brace for this close brace");
    return;
  case TokenType::Number:
    ReportError(token.line, "Syntax error (missing DATA statement?)");
    return;
  case TokenType::Not:
    ReportError(token.line, "Misuse of '!' character (comments begin with '//')");
    SkipStatement();
    return;
  case TokenType::Keyword: break;
  default:
  {
    // The token already belongs to the expression, for example the name on the left of an
    // assignment, so the expression parser must see it again.
    UngetToken(token);
    // The line item comes before the evaluation it belongs to. An expression statement therefore
    // takes two items in the code, the line and the evaluation.
    EmitCode(OpLine, nullptr, token.line);
    WeskoExprNode* node = ParseExpression(true);
    if (node == nullptr)
    {
      SkipStatement();
      return;
    }
    EmitCode(OpEvaluate, node, 0);
    // A name or keyword where the ';' is due most likely starts the next
    // statement: it is given back.
    WeskoToken end = GetToken();
    if (end.type == TokenType::Semicolon)
      return;
    if (end.type == TokenType::Identifier || end.type == TokenType::Keyword)
    {
      ReportError(token.line, "Semicolon missing at end of previous statement");
      UngetToken(end);
      return;
    }
    ReportError(token.line, "Syntax error");
    UngetToken(end);
    SkipStatement();
    return;
  }
  }
  // Only keyword statements get here. Each parser called below consumes the rest of its statement,
  // including the semicolon; IF, WHILE and FOR leave that to the statement that forms their body.
  switch (token.keyword)
  {
  case 1: ParseDeclaration(token, SymbolKind::Constant); break;
  case 3: ParseDeclaration(token, SymbolKind::Work); break;
  case 2: case 16: ParseBreakContinue(token); break;
  // ParseIf takes an ELSE that directly follows its first branch, so one that arrives here has no
  // IF waiting for it, for example after a second semicolon.
  case 4: ReportError(token.line, "This ELSE is not within an IF statement"); break;
  case 5: ParseOutput(token); break;
  case 6: ParseFileName(token, &parameterFile, "par"); break;
  case 7: ParseFor(token); break;
  case 8: ParseIf(token); break;
  case 10: ParseParameters(token); break;
  case 11:
    printCovariance = true;
    ExpectSemicolon(token);
    break;
  // Ends the run at this point with the same item that Compile appends at the end of the program.
  case 12:
    EmitCode(OpLine, nullptr, token.line);
    EmitCode(OpStop, nullptr, 0);
    ExpectSemicolon(token);
    break;
  case 13: case 26: case 27: case 36: case 38: case 55: case 56: ParseNumberSetting(token); break;
  case 14: ParseVariables(token); break;
  case 15: ParseWhile(token); break;
  case 17: ParseDo(token); break;
  case 18: ParseTitle(token); break;
  case 19: ParsePlot(token, 1); break;
  case 20: ParsePlot(token, 2); break;
  case 21: ParsePlot(token, 3); break;
  case 47: ParsePlot(token, 4); break;
  case 67: ParsePlot(token, 5); break;
  case 48: ParseCorrelate(token); break;
  case 35: ParseAngleType(token); break;
  case 22: ParseData(token); break;
  case 23: ParseFunction(token); break;
  case 32: ParseConstrain(token); break;
  case 34: ParseSweep(token); break;
  // Lets CheckProgram accept a program without a FUNCTION statement and keep parameters that the
  // program text does not use.
  case 73:
    externalFunction = true;
    ExpectSemicolon(token);
    break;
  case 72:
    EmitCode(OpLine, nullptr, token.line);
    EmitCode(OpBadStep, nullptr, 0);
    ExpectSemicolon(token);
    break;
  default:
    ReportError(token.line, "Unrecognized statement");
    SkipStatement();
    break;
  }
}

// ANGLETYPE word: accepted; the word has no effect.
void WeskoProgram::ParseAngleType(const WeskoToken& statement)
{
  WeskoToken word = GetToken();
  if (word.type != TokenType::Identifier && word.type != TokenType::Keyword)
  {
    ReportError(statement.line, "Syntax error");
    UngetToken(word);
    SkipStatement();
    return;
  }
  ExpectSemicolon(statement);
}

// CORRELATE [name, name, ...]: the variables of the correlation matrix;
// without names every input variable declared so far, in order.
void WeskoProgram::ParseCorrelate(const WeskoToken& statement)
{
  // A list replaces the one from an earlier CORRELATE statement. Commas are skipped wherever they
  // stand, so names may also follow each other without one.
  WeskoToken token = GetToken();
  if (token.type == TokenType::Semicolon)
  {
    // This is a copy of the list as it stands now; input variables declared after this statement
    // do not join it.
    correlations = inputs;
    if (correlations.size() < 2)
      ReportError(statement.line, "There must be at least 2 variables for correlation matrix");
    return;
  }
  correlations.clear();
  for (;;)
  {
    if (token.type == TokenType::Comma)
    {
      token = GetToken();
      continue;
    }
    if (token.type != TokenType::Identifier)
      break;
    if (correlations.size() >= MaxCorrelationNames)
    {
      ReportError(token.line, "Too many variables for correlation matrix");
      SkipStatement();
      return;
    }
    correlations.push_back(FindVariable(token.text, token.line));
    token = GetToken();
  }
  if (token.type != TokenType::Semicolon)
  {
    ReportError(statement.line, "Missing semicolon at end of statement");
    UngetToken(token);
    SkipStatement();
  }
  if (correlations.size() < 2)
    ReportError(statement.line, "There must be at least 2 variables for correlation matrix");
}

// Declares constants or work variables: name, optional sizes in brackets, optional initial value
// or braced list, then a comma for the next name or a semicolon. The sizes must be handled before
// the values, because the element count limits how many values are accepted.
void WeskoProgram::ParseDeclaration(const WeskoToken& statement, int kind)
{
  for (;;)
  {
    WeskoToken name = GetToken();
    if (name.type != TokenType::Identifier)
    {
      ReportError(name.line, "Syntax error");
      SkipStatement();
      return;
    }
    // A name that exists already is an error, but parsing goes on with the existing symbol so that
    // its sizes and values are still consumed and do not cause further messages.
    WeskoSymbol* s = FindSymbol(name.text, 15);
    if (s != nullptr)
      ReportError(name.line, "Variable defined more than once: %s", name.text.c_str());
    else
      s = DeclareSymbol(name.text, kind);
    WeskoToken next = GetToken();
    if (next.type == TokenType::LeftBracket)
    {
      int n = 0;
      int sizes[3] = {1, 1, 1};
      for (;;)
      {
        double size = 0;
        ParseConstant(&size);
        // A size must be a whole number from 1 to 1e7 (not NaN, not
        // infinite), and so must the product of the sizes.
        double elements = size * sizes[0] * sizes[1] * sizes[2];
        // The product is formed in double, so it cannot overflow an int before it is tested. For
        // [100, 1000, 1000] the third size gives 1000 * 100 * 1000 = 1e8, which is over the limit;
        // it is reported and replaced by 1, which keeps the allocation below small.
        if (!(size >= 1 && size <= 1e7) || size != std::floor(size) || !(elements <= 1e7))
        {
          ReportError(next.line, "Invalid array size");
          size = 1;
        }
        if (n < 3)
          sizes[n++] = static_cast<int>(size);
        next = GetToken();
        if (next.type != TokenType::Comma)
          break;
      }
      if (next.type != TokenType::RightBracket)
      {
        ReportError(next.line, "Right bracket missing");
        SkipStatement();
        return;
      }
      s->dims = n;
      for (int i = 0; i < 3; i++)
        s->size[i] = sizes[i];
      // All elements start at zero, so a list shorter than the array leaves the remaining elements
      // at 0. For sizes 4 and 3 this makes 12 elements.
      s->elements.assign(static_cast<size_t>(sizes[0]) * sizes[1] * sizes[2], 0.0);
      next = GetToken();
    }
    bool initialised = false;
    if (next.type == TokenType::Assign)
    {
      initialised = true;
      WeskoToken t = GetToken();
      if (t.type == TokenType::LeftBrace)
      {
        std::vector<double> values;
        // A variable without sizes may take a braced list too, but with one value only.
        size_t capacity = s->dims > 0 ? s->elements.size() : 1;
        bool reported = false;
        for (;;)
        {
          WeskoToken v = GetToken();
          double sign = 1;
          // The list holds plain numbers, not expressions, so a sign is read here as a token of
          // its own: {1, -2} gives 1 and -2.
          if (v.type == TokenType::Minus || v.type == TokenType::Plus)
          {
            sign = v.type == TokenType::Minus ? -1 : 1;
            v = GetToken();
          }
          // Leaves the loop with the token that is not a number. A closing brace passes the test
          // below, so an empty list and a comma after the last value are both accepted.
          if (v.type != TokenType::Number)
          {
            t = v;
            break;
          }
          if (values.size() < capacity)
            values.push_back(sign * v.value);
          else if (!reported)
          {
            // Surplus values are still read up to the closing brace but reported once per list,
            // not once per value.
            ReportError(v.line, "Too many initial values specified");
            reported = true;
          }
          t = GetToken();
          if (t.type != TokenType::Comma)
            break;
        }
        if (t.type != TokenType::RightBrace)
        {
          ReportError(t.line, "Right brace missing or misplaced");
          SkipStatement();
          return;
        }
        if (s->dims > 0)
        {
          // Only the values given are kept as the initial ones, so this list can be shorter than
          // the elements.
          s->initialElements = values;
          for (size_t i = 0; i < values.size(); i++)
            s->elements[i] = values[i];
        }
        else if (!values.empty())
          s->value = s->initial = values[0];
      }
      else
      {
        UngetToken(t);
        double v = 0;
        // Without braces the value is a constant expression. On an array it sets only the scalar
        // value field and leaves the elements as they are.
        ParseConstant(&v);
        s->value = s->initial = v;
      }
      next = GetToken();
    }
    if (kind == SymbolKind::Constant && !initialised)
      ReportError(name.line, "CONSTANT variable must have initialization value");
    if (next.type == TokenType::Comma)
      continue;
    if (next.type == TokenType::Semicolon)
      return;
    ReportError(statement.line, "Syntax error");
    UngetToken(next);
    SkipStatement();
    return;
  }
}

// Declares input variables in the order in which they are named, which is also the order
// ReadRecord expects within a data record. They must be declared before DATA, because reading
// takes the number of columns from this list.
void WeskoProgram::ParseVariables(const WeskoToken& statement)
{
  for (;;)
  {
    WeskoToken name = GetToken();
    if (name.type != TokenType::Identifier)
    {
      ReportError(name.line, "Syntax error");
      UngetToken(name);
      SkipStatement();
      return;
    }
    if (FindSymbol(name.text, 15) != nullptr)
      ReportError(name.line, "Variable defined more than once: %s", name.text.c_str());
    else
      DeclareSymbol(name.text, SymbolKind::Input);
    WeskoToken next = GetToken();
    if (next.type == TokenType::Comma)
      continue;
    if (next.type == TokenType::Semicolon)
      return;
    // A keyword here most likely starts the next statement, so it is given back and that statement
    // is still compiled.
    if (next.type == TokenType::Keyword)
    {
      ReportError(statement.line, "Missing semicolon at end of statement");
      UngetToken(next);
      return;
    }
    ReportError(next.line, "Syntax error");
    SkipStatement();
    return;
  }
}

// Reads names with optional start values. For a, b=2; a starts at 1 and b at 2. The comma is
// optional: after an item any other token is given back and judged at the top of the loop as the
// next name or the end of the statement.
void WeskoProgram::ParseParameters(const WeskoToken& statement)
{
  // Position in the list, used only in the syntax message. It advances at commas, so an empty
  // place counts as well.
  int item = 1;
  for (;;)
  {
    WeskoToken name = GetToken();
    if (name.type == TokenType::Comma)
    {
      item++;
      continue;
    }
    if (name.type == TokenType::Semicolon)
      return;
    if (name.type == TokenType::Keyword || name.type == TokenType::EndOfText)
    {
      ReportError(statement.line, "Missing semicolon at end of statement");
      UngetToken(name);
      return;
    }
    if (name.type != TokenType::Identifier)
    {
      ReportError(name.line, "Syntax error on parameter # %d", item);
      SkipStatement();
      return;
    }
    WeskoSymbol* s = nullptr;
    // Compares with the parameters only and ignores case, so names that differ just in upper and
    // lower case count as the same parameter.
    for (WeskoSymbol* p : parameters)
      if (strcasecmp(p->name.c_str(), name.text.c_str()) == 0)
        s = p;
    if (s != nullptr)
      ReportError(name.line, "Parameter defined more than once: %s", name.text.c_str());
    else if (static_cast<int>(parameters.size()) >= MaxParameters)
      ReportError(name.line, "WESKO can only handle %d parameters.", MaxParameters);
    else
    {
      s = DeclareSymbol(name.text, SymbolKind::Parameter);
      // The index is the position in the parameter list and must stay so; CheckProgram numbers the
      // list anew when it drops parameters.
      s->index = static_cast<int>(parameters.size());
      parameters.push_back(s);
    }
    double value = 1;
    WeskoToken next = GetToken();
    if (next.type == TokenType::Assign)
    {
      ParseConstant(&value);
      next = GetToken();
    }
    // The symbol is null when the parameter limit was reached. A parameter named twice takes the
    // later value, but the program fails to compile anyway.
    if (s != nullptr)
      s->value = s->initial = value;
    if (next.type == TokenType::Comma)
    {
      item++;
      continue;
    }
    UngetToken(next);
  }
}

// Sets the lower and upper bound of one parameter. The equals sign and the comma may be missing: a
// token that is not the expected one is given back and read as part of the next bound. Equal
// bounds are accepted. The start value is not changed here; CheckProgram moves it into the range.
void WeskoProgram::ParseConstrain(const WeskoToken& statement)
{
  constrainCount++;
  WeskoToken name = GetToken();
  if (name.type != TokenType::Identifier)
  {
    ReportError(name.line, "Syntax error: parameter name expected");
    SkipStatement();
    return;
  }
  // The symbol's kind is read without a null test, so this relies on FindVariable giving a symbol
  // even for a name that was not declared. That case shows as the kind Undefined, for which no
  // second message is made here.
  WeskoSymbol* s = FindVariable(name.text, name.line);
  WeskoToken t = GetToken();
  if (t.type != TokenType::Assign)
    UngetToken(t);
  double low = 0, high = 0;
  ParseConstant(&low);
  t = GetToken();
  if (t.type != TokenType::Comma)
    UngetToken(t);
  ParseConstant(&high);
  if (s->kind == SymbolKind::Parameter)
  {
    if (high < low)
      ReportError(statement.line, "Invalid range of values");
    s->constrained = true;
    s->lower = low;
    s->upper = high;
  }
  else if (s->kind != SymbolKind::Undefined)
    ReportError(statement.line, "Constraints can only apply to parameters");
  ExpectSemicolon(statement);
}

// Records a start, an end and a step for one parameter. The parameter must be declared before this
// statement, since the kind of the symbol is tested at once.
void WeskoProgram::ParseSweep(const WeskoToken& statement)
{
  WeskoToken name = GetToken();
  if (name.type != TokenType::Identifier)
  {
    ReportError(name.line, "Syntax error: parameter name expected");
    SkipStatement();
    return;
  }
  WeskoSymbol* s = FindVariable(name.text, name.line);
  if (s->kind != SymbolKind::Parameter)
  {
    if (s->kind != SymbolKind::Undefined)
      ReportError(statement.line, "Sweep can only apply to parameters");
    SkipStatement();
    return;
  }
  WeskoSweep sweep;
  sweep.parameter = s;
  WeskoToken t = GetToken();
  if (t.type != TokenType::Assign)
    UngetToken(t);
  double* fields[3] = {&sweep.start, &sweep.end, &sweep.step};
  for (int i = 0; i < 3; i++)
  {
    if (i > 0)
    {
      t = GetToken();
      if (t.type != TokenType::Comma)
        UngetToken(t);
    }
    ParseConstant(fields[i]);
  }
  // A step of 0 or one that leads away from the end never finishes.
  double ratio = (sweep.end - sweep.start) / sweep.step;
  // The ratio is the number of steps. It is negative when the step leads away from the end, and
  // the negated test also refuses NaN. A zero step is tested on its own because the division has
  // already given infinity or NaN. Start equal to end is allowed and means a single fit.
  if (sweep.step == 0 || !(ratio >= 0 && ratio <= 1e6))
    ReportError(statement.line, "Invalid sweep step");
  else if (static_cast<int>(sweeps.size()) >= MaxSweeps)
    ReportError(statement.line, "Too many SWEEP statements");
  else
  {
    // The ten-thousandth of a step makes up for rounding before the cast cuts off the fraction.
    // From 0 to 0.3 by 0.1 the plain quotient can fall just below 3 and would give 2 steps; with
    // the margin it is about 3.0001 and gives 3, which is 4 fits.
    sweep.steps = static_cast<int>((sweep.end - sweep.start + sweep.step * 0.0001) / sweep.step);
    // Every combination of the entries is one fit.
    double fits = sweep.steps + 1.0;
    // Sweeps multiply: two of 10 steps each need 11 * 11 = 121 fits. The product is kept in
    // double, and since only sweeps that stay within the limit are stored, it stays small enough
    // to be exact enough for the test.
    for (const WeskoSweep& earlier : sweeps)
      fits *= earlier.steps + 1.0;
    if (fits > MaxSweepFits)
      ReportError(statement.line, "The sweeps need %.0f fits; at most %.0f are allowed", fits, MaxSweepFits);
    else
      sweeps.push_back(sweep);
  }
  ExpectSemicolon(statement);
}

// Compiles the model expression, with or without a dependent variable in front. In y = a*x the
// name and the equals sign are consumed here and only a*x goes into the code; without the equals
// sign the whole text is the expression. Several such statements may occur, but they must name the
// same dependent variable.
void WeskoProgram::ParseFunction(const WeskoToken& statement)
{
  functionSeen = true;
  EmitCode(OpLine, nullptr, statement.line);
  WeskoToken first = GetToken();
  WeskoSymbol* target = nullptr;
  if (first.type == TokenType::Identifier)
  {
    WeskoToken second = GetToken();
    if (second.type == TokenType::Assign)
    {
      WeskoSymbol* s = FindVariable(first.text, first.line);
      if (s->kind == SymbolKind::Parameter)
        ReportError(first.line, "A parameter may not be used as dependent variable: %s",
                    s->name.c_str());
      else if (dependent != nullptr && dependent != s)
        ReportError(first.line, "A different dependent variable was used in an earlier MODEL");
      else
        dependent = s;
      target = s;
    }
    else
    {
      // Given back in reverse order, so that the first token is read first again.
      UngetToken(second);
      UngetToken(first);
    }
  }
  else
    UngetToken(first);
  (void)target;
  // Set only while the expression is parsed and cleared before the result is tested, so a failed
  // parse cannot leave it on for later statements.
  inModel = true;
  WeskoExprNode* node = ParseExpression(true);
  inModel = false;
  if (node == nullptr)
  {
    SkipStatement();
    return;
  }
  EmitCode(OpFunction, node, 0);
  WeskoToken end = GetToken();
  if (end.type == TokenType::Semicolon)
    return;
  if (end.type == TokenType::RightParen)
    ReportError(end.line, "Invalid syntax: There appear to be too many close parentheses");
  else if (end.type == TokenType::Keyword || end.type == TokenType::EndOfText)
  {
    ReportError(statement.line, "Missing semicolon at end of statement");
    UngetToken(end);
    return;
  }
  else
    ReportError(end.line, "Invalid Function expression syntax");
  SkipStatement();
}

// Adds variables to the output list, which grows over several OUTPUT statements. A quoted file
// name selects mode 1, no name mode -1, and the last statement decides; OutputFiles counts the
// file only in mode 1.
void WeskoProgram::ParseOutput(const WeskoToken& statement)
{
  WeskoToken t = GetToken();
  if (t.type == TokenType::Keyword && t.keyword == 9)
    t = GetToken();
  if (t.type == TokenType::String)
  {
    if (t.text.size() > FileNameLength)
      ReportError(t.line, "File name is too long");
    outputFile = AddDefaultExtension(t.text, "out");
    outputMode = 1;
    t = GetToken();
  }
  else
    outputMode = -1;
  for (;;)
  {
    if (t.type != TokenType::Identifier)
    {
      ReportError(t.line, "Syntax error");
      SkipStatement();
      return;
    }
    WeskoSymbol* s = FindVariable(t.text, t.line);
    if (s->kind == SymbolKind::Parameter)
      ReportError(t.line, "A parameter may not be used with OUTPUT");
    else if (static_cast<int>(outputs.size()) >= MaxOutputs)
      ReportError(t.line, "WESKO can only handle %d output variables", MaxOutputs);
    else
      outputs.push_back(s);
    t = GetToken();
    if (t.type == TokenType::Semicolon)
      return;
    if (t.type != TokenType::Comma)
    {
      ReportError(statement.line, "Syntax error");
      SkipStatement();
      return;
    }
    t = GetToken();
  }
}

void WeskoProgram::ParseFileName(const WeskoToken& statement, std::string* name, const char* ext)
{
  WeskoToken t = GetToken();
  if (t.type != TokenType::String)
  {
    ReportError(t.line, "Syntax error.  File name must be in quotes.");
    SkipStatement();
    return;
  }
  if (t.text.size() > FileNameLength)
    ReportError(t.line, "File name is too long");
  *name = AddDefaultExtension(t.text, ext);
  ExpectSemicolon(statement);
}

void WeskoProgram::ParseTitle(const WeskoToken& statement)
{
  WeskoToken t = GetToken();
  if (t.type != TokenType::String)
  {
    ReportError(t.line, "Syntax error.  Title string must be in quotes.");
    SkipStatement();
    return;
  }
  title = t.text.substr(0, TitleLength);
  ExpectSemicolon(statement);
}

// Handles the settings that take one number, with an optional equals sign and an optional sign. A
// value out of range is an error, yet the field still gets a usable value, so nothing later works
// with a wild number.
void WeskoProgram::ParseNumberSetting(const WeskoToken& statement)
{
  WeskoToken t = GetToken();
  if (t.type == TokenType::Assign)
    t = GetToken();
  double sign = 1;
  if (t.type == TokenType::Minus || t.type == TokenType::Plus)
  {
    sign = t.type == TokenType::Minus ? -1 : 1;
    t = GetToken();
  }
  if (t.type != TokenType::Number)
  {
    // This keyword may stand without a number and then means 0.9. The token read is given back so
    // that the semicolon test sees it.
    if (statement.keyword == 38)
    {
      confidence = 0.9;
      UngetToken(t);
      ExpectSemicolon(statement);
      return;
    }
    ReportError(statement.line, statement.keyword == 27 || statement.keyword == 36
                                    ? "Syntax numeric value missing"
                                    : "Syntax error: numeric value missing");
    UngetToken(t);
    SkipStatement();
    return;
  }
  double v = sign * t.value;
  switch (statement.keyword)
  {
  case 26:
    // Limited before the cast, since converting a double that does not fit into an int is
    // undefined in C++.
    iterationLimit = v > 1e9 ? 1000000000 : static_cast<int>(v);
    if (iterationLimit < 2)
    {
      ReportError(statement.line, "The number of iterations must be at least 2");
      iterationLimit = 2;
    }
    break;
  case 13:
    if (v < 1e-15 || v > 0.1)
    {
      ReportError(statement.line, "TOLERANCE value must be in the range 1E-15 to 1E-1.\n");
      v = 1e-10;
    }
    tolerance = v;
    break;
  case 38:
    if (v < 50 || v > 99.999)
    {
      ReportError(statement.line, "Value must be in the range 50 to 99.999");
      v = 90;
    }
    // Entered in percent, stored as a fraction: 95 becomes 0.95.
    confidence = v / 100;
    break;
  // ParseData reads this count and the next one while it runs, so both settings must come before
  // the DATA statement to have an effect.
  case 55: dataSkip = v < 0 ? 0 : v > 1e9 ? 1000000000 : static_cast<int>(v); break;
  case 56: dataCount = v > 1e8 ? 100000000 : static_cast<int>(v); break;
  case 27:
    if (v != 150 && v != 300)
      ReportError(statement.line, "The resolution value must be 150 or 300.");
    break;
  default: break;
  }
  ExpectSemicolon(statement);
}

// Emits the condition's jump, the first branch and, with an ELSE, a jump over the second branch.
// If the jump is item 11 and the first branch takes items 12 and 13, the skip is item 14, the
// condition jumps to 15, and a second branch in 15 and 16 makes the skip lead to 17.
void WeskoProgram::ParseIf(const WeskoToken& statement)
{
  EmitCode(OpLine, nullptr, statement.line);
  WeskoExprNode* condition = ParseExpression(true);
  if (condition == nullptr)
  {
    SkipStatement();
    return;
  }
  int jump = EmitCode(OpJumpIfZero, condition, 0);
  ParseStatement();
  WeskoToken t = GetToken();
  // The innermost IF looks for the ELSE first, so in nested IFs without braces it belongs to the
  // nearest one.
  if (t.type == TokenType::Keyword && t.keyword == 4)
  {
    int skip = EmitCode(OpJump, nullptr, 0);
    code[jump].target = static_cast<int>(code.size());
    ParseStatement();
    code[skip].target = static_cast<int>(code.size());
  }
  else
  {
    UngetToken(t);
    code[jump].target = static_cast<int>(code.size());
  }
}

// Emits line, test, body and a jump back to the line. With the line at item 10 and a body of two
// items, the test is 11, the jump back 14 and the exit 15; BREAK leads to 15 and CONTINUE to 14,
// which goes on to 10.
void WeskoProgram::ParseWhile(const WeskoToken& statement)
{
  WeskoToken t = GetToken();
  // Only looks at the parenthesis; it stays in the token stream as the beginning of the condition.
  UngetToken(t);
  if (t.type != TokenType::LeftParen)
  {
    ReportError(statement.line, "Missing left parenthesis");
    SkipStatement();
    return;
  }
  int top = EmitCode(OpLine, nullptr, statement.line);
  WeskoExprNode* condition = ParseExpression(true);
  if (condition == nullptr)
  {
    SkipStatement();
    return;
  }
  int jump = EmitCode(OpJumpIfZero, condition, 0);
  if (!EnterLoop(statement))
    return;
  ParseStatement();
  int back = EmitCode(OpJump, nullptr, top);
  // The jump back must already be emitted, because LeaveLoop takes the present code size as the
  // exit of the loop.
  code[jump].target = LeaveLoop(back);
}

// Raises the loop depth for a loop's body; a depth that reaches the limit
// ends the statement with an error.
bool WeskoProgram::EnterLoop(const WeskoToken& statement)
{
  if (loopDepth + 1 >= MaxLoopDepth)
  {
    ReportError(statement.line, "Statements are nested too deeply");
    return false;
  }
  loopDepth++;
  // An earlier loop at the same depth left its jump lists here; without the reset LeaveLoop would
  // patch those old jumps again.
  loops[loopDepth] = LoopLevel();
  return true;
}

// Ends a loop's body: BREAK jumps past the loop's code so far, CONTINUE to
// continueTarget. Returns the index of the item after the loop.
int WeskoProgram::LeaveLoop(int continueTarget)
{
  int end = static_cast<int>(code.size());
  for (int b : loops[loopDepth].breaks)
    code[b].target = end;
  for (int c : loops[loopDepth].continues)
    code[c].target = continueTarget;
  loopDepth--;
  return end;
}

// DO statement WHILE (condition): the body runs once before the first test.
void WeskoProgram::ParseDo(const WeskoToken& statement)
{
  if (!EnterLoop(statement))
    return;
  int top = EmitCode(OpLine, nullptr, statement.line);
  ParseStatement();
  WeskoToken keyword = GetToken();
  if (keyword.type != TokenType::Keyword || keyword.keyword != 15)
  {
    ReportError(keyword.line, "Expected keyword WHILE");
    UngetToken(keyword);
    // The error paths do not reach LeaveLoop, so they must lower the depth themselves; otherwise a
    // later BREAK outside a loop would be taken as valid.
    loopDepth--;
    return;
  }
  WeskoToken open = GetToken();
  UngetToken(open);
  if (open.type != TokenType::LeftParen)
  {
    ReportError(keyword.line, "Missing left parenthesis");
    SkipStatement();
    loopDepth--;
    return;
  }
  WeskoExprNode* condition = ParseExpression(true);
  if (condition == nullptr)
  {
    SkipStatement();
    loopDepth--;
    return;
  }
  int test = EmitCode(OpLine, nullptr, keyword.line);
  int jump = EmitCode(OpJumpIfZero, condition, 0);
  EmitCode(OpJump, nullptr, top);
  code[jump].target = LeaveLoop(test);
  ExpectSemicolon(keyword);
}

void WeskoProgram::ParseFor(const WeskoToken& statement)
{
  WeskoToken t = GetToken();
  if (t.type != TokenType::LeftParen)
  {
    ReportError(statement.line, "Missing left parenthesis");
    SkipStatement();
    return;
  }
  // An empty part is no expression (the condition: always true).
  auto part = [&](int closer) -> WeskoExprNode* {
    WeskoToken n = GetToken();
    if (n.type == closer)
    {
      UngetToken(n);
      return nullptr;
    }
    UngetToken(n);
    return ParseExpression(true);
  };
  WeskoExprNode* init = part(TokenType::Semicolon);
  if (GetToken().type != TokenType::Semicolon)
  {
    ReportError(statement.line, "Syntax error");
    SkipStatement();
    return;
  }
  WeskoExprNode* condition = part(TokenType::Semicolon);
  if (GetToken().type != TokenType::Semicolon)
  {
    ReportError(statement.line, "Syntax error");
    SkipStatement();
    return;
  }
  WeskoExprNode* step = part(TokenType::RightParen);
  if (GetToken().type != TokenType::RightParen)
  {
    ReportError(statement.line, "Missing right parenthesis");
    SkipStatement();
    return;
  }
  if (!EnterLoop(statement))
    return;
  EmitCode(OpLine, nullptr, statement.line);
  if (init != nullptr)
    EmitCode(OpEvaluate, init, 0);
  int top = EmitCode(OpLine, nullptr, statement.line);
  // Stays -1 without a condition; there is then no exit jump to patch, and the loop ends only
  // through its body, for example by BREAK.
  int jump = -1;
  if (condition != nullptr)
    jump = EmitCode(OpJumpIfZero, condition, 0);
  ParseStatement();
  int next = EmitCode(OpLine, nullptr, statement.line);
  if (step != nullptr)
    EmitCode(OpEvaluate, step, 0);
  EmitCode(OpJump, nullptr, top);
  // CONTINUE goes to the line before the step, not to the test, so the step is still carried out.
  int end = LeaveLoop(next);
  if (jump >= 0)
    code[jump].target = end;
}

void WeskoProgram::ParseBreakContinue(const WeskoToken& statement)
{
  bool isBreak = statement.keyword == 2;
  if (loopDepth == 0)
    ReportError(statement.line, isBreak ? "BREAK statement is not in range of WHILE or FOR statment."
                                        : "CONTINUE statement is not in range of WHILE or FOR statment.");
  else
  {
    // The target is not known yet. The jump is noted in the innermost loop's list and LeaveLoop
    // fills it in.
    int jump = EmitCode(OpJump, nullptr, 0);
    (isBreak ? loops[loopDepth].breaks : loops[loopDepth].continues).push_back(jump);
  }
  ExpectSemicolon(statement);
}

// Runs once after a parse without errors. It drops unused parameters together with their sweeps,
// moves start values into their bounds, numbers the remaining parameters anew and settles the case
// without input variables.
void WeskoProgram::CheckProgram()
{
  if (!functionSeen && !externalFunction)
    ReportError(-1, "Program must have a FUNCTION statement");
  std::vector<WeskoSymbol*> kept;
  std::vector<WeskoSweep> keptSweeps;
  for (WeskoSymbol* p : parameters)
  {
    if ((p->flags & 1) || externalFunction)
    {
      // The initial value is moved along with the current one, so a return to it cannot leave the
      // bounds. A start of 5 with bounds 0 to 2 becomes 2.
      if (p->value < p->lower)
        p->value = p->initial = p->lower;
      if (p->value > p->upper)
        p->value = p->initial = p->upper;
      p->index = static_cast<int>(kept.size());
      kept.push_back(p);
      // Collected per parameter, so the sweeps end up in the order of the parameters rather than
      // that of the SWEEP statements.
      for (const WeskoSweep& s : sweeps)
        if (s.parameter == p)
          keptSweeps.push_back(s);
    }
    else
      Printf("Parameter %s is never used and is being eliminated.\n", p->name.c_str());
  }
  parameters = kept;
  sweeps = keptSweeps;
  if (parameters.empty())
    ReportError(-1, "You must use some parameters.");
  if (inputs.empty())
  {
    minimization = true;
    // Without input variables there are no data rows to count. This must follow the removal above,
    // so that only the parameters kept are counted.
    nObs = static_cast<int>(parameters.size());
    if (!plots.empty())
    {
      Printf("Cannot do plots with function minimization type analysis.\n");
      plots.clear();
    }
  }
  CompletePlotRequests();
}
} // namespace WESKOlib

namespace WESKOlib
{
// Empties what was built from the program text, its data and the results. Settings such as the
// title, the tolerance and the file names are left as they are; Compile resets those.
void WeskoProgram::ReleaseProgram()
{
  // The lists point into the symbols and the code into the nodes: both go
  // before what they point to.
  parameters.clear();
  inputs.clear();
  works.clear();
  outputs.clear();
  sweeps.clear();
  correlations.clear();
  dependent = nullptr;
  code.clear();
  nodes.clear();
  symbols.clear();
  lines.clear();
  pushedTokens.clear();
  data.clear();
  nObs = 0;
  plots.clear();
  ReleaseResults();
}
} // namespace WESKOlib

namespace WESKOlib
{
// Gives an array new sizes for the dimensions it has; surplus arguments are ignored and a variable
// without dimensions stays untouched. Unchanged sizes keep the contents, a change sets all
// elements to 0. Sizes 5 and 0 on a two-dimensional array give 5 by 1, that is 5 elements.
void ResizeArray(WeskoSymbol* symbol, int size1, int size2, int size3)
{
  const int sizes[3] = {size1, size2, size3};
  bool same = true;
  for (int d = 0; d < symbol->dims && d < 3; d++)
    same = same && symbol->size[d] == sizes[d];
  if (same)
    return;
  size_t count = 1;
  for (int d = 0; d < symbol->dims && d < 3; d++)
  {
    // Sizes below 1 become 1, so the array never gets empty.
    symbol->size[d] = sizes[d] > 0 ? sizes[d] : 1;
    count *= static_cast<size_t>(symbol->size[d]);
  }
  // The initial values were laid out for the old sizes and would land in the wrong places.
  symbol->initialElements.clear();
  symbol->elements.assign(count, 0.0);
}
} // namespace WESKOlib
