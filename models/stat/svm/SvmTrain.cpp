// Training of the five SVM formulations, one-against-one classification
// with per-class costs, probability information (sigmoid fit of decision
// values, pairwise coupling, Laplace scale of regression residuals),
// prediction, parameter checks and cross-validated prediction.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/MersenneRandom.h"
#include "foundation/ParallelLoop.h"
#include "models/stat/svm/SvmModel.h"
#include "models/stat/svm/SvmSolver.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{
// Set on fold workers: they read the stop flag but write no status line.
thread_local bool WorkerThread = false;
} // namespace

// Sets the calling thread's mark and returns the previous one, so a caller can restore it
// afterwards. The flag is thread_local, so marking one thread leaves the others able to write
// status lines.
bool SvmMarkWorkerThread(bool worker)
{
  const bool before = WorkerThread;
  WorkerThread = worker;
  return before;
}

// Formats and shows a status line, and doubles as a stop check: the iterating callers below leave
// their loops when it returns true. Without a project it returns false, so training runs silently
// and is not stopped from here.
bool svm_status_info(ProjectClass* project, const char* format, ...)
{
  if (!project)
    return false;
  // A marked worker formats nothing and only reads the stop flag. A null Status counts as not
  // stopped.
  if (WorkerThread)
    return project->Status && project->Status->IsStopped();
  // vsnprintf cuts longer messages at 999 characters plus the terminator, so a long text cannot
  // overrun the buffer.
  char text[1000];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text is passed as an argument to "%s", not as the format, so a percent sign left
  // in it is not interpreted a second time.
  return project->SetActivityText("%s", text);
}

// Gives 1 without a project and on marked workers, so a fold that already runs on its own thread
// does not split its work again. Otherwise the project's ThreadCount goes through ThreadLimit.
int svm_column_threads(const svm_parameter& param)
{
  if (!param.project || WorkerThread)
    return 1;
  return ThreadLimit(param.project->ThreadCount);
}

// The stop check without a message. It follows the same three cases as svm_status_info: no project
// means no stop, a worker reads the flag, and other threads call CheckStop.
bool svm_stop_requested(ProjectClass* project)
{
  if (!project)
    return false;
  if (WorkerThread)
    return project->Status && project->Status->IsStopped();
  return project->CheckStop();
}

