// The latent class model: the partitions of the predictors, the data rows
// as model values, the EM fit and the class probabilities of one row.
#include "models/stat/cluster/LcaModel.h"

#include <cmath>
#include <cstring>

#include "foundation/BitSet.h"
#include "foundation/DataCache.h"
#include "foundation/HeapSort.h"
#include "foundation/StaticObjects.h"
#include "models/stat/linear/PackedCholesky.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const double Pi = 3.14159265358979323846;
// Log-likelihoods whose spread decides convergence.
const int HistoryLength = 11;
// An absolute bound, not relative to the size of the log-likelihood. It applies to the change
// between the newest and oldest of the HistoryLength stored values, which lie ten finite passes
// apart.
const double ConvergenceTolerance = 1e-6;

// Orders by partition number, then by column. SetupVariables depends on this: a partition is
// stored only as a first and last position, so its members must be adjacent after the sort.
int CompareLcaVariables(const void* a, const void* b, void*, void*)
{
  const VarClass* x = static_cast<const VarClass*>(a);
  const VarClass* y = static_cast<const VarClass*>(b);
  if (x->LcaPartition != y->LcaPartition)
    return x->LcaPartition < y->LcaPartition ? -1 : 1;
  return x->Column < y->Column ? -1 : x->Column > y->Column ? 1 : 0;
}

// The cache lock is held only for this one read, so a caller must not count on it afterwards. A
// project without a cache is read directly.
double ReadValue(ProjectClass* project, int row, int column)
{
  DataCache* cache = project->Cache;
  if (!cache)
    return project->GetDataValue(row, column);
  cache->Lock("LcaCrossValidateFold");
  double x = project->GetDataValue(row, column);
  cache->Unlock();
  return x;
}

} // namespace

// Kind and ClassCount start at 0 and have to be set before Fit, which sizes its arrays by
// ClassCount and picks its starting weights by Kind.
LcaModel::LcaModel(ProjectClass* project)
    : Project(project), Kind(0), VariableCount(0), ClassCount(0), PartitionCount(0),
      MaxCategories(0), MaxLocationCategories(0), Converged(false), ConvergenceDelta(0),
      LogLikelihood(0), Iterations(0)
{
}

LcaModel::~LcaModel() = default;

