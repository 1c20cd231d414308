// The report sections every extraction shares: factor importance with its
// scree plot, the loading and eigenvector matrices, the most important
// variables of each factor, the communalities, the Promax axis correlations,
// and the factor-matrix file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/WholeFileOutput.h"
#include "foundation/HeapSort.h"
#include "foundation/NumberFormat.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"
#include "project/ModelSizeTable.h"

namespace
{

const int PageWidth = 120;
const int RowsPerBlock = 5000;

double PositiveEigenvalueSum(const PcaModel* model)
{
  double sum = 0;
  for (int k = 1; k <= model->Eigenvalues.Nrows(); k++)
    if (model->Eigenvalues(k) > 0)
      sum += model->Eigenvalues(k);
  return sum;
}

void ReportBlanks(ProjectClass* project, int count)
{
  // A negative width passed to %*s means left justification to its absolute size, so without this
  // test a count of -3 would print three blanks.
  if (count > 0)
    ReportPrintf(project, "%*s", count, "");
}

// The layout of the loading and eigenvector sections.
struct MatrixLayout
{
  int Number;   // number width w
  int Label;    // label width L
  int Cell;     // cell width C
  int PerBlock; // factors per block
};

// Works out the column widths and how many factors fit across the page. Flags add two characters
// to a cell, and the label column is at least 10 wide.
MatrixLayout LoadingLayout(ProjectClass* project, PcaModel* model, const NEWMAT::Matrix& values,
                           bool flags)
{
  MatrixLayout layout;
  const int m = model->FactorCount;
  // Seven characters hold a loading such as -0.1234. Loadings from a covariance matrix can exceed
  // 1, so that case may widen the column.
  layout.Number = 7;
  if (project->CorrUseCovariance)
  {
    char text[64];
    for (int i = 1; i <= m && i <= values.Nrows(); i++)
      for (int k = i; k <= m; k++)
      {
        int length = snprintf(text, sizeof(text), "%.4lf", values(i, k));
        if (length > layout.Number)
          layout.Number = length;
      }
    // The eigenvalue footer shares the columns with the loadings, so its numbers must fit the same
    // width.
    for (int k = 1; k <= m; k++)
    {
      int length = snprintf(text, sizeof(text), "%.3lf", model->Eigenvalues(k));
      if (length > layout.Number)
        layout.Number = length;
    }
  }
  layout.Label = model->NameWidth > 10 ? model->NameWidth : 10;
  layout.Cell = flags ? layout.Number + 2 : layout.Number;
  // Each factor takes its cell plus two separating blanks. With a label of 10 and cells of 7 this
  // is 109 / 9 = 12 factors; with flags, 109 / 11 = 9. The minimum of 3 below wins over the page
  // width when labels are very long.
  layout.PerBlock = (PageWidth - layout.Label - 1) / (layout.Cell + 2);
  if (layout.PerBlock < 3)
    layout.PerBlock = 3;
  return layout;
}

// One block of a loading or eigenvector section; eigenvectors have no
// percent form and no flags.
void WriteMatrixBlock(ProjectClass* project, PcaModel* model, const NEWMAT::Matrix& values,
                      const MatrixLayout& layout, int firstRow, int firstFactor, int rows,
                      int factors, const char* prefix, bool eigenvectors, double* cumulative)
{
  const int n = model->InputCount, m = model->FactorCount;
  const int label = layout.Label > 6 ? layout.Label : 6;
  const int w = layout.Number, cell = layout.Cell;
  const bool percent = !eigenvectors && project->PcaLoadingsTimes100;
  const bool flags = !eigenvectors && project->PcaFlagLoadings;
  int lastRow = firstRow + rows < n ? firstRow + rows : n;
  int lastFactor = firstFactor + factors < m ? firstFactor + factors : m;
  ReportPrintf(project, "\n");
  ReportBlanks(project, label);
  for (int k = firstFactor; k < lastFactor; k++)
  {
    ReportPrintf(project, "  ");
    ReportPrintfCentered(project, cell, "%s%d", prefix, k + 1);
  }
  ReportPrintf(project, "\n");
  ReportBlanks(project, label);
  for (int k = firstFactor; k < lastFactor; k++)
  {
    ReportPrintf(project, "  ");
    ReportRepeat(project, cell, "-");
  }
  ReportPrintf(project, "\n");
  char text[230];
  for (int i = firstRow; i < lastRow; i++)
  {
    GetCorrelationColumnLabel(model->Inputs[i], text, sizeof(text));
    ReportPrintf(project, "%*s", label, text);
    for (int k = firstFactor; k < lastFactor; k++)
    {
      double v = values(i + 1, k + 1);
      ReportPrintf(project, "  ");
      // Rounds halves away from zero for both signs: -0.125 becomes -12.5 and prints as -13, just
      // as 0.125 prints as 13.
      if (percent)
        ReportPrintf(project, "%4d", static_cast<int>(v * 100 >= 0 ? floor(v * 100 + 0.5)
                                                                    : -floor(-v * 100 + 0.5)));
      else
      {
        // Without this, a value such as -0.00003 would print as -0.0000.
        if (v > -0.0001 && v < 0)
          v = 0;
        ReportPrintfCentered(project, w, "%*.4lf", w, v);
      }
      // An unflagged value gets two blanks in place of the mark, so the columns to its right stay
      // aligned.
      if (flags)
        ReportPrintf(project, fabs(v) >= project->PcaFlagThreshold ? " *" : "  ");
    }
    ReportPrintf(project, "\n");
  }
  ReportRepeat(project, label, "-");
  for (int k = firstFactor; k < lastFactor; k++)
  {
    ReportPrintf(project, "  ");
    ReportRepeat(project, cell, "-");
  }
  ReportPrintf(project, "\n");
  const double total = PositiveEigenvalueSum(model);
  const char* footers[3] = {"Eigenvalue", "Variance", "Cum. Var."};
  for (int line = 0; line < 3; line++)
  {
    ReportPrintf(project, "%*s", label, footers[line]);
    for (int k = firstFactor; k < lastFactor; k++)
    {
      double lambda = model->Eigenvalues(k + 1);
      ReportPrintf(project, "  ");
      if (line == 0)
        ReportPrintfCentered(project, w, "%*.3lf", w, lambda);
      else if (lambda < 0)
        ReportPrintfCentered(project, w, "   .   ");
      else
      {
        double p = total > 0 ? lambda * 100 / total : 0;
        if (line == 2)
        {
          // The accumulator serves the whole section; it grows once per
          // factor, on the line that shows it.
          *cumulative += p;
          if (*cumulative > 100)
            *cumulative = 100;
          p = *cumulative;
        }
        ReportPrintfCentered(project, w, "%7.3lf", p);
      }
      if (flags)
        ReportPrintf(project, "  ");
    }
    ReportPrintf(project, "\n");
  }
}

// Splits the section into blocks of factors across the page and, within those, blocks of rows.
// With 15 factors at 12 per block, the second block prints the last three and its cumulative line
// continues from factor 12.
void WriteMatrixSection(ProjectClass* project, PcaModel* model, const NEWMAT::Matrix& values,
                        const char* prefix, bool eigenvectors)
{
  MatrixLayout layout =
      LoadingLayout(project, model, values, !eigenvectors && project->PcaFlagLoadings);
  double cumulative = 0;
  for (int first = 0; first < model->FactorCount; first += layout.PerBlock)
  {
    double start = cumulative;
    for (int top = 0; top < model->InputCount; top += RowsPerBlock)
    {
      // Each row block of the same factors repeats the same footer.
      cumulative = start;
      WriteMatrixBlock(project, model, values, layout, top, first, RowsPerBlock, layout.PerBlock,
                       prefix, eigenvectors, &cumulative);
    }
  }
}

struct RankedLoading
{
  // The signed value is kept for printing, although the order ignores the sign. Column is the
  // variable's index from 0, used to look up its label.
  double Loading;
  int Column;
};

// Puts the larger absolute loading first by returning -1 when a outranks b, so -0.9 comes before
// 0.7.
int CompareAbsLoading(const void* a, const void* b, void*, void*)
{
  double x = fabs(static_cast<const RankedLoading*>(a)->Loading);
  double y = fabs(static_cast<const RankedLoading*>(b)->Loading);
  return x > y ? -1 : (x < y ? 1 : 0);
}

} // namespace

