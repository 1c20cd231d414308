// Statements of function bodies and their code: FILELINE at each statement,
// labels per function, the loop and switch nesting stack.
#include "xfm/compiler/XfmCompilerState.h"
#include "xfm/runtime/XfmOpcodes.h"

namespace
{
// Parses statements token by token and emits their code in the same pass. ParseStatement picks a
// method by the first token, and that method calls ParseStatement again for its body, so nesting
// in the program becomes recursion here. Jumps use labels from NewLabel, whose place is fixed
// later by PlaceLabel. Loops and switches keep their labels on the nest stack, where break,
// continue, case and default find them; a successful PushNest must be matched by PopNest. After a
// syntax error the methods push the odd token back or skip to a semicolon, and parsing goes on.
struct RecursionGuard
{
  int& depth;
  explicit RecursionGuard(int& d) : depth(d) { ++depth; }
  ~RecursionGuard() { --depth; }
};

bool IsDeclarationWord(const XfmToken& t)
{
  if (t.tokenClass != XfmTokKeyword)
    return false;
  switch (t.keyword)
  {
  case XfmKwStatic: case XfmKwExtern: case XfmKwAuto: case XfmKwRegister: case XfmKwInt: case XfmKwReal:
  case XfmKwString: case XfmKwVoid: case XfmKwLong: case XfmKwShort: case XfmKwUnsigned: case XfmKwSigned:
  case XfmKwConst: case XfmKwVolatile:
    return true;
  }
  return false;
}

// Any type other than real and string gets the integer operation.
int ByType(int type, int integerOp, int realOp, int stringOp)
{
  return type == XfmTypeReal ? realOp : type == XfmTypeString ? stringOp : integerOp;
}
} // namespace

bool XfmIsDeclarationWord(const XfmToken& t)
{
  return IsDeclarationWord(t);
}

// Returns a cleared entry, or null after reporting the error; then nothing was pushed and the
// caller must not call PopNest. Slot 0 is never handed out, so a nestDepth of 0 means that no loop
// or switch is open.
XfmNestEntry* XfmCompilerState::PushNest(int line)
{
  if (nestDepth >= NestSlots - 1)
  {
    ErrorAt(line, "Statements are nested too deeply");
    return nullptr;
  }
  nest[++nestDepth] = XfmNestEntry();
  return &nest[nestDepth];
}

void XfmCompilerState::PopNest()
{
  if (nestDepth > 0)
    nestDepth--;
}

bool XfmCompilerState::ExpectSemicolon(const char* message)
{
  XfmToken t = XfmScanToken();
  if (t.tokenClass == XfmTokSemicolon)
    return true;
  ErrorAt(t.line, "%s", message);
  // The token goes back because it may well begin the next statement.
  PushBack(t);
  return false;
}

// Only peeks at the semicolon, so that ParseStatement still consumes it as the empty statement. An
// empty body earns a warning but is valid.
bool XfmCompilerState::ControlledStatement(const char* warning)
{
  XfmToken t = PeekToken();
  if (t.tokenClass == XfmTokSemicolon)
    WarningAt(t.line, "%s", warning);
  ParseStatement();
  return true;
}

// A parenthesised condition of while and do; false after a reported error.
bool XfmCompilerState::ParseCondition(int line)
{
  XfmToken open = XfmScanToken();
  if (open.tokenClass != XfmTokLeftParen)
  {
    // A token may carry a negative line; the line of the keyword stands in for it.
    ErrorAt(open.line >= 0 ? open.line : line, "Missing left parenthesis");
    PushBack(open);
    SkipToSemicolon();
    return false;
  }
  XfmExprNode* condition = XfmParseExpression(false, false);
  if (!condition)
  {
    SkipToSemicolon();
    return false;
  }
  XfmToken close = XfmScanToken();
  if (close.tokenClass != XfmTokRightParen)
  {
    // A missing ')' is reported, but the condition is still generated and the result is true, so
    // the caller goes on to parse the body.
    ErrorAt(close.line, "Missing right parenthesis");
    PushBack(close);
  }
  if (RequireValue(condition))
    GenerateStatementExpression(condition, XfmTypeInteger);
  return true;
}

