/*
 * Checks weighted quantiles, medians and interquartile ranges against hand-computed values and
 * against each other. The expected values follow one rule: rows are taken in value order while
 * their weights add up, and the answer is the value at which the sum reaches the fraction times
 * the total weight. With averaging, a sum that meets this target exactly gives the mean of that
 * value and the next one that has weight. The last test holds WeightedMedianOfValues to the
 * results of the two other functions, down to the sign of a zero.
 */
#include "foundation/WeightedQuantile.h"

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Each case is run in both modes. The two expected values can differ where the running weight sum
// lands exactly on the target and a later row still has weight.
struct QuantileCase
{
  const char* name;           // what the case shows
  std::vector<double> values; // values of rows 0 .. n-1
  std::vector<double> weights; // weights, empty for unit weights
  double fraction;            // the fraction point asked for
  bool useAbsolute;           // order and answer by absolute values
  double plain;               // expected without averaging
  double averaged;            // expected with averaging
};

const double* WeightsOf(const std::vector<double>& weights)
{
  // data() of an empty vector need not be null, so null, which stands for unit weights, is passed
  // explicitly.
  return weights.empty() ? nullptr : weights.data();
}
} // namespace

TEST(WeightedQuantile, HandComputedCases)
{
  const std::vector<double> tenths(10, 0.1);
  // In the exact-meeting case the sorted values 10, 20, 30, 40 weigh 3, 1, 2, 2. The total is 8
  // and the target 4, met after 20, so plain gives 20 and averaged (20 + 30) / 2 = 25. In the
  // zero-weight case the sum meets 2 at value 2, and averaging skips 3 to reach 4, giving 3. Ten
  // weights of 0.1 add up to slightly less than 1 in floating point, so the fifth sum must count
  // as meeting the target although the two are not bit-equal.
  const QuantileCase cases[] = {
    {"odd count median", {1, 2, 3, 4, 5}, {}, 0.5, false, 3, 3},
    {"even count median", {1, 2, 3, 4}, {}, 0.5, false, 2, 2.5},
    {"input order does not matter", {4, 1, 3, 2}, {}, 0.5, false, 2, 2.5},
    {"weight passes the target", {10, 20, 30}, {1, 2, 1}, 0.5, false, 20, 20},
    {"weight meets the target exactly", {30, 10, 40, 20}, {2, 3, 2, 1}, 0.5, false, 20, 25},
    {"lower quartile", {8, 7, 6, 5, 4, 3, 2, 1}, {}, 0.25, false, 2, 2.5},
    {"upper quartile", {1, 2, 3, 4, 5, 6, 7, 8}, {}, 0.75, false, 6, 6.5},
    {"ties across the split", {5, 3, 5, 1, 5, 3}, {}, 0.5, false, 3, 4},
    {"weighted ties", {2, 9, 2, 2}, {1, 3, 1, 1}, 0.5, false, 2, 5.5},
    {"absolute values, odd", {-5, 1, 2}, {}, 0.5, true, 2, 2},
    {"absolute values, even", {-4, 1, -3, 2}, {}, 0.5, true, 2, 2.5},
    {"all weights zero give the smallest", {7, 3, 5}, {0, 0, 0}, 0.5, false, 3, 3},
    {"zero-weight row is not averaged in", {1, 2, 3, 4, 5}, {1, 1, 0, 1, 1}, 0.5, false, 2, 3},
    {"rounded weight sums still split", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, tenths, 0.5, false, 5,
     5.5},
    {"fraction 0 gives the smallest", {3, 1, 2}, {}, 0.0, false, 1, 1},
    {"fraction 1 gives the largest", {3, 1, 2}, {}, 1.0, false, 3, 3},
    {"fraction 1 ignores trailing zero weight", {1, 2, 3, 4}, {1, 1, 1, 0}, 1.0, false, 3, 3},
    {"two rows", {8, 4}, {}, 0.5, false, 4, 6},
    {"one row", {-7}, {}, 0.5, true, 7, 7},
  };
  for (const QuantileCase& c : cases)
  {
    int n = static_cast<int>(c.values.size());
    const double* w = WeightsOf(c.weights);
    EXPECT_DOUBLE_EQ(
      WeightedQuantile(c.fraction, c.values.data(), w, nullptr, c.useAbsolute, n, nullptr, false),
      c.plain)
      << c.name;
    EXPECT_DOUBLE_EQ(
      WeightedQuantile(c.fraction, c.values.data(), w, nullptr, c.useAbsolute, n, nullptr, true),
      c.averaged)
      << c.name;
  }
  // Without a row set, a count of zero or less means no rows and gives 0; with a row set, as in
  // the next test, a negative count means all set rows.
  double none = 0;
  EXPECT_EQ(WeightedQuantile(0.5, &none, nullptr, nullptr, false, 0, nullptr, true), 0);
  EXPECT_EQ(WeightedQuantile(0.5, &none, nullptr, nullptr, false, -1, nullptr, true), 0);
}

