// Edge cases of the SVM kernel cache, kernels, solver progress, parameter
// checks and the search set-up, each against a hand computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/svm/SvmModel.h"
#include "models/stat/svm/SvmProject.h"
#include "models/stat/svm/SvmSearch.h"
#include "models/stat/svm/SvmSolver.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

TEST(SvmKernelCache, TooSmallABudgetStillHoldsTwoFullColumns)
{
  KernelCache cache(100, 10);
  EXPECT_EQ(cache.FreeEntries(), 200);
  KernelValue* data;
  EXPECT_EQ(cache.GetColumn(0, &data, 100), 0);
  EXPECT_EQ(cache.GetColumn(1, &data, 100), 0);
  EXPECT_EQ(cache.FreeEntries(), 0);
  // Both are held; using column 0 makes column 1 the oldest, which a third evicts.
  EXPECT_EQ(cache.GetColumn(0, &data, 100), 100);
  EXPECT_EQ(cache.GetColumn(2, &data, 100), 0);
  EXPECT_EQ(cache.CachedLength(0), 100);
  EXPECT_EQ(cache.CachedLength(1), 0);
  EXPECT_EQ(cache.CachedLength(2), 100);
}

TEST(SvmKernelCache, SwapEvictsAColumnThatCoversOnlyTheSmallerPosition)
{
  KernelCache cache(20, 1 << 20);
  KernelValue* shortColumn;
  KernelValue* longColumn;
  cache.GetColumn(0, &shortColumn, 5);
  cache.GetColumn(1, &longColumn, 20);
  for (int k = 0; k < 20; k++)
    longColumn[k] = static_cast<KernelValue>(k);
  cache.SwapPositions(2, 10);
  EXPECT_EQ(cache.CachedLength(0), 0);
  EXPECT_EQ(cache.CachedLength(1), 20);
  KernelValue* data;
  EXPECT_EQ(cache.GetColumn(1, &data, 20), 20);
  EXPECT_EQ(data[2], 10);
  EXPECT_EQ(data[10], 2);
  // Swapping two cached columns exchanges their data.
  cache.SwapPositions(1, 3);
  EXPECT_EQ(cache.CachedLength(1), 0);
  EXPECT_EQ(cache.CachedLength(3), 20);
}