void XfmCompilerState::ParseStatement()
{
  // Counts this call until it returns by whichever path, so statementDepth matches the real
  // recursion, including bodies, blocks and labelled statements.
  RecursionGuard guard(statementDepth);
  XfmToken t = XfmScanToken();
  if (statementDepth > MaxStatementDepth)
  {
    // Unbounded nesting of blocks would exhaust the native stack.
    ErrorAt(t.line, "Statements are nested too deeply");
    aborted = true;
    return;
  }
  if (t.tokenClass == XfmTokEnd)
  {
    // The end goes back so that an enclosing ParseCompound sees it too and can report its open
    // brace.
    PushBack(t);
    return;
  }
  // The methods called below rely on this test; ParseReturn, for one, uses function without
  // checking it.
  if (!function)
  {
    ErrorAt(t.line, "This statement is not legal outside function definition");
    if (t.tokenClass != XfmTokSemicolon)
      SkipToSemicolon();
    return;
  }
  switch (t.tokenClass)
  {
  case XfmTokSemicolon:
    return;
  case XfmTokLeftBrace:
    ParseCompound(t);
    return;
  case XfmTokRightBrace:
    // ParseCompound takes the closing brace of its own block, so one that arrives here stands
    // where a statement was expected.
    ErrorAt(t.line, "There is no matching open brace for this close brace");
    return;
  case XfmTokName:
  {
    // A name may start a label or an expression, and the token after it decides. If it is no colon
    // both tokens go back, the later one first, so that the name is scanned again before it.
    XfmToken next = XfmScanToken();
    if (next.tokenClass == XfmTokColon)
    {
      // ParseGoto gets its label from ProgramLabel by the same name, so a goto may come before or
      // after the label it names.
      PlaceLabel(ProgramLabel(t.text));
      ParseStatement();
      return;
    }
    PushBack(next);
    PushBack(t);
    ParseExpressionStatement(t);
    return;
  }
  case XfmTokKeyword:
    break;
  default:
    PushBack(t);
    ParseExpressionStatement(t);
    return;
  }
  if (IsDeclarationWord(t))
  {
    PushBack(t);
    ParseDeclaration(t, 0);
    return;
  }
  switch (t.keyword)
  {
  case XfmKwIf: ParseIf(t); return;
  case XfmKwWhile: ParseWhile(t); return;
  case XfmKwDo: ParseDo(t); return;
  case XfmKwFor: ParseFor(t); return;
  case XfmKwLoop: ParseLoop(t); return;
  case XfmKwSwitch: ParseSwitch(t); return;
  case XfmKwCase: ParseCase(t); return;
  case XfmKwDefault: ParseDefault(t); return;
  case XfmKwBreak:
  case XfmKwContinue: ParseBreakContinue(t); return;
  case XfmKwGoto: ParseGoto(t); return;
  case XfmKwReturn: ParseReturn(t); return;
  case XfmKwStop:
    EmitFileLine(t.line);
    Emit(XfmOpStop);
    ExpectSemicolon("Missing semicolon at end of statement");
    return;
  case XfmKwLoadWith: ParseLoadWith(t); return;
  case XfmKwElse:
    // ParseIf takes the ELSE that follows its statement, so this one has no IF. Nothing is
    // skipped, and the statement after it is parsed as an ordinary one.
    ErrorAt(t.line, "This ELSE is not within an IF statement");
    return;
  default:
    ErrorAt(t.line, "Unrecognized statement");
    SkipToSemicolon();
    return;
  }
}

