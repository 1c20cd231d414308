// The correlation sections of the analysis report and the correlation
// files: the whole matrix, and the list of one variable's correlations.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/WholeFileOutput.h"
#include "foundation/TextFunctions.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"

namespace
{

const int PageWidth = 120;
const int RowsPerBlock = 5000;

const char* MatrixHeading(ProjectClass* project)
{
  return project->CorrUseCovariance ? "==============  Covariance Matrix  =============="
                                    : "==============  Correlation Matrix  ==============";
}

// The blanks come from padding an empty string. The guard matters for negative counts, since a
// width of -5 means left-justify and would still print five blanks.
void ReportBlanks(ProjectClass* project, int count)
{
  if (count > 0)
    ReportPrintf(project, "%*s", count, "");
}

} // namespace

// A label that needs no quotes is returned unchanged. Otherwise it is wrapped in quotes and each
// inner quote is doubled, so a"b becomes "a""b" when quoted.
std::string QuotedFileLabel(ProjectClass* project, const char* label)
{
  if (!project->NameNeedsQuotes(label) && !TextNeedsQuotes(label, ','))
    return label;
  std::string quoted = "\"";
  for (const char* p = label; *p; p++)
  {
    if (*p == '"')
      quoted += '"';
    quoted += *p;
  }
  return quoted + "\"";
}

void ReportOutputFailure(ProjectClass* project, const char* format, ...)
{
  char line[600];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // The finished text goes through %s because a path in it may hold a percent sign, which must not
  // be read as a format.
  ReportPrintf(project, "%s", line);
  // The stored reason drops the leading line breaks and the final one.
  const char* reason = line;
  while (*reason == '\n')
    reason++;
  // A line break, "Error: x" and another line break are stored as just "Error: x". The final break
  // is cut from the copy, so if shortening already lost it, no other character is removed.
  CopyStringBounded(project->FailedOutputMessage, reason,
                    static_cast<int>(sizeof(project->FailedOutputMessage)));
  size_t length = strlen(project->FailedOutputMessage);
  if (length > 0 && project->FailedOutputMessage[length - 1] == '\n')
    project->FailedOutputMessage[length - 1] = '\0';
}

void WriteCorrelationMatrixReport(ProjectClass* project, PcaModel* model)
{
  ReportPrintf(project, "\n\n  %s\n", MatrixHeading(project));
  const int n = model->InputCount;
  // 1000 columns make exactly 1,000,000 elements and are still printed; 1001 are refused. The cast
  // keeps n * n from overflowing before the test.
  if (static_cast<long long>(n) * n > 1000000)
  {
    ReportPrintf(project, "\n--> Warning: The correlation matrix is too large to print, but you "
                          "can write it to an external file.\n\n");
    return;
  }
  const NEWMAT::SymmetricMatrix& m = model->Correlation;
  // Seven characters hold any correlation, such as -0.1234. Covariances have no such bound, so the
  // widest is measured: 12345.6789 needs 10. The upper triangle is enough because the matrix is
  // symmetric.
  int w = 7;
  if (project->CorrUseCovariance)
    for (int i = 1; i <= n; i++)
      for (int j = i; j <= n; j++)
      {
        char text[64];
        int length = snprintf(text, sizeof(text), "%.4lf", m(i, j));
        if (length > w)
          w = length;
      }
  int labelWidth = model->NameWidth > 2 ? model->NameWidth : 2;
  int cell = w > labelWidth ? w : labelWidth;
  // Labels and cells 10 wide give (120 - 10 - 1) / 12 = 9 columns a block. Very long labels could
  // give 0, and the loop over first would then never advance; the minimum of 3 prevents that, at
  // the price of lines wider than the page.
  int perBlock = (PageWidth - labelWidth - 1) / (cell + 2);
  if (perBlock < 3)
    perBlock = 3;
  char label[230];
  for (int first = 1; first <= n; first += perBlock)
  {
    int last = first + perBlock - 1 < n ? first + perBlock - 1 : n;
    for (int top = 1; top <= n; top += RowsPerBlock)
    {
      if (project->CheckStop())
        return;
      ReportPrintf(project, "\n");
      ReportBlanks(project, labelWidth);
      for (int c = first; c <= last; c++)
      {
        GetCorrelationColumnLabel(model->Inputs[c - 1], label, sizeof(label));
        ReportPrintf(project, "  ");
        ReportPrintfCentered(project, cell, "%s", label);
      }
      ReportPrintf(project, "\n");
      ReportBlanks(project, labelWidth);
      for (int c = first; c <= last; c++)
      {
        ReportPrintf(project, "  ");
        ReportRepeat(project, cell, "-");
      }
      ReportPrintf(project, "\n");
      int bottom = top + RowsPerBlock - 1 < n ? top + RowsPerBlock - 1 : n;
      for (int r = top; r <= bottom; r++)
      {
        GetCorrelationColumnLabel(model->Inputs[r - 1], label, sizeof(label));
        ReportPrintf(project, "%*s", labelWidth, label);
        for (int c = first; c <= last; c++)
        {
          ReportPrintf(project, "  ");
          // Each number is first padded to the common width w and then centred, so the decimal
          // points line up down a column.
          ReportPrintfCentered(project, cell, "%*.4lf", w, m(r, c));
        }
        ReportPrintf(project, "\n");
      }
    }
  }
}