// Must run before LoadData and Fit, since both use the variable order and partition tables built
// here. Variables and partitions are numbered from 1, with slot 0 unused. Returns false, after a
// report line, when no predictor qualifies or when a partition combines several categorical
// variables with continuous ones.
bool LcaModel::SetupVariables()
{
  std::vector<void*> chosen;
  // The test for more than one category applies to continuous predictors too, so one with a
  // CategoryCount of 1 or less is left out.
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (v->Role == ROLE_PREDICTOR && v->CategoryCount > 1)
      chosen.push_back(v);
  VariableCount = 0;
  if (chosen.empty())
  {
    ReportPrintf(Project, "\n--> There are no eligible predictor variables for Latent Class Analysis.\n");
    return false;
  }
  HeapSortPointers(chosen.data(), static_cast<int>(chosen.size()), CompareLcaVariables, nullptr,
                   nullptr);
  const int V = VariableCount = static_cast<int>(chosen.size());
  Variables.assign(V + 1, nullptr);
  for (int v = 1; v <= V; v++)
    Variables[v] = static_cast<VarClass*>(chosen[v - 1]);

  // Partitions: equal non-zero numbers share one; every 0 stands alone.
  VariablePartition.assign(V + 1, 0);
  // The dummy entry in slot 0 makes size() - 1 the number of the newest partition, which the loop
  // below relies on.
  PartitionFirst.assign(1, 0);
  PartitionLast.assign(1, 0);
  // Sorted partition numbers 0, 0, 3, 3, 5 give four partitions covering variables 1-1, 2-2, 3-4
  // and 5-5.
  int last = -1;
  for (int v = 1; v <= V; v++)
  {
    const int number = Variables[v]->LcaPartition;
    if (v == 1 || number != last || number == 0)
    {
      PartitionFirst.push_back(v);
      PartitionLast.push_back(v);
    }
    PartitionLast.back() = v;
    VariablePartition[v] = static_cast<int>(PartitionFirst.size()) - 1;
    if (number != 0)
      last = number;
    else
      last = -1;
  }
  const int P = PartitionCount = static_cast<int>(PartitionFirst.size()) - 1;
  PartitionType.assign(P + 1, 0);
  PartitionContinuousCount.assign(P + 1, 0);
  PartitionLocationCategories.assign(P + 1, 0);
  for (int p = 1; p <= P; p++)
  {
    int categorical = 0, continuous = 0;
    for (int v = PartitionFirst[p]; v <= PartitionLast[p]; v++)
      (Variables[v]->IsCategorical ? categorical : continuous)++;
    PartitionContinuousCount[p] = continuous;
    // One categorical variable with two continuous ones makes a location partition, in which the
    // continuous means depend on the category. Two categorical with one continuous are refused.
    // Categorical variables alone are accepted in whatever number.
    if (categorical == 0)
      PartitionType[p] = LCA_CONTINUOUS;
    else if (categorical == 1 && continuous >= 1)
      PartitionType[p] = LCA_LOCATION;
    else if (continuous >= 1)
    {
      ReportPrintf(Project, "\n--> LCA category %d had mixture of %d categorical and %d continuous variables.\n",
                   p, categorical, continuous);
      return false;
    }
    else
      PartitionType[p] = LCA_CATEGORICAL;
  }
  VariableCategoryCount.assign(V + 1, 0);
  VariableRole.assign(V + 1, 0);
  ContinuousIndex.assign(V + 1, 0);
  // Starts at 1 rather than 0 so that Fit still gives CategoryProbabilities a non-empty last
  // dimension when there are no categorical variables.
  MaxCategories = 1;
  MaxLocationCategories = 0;
  std::vector<int> counted(P + 1, 0);
  for (int v = 1; v <= V; v++)
  {
    VarClass* var = Variables[v];
    const int p = VariablePartition[v];
    if (var->IsCategorical)
    {
      VariableCategoryCount[v] = var->CategoryCount;
      if (var->CategoryCount > MaxCategories)
        MaxCategories = var->CategoryCount;
      VariableRole[v] = PartitionType[p] == LCA_LOCATION ? LCA_ROLE_LOCATION : LCA_ROLE_CATEGORICAL;
      if (PartitionType[p] == LCA_LOCATION)
      {
        PartitionLocationCategories[p] = var->CategoryCount;
        if (var->CategoryCount > MaxLocationCategories)
          MaxLocationCategories = var->CategoryCount;
      }
    }
    else
    {
      VariableRole[v] = PartitionType[p] == LCA_LOCATION ? LCA_ROLE_LOCATED : LCA_ROLE_CONTINUOUS;
      // Numbers the continuous variables from 1 within their partition, giving their row and
      // column in its covariance matrix. Categorical variables keep 0, which later loops test in
      // order to skip them.
      ContinuousIndex[v] = ++counted[p];
    }
  }
  return true;
}