// Exchanges of positions made in a row (as shrinking makes them) and split
// over 8 threads or not leave every column as exchanging and evicting at
// once would: the same lengths, entries and free room.
TEST(SvmKernelCache, ExchangesInARowLeaveTheColumnsOfExchangesMadeAtOnce)
{
  const int l = 600;
  for (int threads : {1, 8})
  {
    SCOPED_TRACE("threads " + std::to_string(threads));
    KernelCache cache(l, 1LL << 24, threads);
    // The reference: columns exchanged and evicted at once.
    std::vector<std::vector<KernelValue>> ref(l);
    for (int h = 0; h < 300; h++)
    {
      KernelValue* data;
      const int len = 400 + (h * 37) % 200;
      cache.GetColumn(h, &data, len);
      for (int k = 0; k < len; k++)
        data[k] = static_cast<KernelValue>(h * 1000 + k);
      ref[h].assign(data, data + len);
    }
    long long free = cache.FreeEntries();
    MersenneRandom random;
    random.Seed(56);
    // 400 exchanges over 300 columns: enough work to be split. Most stay
    // below every column's length; every 25th reaches past some and evicts
    // them; every 50th exchanges a position with itself.
    for (int s = 0; s < 400; s++)
    {
      const int i = static_cast<int>(random.NextDouble() * 400);
      const int j = s % 50 == 0 ? i
                    : s % 25 == 0 ? 400 + static_cast<int>(random.NextDouble() * 200)
                                  : static_cast<int>(random.NextDouble() * 400);
      cache.SwapPositions(i, j);
      if (i == j)
        continue;
      std::swap(ref[i], ref[j]);
      const int low = std::min(i, j), high = std::max(i, j);
      for (auto& column : ref)
        if (static_cast<int>(column.size()) > low)
        {
          if (static_cast<int>(column.size()) > high)
            std::swap(column[low], column[high]);
          else
          {
            free += static_cast<long long>(column.size());
            column.clear();
          }
        }
    }
    EXPECT_EQ(cache.FreeEntries(), free);
    int wrong = 0;
    for (int h = 0; h < l; h++)
    {
      const int len = static_cast<int>(ref[h].size());
      if (cache.CachedLength(h) != len)
      {
        wrong++;
        continue;
      }
      if (len == 0)
        continue;
      KernelValue* data;
      EXPECT_EQ(cache.GetColumn(h, &data, len), len);
      wrong += !std::equal(ref[h].begin(), ref[h].end(), data);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(SvmKernel, UnknownKernelAndDisjointRows)
{
  const svm_node x[] = {{0, 1.0}, {2, 2.0}, {-1, 0}};
  const svm_node y[] = {{1, 3.0}, {3, 0.5}, {-1, 0}};
  svm_parameter param = {};
  param.gamma = 0.1;
  EXPECT_EQ(dot(x, y), 0.0);
  param.kernel_type = RBF;
  // s = |x|^2 + |y|^2 = 5 + 9.25.
  EXPECT_DOUBLE_EQ(svm_kernel_function(x, y, param), std::exp(-0.1 * 14.25));
  param.kernel_type = 4;
  EXPECT_EQ(svm_kernel_function(x, y, param), 0.0);
}

namespace
{

// Sparse rows of `terms` terms in [0, 1], about one in five absent, and a
// few rows with one negative term.
struct SparseRows
{
  std::vector<std::vector<svm_node>> nodes;
  std::vector<svm_node*> x;
  std::vector<double> y;
  std::vector<signed char> sign;

  SparseRows(int l, int terms, int stride)
  {
    MersenneRandom random;
    random.Seed(56);
    nodes.resize(l);
    for (int r = 0; r < l; r++)
    {
      for (int k = 0; k < terms; k++)
      {
        double v = random.NextDouble();
        if (v < 0.2)
          continue;
        if (r % 97 == 0 && k == 1)
          v = -v;
        nodes[r].push_back({k * stride, v});
      }
      nodes[r].push_back({-1, 0});
      y.push_back(r % 3 == 0 ? 1 : 0);
      sign.push_back(r % 3 == 0 ? 1 : -1);
    }
    for (auto& row : nodes)
      x.push_back(row.data());
  }
};

// K(i, j) as the sparse walk computes it.
double SparseKernel(const svm_node* a, const svm_node* b, const svm_parameter& param)
{
  const double d = dot(a, b);
  switch (param.kernel_type)
  {
  case LINEAR: return d;
  case POLY: return std::pow(param.gamma * d + param.coef0, param.degree);
  case RBF: return std::exp(-param.gamma * (dot(a, a) + dot(b, b) - 2 * d));
  default: return std::tanh(param.gamma * d + param.coef0);
  }
}

bool SameBits(KernelValue a, KernelValue b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Kernel columns from the dense rows, split over 8 threads or not, equal
// the sparse walk bit for bit, for every kernel and Q matrix, before and
// after positions are swapped; rows too wide for dense arrays keep the
// sparse walk.
TEST(SvmKernel, DenseAndSplitColumnsEqualTheSparseWalk)
{
  const int l = 2600;  // long enough for a column to be split
  const struct
  {
    int kernel;
    int stride;   // index step between terms: 9 makes the rows too wide for dense arrays
    bool dense;
  } cases[] = {{LINEAR, 1, true}, {POLY, 1, true}, {RBF, 1, true}, {SIGMOID, 1, true}, {RBF, 9, false}};
  for (const auto& c : cases)
    for (int threads : {1, 8})
    {
      SCOPED_TRACE("kernel " + std::to_string(c.kernel) + ", threads " + std::to_string(threads));
      SparseRows rows(l, 6, c.stride);
      svm_dataset prob = {l, rows.y.data(), rows.x.data()};
      ProjectClass project;
      project.ThreadCount = threads;
      svm_parameter param = {};
      param.kernel_type = c.kernel;
      param.gamma = 0.3;
      param.coef0 = 0.5;
      param.degree = 3;
      param.cache_size = 1;
      param.project = &project;
      SVC_Q svc(prob, param, rows.sign.data());
      ONE_CLASS_Q one(prob, param);
      SVR_Q svr(prob, param);
      EXPECT_EQ(svc.HasDenseRows(), c.dense);
      EXPECT_EQ(svc.ColumnThreads(), threads);
      // Positions as the solver would have them after some swaps.
      std::vector<int> at(l);
      for (int k = 0; k < l; k++)
        at[k] = k;
      for (auto [i, j] : {std::pair<int, int>{3, 2500}, {0, 7}, {1200, 40}})
      {
        svc.SwapPositions(i, j);
        one.SwapPositions(i, j);
        std::swap(at[i], at[j]);
      }
      int mismatches = 0;
      for (int i : {0, 7, 1200, 2599})
      {
        // A short column first, so the full one is completed from the cached part.
        svc.GetColumn(i, 500);
        const KernelValue* q = svc.GetColumn(i, l);
        const KernelValue* o = one.GetColumn(i, l);
        const KernelValue* r = svr.GetColumn(i + l, 2 * l);
        for (int j = 0; j < l; j++)
        {
          const double k = SparseKernel(rows.x[at[i]], rows.x[at[j]], param);
          const double kr = SparseKernel(rows.x[i], rows.x[j], param);
          mismatches += !SameBits(q[j], static_cast<KernelValue>(rows.sign[at[i]] * rows.sign[at[j]] * k));
          mismatches += !SameBits(o[j], static_cast<KernelValue>(k));
          mismatches += !SameBits(r[j], static_cast<KernelValue>(-1) * static_cast<KernelValue>(kr));
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
}

// A model's support vectors as dense arrays give the kernel values of the
// sparse walk bit for bit, for every kernel, also for rows with terms that
// no support vector has; vectors too wide for dense arrays are refused.
TEST(SvmKernel, DenseSupportVectorsGiveTheKernelsOfTheSparseWalk)
{
  SparseRows vectors(700, 6, 1);
  // Rows to predict: a few of the vectors' kind, one with terms 6 and 8
  // beyond every vector's, one empty row.
  SparseRows rows(5, 6, 1);
  std::vector<svm_node> wide = {{0, 0.25}, {3, -1.5}, {6, 2.0}, {8, 0.5}, {-1, 0}};
  std::vector<svm_node> empty = {{-1, 0}};
  std::vector<const svm_node*> xs(rows.x.begin(), rows.x.end());
  xs.push_back(wide.data());
  xs.push_back(empty.data());
  for (int kernel : {LINEAR, POLY, RBF, SIGMOID})
  {
    SCOPED_TRACE("kernel " + std::to_string(kernel));
    svm_model model = {};
    model.param.kernel_type = kernel;
    model.param.gamma = 0.3;
    model.param.coef0 = 0.5;
    model.param.degree = 3;
    model.l = 700;
    model.SV = vectors.x.data();
    std::unique_ptr<SvmDenseVectors> dense(SvmDenseVectors::Make(&model));
    ASSERT_NE(dense, nullptr);
    std::vector<double> k(model.l);
    int mismatches = 0;
    for (const svm_node* x : xs)
    {
      ASSERT_TRUE(dense->KernelValues(x, k.data()));
      for (int i = 0; i < model.l; i++)
      {
        const double expected = svm_kernel_function(x, model.SV[i], model.param);
        mismatches += std::memcmp(&k[i], &expected, sizeof expected) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
  SparseRows spread(50, 6, 9);
  svm_model model = {};
  model.param.kernel_type = RBF;
  model.l = 50;
  model.SV = spread.x.data();
  EXPECT_EQ(SvmDenseVectors::Make(&model), nullptr);
}

TEST(SvmSolver, ProgressLinesAtWideningIntervals)
{
  const struct
  {
    int iter;
    bool shown;
  } cases[] = {{20, true},          {30, false},         {100000, true},      {100020, false},
               {100200, true},      {1000000, true},     {1000200, false},    {1001000, true},
               {10000000, true},    {10001000, false},   {10010000, true}};
  for (const auto& c : cases)
    EXPECT_EQ(Solver::IsProgressIteration(c.iter), c.shown) << c.iter;
  EXPECT_EQ(Solver::IterationLimit(10), 10000000LL);
  EXPECT_EQ(Solver::IterationLimit(1000000), 100000000LL);
}

// The solver's loops over the variables split over 8 threads (blocks of
// the gradient update and of the choice of the working pair, taken in block
// order) reach the solution of one thread bit for bit: the same
// coefficients, constant, objective and iterations, for every formulation.
TEST(SvmSolver, EightThreadsSolveAsOne)
{
  const int l = 2500;  // long enough for the loops to be split
  SparseRows rows(l, 6, 1);
  svm_dataset prob = {l, rows.y.data(), rows.x.data()};
  enum Form
  {
    Svc,
    NuSvc,
    OneClass,
    Svr
  };
  for (Form form : {Svc, NuSvc, OneClass, Svr})
  {
    SCOPED_TRACE("formulation " + std::to_string(form));
    std::vector<double> alphas[2];
    SolverResult results[2] = {};
    int iterations[2] = {0, 0};
    for (int k = 0; k < 2; k++)
    {
      ProjectClass project;
      project.ThreadCount = k == 0 ? 1 : 8;
      svm_parameter param = {};
      param.kernel_type = RBF;
      param.gamma = 0.5;
      param.cache_size = 1;  // columns are evicted and computed again
      param.project = &project;
      const int n = form == Svr ? 2 * l : l;
      std::vector<double> alpha(n, 0.0), b(n, 0.0);
      std::vector<signed char> y(n, 1);
      for (int t = 0; t < n; t++)
      {
        if (form == Svc || form == NuSvc)
        {
          // Classes by the sum of the terms, one in seven flipped: the
          // problem settles after some shrinking.
          double sum = 0;
          for (const svm_node* p = rows.x[t]; p->index != -1; ++p)
            sum += p->value;
          y[t] = (sum > 2.9) != (t % 7 == 0) ? 1 : -1;
        }
        if (form == Svc)
          b[t] = -1;
        if (form == Svr)
        {
          y[t] = t < l ? 1 : -1;
          b[t] = t < l ? 0.1 - rows.x[t][0].value : 0.1 + rows.x[t - l][0].value;
        }
        if (form == OneClass)
          alpha[t] = t < l / 5 ? 1 : 0;  // nu = 0.2
      }
      // nu = 0.6: the first 750 variables of each sign at 1.
      int started[2] = {0, 0};
      for (int t = 0; t < n && form == NuSvc; t++)
        alpha[t] = started[y[t] > 0]++ < 750 ? 1 : 0;
      std::unique_ptr<Solver> solver(form == NuSvc ? new Solver_NU(&project) : new Solver(&project));
      std::unique_ptr<QMatrix> q;
      if (form == Svr)
        q.reset(new SVR_Q(prob, param));
      else if (form == OneClass)
        q.reset(new ONE_CLASS_Q(prob, param));
      else
        q.reset(new SVC_Q(prob, param, y.data()));
      EXPECT_EQ(q->Team() != nullptr, k == 1);
      if (form == NuSvc)
        static_cast<Solver_NU*>(solver.get())
            ->Run(n, *q, b.data(), y.data(), alpha.data(), 1, 1, 0.001, &results[k], 1);
      else
        solver->Run(n, *q, b.data(), y.data(), alpha.data(), 1, 1, 0.001, &results[k], 1);
      alphas[k] = alpha;
      iterations[k] = solver->Iterations();
    }
    EXPECT_GT(iterations[0], 100);
    EXPECT_EQ(iterations[0], iterations[1]);
    EXPECT_EQ(alphas[0], alphas[1]);
    EXPECT_EQ(results[0].obj, results[1].obj);
    EXPECT_EQ(results[0].rho, results[1].rho);
    EXPECT_EQ(results[0].r, results[1].r);
  }
}

namespace
{

// The settings of a solver test's RBF kernel: gamma and the cache in megabytes.
svm_parameter RbfParameter(double gamma, double cacheMegabytes)
{
  svm_parameter param = {};
  param.kernel_type = RBF;
  param.gamma = gamma;
  param.cache_size = cacheMegabytes;
  return param;
}

} // namespace

// The regression matrix serves a column it built a moment ago from its
// buffer: every column it hands out, served again or built, holds
// sign_i sign_j K(row_i, row_j) of the positions as they are after the
// exchanges so far, and the column handed out just before it stays whole.
TEST(SvmSolver, RegressionColumnsServedAgainMatchTheKernel)
{
  const int l = 30;
  SparseRows rows(l, 4, 3);
  svm_dataset prob = {l, rows.y.data(), rows.x.data()};
  const svm_parameter param = RbfParameter(0.7, 1);
  SVR_Q q(prob, param);
  // Where each position's row and sign are, exchanged as the matrix's.
  std::vector<int> row(2 * l);
  std::vector<int> sign(2 * l);
  for (int t = 0; t < 2 * l; t++)
  {
    row[t] = t % l;
    sign[t] = t < l ? 1 : -1;
  }
  // K of the rows in input order, from the one-class matrix (never exchanged).
  ONE_CLASS_Q plain(prob, param);
  std::vector<KernelValue> kernel(static_cast<size_t>(l) * l);
  for (int r = 0; r < l; r++)
    std::memcpy(&kernel[static_cast<size_t>(r) * l], plain.GetColumn(r, l), sizeof(KernelValue) * l);
  auto expected = [&](int i, int j) {
    return static_cast<KernelValue>(sign[i] * sign[j]) * kernel[static_cast<size_t>(row[i]) * l + row[j]];
  };
  auto check = [&](const KernelValue* column, int i, int len) {
    int mismatches = 0;
    for (int j = 0; j < len; j++)
      mismatches += column[j] != expected(i, j);
    return mismatches;
  };
  // (variable, length) asked in turn; an exchange of positions between some.
  const struct
  {
    int i, len, swapA, swapB;
  } steps[] = {{3, 60, -1, -1}, {3, 60, -1, -1},  {7, 40, -1, -1},  {3, 50, -1, -1}, {3, 60, -1, -1},
               {7, 60, -1, -1}, {7, 40, 3, 45},   {3, 60, -1, -1},  {45, 60, -1, -1}, {3, 60, 0, 59},
               {59, 60, -1, -1}, {3, 30, -1, -1}, {59, 60, -1, -1}, {3, 60, -1, -1}, {10, 20, -1, -1}};
  const KernelValue* previous = nullptr;
  int previousI = -1, previousLen = 0;
  for (const auto& s : steps)
  {
    SCOPED_TRACE(testing::Message() << "column " << s.i << " of " << s.len);
    const KernelValue* column = q.GetColumn(s.i, s.len);
    EXPECT_EQ(check(column, s.i, s.len), 0);
    if (previous && previousI != s.i)
    {
      EXPECT_EQ(check(previous, previousI, previousLen), 0);
    }
    previous = column;
    previousI = s.i;
    previousLen = s.len;
    if (s.swapA >= 0)
    {
      q.SwapPositions(s.swapA, s.swapB);
      std::swap(row[s.swapA], row[s.swapB]);
      std::swap(sign[s.swapA], sign[s.swapB]);
      previous = nullptr;
    }
  }
}

// A cache that keeps its columns in the thread's reserve (one slot per
// column) holds the same entries through growths and exchanges as one on
// the heap, and a solve with a reserve reaches the same solution bit for
// bit; a second cache while the block is lent uses the heap.
TEST(SvmKernelCache, ColumnsInTheThreadsReserveAsOnTheHeap)
{
  const int l = 40;
  auto run = [&](std::vector<KernelValue>& seen) {
    KernelCache cache(l, 1 << 20);
    const struct
    {
      int i, len, swapA, swapB;
    } steps[] = {{0, 10, -1, -1}, {5, 40, -1, -1}, {0, 40, 2, 30},  {7, 20, 0, 5},
                 {5, 35, 7, 39},  {39, 40, -1, -1}, {7, 40, 1, 2},  {30, 5, -1, -1}};
    for (const auto& s : steps)
    {
      KernelValue* data;
      const int valid = cache.GetColumn(s.i, &data, s.len);
      // Fill the new entries with what identifies them; keep the old ones.
      for (int j = valid; j < s.len; j++)
        data[j] = static_cast<KernelValue>(1000 * s.i + j);
      seen.push_back(static_cast<KernelValue>(valid));
      seen.insert(seen.end(), data, data + s.len);
      if (s.swapA >= 0)
        cache.SwapPositions(s.swapA, s.swapB);
    }
    for (int i = 0; i < l; i++)
      seen.push_back(static_cast<KernelValue>(cache.CachedLength(i)));
    seen.push_back(static_cast<KernelValue>(cache.FreeEntries()));
  };
  std::vector<KernelValue> onHeap, inReserve;
  run(onHeap);
  {
    KernelCacheReserve reserve;
    run(inReserve);
    {
      KernelCache holder(l, 1 << 20);
      EXPECT_EQ(KernelCacheReserve::Borrow(1), nullptr);  // lent to holder
      KernelCache second(l, 1 << 20);                      // on the heap
      KernelValue* data;
      EXPECT_EQ(second.GetColumn(3, &data, l), 0);
    }
    KernelValue* block = KernelCacheReserve::Borrow(1);
    EXPECT_NE(block, nullptr);
    KernelCacheReserve::Return(block);
  }
  EXPECT_EQ(KernelCacheReserve::Borrow(1), nullptr);  // no reserve any more
  EXPECT_EQ(onHeap, inReserve);

  // A C-SVC solve with shrinking (exchanges) on the heap and in a reserve.
  const int rowsCount = 600;
  SparseRows rows(rowsCount, 6, 1);
  svm_dataset prob = {rowsCount, rows.y.data(), rows.x.data()};
  const svm_parameter param = RbfParameter(0.5, 16);  // every column whole
  std::vector<signed char> y(rowsCount);
  std::vector<double> b(rowsCount, -1.0);
  for (int t = 0; t < rowsCount; t++)
    y[t] = t % 5 == 0 ? 1 : -1;
  std::vector<double> alphas[2];
  int iterations[2];
  double objective[2];
  for (int k = 0; k < 2; k++)
  {
    std::unique_ptr<KernelCacheReserve> reserve(k == 1 ? new KernelCacheReserve : nullptr);
    SVC_Q q(prob, param, y.data());
    Solver solver(nullptr);
    std::vector<double> alpha(rowsCount, 0.0);
    SolverResult result = {};
    solver.Run(rowsCount, q, b.data(), y.data(), alpha.data(), 10, 10, 0.001, &result, 1);
    alphas[k] = alpha;
    iterations[k] = solver.Iterations();
    objective[k] = result.obj;
  }
  EXPECT_GT(iterations[0], 100);
  EXPECT_EQ(iterations[0], iterations[1]);
  EXPECT_EQ(alphas[0], alphas[1]);
  EXPECT_EQ(objective[0], objective[1]);
}

TEST(SvmParameters, NuInfeasibleForTenAndNinetyRows)
{
  std::vector<double> y(100);
  std::vector<svm_node> node = {{-1, 0}};
  std::vector<svm_node*> x(100, node.data());
  for (int i = 0; i < 100; i++)
    y[i] = i < 10 ? 0 : 1;
  svm_dataset prob = {100, y.data(), x.data()};
  svm_parameter param = {};
  param.svm_type = NU_SVC;
  param.kernel_type = RBF;
  param.cache_size = 1;
  param.eps = 0.001;
  param.nu = 0.5;
  EXPECT_STREQ(svm_validate_parameter(&prob, &param), "specified nu is infeasible");
  param.nu = 0.2;
  EXPECT_EQ(svm_validate_parameter(&prob, &param), nullptr);
  param.probability = 1;
  param.svm_type = ONE_CLASS;
  EXPECT_STREQ(svm_validate_parameter(&prob, &param), "one-class SVM probability output not supported yet");
}

namespace
{

// The ids a project's settings search, with cross-validation asked for but
// no rows (so the search falls back to the training rows).
std::vector<int> SearchedIds(int type, int kernel)
{
  ProjectClass project;
  project.SvmType = type;
  project.SvmKernel = kernel;
  BitSet rows(1);
  rows.ClearAll();
  SvmSearchState state;
  EXPECT_TRUE(InitSvmSearch(&project, state, &rows, true, 4, 1));
  std::vector<int> ids(state.searched, state.searched + state.searchedCount);
  state.Free();
  return ids;
}

} // namespace

TEST(SvmSearch, SearchedParametersFollowTypeAndKernel)
{
  EXPECT_EQ(SearchedIds(1, 1), (std::vector<int>{SVM_SEARCH_C}));
  EXPECT_EQ(SearchedIds(3, 2),
            (std::vector<int>{SVM_SEARCH_C, SVM_SEARCH_GAMMA, SVM_SEARCH_P, SVM_SEARCH_COEF0}));
  EXPECT_EQ(SearchedIds(2, 3), (std::vector<int>{SVM_SEARCH_GAMMA, SVM_SEARCH_NU}));
  EXPECT_EQ(SearchedIds(4, 4),
            (std::vector<int>{SVM_SEARCH_C, SVM_SEARCH_GAMMA, SVM_SEARCH_NU, SVM_SEARCH_COEF0}));
}

TEST(SvmSearch, GridFactorAndFirstPatternStep)
{
  ProjectClass project;
  project.SvmType = 1;
  project.SvmKernel = 1;
  project.CreateStatus(MODEL_SVM);
  project.Status->RequestStop();  // no point is judged
  BitSet rows(1);
  rows.ClearAll();
  SvmSearchState state;
  ASSERT_TRUE(InitSvmSearch(&project, state, &rows, false, 4, 1));
  GridSearchRound(&project, 1, 10, 1, state);
  const SvmSearchParameter& c = state.parameters[SVM_SEARCH_C];
  EXPECT_DOUBLE_EQ(c.step, std::pow(50000.0, 1.0 / 9));
  EXPECT_EQ(CountGridPoints(state, 0), 10);
  double v = c.low;
  for (int k = 1; k < 10; k++)
    v *= c.step;
  EXPECT_NEAR(v, 5000, 1e-10 * 5000);
  // A search in which nothing could be judged keeps the value before the
  // round (the default C of 1; the setting itself holds the last trial).
  EXPECT_EQ(c.best, 1.0);
  PatternSearch(&project, state, 0.1, 1e-8);
  EXPECT_NEAR(c.step, std::pow(50000.0, 0.1) - 1, 1e-12);
  EXPECT_NEAR(c.step, 1.95, 0.01);
  state.Free();
  project.DestroyStatus();
}

// Three classes with one vote each: the earlier class in first-occurrence
// order wins; the vote counts come back.
TEST(SvmPredict, VoteTieGoesToTheEarlierClass)
{
  svm_node empty[] = {{-1, 0}};
  svm_node* sv[] = {empty, empty, empty};
  double coef0[] = {1, 1, 1}, coef1[] = {1, 1, 1};
  double* coef[] = {coef0, coef1};
  // With empty rows every kernel value is 0, so a pair's decision value is -rho.
  double rho[] = {-1, 1, -1};  // (0,1) votes 0, (0,2) votes 2, (1,2) votes 1
  int label[] = {7, 3, 5};
  int nsv[] = {1, 1, 1};
  double target[] = {0, 1, 2};
  svm_model model = {};
  model.param.svm_type = C_SVC;
  model.param.kernel_type = LINEAR;
  model.nr_class = 3;
  model.l = 3;
  model.SV = sv;
  model.sv_target = target;
  model.sv_coef = coef;
  model.rho = rho;
  model.label = label;
  model.nSV = nsv;
  int votes[3];
  EXPECT_EQ(svm_predict(&model, empty, votes), 7);
  EXPECT_EQ(votes[0], 1);
  EXPECT_EQ(votes[1], 1);
  EXPECT_EQ(votes[2], 1);
}
