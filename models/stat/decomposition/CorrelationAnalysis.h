// Correlation, principal components and factor analysis (model type 17):
// the analysis columns, the association matrix, eigen analysis, factor
// extraction and rotation, the PCA transformation and their reports.
//
// Every operation works on the project's PcaModel (project/PcaModel.h):
// its input columns are the analysis columns, and the analysis results sit
// beside the transformation. Matrix indexes are 1-based as in newmat;
// column indexes into the CorrelationColumn arrays are 0-based.
#pragma once

#include <string>

#include <newmat/newmat.h>

#include "project/PcaModel.h"

class ProjectClass;

// ---- Analysis columns (CorrelationColumns.cpp)

// One column per selected variable (predictors, and targets with
// includeTargets or the project's CorrIncludeTarget): continuous kind 1; a
// two-category variable kind 2 of its focus category; other categorical
// variables kind 3 (decompose false) or one kind 2 column per category in
// sorted order (decompose true). A zero-filled malloc array, null with
// *count 0 when nothing is selected or memory runs out.
CorrelationColumn* ListCorrelationColumns(ProjectClass* project, int* count, bool includeTargets,
                                          bool decompose);
// Every selected variable as a kind 1 column (the data is a matrix).
CorrelationColumn* ListMatrixInputColumns(ProjectClass* project, int* count, bool includeTargets);
// Frees every column's Values and the array.
void FreeCorrelationColumns(CorrelationColumn* columns, int count);
// Statistics, default texts and per-row values of every column (ranks of
// continuous columns under the Spearman method). False when memory runs out.
bool PrepareCorrelationColumns(ProjectClass* project, CorrelationColumn* columns, int count);
// Weighted mean and standard deviation of a column's values.
void ComputeColumnMeanAndStdDev(ProjectClass* project, CorrelationColumn* column);
// Mid-ranks (0-based positions) of a continuous column's values; missing
// values keep the missing code. A malloc array of RowCount, or null.
double* ComputeColumnRanks(ProjectClass* project, const CorrelationColumn& column);
// The display label: the name, or "name{category}" with category labels.
void GetCorrelationColumnLabel(const CorrelationColumn& column, char* out, int size);
// The longest label of the model's columns, at least 1; stored in NameWidth.
int ComputeColumnNameWidth(PcaModel* model);
// Sorts columns by label without regard to case.
void SortCorrelationColumns(CorrelationColumn* columns, int count);

// ---- Coefficients and matrices (CorrelationCoefficients.cpp, CorrelationMatrix.cpp)

// The coefficient of columns i and j chosen by their kinds.
double CorrelatePair(ProjectClass* project, const CorrelationColumn* columns, int i, int j);
// The whole correlation matrix (diagonal 1), serially or on workers.
void ComputeCorrelationMatrix(ProjectClass* project, NEWMAT::SymmetricMatrix& matrix,
                              const CorrelationColumn* columns, int n);
// A column's value in a row: its Values entry, or the data when it keeps
// none; a missing value is the missing code, never replaced.
double CorrelationColumnRowValue(ProjectClass* project, int row, const CorrelationColumn& column);
// Element (i, j) of the covariance matrix (1-based): over the rows with
// both values and a weight, (k / W) S / (k - 1) with S the weighted sum of
// the products of the deviations from the columns' means, W the weights'
// sum and k the rows; 0 when k < 2, a mean is missing or there are no rows.
double CovariancePair(ProjectClass* project, const CorrelationColumn* columns, int i, int j);
// The covariance matrix; true when a stop request ended it.
bool ComputeCovarianceMatrix(ProjectClass* project, NEWMAT::SymmetricMatrix& matrix,
                             const CorrelationColumn* columns, int n);
// One-variable mode: correlates the chosen column with the others, removes
// the chosen variable's columns and sorts when asked. The chosen variable,
// or null when no column matches.
VarClass* CorrelateWithOneVariable(ProjectClass* project, CorrelationColumn* columns, int* count);
// Takes the data rows as the correlation matrix; false after the report
// lines when it is not a valid one.
bool ReadCorrelationMatrixInput(ProjectClass* project, PcaModel* model);

// ---- Correlation reports and files (CorrelationReports.cpp)
void WriteCorrelationMatrixReport(ProjectClass* project, PcaModel* model);
void WriteOneVariableReport(ProjectClass* project, VarClass* chosen,
                            const CorrelationColumn* columns, int count);
void WriteCorrelationFile(ProjectClass* project, PcaModel* model, const char* path);
void WriteOneVariableFile(ProjectClass* project, const CorrelationColumn* columns, int count,
                          const char* path);
