// The report sections of a logistic regression: the parameters with the
// coefficient table, the odds ratios, the likelihood-ratio table, the
// profile-likelihood bounds and the lift and gain tables.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Distributions.h"
#include "foundation/NumberFormat.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/stat/linear/StatSections.h"
#include "models/stat/linear/StatDesign.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const int TextSize = 300;

// Width of the name column.
int NameWidth(const LogisticModel* model)
{
  return ReportNameWidth(model->Terms, model->TermCount, 8);
}

// The column header: "Variable" centred over the name column, the table's
// headings, and the rule.
void WriteColumnHeader(ProjectClass* project, int w, const char* heading, const char* rule)
{
  // The width must not fall below 8, the length of the heading word, or the padding count could go
  // negative. With w = 13, two spaces lead and three follow.
  std::string line((w - 8) / 2, ' ');
  line += "Variable";
  if (static_cast<int>(line.size()) < w)
    line.append(w - line.size(), ' ');
  line += heading;
  ReportPrintf(project, "%s\n", line.c_str());
  line.assign(w, '-');
  line += rule;
  ReportPrintf(project, "%s\n", line.c_str());
}

// Walks the terms a variable at a time: calls `row` with the display
// name, the indent flag and the term, writing a categorical variable's
// name line first.
template <class RowWriter>
void ForEachTermRow(ProjectClass* project, const LogisticModel* model, bool withConstant,
                    RowWriter row)
{
  // The callback gets the term's index, not the term, so it can look up the matching entry in
  // Stats. Each branch moves t on itself.
  for (int t = 0; t < model->TermCount;)
  {
    const ModelInput& term = model->Terms[t];
    // A term without a variable is the constant; callers whose table has no use for it turn its
    // row off.
    if (!term.Variable)
    {
      if (withConstant)
        row("Constant", false, t);
      t++;
      continue;
    }
    if (term.CategoryCode < 0)
    {
      row(ReportVariableName(term.Variable), false, t);
      t++;
      continue;
    }
    ReportPrintf(project, "%s\n", ReportVariableName(term.Variable).c_str());
    const VarClass* v = term.Variable;
    int shown = 0;
    // The loop runs to the end of the variable's terms but shows at most one row fewer than its
    // categories, leaving out the reference: three categories give two rows. Terms beyond that are
    // passed over without a row, so the walk still reaches the next variable.
    for (; t < model->TermCount && model->Terms[t].Variable == v; t++)
      if (shown++ < v->CategoryCount - 1)
        row(ReportCategoryLabel(v, model->Terms[t].CategoryCode), true, t);
  }
}

// The row text of a term the data cannot identify, in place of its figures.
const char* const NotIdentifiedText = "   Not identifiable (aliased)";

// The row of a term the data cannot identify, in place of its figures.
void WriteNotIdentifiedRow(ProjectClass* project, int w, const std::string& name, bool indent)
{
  // Three spaces and a name right-aligned in w - 3 fill the same w characters as an unindented
  // name, which keeps the columns in line.
  if (indent)
    ReportPrintf(project, "   %*s%s\n", w - 3, name.c_str(), NotIdentifiedText);
  else
    ReportPrintf(project, "%-*s%s\n", w, name.c_str(), NotIdentifiedText);
}

// One line per aliased term after the coefficient table: which term has no
// estimate and why.
void WriteAliasedNotes(ProjectClass* project, const LogisticModel* model)
{
  for (int t = 0; t < model->TermCount; t++)
  {
    if (!model->Stats[t].Aliased)
      continue;
    const ModelInput& term = model->Terms[t];
    std::string name = term.Variable ? ReportVariableName(term.Variable) : "Constant";
    // An indicator term is named with its category, as in Color[Red], because the note stands
    // apart from the table's variable heading.
    if (term.Variable && term.CategoryCode >= 0)
      name += "[" + ReportCategoryLabel(term.Variable, term.CategoryCode) + "]";
    WriteAliasedTermNote(project, name);
  }
}

} // namespace