namespace
{

// One two-class decision function.
struct DecisionFunction
{
  double* alpha;  // coefficient per row (new[])
  double rho;     // constant
};

// Allocates at least one element, so n = 0 still gives a valid pointer for delete[]. For plain
// types such as double and int the elements are uninitialised, so each caller must fill what it
// reads.
template <class T>
T* NewArray(int n)
{
  return new T[n > 0 ? n : 1];
}

// Solves the C formulation from alpha = 0 with a linear term of -1 per row. On return alpha holds
// signed coefficients, alpha_i times y_i, which is the form the decision sum needs.
void TrainCSvc(const svm_dataset* prob, const svm_parameter* param, double* alpha,
               SolverResult* si, double Cpos, double Cneg)
{
  const int l = prob->l;
  double* minus_ones = NewArray<double>(l);
  signed char* y = NewArray<signed char>(l);
  for (int i = 0; i < l; i++)
  {
    alpha[i] = 0;
    minus_ones[i] = -1;
    // Targets above zero become +1 and the rest, zero included, become -1.
    y[i] = prob->y[i] > 0 ? +1 : -1;
  }
  Solver s(param->project);
  SVC_Q Q(*prob, *param, y);
  s.Run(l, Q, minus_ones, y, alpha, Cpos, Cneg, param->eps, si, param->shrinking);
  if (Cpos == Cneg)
  {
    // The sum must be taken before the signs are applied below, because it relies on the solver's
    // non-negative alphas. With one bound for both signs, alphas adding up to 20 with C = 1 and
    // 100 rows report nu = 0.2.
    double sum = 0;
    for (int i = 0; i < l; i++)
      sum += alpha[i];
    svm_status_info(param->project, "nu = %f\n", sum / (Cpos * l));
  }
  for (int i = 0; i < l; i++)
    alpha[i] *= y[i];
  delete[] minus_ones;
  delete[] y;
}

// Solves the nu formulation with upper bounds of 1 and then divides by the solver's r, which turns
// the solution into that of an equivalent C machine with C = 1 / r.
void TrainNuSvc(const svm_dataset* prob, const svm_parameter* param, double* alpha,
                SolverResult* si)
{
  const int l = prob->l;
  const double nu = param->nu;
  signed char* y = NewArray<signed char>(l);
  for (int i = 0; i < l; i++)
    y[i] = prob->y[i] > 0 ? +1 : -1;
  // Each sign must start with alphas that sum to nu * l / 2. The loop hands this out in row order,
  // at most 1 per row: with l = 10 and nu = 0.5 the first three rows of a sign get 1, 1 and 0.5
  // and the rest 0. A sign with too few rows could not hold its share, which is the condition
  // svm_validate_parameter tests.
  double sum_pos = nu * l / 2;
  double sum_neg = nu * l / 2;
  for (int i = 0; i < l; i++)
    if (y[i] == +1)
    {
      alpha[i] = sum_pos < 1.0 ? sum_pos : 1.0;
      sum_pos -= alpha[i];
    }
    else
    {
      alpha[i] = sum_neg < 1.0 ? sum_neg : 1.0;
      sum_neg -= alpha[i];
    }
  double* zeros = NewArray<double>(l);
  for (int i = 0; i < l; i++)
    zeros[i] = 0;
  Solver_NU s(param->project);
  SVC_Q Q(*prob, *param, y);
  s.Run(l, Q, zeros, y, alpha, 1.0, 1.0, param->eps, si, param->shrinking);
  const double r = si->r;
  svm_status_info(param->project, "C = %f\n", 1 / r);
  // Signs and scale are applied in one step. The constant scales by 1 / r like the coefficients,
  // while the objective is quadratic in them and scales by 1 / r squared.
  for (int i = 0; i < l; i++)
    alpha[i] *= y[i] / r;
  si->rho /= r;
  si->obj /= (r * r);
  // The bounds must follow the rescaled coefficients, since svm_train_pair compares against them
  // to count the bounded support vectors.
  si->bound_p = 1 / r;
  si->bound_n = 1 / r;
  delete[] y;
  delete[] zeros;
}

// One-class training uses y = +1 for every row and a zero linear term. The targets in prob->y are
// not read here.
void TrainOneClass(const svm_dataset* prob, const svm_parameter* param, double* alpha,
                   SolverResult* si)
{
  const int l = prob->l;
  double* zeros = NewArray<double>(l);
  signed char* ones = NewArray<signed char>(l);
  // The start needs alphas that sum to nu * l with none above 1. For l = 10 and nu = 0.25, n is 2,
  // so two rows get 1, the third gets the remaining 0.5 and the others 0.
  const int n = static_cast<int>(param->nu * l);
  for (int i = 0; i < n; i++)
    alpha[i] = 1;
  // With nu = 1, n equals l and there is no row left for the remainder; the test keeps the write
  // inside the array.
  if (n < l)
    alpha[n] = param->nu * l - n;
  for (int i = n + 1; i < l; i++)
    alpha[i] = 0;
  for (int i = 0; i < l; i++)
  {
    zeros[i] = 0;
    ones[i] = 1;
  }
  Solver s(param->project);
  ONE_CLASS_Q Q(*prob, *param);
  s.Run(l, Q, zeros, ones, alpha, 1.0, 1.0, param->eps, si, param->shrinking);
  delete[] zeros;
  delete[] ones;
}

// Regression doubles the variables: index i (y = +1) pushes the prediction of row i up and index i
// + l (y = -1) pushes it down. The final coefficient is their difference, so its sign shows the
// direction.
void TrainEpsilonSvr(const svm_dataset* prob, const svm_parameter* param, double* alpha,
                     SolverResult* si)
{
  const int l = prob->l;
  double* alpha2 = NewArray<double>(2 * l);
  double* linear_term = NewArray<double>(2 * l);
  signed char* y = NewArray<signed char>(2 * l);
  for (int i = 0; i < l; i++)
  {
    alpha2[i] = 0;
    // The tube width p enters both halves and the target enters with opposite signs. For p = 0.1
    // and a target of 2 the two terms are -1.9 and 2.1.
    linear_term[i] = param->p - prob->y[i];
    y[i] = 1;
    alpha2[i + l] = 0;
    linear_term[i + l] = param->p + prob->y[i];
    y[i + l] = -1;
  }
  Solver s(param->project);
  SVR_Q Q(*prob, *param);
  s.Run(2 * l, Q, linear_term, y, alpha2, param->C, param->C, param->eps, si, param->shrinking);
  double sum = 0;
  for (int i = 0; i < l; i++)
  {
    alpha[i] = alpha2[i] - alpha2[i + l];
    sum += std::fabs(alpha[i]);
  }
  svm_status_info(param->project, "nu = %f\n", sum / (param->C * l));
  delete[] alpha2;
  delete[] linear_term;
  delete[] y;
}

// Uses the same doubled layout as TrainEpsilonSvr, but nu replaces the tube width: the linear term
// holds only the targets, and the width comes out of the solve as -r.
void TrainNuSvr(const svm_dataset* prob, const svm_parameter* param, double* alpha,
                SolverResult* si)
{
  const int l = prob->l;
  const double C = param->C;
  double* alpha2 = NewArray<double>(2 * l);
  double* linear_term = NewArray<double>(2 * l);
  signed char* y = NewArray<signed char>(2 * l);
  // Both halves start with the same alphas, each half summing to C * nu * l / 2. With C = 1, nu =
  // 0.5 and l = 6 the sum is 1.5, so the rows get 1, 0.5, 0, 0, 0, 0 in either half.
  double sum = C * param->nu * l / 2;
  for (int i = 0; i < l; i++)
  {
    alpha2[i] = alpha2[i + l] = sum < C ? sum : C;
    sum -= alpha2[i];
    linear_term[i] = -prob->y[i];
    y[i] = 1;
    linear_term[i + l] = prob->y[i];
    y[i + l] = -1;
  }
  Solver_NU s(param->project);
  SVR_Q Q(*prob, *param);
  s.Run(2 * l, Q, linear_term, y, alpha2, C, C, param->eps, si, param->shrinking);
  svm_status_info(param->project, "epsilon = %f\n", -si->r);
  for (int i = 0; i < l; i++)
    alpha[i] = alpha2[i] - alpha2[i + l];
  delete[] alpha2;
  delete[] linear_term;
  delete[] y;
}

// Trains one decision function with the formulation in param. Cpos and Cneg reach only the C_SVC
// solver, so the other types may pass zeros. The returned alpha has one entry per row of prob,
// zeros included, and belongs to the caller, who frees it with delete[].
DecisionFunction svm_train_pair(const svm_dataset* prob, const svm_parameter* param,
                                double Cpos, double Cneg)
{
  double* alpha = NewArray<double>(prob->l);
  SolverResult si = {0, 0, 0, 0, 0};
  switch (param->svm_type)
  {
  case C_SVC: TrainCSvc(prob, param, alpha, &si, Cpos, Cneg); break;
  case NU_SVC: TrainNuSvc(prob, param, alpha, &si); break;
  case ONE_CLASS: TrainOneClass(prob, param, alpha, &si); break;
  case EPSILON_SVR: TrainEpsilonSvr(prob, param, alpha, &si); break;
  case NU_SVR: TrainNuSvr(prob, param, alpha, &si); break;
  }
  svm_status_info(param->project, "obj = %f, rho = %f\n", si.obj, si.rho);
  int nSV = 0, nBSV = 0;
  // A row is a support vector when its coefficient is not exactly zero, and a bounded one when its
  // size reaches the upper bound for its side. The absolute value is needed because the
  // coefficients already carry a sign.
  for (int i = 0; i < prob->l; i++)
    if (std::fabs(alpha[i]) > 0)
    {
      ++nSV;
      if (prob->y[i] > 0)
      {
        if (std::fabs(alpha[i]) >= si.bound_p)
          ++nBSV;
      }
      else if (std::fabs(alpha[i]) >= si.bound_n)
        ++nBSV;
    }
  svm_status_info(param->project, "nSV = %d, nBSV = %d\n", nSV, nBSV);
  DecisionFunction f;
  f.alpha = alpha;
  f.rho = si.rho;
  return f;
}

// Rows grouped by class label, classes in the order their labels first occur.
struct LabelGroups
{
  // The defaults let the destructor run on a group that was never filled, since free accepts null.
  // The arrays come from malloc, so they must not be released with delete[].
  int nr_class = 0;      // classes
  int* label = nullptr;  // label per class (malloc)
  int* start = nullptr;  // first position of each class in perm (malloc)
  int* count = nullptr;  // rows per class (malloc)
  int* perm = nullptr;   // rows class by class (malloc)
  ~LabelGroups()
  {
    free(label);
    free(start);
    free(count);
    free(perm);
  }
};

// Builds the groups in two passes: the first finds and counts the labels, the second places the
// rows by counting sort. Labels 3, 1, 3 give label {3, 1}, count {2, 1}, start {0, 2} and perm {0,
// 2, 1}. Rows of one class keep their input order. The groups object is filled only at the end, so
// a failed allocation leaves it empty.
void GroupByLabel(const svm_dataset* prob, LabelGroups* groups)
{
  const int l = prob->l;
  int capacity = 16;
  int nr_class = 0;
  int* label = static_cast<int*>(malloc(sizeof(int) * capacity));
  int* count = static_cast<int*>(malloc(sizeof(int) * capacity));
  int* data_label = static_cast<int*>(malloc(sizeof(int) * (l > 0 ? l : 1)));
  if (!label || !count || !data_label)
  {
    free(label);
    free(count);
    free(data_label);
    throw std::bad_alloc();
  }
  for (int i = 0; i < l; i++)
  {
    // Labels are compared as integers, so the fractional part of a target is dropped: 1.2 and 1.7
    // fall into the same class.
    const int this_label = static_cast<int>(prob->y[i]);
    int j;
    for (j = 0; j < nr_class; j++)
      if (this_label == label[j])
      {
        ++count[j];
        break;
      }
    // When no label matched, j equals nr_class, which is exactly the index the new class receives
    // below.
    data_label[i] = j;
    if (j == nr_class)
    {
      if (nr_class == capacity)
      {
        capacity *= 2;
        // Each successful realloc is stored at once because it has already released the old block.
        // If the other one fails, the cleanup then frees the current pointers and not stale ones.
        int* grownLabel = static_cast<int*>(realloc(label, sizeof(int) * capacity));
        if (grownLabel)
          label = grownLabel;
        int* grownCount = static_cast<int*>(realloc(count, sizeof(int) * capacity));
        if (grownCount)
          count = grownCount;
        if (!grownLabel || !grownCount)
        {
          free(label);
          free(count);
          free(data_label);
          throw std::bad_alloc();
        }
      }
      label[nr_class] = this_label;
      count[nr_class] = 1;
      ++nr_class;
    }
  }
  int* start = static_cast<int*>(malloc(sizeof(int) * (nr_class > 0 ? nr_class : 1)));
  int* perm = static_cast<int*>(malloc(sizeof(int) * (l > 0 ? l : 1)));
  if (!start || !perm)
  {
    free(label);
    free(count);
    free(data_label);
    free(start);
    free(perm);
    throw std::bad_alloc();
  }
  if (nr_class > 0)
    start[0] = 0;
  for (int i = 1; i < nr_class; i++)
    start[i] = start[i - 1] + count[i - 1];
  for (int i = 0; i < l; i++)
  {
    // start serves as the write cursor of each class here and ends up one past its last row. That
    // is why the starts are computed again after this loop.
    perm[start[data_label[i]]] = i;
    ++start[data_label[i]];
  }
  if (nr_class > 0)
    start[0] = 0;
  for (int i = 1; i < nr_class; i++)
    start[i] = start[i - 1] + count[i - 1];
  free(data_label);
  groups->nr_class = nr_class;
  groups->label = label;
  groups->start = start;
  groups->count = count;
  groups->perm = perm;
}

// A shuffle seeded from the parameter's counter, which then moves on.
void SeedFromCounter(MersenneRandom& random, svm_parameter* param)
{
  // The counter is the seed, so runs from the same counter value repeat their shuffles, and the
  // increment gives the next shuffle another seed. A copied parameter advances its own counter,
  // not that of its source.
  random.Seed(43);
  random.Seed(static_cast<uint32_t>(param->seed_counter));
  param->seed_counter++;
}

// The rows outside positions begin..end-1 of perm, in perm order: the
// training problem of one fold (arrays by new[], freed by the caller).
svm_dataset FoldTrainingProblem(const svm_dataset* prob, const int* perm, int begin, int end)
{
  // Only row pointers are copied, so the rows of prob must stay alive as long as the subset or a
  // model built from it is in use.
  svm_dataset sub;
  sub.l = prob->l - (end - begin);
  sub.x = NewArray<svm_node*>(sub.l);
  sub.y = NewArray<double>(sub.l);
  int k = 0;
  for (int j = 0; j < prob->l; j++)
    if (j < begin || j >= end)
    {
      sub.x[k] = prob->x[perm[j]];
      sub.y[k] = prob->y[perm[j]];
      k++;
    }
  return sub;
}

// Decision values of five-fold cross-validation, fitted to a sigmoid.
void svm_pair_probability(const svm_dataset* prob, svm_parameter* param, double Cpos,
                          double Cneg, double* probA, double* probB)
{
  const int folds = 5;
  const int l = prob->l;
  // Fills dec_values in the row order of prob, each value coming from a machine that did not train
  // on that row. Fitting the sigmoid to values from the training rows themselves would make the
  // probabilities too confident.
  int* perm = NewArray<int>(l);
  double* dec_values = NewArray<double>(l);
  MersenneRandom random;
  SeedFromCounter(random, param);
  for (int i = 0; i < l; i++)
    perm[i] = i;
  for (int i = 0; i < l; i++)
  {
    // Fisher-Yates shuffle: position i is swapped with a position from i onwards. The divisor l -
    // i is at least 1 inside the loop.
    const int j = i + random.IntUpTo(65535) % (l - i);
    int t = perm[i];
    perm[i] = perm[j];
    perm[j] = t;
  }
  for (int f = 0; f < folds; f++)
  {
    // Consecutive folds share their cut points, so together they cover every row once even when l
    // is not a multiple of 5. For l = 12 the cuts are 0, 2, 4, 7, 9 and 12.
    const int begin = f * l / folds;
    const int end = (f + 1) * l / folds;
    svm_dataset sub = FoldTrainingProblem(prob, perm, begin, end);
    const int k = sub.l;
    int p_count = 0, n_count = 0;
    for (int j = 0; j < k; j++)
      if (sub.y[j] > 0)
        p_count++;
      else
        n_count++;
    // With fewer than two classes left to train on, no machine can be built. The held-out rows
    // then get a fixed value: 0 for no rows at all, otherwise 1 or -1 for the one class present.
    if (p_count == 0 && n_count == 0)
      for (int j = begin; j < end; j++)
        dec_values[perm[j]] = 0;
    else if (p_count > 0 && n_count == 0)
      for (int j = begin; j < end; j++)
        dec_values[perm[j]] = 1;
    else if (p_count == 0 && n_count > 0)
      for (int j = begin; j < end; j++)
        dec_values[perm[j]] = -1;
    else
    {
      // Turning probability off in the copy stops svm_build_model from coming back into this
      // function. C = 1 with the weights Cpos and Cneg makes the weighted costs exactly the two
      // bounds passed in.
      svm_parameter subparam = *param;
      subparam.probability = 0;
      subparam.C = 1.0;
      subparam.weight_count = 2;
      // The copy gets arrays of its own, so freeing them below leaves the weights of param
      // untouched. They use malloc because svm_free_parameter_weights calls free.
      subparam.weight_labels = static_cast<int*>(malloc(sizeof(int) * 2));
      subparam.weights = static_cast<double*>(malloc(sizeof(double) * 2));
      if (!subparam.weight_labels || !subparam.weights)
      {
        svm_free_parameter_weights(&subparam);
        throw std::bad_alloc();
      }
      subparam.weight_labels[0] = +1;
      subparam.weight_labels[1] = -1;
      subparam.weights[0] = Cpos;
      subparam.weights[1] = Cneg;
      svm_model* submodel = svm_build_model(&sub, &subparam);
      for (int j = begin; j < end; j++)
      {
        // The submodel has two classes and thus one pair, so exactly one value is written at this
        // position.
        svm_predict_values(submodel, prob->x[perm[j]], &dec_values[perm[j]]);
        // A positive value stands for the submodel's first class, which is the label that occurs
        // first in the shuffled subset. Multiplying by that label makes positive mean +1 in every
        // fold: a value of 0.8 from a fold whose first label is -1 becomes -0.8.
        dec_values[perm[j]] *= submodel->label[0];
      }
      svm_release_model(submodel);
      svm_free_parameter_weights(&subparam);
    }
    delete[] sub.x;
    delete[] sub.y;
  }
  sigmoid_fit(param->project, l, dec_values, prob->y, probA, probB);
  delete[] dec_values;
  delete[] perm;
}

// Computes 1 / (1 + exp(A * value + B)). The two branches are equal in mathematics, but each calls
// exp only with an argument of zero or less, so a large exponent cannot overflow.
double sigmoid_predict(double decision_value, double A, double B)
{
  const double fApB = decision_value * A + B;
  if (fApB >= 0)
    return std::exp(-fApB) / (1.0 + std::exp(-fApB));
  return 1.0 / (1 + std::exp(fApB));
}

// The Laplace scale of five-fold residuals, without the outliers.
double svm_regression_laplace_scale(const svm_dataset* prob, const svm_parameter* param)
{
  const int folds = 5;
  svm_parameter newparam = *param;
  // With probability off, the fold models do not ask for a Laplace scale themselves, which would
  // recurse without end. The copy also keeps the fold shuffle from advancing the caller's seed
  // counter.
  newparam.probability = 0;
  double* ymv = NewArray<double>(prob->l);
  svm_fold_predictions(prob, &newparam, folds, ymv);
  double mae = 0;
  for (int i = 0; i < prob->l; i++)
  {
    ymv[i] = prob->y[i] - ymv[i];
    mae += std::fabs(ymv[i]);
  }
  mae /= prob->l;
  // For a Laplace distribution the standard deviation is the square root of 2 times the mean
  // absolute error. A mean of 1 gives 1.414, so residuals above about 7.07 are left out of the
  // second mean.
  const double std_dev = std::sqrt(2 * mae * mae);
  int count = 0;
  mae = 0;
  for (int i = 0; i < prob->l; i++)
    if (std::fabs(ymv[i]) > 5 * std_dev)
      count++;
    else
      mae += std::fabs(ymv[i]);
  // Not every residual can lie beyond five deviations of a limit derived from their own mean, so
  // for a non-empty set some remain to divide by.
  mae /= (prob->l - count);
  svm_status_info(param->project,
                  "Prob. model for test data: target value = predicted value + z,\nz: Laplace "
                  "distribution e^(-|z|/sigma)/(2sigma),sigma= %g\n",
                  mae);
  delete[] ymv;
  return mae;
}

} // namespace