// Reads statements up to the matching brace and returns the line of that brace, or -1 when the
// text ends or parsing was aborted. The end is tested here, before ParseStatement, which would
// push it back and leave the loop running forever.
int XfmCompilerState::ParseCompound(const XfmToken& open)
{
  for (;;)
  {
    XfmToken t = XfmScanToken();
    if (t.tokenClass == XfmTokRightBrace)
      return t.line;
    if (t.tokenClass == XfmTokEnd || aborted)
    {
      const XfmSourceLine& where = lines[open.line];
      std::string name = SourceNameOf(where.fileNumber);
      // The reason for an abort has been reported already, so the open brace is not blamed as
      // well.
      if (aborted)
        return -1;
      if (!name.empty())
        ErrorAt(currentLine, "The open brace on line %d in %s is not properly matched", where.lineNumber,
                name.c_str());
      else
        ErrorAt(currentLine, "The open brace on line %d is not properly matched", where.lineNumber);
      return -1;
    }
    PushBack(t);
    ParseStatement();
  }
}

void XfmCompilerState::ParseExpressionStatement(const XfmToken& first)
{
  XfmExprNode* node = XfmParseExpression(true, true);
  if (!node)
  {
    SkipToSemicolon();
    return;
  }
  // Emitted after the parse, so that an expression with a syntax error leaves no line marker
  // behind.
  EmitFileLine(first.line);
  GenerateStatementExpression(node, 0);
  XfmToken t = XfmScanToken();
  if (t.tokenClass == XfmTokSemicolon)
    return;
  PushBack(t);
  // These tokens can follow a statement whose semicolon was forgotten, so nothing is skipped: in
  // "a = 1 b = 2;" the error is given at b and the second assignment is still compiled. After any
  // other token the rest up to the semicolon is dropped.
  if (t.tokenClass == XfmTokName || t.tokenClass == XfmTokKeyword || t.tokenClass == XfmTokRightBrace)
  {
    ErrorAt(t.line, "Semicolon missing at end of previous statement");
    return;
  }
  ErrorAt(t.line, "Syntax error");
  SkipToSemicolon();
}

void XfmCompilerState::ParseIf(const XfmToken& word)
{
  EmitFileLine(word.line);
  // The parentheses are read as part of the expression; unlike ParseCondition, nothing here asks
  // for them.
  XfmExprNode* condition = XfmParseExpression(false, false);
  if (!condition)
  {
    SkipToSemicolon();
    return;
  }
  GenerateStatementExpression(condition, XfmTypeInteger);
  int otherwise = NewLabel();
  EmitLabelJump(XfmOpIfFalse, otherwise);
  ControlledStatement("IF has no controlled statement.");
  XfmToken t = XfmScanToken();
  // The innermost ParseIf looks for ELSE first, so an ELSE belongs to the nearest IF before it.
  if (IsKeyword(t, XfmKwElse))
  {
    int end = NewLabel();
    // Ends the first branch by jumping over the second. The false jump lands behind this goto, at
    // the start of the ELSE statement.
    EmitLabelJump(XfmOpGoto, end);
    PlaceLabel(otherwise);
    ParseStatement();
    PlaceLabel(end);
    return;
  }
  PushBack(t);
  PlaceLabel(otherwise);
}

void XfmCompilerState::ParseWhile(const XfmToken& word)
{
  XfmNestEntry* entry = PushNest(word.line);
  if (!entry)
  {
    SkipToSemicolon();
    return;
  }
  int top = NewLabel();
  int exit = NewLabel();
  // CONTINUE goes to the top, where the condition is tested again.
  entry->topLabel = entry->continueLabel = top;
  entry->breakLabel = exit;
  PlaceLabel(top);
  EmitFileLine(word.line);
  if (ParseCondition(word.line))
  {
    EmitLabelJump(XfmOpIfFalse, exit);
    ControlledStatement("WHILE has no controlled statement.");
    EmitLabelJump(XfmOpGoto, top);
  }
  // Placed and popped even when the condition was bad, so that the label has a place and the nest
  // stack stays level.
  PlaceLabel(exit);
  PopNest();
}

