// The SMO solver of the SVM dual problems: second-order working-set
// selection, shrinking and gradient reconstruction, with the progress and
// stop checks of a running analysis.
#pragma once

#include <functional>

#include "models/stat/svm/SvmKernel.h"

class LoopTeam;
class ProjectClass;

// What one run of the solver found.
struct SolverResult
{
  double obj;      // objective value
  double rho;      // the decision function's constant
  double bound_p;  // upper bound of the +1 variables
  double bound_n;  // upper bound of the -1 variables
  double r;        // the nu solver's extra constant
};

class Solver
{
public:
  explicit Solver(ProjectClass* project) : project(project), team(nullptr) {}
  virtual ~Solver() {}
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Solves min 1/2 a'Qa + b'a, y'a = const, 0 <= a_t <= C_t in place.
  void Run(int l, const QMatrix& Q, const double* b, const signed char* y, double* alpha,
           double Cpos, double Cneg, double eps, SolverResult* result, int shrinking);
  // Iterations of the last run (tests).
  int Iterations() const { return iterations; }
  // The solver gives up after this many iterations with its current solution.
  static long long IterationLimit(int l);
  // True when the progress line is written at this iteration.
  static bool IsProgressIteration(int iter);

protected:
  enum { LOWER_BOUND = 0, UPPER_BOUND = 1, FREE = 2 };
  // The loops over the variables, each with its own choice of splitting.
  enum LoopKind { GRADIENT_LOOP, UPPER_GRADIENT_LOOP, VIOLATION_LOOP, PARTNER_LOOP, LOOP_KINDS };

  ProjectClass* project;      // status lines and stop flag (may be null)
  LoopTeam* team;             // the matrix's helper threads, or null
  SplitChoice split[LOOP_KINDS];  // whether each kind of loop is split
  int active_count;           // variables in the active (unshrunk) set
  signed char* y;             // +1/-1 per variable
  double* G;                  // gradient of the objective
  char* bound_status;         // LOWER_BOUND, UPPER_BOUND or FREE per variable
  double* alpha;              // the variables
  const QMatrix* Q;           // the problem's matrix
  const KernelValue* diagonal;  // its diagonal
  double eps;                 // stopping tolerance
  double Cpos;                // upper bound of +1 variables
  double Cneg;                // upper bound of -1 variables
  double* b;                  // linear term
  int* input_position;        // position of each variable in the input
  double* G_upper;            // gradient part from variables at the upper bound
  int l;                      // variables
  bool unshrunk;              // the final unshrinking has happened
  int iterations;             // iterations of the run

  double UpperBound(int i) const { return (y[i] > 0) ? Cpos : Cneg; }
  void UpdateBoundStatus(int i)
  {
    if (alpha[i] >= UpperBound(i))
      bound_status[i] = UPPER_BOUND;
    else if (alpha[i] <= 0)
      bound_status[i] = LOWER_BOUND;
    else
      bound_status[i] = FREE;
  }
  bool AtUpperBound(int i) const { return bound_status[i] == UPPER_BOUND; }
  bool AtLowerBound(int i) const { return bound_status[i] == LOWER_BOUND; }
  bool IsFree(int i) const { return bound_status[i] == FREE; }
  void SwapPositions(int i, int j);
  void RebuildGradient();
  // Runs body(from, to, block) over consecutive blocks of [0, count), split
  // over the team when the count is long enough; returns the number of
  // blocks (1: the whole range on this thread). A body writes only its own
  // variables or its block's result.
  int ForBlocks(LoopKind kind, int count, const std::function<void(int from, int to, int block)>& body);
  // G += delta_i Q_i + delta_j Q_j over the active variables.
  void UpdateGradient(const KernelValue* Q_i, const KernelValue* Q_j, double delta_i, double delta_j);
  // G_upper += change Q_i over every variable.
  void UpdateUpperGradient(const KernelValue* Q_i, double change);
  // In [from, to): the variable that violates the optimality conditions
  // most (the last of equals) into Gmax and index, which start at -infinity
  // and -1.
  void MostViolatingIn(int from, int to, double& Gmax, int& index) const;
  // In [from, to): the partner of i that decreases the objective most by
  // the second-order estimate (the last of equals) into best and index,
  // which start at infinity and -1.
  void BestPartnerIn(int from, int to, int i, double Gmax, const KernelValue* Q_i, double& best,
                     int& index) const;

  // Gradient thresholds above which a bound variable can still move: at
  // the lower bound -G against the first two, at the upper bound G against
  // the last two, by the sign of y.
  struct ShrinkThresholds
  {
    double lowerPositive;  // lower bound, y = +1
    double lowerNegative;  // lower bound, y = -1
    double upperPositive;  // upper bound, y = +1
    double upperNegative;  // upper bound, y = -1
  };
  bool BoundCanMove(int k, const ShrinkThresholds& t) const;
  // Shrinks the bound variables that cannot move; once the violation gap
  // is within 10 eps, rebuilds the gradient and brings back those that can.
  void ShrinkWith(const ShrinkThresholds& t, double gap);

  virtual int PickWorkingPair(int& i, int& j);
  virtual int MostViolatingPair(int& i, int& j);
  virtual double ComputeRho();
  virtual void Shrink();
};

// The variant of the nu formulations: one more equality constraint per sign.
class Solver_NU : public Solver
{
public:
  explicit Solver_NU(ProjectClass* project) : Solver(project), result(nullptr) {}
  void Run(int l, const QMatrix& Q, const double* b, const signed char* y, double* alpha,
           double Cpos, double Cneg, double eps, SolverResult* result, int shrinking)
  {
    this->result = result;
    Solver::Run(l, Q, b, y, alpha, Cpos, Cneg, eps, result, shrinking);
  }

private:
  SolverResult* result;  // the current run's result (for r)

  int PickWorkingPair(int& i, int& j) override;
  double ComputeRho() override;
  void Shrink() override;
};