TEST(WeightedQuantile, UsesTheRowsOfARowSet)
{
  //                      row: 0   1   2   3   4   5   6   7
  const double values[] = {100, 4, 100, 1, 3, 100, 2, 100};
  const double weights[] = {1, 1, 1, 1, 1, 1, 1, 1};
  // The unset rows hold 100, so reading one by mistake would show in the result. The set rows hold
  // 4, 1, 3 and 2; target 2 is met at value 2, so averaging gives 2.5. Limited to three rows, the
  // values are 1, 3 and 4, and target 1.5 is passed at 3.
  BitSet rows;
  ASSERT_TRUE(rows.Resize(8));
  for (int r : {1, 3, 4, 6})
    rows.SetBitGrowing(r, 1);

  // All set rows (count < 0), with and without a caller's buffer.
  int work[8];
  EXPECT_DOUBLE_EQ(WeightedQuantile(0.5, values, weights, &rows, false, -1, nullptr, true), 2.5);
  EXPECT_DOUBLE_EQ(WeightedQuantile(0.5, values, weights, &rows, false, -1, work, true), 2.5);
  EXPECT_DOUBLE_EQ(WeightedQuantile(0.5, values, weights, &rows, false, -1, work, false), 2);

  // At most count rows: rows 1, 3 and 4.
  EXPECT_DOUBLE_EQ(WeightedQuantile(0.5, values, weights, &rows, false, 3, work, true), 3);

  // A single set row k gives values[k].
  BitSet single;
  ASSERT_TRUE(single.Resize(8));
  single.SetBitGrowing(6, 1);
  EXPECT_DOUBLE_EQ(WeightedQuantile(0.5, values, weights, &single, false, -1, nullptr, true), 2);

  // An empty row set gives 0.
  BitSet empty;
  ASSERT_TRUE(empty.Resize(8));
  EXPECT_EQ(WeightedQuantile(0.5, values, weights, &empty, false, -1, nullptr, true), 0);

  double iqr = 0;
  // The quartile targets are 1 and 3 of a total of 4. Both are met exactly, giving (1 + 2) / 2 =
  // 1.5 and (3 + 4) / 2 = 3.5.
  EXPECT_DOUBLE_EQ(WeightedMedianAndIqr(values, weights, &rows, &iqr, -1, work, true), 2.5);
  EXPECT_DOUBLE_EQ(iqr, 2); // 3.5 - 1.5
}

