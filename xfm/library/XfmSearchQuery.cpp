// Parsing and matching of text search queries.
#include "xfm/library/XfmSearchQuery.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>
#include <strings.h>

namespace
{
// Deepest nesting of parentheses a query may use.
const int MaxQueryDepth = 200;
// Longest word kept, in the query and in the text.
const int MaxWordLength = 80;
// Most nodes a query may make: a longer chain of operators would nest the
// evaluation too deeply.
const size_t MaxQueryNodes = 4000;

bool IsWordChar(char c)
{
  // Just ASCII letters, digits and '$' make words. Queries and texts are split by this same test,
  // so a change here alters both sides together.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$';
}

bool EndsSequence(char c)
{
  // The zero must be among these, since it stops the scans at the end of the query.
  return c == 0 || c == '"' || c == '(' || c == ')';
}

int OperatorKind(const char* word, size_t length)
{
  struct Name
  {
    const char* text;
    int kind;
  };
  static const Name names[] = {{"AND", XfmQueryAnd}, {"OR", XfmQueryOr}, {"NOT", XfmQueryNot}, {"NEAR", XfmQueryNear}};
  for (const Name& n : names)
    if (strlen(n.text) == length && strncasecmp(word, n.text, length) == 0)
      return n.kind;
  return 0;
}

char Fold(char c)
{
  return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// The text word is not zero-terminated, so its length decides. A node that is not exact matches as
// a prefix: "comp" finds "Compiler", while "Comp" is case sensitive and misses "compiler".
bool WordMatches(const XfmQueryNode* node, const char* word, size_t length)
{
  size_t n = strlen(node->word);
  // This test also keeps word[i] below within the text word.
  if (node->exact ? length != n : length < n)
    return false;
  for (size_t i = 0; i < n; i++)
    if (node->caseSensitive ? word[i] != node->word[i] : Fold(word[i]) != Fold(node->word[i]))
      return false;
  return true;
}
} // namespace

XfmSearchQuery::XfmSearchQuery()
  : root(nullptr), allWords(nullptr), firstWords(nullptr), error(0), pushedBack(nullptr), cursor(""),
    tokenStart(""), matchedBefore(false), busy(0)
{
}

XfmSearchQuery::~XfmSearchQuery() = default;

// Clearing `nodes` frees the whole tree, so each pointer into it has to be nulled with it.
void XfmSearchQuery::Reset()
{
  nodes.clear();
  root = allWords = firstWords = pushedBack = nullptr;
  matchedBefore = false;
  error = 0;
}

XfmQueryNode* XfmSearchQuery::NewNode(int kind)
{
  // The parentheses zero the links and flags. Nodes are allocated singly, so pointers to them stay
  // valid when the vector grows.
  nodes.emplace_back(new XfmQueryNode());
  XfmQueryNode* node = nodes.back().get();
  node->kind = kind;
  return node;
}

void XfmSearchQuery::PushBack(XfmQueryNode* token)
{
  // There is room for one token only; each parsing level pushes back just the token it has read
  // last.
  pushedBack = token;
}

// Neighbouring words form one sequence linked by nextWord, with or without quotes. Unquoted, it
// ends at an operator word, a quote, a parenthesis or the end; quoted, operator names are plain
// words and only the quote or the end stops it.
XfmQueryNode* XfmSearchQuery::ReadWords(bool quoted)
{
  XfmQueryNode* first = nullptr;
  XfmQueryNode* last = nullptr;
  int words = 0;
  for (;;)
  {
    while (!IsWordChar(*cursor) && !(quoted ? (*cursor == '"' || *cursor == 0) : EndsSequence(*cursor)))
      cursor++;
    if (!IsWordChar(*cursor))
      break;
    const char* start = cursor;
    while (IsWordChar(*cursor))
      cursor++;
    size_t length = (size_t)(cursor - start);
    if (!quoted)
      if (int kind = OperatorKind(start, length))
      {
        if (first)
        {
          // Read again as the next token.
          cursor = start;
          break;
        }
        return NewNode(kind);
      }
    XfmQueryNode* node = NewNode(XfmQueryWord);
    // Match and Mark cut text words to the same length, so an overlong word can still be found.
    size_t kept = length < (size_t)MaxWordLength ? length : (size_t)MaxWordLength;
    memcpy(node->word, start, kept);
    node->word[kept] = 0;
    for (size_t i = 0; i < kept; i++)
      if (node->word[i] >= 'A' && node->word[i] <= 'Z')
        node->caseSensitive = true;
    bool star = *cursor == '*';
    // An unquoted word is a prefix unless it is shorter than 3 characters: "of" finds only "of",
    // but "of*" finds "offer". A quoted word is whole unless a star follows it.
    node->exact = quoted ? !star : (length < 3 && !star);
    if (quoted && star)
      cursor++;
    node->nextInAll = allWords;
    allWords = node;
    if (last)
      last->nextWord = node;
    else
      first = node;
    last = node;
    words++;
  }
  if (!first)
  {
    // A phrase without words matches nothing.
    first = NewNode(XfmQueryWord);
    // An exact word of length 0 equals no text word, as those have at least one character.
    first->exact = true;
    first->nextInAll = allWords;
    allWords = first;
  }
  // A single word needs only its matched flag; recording positions would also keep Match from
  // stopping early.
  if (words >= 2)
    for (XfmQueryNode* w = first; w; w = w->nextWord)
      w->needsPositions = true;
  first->nextFirst = firstWords;
  firstWords = first;
  return first;
}

XfmQueryNode* XfmSearchQuery::NextToken()
{
  if (pushedBack)
  {
    XfmQueryNode* token = pushedBack;
    pushedBack = nullptr;
    return token;
  }
  if (nodes.size() >= MaxQueryNodes)
  {
    error = 115;
    return nullptr;
  }
  // Kept from before the skip, so that Parse can inspect the characters passed over ahead of the
  // end.
  tokenStart = cursor;
  while (!IsWordChar(*cursor) && !EndsSequence(*cursor))
    cursor++;
  switch (*cursor)
  {
  case 0: return NewNode(XfmQueryEnd);
  case '(': cursor++; return NewNode(XfmQueryOpen);
  case ')': cursor++; return NewNode(XfmQueryClose);
  case '"':
  {
    cursor++;
    // A doubled opening quote counts as one.
    if (*cursor == '"')
      cursor++;
    XfmQueryNode* phrase = ReadWords(true);
    if (*cursor != '"')
    {
      error = 116;
      return nullptr;
    }
    cursor++;
    return phrase;
  }
  default: return ReadWords(false);
  }
}

XfmQueryNode* XfmSearchQuery::ParsePrimary(int depth)
{
  XfmQueryNode* token = NextToken();
  if (!token)
    return nullptr;
  switch (token->kind)
  {
  case XfmQueryWord:
  // The end is accepted as an operand and later evaluates to false, so an empty query parses with
  // code 0 and matches nothing. The next NextToken call finds the end again.
  case XfmQueryEnd: return token;
  case XfmQueryOpen:
  {
    // Depth grows only with parentheses, and this limit bounds the recursion.
    if (depth >= MaxQueryDepth)
    {
      error = 115;
      return nullptr;
    }
    XfmQueryNode* inner = ParseOr(depth + 1);
    if (!inner)
      return nullptr;
    XfmQueryNode* close = NextToken();
    if (!close)
      return nullptr;
    if (close->kind != XfmQueryClose)
    {
      // "(a" runs into the end and gives 117; any other token in place of the ')' is a syntax
      // error.
      error = close->kind == XfmQueryEnd ? 117 : 115;
      return nullptr;
    }
    return inner;
  }
  default: error = 115; return nullptr;
  }
}

XfmQueryNode* XfmSearchQuery::ParseNear(int depth)
{
  XfmQueryNode* left = ParsePrimary(depth);
  while (left)
  {
    XfmQueryNode* token = NextToken();
    if (!token)
      return nullptr;
    if (token->kind != XfmQueryNear)
    {
      PushBack(token);
      break;
    }
    XfmQueryNode* right = ParsePrimary(depth);
    if (!right)
      return nullptr;
    // Distance is defined only between words. With any other operand NEAR becomes AND: "a NEAR b
    // NEAR c" is (a NEAR b) AND c.
    if (left->kind == XfmQueryWord && right->kind == XfmQueryWord)
      left->needsPositions = right->needsPositions = true;
    else
      token->kind = XfmQueryAnd;
    token->left = left;
    token->right = right;
    left = token;
  }
  return left;
}

// NOT covers a whole NEAR chain but binds tighter than AND: "NOT a NEAR b AND c" is (NOT (a NEAR
// b)) AND c. A second NOT directly after the first reaches ParsePrimary and is a syntax error.
XfmQueryNode* XfmSearchQuery::ParseNot(int depth)
{
  XfmQueryNode* token = NextToken();
  if (!token)
    return nullptr;
  if (token->kind != XfmQueryNot)
  {
    PushBack(token);
    return ParseNear(depth);
  }
  token->left = ParseNear(depth);
  return token->left ? token : nullptr;
}

XfmQueryNode* XfmSearchQuery::ParseAnd(int depth)
{
  XfmQueryNode* left = ParseNot(depth);
  while (left)
  {
    XfmQueryNode* token = NextToken();
    if (!token)
      return nullptr;
    if (token->kind != XfmQueryAnd)
    {
      PushBack(token);
      break;
    }
    // The operator's own token becomes the tree node, with the tree so far on its left, so chains
    // group from the left.
    token->left = left;
    token->right = ParseNot(depth);
    left = token->right ? token : nullptr;
  }
  return left;
}

// The loosest level and the entry for each parenthesis: "a OR b AND c" is a OR (b AND c).
XfmQueryNode* XfmSearchQuery::ParseOr(int depth)
{
  XfmQueryNode* left = ParseAnd(depth);
  while (left)
  {
    XfmQueryNode* token = NextToken();
    if (!token)
      return nullptr;
    if (token->kind != XfmQueryOr)
    {
      PushBack(token);
      break;
    }
    token->left = left;
    token->right = ParseAnd(depth);
    left = token->right ? token : nullptr;
  }
  return left;
}

int XfmSearchQuery::Parse(const char* text)
{
  Reset();
  cursor = text;
  XfmQueryNode* tree = ParseOr(0);
  if (tree)
  {
    // A good query leaves just the end token; in "a )" the parenthesis is left over and gives 115.
    XfmQueryNode* token = NextToken();
    if (token && token->kind == XfmQueryEnd)
    {
      // Only blanks and line ends may follow the query.
      for (const char* c = tokenStart; *c; c++)
        if (*c != ' ' && *c != '\r' && *c != '\n')
          tree = nullptr;
    }
    else
      tree = nullptr;
    if (!tree && error == 0)
      error = 115;
  }
  if (error != 0 || !tree)
  {
    // Reset clears the error, so the code is saved first and put back.
    int code = error ? error : 115;
    Reset();
    error = code;
    return code;
  }
  root = tree;
  pushedBack = nullptr;
  return 0;
}

bool XfmSearchQuery::PhraseHolds(const XfmQueryNode* first) const
{
  if (!first->matched)
    return false;
  if (!first->nextWord)
    return true;
  // Each position of the first word is tried as a start, and every later word must sit one further
  // on. For "red car" with red at 0 and 4 and car at 5, the start 0 fails and 4 holds.
  for (int p = first->positions.NextSet(-1); p >= 0; p = first->positions.NextSet(p))
  {
    int offset = 1;
    const XfmQueryNode* w = first->nextWord;
    while (w && w->positions.Test(p + offset))
    {
      w = w->nextWord;
      offset++;
    }
    if (!w)
      return true;
  }
  return false;
}

bool XfmSearchQuery::Near(const XfmQueryNode* a, const XfmQueryNode* b)
{
  if (!a->matched || !b->matched)
    return false;
  // Walking the operand with fewer positions means fewer windows to test. A reference at word 10
  // accepts the other at words 2 to 17.
  const XfmQueryNode* reference = b->positions.CountSet() < a->positions.CountSet() ? b : a;
  const XfmQueryNode* other = reference == a ? b : a;
  for (int p = reference->positions.NextSet(-1); p >= 0; p = reference->positions.NextSet(p))
    for (int q = p - 8 < 0 ? 0 : p - 8; q <= p + 7; q++)
      if (other->positions.Test(q))
        return true;
  return false;
}

bool XfmSearchQuery::Evaluate(const XfmQueryNode* node) const
{
  switch (node->kind)
  {
  case XfmQueryWord: return PhraseHolds(node);
  case XfmQueryAnd: return Evaluate(node->left) && Evaluate(node->right);
  case XfmQueryOr: return Evaluate(node->left) || Evaluate(node->right);
  case XfmQueryNot: return !Evaluate(node->left);
  case XfmQueryNear: return Near(node->left, node->right);
  // An end token used as an operand arrives here.
  default: return false;
  }
}

bool XfmSearchQuery::Match(const char* text, size_t length)
{
  if (!root)
    return false;
  // The flags and positions live in the shared nodes, so two matches at once would mix their
  // results.
  std::lock_guard<std::mutex> hold(matching);
  busy++;
  // Nodes fresh from Parse are already clear, so the first match skips this.
  if (matchedBefore)
    for (XfmQueryNode* w = allWords; w; w = w->nextInAll)
    {
      w->matched = false;
      w->positions.ClearAll();
    }
  matchedBefore = true;
  int number = 0;
  size_t i = 0;
  while (i < length)
  {
    while (i < length && !IsWordChar(text[i]))
      i++;
    if (i >= length)
      break;
    size_t start = i;
    while (i < length && IsWordChar(text[i]))
      i++;
    size_t n = i - start < (size_t)MaxWordLength ? i - start : (size_t)MaxWordLength;
    bool settled = true;
    for (XfmQueryNode* w = allWords; w; w = w->nextInAll)
    {
      // A word already found is compared again only when all its positions are wanted.
      if (!w->matched || w->needsPositions)
      {
        if (WordMatches(w, text + start, n))
        {
          w->matched = true;
          if (w->needsPositions)
          {
            if (number >= w->positions.Size())
            {
              // Growing 512 bits at a time avoids a resize for each word: word 0 makes room for
              // 512, word 512 for 1024.
              w->positions.Resize(number + 512);
              w->capacity = number + 512;
            }
            w->positions.Set(number);
          }
        }
      }
      if (!w->matched || w->needsPositions)
        settled = false;
    }
    // Words that match nothing are numbered too, so positions measure distance in words;
    // punctuation between words does not count.
    number++;
    // Once each query word is found and none needs positions, the rest of the text cannot change
    // the result, even under NOT.
    if (settled)
      break;
  }
  bool result = Evaluate(root);
  busy--;
  return result;
}

// Works from the firstWords list and not from the tree, so a phrase is marked even when it stands
// under NOT or the query as a whole fails. It leaves the flags and positions of Match alone.
int XfmSearchQuery::Mark(char* text, size_t length)
{
  if (!root)
    return 0;
  std::lock_guard<std::mutex> hold(matching);
  // The words of the text as they stand before any mark is set.
  struct TextWord
  {
    size_t start, end;
  };
  std::vector<TextWord> words;
  for (size_t i = 0; i < length;)
  {
    while (i < length && !IsWordChar(text[i]))
      i++;
    if (i >= length)
      break;
    const size_t start = i;
    while (i < length && IsWordChar(text[i]))
      i++;
    words.push_back({start, i});
  }
  auto matches = [&](const XfmQueryNode* node, const TextWord& w) {
    const size_t n = w.end - w.start;
    return WordMatches(node, text + w.start, n < (size_t)MaxWordLength ? n : (size_t)MaxWordLength);
  };
  std::vector<std::pair<size_t, size_t>> spans;
  for (const XfmQueryNode* first = firstWords; first; first = first->nextFirst)
    for (size_t p = 0; p < words.size(); p++)
    {
      size_t last = p;
      const XfmQueryNode* w = first;
      while (w && last < words.size() && matches(w, words[last]))
      {
        w = w->nextWord;
        last++;
      }
      // The span runs from the start of the first word to the end of the last, so punctuation
      // between them is marked too.
      if (!w)
        spans.push_back({words[p].start, words[last - 1].end});
    }
  // Marking waits until all spans are known, because a character with bit 7 set is no longer a
  // word character and would hide later phrases. Overlapping spans do no harm to the text, as
  // setting the bit twice changes nothing, but each one counts in the result.
  for (const auto& span : spans)
    for (size_t i = span.first; i < span.second; i++)
      if (static_cast<unsigned char>(text[i]) > ' ')
        text[i] = static_cast<char>(text[i] | 0x80);
  return static_cast<int>(spans.size());
}