void XfmCompilerState::ParseDo(const XfmToken& word)
{
  XfmNestEntry* entry = PushNest(word.line);
  if (!entry)
  {
    SkipToSemicolon();
    return;
  }
  int top = NewLabel();
  int next = NewLabel();
  int exit = NewLabel();
  entry->topLabel = top;
  entry->continueLabel = next;
  entry->breakLabel = exit;
  PlaceLabel(top);
  EmitFileLine(word.line);
  ParseStatement();
  // CONTINUE must land here, behind the body and before the test; a jump to the top would run the
  // body again without testing the condition.
  PlaceLabel(next);
  XfmToken t = XfmScanToken();
  if (!IsKeyword(t, XfmKwWhile))
  {
    ErrorAt(t.line, "Expected keyword WHILE");
    PushBack(t);
  }
  else if (ParseCondition(t.line))
  {
    EmitLabelJump(XfmOpIfTrue, top);
    XfmToken end = XfmScanToken();
    // The semicolon after the condition is optional; any other token is left for the next
    // statement.
    if (end.tokenClass != XfmTokSemicolon)
      PushBack(end);
  }
  PlaceLabel(exit);
  PopNest();
}

void XfmCompilerState::ParseFor(const XfmToken& word)
{
  EmitFileLine(word.line);
  XfmToken open = XfmScanToken();
  if (open.tokenClass != XfmTokLeftParen)
  {
    ErrorAt(open.line, "Missing left parenthesis");
    PushBack(open);
    SkipToSemicolon();
    return;
  }
  // The parts are parsed in source order but generated in running order: start, condition, body,
  // step. The step is therefore kept as a node and must stay valid while the whole body is parsed.
  XfmExprNode* parts[3] = {nullptr, nullptr, nullptr};
  static const int ends[3] = {XfmTokSemicolon, XfmTokSemicolon, XfmTokRightParen};
  for (int part = 0; part < 3; part++)
  {
    XfmToken t = XfmScanToken();
    // An empty part shows up as its end token at once and leaves its node null.
    if (t.tokenClass != ends[part])
    {
      PushBack(t);
      parts[part] = XfmParseExpression(part != 1, part != 1);
      if (!parts[part])
      {
        SkipToSemicolon();
        return;
      }
      t = XfmScanToken();
    }
    if (t.tokenClass != ends[part])
    {
      ErrorAt(t.line, part == 2 ? "Missing right parenthesis" : "Syntax error");
      PushBack(t);
      SkipToSemicolon();
      return;
    }
    if (part == 0 && parts[0])
      GenerateStatementExpression(parts[0], 0);
  }
  // Pushed after the header has been read, so the error returns above need no PopNest.
  XfmNestEntry* entry = PushNest(word.line);
  if (!entry)
  {
    SkipToSemicolon();
    return;
  }
  int top = NewLabel();
  int next = NewLabel();
  int exit = NewLabel();
  entry->topLabel = top;
  entry->continueLabel = next;
  entry->breakLabel = exit;
  PlaceLabel(top);
  EmitFileLine(word.line);
  if (parts[1] && RequireValue(parts[1]))
    GenerateStatementExpression(parts[1], XfmTypeInteger);
  else
    EmitPushInteger(1);
  EmitLabelJump(XfmOpIfFalse, exit);
  ControlledStatement("FOR has no controlled statement.");
  PlaceLabel(next);
  // The step belongs to the header line again, although it runs after the body.
  EmitFileLine(word.line);
  if (parts[2])
    GenerateStatementExpression(parts[2], 0);
  EmitLabelJump(XfmOpGoto, top);
  PlaceLabel(exit);
  PopNest();
}

void XfmCompilerState::ParseLoop(const XfmToken& word)
{
  XfmNestEntry* entry = PushNest(word.line);
  if (!entry)
  {
    SkipToSemicolon();
    return;
  }
  int top = NewLabel();
  int exit = NewLabel();
  entry->topLabel = entry->continueLabel = top;
  entry->breakLabel = exit;
  PlaceLabel(top);
  EmitFileLine(word.line);
  ParseStatement();
  // There is no test, so the loop is left by BREAK or by another statement that jumps out or ends
  // the run.
  EmitLabelJump(XfmOpGoto, top);
  PlaceLabel(exit);
  PopNest();
}