TEST(WeightedQuantile, MedianAndIqrHandComputed)
{
  struct IqrCase
  {
    const char* name;            // what the case shows
    std::vector<double> values;  // values of rows 0 .. n-1
    std::vector<double> weights; // weights, empty for unit weights
    bool average;                // averaging rule on
    double median;               // expected median
    double iqr;                  // expected interquartile range
  };
  // In the weighted case with ties the total is 8 and the targets are 2, 4 and 6. The sums after
  // 1, the second 2 and 3 meet them, giving 1.5, 2.5 and 6. Fewer than three rows follow rules of
  // their own: no rows or one row give a range of 1, and the pair 9 and 3 gives a range of 3, not
  // 6. Without averaging, the median of a pair is its first value in input order, not the smaller
  // one.
  const IqrCase cases[] = {
    {"eight rows averaged", {8, 1, 7, 2, 6, 3, 5, 4}, {}, true, 4.5, 4},   // 6.5 - 2.5
    {"eight rows plain", {8, 1, 7, 2, 6, 3, 5, 4}, {}, false, 4, 4},       // 6 - 2
    {"five rows", {5, 4, 3, 2, 1}, {}, true, 3, 2},                        // 4 - 2
    {"weighted with ties", {1, 2, 2, 3, 9}, {2, 1, 1, 2, 2}, true, 2.5, 4.5}, // 6 - 1.5
    {"one heavy row holds every quartile", {1, 2, 3, 4}, {10, 1, 1, 1}, true, 1, 0},
    {"all weights zero", {4, 2, 3, 1}, {0, 0, 0, 0}, true, 1, 0},
    {"two rows averaged", {9, 3}, {}, true, 6, 3},
    {"two rows plain keep the first", {9, 3}, {}, false, 9, 3},
    {"one row", {5}, {}, true, 5, 1},
    {"no rows", {}, {}, true, 0, 1},
  };
  for (const IqrCase& c : cases)
  {
    // No case expects -99, so a call that leaves the range unwritten fails.
    double iqr = -99;
    double median = WeightedMedianAndIqr(c.values.data(), WeightsOf(c.weights), nullptr, &iqr,
                                         static_cast<int>(c.values.size()), nullptr, c.average);
    EXPECT_DOUBLE_EQ(median, c.median) << c.name;
    EXPECT_DOUBLE_EQ(iqr, c.iqr) << c.name;
  }
}

TEST(WeightedQuantile, MedianAndIqrAgreeWithSeparateQuantiles)
{
  // Random weighted data with many ties and some zero weights: the one-walk
  // quartiles must be exactly the separate fraction points.
  MersenneRandom random(43);
  for (int trial = 0; trial < 60; trial++)
  {
    // Starts at three rows because the median and range function treats one or two rows
    // differently from the separate quantiles.
    int n = random.IntInRange(3, 40);
    std::vector<double> values(n), weights(n);
    for (int i = 0; i < n; i++)
    {
      values[i] = random.IntInRange(0, 6);
      // Whole numbers and quarters are exact in binary, so the weight sums carry no rounding and
      // exact meetings with a target do occur.
      weights[i] = trial % 3 == 0 ? 1 : random.IntInRange(0, 4) * (trial % 2 ? 1.0 : 0.25);
    }
    for (bool average : {false, true})
    {
      double iqr = 0;
      double median = WeightedMedianAndIqr(values.data(), weights.data(), nullptr, &iqr, n,
                                           nullptr, average);
      auto at = [&](double f) {
        return WeightedQuantile(f, values.data(), weights.data(), nullptr, false, n, nullptr,
                                average);
      };
      // Compared exactly, not within a tolerance: both ways must pick the same rows and average
      // them alike.
      ASSERT_EQ(median, at(0.5)) << "trial " << trial;
      ASSERT_EQ(iqr, at(0.75) - at(0.25)) << "trial " << trial;
    }
  }
}

