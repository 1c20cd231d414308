// The OUTPUT file: chosen variables per observation, in columns.
#include <cstdio>
#include <strings.h>
#include <unistd.h>

#include "foundation/WholeFileOutput.h"
#include "nlsq/language/ColumnFormat.h"
#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
// Builds the OUTPUT table in two rounds over the observations: the first picks a format for each
// column from its values, the second formats the rows with those formats. A cell is looked up only
// after EvaluateObservation has run for its row, because a variable that is neither built in nor
// an input is read from its symbol's current value.
double WeskoProgram::OutputValue(WeskoSymbol* s, int i, const std::vector<double>& expected)
{
  const char* name = s->name.c_str();
  if (strcasecmp(name, "$OBS") == 0)
    return i + 1;
  if (strcasecmp(name, "$PREDICTED") == 0)
    return predicted[i];
  if (strcasecmp(name, "$RESIDUAL") == 0)
    return observed[i] - predicted[i];
  // The symbol at works[2] is treated as $EXPRESIDUAL whatever its name; with no expected values
  // at hand the plain residual stands in.
  if (strcasecmp(name, "$EXPRESIDUAL") == 0 || (works.size() > 2 && s == works[2]))
    return expected.empty() ? observed[i] - predicted[i] : expected[i];
  // The data lie row by row: with 3 inputs, i = 2 and index 1 read data[7].
  if (s->kind == SymbolKind::Input)
    return data[static_cast<size_t>(i) * inputs.size() + s->index];
  return s->value;
}

void WeskoProgram::WriteOutputData()
{
  std::vector<double> expected;
  for (WeskoSymbol* s : outputs)
    if (works.size() > 2 && s == works[2])
      expected = ExpectedResiduals();
  // Column formats from every value of each column.
  std::vector<std::string> formats;
  std::vector<double> column(nObs);
  for (WeskoSymbol* s : outputs)
  {
    // The same reset precedes the writing pass, so a column's format is chosen under the
    // conditions in which its values are written.
    ResetWorkVariables();
    for (int i = 0; i < nObs; i++)
    {
      EvaluateObservation(i, nullptr, nullptr);
      column[i] = OutputValue(s, i, expected);
    }
    formats.push_back(ChooseColumnFormat(column.data(), nObs));
  }
  std::string text;
  ResetWorkVariables();
  for (int i = 0; i < nObs; i++)
  {
    EvaluateObservation(i, nullptr, nullptr);
    for (size_t c = 0; c < outputs.size(); c++)
    {
      char buffer[128];
      snprintf(buffer, sizeof buffer, formats[c].c_str(), OutputValue(outputs[c], i, expected));
      if (c > 0)
        text += "  ";
      text += buffer;
    }
    text += '\n';
  }
  // Written whole through a temporary file, so no half-written file stays.
  if (!WriteWholeFile(ResolvePath(outputFile).c_str(), text.data(), text.size()))
  {
    outputFailed = true;
    Printf("Error: unable to open output file: %s\n", outputFile.c_str());
  }
}
} // namespace WESKOlib