// Fits A and B of 1 / (1 + exp(A * dec + B)) by Newton's method with a backtracking line search on
// the cross-entropy. A and B are changed only by accepted steps, so a stop, a failed search or the
// iteration limit leaves the best pair found so far.
void sigmoid_fit(ProjectClass* project, int l, const double* dec, const double* labels, double* A,
                 double* B)
{
  double prior1 = 0, prior0 = 0;
  for (int i = 0; i < l; i++)
    if (labels[i] > 0)
      prior1 += 1;
    else
      prior0 += 1;

  const int max_iter = 100;
  const double min_step = 1e-10;
  const double sigma = 1e-3;  // added to the Hessian's diagonal
  const double eps = 1e-5;
  // The targets are pulled in from 1 and 0 so that separable data does not drive A towards
  // infinity. With three rows of each sign they are 0.8 and 0.2.
  const double hiTarget = (prior1 + 1.0) / (prior1 + 2.0);
  const double loTarget = 1 / (prior0 + 2.0);
  double* t = NewArray<double>(l);
  double fApB, p, q, h11, h22, h21, g1, g2, det, dA, dB, gd, stepsize;
  double newA, newB, newf, d1, d2;
  int iter;

  *A = 0.0;
  *B = std::log((prior0 + 1.0) / (prior1 + 1.0));
  // The loss t * f + log(1 + exp(-f)) is written in two equal forms by the sign of f, so that exp
  // never gets a positive argument. The line search below must use the same forms, because it
  // compares its result with this value.
  double fval = 0.0;
  for (int i = 0; i < l; i++)
  {
    t[i] = labels[i] > 0 ? hiTarget : loTarget;
    fApB = dec[i] * *A + *B;
    if (fApB >= 0)
      fval += t[i] * fApB + std::log(1 + std::exp(-fApB));
    else
      fval += (t[i] - 1) * fApB + std::log(1 + std::exp(fApB));
  }
  for (iter = 0; iter < max_iter; iter++)
  {
    // Gradient and Hessian (with a small ridge on the diagonal).
    h11 = sigma;
    // The ridge keeps the determinant positive even when all decision values are equal, so the
    // division for the Newton step stays defined.
    h22 = sigma;
    h21 = 0.0;
    g1 = 0.0;
    g2 = 0.0;
    for (int i = 0; i < l; i++)
    {
      fApB = dec[i] * *A + *B;
      if (fApB >= 0)
      {
        p = std::exp(-fApB) / (1.0 + std::exp(-fApB));
        q = 1.0 / (1.0 + std::exp(-fApB));
      }
      else
      {
        p = 1.0 / (1.0 + std::exp(fApB));
        q = std::exp(fApB) / (1.0 + std::exp(fApB));
      }
      d2 = p * q;
      h11 += dec[i] * dec[i] * d2;
      h22 += d2;
      h21 += dec[i] * d2;
      // The derivative of the loss with respect to A * dec + B is t - p, so g1 and g2 are the
      // plain gradient and the Newton direction carries the minus sign.
      d1 = t[i] - p;
      g1 += dec[i] * d1;
      g2 += d1;
    }
    if (std::fabs(g1) < eps && std::fabs(g2) < eps)
      break;
    if (svm_status_info(project, "Performing gradient optimization, iteration %d", iter))
      break;

    // Newton direction, searched backwards.
    det = h11 * h22 - h21 * h21;
    dA = -(h22 * g1 - h21 * g2) / det;
    dB = -(-h21 * g1 + h11 * g2) / det;
    // The slope of the loss along the step. It is negative for a descent direction, so the test
    // below asks for a real decrease in proportion to the step.
    gd = g1 * dA + g2 * dB;
    // Starts with the full Newton step and halves it on each rejection. Down to 1e-10 that allows
    // 34 trials before the search counts as failed.
    stepsize = 1;
    while (stepsize >= min_step)
    {
      newA = *A + stepsize * dA;
      newB = *B + stepsize * dB;
      newf = 0.0;
      for (int i = 0; i < l; i++)
      {
        fApB = dec[i] * newA + newB;
        if (fApB >= 0)
          newf += t[i] * fApB + std::log(1 + std::exp(-fApB));
        else
          newf += (t[i] - 1) * fApB + std::log(1 + std::exp(fApB));
      }
      if (newf < fval + 0.0001 * stepsize * gd)
      {
        *A = newA;
        *B = newB;
        fval = newf;
        break;
      }
      stepsize = stepsize / 2.0;
    }
    if (stepsize < min_step)
    {
      svm_status_info(project, "Line search fails in two-class probability estimates\n");
      break;
    }
  }
  if (iter >= max_iter)
    svm_status_info(project, "Reaching maximal iterations in two-class probability estimates\n");
  delete[] t;
}

