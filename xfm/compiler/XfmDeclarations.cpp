// The top level and declarations: variables with dimensions and initial
// values, prototypes, function definitions with their parameters, loadwith.
#include "xfm/compiler/XfmCompilerState.h"
#include "xfm/runtime/XfmOpcodes.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace
{
// Storage-class and type word masks.
const int MaskStatic = 0x1, MaskExtern = 0x2, MaskAuto = 0x4, MaskRegister = 0x8;
// Several type bits can be set at once. VariableType and FunctionType settle which one counts, and
// they do so in different orders.
const int MaskInteger = 0x10, MaskReal = 0x20, MaskString = 0x40, MaskVoid = 0x80;
// VariableType does not look at these, so a variable declared just long or short becomes an
// integer.
const int MaskLong = 0x100, MaskShort = 0x200, MaskUnsigned = 0x400;
// ParseTopLevel and ParseDeclaration also use the bits 0x1000 and 0x4000 as plain numbers, so a
// new mask must avoid those two.
const int MaskParameter = 0x800, MaskPrototype = 0x2000, MaskOldParameter = 0x8000;

// Elements of one array; more could never be loaded.
const int64_t MaxElements = 8 * 1024 * 1024;

// The cut at 61 characters keeps a name within the limit of the symbol tables. Function names that
// agree in their first 61 characters, letter case aside, therefore mean the same function.
std::string Upper(const std::string& name)
{
  std::string out = name.substr(0, 61);
  for (char& c : out)
    c = (char)toupper((unsigned char)c);
  return out;
}

// Writes element number at, counted from 0, in the byte form of the type. The offset is the index
// times the encoded size: element 2 of a real array starts at byte 16. The caller makes sure that
// the element lies inside values.
void PutValue(std::vector<uint8_t>& values, size_t at, int type, const XfmToken& value, bool negative)
{
  std::vector<uint8_t> bytes;
  // Negating through unsigned arithmetic avoids signed overflow: the lowest 32-bit value comes out
  // as itself.
  if (type == XfmTypeInteger)
    XfmPutInt32(bytes, negative ? (int32_t)(0u - (uint32_t)value.integerValue) : value.integerValue);
  else if (type == XfmTypeReal)
    XfmPutFloat64(bytes, negative ? -value.realValue : value.realValue);
  else
    XfmPutInt16(bytes, value.stringNumber);
  memcpy(values.data() + at * bytes.size(), bytes.data(), bytes.size());
}

// Has to agree with the number of bytes PutValue produces for each type, since it sizes the buffer
// PutValue copies into. Strings take 2 because a literal's number is stored.
size_t ElementSize(int type)
{
  return type == XfmTypeInteger ? 4 : type == XfmTypeReal ? 8 : 2;
}
} // namespace

// Real wins over string, and anything else is an integer, so "static x" declares an integer.
int XfmCompilerState::VariableType(int mask)
{
  return (mask & MaskReal) ? XfmTypeReal : (mask & MaskString) ? XfmTypeString : XfmTypeInteger;
}

// Integer is tested first here, and a mask with none of the three value types gives void. A
// definition without type words is therefore a void function.
int XfmCompilerState::FunctionType(int mask)
{
  return (mask & MaskInteger) ? XfmTypeInteger : (mask & MaskReal) ? XfmTypeReal
       : (mask & MaskString) ? XfmTypeString : XfmTypeVoid;
}

// Handles one construct per pass until the end token or an abort. A construct that fails has
// already reported its error and skipped ahead, so the loop simply goes on.
void XfmCompilerState::ParseTopLevel()
{
  for (;;)
  {
    if (aborted)
      return;
    nodes.clear(); // no statement is open here
    XfmToken t = XfmScanToken();
    if (t.tokenClass == XfmTokEnd)
      return;
    if (t.tokenClass == XfmTokSemicolon)
      continue;
    if (IsKeyword(t, XfmKwPrototype))
    {
      ParsePrototype(t);
      continue;
    }
    if (IsKeyword(t, XfmKwLoadWith))
    {
      ParseLoadWith(t);
      continue;
    }
    if (XfmIsDeclarationWord(t))
    {
      // Returned so that ParseTypeWords reads this word again and collects its bit with the
      // others.
      PushBack(t);
      ParseDeclaration(t, 0x1000);
      continue;
    }
    // Without a type word a name can only start a function definition here, and the parenthesis is
    // what shows it. An untyped variable falls through to the error below.
    if (t.tokenClass == XfmTokName && PeekToken().tokenClass == XfmTokLeftParen)
    {
      ParseFunctionDefinition(t, 0);
      continue;
    }
    ErrorAt(t.line, "Unrecognized or misplaced statement");
    SkipToSemicolon();
  }
}