// The value is computed once, kept in a temporary and compared by each CASE in turn. For cases 1
// and 2 plus a default the code runs: store, goto test 1; test 1, if false goto test 2; body 1;
// test 2, if false goto the final label; body 2; default body; goto exit; final label, goto
// default; exit.
void XfmCompilerState::ParseSwitch(const XfmToken& word)
{
  EmitFileLine(word.line);
  XfmToken open = XfmScanToken();
  if (open.tokenClass != XfmTokLeftParen)
  {
    ErrorAt(open.line, "Missing left parenthesis");
    PushBack(open);
    SkipToSemicolon();
    return;
  }
  XfmExprNode* value = XfmParseExpression(false, false);
  if (!value)
  {
    SkipToSemicolon();
    return;
  }
  XfmToken close = XfmScanToken();
  if (close.tokenClass != XfmTokRightParen)
  {
    ErrorAt(close.line, "Missing right parenthesis");
    PushBack(close);
  }
  if (!RequireValue(value))
    return;
  GenerateStatementExpression(value, 0);
  char name[32];
  // The running number gives nested and successive switches their own temporaries.
  snprintf(name, sizeof name, "$TEMP%d$", temporaryCount++);
  XfmVariableSymbol* temporary = DeclareVariable(name, value->type);
  EmitVariable(ByType(value->type, XfmOpStorVI, XfmOpStorVR, XfmOpStorVS), temporary);
  XfmNestEntry* entry = PushNest(word.line);
  if (!entry)
  {
    SkipToSemicolon();
    return;
  }
  int firstCase = NewLabel();
  int exit = NewLabel();
  entry->isSwitch = true;
  entry->switchType = value->type;
  entry->temporary = temporary;
  entry->nextCaseLabel = firstCase;
  entry->breakLabel = exit;
  // Jumps past statements that stand before the first CASE. With no CASE at all, firstCase is
  // still placed below.
  EmitLabelJump(XfmOpGoto, firstCase);
  int depth = nestDepth;
  ParseStatement();
  XfmNestEntry& done = nest[depth];
  if (done.defaultLabel)
    EmitLabelJump(XfmOpGoto, exit);
  // This is the label left by the last CASE, reached when no test matched. Only now is the default
  // chosen, so DEFAULT may stand before other cases.
  PlaceLabel(done.nextCaseLabel);
  if (done.defaultLabel)
    EmitLabelJump(XfmOpGoto, done.defaultLabel);
  PlaceLabel(exit);
  PopNest();
}

void XfmCompilerState::ParseCase(const XfmToken& word)
{
  // Only the innermost entry counts. A CASE may stand inside an IF or a block of the switch, since
  // these push no entry, but not inside a loop within it.
  if (nestDepth == 0 || !nest[nestDepth].isSwitch)
  {
    ErrorAt(word.line, "CASE statement is not in range of SWITCH statment.");
    SkipToSemicolon();
    return;
  }
  XfmNestEntry& entry = nest[nestDepth];
  int body = NewLabel();
  // A preceding case without BREAK falls through to this body, so its code must jump over the test
  // that comes next.
  EmitLabelJump(XfmOpGoto, body);
  PlaceLabel(entry.nextCaseLabel);
  // The old label is placed first, as the target of the previous failed test; the new one is where
  // this test goes when it fails.
  entry.nextCaseLabel = NewLabel();
  EmitFileLine(word.line);
  XfmExprNode* value = XfmParseExpression(false, false);
  if (value && RequireValue(value))
  {
    // The case value is ordinary code evaluated when the test runs, so it need not be a constant.
    // It is generated for the type of the switch so that both sides suit the comparison.
    GenerateStatementExpression(value, entry.switchType);
    EmitVariable(ByType(entry.switchType, XfmOpPushVI, XfmOpPushVR, XfmOpPushVS), entry.temporary);
    Emit(ByType(entry.switchType, XfmOpEqI, XfmOpEqR, XfmOpEqS));
    EmitLabelJump(XfmOpIfFalse, entry.nextCaseLabel);
  }
  // Placed even after a bad expression, because the jump above already refers to it.
  PlaceLabel(body);
  if (!value)
  {
    SkipToSemicolon();
    return;
  }
  XfmToken colon = XfmScanToken();
  if (colon.tokenClass != XfmTokColon)
  {
    ErrorAt(colon.line, "Syntax error, colon expected");
    PushBack(colon);
  }
}

