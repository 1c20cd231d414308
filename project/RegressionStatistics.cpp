// Error statistics of per-row predictions of a continuous target and the
// analysis-of-variance lines of a boosted series.
#include <cmath>

#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Sums over the rows of a set.
struct RegressionSums
{
  double weight;          // W: weight of every row
  double predictedWeight; // weight of the rows with a prediction
  double weightedTarget;  // sum of w y over every row
  double squaredError;    // sum of w (y - p)^2 over predicted rows
  double absoluteError;   // sum of w |y - p|
  double weightedPrediction; // sum of w p
  double maxError;        // largest |y - p|
  double relativeError;   // sum of w |(y - p) / y| over rows with |y| > 1e-10
  double relativeWeight;  // their weight
  int predictedCount;     // n: rows with a prediction
  double sumY, sumP, sumYY, sumPP, sumYP; // unweighted sums over predicted rows
};

// The sums of the rows of a set; a row without a prediction counts only in
// the weight and the target sum.
RegressionSums CollectRegressionSums(ProjectClass* project, const double* predicted, BitSet* rows)
{
  // Zero-initialising matters: an empty set, or one without any prediction, leaves sums of 0 that
  // the callers' divisors are guarded against.
  RegressionSums s = {};
  // NextSetBit(-1) finds the first row of the set, and passing r back finds the one after it; a
  // negative result ends the walk.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double w = project->GetCategoryRowWeight(r);
    double y = project->GetTargetValue(r);
    // Added before the test for a missing prediction, so the target mean covers the whole set.
    s.weight += w;
    s.weightedTarget += w * y;
    double p = predicted[r];
    // Without this skip the missing-value code would enter the error sums as if it were a real
    // prediction.
    if (p == project->MissingValueCode)
      continue;
    double e = y - p;
    s.predictedWeight += w;
    s.squaredError += w * e * e;
    s.absoluteError += w * fabs(e);
    s.weightedPrediction += w * p;
    if (fabs(e) > s.maxError)
      s.maxError = fabs(e);
    // A target of 0 has no percentage error, and one close to 0 would swamp the sum. Such a row
    // still counts in the squared and absolute errors, which is why the relative error keeps a
    // weight of its own.
    if (fabs(y) > 1e-10)
    {
      // A fraction, not yet a percentage: y = 50, p = 45, w = 2 adds 2 * 0.1 = 0.2.
      s.relativeError += w * fabs(e / y);
      s.relativeWeight += w;
    }
    s.predictedCount++;
    s.sumY += y;
    s.sumP += p;
    s.sumYY += y * y;
    s.sumPP += p * p;
    s.sumYP += y * p;
  }
  return s;
}

} // namespace

// Returns the weighted mean squared error; every other result is optional and skipped when its
// pointer is null. Example with unit weights, targets 2 and 4, predictions 3 and 4: the result is
// 0.5, the target mean 3, the variance 1, NMSE 0.5, MAPE 25 and the correlation 1.
double ProjectClass::ComputeRegressionStatistics(const double* predicted, BitSet* rows,
                                                 double* maxError, double* absoluteErrorSum,
                                                 double* meanPrediction, double* mape,
                                                 double* coefficientOfVariation, double* nmse,
                                                 double* correlation, double* weightSum)
{
  RegressionSums s = CollectRegressionSums(this, predicted, rows);
  double W = s.weight > 0 ? s.weight : 1;
  // With no predicted row the divisor becomes 1, so the mean squared error comes out as 0 and not
  // as the missing-value code.
  double Wp = s.predictedWeight > 0 ? s.predictedWeight : 1;
  // The squared error is a mean over the rows that have a prediction.
  double mse = s.squaredError / Wp;
  double mean = s.weightedTarget / W;
  double variance = 0;
  // The variance needs a second pass because the deviations are taken from the finished mean. It
  // covers rows without a prediction too.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double d = GetTargetValue(r) - mean;
    variance += GetCategoryRowWeight(r) * d * d;
  }
  variance /= W;
  if (maxError)
    *maxError = s.maxError;
  // Handed out as a weighted sum; the caller divides it by the predicted weight.
  if (absoluteErrorSum)
    *absoluteErrorSum = s.absoluteError;
  if (meanPrediction)
    *meanPrediction = s.weightedPrediction / Wp;
  if (mape)
    *mape = s.relativeWeight > 0 ? 100 * s.relativeError / s.relativeWeight : 0;
  // The ratio keeps the sign of the mean, so a negative target mean gives a negative figure. A
  // mean near 0 yields the missing-value code, which WriteFitFigures leaves out.
  if (coefficientOfVariation)
    *coefficientOfVariation = fabs(mean) > 1e-20 ? sqrt(mse) / mean : MissingValueCode;
  if (nmse)
    *nmse = fabs(variance) > 1e-20 ? mse / variance : MissingValueCode;
  if (correlation)
  {
    double n = s.predictedCount;
    // Stays 0 when nothing was predicted, so the quotient below, which divides by n, is not
    // evaluated. Constant targets or predictions can also bring it to 0, and the result is then
    // the missing-value code.
    double denominator = 0;
    if (n > 0)
    {
      // Rounding can push these differences slightly below 0 when the values hardly vary; clamping
      // them keeps sqrt from returning NaN.
      double pp = s.sumPP - s.sumP * s.sumP / n;
      double yy = s.sumYY - s.sumY * s.sumY / n;
      denominator = sqrt(pp > 0 ? pp : 0) * sqrt(yy > 0 ? yy : 0);
    }
    *correlation = denominator != 0 ? (s.sumYP - s.sumY * s.sumP / n) / denominator
                                    : MissingValueCode;
  }
  if (weightSum)
    *weightSum = s.weight;
  return mse;
}