// Collects words until the first token that is not one, and pushes that token back. For "static
// real x" with mask 0x1000 it returns 0x1021 and leaves x as the next token. Words without effect,
// such as const, still set any.
int XfmCompilerState::ParseTypeWords(int mask, bool* any)
{
  *any = false;
  for (;;)
  {
    XfmToken t = XfmScanToken();
    if (!XfmIsDeclarationWord(t))
    {
      PushBack(t);
      return mask;
    }
    *any = true;
    switch (t.keyword)
    {
    case XfmKwStatic: mask |= MaskStatic; break;
    case XfmKwExtern: mask |= MaskExtern; break;
    case XfmKwAuto: mask |= MaskAuto; break;
    case XfmKwRegister: mask |= MaskRegister; break;
    case XfmKwInt: mask |= MaskInteger; break;
    case XfmKwReal: mask |= MaskReal; break;
    case XfmKwString: mask |= MaskString; break;
    case XfmKwVoid: mask |= MaskVoid; break;
    case XfmKwLong: mask |= MaskLong; break;
    case XfmKwShort: mask |= MaskShort; break;
    case XfmKwUnsigned:
      // Only a warning: the bit is set and the declaration goes on with the type its other words
      // give.
      mask |= MaskUnsigned;
      DeclarationWarning(t.line, "unsigned type is not supported");
      break;
    default: break; // signed, const, volatile: accepted, no effect
    }
  }
}

// Returns false only when no type word was found and the mask has neither of the two tested bits;
// the token read is then back in place. A true result means that the construct was dealt with,
// which includes one that ended in an error.
bool XfmCompilerState::ParseDeclaration(const XfmToken& first, int mask)
{
  bool any = false;
  mask = ParseTypeWords(mask, &any);
  if (!any && !(mask & (MaskPrototype | 0x4000)))
    return false;
  XfmToken name = XfmScanToken();
  if (name.tokenClass != XfmTokName)
  {
    ErrorAt(name.line >= 0 ? name.line : first.line, "Syntax error: bad item follows type");
    PushBack(name);
    SkipToSemicolon();
    return true;
  }
  // The token after the name decides: a left parenthesis makes it a function definition, anything
  // else a list of variables.
  if (PeekToken().tokenClass == XfmTokLeftParen)
  {
    if (function)
    {
      // The enclosing function ends here; what follows its definition lies outside any function.
      ErrorAt(name.line, "Definition of %s is nested in the body of %s that began on line %d",
              Upper(name.text).c_str(), function->name.c_str(), function->firstLine);
      // Finishing the outer function clears function. When control returns to the outer
      // ParseFunctionDefinition, its test of function against f fails, and the body is not
      // finished twice.
      EndFunctionBody(name.line >= 0 ? lines[name.line].lineNumber : 0);
    }
    ParseFunctionDefinition(name, mask);
    return true;
  }
  // ParseDeclarators reads the name itself as that of its first declarator.
  PushBack(name);
  ParseDeclarators(mask, first.line);
  return true;
}