// Needs Eigenvalues and FactorCount to be set already. Besides printing the table, it replaces the
// project's model size table with one row per eigenvalue and records the retained count as the
// selected size.
void WriteFactorImportance(ProjectClass* project, PcaModel* model)
{
  const int n = model->Eigenvalues.Nrows();
  // The project owns this table, so the one from an earlier call is released before its pointer is
  // overwritten.
  free(project->ModelSizeRows);
  project->ModelSizeRows = project->AllocateModelSizeTable(n, true, nullptr, nullptr);
  // If no table was allocated the row count is 0, and the test in the loop below then skips the
  // writes while the report still prints.
  project->ModelSizeRowCount = project->ModelSizeRows ? n : 0;
  project->ModelSizeStep = 1;
  static const char* methods[3] = {"Principal Components Analysis", "Principal Factor Analysis",
                                   "Maximum Likelihood Factor Analysis"};
  ReportPrintf(project, "\n\n  %s\n\n", "==============  Factor Importance  ==============");
  int method = project->PcaExtractionMethod;
  if (method >= 1 && method <= 3)
    ReportPrintf(project, "  Factor extraction method: %s\n\n", methods[method - 1]);
  ReportPrintf(project, "Factor  Eigenvalue  Variance %%  Cumulative %%       Scree Plot\n");
  ReportPrintf(project, "------  ----------  ----------  ------------  --------------------\n");
  const double total = PositiveEigenvalueSum(model);
  const double largest = n > 0 ? model->Eigenvalues(1) : 0;
  double cumulative = 0;
  for (int i = 1; i <= n; i++)
  {
    double lambda = model->Eigenvalues(i), p = 0;
    if (lambda >= 0)
    {
      p = total > 0 ? lambda * 100 / total : 0;
      // Rounding can carry the sum slightly past 100, so it is capped.
      cumulative += p;
      if (cumulative > 100)
        cumulative = 100;
      if (project->CorrUseCovariance)
      {
        char text[NUMBER_TEXT_SIZE];
        FormatNumber(lambda, text, 8, 10, false);
        ReportPrintf(project, "%5d   %10s  %8.3lf     %8.3lf     ", i, text, p, cumulative);
      }
      else
        ReportPrintf(project, "%5d   %10.5lf  %8.3lf     %8.3lf     ", i, lambda, p, cumulative);
      // The largest eigenvalue gets 20 stars and the others a proportional number: with a largest
      // of 4, a value of 1 gives 5.1, cut to 5. The added 0.1 keeps a result such as 4.9999 from
      // dropping to 4.
      int stars = largest > 0 ? static_cast<int>(20 * lambda / largest + 0.1) : 0;
      ReportRepeat(project, stars, "*");
      ReportPrintf(project, "\n");
    }
    else
      ReportPrintf(project, "%5d   %10.5lf      .            .\n", i, lambda);
    if (i - 1 < project->ModelSizeRowCount)
    {
      project->ModelSizeRows[i - 1].size = i;
      // The trainingError field carries the percentage of variance here; a negative eigenvalue
      // leaves it at 0.
      project->ModelSizeRows[i - 1].trainingError = p;
    }
  }
  ReportPrintf(project, "\n");
  if (project->PcaLimitMaxFactors)
    ReportPrintf(project, "  Maximum allowed number of factors = %d\n", project->PcaMaxFactors);
  if (project->PcaLimitExplainedVariance)
    ReportPrintf(project, "  Stop when cumulative explained variance = %.0lf%%\n",
                 project->PcaExplainedVarianceFraction * 100);
  if (project->PcaLimitMinEigenvalue)
    ReportPrintf(project, "  Minimum allowed eigenvalue = %.5lf\n", project->PcaMinEigenvalue);
  ReportPrintf(project, "  Number of factors retained = %d\n", model->FactorCount);
  project->SelectedModelSize = model->FactorCount;
}

