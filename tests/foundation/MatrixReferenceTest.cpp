// Matrix helpers compared with figures computed in R (see
// fixtures/matrix_reference.NOTE.md), plus the decomposition edge cases.
#include "foundation/MatrixHelpers.h"

#include "platform/MessagePump.h"

#include "tests/foundation/NamedMatrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace NEWMAT;

namespace
{
// An absolute limit, not a relative one: figures much larger than 1 get no extra room for
// rounding.
const double Tolerance = 1e-10;

// The named matrices of fixtures/matrix_reference.txt.
class ReferenceFigures : public NamedMatrices
{
public:
  ReferenceFigures() : NamedMatrices(std::string(KAVEX_FIXTURES) + "/matrix_reference.txt") {}
};

const ReferenceFigures& Reference()
{
  // Constructed on the first call and shared by every later one. It is const, so a test that
  // changes a matrix has to work on its own copy.
  static const ReferenceFigures figures;
  return figures;
}

void ExpectNear(const Matrix& actual, const Matrix& expected, double tolerance,
                const char* what)
{
  // The shapes must agree before the loop, or expected(i, j) could be read outside its range. An
  // ASSERT leaves only this helper; the calling test carries on after the failure.
  ASSERT_EQ(actual.Nrows(), expected.Nrows()) << what;
  ASSERT_EQ(actual.Ncols(), expected.Ncols()) << what;
  for (int i = 1; i <= actual.Nrows(); ++i)
    for (int j = 1; j <= actual.Ncols(); ++j)
      EXPECT_NEAR(actual(i, j), expected(i, j), tolerance) << what << " (" << i << ", " << j << ")";
}

// Compares singular vectors column by column, allowing each pair of u and v
// columns to be flipped in sign together.
void ExpectSingularVectors(const Matrix& u, const Matrix& v, const Matrix& uRef,
                           const Matrix& vRef)
{
  ASSERT_EQ(u.Ncols(), uRef.Ncols());
  for (int k = 1; k <= u.Ncols(); ++k)
  {
    // The decomposition fixes a pair of vectors only up to a common sign, since flipping both
    // leaves u d v' unchanged. For unit vectors the dot product is near 1 or -1: with u = (0.6,
    // 0.8) and uRef = (-0.6, -0.8) it is -1, so both columns are negated. The sign found from u is
    // used for v too, so a flip of v alone still fails.
    const double dot = (u.Column(k).t() * uRef.Column(k)).AsScalar();
    const double sign = dot < 0 ? -1.0 : 1.0;
    Matrix uk = u.Column(k) * sign;
    Matrix vk = v.Column(k) * sign;
    ExpectNear(uk, uRef.Column(k), Tolerance, "u column");
    ExpectNear(vk, vRef.Column(k), Tolerance, "v column");
  }
}
} // namespace

TEST(MatrixReference, SvdOfTallAndWideMatchesR)
{
  for (const char* name : {"tall", "wide"})
  {
    SCOPED_TRACE(name);
    const Matrix& a = Reference().Get(name);
    const std::string prefix = std::string(name) + "_svd_";
    DiagonalMatrix d;
    Matrix u, v;
    ComputeSvd(a, d, u, v, true, true);
    // The reduced form is expected: k is the smaller dimension, so a 5 x 3 input has to give a 5 x
    // 3 u, three singular values and a 3 x 3 v. The ASSERT that follows protects the loop that
    // reads d(1) to d(k).
    const int k = a.Nrows() < a.Ncols() ? a.Nrows() : a.Ncols();
    ASSERT_EQ(d.Nrows(), k);
    EXPECT_EQ(u.Nrows(), a.Nrows());
    EXPECT_EQ(u.Ncols(), k);
    EXPECT_EQ(v.Nrows(), a.Ncols());
    EXPECT_EQ(v.Ncols(), k);
    const Matrix& dRef = Reference().Get(prefix + "d");
    for (int i = 1; i <= k; ++i)
      EXPECT_NEAR(d(i), dRef(1, i), Tolerance) << "singular value " << i;
    ExpectSingularVectors(u, v, Reference().Get(prefix + "u"), Reference().Get(prefix + "v"));
    // No sign correction is needed here, because a flip shared by a u and a v column cancels in
    // the product.
    ExpectNear(u * d * v.t(), a, Tolerance, "u d v' reproduces a");

    // Without the vectors the singular values are the same.
    DiagonalMatrix dOnly;
    Matrix uUnused, vUnused;
    ComputeSvd(a, dOnly, uUnused, vUnused, false, false);
    // Both diagonal matrices are converted to full ones for this comparison, so zeros off the
    // diagonal are compared as well.
    ExpectNear(dOnly, d, Tolerance, "values alone");
  }
}

