// The regression statistics block and the variable importance section of
// the statistical builders.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/BitSet.h"
#include "foundation/Distributions.h"
#include "foundation/HeapSort.h"
#include "foundation/NumberFormat.h"
#include "models/common/StatReports.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Formats into the caller's buffer and returns that buffer, so the call can stand as an argument
// of a print. The text lasts only until the next call with the same buffer, so one print can hold
// one such number per buffer.
const char* Number(double x, char* out)
{
  FormatNumber(x, out, 8, 13, true);
  return out;
}

// Sorts descending: the larger Importance gets -1 and so comes first, and equal values give 0. The
// last two parameters belong to the sort's callback signature and are not used.
int CompareImportance(const void* a, const void* b, void*, void*)
{
  double x = static_cast<const VarClass*>(a)->Importance;
  double y = static_cast<const VarClass*>(b)->Importance;
  return x > y ? -1 : (x < y ? 1 : 0);
}

} // namespace

// Works in two passes over the rows, because the sums of squares need means that are known only
// after a full pass. Figures marked as predicted cover just the rows whose prediction is present;
// the plain ones cover the whole row set.
void WriteRegressionStatistics(ProjectClass* project, BitSet* rows, const double* predicted,
                               bool validation, int parameterCount)
{
  const double missing = project->MissingValueCode;
  // Decides only how rows are counted for the degrees of freedom. The weighted sums use the row
  // weight in either case.
  const bool weighted = project->RowWeights || project->TargetBalancing == 3;
  XmlPrintf(project, validation ? "<validationdata>\n" : "<trainingdata>\n");
  // First pass: counts and weighted means.
  int n = 0, m = 0;
  double designRows = 0;
  double W = 0, Wy = 0, Wp = 0, Wpy = 0, Wpp = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double w = project->GetCategoryRowWeight(r);
    double y = project->GetTargetValue(r);
    n++;
    // The weight is rounded to a whole number of copies: 2.4 counts as 2 rows, 2.5 as 3 and 0.4 as
    // none. Without weighting the row counts once.
    designRows += weighted ? static_cast<int>(w + 0.5) : 1;
    W += w;
    Wy += w * y;
    // Rows without a prediction stay in the input data mean but out of these sums, so m can be
    // smaller than n.
    if (predicted[r] != missing)
    {
      m++;
      Wpp += w * predicted[r];
      Wp += w;
      Wpy += w * y;
    }
  }
  // An empty row set leaves the weight sum at 0. Dividing by 1 instead gives a mean of 0 rather
  // than NaN.
  if (W <= 0)
    W = 1;
  if (Wp <= 0)
    Wp = 1;
  const double meanTarget = Wy / W;
  const double meanPredicted = Wpp / Wp;
  // The target's mean over the predicted rows alone. It differs from meanTarget as soon as some
  // row has no prediction, and it is the centre for the variance that R^2 is measured against.
  const double meanPredictedTarget = Wpy / Wp;
  // Second pass: sums of squares and errors.
  double sst = 0, sstPredicted = 0, sse = 0, sae = 0, maxError = 0, pct = 0, pctWeight = 0;
  double sy = 0, sp = 0, syy = 0, spp = 0, syp = 0;
  int k = 0;
  if (validation)
    project->OpenValidationDataFile();
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double w = project->GetCategoryRowWeight(r);
    double y = project->GetTargetValue(r);
    double p = predicted[r];
    // Added before the test for a missing prediction, so this sum covers every row of the set, and
    // the validation file below likewise gets its line for a row without a prediction.
    sst += w * (y - meanTarget) * (y - meanTarget);
    if (validation)
      project->WriteValidationValueRow(r, y, p);
    if (p == missing)
      continue;
    sstPredicted += w * (y - meanPredictedTarget) * (y - meanPredictedTarget);
    double d = y - p;
    // The largest absolute error is taken as it is, without the row weight.
    if (fabs(d) > maxError)
      maxError = fabs(d);
    sse += w * d * d;
    sae += w * fabs(d);
    // A target within 1e-10 of zero is left out of the percentage error, since the ratio divides
    // by it.
    if (fabs(y) > 1e-10)
    {
      pct += fabs(d / y);
      pctWeight += w;
    }
    // The sums for the correlation take each predicted row once, without its weight, and k is
    // their row count.
    sy += y;
    sp += p;
    syy += y * y;
    spp += p * p;
    syp += y * p;
    k++;
  }
  if (validation)
    project->CloseValidationDataFile();
  // The residual figures are means over the rows with a prediction, set
  // against the target's variance over those same rows.
  const double variance = sst / W;
  const double variancePredicted = sstPredicted / Wp;
  const double residual = sse / Wp;
  const double mae = sae / Wp;
  const double mape = pctWeight > 0 ? 100 * pct / pctWeight : 0;
  // For example, a variance of 4 and a residual of 1 give (4 - 1) / 4 = 0.75. A residual of 5
  // gives -0.25, a fit worse than the mean, which is reported as 0.
  double r2 = variancePredicted > 0 ? (variancePredicted - residual) / variancePredicted : 0;
  if (r2 < 0)
    r2 = 0;
  if (r2 > 1)
    r2 = 1;

  // One buffer serves all the prints below, which works because each print uses its text before
  // the next Number call overwrites it.
  char text[NUMBER_FORMAT_SIZE];
  ReportPrintf(project, "Mean target value for input data = %s\n", Number(meanTarget, text));
  XmlPrintf(project, "<meandatatargetvalue>%lf</meandatatargetvalue>\n", meanTarget);
  if (m > 0)
  {
    if (m < n)
      ReportPrintf(project, "The model was unable to compute predicted values for %d rows.\n", n - m);
    ReportPrintf(project, "Mean target value for predicted values = %s\n\n",
                 Number(meanPredicted, text));
    XmlPrintf(project, "<meanpredictedtargetvalue>%lf</meanpredictedtargetvalue>\n",
              meanPredicted);
  }
  ReportPrintf(project, "Variance in input data = %s\n", Number(variance, text));
  XmlPrintf(project, "<initialvariance>%lf</initialvariance>\n", variance);
  // Without any prediction the figures below have no meaning and k is 0, which the correlation
  // divides by. The element opened at the top must still be closed before leaving.
  if (m == 0)
  {
    ReportPrintf(project, "The model was unable to predict values for any data rows.\n");
    XmlPrintf(project, validation ? "</validationdata>\n" : "</trainingdata>\n");
    return;
  }
  ReportPrintf(project, "Residual (unexplained) variance after model fit = %s\n",
               Number(residual, text));
  XmlPrintf(project, "<residualvariance>%lf</residualvariance>\n", residual);
  ReportPrintf(project, "Proportion of variance explained by model (R^2) = %.5lf  (%.3lf%%)\n", r2,
               100 * r2);
  XmlPrintf(project, "<rsquared>%lf</rsquared>\n", r2);
  ReportPrintf(project, "\n");
  // The coefficient divides by the mean, so it is left out when the mean is practically zero.
  if (fabs(meanTarget) > 1e-20)
  {
    ReportPrintf(project, "Coefficient of variation (CV) = %lf\n", sqrt(residual) / meanTarget);
    XmlPrintf(project, "<coefficientofvariation>%lf</coefficientofvariation>\n",
              sqrt(residual) / meanTarget);
  }
  if (fabs(variancePredicted) > 1e-20)
  {
    ReportPrintf(project, "Normalized mean square error (NMSE) = %lf\n", residual / variancePredicted);
    XmlPrintf(project, "<nmse>%lf</nmse>\n", residual / variancePredicted);
  }
  {
    // Pearson correlation from raw sums. Targets 1, 2, 3 with predictions 2, 4, 6 give a = 56 - 48
    // = 8, b = 14 - 12 = 2 and a numerator of 28 - 24 = 4 over sqrt(16), so r = 1.
    double a = spp - sp * sp / k;
    double b = syy - sy * sy / k;
    // Rounding can leave a or b slightly below zero for constant values, and the square root would
    // then be NaN. A zero product means one side does not vary, and the correlation is omitted.
    double denominator = sqrt(a > 0 ? a : 0) * sqrt(b > 0 ? b : 0);
    if (denominator != 0)
    {
      double r = (syp - sp * sy / k) / denominator;
      ReportPrintf(project, "Correlation between actual and predicted = %.6lf\n", r);
      XmlPrintf(project, "<correlation>%lf</correlation>\n", r);
    }
  }
  ReportPrintf(project, "\n");
  ReportPrintf(project, "Maximum error = %s\n", Number(maxError, text));
  XmlPrintf(project, "<maximumerror>%lf</maximumerror>\n", maxError);
  ReportPrintf(project, "RMSE (Root Mean Squared Error) = %s\n", Number(sqrt(residual), text));
  XmlPrintf(project, "<rmse>%lf</rmse>\n", sqrt(residual));
  ReportPrintf(project, "MSE (Mean Squared Error) = %s\n", Number(residual, text));
  XmlPrintf(project, "<mse>%lf</mse>\n", residual);
  ReportPrintf(project, "MAE (Mean Absolute Error) = %s\n", Number(mae, text));
  XmlPrintf(project, "<mae>%lf</mae>\n", mae);
  ReportPrintf(project, "MAPE (Mean Absolute Percentage Error) = %s\n", Number(mape, text));
  XmlPrintf(project, "<mape>%lf</mape>\n", mape);

  // Analysis of variance. With case weights a row counts as often as its
  // rounded weight, as it does in the fit, so the degrees of freedom are
  // those of the replicated rows.
  const int q = parameterCount;
  const int rowsForDf = static_cast<int>(designRows);
  // Both degrees of freedom must be positive: q - 1 for the regression and rowsForDf - q for the
  // error. With 50 rows and 4 parameters they are 3 and 46, with 49 in total.
  if (q > 1 && q < rowsForDf)
  {
    const double ssr = sst - sse;
    const double msr = ssr / (q - 1);
    const double mse = sse / (rowsForDf - q);
    const double f = msr / mse;
    const double prob = FDistributionTail(f, q - 1, rowsForDf - q);
    ReportPrintf(project, "\n  --  ANOVA and F Statistics  --\n\n");
    ReportPrintf(project, "    Source      DF    Sum of Squares    Mean Square     F value    Prob(F)\n");
    ReportPrintf(project, "  ----------  ------  --------------  --------------  ----------  ---------\n");
    ReportPrintf(project, "  Regression  %6d  %14.7lg  %14.7lg  ", q - 1, ssr, msr);
    // From 100000 on, F switches to exponent form so that large values do not push the next column
    // out of line.
    ReportPrintf(project, fabs(f) < 100000 ? "%10.3lf  " : "%10.4le  ", f);
    // Six decimals would show such a small probability as zero, so a bound is printed instead.
    if (prob < 1e-6)
      ReportPrintf(project, "<0.000001\n");
    else
      ReportPrintf(project, "%9.6lf\n", prob);
    ReportPrintf(project, "  Error       %6d  %14.7lg  %14.7lg\n", rowsForDf - q, sse, mse);
    ReportPrintf(project, "  Total       %6d  %14.7lg\n", rowsForDf - 1, sst);
  }
  XmlPrintf(project, validation ? "</validationdata>\n" : "</trainingdata>\n");
}

