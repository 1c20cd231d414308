// The mathematical, statistical and array built-ins: 11,000 values against
// numpy and scipy (fixtures/math.txt), the domain messages and substitutes
// as a table, the missing-value rules, LAG rings, RESIZE and SORT.
#include "XfmBuiltinCaller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{
// Calls the XFM built-ins one at a time through BuiltinCaller and checks the returned value, the
// printed text, the output arguments and whether the run was stopped. The fixture rows and the
// table of domain cases are both turned into argument lists, called by name and compared through
// Close. The array tests build a TestArray, pass it with WholeArray and read its elements back
// after the call. A caller is reused while its calls succeed or report harmless errors; after a
// call that stops the run, the test goes on with a new one. LAG also depends on the process
// address, which has to be set before the call.
const double Missing = -1e35;
const double Pi = 3.141592653589793;

// Splits at commas and converts with std::stod, which throws on an item without a number, so
// "1,,2" fails the test. An empty string gives an empty vector.
std::vector<double> Numbers(const std::string& commaList)
{
  std::vector<double> values;
  std::stringstream in(commaList);
  std::string item;
  while (std::getline(in, item, ','))
    values.push_back(std::stod(item));
  return values;
}

// The array must be of real type and hold at least values.size() elements, as nothing is checked
// here.
void Fill(TestArray& array, const std::vector<double>& values)
{
  for (size_t i = 0; i < values.size(); i++)
    array.Reals()[i] = values[i];
}

// The tolerance is relative to the expected value: 1e-14 of 1e20 allows a difference of 1e6. With
// an expected 0 the allowance is 0 too, so just an exact zero passes.
bool Close(double got, double expected, double tolerance)
{
  if (got == expected)
    return true;
  return std::fabs(got - expected) <= tolerance * std::fabs(expected);
}

TEST(XfmMath, AgreesWithNumpyAndScipyOnTheReferenceArguments)
{
  BuiltinCaller c;
  std::ifstream file(std::string(KAVEX_SOURCE_DIR) + "/tests/xfm/fixtures/math.txt");
  ASSERT_TRUE(file.is_open());
  std::string line;
  int checked = 0;
  while (std::getline(file, line))
  {
    // A scalar row holds the name, the arguments and the expected value. A CORRELATE or REGRESSION
    // row holds two comma lists, then one result or two.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    ASSERT_GE(w.size(), 3u) << line;
    SCOPED_TRACE(line);
    const std::string& name = w[0];
    if (name == "CORRELATE" || name == "REGRESSION")
    {
      std::vector<double> x = Numbers(w[1]), y = Numbers(w[2]);
      TestArray xs(XfmTypeReal, 1, (int32_t)x.size()), ys(XfmTypeReal, 1, (int32_t)y.size());
      Fill(xs, x);
      Fill(ys, y);
      // CORRELATE gets a fixed count of 1000 rather than the row's length; a count above the array
      // length is accepted, as the Int(99) case further down shows.
      if (name == "CORRELATE")
        EXPECT_PRED3(Close, c.Call("CORRELATE", {WholeArray(&xs.a), WholeArray(&ys.a), Int(1000)}).real,
                     std::stod(w[3]), 1e-12);
      else
      {
        CallResult r = c.Call("REGRESSION", {WholeArray(&xs.a), WholeArray(&ys.a), Int((int32_t)x.size()),
                                             Output(XfmTypeReal), Output(XfmTypeReal)});
        // Ends the test before the two outputs are indexed. Their order is slope, then intercept.
        ASSERT_EQ(r.realOutputs.size(), 2u);
        // polyfit solves by least squares through a factorisation: a few ulps of the sums apart.
        EXPECT_PRED3(Close, r.realOutputs[0], std::stod(w[3]), 1e-12);
        EXPECT_PRED3(Close, r.realOutputs[1], std::stod(w[4]), 1e-12);
      }
      checked++;
      // Without this the scalar code below would read just the first number of each comma list.
      continue;
    }
    std::vector<Arg> args;
    // k + 1 < w.size() leaves out the last word, the expected value: a row of four words gives the
    // arguments w[1] and w[2].
    for (size_t k = 1; k + 1 < w.size(); k++)
      args.push_back(Real(std::stod(w[k])));
    CallResult r = c.Call(name.c_str(), args);
    EXPECT_EQ(r.printed, "") << "no domain message inside the domain";
    // The word MISSING would make std::stod throw, so it is handled first and compared exactly. Of
    // the numeric results, FACTORIAL is allowed a hundred times the relative error of the others.
    if (w.back() == "MISSING")
      EXPECT_EQ(r.real, Missing);
    else
      EXPECT_PRED3(Close, r.real, std::stod(w.back()), name == "FACTORIAL" ? 1e-10 : 1e-12);
    checked++;
  }
  // A truncated fixture would otherwise pass with few rows compared.
  EXPECT_GT(checked, 11000);
}