void XfmCompilerState::ParseDefault(const XfmToken& word)
{
  if (nestDepth == 0 || !nest[nestDepth].isSwitch)
  {
    ErrorAt(word.line, "DEFAULT statement is not in range of SWITCH statment.");
    SkipToSemicolon();
    return;
  }
  XfmNestEntry& entry = nest[nestDepth];
  if (entry.defaultLabel)
    ErrorAt(word.line, "Switch statement has more than one DEFAULT case");
  int label = NewLabel();
  // A second DEFAULT is reported, and the first keeps the final jump.
  if (!entry.defaultLabel)
    entry.defaultLabel = label;
  // No test is emitted and nextCaseLabel stays as it is: the preceding case falls straight in, and
  // the chain of tests passes this place by.
  PlaceLabel(label);
  XfmToken colon = XfmScanToken();
  if (colon.tokenClass != XfmTokColon)
  {
    ErrorAt(colon.line, "Syntax error, colon expected after 'default'");
    PushBack(colon);
  }
}

void XfmCompilerState::ParseBreakContinue(const XfmToken& word)
{
  bool isBreak = word.keyword == XfmKwBreak;
  int target = -1;
  // Searches from the innermost entry outwards. BREAK takes the first one, be it loop or switch;
  // CONTINUE passes over switches, so inside a switch in a FOR it goes to the step of that FOR.
  for (int d = nestDepth; d > 0 && target < 0; d--)
    if (isBreak)
      target = nest[d].breakLabel;
    else if (!nest[d].isSwitch)
      target = nest[d].continueLabel;
  if (target < 0)
    ErrorAt(word.line, isBreak ? "BREAK statement is not in range of WHILE or FOR statment."
                               : "CONTINUE statement is not in range of WHILE or FOR statment.");
  else
  {
    EmitFileLine(word.line);
    EmitLabelJump(XfmOpGoto, target);
  }
  ExpectSemicolon("Missing semicolon at end of statement");
}

void XfmCompilerState::ParseGoto(const XfmToken& word)
{
  XfmToken name = XfmScanToken();
  if (name.tokenClass != XfmTokName)
  {
    ErrorAt(name.line >= 0 ? name.line : word.line, "Syntax error: statement label must follow GOTO");
    PushBack(name);
    SkipToSemicolon();
    return;
  }
  int label = ProgramLabel(name.text);
  EmitFileLine(word.line);
  EmitLabelJump(XfmOpGoto, label);
  ExpectSemicolon("Missing semicolon at end of statement");
}

void XfmCompilerState::ParseReturn(const XfmToken& word)
{
  EmitFileLine(word.line);
  XfmToken t = PeekToken();
  if (t.tokenClass == XfmTokSemicolon)
  {
    if (function->type != XfmTypeVoid)
      ErrorAt(word.line, "A return value must be specified for function %s because it is not of type void.",
              function->name.c_str());
    // The return is emitted even after the error, and parsing continues with the next statement.
    Emit(XfmOpReturn);
    ExpectSemicolon("Missing semicolon at end of statement");
    return;
  }
  XfmExprNode* value = XfmParseExpression(false, false);
  if (!value)
  {
    SkipToSemicolon();
    return;
  }
  if (function->type == XfmTypeVoid)
  {
    ErrorAt(word.line, "Return value not valid since no function type specified");
    // The value is still generated after the error, so mistakes inside the expression are reported
    // as well.
    GenerateStatementExpression(value, 0);
  }
  else if (RequireValue(value))
    GenerateStatementExpression(value, function->type);
  Emit(XfmOpReturn);
  ExpectSemicolon("Missing semicolon at end of statement");
}
