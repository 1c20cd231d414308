// The linear regression model (model type 14): its terms and one set of
// coefficients per regression equation, the design-matrix preparation, the
// least-squares fit, the coefficient report and the one-row predictors.
//
// A continuous target has one equation. A categorical target is fitted as
// one 0/1 regression per category (one equation, for the focus category,
// when there are two categories); the predictors clip and normalise the
// equations' outputs into category probabilities.
#pragma once

#include "models/common/CategoriesPresent.h"
#include "models/common/CategoryByCost.h"
#include "project/VarClass.h"

class BitSet;
class ProjectClass;

namespace NEWMAT
{
class Matrix;
class ColumnVector;
}

// One regression equation: a coefficient and its standard error per term.
struct LinearCoefficient
{
  double Coefficient;  // fitted coefficient
  double StdError;     // its standard error (0 when it has none)
  bool Aliased;        // an exact linear combination of earlier terms: not
                       // identifiable, coefficient 0, left out of the tests
};

class LinearCoefficientSet
{
public:
  explicit LinearCoefficientSet(int termCount);
  ~LinearCoefficientSet();
  LinearCoefficientSet(const LinearCoefficientSet&) = delete;
  LinearCoefficientSet& operator=(const LinearCoefficientSet&) = delete;

  LinearCoefficient* Pairs;  // one per term, in term order (malloc, zeroed); null when memory ran out
  int RowCount;              // design rows the equation was fitted on
};

class LinearModel
{
public:
  LinearModel();
  ~LinearModel();
  LinearModel(const LinearModel&) = delete;
  LinearModel& operator=(const LinearModel&) = delete;

  // Allocates `equations` coefficient sets of termCount pairs; false when
  // memory runs out.
  bool AllocateEquations(int equations);
  // The terms the data identify: TermCount less the aliased ones.
  int IdentifiedTermCount() const;

  ProjectClass* Owner;              // the project that built the model (borrowed)
  ModelInput* Terms;                // term array (malloc, owned); the constant last
  int PredictorCount;               // predictor variables that received terms
  int TermCount;                    // terms, the constant included
  int EquationCount;                // category count above two categories, else 1
  LinearCoefficientSet** Equations; // EquationCount sets (owned)
  bool Classification;              // the target is categorical
  double DefaultTarget;             // the target's median or modal category at build time
};

// True when the rows are at least four and the first target values of
// `targets` (one per row, in row order) are not all equal; otherwise the
// reason goes to the report (with the advice on missing values when the
// discriminant analysis excludes rows with missing predictors) and false.
bool CheckLdaRows(ProjectClass* project, const BitSet* rows, const NEWMAT::ColumnVector& targets);

// ---- Design matrix and fit (LinearDesign.cpp, LinearFit.cpp)

// The design of a row set: the term array (malloc; null when memory runs
// out) and the data row of every design row (each row repeated by its
// rounded weight). Excluded rows leave `rows`; the exclusion counts are
// reported when asked. The design values themselves are filled a block of
// design rows at a time (FillLinearDesignRows), so a fit need not hold them
// all at once.
struct LinearDesign
{
  ModelInput* Terms;    // term array (malloc), or null
  int TermCount;        // terms, the constant included
  int PredictorCount;   // predictor variables with terms
  int* RowList;         // data row of each design row (malloc)
  int DesignRows;       // design rows
  int MissingMethod;    // how a missing value is replaced (1 default, 2 surrogate)
};
bool SetupLinearDesign(ProjectClass* project, BitSet* rows, bool includeConstant,
                       int missingMethod, bool reportExclusions, LinearDesign* out);
// Resizes block to `count` design rows from design row `first` by the term
// count and fills it: a continuous term's value, an indicator term's 0 or 1,
// the constant's 1. Throws what newmat throws when memory runs out.
void FillLinearDesignRows(ProjectClass* project, const LinearDesign& design, int first, int count,
                          NEWMAT::Matrix& block);
// The same values without the matrix library, column by column: term t of
// design row first + i goes to columns[t * stride + i]. Safe on a worker
// thread.
void FillLinearDesignColumns(ProjectClass* project, const LinearDesign& design, int first,
                             int count, double* columns, int stride);

// Least squares by singular value decomposition. Singular values at or
// below 1e-9 times the largest count as zero, so collinear terms give the
// minimum-norm fit. Returns the residual variance (sum of squared
// residuals over n - p), or -1 when the matrix library fails.
double SolveLeastSquaresSvd(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                            NEWMAT::ColumnVector& coefficients, NEWMAT::ColumnVector& stdErrors);