// Reads name, optional dimensions and optional values for each declarator until the semicolon,
// with one type for all of them. The line argument is used when a bad token has no line of its
// own.
void XfmCompilerState::ParseDeclarators(int mask, int line)
{
  if (mask & MaskVoid)
  {
    ErrorAt(line, "Void type not valid here");
    SkipToSemicolon();
    return;
  }
  int type = VariableType(mask);
  for (;;)
  {
    XfmToken name = XfmScanToken();
    if (name.tokenClass != XfmTokName)
    {
      ErrorAt(name.line >= 0 ? name.line : line, "Syntax error: bad item follows type");
      PushBack(name);
      SkipToSemicolon();
      return;
    }
    // Stands in for a repeated name, so its dimensions can be read and checked without changing
    // the symbol declared first. It lasts for one pass of the loop, and no pointer to it may be
    // kept.
    XfmVariableSymbol duplicate;
    // Inside a function only the locals are searched, so a local may have the same name as a
    // global.
    XfmVariableSymbol* v = function ? FindLocal(name.text) : FindGlobal(name.text);
    if (v)
    {
      ErrorAt(name.line, "Variable defined more than once: %s", name.text.c_str());
      duplicate.type = type;
      v = &duplicate;
    }
    else
      v = DeclareVariable(name.text, type);
    if (mask & MaskStatic)
      v->flags |= XfmSymbolStatic;
    XfmToken t = XfmScanToken();
    if (t.tokenClass == XfmTokLeftBracket)
    {
      // ParseDimensions starts by reading the bracket itself.
      PushBack(t);
      if (!ParseDimensions(v))
        return;
      t = XfmScanToken();
    }
    if (t.tokenClass == XfmTokAssign)
    {
      // A duplicate passes null, so no init block is added for it and the values of the first
      // declaration stay.
      ParseInitialValues(v == &duplicate ? nullptr : v, name.line);
      if (v == &duplicate)
        SkipToSemicolon();
      t = XfmScanToken();
    }
    if (t.tokenClass == XfmTokComma)
      continue;
    if (t.tokenClass == XfmTokSemicolon)
      return;
    if (t.tokenClass == XfmTokName)
    {
      PushBack(t); // a missing comma between two names is accepted
      continue;
    }
    ErrorAt(t.line >= 0 ? t.line : line, "Missing semicolon at end of previous statement");
    // Pushed back so that the skip starts at this token; if it were swallowed, a token that ends
    // the skip could be missed.
    PushBack(t);
    SkipToSemicolon();
    return;
  }
}

// Expects the left bracket as the next token. [3,4] gives two dimensions, 3 and 4. It returns true
// after errors too, and the symbol is then left with usable sizes.
bool XfmCompilerState::ParseDimensions(XfmVariableSymbol* v)
{
  XfmToken t = XfmScanToken(); // the '['
  int count = 0;
  // Starting at 1 lets a single dimension go through the product test below unchanged: [5] is
  // checked as 5 times 1.
  int32_t sizes[2] = {1, 1};
  for (;;)
  {
    t = XfmScanToken();
    int32_t size = 1;
    // A real literal is accepted as well; its integerValue is the size.
    if (t.tokenClass == XfmTokInteger || t.tokenClass == XfmTokReal)
      size = t.integerValue;
    else
    {
      ErrorAt(t.line, "Syntax error: number expected");
      // A separator is returned so that the code below still sees it, while other tokens are used
      // up as the bad size. "[,4]" thus reports one error and continues with sizes 1 and 4.
      if (t.tokenClass == XfmTokComma || t.tokenClass == XfmTokRightBracket || t.tokenClass == XfmTokSemicolon ||
          t.tokenClass == XfmTokEnd)
        PushBack(t);
    }
    if (count < 2)
      sizes[count++] = size;
    t = XfmScanToken();
    // After two sizes a comma no longer continues the list, so [2,3,4] ends with the missing
    // bracket error.
    if (t.tokenClass == XfmTokComma && count < 2)
      continue;
    if (t.tokenClass != XfmTokRightBracket)
    {
      ErrorAt(t.line, "Right bracket missing");
      PushBack(t);
    }
    break;
  }
  // The product is formed in 64 bits: 65536 times 65536 would wrap to 0 in 32 bits and pass the
  // limit.
  if (sizes[0] < 1 || sizes[1] < 1 || (int64_t)sizes[0] * sizes[1] > MaxElements)
  {
    // Such an array could never be loaded.
    ErrorAt(t.line, "Array is too large or has no elements: %s", v->name);
    // A single element keeps the value buffer in ParseInitialValues small while parsing continues.
    sizes[0] = sizes[1] = 1;
  }
  v->dimensionCount = count;
  v->dimensions[0] = sizes[0];
  // Set to 1 for a one-dimensional array, so that the product of both dimensions is its element
  // count.
  v->dimensions[1] = count == 2 ? sizes[1] : 1;
  return true;
}