// Finds class probabilities p that agree best with the pairwise ones, where r[i][j] is the chance
// of class i against class j. It minimises p'Qp with the sum of p held at 1. For two classes with
// r[0][1] = 0.8 and r[1][0] = 0.2 the solution is p = (0.8, 0.2).
void multiclass_probability(ProjectClass* project, int k, double** r, double* p)
{
  const int max_iter = 100;
  // The tolerance shrinks with the number of classes because the probabilities themselves are of
  // the order 1 / k.
  const double eps = 0.005 / k;
  double** Q = NewArray<double*>(k);
  double* Qp = NewArray<double>(k);
  for (int t = 0; t < k; t++)
  {
    p[t] = 1.0 / k;
    Q[t] = NewArray<double>(k);
    Q[t][t] = 0;
    for (int j = 0; j < t; j++)
    {
      Q[t][t] += r[j][t] * r[j][t];
      // Q is symmetric and row j is already complete for j < t, so its entry is reused. The rows
      // must therefore be built in ascending order.
      Q[t][j] = Q[j][t];
    }
    for (int j = t + 1; j < k; j++)
    {
      Q[t][t] += r[j][t] * r[j][t];
      Q[t][j] = -r[j][t] * r[t][j];
    }
  }
  int iter;
  for (iter = 0; iter < max_iter; iter++)
  {
    if (svm_status_info(project, "Multiclass probability calculation, iteration %d", iter))
      break;
    // Stop when every Qp_t is close to p'Qp.
    double pQp = 0;
    for (int t = 0; t < k; t++)
    {
      Qp[t] = 0;
      for (int j = 0; j < k; j++)
        Qp[t] += Q[t][j] * p[j];
      pQp += p[t] * Qp[t];
    }
    double max_error = 0;
    for (int t = 0; t < k; t++)
    {
      const double error = std::fabs(Qp[t] - pQp);
      if (error > max_error)
        max_error = error;
    }
    if (max_error < eps)
      break;
    for (int t = 0; t < k; t++)
    {
      // Solves for p[t] alone and then divides all of p by 1 + diff to restore the sum of 1. The
      // diagonal must not be zero, which svm_predict_probability ensures for two or more classes
      // by keeping the pairwise values away from 0 and 1.
      const double diff = (-Qp[t] + pQp) / Q[t][t];
      p[t] += diff;
      // Updates p'Qp without a new matrix product. It needs the old Qp[t], so it has to come
      // before the loop that rescales Qp.
      pQp = (pQp + diff * (diff * Q[t][t] + 2 * Qp[t])) / (1 + diff) / (1 + diff);
      for (int j = 0; j < k; j++)
      {
        Qp[j] = (Qp[j] + diff * Q[t][j]) / (1 + diff);
        p[j] /= (1 + diff);
      }
    }
  }
  svm_status_info(project, "%s", "");
  if (iter >= max_iter)
    svm_status_info(project, "Exceeds max_iter in multiclass_prob\n");
  for (int t = 0; t < k; t++)
    delete[] Q[t];
  delete[] Q;
  delete[] Qp;
}