TEST(WeightedQuantile, SelectionMedianEqualsTheSortedOne)
{
  // The selection path (equal weights) and the sorted path (other weights,
  // a NaN, a zero point among zeros of both signs) must give bit for bit
  // what the sorted walk
  // gives: ties on the split, even counts, equal weights other than 1 and 0,
  // zeros of both signs.
  const double nan = std::nan("");
  // A third has no exact binary form, so running sums of these weights are rounded, while the
  // weights themselves remain equal to each other.
  const std::vector<double> thirds(6, 1.0 / 3);
  struct SelectionCase
  {
    const char* name;            // what the case shows
    std::vector<double> values;  // values by position
    std::vector<double> weights; // weights, empty for unit weights
  };
  const SelectionCase cases[] = {
    {"even count splits between two values", {4, 1, 3, 2}, {}},
    {"odd count", {5, 1, 4, 2, 3}, {}},
    {"ties across the split", {5, 3, 5, 1, 5, 3}, {}},
    {"all values equal", {2, 2, 2, 2}, {}},
    {"three values", {9, -1, 4}, {}},
    {"equal weights of a third", {6, 1, 5, 2, 4, 3}, thirds},
    {"equal weights of two, ties", {7, 7, 1, 1, 7, 1, 3, 3}, std::vector<double>(8, 2.0)},
    {"all weights zero", {4, 2, 3, 1}, {0, 0, 0, 0}},
    {"unequal weights go the sorted way", {1, 2, 2, 3, 9}, {2, 1, 1, 2, 2}},
    {"a zero weight goes the sorted way", {1, 2, 3, 4, 5}, {1, 1, 0, 1, 1}},
    {"zeros of both signs at the median", {0.0, -0.0, 1, -1, -0.0, 0.0}, {}},
    {"zeros of both signs away from the median", {0.0, -0.0, 5, 6, 7, 8, 9, 10, 11}, {}},
    {"negative zeros only", {-0.0, -0.0, 3, -0.0, 2}, {}},
    {"NaN goes the sorted way", {3, nan, 1, 2}, {}},
    {"two values", {8, 4}, {}},
    {"one value", {-7}, {}},
    {"no values", {}, {}},
  };
  // Plain == is not enough here: NaN differs from itself, and 0.0 equals -0.0, so the sign bits
  // are compared too.
  auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           (a == b && std::signbit(a) == std::signbit(b));
  };
  for (const SelectionCase& c : cases)
    for (bool average : {false, true})
    {
      const int n = static_cast<int>(c.values.size());
      const double* w = WeightsOf(c.weights);
      double sortedIqr = 0, selectedIqr = 0;
      const double sortedMedian =
          WeightedMedianAndIqr(c.values.data(), w, nullptr, &sortedIqr, n, nullptr, average);
      const double sortedHalf =
          WeightedQuantile(0.5, c.values.data(), w, nullptr, false, n, nullptr, average);
      std::vector<double> copy = c.values;
      const double selectedMedian =
          WeightedMedianOfValues(copy.data(), w, n, &selectedIqr, average);
      // Restores the input order, so the second call does not depend on what the first one did to
      // the buffer.
      copy = c.values;
      // A null range pointer also changes what is expected for two values. Without averaging, 8
      // and 4 must give 8 when the range is asked for, like WeightedMedianAndIqr, but 4 here, like
      // WeightedQuantile.
      const double selectedHalf = WeightedMedianOfValues(copy.data(), w, n, nullptr, average);
      EXPECT_PRED2(same, selectedMedian, sortedMedian) << c.name << " average " << average;
      EXPECT_PRED2(same, selectedIqr, sortedIqr) << c.name << " average " << average;
      EXPECT_PRED2(same, selectedHalf, sortedHalf) << c.name << " average " << average;
    }

  // Larger random sets with many ties (zeros of both signs in some), in
  // unit and equal non-unit weights.
  MersenneRandom random(56);
  for (int trial = 0; trial < 40; trial++)
  {
    const int n = random.IntInRange(3, 2000);
    std::vector<double> values(n);
    for (int i = 0; i < n; i++)
    {
      values[i] = random.IntInRange(-20, 20) * 0.5;
      // The product above gives a positive zero, so negative ones have to be put in by hand. The
      // test == 0 matches either sign.
      if (values[i] == 0 && trial % 3 == 0 && random.IntInRange(0, 1))
        values[i] = -0.0;
    }
    // Odd trials use unit weights. Even ones use 0.1, whose rounding error builds up over as many
    // as 2000 additions, and the results must still agree bit for bit.
    std::vector<double> weights(n, trial % 2 ? 1.0 : 0.1);
    double sortedIqr = 0, selectedIqr = 0;
    const double sorted =
        WeightedMedianAndIqr(values.data(), weights.data(), nullptr, &sortedIqr, n, nullptr, true);
    std::vector<double> copy = values;
    const double selected =
        WeightedMedianOfValues(copy.data(), weights.data(), n, &selectedIqr, true);
    ASSERT_PRED2(same, selected, sorted) << "trial " << trial;
    ASSERT_PRED2(same, selectedIqr, sortedIqr) << "trial " << trial;
  }
}
