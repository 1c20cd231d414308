// Text search queries of FINDBEGIN, FINDLINE and FINDPAR: words, word
// sequences and quoted phrases joined by AND, OR, NOT, NEAR and
// parentheses, parsed once and matched against many lines or paragraphs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A growable vector of bits; bit i lies in byte i / 8 under 1 << (i % 8).
class Bitvec
{
public:
  Bitvec() : count(0) {}
  explicit Bitvec(int bits) : count(0) { Resize(bits); }

  int Size() const { return count; }
  // Keeps the bits below the smaller size; new bits are clear.
  void Resize(int bits);
  void Set(int i);
  void Clear(int i);
  bool Test(int i) const;
  // Bits i..j (swapped when j < i, clamped to the vector).
  void SetRange(int i, int j);
  void ClearRange(int i, int j);
  void ClearAll();
  int CountSet() const;
  // The next set (clear) bit after index; -1 when none (-1 starts at 0).
  int NextSet(int index) const;
  int NextClear(int index) const;
  // OR grows to the other's size; AND clears what the other lacks.
  void Or(const Bitvec& other);
  void And(const Bitvec& other);
  // "B<count>:" and two hex digits per byte; Parse reverses it (false on bad text).
  std::string ToText() const;
  bool Parse(const char* text);

private:
  void Fill(int i, int j, bool on);

  int count;                  // bits
  std::vector<uint8_t> bytes; // (count + 7) / 8 bytes, spare bits clear
};

// One node of a parsed query.
struct XfmQueryNode
{
  XfmQueryNode* left;      // operands of AND, OR, NEAR (left only for NOT)
  XfmQueryNode* right;
  XfmQueryNode* nextWord;  // next word of the same sequence or phrase
  XfmQueryNode* nextInAll; // next node of the all-words list
  XfmQueryNode* nextFirst; // next node of the first-words list
  int kind;                // XfmQuery* kinds
  bool caseSensitive;      // the word holds an upper-case letter
  bool exact;              // whole word, not a prefix
  bool matched;            // found in the text being matched
  bool needsPositions;     // in a phrase or a NEAR operand
  int capacity;            // bits the positions may hold
  Bitvec positions;        // word numbers where it was found
  char word[81];
};

const int XfmQueryWord = 1;
const int XfmQueryAnd = 2;
const int XfmQueryOr = 3;
const int XfmQueryNear = 4;
const int XfmQueryNot = 5;
const int XfmQueryOpen = 6;
const int XfmQueryClose = 7;
const int XfmQueryEnd = 8;

class XfmSearchQuery
{
public:
  XfmSearchQuery();
  ~XfmSearchQuery();
  XfmSearchQuery(const XfmSearchQuery&) = delete;
  XfmSearchQuery& operator=(const XfmSearchQuery&) = delete;

  // 0, or 115 (syntax), 116 (missing close quote), 117 (missing right parenthesis).
  int Parse(const char* text);
  // True when the text satisfies the parsed query; false without one.
  bool Match(const char* text, size_t length);
  // Marks, for display, every occurrence in the text of each sequence or
  // phrase of the parsed query by setting bit 7 of each of its characters
  // above the blank; the number of occurrences marked.
  int Mark(char* text, size_t length);

private:
  XfmQueryNode* NewNode(int kind);
  XfmQueryNode* NextToken();
  XfmQueryNode* ReadWords(bool quoted);
  void PushBack(XfmQueryNode* token);
  XfmQueryNode* ParseOr(int depth);
  XfmQueryNode* ParseAnd(int depth);
  XfmQueryNode* ParseNot(int depth);
  XfmQueryNode* ParseNear(int depth);
  XfmQueryNode* ParsePrimary(int depth);
  void Reset();
  bool Evaluate(const XfmQueryNode* node) const;
  bool PhraseHolds(const XfmQueryNode* first) const;
  static bool Near(const XfmQueryNode* a, const XfmQueryNode* b);

  XfmQueryNode* root;                               // null before a good parse
  XfmQueryNode* allWords;                           // every word node, newest first
  XfmQueryNode* firstWords;                         // first words of phrases, newest first
  int error;                                        // code of the last parse
  XfmQueryNode* pushedBack;                         // one token read ahead
  const char* cursor;                               // parse position in the query
  const char* tokenStart;                           // where the last token's scan began
  bool matchedBefore;                               // word flags need clearing
  int busy;                                         // matches running
  std::mutex matching;                              // serialises Match
  std::vector<std::unique_ptr<XfmQueryNode>> nodes; // owns every node
};
