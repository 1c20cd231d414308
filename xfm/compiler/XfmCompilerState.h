// The compiler's working state: tokens, expression trees, symbol tables,
// the code of the function being compiled and the message writers. Shared
// by the compiler's source files only; hosts use XfmCompiler.h.
#pragma once

#include "xfm/compiler/XfmCompiler.h"
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/runtime/XfmObjectFile.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct XfmBuiltin;

// Token classes. Keywords have class 33 and their code in `keyword`.
enum XfmTokenClass
{
  XfmTokNone = 0, XfmTokEnd, XfmTokName, XfmTokInteger, XfmTokReal, XfmTokString,
  XfmTokSemicolon, XfmTokComma, XfmTokLeftParen, XfmTokRightParen, XfmTokLeftBrace, XfmTokRightBrace,
  XfmTokLeftBracket, XfmTokRightBracket, XfmTokColon, XfmTokQuestion,
  XfmTokPlus, XfmTokMinus, XfmTokStar, XfmTokSlash, XfmTokPercent, XfmTokPower, XfmTokDollar,
  XfmTokAssign, XfmTokPlusAssign, XfmTokMinusAssign, XfmTokStarAssign, XfmTokSlashAssign,
  XfmTokDollarAssign, XfmTokIncrement, XfmTokDecrement,
  // Implicit numbering reaches 30 at XfmTokDecrement. The explicit 33 leaves 31 and 32 unused and
  // makes XfmTokEqual 34, so adding more than two classes above would collide with this value.
  XfmTokKeyword = 33,
  XfmTokEqual, XfmTokNotEqual, XfmTokLess, XfmTokLessEqual, XfmTokGreater, XfmTokGreaterEqual,
  XfmTokAndAnd, XfmTokOrOr, XfmTokNot, XfmTokAmpersand, XfmTokBar, XfmTokTilde,
};

// Keyword codes (synonyms share one).
enum XfmKeyword
{
  // The codes are explicit and have gaps: 10, 11, 13 and 14 belong to no keyword.
  XfmKwInt = 1, XfmKwBreak = 2, XfmKwReal = 3, XfmKwElse = 4, XfmKwStatic = 5, XfmKwString = 6,
  XfmKwFor = 7, XfmKwIf = 8, XfmKwReturn = 9, XfmKwStop = 12, XfmKwWhile = 15, XfmKwContinue = 16,
  XfmKwDo = 17, XfmKwPrototype = 18, XfmKwVoid = 19, XfmKwExtern = 20, XfmKwAuto = 21, XfmKwRegister = 22,
  XfmKwLong = 23, XfmKwShort = 24, XfmKwUnsigned = 25, XfmKwSigned = 26, XfmKwConst = 27,
  XfmKwVolatile = 28, XfmKwGoto = 29, XfmKwLoop = 30, XfmKwLoadWith = 31, XfmKwSwitch = 32,
  XfmKwCase = 33, XfmKwDefault = 34,
};

// One line of the text as the compiler read it.
struct XfmSourceLine
{
  // Matched against the number field of the sourceNames entries, not used as an index into them.
  int fileNumber = 0;
  // The number shown in messages, which is separate from the entry's index in lines.
  int lineNumber = 0;
  std::string text;
};

// Which fields matter depends on tokenClass. Tokens are copied by value, so one can be pushed
// back, or made up by the parser, without regard to who owns it.
struct XfmToken
{
  int tokenClass = XfmTokNone;
  int keyword = 0;
  // Declarations read realValue for a real variable and integerValue for an integer variable or a
  // dimension, whichever class the literal has, so a numeric token has to carry both.
  double realValue = 0;
  int32_t integerValue = 0;
  int line = -1;          // index of its XfmSourceLine
  std::string text;       // identifier as written, or the string constant's text
  // Initial values of string variables store this number in 16 bits instead of the text.
  int stringNumber = -1;  // pooled string constant
};