// Writes the settings, the measures of fit and then the coefficient table. The identified term
// count k serves as the parameter count and also enters AIC and BIC, so the three agree.
void WriteLogisticParameters(ProjectClass* project, LogisticModel* model, int rowsUsed)
{
  ReportPrintf(project, "\n%s\n\n", "============  Logistic Regression Parameters  ============");
  VarClass* target = project->TargetVariable;
  const std::string targetName = target ? ReportVariableName(target) : "";
  // The focus category is named only for a categorical target that is present; otherwise the
  // heading speaks of fitting probability values.
  if (project->TargetIsCategorical && target)
  {
    char focus[TextSize];
    target->GetCategoryValueAndLabel(LogisticFocusCategory(project), focus, sizeof(focus));
    ReportPrintf(project, "Predict: %s = %s\n\n", targetName.c_str(), focus);
  }
  else
    ReportPrintf(project, "Fit probability values of target variable %s\n\n", targetName.c_str());
  // Aliased terms are not parameters of the fit.
  const int k = model->IdentifiedTermCount();
  ReportPrintf(project, "Number of parameters calculated = %d\n", k);
  if (project->LogisticMissingValues == 1)
    ReportPrintf(project, "Missing value method = Medians\n");
  else if (project->LogisticMissingValues == 2)
    ReportPrintf(project, "Missing value method = Surrogate variables\n");
  else
    ReportPrintf(project, "Missing value method = Exclude rows\n");
  ReportPrintf(project, "Number of data rows used = %d\n\n", rowsUsed);
  ReportPrintf(project, "Convergence tolerance = %.2E\n", project->LogisticTolerance);
  ReportPrintf(project, "Maximum number of iterations allowed = %d\n", project->LogisticMaxIterations);
  ReportPrintf(project, "Number of iterations required for convergence = %d\n", model->Iterations);
  char level[64];
  // The level is held as a fraction, so 0.95 is shown as 95.
  FormatNumber(100 * project->LogisticConfidenceLevel, level, 6, 10, true);
  ReportPrintf(project, "Wald confidence intervals are computed for %s%% probability.\n", level);
  // With Firth's procedure on, this value is reported as penalized, and the deviance, AIC and BIC
  // below are computed from that same value.
  const double ll = model->LogLikelihood;
  if (project->LogisticFirth)
  {
    ReportPrintf(project, "Firth's Procedure was used to reduce bias and encourage convergence.\n");
    ReportPrintf(project, "\nPenalized log likelihood of model = %lf\n", ll);
  }
  else
    ReportPrintf(project, "\nLog likelihood of model = %lf\n", ll);
  ReportPrintf(project, "Deviance (-2 * Log likelihood) = %lf\n", -2 * ll);
  // With k = 3, a log likelihood of -50 and 200 rows, the deviance is 100, AIC is 106 and BIC is
  // about 115.9.
  ReportPrintf(project, "Akaike's Information Criterion (AIC) = %lf\n", 2.0 * k - 2 * ll);
  ReportPrintf(project, "Bayesian Information Criterion (BIC) = %lf\n",
               k * log(static_cast<double>(rowsUsed)) - 2 * ll);

  ReportPrintf(project, "\n  --------------  Computed Parameter (Beta) Values  --------------\n\n");
  const int w = NameWidth(model);
  WriteColumnHeader(project, w,
                    "   Parameter   Std. Error   Pr. Chi Sq.   Lower C.I.    Upper C.I.",
                    "  ----------  ------------  -----------  ------------  ------------");
  // This is the two-sided normal critical value, about 1.96 for a level of 0.95.
  const double z = NormalCriticalValue(project->LogisticConfidenceLevel);
  ForEachTermRow(project, model, true, [&](const std::string& name, bool indent, int t) {
    // An aliased term has no estimate of its own, so it is dealt with before its coefficient and
    // error are read.
    if (model->Stats[t].Aliased)
    {
      WriteNotIdentifiedRow(project, w, name, indent);
      return;
    }
    const double b = model->Stats[t].Coefficient;
    const double s = model->Stats[t].StdError;
    char probability[32];
    // Both limits start at the coefficient, so a term without a positive standard error shows an
    // interval of no width and a dot for its probability.
    double lower = b, upper = b;
    if (s > 0)
    {
      // The Wald test squares the ratio of coefficient to error and takes the chi-square tail with
      // one degree of freedom. For b = 0.8 and s = 0.4 the statistic is 4 and the probability
      // about 0.0455; at z = 1.96 the interval runs from 0.016 to 1.584.
      const double pr = ChiSquareTail((b / s) * (b / s), 1);
      // Four decimals can't show such small values properly. The replacement text is 11 characters
      // wide, like the number format, so the next columns don't shift.
      if (pr < 0.0001)
        snprintf(probability, sizeof(probability), "   < 0.0001");
      else
        snprintf(probability, sizeof(probability), "%11.4lf", pr);
      lower = b - z * s;
      upper = b + z * s;
    }
    else
      snprintf(probability, sizeof(probability), "      .    ");
    if (indent)
      ReportPrintf(project, "   %*s %11.4lf  %12.3lf  %s  %12.3lf  %12.3lf\n", w - 3, name.c_str(),
                   b, s, probability, lower, upper);
    else
      ReportPrintf(project, "%-*s %11.4lf  %12.3lf  %s  %12.3lf  %12.3lf\n", w, name.c_str(), b, s,
                   probability, lower, upper);
  });
  WriteAliasedNotes(project, model);
}

