// Element-wise arithmetic, extractors, sums, dot products, range means,
// line-fit edge cases, standardisation with missing values and matrix text.
#include "foundation/MatrixHelpers.h"

#include "foundation/BitSet.h"
#include "foundation/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace NEWMAT;

namespace
{
const double Missing = MatrixMissingValue;

Matrix Rows(int rows, int cols, std::initializer_list<double> values)
{
  Matrix m(rows, cols);
  int k = 0;
  for (double value : values)
    m.Store()[k++] = value;
  return m;
}

void ExpectEqual(const Matrix& actual, const Matrix& expected, const char* what)
{
  ASSERT_EQ(actual.Nrows(), expected.Nrows()) << what;
  ASSERT_EQ(actual.Ncols(), expected.Ncols()) << what;
  for (int i = 0; i < actual.Storage(); ++i)
    EXPECT_DOUBLE_EQ(actual.Store()[i], expected.Store()[i]) << what << " element " << i;
}
} // namespace

TEST(MatrixElementwise, Power)
{
  const Matrix x = Rows(2, 2, {4.0, -2.0, 0.25, 9.0});
  ExpectEqual(ElementwisePower(x, 0.0), MakeFilledMatrix(2, 2, 1.0), "p = 0");
  ExpectEqual(ElementwisePower(x, 3.0), Rows(2, 2, {64.0, -8.0, 0.015625, 729.0}), "p = 3");
  ExpectEqual(ElementwisePower(x, -1.0), Rows(2, 2, {0.25, -0.5, 4.0, 1.0 / 9.0}), "p = -1");
  const Matrix positive = Rows(1, 3, {4.0, 0.25, 9.0});
  ExpectEqual(ElementwisePower(positive, 0.5), ElementwiseSqrt(positive), "p = 0.5");
  // A whole power multiplies: x*x exactly, whatever pow() would round to.
  const double v = 1.0000001;
  EXPECT_EQ(ElementwisePower(Rows(1, 1, {v}), 2.0)(1, 1), v * v);
  EXPECT_TRUE(std::isnan(ElementwisePower(Rows(1, 1, {-2.0}), 2.5)(1, 1)));
}

TEST(MatrixElementwise, BinaryOperandsIndexedByOwnShape)
{
  const Matrix a = Rows(2, 2, {1.0, 2.0, 3.0, 4.0});
  // b has an extra column: element (i, j) of b is taken by b's own width.
  const Matrix b = Rows(2, 3, {2.0, 4.0, 99.0, 6.0, 8.0, 99.0});
  ExpectEqual(ElementwiseProduct(a, b), Rows(2, 2, {2.0, 8.0, 18.0, 32.0}), "product");
  ExpectEqual(ElementwiseQuotient(a, b), Rows(2, 2, {0.5, 0.5, 0.5, 0.5}), "quotient");
  ExpectEqual(ElementwiseReciprocal(a), Rows(2, 2, {1.0, 0.5, 1.0 / 3.0, 0.25}), "reciprocal");

  // A second operand smaller than the first is refused by newmat.
  EXPECT_THROW(ElementwiseProduct(b, a), BaseException);
  EXPECT_THROW(ElementwiseQuotient(a, Rows(1, 2, {1.0, 1.0})), BaseException);

  ColumnVector u(3), w(4);
  u << 1.0 << 2.0 << 3.0;
  w << 2.0 << 4.0 << 6.0 << 8.0;
  ExpectEqual(VectorElementwiseProduct(u, w), Rows(3, 1, {2.0, 8.0, 18.0}), "vector product");
  ExpectEqual(VectorElementwiseQuotient(u, w), Rows(3, 1, {0.5, 0.5, 0.5}), "vector quotient");
  EXPECT_THROW(VectorElementwiseProduct(w, u), BaseException);
}