// A label for a written file: in double quotes with inner quotes doubled
// when the project's CSV rules ask for it.
std::string QuotedFileLabel(ProjectClass* project, const char* label);
// The report line of an output file that could not be written ("\n" and
// the line's format with one %s for the path); the run then fails at its
// end, as every requested output that is missing does.
void ReportOutputFailure(ProjectClass* project, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- Eigen analysis and principal components (EigenAnalysis.cpp)

// Eigenvalues of a symmetric matrix, largest first, with their eigenvectors
// in the same column order.
void SortedEigenDecomposition(const NEWMAT::SymmetricMatrix& matrix, NEWMAT::DiagonalMatrix& values,
                              NEWMAT::Matrix& vectors);
// The retained count for eigenvalues (largest first) under the project's
// limits.
int CountRetainedFactors(ProjectClass* project, const NEWMAT::DiagonalMatrix& values);
void ComputeEigenStructure(ProjectClass* project, PcaModel* model,
                           const NEWMAT::SymmetricMatrix& matrix);
void ComputeFixedFactorLoadings(PcaModel* model, const NEWMAT::SymmetricMatrix& matrix);
void OrientEigenvectors(NEWMAT::Matrix& vectors);
// Sum of the squared loadings of row i over the first m factors.
double RowCommunality(const NEWMAT::Matrix& loadings, int i, int m);
void RunPrincipalComponents(ProjectClass* project, PcaModel* model);

// ---- Factor reports (FactorReports.cpp)
void WriteFactorImportance(ProjectClass* project, PcaModel* model);
void WriteLoadingMatrix(ProjectClass* project, PcaModel* model, const char* heading, int rotation);
void WriteEigenvectorMatrix(ProjectClass* project, PcaModel* model);
void WriteTopVariablesPerFactor(ProjectClass* project, PcaModel* model);
void WriteCommunalities(ProjectClass* project, PcaModel* model);
void WriteFactorAxisCorrelations(ProjectClass* project, PcaModel* model);
// One block of the Promax axis correlations in that section's layout: rows
// and columns from the 0-based firsts, at most the counts and never past
// FactorCount; labels right-aligned in labelWidth, cells centred in
// cellWidth. The index of the row after the last one written.
int WriteFactorMatrixBlock(ProjectClass* project, PcaModel* model, int firstRow, int firstColumn,
                           int rowCount, int columnCount, int labelWidth, int cellWidth);
void WriteFactorMatrixFile(ProjectClass* project, PcaModel* model, const char* path);

// ---- Factor extraction (FactorExtraction.cpp)
bool SquaredMultipleCorrelations(const NEWMAT::SymmetricMatrix& r, NEWMAT::DiagonalMatrix& out);
void MaximumCorrelations(const NEWMAT::SymmetricMatrix& r, NEWMAT::DiagonalMatrix& out);
void EstimateInitialCommunalities(ProjectClass* project, const NEWMAT::SymmetricMatrix& r,
                                  NEWMAT::DiagonalMatrix& out);
void RunPrincipalFactorAnalysis(ProjectClass* project, PcaModel* model);
void RunMaximumLikelihoodFactorAnalysis(ProjectClass* project, PcaModel* model);

// ---- Rotation (FactorRotation.cpp)
double VarimaxCriterion(const NEWMAT::Matrix& a, const NEWMAT::ColumnVector& h);
// Returns the number of sweeps begun.
int VarimaxRotation(ProjectClass* project, NEWMAT::Matrix& a);
void PromaxRotation(ProjectClass* project, NEWMAT::Matrix& a, NEWMAT::Matrix& axisCorrelations);
void OrientLoadings(NEWMAT::Matrix& loadings);
void RotateFactors(ProjectClass* project, PcaModel* model);
// The loading reports of every extraction around the rotation: the
// unrotated matrix under its heading when asked, the rotated one, the
// Promax axis correlations and the most important variables.
void ReportRotatedLoadings(ProjectClass* project, PcaModel* model, const char* unrotatedHeading);

// ---- PCA transformation (PcaTransformFit.cpp)

// Least squares through the singular value decomposition of the design;
// singular values at or below 1e-9 times the largest count as zero (a
// design with every category's indicator and the constant is
// rank-deficient).
class SvdLeastSquares
{
public:
  explicit SvdLeastSquares(const NEWMAT::Matrix& x);
  // The coefficients of the least-squares fit of y.
  NEWMAT::ColumnVector Solve(const NEWMAT::ColumnVector& y) const;

private:
  NEWMAT::DiagonalMatrix D;  // singular values
  NEWMAT::Matrix U, V;       // left and right singular vectors
  double Cutoff;             // singular values at or below it count as zero
};
NEWMAT::ColumnVector FitComponentBySvd(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y);
// Fits the model's transformation (the model's Transform) for the m
// retained components; false when memory runs out or a stop ended it.
bool ComputePcaTransformation(ProjectClass* project, PcaModel* model, int m);
void WritePcaCoefficientsFile(ProjectClass* project, PcaModel* model, const char* path);
void WritePcaProjectedData(ProjectClass* project, PcaModel* model, const char* path);
// One score per component of the model's transformation for a value row
// (one double per data column, category indexes for categorical columns).
void ComputePcaScores(ProjectClass* project, PcaModel* model, const double* values,
                      double* scores);

// ---- Shared
// True when the run's stop flag is set (safe on worker threads).
bool CorrelationStopRequested(ProjectClass* project);