// Builds a model that the caller frees with svm_release_model. Regression and one-class types
// train a single machine; classification trains one per pair of classes and merges their support
// vectors. The model points at the rows of prob and does not copy them, so these must outlive it.
svm_model* svm_build_model(const svm_dataset* prob, svm_parameter* param)
{
  // calloc leaves every pointer null, so svm_release_model can clean up a model that is only
  // partly filled.
  svm_model* model = static_cast<svm_model*>(calloc(1, sizeof(svm_model)));
  if (!model)
    throw std::bad_alloc();
  model->param = *param;
  // The weight arrays stay with the caller. Clearing them in the model's copy avoids two owners of
  // the same memory.
  model->param.weight_count = 0;
  model->param.weight_labels = nullptr;
  model->param.weights = nullptr;
  model->owns_sv_rows = 0;

  if (param->svm_type == ONE_CLASS || param->svm_type == EPSILON_SVR || param->svm_type == NU_SVR)
  {
    // Two classes stand for one decision function here: svm_release_model frees nr_class - 1 = 1
    // coefficient array. The label and nSV arrays stay null for these types.
    model->nr_class = 2;
    if (param->probability && (param->svm_type == EPSILON_SVR || param->svm_type == NU_SVR))
    {
      model->probA = static_cast<double*>(malloc(sizeof(double)));
      if (!model->probA)
      {
        svm_release_model(model);
        throw std::bad_alloc();
      }
      model->probA[0] = svm_regression_laplace_scale(prob, param);
    }
    DecisionFunction f = svm_train_pair(prob, param, 0, 0);
    model->rho = static_cast<double*>(malloc(sizeof(double)));
    int nSV = 0;
    for (int i = 0; i < prob->l; i++)
      if (std::fabs(f.alpha[i]) > 0)
        ++nSV;
    model->l = nSV;
    model->SV = static_cast<svm_node**>(malloc(sizeof(svm_node*) * (nSV > 0 ? nSV : 1)));
    model->sv_target = static_cast<double*>(malloc(sizeof(double) * (nSV > 0 ? nSV : 1)));
    model->sv_coef = static_cast<double**>(malloc(sizeof(double*)));
    if (model->sv_coef)
      model->sv_coef[0] = static_cast<double*>(malloc(sizeof(double) * (nSV > 0 ? nSV : 1)));
    if (!model->rho || !model->SV || !model->sv_target || !model->sv_coef || !model->sv_coef[0])
    {
      delete[] f.alpha;
      svm_release_model(model);
      throw std::bad_alloc();
    }
    model->rho[0] = f.rho;
    int j = 0;
    for (int i = 0; i < prob->l; i++)
      if (std::fabs(f.alpha[i]) > 0)
      {
        model->SV[j] = prob->x[i];
        model->sv_target[j] = prob->y[i];
        model->sv_coef[0][j] = f.alpha[i];
        ++j;
      }
    delete[] f.alpha;
    return model;
  }

  // Classification: one machine per class pair.
  const int l = prob->l;
  LabelGroups groups;
  GroupByLabel(prob, &groups);
  const int nr_class = groups.nr_class;
  const int* label = groups.label;
  const int* start = groups.start;
  const int* count = groups.count;
  const int* perm = groups.perm;

  // The rows are laid out class by class, so a class is a contiguous range from start[i] with
  // count[i] rows. The support vectors are later taken in this same order.
  svm_node** x = NewArray<svm_node*>(l);
  double* y = NewArray<double>(l);
  for (int i = 0; i < l; i++)
  {
    x[i] = prob->x[perm[i]];
    y[i] = prob->y[perm[i]];
  }

  double* weighted_C = NewArray<double>(nr_class);
  // Every class starts from C, and each matching weight multiplies it. A label listed twice is
  // multiplied twice, and a weight without a matching class only prints a warning.
  for (int i = 0; i < nr_class; i++)
    weighted_C[i] = param->C;
  for (int i = 0; i < param->weight_count; i++)
  {
    int j;
    for (j = 0; j < nr_class; j++)
      if (param->weight_labels[i] == label[j])
        break;
    if (j == nr_class)
      fprintf(stderr, "warning: class label %d specified in weight is not found\n",
              param->weight_labels[i]);
    else
      weighted_C[j] *= param->weights[i];
  }

  // Marks rows that are a support vector in at least one pair. The model stores such a row once
  // and shares it among all pairs of its class.
  bool* nonzero = NewArray<bool>(l);
  for (int i = 0; i < l; i++)
    nonzero[i] = false;
  const int pairs = nr_class * (nr_class - 1) / 2;
  DecisionFunction* f = NewArray<DecisionFunction>(pairs);
  double* probA = nullptr;
  double* probB = nullptr;
  if (param->probability)
  {
    probA = NewArray<double>(pairs);
    probB = NewArray<double>(pairs);
    for (int p = 0; p < pairs; p++)
      probA[p] = probB[p] = 0;
  }

  // Pairs are numbered (0,1), (0,2), ..., (1,2), and so on. Prediction walks rho, probA and probB
  // in the same order, so this loop nest must stay in step with it.
  int p = 0;
  for (int i = 0; i < nr_class; i++)
    for (int j = i + 1; j < nr_class; j++)
    {
      svm_dataset sub;
      const int si = start[i], sj = start[j];
      const int ci = count[i], cj = count[j];
      sub.l = ci + cj;
      sub.x = NewArray<svm_node*>(sub.l);
      sub.y = NewArray<double>(sub.l);
      for (int k = 0; k < ci; k++)
      {
        sub.x[k] = x[si + k];
        // The class with the lower index gets +1, so a positive decision value is a vote for it.
        sub.y[k] = +1;
      }
      for (int k = 0; k < cj; k++)
      {
        sub.x[ci + k] = x[sj + k];
        sub.y[ci + k] = -1;
      }
      // After a stop request the sigmoid fit is skipped and the pair keeps A = B = 0. The pair is
      // still trained, so every f[p] holds an array for the later steps and the cleanup.
      if (param->probability && !svm_stop_requested(param->project))
        svm_pair_probability(&sub, param, weighted_C[i], weighted_C[j], &probA[p], &probB[p]);
      f[p] = svm_train_pair(&sub, param, weighted_C[i], weighted_C[j]);
      for (int k = 0; k < ci; k++)
        if (!nonzero[si + k] && std::fabs(f[p].alpha[k]) > 0)
          nonzero[si + k] = true;
      for (int k = 0; k < cj; k++)
        if (!nonzero[sj + k] && std::fabs(f[p].alpha[ci + k]) > 0)
          nonzero[sj + k] = true;
      delete[] sub.x;
      delete[] sub.y;
      ++p;
    }

  // The model: classes, support vectors class by class, coefficients, constants.
  model->nr_class = nr_class;
  model->label = static_cast<int*>(malloc(sizeof(int) * nr_class));
  model->rho = static_cast<double*>(malloc(sizeof(double) * (pairs > 0 ? pairs : 1)));
  model->nSV = static_cast<int*>(malloc(sizeof(int) * nr_class));
  // The pointers start as null because the arrays are allocated one by one below; if one fails,
  // the release still finds valid or null entries.
  model->sv_coef = static_cast<double**>(calloc(nr_class > 1 ? nr_class - 1 : 1, sizeof(double*)));
  bool ok = model->label && model->rho && model->nSV && model->sv_coef;
  if (ok && param->probability)
  {
    model->probA = static_cast<double*>(malloc(sizeof(double) * (pairs > 0 ? pairs : 1)));
    model->probB = static_cast<double*>(malloc(sizeof(double) * (pairs > 0 ? pairs : 1)));
    ok = model->probA && model->probB;
  }
  int total_sv = 0;
  int* nz_count = NewArray<int>(nr_class);
  if (ok)
  {
    for (int i = 0; i < nr_class; i++)
      model->label[i] = label[i];
    for (int i = 0; i < pairs; i++)
    {
      model->rho[i] = f[i].rho;
      if (param->probability)
      {
        model->probA[i] = probA[i];
        model->probB[i] = probB[i];
      }
    }
    for (int i = 0; i < nr_class; i++)
    {
      int nSV = 0;
      for (int j = 0; j < count[i]; j++)
        if (nonzero[start[i] + j])
        {
          ++nSV;
          ++total_sv;
        }
      model->nSV[i] = nSV;
      nz_count[i] = nSV;
    }
    svm_status_info(param->project, "Total nSV = %d\n", total_sv);
    model->l = total_sv;
    model->SV = static_cast<svm_node**>(malloc(sizeof(svm_node*) * (total_sv > 0 ? total_sv : 1)));
    model->sv_target = static_cast<double*>(malloc(sizeof(double) * (total_sv > 0 ? total_sv : 1)));
    ok = model->SV && model->sv_target;
    for (int i = 0; ok && i < nr_class - 1; i++)
    {
      model->sv_coef[i] = static_cast<double*>(malloc(sizeof(double) * (total_sv > 0 ? total_sv : 1)));
      ok = model->sv_coef[i] != nullptr;
    }
  }
  if (ok)
  {
    p = 0;
    // x is sorted by class, so this scan puts the support vectors in class order, matching the
    // counts in model->nSV.
    for (int i = 0; i < l; i++)
      if (nonzero[i])
      {
        model->SV[p] = x[i];
        model->sv_target[p] = y[i];
        ++p;
      }
    int* nz_start = NewArray<int>(nr_class);
    nz_start[0] = 0;
    for (int i = 1; i < nr_class; i++)
      nz_start[i] = nz_start[i - 1] + nz_count[i - 1];
    p = 0;
    for (int i = 0; i < nr_class; i++)
      for (int j = i + 1; j < nr_class; j++)
      {
        // Class i's coefficients go to array j-1, class j's to array i.
        int si = start[i], sj = start[j];
        int ci = count[i], cj = count[j];
        // q advances over all shared support vectors of the class, including those with a zero
        // coefficient in this pair. This keeps column q tied to the same support vector in every
        // array. With three classes, pair (1,2) stores both sides in array 1.
        int q = nz_start[i];
        for (int k = 0; k < ci; k++)
          if (nonzero[si + k])
            model->sv_coef[j - 1][q++] = f[p].alpha[k];
        q = nz_start[j];
        for (int k = 0; k < cj; k++)
          if (nonzero[sj + k])
            model->sv_coef[i][q++] = f[p].alpha[ci + k];
        ++p;
      }
    delete[] nz_start;
  }

  // The cleanup is shared by success and failure, and the ok flag is looked at only afterwards, so
  // the working arrays are released in both cases.
  for (int i = 0; i < pairs; i++)
    delete[] f[i].alpha;
  delete[] f;
  delete[] x;
  delete[] y;
  delete[] weighted_C;
  delete[] nonzero;
  delete[] probA;
  delete[] probB;
  delete[] nz_count;
  if (!ok)
  {
    svm_release_model(model);
    throw std::bad_alloc();
  }
  return model;
}