// rotation affects the heading text alone: 0 prints no method, 1 names Varimax, other values name
// Promax. The numbers are whatever Loadings holds at the time of the call, so the caller must
// rotate first for a rotated section.
void WriteLoadingMatrix(ProjectClass* project, PcaModel* model, const char* heading, int rotation)
{
  ReportPrintf(project, "\n\n  %s\n", heading);
  if (rotation != 0)
    ReportPrintf(project, "\n  Rotation method: %s", rotation == 1 ? "Varimax\n" : "Promax\n");
  WriteMatrixSection(project, model, model->Loadings,
                     project->PcaExtractionMethod == 1 ? "PC" : "Fac", false);
}

void WriteEigenvectorMatrix(ProjectClass* project, PcaModel* model)
{
  ReportPrintf(project, "\n\n  %s\n", "==============  Eigenvector Matrix  ==============");
  WriteMatrixSection(project, model, model->Eigenvectors, "EV", true);
}

void WriteTopVariablesPerFactor(ProjectClass* project, PcaModel* model)
{
  ReportPrintf(project, "\n\n  %s\n",
               "==============  Most Important Variables for Each Factor  ==============");
  // The list uses the same limit as the flags in the loading matrix, or 0.5 when flags are off, so
  // flagged and listed variables agree.
  const double threshold = project->PcaFlagLoadings ? project->PcaFlagThreshold : 0.5;
  std::vector<RankedLoading> listed;
  char label[230];
  for (int k = 1; k <= model->FactorCount; k++)
  {
    listed.clear();
    for (int i = 1; i <= model->InputCount; i++)
      if (fabs(model->Loadings(i, k)) >= threshold)
        listed.push_back({model->Loadings(i, k), i - 1});
    // A factor with no loading at the threshold gets no heading.
    if (listed.empty())
      continue;
    HeapSortRecords(listed.data(), sizeof(RankedLoading), static_cast<int>(listed.size()),
                    CompareAbsLoading, nullptr, nullptr);
    ReportPrintf(project, "\nFactor %d\n", k);
    // At most 20 variables are printed; sorting first ensures that these are the strongest.
    for (size_t j = 0; j < listed.size() && j < 20; j++)
    {
      GetCorrelationColumnLabel(model->Inputs[listed[j].Column], label, sizeof(label));
      ReportPrintf(project, "  %7.4lf   %s\n", listed[j].Loading, label);
    }
  }
}