// Builds the bytes of the whole variable and queues them as one block. An integer array of 4 with
// {7,-2} gives 16 bytes holding 7, -2, 0 and 0. With a null symbol the values are read as numbers
// and then discarded.
void XfmCompilerState::ParseInitialValues(XfmVariableSymbol* v, int line)
{
  int type = v ? v->type : XfmTypeInteger;
  // A scalar has dimensions of 0, so it is given one element here instead of their product.
  size_t elements = v && v->dimensionCount ? (size_t)v->dimensions[0] * (size_t)v->dimensions[1] : 1;
  // Elements left without a value are 0, or empty for strings (all bytes
  // 0xFF make every 16-bit literal number XfmNoLiteral).
  std::vector<uint8_t> values(elements * ElementSize(type), type == XfmTypeString ? 0xFF : 0);
  size_t stored = 0;
  bool tooMany = false;
  // One value: a number with an optional sign, or a string literal.
  auto readValue = [&](bool* ok) -> bool {
    XfmToken t = XfmScanToken();
    bool negative = false;
    // A sign is taken for numbers only; before a string it is left to fail the test below.
    if (type != XfmTypeString && (t.tokenClass == XfmTokMinus || t.tokenClass == XfmTokPlus))
    {
      negative = t.tokenClass == XfmTokMinus;
      t = XfmScanToken();
    }
    // Numeric variables accept both literal classes, since PutValue picks the field that matches
    // the variable's type.
    bool fits = type == XfmTypeString ? t.tokenClass == XfmTokString
                                      : (t.tokenClass == XfmTokInteger || t.tokenClass == XfmTokReal);
    if (!fits)
    {
      // The unsuitable token goes back so that the caller can report it or look for the closing
      // brace.
      PushBack(t);
      *ok = false;
      return false;
    }
    // Surplus values are still read, so the parser reaches the closing brace and reports them once
    // at the end.
    if (stored < elements)
      PutValue(values, stored, type, t, negative);
    else
      tooMany = true;
    stored++;
    *ok = true;
    return true;
  };
  XfmToken t = XfmScanToken();
  bool ok = true;
  if (t.tokenClass == XfmTokLeftBrace)
  {
    for (;;)
    {
      // Looking for the brace before each value allows both {} and a comma after the last value,
      // as in {1,2,}.
      XfmToken next = PeekToken();
      if (next.tokenClass == XfmTokRightBrace)
        break;
      if (!readValue(&ok))
        break;
      next = XfmScanToken();
      if (next.tokenClass != XfmTokComma)
      {
        PushBack(next);
        break;
      }
    }
    // The loop ends here on a right brace, a bad value or a missing comma, so this one test
    // reports the last two.
    XfmToken close = XfmScanToken();
    if (close.tokenClass != XfmTokRightBrace)
    {
      ErrorAt(close.line >= 0 ? close.line : line, "Right brace missing or misplaced");
      PushBack(close);
      SkipToSemicolon();
      // ParseDeclarators expects a separator after the values. This made-up semicolon lets it
      // finish the declaration without reporting a second error.
      XfmToken end;
      end.tokenClass = XfmTokSemicolon;
      end.line = close.line;
      PushBack(end);
    }
  }
  else
  {
    PushBack(t);
    if (!readValue(&ok))
    {
      XfmToken bad = XfmScanToken();
      ErrorAt(bad.line >= 0 ? bad.line : line,
              type == XfmTypeString ? "Syntax error: string expected" : "Syntax error: number expected");
      // A separator is kept for ParseDeclarators, which needs it to go on with the next name or to
      // stop.
      if (bad.tokenClass == XfmTokSemicolon || bad.tokenClass == XfmTokComma)
        PushBack(bad);
    }
  }
  if (tooMany)
    ErrorAt(line, "Too many initial values specified");
  // With no value read, as for {}, no block is queued.
  if (!v || stored == 0)
    return;
  XfmInitBlock block;
  block.variableNumber = v->number;
  block.values = std::move(values);
  (function ? function->inits : globalInits).push_back(std::move(block));
}

