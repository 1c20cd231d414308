// The SMO decomposition solver of the SVM dual problems. Each iteration
// moves two variables, picked by second-order working-set selection; bound
// variables that cannot move are shrunk out of the active set, and the
// gradient of the shrunk variables is rebuilt before the final iterations.
#include "models/stat/svm/SvmSolver.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/LoopTeam.h"
#include "platform/MessagePump.h"
#include "models/stat/svm/SvmModel.h"
#include "project/ReportWriter.h"

namespace
{

const double Infinity = std::numeric_limits<double>::infinity();
// Replaces a non-positive curvature of the two-variable problem.
const double Tau = 1e-12;

// A loop over the variables is split into blocks of at least this many
// (shorter loops cost less than handing them over), at most BlocksPerThread
// per thread and MaxBlocks in all.
const int MinBlock = 1024;
const int BlocksPerThread = 2;
const int MaxBlocks = 64;

template <class T>
void SwapValues(T& a, T& b)
{
  T t = a;
  a = b;
  b = t;
}

template <class T>
T* CopyArray(const T* source, int n)
{
  T* copy = new T[n > 0 ? n : 1];
  if (n > 0)
    memcpy(copy, source, sizeof(T) * static_cast<size_t>(n));
  return copy;
}

} // namespace

long long Solver::IterationLimit(int l)
{
  const long long byRows = 100LL * l;
  return byRows > 10000000LL ? byRows : 10000000LL;
}

bool Solver::IsProgressIteration(int iter)
{
  if (iter <= 100000)
    return iter % 20 == 0;
  if (iter <= 1000000)
    return iter % 200 == 0;
  if (iter <= 10000000)
    return iter % 1000 == 0;
  return iter % 10000 == 0;
}

void Solver::SwapPositions(int i, int j)
{
  Q->SwapPositions(i, j);
  SwapValues(y[i], y[j]);
  SwapValues(G[i], G[j]);
  SwapValues(bound_status[i], bound_status[j]);
  SwapValues(alpha[i], alpha[j]);
  SwapValues(b[i], b[j]);
  SwapValues(input_position[i], input_position[j]);
  SwapValues(G_upper[i], G_upper[j]);
}

void Solver::RebuildGradient()
{
  if (active_count == l)
    return;
  for (int k = active_count; k < l; k++)
    G[k] = G_upper[k] + b[k];
  for (int i = 0; i < active_count; i++)
    if (IsFree(i))
    {
      svm_status_info(project, "Reconstruct gradient %d/%d", i, active_count);
      const KernelValue* Q_i = Q->GetColumn(i, l);
      const double alpha_i = alpha[i];
      for (int k = active_count; k < l; k++)
        G[k] += alpha_i * Q_i[k];
    }
}