struct XfmStringConstant
{
  int number = 0;
  std::string text;
};

// The initial values of one variable as raw bytes, element after element: 4 bytes for an integer,
// 8 for a real, 2 for a string's literal number. The block covers the whole array, so an integer
// array of 3 with one given value still takes 12 bytes.
struct XfmInitBlock
{
  // Globals and the locals of each function are numbered separately from 0, so the number has
  // meaning only together with the list that holds the block: globalInits or a function's inits.
  int variableNumber = 0;
  std::vector<uint8_t> values;
};

struct XfmLabelSymbol
{
  std::string name; // upper case; '$' and the number for generated labels
  int number = 0;
  int32_t offset = 0;
  int flags = 0;    // 1 generated, 2 placed
};

// Made by a prototype or by a definition. A definition replaces an earlier symbol of the same name
// with a new one that takes over its number, its called bit and its prototype count.
struct XfmFunctionSymbol
{
  std::string name;                 // upper case
  int type = XfmTypeVoid;
  std::vector<XfmInitBlock> inits;
  // Each symbol is allocated on its own, so raw pointers to it, as in expression nodes, stay valid
  // while the vector grows.
  std::vector<std::unique_ptr<XfmVariableSymbol>> locals;
  std::vector<XfmLabelSymbol> labels;
  std::vector<XfmStringConstant> strings;
  std::vector<std::string> callees; // by callee index
  std::vector<uint8_t> code;
  // A prototype with empty parentheses also leaves -1, and the definition's parameter count is
  // then not compared.
  int prototypeCount = -1;          // -1: not declared
  // Counted from the locals that carry XfmSymbolParameter, so a repeated parameter name counts
  // once.
  int parameterCount = 0;
  // Given out when the name is first declared or defined, and kept when a definition replaces the
  // symbol.
  int number = 0;
  // A source line number like closingLine, not an index into lines; it stays 0 when the name token
  // had no line.
  int firstLine = 0;
  int fileNumber = 0;
  int closingLine = 0;
  // The bits combine: a static prototype has 10, and a defined function that is prototyped again
  // afterwards gains 2 beside its 4.
  int flags = 0;                    // 1 called, 2 prototype, 4 defined, 8 static
};

struct XfmCallReference
{
  std::string name;
  int fewest = 0;
  int most = 0;
};

// Recorded once for each defined name except MAIN. A second definition of the same name adds
// nothing, so the count stays that of the first.
struct XfmDefinitionReference
{
  std::string name;
  int parameterCount = 0;
};

// Expression node kinds.
enum XfmNodeKind
{
  XfmNodeVariable, XfmNodeInteger, XfmNodeReal, XfmNodeString,
  XfmNodeAdd, XfmNodeSubtract, XfmNodeMultiply, XfmNodeDivide, XfmNodeRemainder, XfmNodePower,
  XfmNodeNegate, XfmNodeLess, XfmNodeLessEqual, XfmNodeGreater, XfmNodeGreaterEqual, XfmNodeEqual,
  XfmNodeNotEqual, XfmNodeAnd, XfmNodeOr, XfmNodeNot, XfmNodeBitAnd, XfmNodeBitOr, XfmNodeBitNot,
  XfmNodeConcat, XfmNodeConditional, XfmNodeSubstring,
  XfmNodeAssign, XfmNodeAddAssign, XfmNodeSubtractAssign, XfmNodeMultiplyAssign, XfmNodeDivideAssign,
  XfmNodeConcatAssign, XfmNodePreIncrement, XfmNodePreDecrement, XfmNodePostIncrement, XfmNodePostDecrement,
  XfmNodeComma, XfmNodeCall, XfmNodeBuiltin,
};

// Argument flags of a call node's arguments.
const int XfmNodeAssigned = 1;
const int XfmNodeOutput = 2;
const int XfmNodeStar = 4;
const int XfmNodeWholeArray = 8;

