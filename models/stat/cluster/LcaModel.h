// Latent class analysis (model type 18): the predictors are explained by a
// few unobserved classes ("groups"); within a class the variables of
// different partitions are independent. A partition (the variables sharing
// a non-zero LcaPartition, or one variable with 0) is Categorical (category
// probabilities per variable), Continuous (a joint normal with a full
// covariance per class) or Location (one categorical location variable and
// continuous variables whose means depend on the class and the location
// category, with one covariance per class). The EM fit starts from the
// target's categories (kind 1) or from random weights (kind 2).
//
// Arrays and index tables count from 1 (entry 0 unused). A categorical
// value enters the model as its category index plus 1. The model is not
// kept in the project file.
#pragma once

#include <newmat/newmat.h>

#include <vector>

#include "models/stat/cluster/LcaArrays.h"

#include <atomic>

// Program-wide: the class covariances are inverted through the
// pseudo-inverse of the full matrix rather than the packed Cholesky factor.
// Off unless a caller turns it on.
extern std::atomic<bool> LcaInvertByPseudoInverse;

class BitSet;
class ProjectClass;
class VarClass;

// Partition types and variable roles.
enum LcaPartitionType
{
  LCA_CATEGORICAL = 1,
  LCA_CONTINUOUS = 2,
  LCA_LOCATION = 3
};
enum LcaVariableRole
{
  LCA_ROLE_CATEGORICAL = 1,  // categorical variable of a Categorical partition
  LCA_ROLE_CONTINUOUS = 2,   // continuous variable of a Continuous partition
  LCA_ROLE_LOCATION = 3,     // the location variable of a Location partition
  LCA_ROLE_LOCATED = 4       // continuous variable of a Location partition
};

class LcaModel
{
public:
  explicit LcaModel(ProjectClass* project);
  ~LcaModel();
  LcaModel(const LcaModel&) = delete;
  LcaModel& operator=(const LcaModel&) = delete;

  // Chooses the model variables and builds the partition tables; false
  // after a report line when no model can be built.
  bool SetupVariables();
  // Fills X (n x V) from the rows and, with a target, the class of each
  // row (target category + 1, classes[1..n]). A row with every variable
  // missing, a missing target, or a value still missing after replacement
  // is left out; *excluded counts the last kind. False after a report line
  // when the set holds fewer than 4 rows (or none is left).
  bool LoadData(const BitSet& rows, int* n, NEWMAT::Matrix& X, std::vector<int>& classes,
                int* excluded);
  // The EM fit; writes the mixing-proportion and variance blocks when it
  // converges and `writeBlocks` is set. A class covariance that cannot be
  // inverted keeps the class's last inverse (in the first iteration that of
  // all the rows). Returns false (after an error line) only when a class
  // has no inverse at all: neither its first covariance nor that of all
  // the rows can be inverted. Otherwise true, converged or not.
  bool Fit(int n, const NEWMAT::Matrix& X, const std::vector<int>& classes, int iterationLimit,
           bool writeBlocks);
  // The generalised inverse and determinant of every class's covariance in
  // partition p; false at the first fault (a covariance that is not
  // finite, cannot be factored or has no positive determinant), which
  // leaves that class and the ones after it as they were.
  bool InvertClassCovariances(int p, const Array4D& covariances);
  // Class probabilities of one row (x[1..V]) into posterior[0..K-1]; the
  // natural logarithm of its mixture density (0 when that is 0).
  double ComputeRowPosteriors(const double* x, double* posterior) const;
  void WritePartitionReport() const;

  ProjectClass* Project;               // the owner
  int Kind;                            // 1 classes are the target's categories, 2 fixed count
  int VariableCount;                   // V
  int ClassCount;                      // K
  int PartitionCount;                  // P
  int MaxCategories;                   // largest category count of a categorical variable (>= 1)
  int MaxLocationCategories;           // largest location category count (0 without Location)
  std::vector<int> PartitionType;      // per partition: LcaPartitionType
  std::vector<int> PartitionFirst;     // first variable of each partition
  std::vector<int> PartitionLast;      // last variable of each partition
  std::vector<int> PartitionContinuousCount; // continuous variables of each partition (d_p)
  std::vector<int> VariableCategoryCount;    // categories of a categorical variable, else 0
  std::vector<int> PartitionLocationCategories; // L_p of a Location partition, else 0
  std::vector<VarClass*> Variables;    // the model variables (borrowed)
  std::vector<int> VariablePartition;  // partition of each variable
  std::vector<int> VariableRole;       // LcaVariableRole of each variable
  std::vector<int> ContinuousIndex;    // index j of a continuous variable within its partition
  NEWMAT::Matrix Determinants;         // K x P covariance determinants
  Array3D Means;                       // (K, P, V) class means of Continuous partitions
  Array4D LocationMeans;               // (K, P, V, MaxLocationCategories)
  NEWMAT::RowVector StartingProportions; // K proportions the fit starts from
  NEWMAT::RowVector MixingProportions;   // K class proportions
  Array3D CategoryProbabilities;       // (K, V, MaxCategories)
  Array4D InverseCovariances;          // (K, P, V, V)
  Array4D Covariances;                 // (K, P, V, V) of the last maximisation step
  bool Converged;                      // the fit converged
  double ConvergenceDelta;             // last convergence measure
  double LogLikelihood;                // last finite total log-likelihood
  int Iterations;                      // EM iterations done
};

// Predicts one value array (one double per data column): the class index
// 0..K-1 (for kind 1 the target category), or the missing code when a
// model variable is missing. probabilities (K values) may be null.
double PredictLcaRow(ProjectClass* project, const LcaModel* model, const double* values,
                     double* probabilities);

// Fits a model of `classes` classes (kind 1 from the target's categories,
// 2 from random weights) on the rows; null after its report line when no
// model can be built. Only the final fit writes its blocks and the count
// of rows left out.
LcaModel* BuildLcaModelObject(ProjectClass* project, int kind, int classes, const BitSet& rows,
                              bool finalFit);