void WriteOddsRatios(ProjectClass* project, LogisticModel* model)
{
  ReportPrintf(project, "\n\n  ------------------  Odds Ratios  ------------------\n\n");
  const int w = NameWidth(model);
  WriteColumnHeader(project, w, "    Odds Ratio      Lower C.I.      Upper C.I.",
                    "  --------------  --------------  --------------");
  const double z = NormalCriticalValue(project->LogisticConfidenceLevel);
  // The constant is left out, as it belongs to no variable whose odds ratio could be shown.
  ForEachTermRow(project, model, false, [&](const std::string& name, bool indent, int t) {
    if (model->Stats[t].Aliased)
    {
      WriteNotIdentifiedRow(project, w, name, indent);
      return;
    }
    // The limits are formed on the coefficient scale and then exponentiated, so they are not
    // symmetric about the ratio. For b = 0.693, s = 0.2 and z = 1.96 the ratio is about 2.0, with
    // limits near 1.35 and 2.96.
    const double b = model->Stats[t].Coefficient;
    // Without a positive standard error s becomes 0, and both limits equal the ratio.
    const double s = model->Stats[t].StdError > 0 ? model->Stats[t].StdError : 0;
    if (indent)
      ReportPrintf(project, "   %*s  %14.4lf  %14.4lf  %14.4lf\n", w - 3, name.c_str(), exp(b),
                   exp(b - z * s), exp(b + z * s));
    else
      ReportPrintf(project, "%-*s  %14.4lf  %14.4lf  %14.4lf\n", w, name.c_str(), exp(b),
                   exp(b - z * s), exp(b + z * s));
  });
}