// Nodes live in the state's deque, and the pointers here do not own them. ParseTopLevel clears
// that deque before each construct, so no node pointer may be kept from one construct to the next.
struct XfmExprNode
{
  int kind = XfmNodeInteger;
  int type = XfmTypeInteger;      // result type; XfmTypeVoid for a void call
  XfmExprNode* left = nullptr;
  XfmExprNode* right = nullptr;
  XfmExprNode* third = nullptr;   // condition of ?:, length of a substring
  std::vector<XfmExprNode*> arguments;
  std::vector<int> argumentTypes; // declared type of each built-in argument (0: its own)
  std::vector<int> argumentFlags;
  std::vector<XfmExprNode*> subscripts;
  XfmVariableSymbol* variable = nullptr;
  double realValue = 0;
  int32_t integerValue = 0;
  int number = 0;                 // string constant, callee index or built-in id
  int line = -1;                  // source line of its token
  int depth = 1;                  // height of the tree below it
  std::string name;               // as written, for calls
};

// Labels are held by number, and the temporary is a pointer that the entry does not own.
// EndFunctionBody drops the open entries by resetting nestDepth.
struct XfmNestEntry
{
  int topLabel = 0;
  int continueLabel = 0;
  int breakLabel = 0;
  int defaultLabel = 0;
  int nextCaseLabel = 0;
  bool isSwitch = false;
  int switchType = 0;
  XfmVariableSymbol* temporary = nullptr;
};

// True for storage-class and type words.
bool XfmIsDeclarationWord(const XfmToken& token);

// ParseTopLevel draws tokens from XfmScanToken and hands each construct to its parser, which
// returns unwanted tokens with PushBack. While a definition is being read, function points to its
// symbol and directs declarations and code to it. EndFunctionBody adds the final return, calls
// XfmFinishFunction and clears the pointer. Errors are reported and counted as they occur, and
// parsing goes on after them.
class XfmCompilerState
{
public:
  // Size of the fixed nest array; nestDepth has to be checked against it before an entry is
  // written.
  static const int NestSlots = 20;
  static const int MaxExpressionDepth = 400;  // tree height and parentheses
  static const int MaxStatementDepth = 200;   // nested statements
  static const int StackLimit = 20;           // entries of each expression stack per statement

  XfmCompilerState();

  // Interface (XfmCompiler.cpp).
  int Compile(void* user, int flags, XfmSourceReader* reader, XfmCompiler::WriteCallback write,
              XfmCompiler::ListingCallback listing, XfmCompiler::MessageCallback message);
  bool DeclareHostGlobal(const char* name, int type, int flags);

  // Messages (XfmCompilerMessages.cpp).
  void ErrorAt(int line, const char* format, ...);
  void Error(const char* format, ...);
  void ErrorWithoutLine(const char* text);
  void WarningAt(int line, const char* format, ...);
  void DeclarationWarning(int line, const char* format, ...);
  void LabelError(const char* format, ...);
  void Internal(const char* format, ...);
  void Message(const std::string& text);
  void Listing(const std::string& text);
  std::string SourceNameOf(int fileNumber) const;
  std::string EchoOf(int line) const;
  int CurrentLine() const;

  // Lexer (XfmLexer.cpp).
  XfmToken XfmScanToken();
  // The last token pushed is the first one read, so several tokens have to be returned in reverse
  // order.
  void PushBack(const XfmToken& token);
  // The token stays in line for the next XfmScanToken. The look ahead may read on into a later
  // source line, which is why messages use the token's own line.
  XfmToken PeekToken();
  bool ReadLine();
  int NextChar();
  void UnreadChar(int c);
  void ScanNumber(XfmToken& token, int first);
  void ScanString(XfmToken& token);
  void ScanName(XfmToken& token, int first);
  int PoolString(const std::string& text);
  void SkipToSemicolon();
  bool IsKeyword(const XfmToken& token, int keyword) const;