// Reads the type words, the name and an argument count in parentheses, then adds a symbol or
// updates the existing one. "prototype real f(2);" declares F as real with 2 arguments.
void XfmCompilerState::ParsePrototype(const XfmToken& word)
{
  bool any = false;
  int mask = ParseTypeWords(MaskPrototype, &any);
  XfmToken name = XfmScanToken();
  if (name.tokenClass != XfmTokName)
  {
    ErrorAt(name.line >= 0 ? name.line : word.line, "Syntax error: bad item follows type");
    PushBack(name);
    SkipToSemicolon();
    return;
  }
  XfmToken open = XfmScanToken();
  // Empty parentheses leave -1, which the definition takes as no count to compare.
  int count = -1;
  if (open.tokenClass == XfmTokLeftParen)
  {
    XfmToken t = XfmScanToken();
    if (t.tokenClass == XfmTokInteger)
    {
      count = t.integerValue;
      t = XfmScanToken();
      if (t.tokenClass != XfmTokRightParen)
      {
        ErrorAt(t.line, "Syntax error: missing right parenthesis");
        PushBack(t);
        SkipToSemicolon();
        return;
      }
    }
    else if (t.tokenClass != XfmTokRightParen)
    {
      ErrorAt(t.line, "Syntax error: argument count expected in parentheses");
      PushBack(t);
      SkipToSemicolon();
      return;
    }
  }
  else
  {
    ErrorAt(open.line, "Syntax error: argument count expected in parentheses");
    PushBack(open);
    SkipToSemicolon();
    return;
  }
  // A missing semicolon is an error, but the prototype is still recorded, so later uses of the
  // name find it.
  if (!ExpectSemicolon("Missing semicolon at end of previous statement"))
    SkipToSemicolon();
  int type = FunctionType(mask);
  std::string upper = Upper(name.text);
  if (XfmFunctionSymbol* earlier = FindFunction(upper))
  {
    // The later declaration wins.
    int earlierCount = (earlier->flags & 4) ? earlier->parameterCount : earlier->prototypeCount;
    if (earlier->type != type)
      DeclarationWarning(-1, "Function %s was declared earlier with a different type.", upper.c_str());
    // An unstated count takes part in the comparison: f() followed by f(2) compares -1 with 2 and
    // gives the warning.
    if (earlierCount != count)
      DeclarationWarning(-1, "Function %s was declared earlier with a different # arguments.", upper.c_str());
    earlier->type = type;
    earlier->prototypeCount = count;
    // Adds the prototype bit and keeps the others, so a function that is already defined stays
    // defined.
    earlier->flags |= 2;
    return;
  }
  std::unique_ptr<XfmFunctionSymbol> f(new XfmFunctionSymbol());
  f->name = upper;
  f->type = type;
  f->prototypeCount = count;
  f->number = functionCount++;
  f->flags = 2 | ((mask & MaskStatic) ? 8 : 0);
  functions.push_back(std::move(f));
}

// Uses up the right parenthesis but stops in front of a semicolon or left brace, so that the
// function body or the end of the statement can still be recognized.
void XfmCompilerState::SkipToRightParenthesis()
{
  for (;;)
  {
    XfmToken t = XfmScanToken();
    if (t.tokenClass == XfmTokRightParen || t.tokenClass == XfmTokEnd)
      return;
    if (t.tokenClass == XfmTokSemicolon || t.tokenClass == XfmTokLeftBrace)
    {
      PushBack(t);
      return;
    }
  }
}