// The variance, absolute error, mean and median of the initial sample come from the caller; the
// figures after fitting are computed here from the predictions. The series argument is not used.
void ProjectClass::WriteSeriesRegressionReport(TreeBoostSeries*, const double* predicted,
                                               BitSet* rows, double variance,
                                               double averageAbsoluteError, double mean,
                                               double median)
{
  double maxError = 0, absoluteSum = 0, meanPrediction = 0, mape = 0, cv = 0, nmse = 0;
  double correlation = 0, weight = 0;
  double mse = ComputeRegressionStatistics(predicted, rows, &maxError, &absoluteSum,
                                           &meanPrediction, &mape, &cv, &nmse, &correlation,
                                           &weight);
  char text[NUMBER_TEXT_SIZE];
  // Each call overwrites the same buffer, so one print call can hold only one number(...)
  // argument.
  auto number = [&](double x) {
    FormatNumber(x, text, 8, 13, true);
    return text;
  };
  if (median != MissingValueCode)
  {
    ReportPrintf(this, "Median target value for initial data sample = %s\n\n", number(median));
    // Reuses the text that number(median) left in the buffer; another number() call in between
    // would change what is written here.
    XmlPrintf(this, "<mediandatatargetvalue>%s</mediandatatargetvalue>\n", text);
  }
  ReportPrintf(this, "Mean target value for initial data sample = %s\n", number(mean));
  XmlPrintf(this, "<meandatatargetvalue>%lf</meandatatargetvalue>\n", mean);
  ReportPrintf(this, "Mean target value for predicted values = %s\n\n", number(meanPrediction));
  XmlPrintf(this, "<meanpredictedtargetvalue>%lf</meanpredictedtargetvalue>\n", meanPrediction);
  // Like the squared error, the absolute error is a mean over the rows
  // that have a prediction.
  RegressionSums sums = CollectRegressionSums(this, predicted, rows);
  double averageError = absoluteSum / (sums.predictedWeight > 0 ? sums.predictedWeight : 1);
  ReportPrintf(this, "Average absolute error for initial data sample = %s\n",
               number(averageAbsoluteError));
  ReportPrintf(this, "Average absolute error after tree fitting = %s\n", number(averageError));
  if (averageAbsoluteError > 0)
  {
    double reduction = (averageAbsoluteError - averageError) / averageAbsoluteError;
    // An error that grew gets no line. A drop from 8 to 6 is reported as 25.000%.
    if (reduction >= 0)
      ReportPrintf(this, "Reduction in absolute error = %.3lf%%\n", 100 * reduction);
  }
  ReportPrintf(this, "\n");
  ReportPrintf(this, "Variance in initial data sample = %s\n", number(variance));
  XmlPrintf(this, "<initialvariance>%lf</initialvariance>\n", variance);
  ReportPrintf(this, "Residual (unexplained) variance after applying TreeBoost model = %s\n",
               number(mse));
  XmlPrintf(this, "<residualvariance>%lf</residualvariance>\n", mse);
  // Measured against the caller's variance, not the one behind nmse: variance 4 and mse 1 give
  // 0.75.
  double r2 = variance > 0 ? (variance - mse) / variance : 0;
  // A model worse than the mean, such as mse 5 against variance 4, would give -0.25 and is
  // reported as 0.
  r2 = r2 < 0 ? 0 : (r2 > 1 ? 1 : r2);
  ReportPrintf(this, "Proportion of variance explained by TreeBoost model (R^2) = %.5lf  (%.3lf%%)\n",
               r2, 100 * r2);
  XmlPrintf(this, "<rsquared>%lf</rsquared>\n", r2);
  ReportPrintf(this, "\n");
  WriteFitFigures(cv, nmse, correlation);
  ReportPrintf(this, "\n");
  ReportPrintf(this, "Maximum error = %s\n", number(maxError));
  XmlPrintf(this, "<maximumerror>%lf</maximumerror>\n", maxError);
  ReportPrintf(this, "RMSE (Root Mean Squared Error) = %s\n", number(sqrt(mse)));
  XmlPrintf(this, "<rmse>%lf</rmse>\n", sqrt(mse));
  ReportPrintf(this, "MSE (Mean Squared Error) = %s\n", number(mse));
  XmlPrintf(this, "<mse>%lf</mse>\n", mse);
  if (weight > 0)
  {
    ReportPrintf(this, "MAE (Mean Absolute Error) = %s\n", number(averageError));
    XmlPrintf(this, "<mae>%lf</mae>\n", averageError);
  }
  ReportPrintf(this, "MAPE (Mean Absolute Percentage Error) = %s\n", number(mape));
  XmlPrintf(this, "<mape>%lf</mape>\n", mape);
}

// Each figure equal to the missing-value code is left out of both the report and the XML, so a
// reader of the XML must accept that the element is absent.
void ProjectClass::WriteFitFigures(double cv, double nmse, double correlation)
{
  if (cv != MissingValueCode)
  {
    ReportPrintf(this, "Coefficient of variation (CV) = %lf\n", cv);
    XmlPrintf(this, "<coefficientofvariation>%lf</coefficientofvariation>\n", cv);
  }
  if (nmse != MissingValueCode)
  {
    ReportPrintf(this, "Normalized mean square error (NMSE) = %lf\n", nmse);
    XmlPrintf(this, "<nmse>%lf</nmse>\n", nmse);
  }
  if (correlation != MissingValueCode)
  {
    ReportPrintf(this, "Correlation between actual and predicted = %.6lf\n", correlation);
    XmlPrintf(this, "<correlation>%lf</correlation>\n", correlation);
  }
}
