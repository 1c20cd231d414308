// NIPALS components against R's prcomp on USArrests and iris, and against
// an R transcription of the iteration on a small matrix with missing cells
// (fixtures/nipals, made by make_nipals.R there).
#include "foundation/Nipals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "foundation/MatrixHelpers.h"

using namespace NEWMAT;

namespace
{

Matrix ReadFixture(const std::string& name, int rows, int cols)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/nipals/" + name);
  Matrix x(rows, cols);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c)
      if (!(in >> x(r, c)))
        ADD_FAILURE() << name << " ends before row " << r;
  return x;
}

// Columns agree up to the sign of each column.
void ExpectColumnsUpToSign(const Matrix& found, const Matrix& expected, double tolerance,
                           const char* what)
{
  ASSERT_EQ(found.Nrows(), expected.Nrows()) << what;
  ASSERT_GE(found.Ncols(), expected.Ncols()) << what;
  for (int c = 1; c <= expected.Ncols(); ++c)
  {
    double dot = 0.0;
    for (int r = 1; r <= expected.Nrows(); ++r)
      dot += found(r, c) * expected(r, c);
    const double sign = dot < 0.0 ? -1.0 : 1.0;
    for (int r = 1; r <= expected.Nrows(); ++r)
      EXPECT_NEAR(sign * found(r, c), expected(r, c), tolerance)
          << what << " row " << r << " column " << c;
  }
}

} // namespace

TEST(Nipals, BothRoutinesAgreeWithPrcompOnCompleteData)
{
  const struct
  {
    const char* name;
    int rows;
  } datasets[] = {{"usarrests", 50}, {"iris", 150}};
  typedef int (*Routine)(const Matrix&, Matrix&, Matrix&, ColumnVector&, int);
  const std::pair<const char*, Routine> routines[] = {
      {"with missing", NipalsComponentsWithMissing}, {"plain", NipalsComponents}};
  for (const auto& data : datasets)
  {
    const std::string name = data.name;
    const Matrix x = ReadFixture(name + "_data.txt", data.rows, 4);
    const Matrix loadings = ReadFixture(name + "_loadings.txt", 4, 4);
    const Matrix scores = ReadFixture(name + "_scores.txt", data.rows, 4);
    const Matrix sdev2 = ReadFixture(name + "_sdev2.txt", 4, 1);
    Matrix firstT;
    for (const auto& routine : routines)
    {
      SCOPED_TRACE(name + " " + routine.first);
      Matrix p, t;
      ColumnVector e;
      ASSERT_EQ(routine.second(x, p, t, e, 0), 4);
      ExpectColumnsUpToSign(p, loadings, 1e-4, "loadings");
      ExpectColumnsUpToSign(t, scores, 1e-4, "scores");
      for (int c = 1; c <= 4; ++c)
      {
        EXPECT_NEAR(e(c) / (data.rows - 1), sdev2(c, 1), 1e-6 * sdev2(c, 1)) << "component " << c;
        double squares = 0.0;
        for (int r = 1; r <= data.rows; ++r)
          squares += t(r, c) * t(r, c);
        EXPECT_DOUBLE_EQ(e(c), squares) << "scores are not scaled";
      }
      if (firstT.Nrows() == 0)
        firstT = t;
      else
        ExpectColumnsUpToSign(t, firstT, 1e-12, "the two routines");
    }
  }
}

TEST(Nipals, MissingCellsAgreeWithTheRTranscription)
{
  const Matrix x = ReadFixture("missing4x3_data.txt", 4, 3);
  const Matrix loadings = ReadFixture("missing4x3_loadings.txt", 3, 3);
  const Matrix scores = ReadFixture("missing4x3_scores.txt", 4, 3);
  const Matrix eigenvalues = ReadFixture("missing4x3_eigenvalues.txt", 3, 1);
  const Matrix copy = x;
  Matrix p, t;
  ColumnVector e;
  ASSERT_EQ(NipalsComponentsWithMissing(x, p, t, e, 5), 3);
  ExpectColumnsUpToSign(p, loadings, 4e-5, "loadings");
  ExpectColumnsUpToSign(t, scores, 4e-5, "scores");
  for (int c = 1; c <= 3; ++c)
    EXPECT_NEAR(e(c), eigenvalues(c, 1), 4e-5 * eigenvalues(c, 1)) << "component " << c;
  // The input is left as it was, missing cells included.
  EXPECT_EQ(x(2, 2), MatrixMissingValue);
  EXPECT_EQ(x(4, 3), MatrixMissingValue);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      EXPECT_EQ(x(r, c), copy(r, c));
}

TEST(Nipals, EdgeCases)
{
  // A zero matrix has nothing to extract.
  Matrix zero(5, 3);
  zero = 0.0;
  // A single column gives its one component: the standardised column.
  Matrix column(4, 1);
  column << 1.0 << 2.0 << 4.0 << 7.0;
  // At most as many components as rows; three centred rows span only two
  // dimensions, so the third start column is empty.
  Matrix wide(3, 5);
  wide << 1 << 2 << 0 << 5 << 1 << 3 << 1 << 4 << 2 << 2 << 0 << 5 << 2 << 1 << 7;
  const struct
  {
    const char* name;
    const Matrix& x;
    int k;
    int expected;
  } cases[] = {
      {"zero matrix", zero, 3, 0},
      {"one column", column, 1, 1},
      {"ten from three rows", wide, 10, 2},
  };
  for (const auto& one : cases)
  {
    SCOPED_TRACE(one.name);
    Matrix p, t;
    ColumnVector e;
    EXPECT_EQ(NipalsComponentsWithMissing(one.x, p, t, e, one.k), one.expected);
    EXPECT_EQ(p.Ncols(), one.expected);
    EXPECT_EQ(t.Ncols(), one.expected);
    EXPECT_EQ(e.Nrows(), one.expected);
    Matrix p2, t2;
    ColumnVector e2;
    EXPECT_EQ(NipalsComponents(one.x, p2, t2, e2, one.k), one.expected);
  }

  // One column: mean 3.5, variance 7 (hand computed), so the scores are the
  // column standardised and E = n - 1 = 3.
  Matrix p, t;
  ColumnVector e;
  ASSERT_EQ(NipalsComponents(column, p, t, e, 1), 1);
  EXPECT_NEAR(std::fabs(p(1, 1)), 1.0, 1e-15);
  const double expected[4] = {-2.5, -1.5, 0.5, 3.5};
  for (int r = 1; r <= 4; ++r)
    EXPECT_NEAR(p(1, 1) * t(r, 1), expected[r - 1] / std::sqrt(7.0), 1e-12);
  EXPECT_NEAR(e(1), 3.0, 1e-12);
}
