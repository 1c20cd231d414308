// The coefficient table of a discriminant analysis: one column per
// discriminant function and, with two or more, each function's share of
// the between-group spread ("% Var.").
#include <cstdio>
#include <string>

#include "foundation/MatrixHelpers.h"
#include "foundation/NumberFormat.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/StatSections.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

// Two widths rule the layout: h for the name column and m for each number column, with two spaces
// before each number. The heading, rules, rows and share line must all use them to stay aligned.
void WriteLdaCoefficients(ProjectClass* project, LdaModel* model)
{
  const int h = ReportNameWidth(model->Terms, model->TermCount, 9);
  char format[NUMBER_FORMAT_SIZE];
  // One format serves the whole matrix, so the columns line up. The minimum of 7 is the room that
  // the shares need further down: 100.000 takes exactly seven places.
  int m = ChooseMatrixNumberFormat(model->Coefficients, format, 9, true, 13);
  if (m < 7)
    m = 7;
  const int f = model->FunctionCount;

  ReportPrintf(project, "\n ---  Standardized Coefficients of Linear Discriminant Functions  ---\n\n");
  // Centres the nine letters in h places: h = 20 gives 6 spaces, the word, and 5 spaces of
  // padding.
  std::string line((h - 8) / 2, ' ');
  line += "Predictor";
  if (static_cast<int>(line.size()) < h)
    line.append(h - line.size(), ' ');
  for (int j = 1; j <= f; j++)
  {
    char name[32];
    snprintf(name, sizeof(name), "DF%d", j);
    const int length = static_cast<int>(std::string(name).size());
    // DF1 in a width of 9 gets 3 spaces on both sides.
    std::string cell(m - length > 0 ? (m - length + 1) / 2 : 0, ' ');
    cell += name;
    if (static_cast<int>(cell.size()) < m)
      cell.append(m - cell.size(), ' ');
    line += "  " + cell;
  }
  ReportPrintf(project, "%s\n", line.c_str());
  line.assign(h, '-');
  for (int j = 1; j <= f; j++)
    line += "  " + std::string(m, '-');
  ReportPrintf(project, "%s\n", line.c_str());

  auto values = [&](int t) {
    std::string text;
    for (int j = 1; j <= f; j++)
    {
      char cell[64];
      snprintf(cell, sizeof(cell), format, model->Coefficients(t + 1, j));
      text += "  ";
      text += cell;
    }
    return text;
  };
  // The body advances t itself. A term without a category takes one line; a categorical variable
  // takes a name line and then the run of its terms, which must therefore stand next to each other
  // in the array.
  for (int t = 0; t < model->TermCount;)
  {
    const ModelInput& term = model->Terms[t];
    const VarClass* v = term.Variable;
    if (!v)
    {
      t++;
      continue;
    }
    char head[400];
    if (term.CategoryCode < 0)
    {
      snprintf(head, sizeof(head), "%-*s", h, ReportVariableName(v).c_str());
      ReportPrintf(project, "%s%s\n", head, values(t).c_str());
      t++;
      continue;
    }
    ReportPrintf(project, "%s\n", ReportVariableName(v).c_str());
    for (; t < model->TermCount && model->Terms[t].Variable == v; t++)
    {
      snprintf(head, sizeof(head), "   %*s", h - 3,
               ReportCategoryLabel(v, model->Terms[t].CategoryCode).c_str());
      ReportPrintf(project, "%s%s\n", head, values(t).c_str());
    }
  }
  if (f >= 2)
  {
    line.assign(h, '.');
    for (int j = 1; j <= f; j++)
      line += "  " + std::string(m, '.');
    ReportPrintf(project, "%s\n", line.c_str());
    double total = 0;
    // Squared singular values measure the between-group spread along each function, so strengths
    // of 3 and 1 give shares of 90% and 10%.
    for (int j = 1; j <= f; j++)
      total += model->Singular(j) * model->Singular(j);
    line.assign((h - 5) / 2, ' ');
    line += "% Var.";
    if (static_cast<int>(line.size()) < h)
      line.append(h - line.size(), ' ');
    for (int j = 1; j <= f; j++)
    {
      std::string cell((m - 7) / 2, ' ');
      char share[32];
      // The text already holds the two-space column gap, which is why the cell is padded to m + 2
      // and no gap is added.
      snprintf(share, sizeof(share), "  %7.3lf",
               100 * model->Singular(j) * model->Singular(j) / (total > 0 ? total : 1));
      cell += share;
      if (static_cast<int>(cell.size()) < m + 2)
        cell.append(m + 2 - cell.size(), ' ');
      line += cell;
    }
    ReportPrintf(project, "%s\n", line.c_str());
  }
}