// Writes one row per variable rather than per term, because the test drops all of a variable's
// terms together. It therefore steps through the terms by CategoryCount.
void WriteLikelihoodRatioTable(ProjectClass* project, LogisticModel* model)
{
  // The width is measured here since no category labels appear in this table; it starts at 8 to
  // hold both the heading and the constant's name.
  int w = 8;
  for (int t = 0; t < model->TermCount; t++)
    if (const VarClass* v = model->Terms[t].Variable)
    {
      const int length = static_cast<int>(ReportVariableName(v).size()) + (v->IsCategorical ? 3 : 0);
      if (length > w)
        w = length;
    }
  ReportPrintf(project, "\n  --------------  Likelihood Ratio Statistics  --------------\n\n");
  WriteColumnHeader(project, w, "   L. Ratio    DF   Pr. Chi Sq.", "  ----------  ----  -----------");
  for (int t = 0; t < model->TermCount;)
  {
    const ModelInput& term = model->Terms[t];
    const std::string name = term.Variable ? ReportVariableName(term.Variable) : "Constant";
    // The fallback of 1 covers a term with no count set, and it also guarantees that the loop
    // advances.
    const int terms = term.CategoryCount > 0 ? term.CategoryCount : 1;
    // Aliased terms add no degree of freedom; a variable with none left
    // has no test.
    int df = terms;
    // Three indicator terms with one aliased leave 2 degrees of freedom. The comparison of
    // variables keeps a neighbour's aliased term from being subtracted.
    for (int j = t; j < t + terms && j < model->TermCount; j++)
      if (model->Stats[j].Aliased && model->Terms[j].Variable == term.Variable)
        df--;
    // ComputeLikelihoodRatios stores the variable's statistic on its first term, which is where t
    // stands.
    const double l = model->Stats[t].LikelihoodRatio;
    char line[600];
    // The degrees of freedom are tested first so that the chi-square tail is never asked for with
    // none. A missing statistic, left when the refit gave no usable result, prints as a dot.
    if (df <= 0)
      snprintf(line, sizeof(line), "%-*s%s", w, name.c_str(), NotIdentifiedText);
    else if (l == project->MissingValueCode)
      snprintf(line, sizeof(line), "%-*s        .   %5d        .     ", w, name.c_str(), df);
    else
    {
      // A statistic of 7.378 with 2 degrees of freedom gives a probability of about 0.025.
      const double p = ChiSquareTail(l, df);
      char text[32];
      if (p < 0.00001)
        snprintf(text, sizeof(text), "  < 0.00001");
      else
        snprintf(text, sizeof(text), "%11.5lf", p);
      snprintf(line, sizeof(line), "%-*s%12.3lf%5d   %s", w, name.c_str(), l, df, text);
    }
    ReportPrintf(project, "%s\n", line);
    t += terms;
  }
}

void WriteProfileBoundsTable(ProjectClass* project, LogisticModel* model)
{
  ReportPrintf(project, "\n  --------  %d%% Profile Likelihood Confidence Intervals  --------\n\n",
               static_cast<int>(100 * project->LogisticConfidenceLevel));
  const int w = NameWidth(model);
  WriteColumnHeader(project, w, "   Parameter  Lower C.I.  Upper C.I.",
                    "  ----------  ----------  ----------");
  // The constant is included because ComputeProfileBounds searches bounds for it as for the other
  // terms.
  ForEachTermRow(project, model, true, [&](const std::string& name, bool indicator, int t) {
    const LogisticTermStats& stats = model->Stats[t];
    // Room for the widest name and a coefficient of any size.
    std::vector<char> start(static_cast<size_t>(w) + 400);
    // Indicator names are right-aligned and the others left-aligned in the same width, so one
    // argument list serves both formats.
    snprintf(start.data(), start.size(), indicator ? "%*s %11.4lf" : "%-*s %11.4lf", w,
             name.c_str(), stats.Coefficient);
    std::string line = start.data();
    for (double bound : {stats.ProfileLower, stats.ProfileUpper})
    {
      char text[400];
      // Bounds are set to the missing code before the search, so one that was not found shows a
      // dot instead of the code's number.
      if (bound == project->MissingValueCode)
        snprintf(text, sizeof(text), "       .    ");
      else
        snprintf(text, sizeof(text), " %11.4lf", bound);
      line += text;
    }
    ReportPrintf(project, "%s\n", line.c_str());
  });
}