// The function member must already point to f, because FindLocal and DeclareVariable take no
// function argument while the parameters are counted in f. False means that the text is no usable
// definition; most errors in the list are just reported and give true.
bool XfmCompilerState::ParseParameters(XfmFunctionSymbol* f)
{
  XfmToken t = XfmScanToken(); // the '('
  t = XfmScanToken();
  // (void) declares no parameters; anything between the word and the parenthesis is an error.
  if (IsKeyword(t, XfmKwVoid))
  {
    XfmToken close = XfmScanToken();
    if (close.tokenClass != XfmTokRightParen)
    {
      ErrorAt(close.line, "Syntax error in formal parameter list");
      PushBack(close);
      SkipToRightParenthesis();
    }
  }
  else if (t.tokenClass != XfmTokRightParen)
  {
    PushBack(t);
    for (;;)
    {
      bool any = false;
      int mask = ParseTypeWords(MaskParameter, &any);
      XfmToken name = XfmScanToken();
      // Both storage words are reported without stopping, and the parameter is still declared.
      if (mask & MaskStatic)
        ErrorAt(name.line, "Static declaration not valid for parameters");
      if (mask & MaskExtern)
        ErrorAt(name.line, "Extern declaration not valid for parameters");
      // A number where a name belongs, as in "int f(2);", is taken for a prototype without its
      // keyword. The whole statement is skipped and the definition is given up.
      if (name.tokenClass == XfmTokInteger || name.tokenClass == XfmTokReal)
      {
        ErrorAt(name.line, "'prototype' keyword missing");
        SkipToRightParenthesis();
        SkipToSemicolon();
        return false;
      }
      if (name.tokenClass != XfmTokName)
      {
        ErrorAt(name.line, "Syntax error in formal parameter list");
        PushBack(name);
        SkipToRightParenthesis();
        break;
      }
      // A repeated name adds no second local, and dimensions that follow it go to the first one.
      XfmVariableSymbol* v = FindLocal(name.text);
      if (v)
        ErrorAt(name.line, "Variable defined more than once: %s", name.text.c_str());
      else
      {
        v = DeclareVariable(name.text, VariableType(mask));
        v->flags |= XfmSymbolParameter;
      }
      XfmToken next = XfmScanToken();
      if (next.tokenClass == XfmTokLeftBracket)
      {
        PushBack(next);
        ParseDimensions(v);
        next = XfmScanToken();
      }
      if (next.tokenClass == XfmTokComma)
        continue;
      if (next.tokenClass == XfmTokRightParen)
        break;
      ErrorAt(next.line, "Syntax error in formal parameter list");
      PushBack(next);
      SkipToRightParenthesis();
      break;
    }
  }
  // Counting the flagged locals keeps repeated names out: f(a,a) has one parameter.
  int parameters = 0;
  for (const auto& local : f->locals)
    if (local->flags & XfmSymbolParameter)
      parameters++;
  f->parameterCount = parameters;
  // Only peeked at, because a left brace or an older-style declaration here belongs to the caller.
  XfmToken after = PeekToken();
  if (after.tokenClass == XfmTokSemicolon)
  {
    ErrorAt(after.line, "Invalid function definition. Semicolon follows close paren.");
    XfmScanToken();
    return false;
  }
  return true;
}

// Makes a new symbol, reads its parameters, puts it in the function table, then reads older-style
// parameter declarations and the body. The symbol enters the table before the body is read, so a
// call inside the body can find it.
void XfmCompilerState::ParseFunctionDefinition(const XfmToken& name, int mask)
{
  std::string upper = Upper(name.text);
  int type = FunctionType(mask);
  XfmFunctionSymbol* earlier = FindFunction(upper);
  // After either error parsing goes on, and the new definition replaces the earlier symbol. The
  // prototype's type is compared only when there was no earlier definition.
  if (earlier && (earlier->flags & 4))
    ErrorAt(name.line, "Function %s has already been defined earlier.", upper.c_str());
  else if (earlier && (earlier->flags & 2) && earlier->type != type)
    ErrorAt(name.line, "Actual function type is different from type from prototype");

  std::unique_ptr<XfmFunctionSymbol> made(new XfmFunctionSymbol());
  XfmFunctionSymbol* f = made.get();
  f->name = upper;
  f->type = type;
  f->flags = 4 | ((mask & MaskStatic) ? 8 : 0);
  if (earlier)
  {
    f->number = earlier->number;
    // Only the called bit carries over. The prototype bit is dropped, while the count it stood for
    // is copied below.
    f->flags |= earlier->flags & 1;
    if (earlier->flags & 2)
      f->prototypeCount = earlier->prototypeCount;
  }
  else
    f->number = functionCount++;
  if (name.line >= 0)
  {
    f->firstLine = lines[name.line].lineNumber;
    f->fileNumber = lines[name.line].fileNumber;
  }
  // Set before the parameters are read, since they are declared as locals of this function.
  function = f;
  if (!ParseParameters(f))
  {
    // The symbol is still owned by made and is destroyed on return, so function must not go on
    // pointing at it.
    function = nullptr;
    // A number was taken only when there was no earlier symbol, so only then is it given back.
    if (!earlier)
      functionCount--;
    return;
  }
  if (earlier && (earlier->flags & 2) && earlier->prototypeCount >= 0 &&
      earlier->prototypeCount != f->parameterCount)
    ErrorAt(name.line, "Actual number of arguments is different than prototype declaration.");
  // The new symbol takes the earlier one's place.
  for (auto& slot : functions)
    if (slot.get() == earlier)
    {
      // Kept: a body still being read may be the earlier one's.
      retiredFunctions.push_back(std::move(slot));
      slot = std::move(made);
      break;
    }
  // Still set only when no slot was replaced, which is the case of a name not seen before.
  if (made)
    functions.push_back(std::move(made));
  // MAIN gets no definition entry, and neither does a name that already has one.
  bool known = strcasecmp(upper.c_str(), "MAIN") == 0;
  for (const XfmDefinitionReference& d : definitions)
    known = known || d.name == upper;
  if (!known)
    definitions.push_back({upper, f->parameterCount});

  // Older-style declarations of the parameters.
  for (;;)
  {
    XfmToken t = PeekToken();
    if (!XfmIsDeclarationWord(t))
      break;
    bool any = false;
    // These words replace the type given in the parentheses: in "f(a) real a; {" the parameter a
    // starts as an integer and becomes real here.
    int words = ParseTypeWords(MaskOldParameter, &any);
    for (;;)
    {
      XfmToken p = XfmScanToken();
      if (p.tokenClass != XfmTokName)
      {
        ErrorAt(p.line, "Syntax error: bad item follows type");
        PushBack(p);
        SkipToSemicolon();
        break;
      }
      XfmVariableSymbol* v = FindLocal(p.text);
      if (!v || !(v->flags & XfmSymbolParameter))
        ErrorAt(p.line, "Only formal parameters may be declared here: %s", p.text.c_str());
      else
        v->type = VariableType(words);
      XfmToken next = XfmScanToken();
      if (next.tokenClass == XfmTokLeftBracket && v)
      {
        PushBack(next);
        ParseDimensions(v);
        next = XfmScanToken();
      }
      if (next.tokenClass == XfmTokComma)
        continue;
      if (next.tokenClass != XfmTokSemicolon)
      {
        ErrorAt(next.line, "Missing semicolon at end of previous statement");
        PushBack(next);
        SkipToSemicolon();
      }
      break;
    }
  }
  XfmToken open = XfmScanToken();
  // Without a body the function is still finished, with nothing but its return code, and the token
  // goes back for the top level to handle.
  if (open.tokenClass != XfmTokLeftBrace)
  {
    ErrorAt(open.line >= 0 ? open.line : name.line, "Syntax error: '{' expected after close parenthesis");
    PushBack(open);
    EndFunctionBody(f->firstLine);
    return;
  }
  int closing = ParseCompound(open);
  // A definition nested in the body has already finished this function, and function then no
  // longer points to f. When the right brace is missing, the line reached by the reader is the
  // closing line.
  if (function == f)
    EndFunctionBody(closing >= 0 ? lines[closing].lineNumber : lineNumber);
}