void Solver::Run(int l_, const QMatrix& Q_, const double* b_, const signed char* y_,
                 double* alpha_, double Cpos_, double Cneg_, double eps_, SolverResult* result,
                 int shrinking)
{
  l = l_;
  Q = &Q_;
  team = Q->Team();
  diagonal = Q->GetDiagonal();
  b = CopyArray(b_, l);
  y = CopyArray(y_, l);
  alpha = CopyArray(alpha_, l);
  Cpos = Cpos_;
  Cneg = Cneg_;
  eps = eps_;
  unshrunk = false;
  iterations = 0;
  bound_status = new char[l > 0 ? l : 1];
  input_position = new int[l > 0 ? l : 1];
  G = new double[l > 0 ? l : 1];
  G_upper = new double[l > 0 ? l : 1];
  for (int t = 0; t < l; t++)
  {
    UpdateBoundStatus(t);
    input_position[t] = t;
  }
  active_count = l;

  // The gradient of the starting point.
  for (int t = 0; t < l; t++)
  {
    G[t] = b[t];
    G_upper[t] = 0;
  }
  for (int t = 0; t < l; t++)
    if (!AtLowerBound(t))
    {
      const KernelValue* Q_t = Q->GetColumn(t, l);
      const double alpha_t = alpha[t];
      for (int k = 0; k < l; k++)
        G[k] += alpha_t * Q_t[k];
      if (AtUpperBound(t))
        for (int k = 0; k < l; k++)
          G_upper[k] += UpperBound(t) * Q_t[k];
    }

  const int interval = l < 1000 ? l : 1000;
  const long long limit = IterationLimit(l);
  int iter = 0;
  int counter = interval + 1;
  for (;;)
  {
    // Shrink the active set now and then.
    if (--counter == 0)
    {
      counter = interval;
      if (shrinking)
        Shrink();
      if (svm_status_info(project, "SVM shrinking"))
        break;
    }

    // Pick the pair to move; with none left in the active set, look at all variables.
    int i, j;
    if (PickWorkingPair(i, j) != 0)
    {
      RebuildGradient();
      active_count = l;
      if (svm_status_info(project, "Selecting working set size"))
        break;
      if (PickWorkingPair(i, j) != 0)
        break;
      counter = 1;  // shrink again on the next iteration
    }

    // A run that never settles ends with its current solution.
    if (iter >= limit)
    {
      RebuildGradient();
      active_count = l;
      if (project)
        ReportPrintf(project,
                     "\nWarning: The SVM optimization stopped after %d iterations without converging.\n",
                     iter);
      break;
    }

    ++iter;
    if (IsProgressIteration(iter))
    {
      if (svm_status_info(project, "SVM optimization iteration = %d", iter))
        break;
    }
    else if (iter % 2 == 0)
      PumpUiMessages();

    // Solve the two-variable sub-problem.
    const KernelValue* Q_i = Q->GetColumn(i, active_count);
    const KernelValue* Q_j = Q->GetColumn(j, active_count);
    const double C_i = UpperBound(i);
    const double C_j = UpperBound(j);
    const double old_alpha_i = alpha[i];
    const double old_alpha_j = alpha[j];
    if (y[i] != y[j])
    {
      double quad = static_cast<double>(Q_i[i]) + Q_j[j] + 2.0 * Q_i[j];
      if (quad <= 0)
        quad = Tau;
      const double delta = (-G[i] - G[j]) / quad;
      const double diff = alpha[i] - alpha[j];
      alpha[i] += delta;
      alpha[j] += delta;
      if (diff > 0)
      {
        if (alpha[j] < 0)
        {
          alpha[j] = 0;
          alpha[i] = diff;
        }
      }
      else if (alpha[i] < 0)
      {
        alpha[i] = 0;
        alpha[j] = -diff;
      }
      if (diff > C_i - C_j)
      {
        if (alpha[i] > C_i)
        {
          alpha[i] = C_i;
          alpha[j] = C_i - diff;
        }
      }
      else if (alpha[j] > C_j)
      {
        alpha[j] = C_j;
        alpha[i] = C_j + diff;
      }
    }
    else
    {
      double quad = static_cast<double>(Q_i[i]) + Q_j[j] - 2.0 * Q_i[j];
      if (quad <= 0)
        quad = Tau;
      const double delta = (G[i] - G[j]) / quad;
      const double sum = alpha[i] + alpha[j];
      alpha[i] -= delta;
      alpha[j] += delta;
      if (sum > C_i)
      {
        if (alpha[i] > C_i)
        {
          alpha[i] = C_i;
          alpha[j] = sum - C_i;
        }
      }
      else if (alpha[j] < 0)
      {
        alpha[j] = 0;
        alpha[i] = sum;
      }
      if (sum > C_j)
      {
        if (alpha[j] > C_j)
        {
          alpha[j] = C_j;
          alpha[i] = sum - C_j;
        }
      }
      else if (alpha[i] < 0)
      {
        alpha[i] = 0;
        alpha[j] = sum;
      }
    }

    // Update the gradient of the active variables.
    const double delta_i = alpha[i] - old_alpha_i;
    const double delta_j = alpha[j] - old_alpha_j;
    UpdateGradient(Q_i, Q_j, delta_i, delta_j);

    // Keep the upper-bound part of the gradient when a variable enters or leaves the bound.
    const bool upper_i = AtUpperBound(i);
    const bool upper_j = AtUpperBound(j);
    UpdateBoundStatus(i);
    UpdateBoundStatus(j);
    if (upper_i != AtUpperBound(i))
      UpdateUpperGradient(Q->GetColumn(i, l), upper_i ? -C_i : C_i);
    if (upper_j != AtUpperBound(j))
      UpdateUpperGradient(Q->GetColumn(j, l), upper_j ? -C_j : C_j);
  }
  iterations = iter;

  // The constant, the objective and the solution in input order.
  result->rho = ComputeRho();
  double sum = 0;
  for (int t = 0; t < l; t++)
    sum += alpha[t] * (G[t] + b[t]);
  result->obj = sum / 2;
  for (int t = 0; t < l; t++)
    alpha_[input_position[t]] = alpha[t];
  result->bound_p = Cpos;
  result->bound_n = Cneg;
  svm_status_info(project, "Optimization finished, #iter = %d\n", iter);

  delete[] b;
  delete[] y;
  delete[] alpha;
  delete[] bound_status;
  delete[] input_position;
  delete[] G;
  delete[] G_upper;
}