// One solve handed to a worker: the inputs (borrowed, read-only while it
// runs), the outputs and the residual variance SolveLeastSquaresSvd gave.
struct LeastSquaresJob
{
  const NEWMAT::Matrix* Design;       // X
  const NEWMAT::ColumnVector* Target; // y
  NEWMAT::ColumnVector* Coefficients; // out
  NEWMAT::ColumnVector* StdErrors;    // out
  double Variance;                    // out: the residual variance, -1 on failure
};
// The work function of the solver's worker (argument a LeastSquaresJob);
// calls no status service. Returns 0.
int LeastSquaresThreadWork(void* job, int index);
// SolveLeastSquaresSvd on a worker thread of its own, the same bits, while
// the calling thread waits in timed steps and pumps the window messages.
// The worker takes a NewmatSection; a caller that holds one itself (the
// worker would wait for it for ever), or whose worker cannot start, solves
// on its own thread.
double SolveLeastSquaresOnThread(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                                 NEWMAT::ColumnVector& coefficients,
                                 NEWMAT::ColumnVector& stdErrors);

// Least squares through the normal equations: (X'X)^-1 X'y, the residual
// variance over n - p and the standard errors from the inverse's diagonal.
// False when X'X cannot be inverted (a singular or failing matrix).
bool SolveLeastSquaresNormal(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                             NEWMAT::ColumnVector& coefficients, NEWMAT::ColumnVector& stdErrors);
// Classical Gram-Schmidt: output column i is input column i less its
// projections on the earlier output columns (coefficients taken against the
// input column), normalised; a column that vanishes stays zero.
void OrthonormalizeColumns(const NEWMAT::Matrix& input, NEWMAT::Matrix& output);

// The model of a row set (the set itself is not changed), or null after
// its report line: the five checks on the design, memory that ran out, or a
// failed fit; *failure (may be null) then gets the result code (18 when
// memory ran out, else 25). A fold worker (onWorker) sets no status text
// and fits its equations serially. A design of more rows than one block
// (LinearFitBlockRows) is never held whole: its blocks are folded one after
// another into a p x p factor and the projections of the targets, from
// which the same least-squares fit follows.
LinearModel* BuildLinearEquations(ProjectClass* project, const BitSet* rows,
                                  bool reportExclusions, bool onWorker, int* failure = nullptr);

// Design rows one block of a fit with `terms` terms holds: the setting of
// SetLinearFitBlockRows, or by default as many as fit in 32 MB; always
// more than the term count.
int LinearFitBlockRows(int terms);
// Sets the block size of the fits (0 restores the default); for tests that
// take a small design through the blocked fit.
void SetLinearFitBlockRows(int rows);

// The bytes a fit of the given design rows and terms holds at its peak:
// the row list and the design (or one block of it) with the working copies
// of the decomposition.
long long LinearFitPeakBytes(long long designRows, int terms, int equations);

// "category 2 of 6 " / "categories 2,4 of 6 " from job flags.
void FormatRunningCategories(char* out, int size, const unsigned char* started,
                             const unsigned char* finished, int count);

// ---- Row-set prediction (LinearBuild.cpp), on the analysis thread: every
// row of the set predicted into the per-row arrays (the category's
// probability of the lift/gain category for a categorical model), with a
// progress text per row and a stop check; rows outside the set keep their
// entries. The value form puts the name in front of its progress text;
// PredictLinearRows takes the category form for a categorical target, else
// the value form.
void PredictLinearCategoryRows(ProjectClass* project, const char* name, LinearModel* model,
                               BitSet* rows, double* predictions, double* probabilities);
void PredictLinearValueRows(ProjectClass* project, const char* name, LinearModel* model,
                            BitSet* rows, double* predictions);
void PredictLinearRows(ProjectClass* project, const char* name, LinearModel* model, BitSet* rows,
                       double* predictions, double* probabilities);

// ---- Report (LinearReport.cpp)
void WriteLinearParameters(ProjectClass* project, LinearModel* model);
void WriteLinearCoefficientTable(ProjectClass* project, LinearModel* model, int equation);

// ---- One-row prediction (LinearPrediction.cpp). `values` holds one double
// per data column (category indexes for categorical variables).

// The value of one equation; the missing code when a term's value is
// missing and cannot be replaced.
double PredictLinearValue(ProjectClass* project, LinearModel* model, const double* values,
                          int equation);
// The category of a single-equation model; probabilities (two) and the
// clipped equation value when given.
int PredictLinearTwoCategory(ProjectClass* project, LinearModel* model, const double* values,
                             double* probabilities, double* valueOut);
// The category of a categorical model (one or several equations).
int PredictLinearCategory(ProjectClass* project, LinearModel* model, const double* values,
                          double* probabilities, double* valueOut);
// The category for a categorical target, else the value of equation 0.
double PredictLinear(ProjectClass* project, LinearModel* model, const double* values,
                     double* probabilities);