// Fills X and classes from row 1 on and sets n to the rows kept. Rows with a missing target, or
// with no predictor value of their own, are dropped without being counted; excluded counts just
// the rows that have some value but still lack another after replacement. classes keeps its size
// of m + 1 even when fewer rows are kept.
bool LcaModel::LoadData(const BitSet& rows, int* n, NEWMAT::Matrix& X, std::vector<int>& classes,
                        int* excluded)
{
  const double missing = Project->MissingValueCode;
  const int m = rows.CountSetBits(0, -1);
  *n = 0;
  *excluded = 0;
  // The minimum of 4 applies to the rows offered, before any are dropped. After the loop only an
  // empty result is refused.
  if (m < 4)
  {
    ReportPrintf(Project, "\n--> There are only %d data rows.  That is not enough to perform Latent Class Analysis.\n",
                 m);
    return false;
  }
  const int V = VariableCount;
  X.ReSize(m, V);
  classes.assign(m + 1, 0);
  const int target = Project->TargetVariable ? Project->TargetVariable->Column : -1;
  const int method = Project->LcaMissingValues;
  std::vector<double> x(V + 1);
  int taken = 0;
  for (int r = rows.NextSetBit(-1); r >= 0; r = rows.NextSetBit(r))
  {
    int rowClass = 0;
    if (target >= 0)
    {
      double t = ReadValue(Project, r, target);
      if (t == missing)
        continue;
      // Target codes start at 0 and classes at 1, so code 2 becomes class 3. Class 0 is left to
      // mean that the project has no target variable.
      rowClass = static_cast<int>(t) + 1;
    }
    bool any = false, incomplete = false;
    for (int v = 1; v <= V; v++)
    {
      double value = ReadValue(Project, r, Variables[v]->Column);
      // Only a value read from the data sets this flag. A row made up entirely of surrogates or
      // defaults is therefore still dropped below.
      if (value != missing)
        any = true;
      else if (method == 2)
      {
        // ReadValue has already released its lock, so the surrogate lookup takes the lock again
        // for itself.
        DataCache* cache = Project->Cache;
        if (cache)
          cache->Lock("LcaSurrogate");
        value = Project->GetSurrogateValue(r, Variables[v], true);
        if (cache)
          cache->Unlock();
      }
      else if (method == 1)
        value = Variables[v]->DefaultValue;
      // Under other missing-value methods, or when the replacement is itself the missing code, the
      // value is still missing here. Categories are shifted by one, as the category tables are
      // indexed from 1.
      if (value == missing)
        incomplete = true;
      else
        x[v] = Variables[v]->IsCategorical ? static_cast<int>(value) + 1 : value;
    }
    if (!any)
      continue;
    // A value that no replacement filled has no place in the densities:
    // the row is left out of the fit.
    if (incomplete)
    {
      ++*excluded;
      continue;
    }
    taken++;
    classes[taken] = rowClass;
    for (int v = 1; v <= V; v++)
      X(taken, v) = x[v];
  }
  if (taken == 0)
  {
    ReportPrintf(Project, "\n--> There are only %d data rows.  That is not enough to perform Latent Class Analysis.\n",
                 taken);
    return false;
  }
  if (taken < m)
  {
    // X was sized for all m candidate rows; the unused ones at the end are cut off so that its row
    // count equals n.
    NEWMAT::Matrix kept = X.Rows(1, taken);
    X = kept;
  }
  *n = taken;
  return true;
}

// One switch shared by all models. It is atomic because fits can run on worker threads, and it is
// read anew for each class, so a change can take effect in the middle of a fit.
std::atomic<bool> LcaInvertByPseudoInverse{false};

