// The DATA statement: records from a file or from the rest of the program.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "nlsq/language/Cfio.h"
#include "foundation/AllocationFailure.h"
#include "foundation/FileFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
namespace
{
// Applies to records read from a file; lines taken from the program text are not measured against
// it.
const size_t RecordCapacity = 50000; // bytes of one data record
const int ShownDataErrors = 10;      // later data errors are neither shown nor counted
} // namespace

// Prints the message and counts it as a compile error, so a single bad record already makes
// Compile fail. Text beyond the buffer is cut off by vsnprintf.
void WeskoProgram::DataError(const char* format, ...)
{
  if (dataErrors >= ShownDataErrors)
    return;
  dataErrors++;
  char message[2000];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Printf("%s\n", message);
  errorCount++;
}

// Both entries are present in any case; an empty path means that this output was not asked for.
// The checks below work on this list, so a new kind of output file belongs here.
std::vector<WeskoProgram::NamedOutput> WeskoProgram::OutputFiles() const
{
  return {{"output", outputMode == 1 ? ResolvePath(outputFile) : std::string()},
          {"parameter output", parameterFile.empty() ? std::string() : ResolvePath(parameterFile)}};
}

// Gives the message for the first clash found, or an empty string when there is none. The data
// path is known only after the DATA statement was parsed, so the check belongs after Compile.
std::string WeskoProgram::OutputNamingAnInput(const std::string& programPath) const
{
  for (const NamedOutput& out : OutputFiles())
    if (const char* role = InputRoleOf(out.path, programPath))
      return std::string("The ") + out.role + " file is the " + role + " file: " + out.path;
  return std::string();
}

std::string WeskoProgram::OutputOfARefusedKind() const
{
  for (const NamedOutput& out : OutputFiles())
    if (IsRefusedOutputKind(out.path.c_str()))
      return std::string("The ") + out.role + " file is not a regular file: " + out.path;
  return std::string();
}

std::string WeskoProgram::OutputsNamingOneFile(const char* reportPath) const
{
  std::vector<NamedOutput> outputs = OutputFiles();
  if (reportPath)
    outputs.insert(outputs.begin(), NamedOutput{"report", reportPath});
  // Kept parallel to the outputs, so that one index serves both lists. Files are compared by
  // identity rather than by spelling, as two different paths can lead to one file.
  std::vector<std::string> identities;
  for (const NamedOutput& out : outputs)
    identities.push_back(out.path.empty() ? std::string() : OutputFileIdentity(out.path));
  for (size_t i = 0; i < outputs.size(); i++)
    for (size_t j = i + 1; j < outputs.size(); j++)
      if (!identities[i].empty() && identities[i] == identities[j])
        return std::string("The ") + outputs[i].role + " file and the " + outputs[j].role +
               " file name one file: " + outputs[j].path;
  return std::string();
}

const char* WeskoProgram::InputRoleOf(const std::string& path, const std::string& programPath) const
{
  if (IsSameFile(path.c_str(), programPath.c_str()))
    return "program";
  if (IsSameFile(path.c_str(), dataPath.c_str()))
    return "data";
  return nullptr;
}

std::string WeskoProgram::ResolvePath(const std::string& name) const
{
  // Absolute names stay as they are. With the folder jobs, a.dat becomes jobs/a.dat.
  if (name.empty() || name[0] == '/' || baseFolder.empty())
    return name;
  return baseFolder + "/" + name;
}

// Reads one value per input variable from a record (already cut at its
// comment and line end); false when the record has too few values.
bool WeskoProgram::ReadRecord(const char* record, long recordNumber, std::vector<double>* row)
{
  size_t pos = 0;
  row->assign(inputs.size(), 0.0);
  for (size_t v = 0; v < inputs.size(); v++)
  {
    while (record[pos] == ' ' || record[pos] == '\t')
      pos++;
    if (record[pos] == '\0')
    {
      DataError("Data record %ld has too few values: %.80s\n", recordNumber, record);
      return false;
    }
    double sign = 1;
    if (record[pos] == '-' || record[pos] == '+')
      sign = record[pos++] == '-' ? -1 : 1;
    double value = 0;
    // The sign must stand directly before the digits. A value that cannot be read is counted as an
    // error and stored as 0, and the record still yields a row. The cast is needed because isdigit
    // is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(record[pos])) && record[pos] != '.')
      DataError("Invalid character on data record %ld: %s\n", recordNumber, record + pos);
    else
    {
      size_t start = pos;
      if (!ScanNumber(record, &pos, &value))
        DataError("Two decimal points in number: %s\n", record + start);
    }
    (*row)[v] = sign * value;
    // Any run of blanks and commas is one separator, so 1,,3 holds two values and not an empty one
    // in between. Values beyond the last variable are not looked at.
    while (record[pos] == ' ' || record[pos] == '\t' || record[pos] == ',')
      pos++;
  }
  return true;
}