  // Symbols (XfmSymbols.cpp).
  XfmVariableSymbol* DeclareVariable(const std::string& name, int type);
  XfmVariableSymbol* FindVariable(const std::string& name, bool reachGlobals);
  XfmVariableSymbol* FindLocal(const std::string& name) const;
  XfmVariableSymbol* FindGlobal(const std::string& name) const;
  XfmFunctionSymbol* FindFunction(const std::string& name) const;
  int NewLabel();
  int ProgramLabel(const std::string& name);
  void PlaceLabel(int number);
  int CalleeIndex(const std::string& name);
  void AddCallReference(const std::string& name, int count);

  // Expressions (XfmExpressionParser.cpp).
  XfmExprNode* XfmParseExpression(bool commaAllowed, bool assignmentAllowed);
  XfmExprNode* NewNode(int kind, int line);
  XfmExprNode* ParseComma();
  XfmExprNode* ParseAssignment();
  XfmExprNode* ParseConditional();
  XfmExprNode* ParseBinary(int level);
  XfmExprNode* ParsePower();
  XfmExprNode* ParseIncrement();
  XfmExprNode* ParseUnary();
  XfmExprNode* ParseSubstring();
  XfmExprNode* ParsePrimary();
  XfmExprNode* ParseVariable(const XfmToken& name);
  XfmExprNode* ParseCall(const XfmToken& name);
  bool ParseArguments(XfmExprNode* call);
  bool CheckBuiltinArguments(XfmExprNode* call, const XfmBuiltin* builtin);
  bool RequireValue(XfmExprNode* node);
  bool IsStorable(const XfmExprNode* node) const;
  void ExpressionError(int line, const char* text);
  void SetDepth(XfmExprNode* node);

  // Code generation (XfmCodeGenerator.cpp).
  void XfmGenerateExpression(XfmExprNode* node, int requested, bool used = true);
  void GenerateStatementExpression(XfmExprNode* node, int requested);
  void GenerateStore(XfmExprNode* target);
  void GenerateSubscripts(XfmExprNode* node);
  void GenerateCall(XfmExprNode* node);
  void GenerateBuiltin(XfmExprNode* node);
  void Convert(int from, int to);
  void EmitByte(int byte);
  void EmitBytes(const std::vector<uint8_t>& bytes);
  void Emit(int opcode);
  void EmitLabelJump(int opcode, int label);
  void EmitVariable(int opcode, XfmVariableSymbol* variable);
  void EmitPushInteger(int32_t value);
  void EmitPushReal(double value);
  void EmitPushString(int number);
  void EmitFileLine(int line);
  void EmitCall(int opcode, int number, const std::string& name, const std::vector<int>& types,
                const std::vector<int>& flags);
  void Stack(int type, int change);
  std::string Prefix() const;

  // Statements (XfmStatements.cpp).
  void ParseStatement();
  int ParseCompound(const XfmToken& open); // line of its '}', -1 when unmatched
  bool ParseCondition(int line);
  void ParseIf(const XfmToken& word);
  void ParseWhile(const XfmToken& word);
  void ParseDo(const XfmToken& word);
  void ParseFor(const XfmToken& word);
  void ParseLoop(const XfmToken& word);
  void ParseSwitch(const XfmToken& word);
  void ParseCase(const XfmToken& word);
  void ParseDefault(const XfmToken& word);
  void ParseBreakContinue(const XfmToken& word);
  void ParseGoto(const XfmToken& word);
  void ParseReturn(const XfmToken& word);
  void ParseExpressionStatement(const XfmToken& first);
  bool ExpectSemicolon(const char* message);
  bool ControlledStatement(const char* warning);
  XfmNestEntry* PushNest(int line);
  void PopNest();