TEST(MatrixExtractors, ConstructorsAndExtractors)
{
  ExpectEqual(MakeIdentityMatrix(3), Rows(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), "identity");
  ExpectEqual(MakeFilledMatrix(2, 3, 7.5), Rows(2, 3, {7.5, 7.5, 7.5, 7.5, 7.5, 7.5}), "filled");

  const Matrix square = Rows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  ExpectEqual(ExtractDiagonal(square), Rows(3, 3, {1, 0, 0, 0, 5, 0, 0, 0, 9}), "diagonal");
  ExpectEqual(DiagonalAsColumn(square), Rows(3, 1, {1, 5, 9}), "diagonal column");
  // A tall matrix has fewer diagonal elements than rows; the rest stay 0.
  const Matrix tall = Rows(3, 2, {1, 2, 3, 4, 5, 6});
  ExpectEqual(ExtractDiagonal(tall), Rows(3, 3, {1, 0, 0, 0, 4, 0, 0, 0, 0}), "tall diagonal");
  ExpectEqual(DiagonalAsColumn(tall), Rows(3, 1, {1, 4, 0}), "tall diagonal column");

  ExpectEqual(RowSums(tall), Rows(3, 1, {3, 7, 11}), "row sums");
  ExpectEqual(ColumnSums(tall), Rows(1, 2, {9, 12}), "column sums");
  ExpectEqual(ColumnSums(Rows(1, 3, {4, 5, 6})), Rows(1, 3, {4, 5, 6}), "one-row column sums");
  ExpectEqual(RepeatFirstColumn(tall, 3), Rows(3, 3, {1, 1, 1, 3, 3, 3, 5, 5, 5}), "repeat");
}

TEST(MatrixProducts, ScalarProductAndRefusedShapes)
{
  RowVector r(3);
  r << 1.0 << 2.0 << 3.0;
  ColumnVector c(3);
  c << 4.0 << 5.0 << 6.0;
  EXPECT_EQ(ProductAsScalar(r, c), 32.0);
  const Matrix a = Rows(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix s = MakeFilledMatrix(3, 3, 1.0);
  EXPECT_THROW(ProductAsScalar(a, s), BaseException); // 2 x 3 product: not square
  EXPECT_THROW(ProductAsScalar(a, a), BaseException); // shapes do not chain
  EXPECT_THROW(DiagonalOfProduct(a, a), BaseException);
  EXPECT_THROW(MultiplyMatrices(a, a), BaseException);
}

TEST(MatrixSums, SumsOfSquaresSkipMissing)
{
  ColumnVector v(4);
  v << 1.0 << Missing << 2.0 << 3.0;
  ColumnVector plain(3);
  plain << 1.0 << 2.0 << 3.0;
  EXPECT_EQ(SumSquares(plain), 14.0);
  EXPECT_EQ(SumSquaresSkipMissing(v), 14.0);
  EXPECT_GT(SumSquares(v), 1e69); // the plain sum does not skip

  const Matrix x = Rows(3, 2, {1.0, 3.0, Missing, 4.0, 2.0, 0.0});
  EXPECT_EQ(ColumnSumSquares(x, 2), 25.0);
  EXPECT_EQ(ColumnNormSkipMissing(x, 1), std::sqrt(5.0));
  EXPECT_THROW(ColumnSumSquares(x, 3), BaseException);
  EXPECT_THROW(ColumnNormSkipMissing(x, 0), BaseException);
}

TEST(MatrixSums, StandardizeColumnsWithMissingValues)
{
  Matrix x = Rows(4, 4, {1.0,     Missing, 5.0, Missing, //
                         2.0,     10.0,    5.0, Missing, //
                         3.0,     Missing, 5.0, Missing, //
                         Missing, 14.0,    5.0, Missing});
  StandardizeColumns(x);
  // Column 1: three values, mean 2, sd 1.
  ExpectEqual(x.Column(1), Rows(4, 1, {-1.0, 0.0, 1.0, Missing}), "three values");
  // Column 2: two values are centred on 12 but not scaled.
  ExpectEqual(x.Column(2), Rows(4, 1, {Missing, -2.0, Missing, 2.0}), "two values");
  // Column 3: zero variance is only centred; column 4 has nothing to change.
  ExpectEqual(x.Column(3), Rows(4, 1, {0.0, 0.0, 0.0, 0.0}), "constant");
  ExpectEqual(x.Column(4), Rows(4, 1, {Missing, Missing, Missing, Missing}), "all missing");
}

TEST(MatrixSums, RangeMeans)
{
  RowVector v(5);
  v << 1.0 << 2.0 << 3.0 << 4.0 << 10.0;
  EXPECT_DOUBLE_EQ(VectorRangeMean(v, 0, 0), 4.0);
  EXPECT_DOUBLE_EQ(VectorRangeMean(v, 2, 4), 3.0);
  EXPECT_DOUBLE_EQ(VectorRangeMean(v, 4, 99), 7.0); // cut at the end
  double mean = 0.0, sd = 0.0;
  VectorRangeMeanStdDev(v, mean, sd, 1, 3);
  EXPECT_DOUBLE_EQ(mean, 2.0);
  EXPECT_DOUBLE_EQ(sd, 1.0);
  VectorRangeMeanStdDev(v, mean, sd, -1, -1);
  EXPECT_DOUBLE_EQ(mean, 4.0);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(50.0 / 4.0));
}

