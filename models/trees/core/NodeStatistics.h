// Statistics of the target over a group's rows: for a categorical target
// the category weights, node probability, assigned category, its
// misclassification cost and the impurity under the tree's criterion; for a
// continuous target the weight, mean, variance and sum of squares.
//
// Notation: w_k weight of the rows in target category k, N_k the weight of
// category k over the tree's rows, pi_k the priors and pi'_k the
// cost-adjusted priors of the project.
#pragma once

class TreeClass;
class GroupClass;
class BitSet;
class GroupRowList;

// Allocates the per-category work arrays, fills N_k and takes the rows
// without a target category out of the tree's rows; sets the tree's row
// count and total weight.
bool ComputeCategoryReferenceWeights(TreeClass* tree);
// Forest trees: every prior and cost-adjusted prior becomes 1/n.
void SetForestPriors(TreeClass* tree);

// The cost of predicting `predicted` for a row of category `actual`.
double GetTreeCost(const TreeClass* tree, int actual, int predicted);
// Node probability of weights w: the sum over w_k > 0 (and N_k > 0) of
// w_k * pi'_k / N_k.
double ComputeNodeProbability(const TreeClass* tree, const double* w);
// The assigned category of weights w.
int AssignCategory(const TreeClass* tree, const double* w, bool atRoot);
// r(t) of predicting `category` for weights w; *p gets P (with the priors
// pi), *misclassified the weight of the other categories.
double ComputeMisclassificationCost(const TreeClass* tree, const double* w, bool atRoot,
                                    int category, double* p, double* misclassified);
// Impurity of weights w with node probability P under the tree's criterion
// (never negative).
double ComputeImpurity(const TreeClass* tree, const double* w, double P, bool atRoot);
// Impurity of weights w the way a group's own statistics compute it
// (assignment, cost, then ComputeImpurity with P from the priors); *p gets
// the node probability with pi'.
double ComputeWeightsImpurity(const TreeClass* tree, const double* w, bool atRoot, double* p);

// The impurity decrease of a candidate split with side weights L and R
// under the tree's criterion: p_t i_t - p_L i_L - p_R i_R, the twoing rule
// for criterion 4, the plain Gini decrease for forest trees. *pL and *pR get
// the side probabilities.
double ComputeClassSplitDecrease(const TreeClass* tree, double pt, double it, const double* L,
                                 const double* R, double* pL, double* pR);

// Statistics of a classification group; returns its impurity (the caller
// stores it). A group with children sums its children's.
double ComputeClassNodeStats(TreeClass* tree, GroupClass* group);
// The class part of ComputeClassNodeStats: the group's category weights (in
// the tree's CategoryWork), weight, row count, node probability and assigned
// category with its weight, without cost or impurity.
void ComputeClassNodeAssignment(TreeClass* tree, GroupClass* group);
// Each target category's share of the positive category weights of the
// group's rows, into the group's CategoryShares (allocated when absent);
// the excluded category's share stays 0. False when the shares cannot be
// allocated.
bool ComputeCategoryShares(TreeClass* tree, GroupClass* group, int excluded);
// The report lines of a group's category weights: for each target category
// its value, its weight w_k in the group and its probability
// w_k * pi'_k / (N_k * p) with p the group's node probability.
void WriteCategoryWeightsReport(TreeClass* tree, GroupClass* group);
// Statistics of a regression group.
void ComputeRegressionNodeStats(TreeClass* tree, GroupClass* group);
// A leaf group's weighted mean and unbiased variance (divisor S - 1 of the
// total weight S), sum of squares S times that variance; everything 0 when S
// is below 2. Returns the variance.
double ComputeRegressionNodeStatsUnbiased(TreeClass* tree, GroupClass* group);
// The rest of a leaf group's statistics from the weight and weighted target
// sum of its rows (added in row order) and their count: its mean, sum of
// squares and variance.
void FinishRegressionNodeStats(const TreeClass* tree, GroupClass* group, double weight,
                               double sum, int count);
// Target mean, variance and sum of squares over the group's rows whose
// target is present.
void ComputeRootTargetStats(TreeClass* tree, GroupClass* group);
// The statistics of a regression tree's root: ComputeRegressionNodeStats
// and then ComputeRootTargetStats, which overwrites all it stores but the
// mean; with a team the mean and the target statistics are made at the same
// time.
void ComputeRegressionRootStats(TreeClass* tree, GroupClass* root);
// Prior-weighted probability of a row set with reference weights N.
double ComputeRowSetProbability(TreeClass* tree, const GroupRowList& rows, const double* N);
// ComputeClassNodeStats (stored as the impurity) or ComputeRegressionNodeStats.
void RecomputeGroupStats(TreeClass* tree, GroupClass* group);
// The target value of a row as a group's statistics see it: the group's
// residual, else the tree's per-row target.
double GetGroupTarget(const TreeClass* tree, const GroupClass* group, int row);
