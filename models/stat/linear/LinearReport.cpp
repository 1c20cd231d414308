// The "Linear Regression Parameters" section: one coefficient table per
// regression equation.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Distributions.h"
#include "foundation/StudentTDistribution.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/StatDesign.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const int CategoryTextSize = 300;

// Returns a string of its own, so the local buffer may go. Callers that pass c_str() to
// ReportPrintf are covered, as the temporary lives until that call has returned.
std::string VariableName(const VarClass* v)
{
  char name[CategoryTextSize];
  v->GetName(name, sizeof(name), false);
  return name;
}

std::string CategoryText(const VarClass* v, int category)
{
  char text[CategoryTextSize];
  v->GetCategoryText(category, text, sizeof(text), true, false);
  return text;
}

} // namespace

void WriteLinearParameters(ProjectClass* project, LinearModel* model)
{
  ReportPrintf(project, "\n%s\n\n", "============  Linear Regression Parameters  ============");
  VarClass* target = project->TargetVariable;
  char category[CategoryTextSize];
  if (model->Classification && target)
  {
    for (int i = 0; i < model->EquationCount; i++)
    {
      // A lone equation models the focus category, category 1 when none is set, as
      // PredictLinearTwoCategory assumes. With several equations, equation i belongs to category
      // i.
      const int shown = model->EquationCount > 1
                            ? i
                            : (project->FocusCategory >= 0 ? project->FocusCategory : 1);
      target->GetCategoryValueAndLabel(shown, category, sizeof(category));
      ReportPrintf(project,
                   "\n  --------------  Coefficient (Beta) Values for %s = %s  --------------\n\n",
                   VariableName(target).c_str(), category);
      WriteLinearCoefficientTable(project, model, i);
    }
    // A classification model without a target variable does not get here: it takes the plain
    // heading below and shows equation 0 only.
    return;
  }
  ReportPrintf(project, "\n  --------------  Computed Coefficient (Beta) Values  --------------\n\n");
  WriteLinearCoefficientTable(project, model, 0);
}