// Works through the classes in order and stops at the first fault, so earlier classes already hold
// their new inverse and determinant. Fit ignores the result and looks at Determinants instead. The
// partition needs at least one continuous variable, because d is a divisor below.
bool LcaModel::InvertClassCovariances(int p, const Array4D& covariances)
{
  const int d = PartitionContinuousCount[p];
  const int packed = d * (d + 1) / 2;
  NEWMAT::RowVector a(packed), c(packed), w(d), factor(packed);
  for (int k = 1; k <= ClassCount; k++)
  {
    // Packs the lower triangle row by row: for d = 3 the six elements are 11, 21, 22, 31, 32, 33.
    int position = 1;
    double root = 0;
    for (int i = 1; i <= d; i++)
    {
      for (int j = 1; j <= i; j++)
        a(position++) = covariances.At(k, p, i, j);
      root += std::sqrt(std::fabs(covariances.At(k, p, i, i)));
    }
    // The tolerance follows the scale of the data: a millionth of the mean standard deviation.
    // Variances 4 and 16 give roots 2 and 4, so eta is 1e-6 * 6 / 2 = 3e-6.
    const double eta = 1e-6 * root / d;
    // A covariance that is not finite (weights that went undefined) is a
    // fault found before the call: the decompositions behind the
    // pseudo-inverse may throw on it, and a fold's fit runs on a worker.
    bool finite = std::isfinite(eta);
    // eta covers only the diagonal, so the off-diagonal elements need this check. position now
    // stands one past the last packed element.
    for (int i = 1; i < position; i++)
      finite = finite && std::isfinite(a(i));
    if (!finite)
      return false;
    int nullity = 0, ifault = 0;
    double rmax = 0;
    double determinant = 1;
    if (LcaInvertByPseudoInverse.load())
    {
      // No triangular factor is used on this path, so the determinant is computed from the full
      // matrix.
      InvertPackedSymmetricByPseudoInverse(a, d, c, w, nullity, ifault, rmax, factor, eta);
      determinant = ExpandPackedSymmetric(a, d).Determinant();
    }
    else
    {
      InvertPackedSymmetric(a, d, c, w, nullity, ifault, rmax, factor, eta);
      if (ifault != 0)
        return false;
      // The determinant is the product of the squared diagonal elements of the factor, which sit
      // at packed positions 1, 3, 6 and so on. Variances 4 and 10 with covariance 2 have factor
      // diagonal 2 and 3, giving 4 * 9 = 36, the same as 4 * 10 - 2 * 2.
      for (int i = 1; i <= d; i++)
      {
        const double f = factor(i * (i + 1) / 2);
        determinant *= f * f;
      }
    }
    // A zero pivot (a variable constant within the class) makes the
    // determinant 0 and every row's density in the class infinite: the
    // next weights would all be undefined. Such a covariance faults like
    // one that cannot be factored, and the class keeps its last inverse.
    if (!(determinant > 0) || !std::isfinite(determinant))
      return false;
    position = 1;
    for (int i = 1; i <= d; i++)
      for (int j = 1; j <= i; j++)
      {
        // Both triangles are filled because the quadratic form in ComputeRowPosteriors sums over
        // all pairs i, j.
        InverseCovariances.At(k, p, i, j) = c(position);
        InverseCovariances.At(k, p, j, i) = c(position);
        position++;
      }
    Determinants(k, p) = determinant;
  }
  return true;
}