// Lists the columns in the order given, so the strongest come first only if
// CorrelateWithOneVariable has sorted them.
void WriteOneVariableReport(ProjectClass* project, VarClass* chosen,
                            const CorrelationColumn* columns, int count)
{
  ReportPrintf(project, "\n\n  %s\n", MatrixHeading(project));
  if (project->CorrOneVariableCategory[0] && chosen->IsCategorical)
    ReportPrintf(project, "\n  ---  Correlations for %s{%s}  ---\n\n", chosen->Name,
                 project->CorrOneVariableCategory);
  else
    ReportPrintf(project, "\n  ---  Correlations for %s  ---\n\n", chosen->Name);
  int width = 8;
  for (int i = 0; i < count; i++)
  {
    int length = static_cast<int>(strlen(columns[i].VariableName));
    // The 2 counts the braces: Color{Red} takes 5 + 3 + 2 = 10 characters.
    if (columns[i].CategoryText[0])
      length += static_cast<int>(strlen(columns[i].CategoryText)) + 2;
    if (length > width)
      width = length;
  }
  ReportPrintfCentered(project, width, "Variable");
  ReportPrintf(project, "  Correlation\n");
  ReportRepeat(project, width, "-");
  ReportPrintf(project, "  -----------\n");
  int listed = count;
  // The limit applies only to a sorted list, where the first entries are the strongest; an
  // unsorted list is printed whole.
  if (project->CorrSortByValue && project->CorrLimitTop && project->CorrTopCount < listed)
    listed = project->CorrTopCount;
  for (int i = 0; i < listed; i++)
  {
    char label[230];
    if (columns[i].CategoryText[0])
      snprintf(label, sizeof(label), "%s{%s}", columns[i].VariableName, columns[i].CategoryText);
    else
      snprintf(label, sizeof(label), "%s", columns[i].VariableName);
    ReportPrintf(project, "%-*s    %8.5lf\n", width, label, columns[i].TargetCorrelation);
  }
  ReportPrintf(project, "\n\n");
}

// Writes the full square, both mirrored halves, under a header row of labels, so row and column r
// carry the same name.
void WriteCorrelationFile(ProjectClass* project, PcaModel* model, const char* path)
{
  // The refusal has to come before Open, so that an input of the run is not taken as the output.
  if (RefuseOutputNamedAsInput(project, path, "correlation file"))
    return;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (!file)
  {
    ReportOutputFailure(project, "\nError: Unable to create correlation file: %s\n", path);
    return;
  }
  const int n = model->InputCount;
  char label[230];
  fputs("Variable", file);
  for (int c = 0; c < n; c++)
  {
    GetCorrelationColumnLabel(model->Inputs[c], label, sizeof(label));
    fprintf(file, ", %s", QuotedFileLabel(project, label).c_str());
  }
  fputs("\n", file);
  for (int r = 1; r <= n; r++)
  {
    GetCorrelationColumnLabel(model->Inputs[r - 1], label, sizeof(label));
    fputs(QuotedFileLabel(project, label).c_str(), file);
    for (int c = 1; c <= n; c++)
      fprintf(file, ", %8.5lf", model->Correlation(r, c));
    fputs("\n", file);
  }
  // The writes above report nothing themselves, so the result of Commit is what tells whether the
  // file was made.
  if (!output.Commit())
    ReportOutputFailure(project, "\nError: Unable to create correlation file: %s\n", path);
}

// Takes every remaining column, even when the report is limited to the top few, and keeps 12
// decimals against the report's 5.
void WriteOneVariableFile(ProjectClass* project, const CorrelationColumn* columns, int count,
                          const char* path)
{
  if (RefuseOutputNamedAsInput(project, path, "correlation file"))
    return;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (!file)
  {
    ReportOutputFailure(project, "\nError: Unable to create correlation file: %s\n", path);
    return;
  }
  fputs("Variable, Correlation\n", file);
  for (int i = 0; i < count; i++)
  {
    char label[230];
    GetCorrelationColumnLabel(columns[i], label, sizeof(label));
    fprintf(file, "%s, %.12lf\n", QuotedFileLabel(project, label).c_str(),
            columns[i].TargetCorrelation);
  }
  if (!output.Commit())
    ReportOutputFailure(project, "\nError: Unable to create correlation file: %s\n", path);
}