// Predicts each row with a model trained on the other folds and writes the result to target at the
// row's original position. param is not const because the shuffle advances its seed counter.
void svm_fold_predictions(const svm_dataset* prob, svm_parameter* param, int nr_fold,
                          double* target)
{
  const int l = prob->l;
  int* fold_start = NewArray<int>(nr_fold + 1);
  int* perm = NewArray<int>(l);
  MersenneRandom random;
  SeedFromCounter(random, param);

  if ((param->svm_type == C_SVC || param->svm_type == NU_SVC) && nr_fold < l)
  {
    // Stratified folds: every class is dealt out over the folds.
    LabelGroups groups;
    GroupByLabel(prob, &groups);
    const int nr_class = groups.nr_class;
    int* start = groups.start;
    int* count = groups.count;
    int* index = groups.perm;
    int* fold_count = NewArray<int>(nr_fold);
    for (int c = 0; c < nr_class; c++)
      for (int i = 0; i < count[c]; i++)
      {
        // Shuffles inside each class only, so the class ranges given by start and count stay
        // intact.
        const int j = i + random.IntUpTo(65535) % (count[c] - i);
        int t = index[start[c] + j];
        index[start[c] + j] = index[start[c] + i];
        index[start[c] + i] = t;
      }
    for (int i = 0; i < nr_fold; i++)
    {
      fold_count[i] = 0;
      for (int c = 0; c < nr_class; c++)
        fold_count[i] += (i + 1) * count[c] / nr_fold - i * count[c] / nr_fold;
    }
    fold_start[0] = 0;
    for (int i = 1; i <= nr_fold; i++)
      fold_start[i] = fold_start[i - 1] + fold_count[i - 1];
    for (int c = 0; c < nr_class; c++)
      for (int i = 0; i < nr_fold; i++)
      {
        const int begin = start[c] + i * count[c] / nr_fold;
        const int end = start[c] + (i + 1) * count[c] / nr_fold;
        for (int j = begin; j < end; j++)
        {
          // fold_start is used as the write cursor of each fold and moves on to the fold's end, so
          // it is computed again from fold_count after the loop.
          perm[fold_start[i]] = index[j];
          fold_start[i]++;
        }
      }
    fold_start[0] = 0;
    for (int i = 1; i <= nr_fold; i++)
      fold_start[i] = fold_start[i - 1] + fold_count[i - 1];
    delete[] fold_count;
  }
  else
  {
    for (int i = 0; i < l; i++)
      perm[i] = i;
    for (int i = 0; i < l; i++)
    {
      const int j = i + random.IntUpTo(65535) % (l - i);
      int t = perm[i];
      perm[i] = perm[j];
      perm[j] = t;
    }
    for (int i = 0; i <= nr_fold; i++)
      fold_start[i] = i * l / nr_fold;
  }

  for (int i = 0; i < nr_fold; i++)
  {
    const int begin = fold_start[i];
    const int end = fold_start[i + 1];
    svm_dataset sub = FoldTrainingProblem(prob, perm, begin, end);
    svm_model* submodel = svm_build_model(&sub, param);
    if (param->probability && (param->svm_type == C_SVC || param->svm_type == NU_SVC))
    {
      // Sized by the submodel, since a training fold may lack a class that the whole data set has.
      double* prob_estimates = NewArray<double>(svm_class_count(submodel));
      for (int j = begin; j < end; j++)
        target[perm[j]] =
            svm_predict_probability(param->project, submodel, prob->x[perm[j]], prob_estimates);
      delete[] prob_estimates;
    }
    else
      for (int j = begin; j < end; j++)
        target[perm[j]] = svm_predict(submodel, prob->x[perm[j]], nullptr);
    svm_release_model(submodel);
    delete[] sub.x;
    delete[] sub.y;
  }
  delete[] fold_start;
  delete[] perm;
}