// Within a class the partitions count as independent, so the row's likelihood there is the mixing
// proportion times the category probabilities times one normal density per non-categorical
// partition. x is indexed from 1, posterior from 0. Returns the log of the sum over classes, which
// Fit adds up.
double LcaModel::ComputeRowPosteriors(const double* x, double* posterior) const
{
  const int K = ClassCount;
  double total = 0;
  std::vector<double> e(VariableCount + 1);
  for (int k = 1; k <= K; k++)
  {
    double a = 1;
    for (int v = 1; v <= VariableCount; v++)
      if (VariableRole[v] == LCA_ROLE_CATEGORICAL || VariableRole[v] == LCA_ROLE_LOCATION)
      {
        // A category outside the known range gives probability 0. The range is the same for all
        // classes, so such a row ends in the zero-total case below.
        const int c = static_cast<int>(x[v]);
        a *= c >= 1 && c <= VariableCategoryCount[v] ? CategoryProbabilities.At(k, v, c) : 0.0;
      }
    double b = 1;
    for (int p = 1; p <= PartitionCount; p++)
    {
      if (PartitionType[p] == LCA_CATEGORICAL)
        continue;
      const int d = PartitionContinuousCount[p];
      int location = 0;
      if (PartitionType[p] == LCA_LOCATION)
        for (int v = PartitionFirst[p]; v <= PartitionLast[p]; v++)
          if (VariableRole[v] == LCA_ROLE_LOCATION)
            location = static_cast<int>(x[v]);
      for (int v = PartitionFirst[p]; v <= PartitionLast[p]; v++)
      {
        const int j = ContinuousIndex[v];
        if (j == 0)
          continue;
        double centre = PartitionType[p] == LCA_LOCATION
                            ? (location >= 1 && location <= PartitionLocationCategories[p]
                                   ? LocationMeans.At(k, p, j, location)
                                   : 0.0)
                            : Means.At(k, p, j);
        e[j] = x[v] - centre;
      }
      // The multivariate normal density. With one variable of variance 4, mean 10 and value 12, e
      // is 2, q is 2 * 0.25 * 2 = 1, and the density is exp(-0.5) / (2.5066 * 2), about 0.121.
      double q = 0;
      for (int i = 1; i <= d; i++)
        for (int j = 1; j <= d; j++)
          q += e[i] * InverseCovariances.At(k, p, i, j) * e[j];
      b *= std::exp(-q / 2) / (std::pow(2 * Pi, d / 2.0) * std::sqrt(Determinants(k, p)));
    }
    posterior[k - 1] = MixingProportions(k) * a * b;
    total += posterior[k - 1];
  }
  if (total == 0)
  {
    // Reached when no class gives the row a likelihood above 0, for instance through underflow.
    // The equal values avoid a division by zero but do not sum to 1; in Fit the row then weighs
    // 0.01 in each class and adds 0 to the log-likelihood.
    for (int k = 0; k < K; k++)
      posterior[k] = 0.01;
    return 0;
  }
  for (int k = 0; k < K; k++)
    posterior[k] /= total;
  return std::log(total);
}