// args must not be empty, since the trace text reads args[0].
struct DomainCase
{
  const char* name;
  std::vector<double> args;
  double expected; // Missing for the missing-value code
  const char* message; // "" when none is reported
};

TEST(XfmMath, DomainMessagesAndSubstitutes)
{
  // std::tan of this double is finite, about 1.6e16, so the 1e10 expected from TAN is a substitute
  // and not the computed tangent.
  const double halfPi = 1.5707963267948966;
  // Several rows sit on either side of a limit: EXP computes 500 but refuses 500.5, and FACTORIAL
  // computes 169 but refuses 170. The true cotangent at 3 * halfPi + 5e-11 is about -5e-11, yet
  // exactly 0 is expected, so angles that near a zero must be snapped to it. CTOP of 7 * Pi is Pi
  // / 2 - 7 * Pi = -6.5 * Pi, which wraps to 1.5 * Pi.
  const DomainCase cases[] = {
    {"ACOS", {1.0000001}, Missing, "ACOS argument not in range -1 to 1"},
    {"ACOS", {-2}, Missing, "ACOS argument not in range -1 to 1"},
    {"ASIN", {1.5}, Missing, "ASIN argument not in range -1 to 1"},
    {"TAN", {halfPi}, 1e10, "TAN function argument = 90 degrees"},
    {"COT", {halfPi}, 0, ""},
    {"COT", {3 * halfPi + 5e-11}, 0, ""},
    {"COT", {0}, 100000, "COT function is infinite"},
    {"SEC", {0}, 1, ""},
    {"CSC", {0}, 100000, "CSC function is infinite"},
    {"EXP", {500}, std::exp(500.0), ""},
    {"EXP", {500.5}, 1e20, "Argument to exp function is too large"},
    {"EXP", {-700}, std::exp(-700.0), ""},
    {"EXP", {-700.1}, 0, ""},
    {"LOG", {0}, Missing, "attempt to take log of zero or negative"},
    {"LOG", {-3}, Missing, "attempt to take log of zero or negative"},
    {"LOG10", {0}, Missing, "attempt to take log of zero or negative"},
    {"SQRT", {0}, 0, ""},
    {"SQRT", {-1}, Missing, "Attempt to take square root of negative number"},
    {"FACTORIAL", {169}, 4.2690680090047052749e304, ""},
    {"FACTORIAL", {170}, Missing, "Factorial function argument out of range"},
    {"FACTORIAL", {-5.1}, Missing, "Factorial function argument out of range"},
    {"FACTORIAL", {-1}, 10000, "Factorial function is infinite"},
    {"FACTORIAL", {-5}, 10000, "Factorial function is infinite"},
    {"FACTORIAL", {-3}, 10000, "Factorial function is infinite"},
    {"FACTORIAL", {0.5}, 0.886226925452758013649, ""}, // gamma(1.5) = sqrt(pi) / 2
    {"FACTORIAL", {3}, 6, ""},
    {"FACTORIAL", {20}, 2432902008176640000.0, ""},
    {"ROUND", {-2.5}, -3, ""},
    {"ROUND", {2.5}, 3, ""},
    {"ROUND", {-2.4}, -2, ""},
    {"RTOPA", {0, 1}, halfPi, ""},
    {"RTOPA", {-1, 0}, Pi, ""},
    {"RTOPA", {0, -1}, 3 * halfPi, ""},
    {"PTOC", {0}, halfPi, ""},
    {"CTOP", {7 * Pi}, 1.5 * Pi, ""},
    // Every function of the table passes a missing argument through silently.
    {"SQRT", {Missing}, Missing, ""},
    {"LOG", {Missing}, Missing, ""},
    {"ABS", {Missing}, Missing, ""},
    {"FACTORIAL", {Missing}, Missing, ""},
    {"RTOPA", {Missing, 1}, Missing, ""},
    {"NPD", {1, Missing, 1}, Missing, ""},
    // A density needs a positive spread.
    {"NPD", {1, 0, 0}, Missing, ""},
    {"NPD", {1, 0, -2}, Missing, ""},
    {"MAX", {3, Missing, 9}, Missing, ""},
    {"MIN", {Missing, 2}, Missing, ""},
    {"MAX", {Missing}, Missing, ""},
    {"MIN", {2}, 2, ""},
    {"MAX", {1, 7, 3}, 7, ""},
    {"MIN", {4, -7, 3}, -7, ""},
  };
  BuiltinCaller c;
  for (const DomainCase& k : cases)
  {
    std::vector<Arg> args;
    for (double v : k.args)
      args.push_back(Real(v));
    CallResult r = c.Call(k.name, args);
    SCOPED_TRACE(std::string(k.name) + "(" + std::to_string(k.args[0]) + ")");
    EXPECT_PRED3(Close, r.real, k.expected, 1e-14);
    // An empty message demands that nothing at all was printed. The shared caller must therefore
    // return the text of one call, or an earlier error would fail the next silent row.
    if (*k.message)
      EXPECT_NE(r.printed.find(std::string("Error: ") + k.message + "\n"), std::string::npos) << r.printed;
    else
      EXPECT_EQ(r.printed, "");
    EXPECT_FALSE(r.stopped) << "domain errors are not fatal";
  }
}

