// Linear discriminant analysis (model type 7): the model, the design of a
// row set, the fit (whitening by the within-group spread, then the
// decomposition of the prior-weighted group means), the builder's
// validation and importance, the coefficient report and the one-row
// classifier.
#pragma once

#include <newmat/newmat.h>

#include "project/VarClass.h"

class BitSet;
class ProjectClass;

class LdaModel
{
public:
  LdaModel();
  ~LdaModel();
  LdaModel(const LdaModel&) = delete;
  LdaModel& operator=(const LdaModel&) = delete;

  int Variant;                    // 1: the within-group divisor N - g
  int SecondCode;                 // 1; kept with the model
  int GroupCount;                 // target categories g
  int FunctionCount;              // discriminant functions
  NEWMAT::RowVector Priors;       // 1 x g, the priors at fit time
  NEWMAT::Matrix GroupMeans;      // g x terms, weighted means
  NEWMAT::Matrix Coefficients;    // terms x functions: centred terms to scores
  NEWMAT::RowVector Singular;     // 1 x functions, strengths of the functions
  ModelInput* Terms;              // term array (malloc, owned)
  int TermCount;                  // terms
  // Scoring constants, filled once by PrepareLdaScoring.
  bool Prepared;                  // the three below are ready
  NEWMAT::RowVector Centre;       // 1 x terms, prior-weighted mean of the group means
  NEWMAT::Matrix Centroids;       // g x functions, group means in discriminant space
  NEWMAT::RowVector Constants;    // 1 x g, 0.5 |centroid|^2 - ln prior
};

// The design of a row set: excluded rows leave `rows` and are reported;
// rowMap (one int per data row) gets the 1-based design row of each row
// used. Returns the term array (malloc) or null.
ModelInput* SetupLdaData(ProjectClass* project, BitSet* rows, int* rowMap, NEWMAT::Matrix& design,
                         NEWMAT::ColumnVector& groups, NEWMAT::ColumnVector& weights,
                         int* usedVariables, int* termCount, int* designRows);
// The whitening of the scaled within-group deviations z (rows already
// weighted): singular values above floor give the rank. A rank of 0 is an
// error line beginning with `name` and false; a rank below the columns
// warns of collinear variables when warnCollinear.
// Keeps the first q discriminant functions of a fit and readies it for scoring.
void SetLdaFunctions(LdaModel* model, const NEWMAT::DiagonalMatrix& s2, int q,
                     const NEWMAT::Matrix& coefficients);
bool WhitenWithinGroups(ProjectClass* project, const char* name, const NEWMAT::Matrix& z,
                        const NEWMAT::Matrix& scaling, double floor, bool warnCollinear,
                        NEWMAT::Matrix& whitened);
// The model of the set's rows, or null after a report line that begins
// with `name`.
LdaModel* FitLdaModel(ProjectClass* project, bool warnCollinear, const char* name,
                      const ModelInput* terms, int termCount, BitSet* rows, const int* rowMap,
                      const NEWMAT::Matrix& design, const NEWMAT::ColumnVector& groups,
                      const NEWMAT::ColumnVector& weights, int variant, int secondCode);

// The project's priors as a row vector (1 / g each when it has none);
// the number of target categories g.
int GetPriorVector(ProjectClass* project, NEWMAT::RowVector& priors);
// Each variable's importance: the mean of its terms' squared coefficients
// over the functions, divided by the largest such mean (1 when not positive).
void ComputeLdaCoefficientImportance(ProjectClass* project, LdaModel* model);
// The model of design rows x with a 0-based group code and a frequency
// weight per row (rows of another code or no positive weight are left out),
// by the decomposition of the weighted within-group deviations (reciprocal
// singular values above 1e-10) and of the prior-weighted group means; null
// after a report line that begins with `name`. terms may be null.
LdaModel* FitLdaModelWeighted(ProjectClass* project, const char* name, const ModelInput* terms,
                              int termCount, const NEWMAT::Matrix& x, const int* groupCodes,
                              const double* weights, bool warnCollinear);
// The scoring constants of the model (once).
void PrepareLdaScoring(LdaModel* model);
// The category of a row (values: one double per data column), with one
// probability per group; the missing code when a value cannot be replaced.
double PredictLda(ProjectClass* project, LdaModel* model, const double* values,
                  double* probabilities);

// The "Standardized Coefficients of Linear Discriminant Functions" table.
void WriteLdaCoefficients(ProjectClass* project, LdaModel* model);