TEST(MatrixFits, LinesThatCannotBeFitted)
{
  RowVector x(3), y(3), flat(3);
  x << 1.0 << 2.0 << 3.0;
  y << 3.0 << 5.0 << 7.0;
  flat << 2.0 << 2.0 << 2.0;
  double a = -1.0, b = -1.0;
  ASSERT_TRUE(FitLineRange(x, y, a, b, 1, 3));
  EXPECT_DOUBLE_EQ(a, 1.0);
  EXPECT_DOUBLE_EQ(b, 2.0);

  a = b = -1.0;
  EXPECT_FALSE(FitLineRange(x, y, a, b, 2, 2)); // one point
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  a = b = -1.0;
  EXPECT_FALSE(FitLineRange(flat, y, a, b, 0, 0)); // all x equal
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  a = b = -1.0;
  EXPECT_FALSE(FitLine(x.Store(), y.Store(), 1, a, b));
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_FALSE(FitLine(x.Store(), y.Store(), 0, a, b));
  // A range beyond the vectors is cut at their end.
  ASSERT_TRUE(FitLineRange(x, y, a, b, 1, 50));
  EXPECT_DOUBLE_EQ(b, 2.0);
}

TEST(MatrixFits, RowsOfASetSkippingMissing)
{
  // Rows 1, 3, 4 and 6 are in the set; row 4 has a missing y and is skipped,
  // row 0 (not in the set) would spoil the line.
  const double x[] = {9.0, 1.0, 50.0, 2.0, 3.0, Missing, 3.0};
  const double y[] = {-40.0, 3.0, 0.0, 5.0, Missing, 1.0, 7.0};
  BitSet rows;
  rows.Resize(7);
  for (int row : {1, 3, 4, 6})
    rows.SetBitGrowing(row, 0);
  double a = -1.0, b = -1.0;
  ASSERT_TRUE(FitLineRows(x, y, rows, a, b));
  EXPECT_DOUBLE_EQ(a, 1.0);
  EXPECT_DOUBLE_EQ(b, 2.0);

  // One usable row is not enough.
  BitSet single;
  single.Resize(7);
  single.SetBitGrowing(3, 0);
  single.SetBitGrowing(4, 0);
  EXPECT_FALSE(FitLineRows(x, y, single, a, b));
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
}