namespace
{

// The maximisation step of one class with the row weights of `weight`
// (column k of W, or 1 for every row); a location category without weight
// keeps what it held.
void MaximiseClass(LcaModel& m, int k, int n, const NEWMAT::Matrix& X, const double* weight,
                   Array4D& C)
{
  // Divides the category counts, means and covariances below, so it must not be 0; Fit makes sure
  // of that by checking Nk before the call.
  double total = 0;
  for (int r = 1; r <= n; r++)
    total += weight[r];
  for (int p = 1; p <= m.PartitionCount; p++)
  {
    const int type = m.PartitionType[p];
    int locationVariable = 0;
    for (int v = m.PartitionFirst[p]; v <= m.PartitionLast[p]; v++)
    {
      if (m.VariableRole[v] == LCA_ROLE_CATEGORICAL || m.VariableRole[v] == LCA_ROLE_LOCATION)
      {
        if (m.VariableRole[v] == LCA_ROLE_LOCATION)
          locationVariable = v;
        // Weighted shares: weights 0.9, 0.6 and 0.5 on categories 1, 2 and 1 have total 2.0 and
        // give probabilities 0.7 and 0.3.
        for (int c = 1; c <= m.VariableCategoryCount[v]; c++)
          m.CategoryProbabilities.At(k, v, c) = 0;
        for (int r = 1; r <= n; r++)
        {
          const int c = static_cast<int>(X(r, v));
          if (c >= 1 && c <= m.VariableCategoryCount[v])
            m.CategoryProbabilities.At(k, v, c) += weight[r];
        }
        for (int c = 1; c <= m.VariableCategoryCount[v]; c++)
          m.CategoryProbabilities.At(k, v, c) /= total;
      }
      else if (type == LCA_CONTINUOUS)
      {
        double sum = 0;
        for (int r = 1; r <= n; r++)
          sum += weight[r] * X(r, v);
        m.Means.At(k, p, m.ContinuousIndex[v]) = sum / total;
      }
    }
    if (type == LCA_LOCATION)
      for (int l = 1; l <= m.PartitionLocationCategories[p]; l++)
      {
        // Location means are divided by the weight inside their category, not by the weight of the
        // class.
        double w = 0;
        for (int r = 1; r <= n; r++)
          if (static_cast<int>(X(r, locationVariable)) == l)
            w += weight[r];
        if (w <= 0)
          continue;
        for (int v = m.PartitionFirst[p]; v <= m.PartitionLast[p]; v++)
        {
          if (m.ContinuousIndex[v] == 0)
            continue;
          double sum = 0;
          for (int r = 1; r <= n; r++)
            if (static_cast<int>(X(r, locationVariable)) == l)
              sum += weight[r] * X(r, v);
          m.LocationMeans.At(k, p, m.ContinuousIndex[v], l) = sum / w;
        }
      }
    if (type == LCA_CATEGORICAL)
      continue;
    // The weighted covariance around the class (or location) means.
    const int d = m.PartitionContinuousCount[p];
    // The reverse of ContinuousIndex: from a position in the covariance matrix back to the
    // variable, and so to its column in X.
    std::vector<int> column(d + 1);
    for (int v = m.PartitionFirst[p]; v <= m.PartitionLast[p]; v++)
      if (m.ContinuousIndex[v] > 0)
        column[m.ContinuousIndex[v]] = v;
    for (int i = 1; i <= d; i++)
      for (int j = i; j <= d; j++)
        C.At(k, p, i, j) = 0;
    std::vector<double> e(d + 1);
    for (int r = 1; r <= n; r++)
    {
      int l = 0;
      if (type == LCA_LOCATION)
      {
        // The row is centred on the mean of its own location category, yet all categories add to
        // the same matrix. A class thus has one covariance per partition, shared by its locations.
        l = static_cast<int>(X(r, locationVariable));
        if (l < 1 || l > m.PartitionLocationCategories[p])
          continue;
      }
      for (int i = 1; i <= d; i++)
        e[i] = X(r, column[i]) - (type == LCA_LOCATION ? m.LocationMeans.At(k, p, i, l) : m.Means.At(k, p, i));
      for (int i = 1; i <= d; i++)
        for (int j = i; j <= d; j++)
          C.At(k, p, i, j) += weight[r] * e[i] * e[j];
    }
    for (int i = 1; i <= d; i++)
      for (int j = i; j <= d; j++)
      {
        C.At(k, p, i, j) /= total;
        // Only the upper triangle was summed, while InvertClassCovariances reads the lower one, so
        // this copy is needed before any inversion.
        C.At(k, p, j, i) = C.At(k, p, i, j);
      }
  }
}

} // namespace

