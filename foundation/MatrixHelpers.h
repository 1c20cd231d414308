// Matrix and vector helpers on newmat.
//
// Free functions over the newmat types that the statistical, clustering and
// neural models share: column statistics and covariances, element-wise
// arithmetic, a singular value decomposition for any shape with the
// pseudo-inverse built on it, a positive-definiteness test, constructors and
// extractors, sums of squares that skip missing values, column
// standardisation, unrolled dot products, straight-line fits, a reader of
// space-separated matrix text and one print format for a whole matrix.
//
// The functions keep no state; every result is a new newmat object or a
// number that the caller owns. Rows and columns count from 1, as in newmat;
// the "storage" of a matrix is its elements in row-major order.
//
// The helpers throw nothing of their own. Where newmat refuses an operation
// (a product of incompatible shapes, the decomposition of a matrix with
// fewer rows than columns in PseudoInverse, a non-square product in
// ProductAsScalar, an element-wise operand smaller than the first operand)
// newmat's exception, derived from NEWMAT::BaseException, reaches the
// caller; callers that tolerate a failed step catch it there.
#pragma once

#include <newmat/newmat.h>

class BitSet;

// The code of a missing value in data matrices and statistics.
const double MatrixMissingValue = -1e35;

// ---------------------------------------------------------------------------
// Column statistics. x has n rows and m columns; w holds one weight per row
// and W is its sum. The divisors n - 1, W - 1 and k - 1 are not guarded:
// callers pass at least two rows (a total weight above 1, two elements).
// ---------------------------------------------------------------------------

// Variance of each column: mean = column sum / n, divisor n - 1.
NEWMAT::RowVector ColumnVariances(const NEWMAT::Matrix& x);

// Weighted variance of each column: mean = sum w*x / W, divisor W - 1.
NEWMAT::RowVector WeightedColumnVariances(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& w);

// m x m covariance matrix of the columns (divisor n - 1), both triangles.
NEWMAT::Matrix ColumnCovariances(const NEWMAT::Matrix& x);

// m x m weighted covariance matrix with weighted means (divisor W - 1).
NEWMAT::Matrix WeightedColumnCovariances(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& w);

// Mean of the elements first..last of v; first <= 0 means 1, last <= 0 means
// the last element. A range reaching beyond v is cut at its end.
double VectorRangeMean(const NEWMAT::RowVector& v, int first, int last);

// Mean and standard deviation (divisor k - 1) of the elements first..last,
// with the range rules of VectorRangeMean.
void VectorRangeMeanStdDev(const NEWMAT::RowVector& v, double& mean, double& sd, int first,
                           int last);

// ---------------------------------------------------------------------------
// Decompositions and tests.
// ---------------------------------------------------------------------------

// a = u * d * v' for a matrix of any shape, singular values in descending
// order. A matrix with fewer rows than columns is decomposed through its
// transpose with the places of u and v (and of withU and withV) exchanged,
// so u is rows x min(rows, cols) and v is cols x min(rows, cols) either way.
// A factor that is not asked for is left as newmat leaves its work space.
void ComputeSvd(const NEWMAT::Matrix& a, NEWMAT::DiagonalMatrix& d, NEWMAT::Matrix& u,
                NEWMAT::Matrix& v, bool withU, bool withV);

// Moore-Penrose pseudo-inverse v * d+ * u' (columns x rows) from the
// decomposition of a itself; a singular value of magnitude 1e-9 or less
// counts as zero. newmat refuses a matrix with fewer rows than columns.
NEWMAT::Matrix PseudoInverse(const NEWMAT::Matrix& a);

// True when every eigenvalue of s is above zero.
bool IsPositiveDefinite(const NEWMAT::SymmetricMatrix& s);

// ---------------------------------------------------------------------------
// Element-wise arithmetic. The result has the shape of the first operand;
// element (i, j) of the second operand is taken by the second operand's own
// column count, so it must have at least as many rows and columns.
// ---------------------------------------------------------------------------