void WriteCommunalities(ProjectClass* project, PcaModel* model)
{
  const int width = model->NameWidth;
  ReportPrintf(project, "\n\n  %s\n\n", "==============  Communalities  ==============");
  ReportBlanks(project, width);
  ReportPrintf(project, "  Initial   Final   Common Var. %%  Unique Var. %%\n");
  ReportBlanks(project, width);
  ReportPrintf(project, "  -------  -------  -------------  -------------\n");
  char label[230];
  for (int i = 1; i <= model->InputCount; i++)
  {
    GetCorrelationColumnLabel(model->Inputs[i - 1], label, sizeof(label));
    // The two percentages split the variable's variance: a final communality of 0.65 gives 65
    // common and 35 unique.
    double h = model->FinalCommunalities(i);
    ReportPrintf(project, "%*s  %7.4lf  %7.4lf     %7.3lf        %7.3lf\n", width, label,
                 model->InitialCommunalities(i), h, 100 * h, 100 - 100 * h);
  }
}

// Prints part of the square matrix of axis correlations, so both rows and columns are limited by
// the factor count. Returns the index of the first row not printed, which the caller uses as the
// next starting row.
int WriteFactorMatrixBlock(ProjectClass* project, PcaModel* model, int firstRow, int firstColumn,
                           int rowCount, int columnCount, int labelWidth, int cellWidth)
{
  const int m = model->FactorCount;
  const int lastColumn = std::min(firstColumn + columnCount, m);
  const int lastRow = std::min(firstRow + rowCount, m);
  ReportPrintf(project, "\n");
  ReportBlanks(project, labelWidth);
  for (int c = firstColumn; c < lastColumn; c++)
  {
    ReportPrintf(project, "  ");
    ReportPrintfCentered(project, cellWidth, "Fac%d", c + 1);
  }
  ReportPrintf(project, "\n");
  ReportBlanks(project, labelWidth);
  for (int c = firstColumn; c < lastColumn; c++)
  {
    ReportPrintf(project, "  ");
    ReportRepeat(project, cellWidth, "-");
  }
  ReportPrintf(project, "\n");
  int r = firstRow;
  for (; r < lastRow; r++)
  {
    char name[16];
    snprintf(name, sizeof(name), "Fac%d", r + 1);
    ReportPrintf(project, "%*s", labelWidth, name);
    for (int c = firstColumn; c < lastColumn; c++)
    {
      ReportPrintf(project, "  ");
      ReportPrintfCentered(project, cellWidth, "%7.4lf", model->AxisCorrelations(r + 1, c + 1));
    }
    ReportPrintf(project, "\n");
  }
  return r;
}