TEST(MatrixReference, PseudoInverseMatchesGinv)
{
  ExpectNear(PseudoInverse(Reference().Get("tall")), Reference().Get("tall_ginv"), Tolerance,
             "full rank");
  // The third column is the sum of the first two: its tiny singular value
  // must count as zero, as ginv's tolerance makes it.
  ExpectNear(PseudoInverse(Reference().Get("rankdef")), Reference().Get("rankdef_ginv"), 1e-9,
             "rank deficient");
}

TEST(MatrixReference, PseudoInverseZeroLimitAndShapes)
{
  Matrix zero(3, 2);
  zero = 0.0;
  Matrix inverse = PseudoInverse(zero);
  // The inverse has the transposed shape even when every singular value is dropped and the result
  // is all zeros.
  ASSERT_EQ(inverse.Nrows(), 2);
  ASSERT_EQ(inverse.Ncols(), 3);
  EXPECT_EQ(inverse.MaximumAbsoluteValue(), 0.0);

  // The one singular value of a 1 x 1 matrix is its absolute value, so these two cases bracket the
  // limit: 1e-9 still counts as zero and gives 0, while 2e-9 is inverted to 5e8. The tolerance of
  // 1e-3 on 5e8 is a relative error of 2e-12.
  Matrix atLimit(1, 1);
  atLimit = 1e-9;
  EXPECT_EQ(PseudoInverse(atLimit)(1, 1), 0.0);
  Matrix aboveLimit(1, 1);
  aboveLimit = 2e-9;
  EXPECT_NEAR(PseudoInverse(aboveLimit)(1, 1), 5e8, 1e-3);

  // Only the decomposition of the matrix itself is used, so newmat's rule of
  // at least as many rows as columns reaches the caller.
  EXPECT_THROW(PseudoInverse(Reference().Get("wide")), BaseException);
}

TEST(MatrixReference, CovariancesMatchR)
{
  const Matrix& x = Reference().Get("cov_x");
  ColumnVector w = Reference().Get("cov_w");
  ExpectNear(ColumnCovariances(x), Reference().Get("cov_plain"), Tolerance, "covariances");
  ExpectNear(ColumnVariances(x), Reference().Get("var_plain"), Tolerance, "variances");
  ExpectNear(WeightedColumnCovariances(x, w), Reference().Get("cov_weighted"), Tolerance,
             "weighted covariances");
  ExpectNear(WeightedColumnVariances(x, w), Reference().Get("var_weighted"), Tolerance,
             "weighted variances");

  // Unit weights give the plain figures.
  ColumnVector ones(x.Nrows());
  ones = 1.0;
  ExpectNear(WeightedColumnCovariances(x, ones), Reference().Get("cov_plain"), Tolerance,
             "unit weights");

  // There must be one weight per row; a vector one short has to be refused by both functions.
  ColumnVector shortWeights(x.Nrows() - 1);
  shortWeights = 1.0;
  EXPECT_THROW(WeightedColumnCovariances(x, shortWeights), BaseException);
  EXPECT_THROW(WeightedColumnVariances(x, shortWeights), BaseException);
}

TEST(MatrixReference, StandardizeColumnsMatchesScale)
{
  // A copy is needed, because StandardizeColumns changes its argument in place.
  Matrix x = Reference().Get("cov_x");
  StandardizeColumns(x);
  ExpectNear(x, Reference().Get("cov_scaled"), Tolerance, "standardised");
}