// Goes over the terms three times: to measure the name column, to print the rows, and to add a
// note for each aliased term.
void WriteLinearCoefficientTable(ProjectClass* project, LinearModel* model, int equation)
{
  // Name-column width: the names (with room for an indent for a
  // categorical variable) and the indented category texts.
  int width = 8;
  // The starting width of 8 already fits "Variable" and "Constant", so the constant term can be
  // skipped. A 10-letter categorical name needs 13, and a 12-letter category text raises that to
  // 15.
  for (int t = 0; t < model->TermCount; t++)
  {
    const ModelInput& term = model->Terms[t];
    if (!term.Variable)
      continue;
    int w = static_cast<int>(VariableName(term.Variable).size());
    if (term.Variable->IsCategorical)
    {
      w += 3;
      int c = static_cast<int>(CategoryText(term.Variable, term.CategoryCode).size()) + 3;
      if (c > w)
        w = c;
    }
    if (w > width)
      width = w;
  }
  // Centres "Variable" over the name column: a width of 15 gives 3 spaces before it and 4 after,
  // 15 in all.
  const int lead = (width - 8) / 2 > 0 ? (width - 8) / 2 : 0;
  std::string heading(lead, ' ');
  heading += "Variable";
  heading.append(width - lead - 8 > 0 ? width - lead - 8 : 0, ' ');
  char tail[200];
  snprintf(tail, sizeof(tail),
           "   Coefficient    Std. Error       t       Prob(t)     %.0lf%% Confidence Interval",
           project->LinearConfidenceLevel * 100);
  heading += tail;
  ReportPrintf(project, "%s\n", heading.c_str());
  std::string rule(width, '-');
  rule += "  -------------  ------------  ---------  ---------  ------------  ------------";
  ReportPrintf(project, "%s\n", rule.c_str());

  const LinearCoefficientSet* set = model->Equations[equation];
  // Aliased terms are not parameters of the fit.
  const double df = set->RowCount - model->IdentifiedTermCount();
  // The interval is two-sided, so half of the remainder goes to each tail: a level of 0.95 asks
  // for the 0.975 quantile.
  const double q = StudentTQuantileExact((project->LinearConfidenceLevel + 1) / 2, df);
  // The variable whose name line was printed last. Its category rows follow under that one line,
  // which relies on a variable's indicator terms being consecutive.
  const VarClass* lastCategorical = nullptr;
  for (int t = 0; t < model->TermCount; t++)
  {
    const ModelInput& term = model->Terms[t];
    if (set->Pairs[t].Aliased)
    {
      // No estimate: the name and the reason.
      const char* text = "   Not identifiable (aliased)";
      if (!term.Variable)
        ReportPrintf(project, "%-*s%s\n", width, "Constant", text);
      else if (term.CategoryCode < 0)
        ReportPrintf(project, "%-*s%s\n", width, VariableName(term.Variable).c_str(), text);
      else
      {
        // The aliased and the estimated rows share lastCategorical, so the name appears once even
        // when the first category is aliased.
        if (term.Variable != lastCategorical)
        {
          ReportPrintf(project, "%s\n", VariableName(term.Variable).c_str());
          lastCategorical = term.Variable;
        }
        ReportPrintf(project, "   %*s%s\n", width - 3,
                     CategoryText(term.Variable, term.CategoryCode).c_str(), text);
      }
      continue;
    }
    const double b = set->Pairs[t].Coefficient;
    const double s = set->Pairs[t].StdError;
    // A term without a positive standard error has no t, probability or
    // interval: each shows a full stop.
    char tText[40], pText[40], lower[40], upper[40];
    if (s > 0)
    {
      // A vanishing error would send the quotient towards overflow, so t is set to a huge value
      // instead. Normally b = 2 and s = 0.5 give t = 4.
      double tValue = s > 1e-20 ? b / s : 1e30;
      // 999999.00 just fills the nine characters of the column; from a million on the exponent
      // form keeps the number short.
      snprintf(tText, sizeof(tText), fabs(tValue) < 1000000 ? "%9.2lf" : "%9.1le", tValue);
      // Two-sided: the upper tail beyond |t| is doubled, so the sign of the coefficient does not
      // matter.
      double p = 2 * (1 - StudentTCdf(fabs(tValue), df));
      // Five decimals would round a tiny probability to zero or to the limit itself; the
      // replacement text is nine characters wide as well.
      if (p < 0.00001)
        snprintf(pText, sizeof(pText), "< 0.00001");
      else
        snprintf(pText, sizeof(pText), "%9.5lf", p);
      // With b = 2, s = 0.5 and q = 1.96 the bounds are 1.02 and 2.98.
      snprintf(lower, sizeof(lower), "%12.4lg", b - q * s);
      snprintf(upper, sizeof(upper), "%12.4lg", b + q * s);
    }
    else
    {
      snprintf(tText, sizeof(tText), "%9s", ".");
      snprintf(pText, sizeof(pText), "      .    ");
      snprintf(lower, sizeof(lower), "%12s", ".");
      snprintf(upper, sizeof(upper), "%12s", ".");
    }
    if (!term.Variable)
      ReportPrintf(project, "%-*s  %13.6lg  %12.4lg  %s  %s  %s  %s\n", width, "Constant", b, s,
                   tText, pText, lower, upper);
    else if (term.CategoryCode < 0)
      ReportPrintf(project, "%-*s  %13.6lg  %12.3lg  %s  %s  %s  %s\n", width,
                   VariableName(term.Variable).c_str(), b, s, tText, pText, lower, upper);
    else
    {
      if (term.Variable != lastCategorical)
      {
        ReportPrintf(project, "%s\n", VariableName(term.Variable).c_str());
        lastCategorical = term.Variable;
      }
      // Three spaces and a right-aligned text of width - 3 together fill the name column, so the
      // figures line up with the other rows.
      ReportPrintf(project, "   %*s  %13.6lg  %12.4lg  %s  %s  %s  %s\n", width - 3,
                   CategoryText(term.Variable, term.CategoryCode).c_str(), b, s, tText, pText,
                   lower, upper);
    }
  }
  // The notes wait until the table is complete so that they do not break up its rows.
  for (int t = 0; t < model->TermCount; t++)
  {
    if (!set->Pairs[t].Aliased)
      continue;
    const ModelInput& term = model->Terms[t];
    std::string name = term.Variable ? VariableName(term.Variable) : "Constant";
    // A category's term is named with its variable, as in Colour[Red], since the category text
    // alone could belong to several variables.
    if (term.Variable && term.CategoryCode >= 0)
      name += "[" + CategoryText(term.Variable, term.CategoryCode) + "]";
    WriteAliasedTermNote(project, name);
  }
}