// Needs SetupVariables, a ClassCount above 0, at least one row, and classes indexed from 1 when
// Kind is 1. True means the fit ended with usable densities, not that it converged: Converged
// tells that apart from reaching the iteration limit. False is returned only when some class never
// obtained an inverse.
bool LcaModel::Fit(int n, const NEWMAT::Matrix& X, const std::vector<int>& classes,
                   int iterationLimit, bool writeBlocks)
{
  const int K = ClassCount, P = PartitionCount, V = VariableCount;
  const int L = MaxLocationCategories > 0 ? MaxLocationCategories : 1;
  MixingProportions.ReSize(K);
  StartingProportions.ReSize(K);
  CategoryProbabilities.Resize(K, V, MaxCategories);
  LocationMeans.Resize(K, P, V, L);
  Means.Resize(K, P, V);
  InverseCovariances.Resize(K, P, V, V);
  Covariances.Resize(K, P, V, V);
  Determinants.ReSize(K, P);
  // 0 marks a class that has no usable inverse yet.
  Determinants = 0.0;
  NEWMAT::Matrix W(n, K);
  W = 0.0;

  if (Kind == 1)
  {
    // The target categories' shares of the project's weight; without the
    // category weights, their shares of the fitted rows.
    const bool weighted = Project->CategoryWeightTotals != nullptr &&
                          Project->TargetTotalWeight > 0 && K <= Project->TargetCategoryCount;
    for (int k = 1; k <= K; k++)
    {
      double count = 0;
      for (int r = 1; r <= n; r++)
        if (classes[r] == k)
          count += 1;
      // A category holding 30 of a total weight of 120 starts at 0.25. The loop below does not
      // read these proportions; its first maximisation step derives the mixing proportions from W.
      StartingProportions(k) = weighted ? Project->CategoryWeightTotals[k - 1] / Project->TargetTotalWeight
                                        : (n > 0 ? count / n : 0);
    }
    // Known classes give weights of 0 or 1 for the first maximisation step only. From the first
    // expectation step on, W holds posteriors, and a row may move to another class.
    for (int r = 1; r <= n; r++)
      if (classes[r] >= 1 && classes[r] <= K)
        W(r, classes[r]) = 1;
  }
  else
  {
    // The weights must differ between classes: with equal weights all classes would get the same
    // parameters and EM could never separate them. A draw of 0.25 gives 0.3. The proportions are
    // drawn before the row weights, so reordering these loops changes the fit obtained from a
    // given generator state.
    for (int k = 1; k <= K; k++)
      StartingProportions(k) = 0.8 * LcaRandom.NextDouble() + 0.1;
    for (int r = 1; r <= n; r++)
      for (int k = 1; k <= K; k++)
        W(r, k) = 0.8 * LcaRandom.NextDouble() + 0.1;
  }

  // Parameters of all rows: what a class without weight starts from.
  std::vector<double> ones(n + 1, 1.0);
  for (int k = 1; k <= K; k++)
    MaximiseClass(*this, k, n, X, ones.data(), Covariances);
  // Their inverses are what a class starts from when its own covariance
  // in the first iteration cannot be inverted.
  for (int p = 1; p <= P; p++)
    if (PartitionType[p] != LCA_CATEGORICAL)
      InvertClassCovariances(p, Covariances);

  Converged = false;
  double history[HistoryLength] = {0};
  int finite = 0;
  // t runs one ahead of the completed passes, so a limit of 50 allows 49. The limit is tested
  // before convergence, and convergence needs eleven finite passes, so Converged cannot become
  // true with a limit below 13.
  int t = 1;
  std::vector<double> weight(n + 1);
  std::vector<double> x(V + 1);
  std::vector<double> posterior(K);
  for (;;)
  {
    // Maximisation.
    for (int k = 1; k <= K; k++)
    {
      // Copies column k of W into weight while summing it, as MaximiseClass takes a plain array
      // indexed from 1.
      double Nk = 0;
      for (int r = 1; r <= n; r++)
        Nk += weight[r] = W(r, k);
      MixingProportions(k) = Nk / n;
      // A class without weight keeps its previous parameters.
      if (Nk > 0)
        MaximiseClass(*this, k, n, X, weight.data(), Covariances);
    }
    t++;
    // A class whose covariance faults keeps its last inverse and
    // determinant, and so do the classes after it; the fit goes on.
    for (int p = 1; p <= P; p++)
    {
      if (PartitionType[p] == LCA_CATEGORICAL)
        continue;
      // The result is ignored on purpose: a fault here is tolerable as long as the class still has
      // an older inverse, which the determinant test below decides.
      InvertClassCovariances(p, Covariances);
      // Only a class that never had an inverse (neither from all the rows
      // nor from its own) leaves the densities undefined.
      for (int k = 1; k <= K; k++)
        if (!(Determinants(k, p) > 0))
        {
          ReportPrintf(Project, "\n--> Error: A group covariance matrix of partition %d could not be inverted.\n", p);
          return false;
        }
    }
    // Expectation.
    double total = 0;
    for (int r = 1; r <= n; r++)
    {
      for (int v = 1; v <= V; v++)
        x[v] = X(r, v);
      total += ComputeRowPosteriors(x.data(), posterior.data());
      // The posteriors replace the row's weights and drive the next maximisation step.
      for (int k = 1; k <= K; k++)
        W(r, k) = posterior[k - 1];
    }
    Iterations = t - 1;
    // A pass with an infinite or undefined total is left out of the window and of LogLikelihood,
    // which keeps the last finite value. The pass still counts towards the limit.
    if (std::isfinite(total))
    {
      finite++;
      memmove(history, history + 1, sizeof(double) * (HistoryLength - 1));
      history[HistoryLength - 1] = total;
      LogLikelihood = total;
    }
    if (t >= iterationLimit)
      break;
    if (finite >= HistoryLength)
    {
      // Comparing values ten finite passes apart keeps one small step from ending the fit early. A
      // change of 4e-7 over the window converges; one of 3e-6 goes on.
      ConvergenceDelta = std::fabs(history[HistoryLength - 1] - history[0]);
      if (ConvergenceDelta <= ConvergenceTolerance)
      {
        Converged = true;
        break;
      }
    }
  }
  // A fit stopped by the limit prints nothing here. The variances shown come from the last
  // maximisation step; for a class whose inversion faulted, the densities still use the inverse of
  // an earlier matrix.
  if (Converged && writeBlocks)
  {
    ReportPrintf(Project, "\n--- Estimated mixing proportions in groups ---\n");
    ReportPrintf(Project, "Group  Proportion\n");
    for (int k = 1; k <= K; k++)
      ReportPrintf(Project, "%5d    %6.4lf\n", k, MixingProportions(k));
    ReportPrintf(Project, "\n--- Group variances ---\n");
    for (int k = 1; k <= K; k++)
      for (int p = 1; p <= P; p++)
      {
        if (PartitionType[p] == LCA_CATEGORICAL)
          continue;
        ReportPrintf(Project, "Group %d  Partition %d:\n", k, p);
        for (int i = 1; i <= PartitionContinuousCount[p]; i++)
        {
          for (int j = 1; j <= PartitionContinuousCount[p]; j++)
            ReportPrintf(Project, "  %15.6lf", Covariances.At(k, p, i, j));
          ReportPrintf(Project, "\n");
        }
      }
  }
  return true;
}

