// The XFM preprocessor: a stack of sources (program text, #include files,
// macro expansions and results) read character by character, with line
// continuations removed, lines counted and every '#' directive executed.
// The compiler and EXPANDMACROS pull the preprocessed text by NextChar.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct XfmMacro
{
  std::string name;
  std::string body;
  int parameterCount = -1; // declared, never checked
  bool hasParameters = false;
};

// The text of one macro call being read. The body is copied so that an
// #undef inside the expansion cannot pull it from under the reader.
struct XfmMacroExpansion
{
  std::string body;
  size_t bodyPosition = 0;
  bool hasArguments = false;
  std::string arguments;
  bool inserting = false;
  size_t argumentPosition = 0;
  int depth = 0;
};

struct XfmSourceEntry
{
  int nameNumber = 0; // 0: no name (expansions and macro results)
  std::FILE* file = nullptr;
  char buffer[512];
  int fill = 0;
  int position = 0;
  long bytesRead = 0;          // of the file
  long byteLimit = 0x7fffffff; // bytes of the file that are read at most
  bool isExpansion = false;
  XfmMacroExpansion expansion;
  bool isText = false;
  bool isMacroResult = false;
  std::string text;
  size_t textPosition = 0;
  int lookahead = -1;         // a fresh character read ahead, not yet seen by the state rules
  std::vector<char> pushBack; // characters already seen, read last-in first-out
  int line = 1;
  bool lastWasLineFeed = false;
  ~XfmSourceEntry();
};

struct XfmSourceName
{
  std::string name;
  int number = 0;
};

class XfmSourceReader
{
public:
  typedef void (*ErrorCallback)(void* user, const char* text);
  typedef void (*FileNameCallback)(void* user, const char* name, int number);
  typedef void (*PositionCallback)(void* user, int fileNumber, int line);

  // Condition levels beyond this many are refused (entry 0 is the outer text).
  static const int MaxConditionDepth = 49;
  // A call is dropped when more sources than this are stacked.
  static const int MaxSourceDepth = 20;
  // Expansions of one text beyond this count are dropped, which ends a
  // macro that calls itself at the end of its body.
  static const int MaxExpansions = 10000;
  // Built-in macro calls, #if and #ifblank read their text through the
  // directive handler, so nesting them recurses; this bounds it.
  static const int MaxDirectiveNesting = 64;
  // #include files open at once.
  static const int MaxIncludeDepth = 64;
  // Parentheses of one #if expression.
  static const int MaxIfParentheses = 200;
  // Characters of the arguments of one macro call.
  static const size_t MaxMacroArguments = 65536;
  // Characters all macro expansions of one text may give; a macro that
  // calls itself with an open parenthesis doubles its text at every call.
  static const size_t MaxExpandedText = 8u << 20;
  // Bytes of one #include file.
  static const long MaxIncludeBytes = 16L << 20;

  explicit XfmSourceReader(void* owner = nullptr);
  ~XfmSourceReader();
  XfmSourceReader(const XfmSourceReader&) = delete;
  XfmSourceReader& operator=(const XfmSourceReader&) = delete;

  void AddText(const char* text);
  int OpenFile(const char* path);
  void SetIncludeDirectory(const char* directory);
  void SetSearchPath(const char* list);
  void SetErrorCallback(void* user, ErrorCallback function);
  void SetFileNameCallback(void* user, FileNameCallback function);
  void SetPositionCallback(void* user, PositionCallback function);
  // The next character of the preprocessed text; 0 at the end.
  int NextChar();
  // The compiler's position callback clears these at each new line.
  void ClearLexState();
  void ReportError(const char* format, ...);

  const XfmMacro* XfmFindMacro(const std::string& name) const;
  void* Owner() const { return owner_; }

private:
  friend class XfmIfExpressionReader;

  // Raw reading and the source stack.
  int ReadRawChar();
  int NextSourceChar(XfmSourceEntry& entry);
  int NextExpansionChar(XfmMacroExpansion& expansion);
  void UpdateLexState(XfmSourceEntry& entry, int c);
  void PushBack(int c);
  // Gives back a character that the directive handler already returned.
  void UnreadProcessed(int c);
  void PushSource(std::unique_ptr<XfmSourceEntry> entry);
  void PopSource();
  void RegisterSourceName(const std::string& name, XfmSourceEntry& entry);
  int SkipBlanks();
  int SkipBlanksOnLine();
  std::string ReadName(size_t keep);

  // Directives.
  int XfmDoDirective();
  bool TextActive() const;
  void PushCondition(int value);
  bool EnterNesting(const std::string& word);
  void DoIf();
  void DoIfDefined(bool wantDefined);
  void DoIfBlank(bool wantBlank);
  void DoElse();
  void DoEndif();
  void DoInclude();
  // 1: opened; 0: no such file; -1: refused, with its error reported.
  int TryOpenInclude(const std::string& path);

  // Macros.
  void XfmDefineMacro();
  void XfmUndefineMacro();
  int XfmExpandMacro(const std::string& name);
  int XfmCallBuiltinMacro(const std::string& name);
  void XfmPushMacroResult(const std::string& text);
  void RemoveMacro(const std::string& name);
  bool CountExpansion(const std::string& name);
  static std::string XfmFormatNow(const std::string& pattern);
  // Evaluates the expression after "#if (" and reads its closing ')';
  // false when that ')' is missing.
  bool XfmIfExpression(int* value);

  void* owner_;
  std::vector<std::unique_ptr<XfmSourceEntry>> stack_; // top at the back
  std::vector<std::unique_ptr<XfmMacro>> macros_;      // newest first
  std::vector<XfmSourceName> names_;
  std::string includeDirectory_;
  std::string searchPath_;
  std::string pendingError_;   // error text returned before anything else
  std::string passThrough_;    // text the directive handler gives out unchanged next
  int pendingChar_ = 0;
  int heldChar_ = 0;           // returned once the error text has been read
  int conditions_[MaxConditionDepth + 1];
  int depth_ = 0;
  int overflowDepth_ = 0;      // refused levels still waiting for their #endif
  void* errorUser_ = nullptr;
  ErrorCallback errorFunction_ = nullptr;
  void* nameUser_ = nullptr;
  FileNameCallback nameFunction_ = nullptr;
  void* positionUser_ = nullptr;
  PositionCallback positionFunction_ = nullptr;
  bool inString_ = false;
  bool inBlockComment_ = false;
  bool inLineComment_ = false;
  bool macrosEnabled_ = true;
  bool noContinuation_ = false;
  int previousRaw_ = 0;
  int previous_ = 0;
  int expansions_ = 0;
  size_t expandedChars_ = 0;      // characters the macro expansions gave so far
  bool expansionTooLong_ = false; // past MaxExpandedText: no more expansions
  int nesting_ = 0;
  int includeDepth_ = 0;
};
