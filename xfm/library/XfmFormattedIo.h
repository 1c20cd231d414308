// The formatting and scanning engines of the XFM library: printf-like
// formats over a built-in's arguments, scanf-like formats and plain value
// lists into its output arguments, and the number readers they share.
#pragma once

#include "xfm/runtime/XfmProgram.h"

#include <cstdint>
#include <string>
#include <vector>

// One output argument of a built-in, filled and then pushed in order.
struct XfmOutputValue
{
  int type;    // XfmType of the variable
  int32_t integer;
  double real;
  std::string text;
};

// The output positions from first on, each holding its default ("", 0, 0.0).
std::vector<XfmOutputValue> XfmOutputSlots(int first, int argumentCount, const uint8_t* descriptors);
// Pushes the outputs in argument order (after the built-in's result).
void XfmPushOutputs(XfmStacks& stacks, const std::vector<XfmOutputValue>& outputs);
// Back to the defaults.
void XfmClearOutputs(std::vector<XfmOutputValue>& outputs);

// The printf-like engine: formats the argument at formatIndex with those
// after it. False when there is no text (an empty format, or too few
// arguments, which stops the program); *next is the first argument not
// consumed. A format beyond the working limits gives the text
// "Invalid formatting string".
bool XfmFormatText(XfmProcess* process, int argumentCount, XfmStacks& stacks, const uint8_t* descriptors,
                   int formatIndex, std::string* text, int* next);

// Number readers over a counted text; *used is the bytes consumed. Width 0
// means no limit (9999 for the integer readers, 49 for reals).
int32_t XfmParseDecimal(const char* text, size_t length, int width, size_t* used);
int32_t XfmParseHex(const char* text, size_t length, int width, size_t* used);
double XfmParseReal(const char* text, size_t length, int width, size_t* used);

// The scanf-like engine: fills outputs from the input by the format and
// returns how many were stored; the process's last error becomes 0, 16
// (mismatch) or 20 (unknown conversion). Outputs not reached keep defaults.
int XfmScanText(XfmProcess* process, const std::string& input, const std::string& format,
                std::vector<XfmOutputValue>& outputs);

// Plain value list: a string output takes the rest of the line, numbers
// are read after blanks, and a comma may separate values.
void XfmParseValueList(const std::string& line, std::vector<XfmOutputValue>& outputs);

// True when the engine setting useoldscan is present (user's file, then the machine's).
bool XfmUseOldScan();