TEST(MatrixDotProducts, BlocksAndVectorForms)
{
  // Whole numbers keep every partial sum exact, so each block size shows up
  // as a wrong total if its products were skipped or doubled.
  double a[100], b[100];
  for (int i = 0; i < 100; ++i)
  {
    a[i] = i + 1;
    b[i] = (i % 7) - 3;
  }
  for (int n : {0, 1, 3, 4, 5, 7, 8, 12, 15, 16, 28, 31, 32, 33, 60, 63, 64, 65, 100})
  {
    double expected = 0.0;
    for (int i = 0; i < n; ++i)
      expected += a[i] * b[i];
    EXPECT_EQ(DotProduct(a, b, n), expected) << "n = " << n;
  }

  RowVector r(5);
  r << 1.0 << 2.0 << 3.0 << 4.0 << 5.0;
  ColumnVector c(5);
  c << 1.0 << 1.0 << 1.0 << 1.0 << 1.0;
  ColumnVector shortColumn(3);
  shortColumn << 2.0 << 2.0 << 2.0;
  const Matrix m = Rows(2, 2, {1.0, 1.0, 1.0, 1.0});
  EXPECT_EQ(DotProductRowVector(r, c), 15.0);
  EXPECT_EQ(DotProductRowVector(r, c, 2), 3.0);
  EXPECT_EQ(DotProductRowVector(r, shortColumn), 12.0); // cut to the shorter storage
  EXPECT_EQ(DotProductColumnVector(c, c), 5.0);
  EXPECT_EQ(DotProductColumnVector(c, shortColumn, -1), 6.0);
  EXPECT_EQ(DotProductColumnVectorMatrix(c, m), 4.0);
  EXPECT_EQ(DotProductColumnVectorMatrix(c, m, 3), 3.0);
}

namespace
{
// A private temporary file holding text; removed when the object goes.
class TextFile
{
public:
  explicit TextFile(const std::string& text)
  {
    char name[] = "/tmp/kavex-matrix-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0)
    {
      EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
      close(fd);
    }
  }
  ~TextFile() { unlink(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

private:
  std::string path_; // the file's path
};
} // namespace

TEST(MatrixText, ReadsSpaceSeparatedRows)
{
  TextFile file("  1.5 2  3\n4\n7 8 9 10 11\n-1e2 x 5\r\n");
  Matrix x(4, 3);
  x = -9.0;
  EXPECT_EQ(ReadMatrixText(file.Path(), x), 0);
  ExpectEqual(x, Rows(4, 3, {1.5, 2, 3, 4, 0, 0, 7, 8, 9, -100, 0, 5}), "read");
}

TEST(MatrixText, FailuresAndLongLines)
{
  Matrix x(2, 2);
  x = -9.0;
  EXPECT_EQ(ReadMatrixText("/nonexistent/kavex/matrix.txt", x), ReadMatrixTextOpenFailed);
  ExpectEqual(x, MakeFilledMatrix(2, 2, -9.0), "unchanged after a failed open");

  TextFile shortFile("1 2\n");
  EXPECT_EQ(ReadMatrixText(shortFile.Path(), x), ReadMatrixTextTooFewLines);
  ExpectEqual(x, Rows(2, 2, {1, 2, 0, 0}), "rows without a line");

  // The rest of an over-long line is skipped; the next row comes from the
  // next line.
  std::string longLine = "5 6";
  longLine.append(200000, ' ');
  longLine += "77\n8 9\n";
  TextFile longFile(longLine);
  EXPECT_EQ(ReadMatrixText(longFile.Path(), x), 0);
  ExpectEqual(x, Rows(2, 2, {5, 6, 8, 9}), "long line");
}

TEST(MatrixText, OneNumberFormatForAllElements)
{
  char format[NUMBER_FORMAT_SIZE];
  EXPECT_EQ(ChooseMatrixNumberFormat(Rows(1, 3, {1.5, 22.25, -3.0}), format, 8, true, 12), 6);
  EXPECT_STREQ(format, "%6.2lf");

  // Every element takes part, whatever its row: the widest integer part
  // sits in the second row, the most decimals in the first.
  const Matrix x = Rows(2, 2, {0.125, 1.0, -2.0, 12345.5});
  EXPECT_EQ(ChooseMatrixNumberFormat(x, format, 9, true, 13), 10);
  EXPECT_STREQ(format, "%10.3lf");
  EXPECT_EQ(ChooseMatrixNumberFormat(x.Row(1), format, 9, true, 13), 5);
  EXPECT_STREQ(format, "%5.3lf");
}
