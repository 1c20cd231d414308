// Small dense kernels and machine constants of the adaptive least-squares
// solver.
//
// Vectors are plain double arrays indexed from 0. Triangular and symmetric
// matrices are packed lower triangles stored by rows: element (i, j) with
// j <= i (both from 0) sits at i (i + 1) / 2 + j. Only DotProduct and
// ScaledNorm guard against underflow and overflow; the others are plain
// arithmetic. All are free of state, so fits on many threads share them.
#pragma once

namespace WESKOlib
{
// k = 1 smallest normal number, 2 underflow guard SQTETA, 3 unit roundoff
// MACHEP = 2^-52, 4 sqrt(MACHEP), 5 overflow guard sqrt(BIG / 256) * 16,
// 6 the largest double BIG. Any other k gives 0.
double MachineReal(int k);

// The integer machine constants for k = 1 to 16 (units 5, 6, 7, 6; 32 bits,
// 4 characters, base 2, 31 digits, 2147483647; float base 2, 24 digits,
// exponents -125 and 128; 53 digits, exponents -1021 and 1024); any other k
// is returned unchanged.
int MachineInteger(int k);
// The second accessor of the same table: k = 1, 2, 3 give entries 2, 4
// and 1 (the output unit, the error unit, the input unit); any other k is
// returned unchanged.
int MachineIntegerUnits(int k);

// Three integers combined into two words, the first of a pair shifted
// left by 24 bits and added to the second: (a * 2^24 + b, c) and
// (a, b * 2^24 + c). Kept for callers that pass a packed code word; b (or
// c) must lie below 2^24 and the shifted value within an int.
void CombineLeadingIntegers(int a, int b, int c, int words[2]);
void CombineTrailingIntegers(int a, int b, int c, int words[2]);

// sum x[i] y[i], skipping terms whose product would underflow.
double DotProduct(int n, const double* x, const double* y);
// The 2-norm of x with a running scale, so no square overflows or
// underflows; 0 for a zero or empty vector.
double ScaledNorm(int n, const double* x);

void AxPlusY(int n, double* w, double a, const double* x, const double* y); // w = a x + y
void CopyVector(int n, double* y, const double* x);                         // y = x
void ScaleVector(int n, double* x, double a, const double* y);              // x = a y
void SetVector(int n, double* x, double s);                                 // x[i] = s
// x[i] = y[i] * z[i], or y[i] / z[i] when k is negative.
void MultiplyDivideVector(int n, double* x, const double* y, const double* z, int k);
// x := x permuted in place: x_new[i] = x_old[ip[i] - 1] (ip counts from 1).
void PermuteVector(int n, const int* ip, double* x);
// Moves element k (from 1) to position n, shifting k + 1 .. n down by one.
void ShiftVector(int n, int k, double* x);
void CopyIntegers(int n, int* y, const int* x);
// x[ip[i] - 1] = i + 1: the inverse of the permutation ip.
void InversePermutation(int n, int* x, const int* ip);
// k > 0: moves integer k (from 1) to position n, shifting the rest down;
// k < 0: moves integer n to position -k, shifting the rest up.
void ShiftIntegers(int n, int k, int* x);

void SolveLower(int n, double* x, const double* l, const double* y);          // L x = y
void SolveLowerTranspose(int n, double* x, const double* l, const double* y); // L' x = y
void LowerTransposeTimes(int n, double* x, const double* l, const double* y); // x = L' y
void LowerTimes(int n, double* x, const double* l, const double* y);          // x = L y
void LowerSquare(int n, double* a, const double* l);                          // a = L L'
// Rows n1 to n (from 1) of the Cholesky factor of the packed symmetric a;
// l and a may share storage. 0 when positive definite, else the row at which
// it is not, with the reduced diagonal value left there.
int Cholesky(int n1, int n, double* l, const double* a);
void SymmetricTimes(int p, double* y, const double* s, const double* x); // y = S x
// h_new(i, j) = h_old(ip[i], ip[j]); ip is used as scratch and restored.
void PermuteSymmetric(int p, int* ip, double* h);
// x = diag(z)^k y diag(z)^k, k = 1 or -1.
void DiagonalScaleSymmetric(int n, double* x, const double* y, const double* z, int k);
// x = diag(y)^k z for lower-triangular z, k = 1 or -1.
void DiagonalScaleLower(int n, double* x, const double* y, const double* z, int k);

// The inverse of a packed lower-triangular l; lin and l may share storage.
void InvertTriangular(int n, double* lin, const double* l);
// a = lower triangle of L' L; a and l may share storage.
void TriangularTransposeSquare(int n, double* a, const double* l);
// s += sum over k of w[k] y_k z_k' (columns of p rows).
void SymmetricRankUpdate(int count, int p, double* s, const double* w, const double* y,
                         const double* z);

// Determines the 2 x 2 reflection that maps (a, b) to (c, 0) and returns c.
double HouseholderPair(double a, double b, double* x, double* y, double* z);
// Applies that reflection to the pairs (a[i], b[i]).
void ApplyHouseholderPair(int n, double* a, double* b, double x, double y, double z);

// max |d (x - x0)| / max d (|x| + |x0|); 0 when the divisor is 0.
double RelativeStepSize(int p, const double* d, const double* x, const double* x0);
// y = R x, R upper triangular with diagonal d and strict upper triangle in
// the columns of u (n rows each).
void TriangularTimesVector(int n, int p, double* y, const double* d, const double* u,
                           const double* x);
} // namespace WESKOlib