// Writes one value for regression and one-class models, and nr_class * (nr_class - 1) / 2 values
// for classification, so dec_values must have room for them. The kernel values are computed once
// per support vector and reused by every pair.
double svm_predict_values(const svm_model* model, const svm_node* x, double* dec_values,
                          const SvmDenseVectors* dense)
{
  const int type = model->param.svm_type;
  const int l = model->l;
  // Small models use the stack and avoid an allocation per prediction. The pointer comparisons at
  // the ends decide whether there is anything to delete.
  double stackKernel[300];
  double* kvalue = l <= 300 ? stackKernel : NewArray<double>(l);
  // The dense path is optional: when it is absent or KernelValues returns false, each value is
  // computed by svm_kernel_function instead.
  if (!dense || !dense->KernelValues(x, kvalue))
    for (int i = 0; i < l; i++)
      kvalue[i] = svm_kernel_function(x, model->SV[i], model->param);
  if (type == ONE_CLASS || type == EPSILON_SVR || type == NU_SVR)
  {
    const double* coef = model->sv_coef[0];
    double sum = 0;
    for (int i = 0; i < l; i++)
      sum += coef[i] * kvalue[i];
    sum -= model->rho[0];
    *dec_values = sum;
    if (kvalue != stackKernel)
      delete[] kvalue;
    return sum;
  }
  const int nr_class = model->nr_class;
  int stackStart[64];
  int* start = nr_class <= 64 ? stackStart : NewArray<int>(nr_class);
  start[0] = 0;
  // The support vectors are stored class by class, so running sums of nSV give the first one of
  // each class.
  for (int i = 1; i < nr_class; i++)
    start[i] = start[i - 1] + model->nSV[i - 1];
  int p = 0;
  for (int i = 0; i < nr_class; i++)
    for (int j = i + 1; j < nr_class; j++)
    {
      double sum = 0;
      const int si = start[i], sj = start[j];
      const int ci = model->nSV[i], cj = model->nSV[j];
      // Mirrors the storage order of svm_build_model: against class j, class i reads array j - 1,
      // and class j reads array i.
      const double* coef1 = model->sv_coef[j - 1];
      const double* coef2 = model->sv_coef[i];
      for (int k = 0; k < ci; k++)
        sum += coef1[si + k] * kvalue[si + k];
      for (int k = 0; k < cj; k++)
        sum += coef2[sj + k] * kvalue[sj + k];
      sum -= model->rho[p];
      dec_values[p] = sum;
      p++;
    }
  if (kvalue != stackKernel)
    delete[] kvalue;
  if (start != stackStart)
    delete[] start;
  return dec_values[0];
}

// Returns the regression value, 1 or -1 for one-class models, or the label with the most pairwise
// votes. A non-null votes receives the vote counts and needs nr_class entries; it is not written
// for the other types.
double svm_predict(const svm_model* model, const svm_node* x, int* votes,
                   const SvmDenseVectors* dense)
{
  const int type = model->param.svm_type;
  if (type == ONE_CLASS || type == EPSILON_SVR || type == NU_SVR)
  {
    double value;
    svm_predict_values(model, x, &value, dense);
    if (type == ONE_CLASS)
      return value > 0 ? 1 : -1;
    return value;
  }
  const int nr_class = model->nr_class;
  const int pairs = nr_class * (nr_class - 1) / 2;
  double stackDec[300];
  double* dec_values = pairs <= 300 ? stackDec : NewArray<double>(pairs);
  svm_predict_values(model, x, dec_values, dense);
  int stackVotes[64];
  int* vote = votes ? votes : (nr_class <= 64 ? stackVotes : NewArray<int>(nr_class));
  for (int i = 0; i < nr_class; i++)
    vote[i] = 0;
  int p = 0;
  for (int i = 0; i < nr_class; i++)
    for (int j = i + 1; j < nr_class; j++)
    {
      // A value of exactly 0 votes for the second class. For three classes the values 0.5, -1 and
      // -0.2 give one vote to class 0 and two to class 2.
      if (dec_values[p] > 0)
        ++vote[i];
      else
        ++vote[j];
      p++;
    }
  int vote_max = 0;
  // The strict comparison resolves a tie in favour of the class with the lower index.
  for (int i = 1; i < nr_class; i++)
    if (vote[i] > vote[vote_max])
      vote_max = i;
  const int result = model->label[vote_max];
  if (dec_values != stackDec)
    delete[] dec_values;
  if (!votes && vote != stackVotes)
    delete[] vote;
  return result;
}

