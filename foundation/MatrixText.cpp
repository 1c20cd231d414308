// Reading a matrix from space-separated text, one print format for a whole
// matrix, and the debugging hook.
#include "foundation/MatrixHelpers.h"

#include "foundation/NumberFormat.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

using namespace NEWMAT;

namespace
{
// Longest line read for one matrix row, in bytes.
const int MatrixTextLineBytes = 100000;

// atof with the C locale's decimal point, whatever locale the program runs in.
double ParseLeadingNumber(const char* text)
{
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return strtod_l(text, nullptr, cLocale);
}

bool IsLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Fills row r (0-based) of x from one line: values separated by spaces; a
// missing value is 0; values beyond the column count are ignored.
void ParseMatrixRow(const char* line, Matrix& x, int r)
{
  const int cols = x.Ncols();
  double* row = x.Store() + (size_t)r * cols;
  const char* p = line;
  for (int j = 0; j < cols; ++j)
  {
    while (*p == ' ')
      ++p;
    row[j] = IsLineEnd(*p) ? 0.0 : ParseLeadingNumber(p);
    while (*p != ' ' && !IsLineEnd(*p))
      ++p;
  }
}

// Reads one line of at most MatrixTextLineBytes bytes into buffer and skips
// the rest of a longer line. False at the end of the file.
bool ReadLine(FILE* file, std::vector<char>& buffer)
{
  if (!fgets(buffer.data(), (int)buffer.size(), file))
    return false;
  bool ended = false;
  for (const char* c = buffer.data(); *c; ++c)
    if (*c == '\n')
      ended = true;
  if (!ended)
  {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n')
    {
    }
  }
  return true;
}
} // namespace

int ReadMatrixText(const char* path, Matrix& x)
{
  FILE* file = fopen(path, "r");
  if (!file)
    return ReadMatrixTextOpenFailed;
  std::vector<char> buffer(MatrixTextLineBytes + 1);
  const int rows = x.Nrows();
  bool tooFew = false;
  for (int r = 0; r < rows; ++r)
  {
    if (!tooFew && !ReadLine(file, buffer))
      tooFew = true;
    if (tooFew)
      buffer[0] = '\0';
    ParseMatrixRow(buffer.data(), x, r);
  }
  const int closed = fclose(file);
  if (closed != 0)
    return closed;
  return tooFew ? ReadMatrixTextTooFewLines : 0;
}

int ChooseMatrixNumberFormat(const Matrix& x, char* format, int digits, bool fixedWidth, int width)
{
  // newmat keeps a Matrix row by row, so its storage is the element list.
  return ChooseCommonNumberFormat(format, x.Store(), x.Storage(), digits, fixedWidth, width, false);
}

void WriteMatrixDebugFile(const char* path, const Matrix& x, const char* title, int flag) {}
