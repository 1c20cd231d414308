// The logistic regression model (model types 4 and 19): its terms with
// their coefficients and statistics, the Newton-Raphson fit with Firth's
// optional penalty, the design of a row set, the statistics around the fit
// (separation, likelihood ratios, permutation importance), the report
// sections and the one-row predictors.
//
// The model gives P(focus category) = 1 / (1 + exp(-x.beta)). Row weights
// act as frequency weights: a row enters the design int(weight + 0.5) times.
#pragma once

#include <vector>

#include "project/VarClass.h"

class BitSet;
class ProjectClass;

namespace NEWMAT
{
class Matrix;
class ColumnVector;
class RowVector;
}

// The fitted figures of one term.
struct LogisticTermStats
{
  double Coefficient;      // fitted coefficient
  double StdError;         // its standard error (0 for an aliased term)
  double LikelihoodRatio;  // chi-square of the term's variable, on its first term; missing code when unknown
  double ProfileLower;     // lower profile-likelihood bound (0 unless asked for; missing code when not found)
  double ProfileUpper;     // upper profile-likelihood bound (0 unless asked for; missing code when not found)
  bool Aliased;            // an exact linear combination of earlier terms: not
                           // identifiable, held at 0 and left out of the tests
};

class LogisticModel
{
public:
  LogisticModel();
  ~LogisticModel();
  LogisticModel(const LogisticModel&) = delete;
  LogisticModel& operator=(const LogisticModel&) = delete;

  // Allocates terms and statistics for `count` terms (zeroed); false when
  // memory runs out.
  bool AllocateTerms(int count);
  // The terms the data identify: TermCount less the aliased ones.
  int IdentifiedTermCount() const;

  ModelInput* Terms;         // term array (malloc, owned); the constant last; null for a bare fit
  LogisticTermStats* Stats;  // one per term (malloc, owned), or null with Terms
  int TermCount;             // terms (design columns)
  double LogLikelihood;      // of the final coefficients (penalised with Firth)
  bool SeparationFound;      // the training data showed complete separation
  int Iterations;            // Newton iterations that did not converge
};

// Result codes of a fit.
const int LogisticFitConverged = 0;
const int LogisticFitStopped = 2;
const int LogisticFitNoConvergence = 3;
// A matrix-library failure ended the fit (it was reported).
const int LogisticFitMatrixFailure = 18;

// Design rows of one part of a pass over the design (see LogisticFit.cpp).
// A design of more rows is not stored but filled part by part from the data.
const int LogisticPassRows = 32768;

// The rows of a fit's design: stored (row-major), or filled on demand from
// the data rows and terms of the set-up, with the same values.
struct LogisticDesignRows
{
  const double* Stored = nullptr;      // design rows by Columns, or null
  int Columns = 0;                     // terms of a design row
  ProjectClass* Project = nullptr;     // the data (rows filled on demand)
  const ModelInput* Terms = nullptr;   // the set-up's terms
  const int* Kept = nullptr;           // indexes of the Columns terms filled, or null for the first
  const int* RowList = nullptr;        // the data row of every design row
  int Method = 0;                      // missing-value method of the set-up

  // Fills `count` design rows from design row `first` into out (count by
  // Columns, row-major). Safe on a worker thread.
  void Fill(int first, int count, double* out) const;
  // Design rows from `first`: the stored ones, or `buffer` (count by
  // Columns) filled.
  const double* Rows(int first, int count, double* buffer) const
  {
    if (Stored)
      return Stored + static_cast<size_t>(first) * Columns;
    Fill(first, count, buffer);
    return buffer;
  }
};

// ---- Fit (LogisticFit.cpp)

// Newton-Raphson maximum likelihood on design x (n by p) and target y.
// beta holds start values in and the coefficients out; standard errors go
// into stdErrors when given and no coefficient is fixed. fixedIndex is the
// 1-based index of a coefficient held at its start value (0 for none).
// A column that is an exact linear combination of the ones before it (the
// constant, the last column when startIntercept, counted first) is aliased:
// its coefficient stays at its start value with a standard error of 0, and
// the model's statistics mark it.
// Returns the model (terms copied when given) or null with the result code.
LogisticModel* FitLogistic(ProjectClass* project, int* resultCode, const ModelInput* terms, int p,
                           int n, const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                           NEWMAT::RowVector& beta, NEWMAT::RowVector* stdErrors,
                           double* logLikelihood, bool startIntercept, bool firth,
                           int fixedIndex);