// Reads the data matrix from a named file or, after a plain semicolon, from the following source
// lines. The input variables must be declared by now, as their number fixes the width of a row.
void WeskoProgram::ParseData(const WeskoToken& statement)
{
  WeskoToken t = GetToken();
  Cfio file;
  bool fromFile = false;
  if (t.type == TokenType::String)
  {
    if (t.text.size() > 299)
    {
      ReportError(t.line, "File name is too long");
      return;
    }
    std::string name = ResolvePath(AddDefaultExtension(t.text, "dat"));
    if (file.Open(name) != 0)
    {
      ReportError(t.line, "Unable to open data file: %s", name.c_str());
      return;
    }
    fromFile = true;
    dataPath = name;
  }
  else if (t.type != TokenType::Semicolon)
  {
    ReportError(statement.line, "The file name must be enclosed in quote signs");
    SkipStatement();
    return;
  }
  if (fromFile)
  {
    WeskoToken end = GetToken();
    if (end.type != TokenType::Semicolon)
    {
      ReportError(statement.line, "Missing semicolon at end of statement");
      UngetToken(end);
    }
  }
  // The records: the file's, or the source lines after the statement.
  dataInline = !fromFile;
  pushedChar = -2;
  auto nextRecord = [&](std::string* record, bool* tooLong) -> bool {
    *tooLong = false;
    if (fromFile)
      return file.ReadLine(record, RecordCapacity, tooLong) == 1;
    // Inline records begin with the line after the statement; FetchLine moves currentLine on to
    // it.
    if (!FetchLine())
      return false;
    *record = lines[currentLine].text;
    return true;
  };
  std::string record;
  bool tooLong = false;
  // Counts raw records, so blank and comment lines among the skipped ones count as well.
  for (int i = 0; i < dataSkip; i++)
    if (!nextRecord(&record, &tooLong))
      break;
  // Room for `rows` rows; false when it cannot be had: a size beyond the
  // address space or the machine's memory is refused before it is asked
  // for, and a failed allocation is caught.
  const size_t width = inputs.size();
  auto reserveRows = [&](size_t rows) -> bool {
    // Dividing the limit avoids the product, which could wrap around and look small. The test of
    // the width prevents a division by zero.
    if (width > 0 && rows > SIZE_MAX / sizeof(double) / width)
      return false;
    uint64_t bytes = static_cast<uint64_t>(rows) * width * sizeof(double);
    uint64_t physical = PhysicalMemoryBytes();
    // A result of 0 from the memory query switches this comparison off.
    if ((physical != 0 && bytes > physical) || AllocationRefused())
      return false;
    try
    {
      data.reserve(rows * width);
    }
    catch (const std::bad_alloc&)
    {
      return false;
    }
    catch (const std::length_error&)
    {
      return false;
    }
    return true;
  };
  // Nothing of a matrix that could not be had is kept; the compilation fails.
  auto outOfMemory = [&]() {
    data.clear();
    data.shrink_to_fit();
    ReportError(-1, "Insufficient memory space available");
    FinishData(0);
    if (!fromFile)
    {
      // Moves to the end of the text, so that the inline records left over are not compiled as
      // statements.
      cursor = source.size();
      needLine = true;
    }
  };
  // Only the first reservation; when more records follow, the matrix grows below.
  size_t capacity = dataCount > 0 ? static_cast<size_t>(dataCount) : 200;
  data.clear();
  if (!reserveRows(capacity))
  {
    outOfMemory();
    return;
  }
  size_t rows = 0;
  std::vector<double> row;
  while (nextRecord(&record, &tooLong))
  {
    if (tooLong)
    {
      DataError("Data record %ld is too long", static_cast<long>(rows + 1));
      continue;
    }
    // A record ends at the first line end, semicolon or comment, whichever comes first. What is
    // blank after the cut is passed over and gets no row number.
    size_t cut = record.find_first_of("\n\r;");
    size_t comment = record.find("//");
    if (comment != std::string::npos && (cut == std::string::npos || comment < cut))
      cut = comment;
    if (cut != std::string::npos)
      record.erase(cut);
    size_t start = record.find_first_not_of(" \t");
    if (start == std::string::npos)
      continue;
    // A record with too few values ends the reading; the rows before it are kept.
    if (!ReadRecord(record.c_str() + start, static_cast<long>(rows + 1), &row))
      break;
    // Grow by a tenth plus 2000 rows at a time.
    if (rows == capacity)
    {
      // From 200 rows the room grows by 20 + 2000 to 2220, then by 222 + 2000 to 4442.
      capacity += rows / 10 + 2000;
      if (!reserveRows(capacity))
      {
        outOfMemory();
        return;
      }
    }
    // Stored row by row: the value of variable j in row i is at i * width + j, as FinishData reads
    // it.
    data.insert(data.end(), row.begin(), row.end());
    rows++;
  }
  FinishData(rows);
  // The rest of the text was data: nothing further to compile.
  if (!fromFile)
  {
    cursor = source.size();
    needLine = true;
  }
}

// Minimum, maximum, mean and standard deviation of each input variable.
void WeskoProgram::FinishData(size_t rows)
{
  nObs = static_cast<int>(rows);
  size_t width = inputs.size();
  for (WeskoSymbol* s : inputs)
  {
    double sum = 0, sumSquares = 0;
    for (size_t i = 0; i < rows; i++)
    {
      double v = data[i * width + s->index];
      // The first row sets both bounds whatever they held before. Without rows they stay
      // unchanged.
      if (i == 0 || v < s->lower)
        s->lower = v;
      if (i == 0 || v > s->upper)
        s->upper = v;
      sum += v;
      sumSquares += v * v;
    }
    double n = static_cast<double>(rows);
    s->mean = rows > 0 ? sum / n : 0;
    // The sample variance, with n - 1. For 1, 2 and 3 the sums are 6 and 14, so it is (14 - 12) /
    // 2 = 1. Fewer than two rows give 0 instead of a division by zero.
    double variance = rows > 1 ? (sumSquares - sum * sum / n) / (n - 1) : 0;
    // Rounding can make the variance of nearly equal values slightly negative, and its root would
    // be NaN.
    s->stdDev = variance > 0 ? std::sqrt(variance) : 0;
  }
}
} // namespace WESKOlib