void WriteFactorAxisCorrelations(ProjectClass* project, PcaModel* model)
{
  const int m = model->FactorCount;
  // A single factor is never rotated, so there are no axis correlations to read.
  if (m < 2)
    return;
  ReportPrintf(project, "\n\n  %s\n",
               "==============  Correlation Between Rotated Factor Axes  ==============");
  const int cell = 7, label = 6;
  // With these widths the result is 113 / 9 = 12 factors per block.
  int perBlock = (PageWidth - label - 1) / (cell + 2);
  if (perBlock < 3)
    perBlock = 3;
  // The inner loop has no step of its own: it advances by the row index returned from the block,
  // which is past top as long as rows remain.
  for (int first = 0; first < m; first += perBlock)
    for (int top = 0; top < m;)
      top = WriteFactorMatrixBlock(project, model, top, first, RowsPerBlock, perBlock, label, cell);
}

// Writes a heading line and then one line per variable, with the loadings as they stand at the
// call, rotated if rotation has run. A path that names an input is refused before anything is
// opened.
void WriteFactorMatrixFile(ProjectClass* project, PcaModel* model, const char* path)
{
  project->SetActivityText("Writing factor matrix to file");
  if (RefuseOutputNamedAsInput(project, path, "factor matrix file"))
    return;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (!file)
  {
    ReportOutputFailure(project, "\nError: Unable to create factor matrix file: %s\n", path);
    return;
  }
  fputs("Variable", file);
  for (int k = 1; k <= model->FactorCount; k++)
    fprintf(file, ", Fac%d", k);
  fputs("\n", file);
  char label[230];
  for (int i = 1; i <= model->InputCount; i++)
  {
    GetCorrelationColumnLabel(model->Inputs[i - 1], label, sizeof(label));
    fputs(QuotedFileLabel(project, label).c_str(), file);
    for (int k = 1; k <= model->FactorCount; k++)
      fprintf(file, ", %8.5lf", model->Loadings(i, k));
    fputs("\n", file);
  }
  // Output counts as written once Commit succeeds, so a failure at this late point is reported
  // like a failure to open.
  if (!output.Commit())
    ReportOutputFailure(project, "\nError: Unable to create factor matrix file: %s\n", path);
}