void WriteVariableImportance(ProjectClass* project)
{
  ReportPrintf(project, "\n\n  %s\n\n", "============  Overall Importance of Variables  ============");
  XmlPrintf(project, "<variableimportance>\n");
  int count = 0;
  // Counting first gives the exact size of the list. The loop that fills the list must use the
  // same threshold, or it would write past the end.
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Importance > 1e-10)
      count++;
  if (count == 0)
  {
    ReportPrintf(project, "  The variables have equal importance.\n");
    XmlPrintf(project, "</variableimportance>\n");
    return;
  }
  // The list holds borrowed pointers to the project's variables, so only the array itself is freed
  // at the end.
  void** list = static_cast<void**>(malloc(sizeof(void*) * count));
  if (!list)
  {
    XmlPrintf(project, "</variableimportance>\n");
    return;
  }
  int n = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Importance > 1e-10)
      list[n++] = v;
  if (n > 1)
    HeapSortPointers(list, n, CompareImportance, nullptr, nullptr);
  // The starting width of 8 is the length of the heading "Variable", which keeps the padding
  // computed below from going negative.
  int width = 8;
  char name[60];
  for (int i = 0; i < n; i++)
  {
    static_cast<VarClass*>(list[i])->GetName(name, sizeof(name), false);
    if (static_cast<int>(strlen(name)) > width)
      width = static_cast<int>(strlen(name));
  }
  // Centres the heading over the names. At a width of 12 it gets (12 - 8) / 2 = 2 blanks in front
  // and 2 more behind.
  std::string header((width - 8) / 2, ' ');
  header += "Variable";
  header.append(width - static_cast<int>(header.size()), ' ');
  ReportPrintf(project, "%s    Importance\n", header.c_str());
  ReportPrintf(project, "%s    ----------\n", std::string(width, '-').c_str());
  for (int i = 0; i < n; i++)
  {
    VarClass* v = static_cast<VarClass*>(list[i]);
    v->GetName(name, sizeof(name), false);
    ReportPrintf(project, "%-*s    %10.3lf\n", width, name, 100 * v->Importance);
    // The rank is the position in the sorted list, starting at 1, so variables with equal
    // importance still get different ranks. Importance is held as a fraction and shown as a
    // percentage.
    XmlPrintf(project, "<variable><name>%s</name><rank>%d</rank><importance>%lf</importance></variable>\n",
              name, i + 1, 100 * v->Importance);
  }
  free(list);
  XmlPrintf(project, "</variableimportance>\n");
}