// A function that reaches the end of its body returns 0 in its type.
void XfmCompilerState::EndFunctionBody(int closingLine)
{
  // Null when the body has been finished already, so a second call does nothing.
  if (!function)
    return;
  function->closingLine = closingLine;
  // Emitted even when the body ends with a return statement; the code does not check whether this
  // point can be reached.
  if (function->type != XfmTypeVoid)
  {
    EmitPushInteger(0);
    Convert(XfmTypeInteger, function->type);
  }
  Emit(XfmOpReturn);
  // Has to come before function is cleared: it takes no argument, and that pointer is what names
  // the function to finish.
  XfmFinishFunction();
  function = nullptr;
  // Drops loops and switches still open after a broken or nested body, so that they do not count
  // in the next function.
  nestDepth = 0;
}

// Accepts one or more strings, with or without commas between them, up to a semicolon. Each string
// is written as its own record as soon as it is read, so strings before a syntax error are already
// in the output.
void XfmCompilerState::ParseLoadWith(const XfmToken& word)
{
  bool any = false;
  for (;;)
  {
    XfmToken t = XfmScanToken();
    if (t.tokenClass == XfmTokString)
    {
      any = true;
      loadWithSeen = true;
      XfmObjectWriter writer;
      // Marks where the record begins, so that bytes a new writer may already hold are not sent
      // along with it.
      size_t start = writer.Bytes().size();
      writer.WriteLoadWith(t.text);
      WriteBytes(std::vector<uint8_t>(writer.Bytes().begin() + start, writer.Bytes().end()));
      continue;
    }
    // A comma or semicolon counts only after the first string; in front of it, either one is a
    // syntax error.
    if (t.tokenClass == XfmTokComma && any)
      continue;
    if (t.tokenClass == XfmTokSemicolon && any)
      return;
    ErrorAt(t.line >= 0 ? t.line : word.line, any ? "Missing semicolon at end of previous statement" : "Syntax error");
    PushBack(t);
    SkipToSemicolon();
    return;
  }
}
