// Hartigan-Wong k-means (Applied Statistics algorithm AS 136).
//
// KmnsCluster runs the whole algorithm from given initial centres. The
// decision-tree split search drives its own iteration loop and calls the
// two transfer stages directly, so their argument lists and the meaning of
// every work array are an interface:
//
//   data     M x N  one row per observation (read only)
//   centres  K x N  cluster centres
//   IC1      M      cluster of each row (1..K)
//   IC2      M      second-closest cluster of each row
//   NC       K      number of rows in each cluster
//   AN1      K      NC/(NC-1), or a large value when NC is 1
//   AN2      K      NC/(NC+1)
//   NCP      K      optimal-transfer stage: step at which the cluster was
//                   last updated; quick-transfer stage: that step plus M
//   D        M      squared distance of the row to its own centre times AN1
//                   of its cluster
//   ITRAN    K      1 when the cluster was updated in the last quick-transfer
//                   stage, else 0
//   LIVE     K      step bound of the live set
//   INDX     int    number of steps since the last transfer
//
// Row, cluster and variable indexes are 1-based; cluster numbers and counts
// are held as doubles in the vectors. Distances are squared Euclidean over
// all N variables: the data are complete and unweighted.
//
// The large value written into AN1 for a cluster of one row is 1e200 in
// KmnsCluster's set-up and 1e20 in the transfer stages. It only multiplies
// the distance of the cluster's single row, which is never moved.
//
// The callers size every array. A call whose matrices or vectors are smaller
// than the counts it is given (or KmnsCluster with K below 2) returns at once
// and changes nothing (KmnsCluster returns -1).
#pragma once

#include <newmat/newmat.h>

// Clusters the M rows of data into K clusters starting from the centres
// passed in; on return IC1 holds each row's cluster, centres the mean of each
// cluster's rows and NC the cluster sizes. At most `iterations` rounds of an
// optimal-transfer stage followed by a quick-transfer stage; with two
// clusters the first quick-transfer stage ends the run.
//
// Returns 0 after the iteration; -1 (nothing changed) for unsuitable
// arguments; L > 0 when the initial assignment leaves cluster L (the first
// such) without rows: the call then ends there with IC1 and NC holding the
// initial assignment, every centre with rows the mean of its rows and every
// empty one its initial centre.
int KmnsCluster(int N, int M, int K, int iterations, const NEWMAT::Matrix& data,
                NEWMAT::ColumnVector& IC1, NEWMAT::Matrix& centres, NEWMAT::ColumnVector& NC);

// The weighted mean of each cluster's rows: centres becomes K x N, each row
// (clusters numbered 1..K, held as doubles) adds its weight times its values
// to its cluster; a cluster whose weight sum is not above 0 keeps a centre of
// zeros. The data are complete (no missing-value code); `unused` is not read.
void ComputeWeightedClusterCenters(int N, int M, int K, const NEWMAT::Matrix& data,
                                   const NEWMAT::ColumnVector& clusters,
                                   const NEWMAT::ColumnVector& weights, int unused,
                                   NEWMAT::Matrix& centres);

// The optimal-transfer stage: every row is moved to the cluster that most
// reduces the within-cluster sum of squares, searching only the live set
// where it may. Sets INDX to 0 on each transfer and returns as soon as M
// steps pass without one (*INDX == M). At the end of a full pass ITRAN is
// cleared and LIVE lowered by M.
void KmnsOptimalTransfer(int N, int M, int K, const NEWMAT::Matrix& data, NEWMAT::Matrix& centres,
                         NEWMAT::ColumnVector& IC1, NEWMAT::ColumnVector& IC2,
                         NEWMAT::ColumnVector& NC, NEWMAT::ColumnVector& AN1,
                         NEWMAT::ColumnVector& AN2, NEWMAT::ColumnVector& NCP,
                         NEWMAT::ColumnVector& D, NEWMAT::ColumnVector& ITRAN,
                         NEWMAT::ColumnVector& LIVE, int* INDX);

// The quick-transfer stage: each row is tested only against its
// second-closest cluster, in passes over the rows until M steps pass without
// a transfer. K is not used.
void KmnsQuickTransfer(int N, int M, int K, const NEWMAT::Matrix& data, NEWMAT::Matrix& centres,
                       NEWMAT::ColumnVector& IC1, NEWMAT::ColumnVector& IC2,
                       NEWMAT::ColumnVector& NC, NEWMAT::ColumnVector& AN1,
                       NEWMAT::ColumnVector& AN2, NEWMAT::ColumnVector& NCP,
                       NEWMAT::ColumnVector& D, NEWMAT::ColumnVector& ITRAN, int* INDX);
