// The K-Means classifier (model type 15): the training rows of each target
// category are clustered separately into the same number of clusters, and
// a row belongs to the category of its nearest cluster.
//
// Continuous predictors give one term each (standardised by median and
// standard deviation when asked), categorical ones 0/1 indicator terms.
// Distances are root-mean-square differences over the terms a row has
// (the engine of KMeansEngine.cpp). Category jobs run on worker threads;
// validation, the cluster-count search and importance rebuild models
// through BuildKMeansForRows.
#pragma once

#include <newmat/newmat.h>

#include "project/VarClass.h"

class BitSet;
class ProjectClass;

// The clusters of one target category.
class KMeansCategoryClusters
{
public:
  KMeansCategoryClusters();
  ~KMeansCategoryClusters();
  KMeansCategoryClusters(const KMeansCategoryClusters&) = delete;
  KMeansCategoryClusters& operator=(const KMeansCategoryClusters&) = delete;

  NEWMAT::Matrix Data;        // the category's training rows as terms (build only)
  NEWMAT::ColumnVector Weights; // row weight of each data row (build only)
  NEWMAT::Matrix Centres;     // clusters x terms; empty for a category without rows
  double* CentreWeights;      // one per cluster (new[]), or null without rows
  int FixedCluster;           // cluster whose centre weight is not fitted, -1 none
};

class KMeansModel
{
public:
  KMeansModel();
  virtual ~KMeansModel();
  KMeansModel(const KMeansModel&) = delete;
  KMeansModel& operator=(const KMeansModel&) = delete;

  KMeansCategoryClusters* Categories; // CategoryCount entries (new[])
  ProjectClass* Owner;                // the project (borrowed)
  bool Standardize;                   // continuous terms standardised
  bool Gaussian;                      // Gaussian distance functions (cleared when the sigma fit fails)
  bool OptimizeCenterWeights;         // centre weights fitted with the sigmas
  int SigmaMode;                      // 1 single, 2 per term, 3 per term and category
  ModelInput* Terms;                  // TermCount terms (malloc)
  int PredictorCount;                 // predictors that contributed terms
  int TermCount;                      // terms
  int CategoryCount;                  // target categories
  int ClustersPerCategory;            // clusters of every category
  int SigmaCount;                     // sigma values (0 without the Gaussian option)
  double* Sigmas;                     // SigmaCount values (new[]), or null
};

// What one build works on.
struct KMeansBuildRequest
{
  BitSet* Rows;           // rows to build from (not changed)
  int Clusters;           // clusters per target category
  bool ReportExclusions;  // write the excluded-row counts
  bool UseThreads;        // category jobs on worker threads
};

// ---- Construction (KMeansModel.cpp)

// The model of a row set, or null after its report line.
KMeansModel* BuildKMeansForRows(ProjectClass* project, const KMeansBuildRequest& request);
// Nearest-cluster probabilities of a prepared term row: 1 - h/S normalised,
// h the category's smallest distance (1.0 without any) and S their sum.
// Returns the category of the nearest cluster (0 when none); *cluster gets
// its number counted over every cluster of every category, from 1.
int PredictKMeansRow(ProjectClass* project, const KMeansModel* model, const NEWMAT::RowVector& row,
                     double* probabilities, int* cluster);
// Predicts one value array (one double per data column): the category by
// the threshold or least-expected-cost rule, or the missing code when a
// value is missing and cannot be replaced. probabilities (one per target
// category) is required; work may be null; cluster may be null.
double PredictKMeans(ProjectClass* project, const KMeansModel* model, const double* values,
                     double* probabilities, NEWMAT::RowVector* work, int* cluster);
// Fits the Gaussian sigmas (and centre weights) by nonlinear least squares;
// a failed fit clears the model's Gaussian flag and says so in the report.
bool OptimizeGaussianSigmas(ProjectClass* project, KMeansModel* model, const BitSet* rows);

// ---- Evaluation (KMeansEvaluation.cpp)

// Weighted misclassification rate over the rows; predictions (per data row)
// and focus probabilities (may be null) are filled; *probabilityError (may
// be null) gets the mean squared probability error per category.
double ComputeKMeansMisclassification(ProjectClass* project, const KMeansModel* model,
                                      const BitSet* rows, double* predictions,
                                      double* focusProbabilities, double* probabilityError);
// Builds on rows without the validation rows and evaluates the validation
// rows. False when no model could be built.
bool ValidateKMeansHoldout(ProjectClass* project, const BitSet* rows, const BitSet* validation,
                           int clusters, double* misclassification, double* probabilityError,
                           double* predictions, double* focusProbabilities, bool useThreads);
// The engine's refinement (ProjectClass::RefineClusterCenters) measuring
// every row against every centre (no half-distance pruning), all centres
// recomputed each pass, no centre weights; a tie keeps the row's centre. At
// most `iterations` passes; the sum of the rows' distances of the last
// assignment.
double RefineClusterCentersUnpruned(ProjectClass* project, const NEWMAT::Matrix& data,
                                    const NEWMAT::ColumnVector& weights, NEWMAT::Matrix& centres,
                                    int iterations);
// ValidateKMeansHoldout with the model built on threads (the last
// argument is not used).
bool ValidateKMeansHoldoutThreaded(ProjectClass* project, const BitSet* rows,
                                   const BitSet* validation, int clusters,
                                   double* misclassification, double* probabilityError,
                                   double* predictions, double* focusProbabilities, int unused);
// V-fold cross-validation (folds on workers). validated, predictions and
// focusProbabilities may be null. False when a fold failed or there are
// too few rows.
bool CrossValidateKMeans(ProjectClass* project, int clusters, int folds, BitSet* rows,
                         BitSet* validated, double* predictions, double* focusProbabilities,
                         double* misclassification, double* probabilityError);
// Searches the cluster count (coarse pass and refinement) into the
// project's model-size table; the chosen count, 0 when none was evaluated.
int EvaluateClusterCounts(ProjectClass* project, BitSet* training);
// -1 when count a beats b in the model-size table, 1 when b beats a, 0 tie.
int CompareClusterCounts(ProjectClass* project, int a, int b);
// Permutation importance of the predictors into VarClass::Importance.
void ComputeKMeansImportance(ProjectClass* project, const KMeansModel* model, const BitSet* rows);

// ---- Report (KMeansReport.cpp)
void WriteKMeansParameters(ProjectClass* project, const KMeansModel* model);
void WriteClusterCenters(ProjectClass* project, const KMeansModel* model);
void ExportClusterCenters(ProjectClass* project, const KMeansModel* model);
void WriteClusterCountReport(ProjectClass* project);
// A centre value in data units (standardised continuous terms scaled back).
double CentreValueInDataUnits(const KMeansModel* model, int term, double value);

// Every column of a row into values (under the data cache's lock).
void ReadKMeansRow(ProjectClass* project, int row, double* values);