// Turns the pair values into probabilities, couples them and returns the label of the most
// probable class. This label can differ from the vote of svm_predict. Without sigmoid data it
// falls back to svm_predict and leaves prob_estimates unwritten.
double svm_predict_probability(ProjectClass* project, const svm_model* model, const svm_node* x,
                               double* prob_estimates, const SvmDenseVectors* dense)
{
  const int type = model->param.svm_type;
  if (!((type == C_SVC || type == NU_SVC) && model->probA && model->probB))
    return svm_predict(model, x, nullptr, dense);
  const int nr_class = model->nr_class;
  const int pairs = nr_class * (nr_class - 1) / 2;
  double* dec_values = NewArray<double>(pairs);
  svm_predict_values(model, x, dec_values, dense);
  const double min_prob = 1e-7;
  double** pairwise = NewArray<double*>(nr_class);
  for (int i = 0; i < nr_class; i++)
    pairwise[i] = NewArray<double>(nr_class);
  int k = 0;
  for (int i = 0; i < nr_class; i++)
    for (int j = i + 1; j < nr_class; j++)
    {
      double r = sigmoid_predict(dec_values[k], model->probA[k], model->probB[k]);
      // Keeps each pair probability between 1e-7 and 1 - 1e-7, so neither it nor its complement is
      // 0 and the coupling does not divide by a zero diagonal.
      r = r > min_prob ? r : min_prob;
      r = r < 1 - min_prob ? r : 1 - min_prob;
      pairwise[i][j] = r;
      pairwise[j][i] = 1 - r;
      k++;
    }
  multiclass_probability(project, nr_class, pairwise, prob_estimates);
  int best = 0;
  for (int i = 1; i < nr_class; i++)
    if (prob_estimates[i] > prob_estimates[best])
      best = i;
  for (int i = 0; i < nr_class; i++)
    delete[] pairwise[i];
  delete[] pairwise;
  delete[] dec_values;
  return model->label[best];
}

int svm_class_count(const svm_model* model)
{
  return model->nr_class;
}

// Writes nr_class labels in model order. Models without labels, such as those for regression,
// leave out unchanged.
void svm_copy_labels(const svm_model* model, int* out)
{
  if (model->label)
    for (int i = 0; i < model->nr_class; i++)
      out[i] = model->label[i];
}

// Classification needs both sigmoid arrays, while regression keeps its single Laplace scale in
// probA alone.
int svm_has_probability_info(const svm_model* model)
{
  const int type = model->param.svm_type;
  return ((type == C_SVC || type == NU_SVC) && model->probA && model->probB) ||
         ((type == EPSILON_SVR || type == NU_SVR) && model->probA);
}

int svm_model_type(const svm_model* model)
{
  return model->param.svm_type;
}

// Returns the scale stored at training, or 0 with a status message when the model has none. A
// caller must not divide by the result unchecked.
double svm_laplace_scale(const svm_model* model)
{
  const int type = model->param.svm_type;
  if ((type == EPSILON_SVR || type == NU_SVR) && model->probA)
    return model->probA[0];
  svm_status_info(model->param.project,
                  "Model doesn't contain information for SVR probability inference\n");
  return 0;
}

void svm_copy_parameter(svm_parameter* dst, const svm_parameter* src)
{
  *dst = *src;
  // The copy shares no arrays: its weights must be given before it trains.
  dst->weight_labels = nullptr;
  dst->weights = nullptr;
}

void svm_release_model(svm_model* model)
{
  if (!model)
    return;
  // When the model owns its rows, the single free of SV[0] covers them all, so they must lie in
  // one block that begins there. This has to happen before the SV array itself is freed.
  if (model->owns_sv_rows && model->l > 0 && model->SV)
    free(model->SV[0]);
  // Must run while nr_class still tells the number of coefficient arrays. Entries that were never
  // allocated are null, which free accepts.
  if (model->sv_coef)
    for (int i = 0; i < model->nr_class - 1; i++)
      free(model->sv_coef[i]);
  free(model->SV);
  free(model->sv_target);
  free(model->sv_coef);
  free(model->rho);
  free(model->label);
  free(model->probA);
  free(model->probB);
  free(model->nSV);
  free(model);
}

// Clearing the pointers makes a second call harmless. The arrays must come from malloc, and
// weight_count is left as it is.
void svm_free_parameter_weights(svm_parameter* param)
{
  free(param->weight_labels);
  free(param->weights);
  param->weight_labels = nullptr;
  param->weights = nullptr;
}

// Returns null when the parameters are usable, otherwise a constant text that the caller must not
// free. The checks run in order and the first failure is reported. prob is read only for NU_SVC.
const char* svm_validate_parameter(const svm_dataset* prob, const svm_parameter* param)
{
  const int svm_type = param->svm_type;
  if (svm_type < C_SVC || svm_type > NU_SVR)
    return "unknown svm type";
  const int kernel_type = param->kernel_type;
  if (kernel_type < LINEAR || kernel_type > SIGMOID)
    return "unknown kernel type";
  if (param->cache_size <= 0)
    return "cache_size <= 0";
  if (param->eps <= 0)
    return "eps <= 0";
  if (svm_type == C_SVC || svm_type == EPSILON_SVR || svm_type == NU_SVR)
    if (param->C <= 0)
      return "C <= 0";
  if (svm_type == NU_SVC || svm_type == ONE_CLASS || svm_type == NU_SVR)
    if (param->nu < 0 || param->nu > 1)
      return "nu < 0 or nu > 1";
  if (svm_type == EPSILON_SVR && param->p < 0)
    return "p < 0";
  if (param->shrinking != 0 && param->shrinking != 1)
    return "shrinking != 0 and shrinking != 1";
  if (param->probability != 0 && param->probability != 1)
    return "probability != 0 and probability != 1";
  // One-class models have neither a sigmoid nor a Laplace scale, so the request is refused here.
  if (param->probability == 1 && svm_type == ONE_CLASS)
    return "one-class SVM probability output not supported yet";
  if (svm_type == NU_SVC)
  {
    LabelGroups groups;
    GroupByLabel(prob, &groups);
    for (int i = 0; i < groups.nr_class; i++)
    {
      const int n1 = groups.count[i];
      for (int j = i + 1; j < groups.nr_class; j++)
      {
        const int n2 = groups.count[j];
        // Each sign has to hold alphas that sum to nu * (n1 + n2) / 2 with at most 1 per row, so
        // the smaller class sets the limit. With 30 and 70 rows, nu = 0.6 needs 30 and passes,
        // while 0.7 needs 35 and is refused. Every pair is tested because each is trained on its
        // own.
        if (param->nu * (n1 + n2) / 2 > (n1 < n2 ? n1 : n2))
          return "specified nu is infeasible";
      }
    }
  }
  return nullptr;
}