// Returns the chosen class counted from 0, or the missing value code as soon as one predictor is
// missing, in which case probabilities is left untouched. Unlike LoadData, it tries no surrogate
// or default. values is indexed by Column; probabilities may be null and otherwise needs room for
// ClassCount entries.
double PredictLcaRow(ProjectClass* project, const LcaModel* model, const double* values,
                     double* probabilities)
{
  const int V = model->VariableCount, K = model->ClassCount;
  std::vector<double> x(V + 1);
  for (int v = 1; v <= V; v++)
  {
    double value = values[model->Variables[v]->Column];
    if (value == project->MissingValueCode)
      return project->MissingValueCode;
    x[v] = model->Variables[v]->IsCategorical ? static_cast<int>(value) + 1 : value;
  }
  std::vector<double> p(K);
  model->ComputeRowPosteriors(x.data(), p.data());
  if (probabilities)
    for (int k = 0; k < K; k++)
      probabilities[k] = p[k];
  // The cost matrix decides only when the classes are the target's
  // categories; a fixed class count uses 0/1 costs.
  const bool costs = model->Kind == 1 && K == project->TargetCategoryCount;
  int best = 0;
  double bestCost = 0;
  for (int j = 0; j < K; j++)
  {
    // The expected cost of choosing j, with k as the actual class. For probabilities 0.7 and 0.3,
    // a cost of 5 for choosing 0 when 1 is true and 1 for the reverse, the costs are 1.5 and 0.7,
    // so class 1 wins. With 0/1 costs the most probable class wins.
    double cost = 0;
    for (int k = 0; k < K; k++)
      cost += p[k] * (costs ? project->GetMisclassificationCost(k, j) : (k == j ? 0.0 : 1.0));
    // The strict comparison gives a tie to the lower class number.
    if (j == 0 || cost < bestCost)
    {
      best = j;
      bestCost = cost;
    }
  }
  return best;
}