// x to the power p; a whole p >= 0 multiplies p copies of x onto 1 (so p = 2
// gives exactly x*x and p = 0 gives 1), any other p uses pow().
NEWMAT::Matrix ElementwisePower(const NEWMAT::Matrix& x, double p);
NEWMAT::Matrix ElementwiseSqrt(const NEWMAT::Matrix& x);
NEWMAT::Matrix ElementwiseProduct(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b);
NEWMAT::Matrix ElementwiseQuotient(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b);
NEWMAT::Matrix ElementwiseReciprocal(const NEWMAT::Matrix& a);
NEWMAT::ColumnVector VectorElementwiseProduct(const NEWMAT::ColumnVector& a,
                                              const NEWMAT::ColumnVector& b);
NEWMAT::ColumnVector VectorElementwiseQuotient(const NEWMAT::ColumnVector& a,
                                               const NEWMAT::ColumnVector& b);

// ---------------------------------------------------------------------------
// Constructors and extractors.
// ---------------------------------------------------------------------------

NEWMAT::Matrix MakeIdentityMatrix(int n);
NEWMAT::Matrix MakeFilledMatrix(int rows, int cols, double value);

// n x n matrix (n = rows of x) of zeros with x's diagonal on its diagonal.
NEWMAT::Matrix ExtractDiagonal(const NEWMAT::Matrix& x);

// n x 1 matrix holding x's diagonal (n = rows of x; zero where x has no
// diagonal element because it has fewer columns).
NEWMAT::Matrix DiagonalAsColumn(const NEWMAT::Matrix& x);

// n x 1 matrix (n = rows of a) holding the diagonal of a * b, computed
// without forming the rest of the product. b must have at least n columns.
NEWMAT::Matrix DiagonalOfProduct(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b);

// rows x 1 matrix of row sums; 1 x cols matrix of column sums.
NEWMAT::Matrix RowSums(const NEWMAT::Matrix& x);
NEWMAT::Matrix ColumnSums(const NEWMAT::Matrix& x);

// rows x count matrix whose every column is x's first column.
NEWMAT::Matrix RepeatFirstColumn(const NEWMAT::Matrix& x, int count);

// The evaluated product a * b.
NEWMAT::Matrix MultiplyMatrices(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b);

// Trace of a * b, of which only the diagonal is computed; for a row vector
// times a column vector this is their product as a number. newmat refuses a
// product that is not square.
double ProductAsScalar(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b);

// ---------------------------------------------------------------------------
// Sums of squares, norms and standardisation. "Skip missing" means that an
// element equal to MatrixMissingValue takes no part in a sum.
// ---------------------------------------------------------------------------

double SumSquares(const NEWMAT::ColumnVector& v);
double SumSquaresSkipMissing(const NEWMAT::ColumnVector& v);

// Sum over the rows of x(r, j) squared.
double ColumnSumSquares(NEWMAT::Matrix x, int j);

// Square root of the sum over the rows of x(r, j) squared, skip missing.
double ColumnNormSkipMissing(const NEWMAT::Matrix& x, int j);

// Centres each column on the mean of its non-missing elements and divides by
// their standard deviation (divisor k - 1); a column with fewer than three
// non-missing elements or with variance 0 is only centred. Missing elements
// stay as they are.
void StandardizeColumns(NEWMAT::Matrix& x);

// ---------------------------------------------------------------------------
// Dot products. The vector forms run DotProduct over the storages of their
// operands; a negative length means the default named below. The length is
// cut to the shorter storage so that nothing is read beyond either operand.
// ---------------------------------------------------------------------------

// Sum of a[i] * b[i] for i < n, accumulated in element order.
double DotProduct(const double* a, const double* b, int n);

// Sum of a[i] * b[i] for i < n in four running parts (i mod 4) added as
// (p0 + p1) + (p2 + p3): a fixed order, whatever thread calls it, that the
// compiler can keep in vector lanes.
double DotProductFourLanes(const double* a, const double* b, int n);