TEST(XfmMath, CompassAndPolarAnglesAreOneMap)
{
  BuiltinCaller c;
  for (double a : {-20.0, -1.0, 0.0, 2.0, 6.5, 100.0})
  {
    double back = c.Call("CTOP", {Real(c.Call("PTOC", {Real(a)}).real)}).real;
    // std::fmod keeps the sign of a, so negative angles get a full turn added: -20 leaves about
    // -1.15 and becomes about 5.13. A negative exact multiple of 2 * Pi would give 2 * Pi instead
    // of 0, so keep such values out of the list.
    double wrapped = std::fmod(a, 2 * Pi) + (a < 0 ? 2 * Pi : 0);
    EXPECT_NEAR(back, wrapped, 1e-12) << a;
  }
}

TEST(XfmMath, UnsignedDivisionAndItsZeroDivisor)
{
  BuiltinCaller c;
  // The operands are taken as 32-bit unsigned: -1 is 4294967295, whose half rounds down to
  // 2147483647. Signed division would give 0, and the signed remainder below would be -1.
  EXPECT_EQ(c.Call("USDIV", {Int(-1), Int(2)}).integer, 2147483647);
  EXPECT_EQ(c.Call("USMOD", {Int(-1), Int(16)}).integer, 15);
  EXPECT_EQ(c.Call("USDIV", {Int(-2), Int(-1)}).integer, 0); // 4294967294 / 4294967295
  // A zero divisor is reported and the run goes on: the quotient becomes the dividend, the
  // remainder 0.
  CallResult q = c.Call("USDIV", {Int(7), Int(0)});
  EXPECT_EQ(q.integer, 7);
  EXPECT_NE(q.printed.find("Attempt to divide 7 by 0."), std::string::npos);
  CallResult m = c.Call("USMOD", {Int(7), Int(0)});
  EXPECT_EQ(m.integer, 0);
  EXPECT_NE(m.printed.find("Attempt to mod 7 with 0."), std::string::npos);
  EXPECT_FALSE(m.stopped);
}