int Solver::ForBlocks(LoopKind kind, int count, const std::function<void(int, int, int)>& body)
{
  int blocks = 1;
  if (team && team->Helpers() > 0)
  {
    blocks = count / MinBlock;
    const int most = BlocksPerThread * (team->Helpers() + 1);
    blocks = blocks < most ? blocks : most;
    blocks = blocks < MaxBlocks ? blocks : MaxBlocks;
  }
  if (blocks <= 1)
  {
    body(0, count, 0);
    return 1;
  }
  const auto began = std::chrono::steady_clock::now();
  const bool splits = split[kind].Split();
  if (splits)
    team->Run(blocks, [&](int block, int) {
      const int from = static_cast<int>(static_cast<long long>(count) * block / blocks);
      const int to = static_cast<int>(static_cast<long long>(count) * (block + 1) / blocks);
      body(from, to, block);
    });
  else
    body(0, count, 0);
  split[kind].Took(splits, count,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  return splits ? blocks : 1;
}

void Solver::UpdateGradient(const KernelValue* Q_i, const KernelValue* Q_j, double delta_i,
                            double delta_j)
{
  ForBlocks(GRADIENT_LOOP, active_count, [&](int from, int to, int) {
    for (int k = from; k < to; k++)
      G[k] += Q_i[k] * delta_i + Q_j[k] * delta_j;
  });
}

void Solver::UpdateUpperGradient(const KernelValue* Q_i, double change)
{
  ForBlocks(UPPER_GRADIENT_LOOP, l, [&](int from, int to, int) {
    for (int k = from; k < to; k++)
      G_upper[k] += change * Q_i[k];
  });
}

void Solver::MostViolatingIn(int from, int to, double& Gmax_out, int& index_out) const
{
  double Gmax = Gmax_out;
  int index = index_out;
  for (int t = from; t < to; t++)
  {
    if (y[t] == +1)
    {
      if (!AtUpperBound(t) && -G[t] >= Gmax)
      {
        Gmax = -G[t];
        index = t;
      }
    }
    else if (!AtLowerBound(t) && G[t] >= Gmax)
    {
      Gmax = G[t];
      index = t;
    }
  }
  Gmax_out = Gmax;
  index_out = index;
}

void Solver::BestPartnerIn(int from, int to, int i, double Gmax, const KernelValue* Q_i,
                           double& best_out, int& index_out) const
{
  double best = best_out;
  int index = index_out;
  const double tolerance = eps;
  const KernelValue* const diag = diagonal;
  // Without a violating variable (i of -1) no partner passes the tolerance
  // and neither is read.
  const double Q_ii = i >= 0 && Q_i ? static_cast<double>(Q_i[i]) : 0;
  const double twice_y_i = i >= 0 ? 2.0 * y[i] : 0;
  for (int t = from; t < to; t++)
  {
    double g, quad;
    if (y[t] == +1)
    {
      if (AtLowerBound(t))
        continue;
      g = Gmax + G[t];
      if (g < tolerance)
        continue;
      quad = Q_ii + diag[t] - twice_y_i * Q_i[t];
    }
    else
    {
      if (AtUpperBound(t))
        continue;
      g = Gmax - G[t];
      if (g < tolerance)
        continue;
      quad = Q_ii + diag[t] + twice_y_i * Q_i[t];
    }
    const double gg = g * g;
    double score;
    if (quad > 0)
    {
      // The score -(g g)/quad reaches best only when g g is at least about
      // -best quad; well below that (by far more than the rounding of the
      // two products and the quotient) the division is skipped, which
      // leaves the choice as it was. Tiny products, whose rounding is not
      // relative, are always divided.
      const double reach = -best * quad * (1 - 1e-9);
      if (reach > 1e-300 && gg < reach)
        continue;
      score = -gg / quad;
    }
    else
      score = -gg / Tau;
    if (score <= best)
    {
      index = t;
      best = score;
    }
  }
  best_out = best;
  index_out = index;
}

int Solver::PickWorkingPair(int& out_i, int& out_j)
{
  // Each block finds the last of its equals; taking the blocks in order
  // with the same comparison finds the variable the whole loop would.
  double value[MaxBlocks];
  int index[MaxBlocks];

  // i: the variable that violates the optimality conditions most.
  double Gmax = -Infinity;
  int Gmax_index = -1;
  int blocks = ForBlocks(VIOLATION_LOOP, active_count, [&](int from, int to, int block) {
    value[block] = -Infinity;
    index[block] = -1;
    MostViolatingIn(from, to, value[block], index[block]);
  });
  for (int b = 0; b < blocks; b++)
    if (index[b] != -1 && value[b] >= Gmax)
    {
      Gmax = value[b];
      Gmax_index = index[b];
    }
  const int i = Gmax_index;
  const KernelValue* Q_i = i != -1 ? Q->GetColumn(i, active_count) : nullptr;

  // j: the partner that decreases the objective most by the second-order estimate.
  int Gmin_index = -1;
  double best = Infinity;
  blocks = ForBlocks(PARTNER_LOOP, active_count, [&](int from, int to, int block) {
    value[block] = Infinity;
    index[block] = -1;
    BestPartnerIn(from, to, i, Gmax, Q_i, value[block], index[block]);
  });
  for (int b = 0; b < blocks; b++)
    if (index[b] != -1 && value[b] <= best)
    {
      Gmin_index = index[b];
      best = value[b];
    }
  if (Gmin_index == -1)
    return 1;
  out_i = i;
  out_j = Gmin_index;
  return 0;
}

int Solver::MostViolatingPair(int& out_i, int& out_j)
{
  double Gmax1 = -Infinity, Gmax2 = -Infinity;
  int Gmax1_index = -1, Gmax2_index = -1;
  for (int t = 0; t < active_count; t++)
  {
    if (y[t] == +1)
    {
      if (!AtUpperBound(t) && -G[t] >= Gmax1)
      {
        Gmax1 = -G[t];
        Gmax1_index = t;
      }
      if (!AtLowerBound(t) && G[t] >= Gmax2)
      {
        Gmax2 = G[t];
        Gmax2_index = t;
      }
    }
    else
    {
      if (!AtUpperBound(t) && -G[t] >= Gmax2)
      {
        Gmax2 = -G[t];
        Gmax2_index = t;
      }
      if (!AtLowerBound(t) && G[t] >= Gmax1)
      {
        Gmax1 = G[t];
        Gmax1_index = t;
      }
    }
  }
  if (Gmax1 + Gmax2 < eps)
    return 1;
  out_i = Gmax1_index;
  out_j = Gmax2_index;
  return 0;
}

double Solver::ComputeRho()
{
  int free_count = 0;
  double ub = Infinity, lb = -Infinity, free_sum = 0;
  for (int t = 0; t < active_count; t++)
  {
    const double yG = y[t] * G[t];
    if (AtLowerBound(t))
    {
      if (y[t] > 0)
        ub = ub < yG ? ub : yG;
      else
        lb = lb > yG ? lb : yG;
    }
    else if (AtUpperBound(t))
    {
      if (y[t] < 0)
        ub = ub < yG ? ub : yG;
      else
        lb = lb > yG ? lb : yG;
    }
    else
    {
      ++free_count;
      free_sum += yG;
    }
  }
  return free_count > 0 ? free_sum / free_count : (ub + lb) / 2;
}

bool Solver::BoundCanMove(int k, const ShrinkThresholds& t) const
{
  if (AtLowerBound(k))
    return y[k] == +1 ? -G[k] >= t.lowerPositive : -G[k] >= t.lowerNegative;
  if (AtUpperBound(k))
    return y[k] == +1 ? G[k] >= t.upperPositive : G[k] >= t.upperNegative;
  return false;
}

void Solver::ShrinkWith(const ShrinkThresholds& t, double gap)
{
  // Move bound variables that cannot change to the end of the active set.
  for (int k = 0; k < active_count; k++)
  {
    if (IsFree(k) || BoundCanMove(k, t))
      continue;
    --active_count;
    SwapPositions(k, active_count);
    --k;  // look at the newcomer
  }

  // Near the end, look at every variable once more.
  if (unshrunk || gap > eps * 10)
    return;
  unshrunk = true;
  RebuildGradient();
  for (int k = l - 1; k >= active_count; k--)
  {
    if (IsFree(k) || !BoundCanMove(k, t))
      continue;
    SwapPositions(k, active_count);
    active_count++;
    ++k;
  }
}

void Solver::Shrink()
{
  int i, j;
  if (MostViolatingPair(i, j) != 0)
    return;
  const double Gm1 = -y[j] * G[j];
  const double Gm2 = y[i] * G[i];
  ShrinkWith({Gm1, Gm2, Gm2, Gm1}, -(Gm1 + Gm2));
}

// ---- Solver_NU

int Solver_NU::PickWorkingPair(int& out_i, int& out_j)
{
  double Gmaxp = -Infinity, Gmaxn = -Infinity;
  int Gmaxp_index = -1, Gmaxn_index = -1;
  for (int t = 0; t < active_count; t++)
  {
    if (y[t] == +1)
    {
      if (!AtUpperBound(t) && -G[t] >= Gmaxp)
      {
        Gmaxp = -G[t];
        Gmaxp_index = t;
      }
    }
    else if (!AtLowerBound(t) && G[t] >= Gmaxn)
    {
      Gmaxn = G[t];
      Gmaxn_index = t;
    }
  }
  const int ip = Gmaxp_index;
  const int in = Gmaxn_index;
  const KernelValue* Q_ip = ip != -1 ? Q->GetColumn(ip, active_count) : nullptr;
  const KernelValue* Q_in = in != -1 ? Q->GetColumn(in, active_count) : nullptr;

  int Gmin_index = -1;
  double best = Infinity;
  for (int t = 0; t < active_count; t++)
  {
    double g, quad;
    if (y[t] == +1)
    {
      if (AtLowerBound(t))
        continue;
      g = Gmaxp + G[t];
      if (g < eps)
        continue;
      quad = static_cast<double>(Q_ip[ip]) + diagonal[t] - 2.0 * Q_ip[t];
    }
    else
    {
      if (AtUpperBound(t))
        continue;
      g = Gmaxn - G[t];
      if (g < eps)
        continue;
      quad = static_cast<double>(Q_in[in]) + diagonal[t] - 2.0 * Q_in[t];
    }
    const double score = quad > 0 ? -(g * g) / quad : -(g * g) / Tau;
    if (score <= best)
    {
      Gmin_index = t;
      best = score;
    }
  }
  if (Gmin_index == -1)
    return 1;
  out_i = y[Gmin_index] == +1 ? ip : in;
  out_j = Gmin_index;
  return 0;
}

double Solver_NU::ComputeRho()
{
  int free1 = 0, free2 = 0;
  double ub1 = Infinity, ub2 = Infinity, lb1 = -Infinity, lb2 = -Infinity;
  double sum1 = 0, sum2 = 0;
  for (int t = 0; t < active_count; t++)
  {
    if (y[t] == +1)
    {
      if (AtLowerBound(t))
        ub1 = ub1 < G[t] ? ub1 : G[t];
      else if (AtUpperBound(t))
        lb1 = lb1 > G[t] ? lb1 : G[t];
      else
      {
        ++free1;
        sum1 += G[t];
      }
    }
    else
    {
      if (AtLowerBound(t))
        ub2 = ub2 < G[t] ? ub2 : G[t];
      else if (AtUpperBound(t))
        lb2 = lb2 > G[t] ? lb2 : G[t];
      else
      {
        ++free2;
        sum2 += G[t];
      }
    }
  }
  const double r1 = free1 > 0 ? sum1 / free1 : (ub1 + lb1) / 2;
  const double r2 = free2 > 0 ? sum2 / free2 : (ub2 + lb2) / 2;
  result->r = (r1 + r2) / 2;
  return (r1 - r2) / 2;
}

void Solver_NU::Shrink()
{
  double Gmax1 = -Infinity;  // max -G, y = +1, not at the upper bound
  double Gmax2 = -Infinity;  // max G, y = +1, not at the lower bound
  double Gmax3 = -Infinity;  // max -G, y = -1, not at the upper bound
  double Gmax4 = -Infinity;  // max G, y = -1, not at the lower bound
  for (int k = 0; k < active_count; k++)
  {
    if (!AtUpperBound(k))
    {
      if (y[k] == +1)
      {
        if (-G[k] > Gmax1)
          Gmax1 = -G[k];
      }
      else if (-G[k] > Gmax3)
        Gmax3 = -G[k];
    }
    if (!AtLowerBound(k))
    {
      if (y[k] == +1)
      {
        if (G[k] > Gmax2)
          Gmax2 = G[k];
      }
      else if (G[k] > Gmax4)
        Gmax4 = G[k];
    }
  }
  const double Gm1 = -Gmax2, Gm2 = -Gmax1, Gm3 = -Gmax4, Gm4 = -Gmax3;
  const double gap1 = -(Gm1 + Gm2), gap2 = -(Gm3 + Gm4);
  ShrinkWith({Gm1, Gm3, Gm2, Gm4}, gap1 > gap2 ? gap1 : gap2);
}