  // Declarations and functions (XfmDeclarations.cpp).
  void ParseTopLevel();
  // Adds the words it finds to the given mask and reports through any whether there was at least
  // one.
  int ParseTypeWords(int mask, bool* any);
  bool ParseDeclaration(const XfmToken& first, int mask);
  void ParseDeclarators(int mask, int line);
  bool ParseDimensions(XfmVariableSymbol* variable);
  void ParseInitialValues(XfmVariableSymbol* variable, int line);
  void ParsePrototype(const XfmToken& word);
  void ParseFunctionDefinition(const XfmToken& name, int mask);
  void EndFunctionBody(int closingLine);
  void SkipToRightParenthesis();
  // A false result means that the definition is abandoned and the caller has to discard its
  // symbol.
  bool ParseParameters(XfmFunctionSymbol* function);
  void ParseLoadWith(const XfmToken& word);
  XfmFunctionSymbol* DeclareFunction(const std::string& name, int type, bool definition);
  static int VariableType(int mask);
  static int FunctionType(int mask);

  // Records and linking (XfmObjectRecords.cpp).
  void WriteBytes(const std::vector<uint8_t>& bytes);
  void XfmFinishFunction();
  void XfmWriteGlobals();
  void Link();

  // Sources.
  std::vector<XfmSourceName> sourceNames;
  int fileNumber = 0;
  // Also serves as a function's closing line when its body has no matching right brace.
  int lineNumber = 0;
  XfmSourceReader* reader = nullptr;
  std::vector<XfmDefinitionReference> definitions;
  std::vector<XfmCallReference> calls;
  int flags = 0;
  int globalCount = 0;
  // The next free function number. It is taken back when a new function's parameter list fails, so
  // the numbers stay without gaps.
  int functionCount = 0;
  int temporaryCount = 0;
  // Tokens and nodes refer to these entries by index, so removing or reordering them would make
  // messages quote the wrong line.
  std::vector<XfmSourceLine> lines;
  // The line Error reports at; while it is -1 the message goes out without a line.
  int currentLine = -1;

  // Symbols.
  std::vector<XfmStringConstant> globalStrings;
  // Null outside a definition. Declarations test it to choose between locals and globals, and
  // initial values to choose between inits and globalInits.
  XfmFunctionSymbol* function = nullptr; // being compiled
  std::vector<std::unique_ptr<XfmFunctionSymbol>> functions;
  std::vector<XfmInitBlock> globalInits;
  std::vector<std::unique_ptr<XfmVariableSymbol>> globals;
  XfmNestEntry nest[NestSlots];
  int nestDepth = 0;
  int statementDepth = 0;
  // Raised by ErrorAt, ErrorWithoutLine and LabelError; warnings and Internal leave it alone.
  int errorCount = 0;

  // Expression parser.
  std::deque<XfmExprNode> nodes; // nodes of the statement being compiled
  bool expressionError = false;
  bool assignmentAllowed = true;
  int parenthesisDepth = 0;
  int generationDepth = 0;

  // Host.
  void* user = nullptr;
  XfmCompiler::WriteCallback writeFunction = nullptr;
  // May be null. Listing lines are then dropped, and ErrorAt and WarningAt also leave out their
  // place line.
  XfmCompiler::ListingCallback listingFunction = nullptr;
  XfmCompiler::MessageCallback messageFunction = nullptr;

  // Tokens and characters.
  std::vector<XfmToken> pushedBack; // top at the back
  std::string lineBuffer;
  size_t linePosition = 0;
  bool needLine = true;
  bool textEnded = false;
  int pushedChar = -2;             // -2: none

  // Current function's stack accounting (per statement).
  int stackDepth[5] = {0, 0, 0, 0, 0}; // by type code; index 1 counts arrays
  bool stackTooDeep = false;

  // Tested by ParseTopLevel between constructs, so setting it ends the compilation before the next
  // one is read.
  bool aborted = false;
  bool loadWithSeen = false;
  int excusedCount = 0;
  // Set once, from the first error that has a source line; 0 until then.
  int firstErrorLine = 0;
  bool writeFailed = false;
};