TEST(XfmStatistics, CorrelationEdgesAndInvalidArrays)
{
  BuiltinCaller c;
  // x is an integer array and y a real one, so mixed element types are covered; grid has two
  // dimensions and serves as the invalid argument.
  TestArray x(XfmTypeInteger, 1, 4), y(XfmTypeReal, 1, 4), constant(XfmTypeReal, 1, 4), grid(XfmTypeReal, 2, 2, 2);
  for (int i = 0; i < 4; i++)
  {
    x.Ints()[i] = i;
    y.Reals()[i] = 2.0 * i + 1;
    constant.Reals()[i] = 5;
  }
  EXPECT_EQ(c.Call("CORRELATE", {WholeArray(&x.a), WholeArray(&y.a), Int(1)}).real, 1.0);
  EXPECT_EQ(c.Call("CORRELATE", {WholeArray(&x.a), WholeArray(&y.a), Int(0)}).real, 0.0);
  // A count of 99 on four elements still gives the perfect correlation of y = 2x + 1, so it has to
  // be cut to the array length.
  EXPECT_NEAR(c.Call("CORRELATE", {WholeArray(&x.a), WholeArray(&y.a), Int(99)}).real, 1.0, 1e-15);
  // Constant values have no spread, which would make the quotient 0 / 0; the expected substitute
  // is 0.
  EXPECT_EQ(c.Call("CORRELATE", {WholeArray(&constant.a), WholeArray(&constant.a), Int(4)}).real, 0.0);
  CallResult r = c.Call("REGRESSION", {WholeArray(&x.a), WholeArray(&y.a), Int(4), Output(XfmTypeReal),
                                       Output(XfmTypeReal)});
  EXPECT_DOUBLE_EQ(r.realOutputs[0], 2.0);
  EXPECT_DOUBLE_EQ(r.realOutputs[1], 1.0);
  // One point fixes no line, so slope and intercept are both 0.
  r = c.Call("REGRESSION", {WholeArray(&x.a), WholeArray(&y.a), Int(1), Output(XfmTypeReal), Output(XfmTypeReal)});
  EXPECT_EQ(r.realOutputs, std::vector<double>({0.0, 0.0}));

  r = c.Call("CORRELATE", {WholeArray(&grid.a), WholeArray(&y.a), Int(4)});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.printed.find("Invalid X array for CORRELATE function"), std::string::npos);
  // The last call stopped c, so the next case starts with a caller of its own.
  BuiltinCaller d;
  r = d.Call("REGRESSION", {WholeArray(&grid.a), WholeArray(&grid.a), Int(4), Output(XfmTypeReal),
                            Output(XfmTypeReal)});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.printed.find("Invalid X array for REGRESS function"), std::string::npos) << "second array first";
  EXPECT_EQ(r.realOutputs, std::vector<double>({0.0, 0.0}));
}

TEST(XfmLag, RingPerCallSiteCarriesValuesFromCallToCall)
{
  BuiltinCaller c;
  XfmProcess* p = c.Process();
  std::vector<double> got;
  // The address tells one LAG call site from another and so selects the ring.
  p->address = 40;
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0})
    got.push_back(c.Call("LAG", {Real(v), Int(2)}).real);
  EXPECT_EQ(got, std::vector<double>({Missing, Missing, 1.0, 2.0, 3.0}));
  // A smaller lag from the same site reads the same ring.
  EXPECT_EQ(c.Call("LAG", {Real(6), Int(1)}).real, 5.0);
  // Lag 0 returns the argument itself but still stores it: the later call with 9 finds 6 two
  // places back only because 7 was stored after it.
  EXPECT_EQ(c.Call("LAG", {Real(7), Int(0)}).real, 7.0);
  CallResult over = c.Call("LAG", {Real(8), Int(3)});
  EXPECT_EQ(over.real, Missing);
  EXPECT_NE(over.printed.find("Lag index of 3 exceeds max lag which is 2"), std::string::npos);
  EXPECT_EQ(c.Call("LAG", {Real(9), Int(2)}).real, 6.0) << "the refused call stored nothing";
  // Another call site has a ring of its own.
  p->address = 80;
  EXPECT_EQ(c.Call("LAG", {Real(1), Int(1)}).real, Missing);
  EXPECT_EQ(c.Call("LAG", {Real(2), Int(1)}).real, 1.0);
  CallResult negative = c.Call("LAG", {Real(1), Int(-1)});
  EXPECT_EQ(negative.real, Missing);
  EXPECT_NE(negative.printed.find("Lag index of -1 negative"), std::string::npos);
}