// Default length: the column count of a. b may be any vector or matrix.
double DotProductRowVector(const NEWMAT::RowVector& a, const NEWMAT::Matrix& b, int n = -1);

// Default length: the row count of a.
double DotProductColumnVector(const NEWMAT::ColumnVector& a, const NEWMAT::ColumnVector& b,
                              int n = -1);

// Default length: the row count of a; b's storage is read row by row.
double DotProductColumnVectorMatrix(const NEWMAT::ColumnVector& a, const NEWMAT::Matrix& b,
                                    int n = -1);

// ---------------------------------------------------------------------------
// Straight-line least-squares fits y = a + b*x. Each returns false and sets
// a = b = 0 when the line cannot be fitted (fewer than two points, or all x
// equal).
// ---------------------------------------------------------------------------

// Elements first..last of x and y; first < 1 means 1, last < 1 means the
// column count of x. A range reaching beyond either vector is cut at its end.
bool FitLineRange(const NEWMAT::RowVector& x, const NEWMAT::Matrix& y, double& a, double& b,
                  int first, int last);

// The first n points.
bool FitLine(const double* x, const double* y, int n, double& a, double& b);

// The rows of the set, in increasing order; a row whose x or y is missing is
// skipped. x and y are indexed by row number.
bool FitLineRows(const double* x, const double* y, const BitSet& rows, double& a, double& b);

// ---------------------------------------------------------------------------
// Text and print helpers.
// ---------------------------------------------------------------------------

// Fills x, in its existing shape, from a text file of space-separated
// numbers, one matrix row per line of at most 100000 bytes (atof rules; a
// line with fewer values gives 0 for the rest of the row; values beyond the
// column count and the rest of a longer line are ignored). Returns the
// result of closing the file, 0 on success; ReadMatrixTextOpenFailed when the
// file cannot be opened (x unchanged); ReadMatrixTextTooFewLines when the
// file ends before the last row (the rows without a line become 0).
const int ReadMatrixTextOpenFailed = -2;
const int ReadMatrixTextTooFewLines = -3;
int ReadMatrixText(const char* path, NEWMAT::Matrix& x);

// Writes into format (NUMBER_FORMAT_SIZE bytes, foundation/NumberFormat.h)
// one printf format for all elements of x, through ChooseCommonNumberFormat
// with the elements in row-major order and no centring; returns the column
// width the format produces.
int ChooseMatrixNumberFormat(const NEWMAT::Matrix& x, char* format, int digits, bool fixedWidth,
                             int width);

// Does nothing: a debugging hook that callers may call freely.
void WriteMatrixDebugFile(const char* path, const NEWMAT::Matrix& x, const char* title, int flag);

// ---------------------------------------------------------------------------
// newmat on worker threads.
//
// newmat keeps the trace of its exceptions (Tracer::last, a list of stack
// objects) and their message text in process globals, and most of its
// operations write the trace whether they throw or not: products, sums,
// ReSize of vectors, Row/Column/SubMatrix, the decompositions. Two threads
// inside newmat at once leave the trace pointing at a dead stack frame, and
// the next exception (on any thread, later) walks it: a crash or an endless
// loop. Code that may run on a worker thread (a loop body, a pool item)
// therefore holds a NewmatSection over every stretch of newmat calls,
// including the ReSize of a vector and the destruction of the temporaries,
// and refuses a problem newmat would throw on (a rank-deficient design)
// before it calls newmat. The calling thread of a parallel loop takes part
// in the loop, so the section is taken on every participant alike. Element
// access (operator(), Store(), Nrows(), Ncols()) writes nothing shared and
// needs no section.
// ---------------------------------------------------------------------------
class NewmatSection
{
public:
  NewmatSection();
  ~NewmatSection();
  // True while the calling thread is inside a section: a thread it waits
  // for could not enter one.
  static bool HeldByThisThread();
  NewmatSection(const NewmatSection&) = delete;
  NewmatSection& operator=(const NewmatSection&) = delete;
};