// The same fit on design rows stored or filled on demand (p columns).
LogisticModel* FitLogisticDesign(ProjectClass* project, int* resultCode, const ModelInput* terms,
                                 int p, int n, const LogisticDesignRows& x,
                                 const NEWMAT::ColumnVector& y, NEWMAT::RowVector& beta,
                                 NEWMAT::RowVector* stdErrors, double* logLikelihood,
                                 bool startIntercept, bool firth, int fixedIndex);
// The report lines of a failed fit.
void ReportLogisticFailure(ProjectClass* project, int resultCode, bool separationFound);

// ---- Design and validation (LogisticDesign.cpp)

// The design of a row set: excluded rows leave `rows` and are reported;
// returns the term array (malloc) or null; the counts go to the outs.
// With onDemandRows, a design of more than LogisticPassRows rows is not
// stored: x stays 1 by 1 and the data row of every design row goes there.
ModelInput* SetupLogisticData(ProjectClass* project, BitSet* rows, NEWMAT::Matrix& x,
                              NEWMAT::ColumnVector& y, int focusCategory, bool includeConstant,
                              int* usedVariables, int* termCount, int* designRows,
                              std::vector<int>* onDemandRows = nullptr);
// The model of the training rows with its checks, separation test and
// likelihood ratios; null after its report lines.
LogisticModel* FitLogisticOnRows(ProjectClass* project, BitSet* rows, int* resultCode);
// Predicts every row of the set into the arrays (indexed by data row).
void PredictLogisticRows(ProjectClass* project, LogisticModel* model, BitSet* rows,
                         double* probabilities, double* predictions);
bool ValidateLogisticHoldout(ProjectClass* project, BitSet* training, BitSet* validation,
                             double* predictions, double* probabilities);
bool CrossValidateLogistic(ProjectClass* project, int folds, BitSet* training, BitSet* collected,
                           double* predictions, double* probabilities);

// ---- Statistics (LogisticStatistics.cpp)

// Reports and returns whether a term separates the targets completely.
bool TestSeparation(ProjectClass* project, int n, int p, const NEWMAT::Matrix& x,
                    const NEWMAT::ColumnVector& y, const ModelInput* terms);
bool TestSeparation(ProjectClass* project, int n, int p, const LogisticDesignRows& x,
                    const NEWMAT::ColumnVector& y, const ModelInput* terms);
void ComputeLikelihoodRatios(ProjectClass* project, LogisticModel* model, int n,
                             const LogisticDesignRows& x, const NEWMAT::ColumnVector& y);
void ComputeLogisticImportance(ProjectClass* project, LogisticModel* model, BitSet* rows);
// The profile-likelihood bounds of every term in order (missing code where
// none was found); a stop request ends it after a term.
void ComputeProfileBounds(ProjectClass* project, LogisticModel* model, int n,
                          const LogisticDesignRows& x, const NEWMAT::ColumnVector& y);
// The bounds of term j: refits with the coefficient held at points stepped
// by its standard error and then halved, down to where the log-likelihood
// falls below the model's by half the chi-square critical value of the
// confidence level. A failed refit leaves the bounds not yet found.
void SearchProfileBounds(ProjectClass* project, LogisticModel* model, int j, int n,
                         const LogisticDesignRows& x, const NEWMAT::ColumnVector& y);

// ---- Report (LogisticReport.cpp)
void WriteLogisticParameters(ProjectClass* project, LogisticModel* model, int rowsUsed);
void WriteOddsRatios(ProjectClass* project, LogisticModel* model);
void WriteLikelihoodRatioTable(ProjectClass* project, LogisticModel* model);
void WriteProfileBoundsTable(ProjectClass* project, LogisticModel* model);

// ---- One-row prediction (LogisticPrediction.cpp); `values` holds one
// double per data column (category indexes for categorical variables).

// The linear predictor; the missing code when a value is missing and
// cannot be replaced.
double LogisticLinearPredictor(ProjectClass* project, const LogisticModel* model,
                               const double* values);
// Category 0 or 1 (or the missing code); two probabilities and p (the
// focus category's probability) when given.
double PredictLogisticCategory(ProjectClass* project, const LogisticModel* model,
                               const double* values, double* probabilities, double* pOut);
// p, the focus category's probability (or the missing code).
double PredictLogisticProbability(ProjectClass* project, const LogisticModel* model,
                                  const double* values, double* probabilities, double* pOut);
// The category for a categorical target, else p.
double PredictLogistic(ProjectClass* project, const LogisticModel* model, const double* values,
                       double* probabilities);
// The focus category of the model's target (1 when none is set).
int LogisticFocusCategory(ProjectClass* project);