TEST(XfmArrays, SizesAndResizeKeepingElements)
{
  BuiltinCaller c;
  TestArray grid(XfmTypeInteger, 2, 2, 3), names(XfmTypeString, 1, 3);
  for (int i = 0; i < 6; i++)
    grid.Ints()[i] = i + 1; // rows {1 2 3} {4 5 6}
  EXPECT_EQ(c.Call("ARRAYSIZE1", {WholeArray(&grid.a)}).integer, 2);
  EXPECT_EQ(c.Call("ARRAYSIZE2", {WholeArray(&grid.a)}).integer, 3);
  c.Call("RESIZE", {WholeArray(&grid.a), Int(3), Int(2)});
  ASSERT_EQ(grid.a.count, 6);
  // Elements keep their row and column: {1 2 3} {4 5 6} becomes {1 2} {4 5} {0 0}. A flat copy
  // would have kept all six values in order, and the count of 6 would not have shown it.
  EXPECT_EQ(std::vector<int32_t>(grid.Ints(), grid.Ints() + 6), std::vector<int32_t>({1, 2, 4, 5, 0, 0}));

  names.SetString(0, "a");
  names.SetString(1, "b");
  names.SetString(2, "c");
  c.Call("RESIZE", {WholeArray(&names.a), Int(5)});
  ASSERT_EQ(names.a.count, 5);
  EXPECT_EQ(names.StringAt(1), "b");
  EXPECT_EQ(names.StringAt(4), "");
  // Size 0 is reported and 1 is used in its place, so the first string survives.
  CallResult r = c.Call("RESIZE", {WholeArray(&names.a), Int(0)});
  EXPECT_NE(r.printed.find("RESIZE invalid value for dimension 1: 0"), std::string::npos);
  ASSERT_EQ(names.a.count, 1);
  EXPECT_EQ(names.StringAt(0), "a");

  r = c.Call("RESIZE", {WholeArray(&grid.a), Int(4)});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.printed.find("DIMSIZE only specified one size for a two dimensional array"), std::string::npos);
  EXPECT_EQ(grid.a.dim1, 3) << "nothing resized";

  BuiltinCaller d;
  TestArray line(XfmTypeReal, 1, 2);
  r = d.Call("ARRAYSIZE2", {WholeArray(&line.a)});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.printed.find("ARRAYSIZE2 function used with 1 dimensional array"), std::string::npos);
}

TEST(XfmArrays, SortGivesTheIndexOrderOfTheKeys)
{
  BuiltinCaller c;
  TestArray keys(XfmTypeReal, 1, 5), index(XfmTypeInteger, 1, 5), words(XfmTypeString, 1, 4);
  Fill(keys, {3.5, -1, 2, 10, 0});
  c.Call("SORT", {WholeArray(&keys.a), WholeArray(&index.a)});
  // index[i] is the position of the i-th smallest key, not the rank of key i: the smallest, -1,
  // sits at 1 and the next, 0, at 4.
  EXPECT_EQ(std::vector<int32_t>(index.Ints(), index.Ints() + 5), std::vector<int32_t>({1, 4, 2, 0, 3}));
  // n limits the sort to the first keys; the rest of the index is left alone.
  index.Ints()[3] = 77;
  index.Ints()[4] = 88;
  c.Call("SORT", {WholeArray(&keys.a), WholeArray(&index.a), Int(3)});
  EXPECT_EQ(std::vector<int32_t>(index.Ints(), index.Ints() + 5), std::vector<int32_t>({1, 2, 0, 77, 88}));
  // Strings compare with a-z folded to A-Z, a prefix first.
  words.SetString(0, "beta");
  words.SetString(1, "Alpha");
  words.SetString(2, "al");
  words.SetString(3, "BETA2");
  // A plain byte comparison would put the capitals first and give {1, 3, 2, 0}.
  c.Call("SORT", {WholeArray(&words.a), WholeArray(&index.a)});
  EXPECT_EQ(std::vector<int32_t>(index.Ints(), index.Ints() + 4), std::vector<int32_t>({2, 1, 0, 3}));
  // A real array as index is reported and left as it was.
  TestArray realIndex(XfmTypeReal, 1, 5);
  CallResult r = c.Call("SORT", {WholeArray(&keys.a), WholeArray(&realIndex.a)});
  EXPECT_NE(r.printed.find("Invalid index array for SORT function"), std::string::npos);
  // Element 1 would hold 4 after a sort of these keys, so a 0 there shows that nothing was
  // written.
  EXPECT_EQ(realIndex.Reals()[1], 0.0);
}
} // namespace
