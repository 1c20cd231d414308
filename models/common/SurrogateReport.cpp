// The "Surrogate Variables" report section: every predictor with its kept
// surrogates, their association and polynomial coefficients.
#include <cmath>
#include <cstring>

#include "foundation/StaticObjects.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Size of every buffer handed to the two display helpers below. They write up to this bound
// without being told the real size, so a caller's buffer must not be smaller.
const int DisplayTextSize = 220;

// The predictor as the report names it: a categorical predictor with the
// text of its category 1, the category whose indicator the fits predict.
void GetPredictorDisplay(const VarClass* variable, char* out)
{
  if (variable->IsCategorical)
    variable->GetNameWithCategory(1, out, DisplayTextSize, false, false);
  else
    variable->GetName(out, DisplayTextSize, false);
}

// Shows a categorical surrogate as its name with the category in braces, such as Color{Red},
// because the fit uses the indicator of that one category. The texts are the copies held in the
// entry, so a null Surrogate still gives a name.
void GetSurrogateDisplay(const SurrogateEntry* entry, char* out)
{
  const VarClass* surrogate = entry->Surrogate;
  if (surrogate && surrogate->IsCategorical)
    snprintf(out, DisplayTextSize, "%s{%s}", entry->SurrogateName, entry->CategoryText);
  else
    snprintf(out, DisplayTextSize, "%s", entry->SurrogateName);
}

// Each branch writes a cell 13 characters wide for values of ordinary size, which keeps the
// columns in line whatever form the number takes.
void WriteCoefficient(ProjectClass* project, const SurrogateEntry* entry, int k)
{
  // The table has as many coefficient columns as the highest degree needs, so a fit of lower
  // degree fills the rest with dots.
  if (k > entry->Degree)
  {
    ReportPrintf(project, "        .    ");
    return;
  }
  const double value = entry->Coefficients[k];
  // A zero constant would otherwise meet the test for small values below and print in exponent
  // form.
  if (k == 0 && std::fabs(value) < 1e-14)
    ReportPrintf(project, "       0.0000");
  else if (k > 0 && std::fabs(value - 1.0) < 1e-14)
    ReportPrintf(project, "       1.0000");
  else if (k > 0 && std::fabs(value + 1.0) < 1e-14)
    ReportPrintf(project, "      -1.0000");
  else if (std::fabs(value) < 0.0001 || std::fabs(value) >= 100000.0)
    ReportPrintf(project, "  %11.3le", value);
  else
    ReportPrintf(project, "  %11.4lf", value);
}

} // namespace

// Walks the predictors twice: first to find the column widths and the highest degree, then to
// print. Both walks use the same display helpers, so the widths fit the printed texts.
void ProjectClass::WriteSurrogateReport()
{
  char text[DisplayTextSize];
  int predictorWidth = GetNameColumnWidth(false, true);
  int surrogateWidth = 9;
  int coefficientColumns = 1;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Role != ROLE_PREDICTOR)
      continue;
    GetPredictorDisplay(variable, text);
    if (static_cast<int>(strlen(text)) > predictorWidth)
      predictorWidth = static_cast<int>(strlen(text));
    for (const SurrogateEntry* entry = variable->Surrogates; entry; entry = entry->Next)
    {
      GetSurrogateDisplay(entry, text);
      if (static_cast<int>(strlen(text)) > surrogateWidth)
        surrogateWidth = static_cast<int>(strlen(text));
      if (entry->Degree > coefficientColumns)
        coefficientColumns = entry->Degree;
    }
  }
  // The minimum of 9 is the length of the heading "Predictor"; the surrogate column starts from 9
  // for the same reason.
  if (predictorWidth < 9)
    predictorWidth = 9;

  ReportPrintf(this, "\n  %s\n\n", ReportSectionTable[REPORT_SECTION_SURROGATE_VARIABLES].heading);
  ReportPrintfCentered(this, predictorWidth, "Predictor");
  ReportPrintf(this, "   #   ");
  ReportPrintfCentered(this, surrogateWidth, "Surrogate");
  ReportPrintf(this, "  Association    Constant  ");
  for (int k = 1; k <= coefficientColumns; k++)
  {
    // The "Constant" heading already ends in two blanks, so the separator is needed only from the
    // second coefficient on.
    if (k > 1)
      ReportPrintf(this, "  ");
    ReportPrintfCentered(this, 11, "Coeff. %d", k);
  }
  ReportPrintf(this, "\n");
  ReportRepeat(this, predictorWidth, "-");
  ReportPrintf(this, "  ---  ");
  ReportRepeat(this, surrogateWidth, "-");
  ReportPrintf(this, "  -----------  -----------");
  for (int k = 1; k <= coefficientColumns; k++)
    ReportPrintf(this, "  -----------");
  ReportPrintf(this, "\n");

  // Kept apart from text, which is overwritten for each surrogate while the predictor's name is
  // still needed.
  char name[DisplayTextSize];
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Role != ROLE_PREDICTOR)
      continue;
    GetPredictorDisplay(variable, name);
    // A predictor without surrogates still gets a line, with a dot in place of each number.
    if (!variable->Surrogates)
    {
      ReportPrintf(this, "%*s    .  %*s        .            .    ", predictorWidth, name,
                   surrogateWidth, "(none)");
      for (int k = 1; k <= coefficientColumns; k++)
        ReportPrintf(this, "        .    ");
      ReportPrintf(this, "\n");
      continue;
    }
    int number = 1;
    for (const SurrogateEntry* entry = variable->Surrogates; entry; entry = entry->Next, number++)
    {
      GetSurrogateDisplay(entry, text);
      // The predictor's name appears on its first surrogate only, so its further surrogates read
      // as one group.
      const char* shown = number == 1 ? name : "";
      // Between two categories the constant is 0 or 1, so it is printed directly with four
      // decimals and the loop starts at coefficient 1. In the other branch the loop starts at 0
      // and includes the constant. The blanks in both formats add up to the same width.
      const bool bothCategorical =
          variable->IsCategorical && entry->Surrogate && entry->Surrogate->IsCategorical;
      if (bothCategorical)
      {
        ReportPrintf(this, "%*s  %3d  %*s      %3.0lf      %11.4lf", predictorWidth, shown, number,
                     surrogateWidth, text, entry->Association * 100.0, entry->Coefficients[0]);
        for (int k = 1; k <= coefficientColumns; k++)
          WriteCoefficient(this, entry, k);
      }
      else
      {
        ReportPrintf(this, "%*s  %3d  %*s      %3.0lf    ", predictorWidth, shown, number,
                     surrogateWidth, text, entry->Association * 100.0);
        for (int k = 0; k <= coefficientColumns; k++)
          WriteCoefficient(this, entry, k);
      }
      ReportPrintf(this, "\n");
    }
  }
  ReportPrintf(this, "\n");
}
