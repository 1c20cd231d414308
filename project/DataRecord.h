// One record of a data file while it is read or scored.
//
// The reader keeps one RecordField per variable, indexed by data column, and
// parses each line into it in place: the field's text first, then its number
// (or the missing code). The array is allocated once per read.
#pragma once

#include <string>

class VarClass;

// Characters kept of one field's text (the array holds one more for the NUL).
const int RecordFieldTextLength = 149;

// One field of a data record being read or scored.
struct RecordField
{
  VarClass* Variable;                     // the variable of this column (borrowed)
  void* XfmBinding;                       // XFM global bound to the variable, or null
  char Text[RecordFieldTextLength + 1];   // the field's text
  double Value;                           // the parsed number, or the missing code
};

// True when a CSV writer must put the text in double quotes: it holds a tab,
// a blank, a double quote, a CR, an LF or the delimiter (',' for callers
// without a project).
bool TextNeedsQuotes(const char* text, char delimiter);

// The text as one field of a CSV line: as it is, or in double quotes with
// every inner double quote doubled when TextNeedsQuotes holds, so that any
// CSV reader (RFC 4180) reads the text back. Every CSV writer of the system
// writes its text fields and header names through it.
std::string CsvField(const char* text, char delimiter);
// The same field appended to a line (no allocation once the line has room).
void AppendCsvField(std::string* line, const char* text, char delimiter);