TEST(MatrixReference, LineFitsMatchLm)
{
  RowVector x = Reference().Get("fit_x");
  RowVector y = Reference().Get("fit_y");
  // Each fit is stored as a row with the intercept a first and the slope b second.
  const Matrix& all = Reference().Get("fit_all");
  const Matrix& part = Reference().Get("fit_3_7");
  double a, b;

  // Plain pointers carry no length, so fit_x and fit_y must hold at least the 8 points named here.
  ASSERT_TRUE(FitLine(x.Store(), y.Store(), 8, a, b));
  EXPECT_NEAR(a, all(1, 1), Tolerance);
  EXPECT_NEAR(b, all(1, 2), Tolerance);

  // Bounds 0 and 0 select the whole vectors, so the result must equal the fit of all 8 points.
  ASSERT_TRUE(FitLineRange(x, y, a, b, 0, 0));
  EXPECT_NEAR(a, all(1, 1), Tolerance);
  EXPECT_NEAR(b, all(1, 2), Tolerance);

  // Positions count from 1 and both ends are included: 3 to 7 fits five points.
  ASSERT_TRUE(FitLineRange(x, y, a, b, 3, 7));
  EXPECT_NEAR(a, part(1, 1), Tolerance);
  EXPECT_NEAR(b, part(1, 2), Tolerance);

  // A column vector serves as y as well.
  ColumnVector yColumn = y.t();
  ASSERT_TRUE(FitLineRange(x, yColumn, a, b, 3, 7));
  EXPECT_NEAR(b, part(1, 2), Tolerance);
}

TEST(MatrixReference, ProductsMatchR)
{
  const Matrix& a = Reference().Get("prod_a");
  const Matrix& b = Reference().Get("prod_b");
  // The operand order matters: this takes the trace of a * b, while the next check takes the
  // diagonal of b * a, which can differ in size.
  EXPECT_NEAR(ProductAsScalar(a, b), Reference().Get("prod_trace")(1, 1), Tolerance);
  ExpectNear(DiagonalOfProduct(b, a), Reference().Get("prod_diag"), Tolerance,
             "diagonal of product");
  // A tolerance of 0 demands identical doubles, so a change in MultiplyMatrices that rounds
  // differently from newmat's own product fails here.
  ExpectNear(MultiplyMatrices(a, b), Matrix(a * b), 0.0, "product");
}

TEST(MatrixDecomposition, PositiveDefiniteness)
{
  struct Case
  {
    double a11, a21, a22; // lower triangle of a 2 x 2 symmetric matrix
    bool positive;        // expected result
  };
  const Case cases[] = {
      {2, 1, 2, true},   // eigenvalues 1 and 3
      {1, 0, 0, false},  // a zero eigenvalue
      {1, 2, 1, false},  // a negative eigenvalue
      {-1, 0, -2, false} // negative definite
  };
  for (const Case& c : cases)
  {
    SymmetricMatrix s(2);
    // newmat takes the values row by row through the lower triangle, hence a11, a21, a22. The
    // third case, 1, 2, 1, has eigenvalues 3 and -1, so positive diagonal elements alone do not
    // make it pass.
    s << c.a11 << c.a21 << c.a22;
    EXPECT_EQ(IsPositiveDefinite(s), c.positive) << c.a11 << " " << c.a21 << " " << c.a22;
  }
}

namespace
{
int MatrixPumpCalls = 0;
int CountMatrixPump()
{
  ++MatrixPumpCalls;
  return 1;
}
} // namespace

TEST(MatrixDecomposition, LongOperationsPumpMessages)
{
  MatrixPumpCalls = 0;
  // The hook stays set until it is replaced, so it is cleared below; otherwise later tests would
  // go on calling the counter.
  SetMatrixPumpThread(CountMatrixPump);
  DiagonalMatrix d;
  Matrix u, v;
  ComputeSvd(Reference().Get("tall"), d, u, v, true, true);
  // Saving the count here separates the calls made by the decomposition from those made by the
  // covariances. Only at least one call from each is required, not an exact number.
  const int afterSvd = MatrixPumpCalls;
  ColumnCovariances(Reference().Get("cov_x"));
  const int afterCovariances = MatrixPumpCalls;
  SetMatrixPumpThread(nullptr);
  EXPECT_GT(afterSvd, 0);
  EXPECT_GT(afterCovariances, afterSvd);
}
