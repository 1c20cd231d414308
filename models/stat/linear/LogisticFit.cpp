// The Newton-Raphson fit of a logistic regression: step cap, step
// halving, Firth's modified score with the penalised log-likelihood
// deciding acceptance, and standard errors from the pseudo-inverse of the
// information matrix.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/MatrixHelpers.h"
#include "foundation/ParallelLoop.h"
#include "platform/MessagePump.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/stat/linear/StatDesign.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Largest step component before the step is scaled down.
const double MaxStepComponent = 10.0;
// Halvings of a step that does not improve the log-likelihood.
const int MaxHalvings = 15;
// A step after a halving may lose this much log-likelihood and still pass.
const double AcceptanceSlack = 1e-8;

// Design rows of one part of a pass over the design. The parts run on
// several threads and their sums are added in part order, so a pass gives
// the same sums on any number of threads, and a design of one part the
// sums of a plain loop over the rows. A design that is not stored is
// filled a block of rows at a time into one buffer per thread.
const int PassRows = LogisticPassRows;
// Design rows filled at a time when the design is not stored.
const int BlockRows = 1024;

// The design rows of one part, read in order: the stored rows, or blocks
// of rows filled into the thread's buffer as the reading reaches them.
class PartRows
{
public:
  PartRows(const LogisticDesignRows& x, int last, double* buffer)
      : X(x), Last(last), Buffer(buffer)
  {
  }
  const double* Row(int i)
  {
    if (X.Stored)
      return X.Stored + static_cast<size_t>(i) * X.Columns;
    if (i < Start || i >= End)
    {
      Start = i;
      End = std::min(Last, i + BlockRows);
      X.Fill(Start, End - Start, Buffer);
    }
    return Buffer + static_cast<size_t>(i - Start) * X.Columns;
  }

private:
  const LogisticDesignRows& X;
  int Last;        // end of the part
  double* Buffer;  // BlockRows design rows (rows not stored)
  int Start = 0;   // design rows in the buffer
  int End = 0;
};

// The state of a fit at one set of coefficients.
class LogisticState
{
public:
  LogisticState(const LogisticDesignRows& x, const NEWMAT::ColumnVector& y, int n, int p,
                int threads)
      : X(x), Y(y.Store()), N(n), P(p), Parts(n > 0 ? (n + PassRows - 1) / PassRows : 1),
        Threads(std::max(1, std::min(threads, Parts))),
        Prob(static_cast<double*>(malloc(sizeof(double) * (n > 0 ? n : 1))))
  {
    if (!X.Stored)
    {
      const size_t size = static_cast<size_t>(std::min(std::max(n, 1), BlockRows)) *
                          static_cast<size_t>(std::max(p, 1));
      Buffers.assign(Threads, nullptr);
      for (double*& buffer : Buffers)
        if (!(buffer = static_cast<double*>(malloc(sizeof(double) * size))))
          BuffersReady = false;
    }
  }
  ~LogisticState()
  {
    free(Prob);
    for (double* buffer : Buffers)
      free(buffer);
  }
  LogisticState(const LogisticState&) = delete;
  LogisticState& operator=(const LogisticState&) = delete;
  bool Ready() const { return Prob != nullptr && BuffersReady; }

  // p_i for the coefficients and the log-likelihood.
  double Evaluate(const NEWMAT::RowVector& beta)
  {
    const double* b = beta.Store();
    std::vector<double> sums(Parts, 0.0);
    RunParts([&](int part, int first, int last, PartRows& rows) {
      double ll = 0;
      for (int i = first; i < last; i++)
      {
        const double* row = rows.Row(i);
        double eta = 0;
        for (int j = 0; j < P; j++)
          eta += row[j] * b[j];
        const double pi = 1.0 / (1.0 + exp(-eta));
        Prob[i] = pi;
        // ln p and ln(1 - p) from eta keep their precision at extreme eta.
        const double logP = eta >= 0 ? -log1p(exp(-eta)) : eta - log1p(exp(eta));
        const double logQ = eta >= 0 ? -eta - log1p(exp(-eta)) : -log1p(exp(eta));
        if (Y[i] != 0)
          ll += Y[i] * logP;
        if (Y[i] != 1)
          ll += (1 - Y[i]) * logQ;
      }
      sums[part] = ll;
    });
    double ll = 0;
    for (double part : sums)
      ll += part;
    return ll;
  }

  // The information matrix X'WX (both triangles).
  void Information(NEWMAT::Matrix& info) const
  {
    info.ReSize(P, P);
    info = 0.0;
    double* a = info.Store();
    const size_t size = static_cast<size_t>(P) * P;
    // One lower triangle per part (the first part's is the result itself).
    std::vector<double> partSums(size * (Parts - 1), 0.0);
    RunParts([&](int part, int first, int last, PartRows& rows) {
      double* sum = part == 0 ? a : partSums.data() + size * (part - 1);
      for (int i = first; i < last; i++)
      {
        const double* row = rows.Row(i);
        const double w = Prob[i] * (1 - Prob[i]);
        if (w == 0)
          continue;
        for (int j = 0; j < P; j++)
        {
          const double wx = w * row[j];
          double* target = sum + static_cast<size_t>(j) * P;
          for (int k = 0; k <= j; k++)
            target[k] += wx * row[k];
        }
      }
    });
    for (int part = 1; part < Parts; part++)
    {
      const double* sum = partSums.data() + size * (part - 1);
      for (int j = 0; j < P; j++)
        for (int k = 0; k <= j; k++)
          a[static_cast<size_t>(j) * P + k] += sum[static_cast<size_t>(j) * P + k];
    }
    for (int j = 0; j < P; j++)
      for (int k = 0; k < j; k++)
        a[static_cast<size_t>(k) * P + j] = a[static_cast<size_t>(j) * P + k];
  }

  // The step C X'(y - p + a), with a_i = (0.5 - p_i) h_i for Firth's
  // modified score; h_i = w_i x_i' C x_i is the hat diagonal.
  void Step(const NEWMAT::Matrix& c, bool firth, NEWMAT::RowVector& delta) const
  {
    NEWMAT::ColumnVector score(P);
    score = 0.0;
    double* s = score.Store();
    const double* cs = c.Store();
    // One score per part (the first part's is the score itself).
    std::vector<double> partScores(static_cast<size_t>(P) * (Parts - 1), 0.0);
    RunParts([&](int part, int first, int last, PartRows& rows) {
      double* sum = part == 0 ? s : partScores.data() + static_cast<size_t>(P) * (part - 1);
      for (int i = first; i < last; i++)
      {
        const double* row = rows.Row(i);
        double r = Y[i] - Prob[i];
        if (firth)
        {
          const double w = Prob[i] * (1 - Prob[i]);
          double h = 0;
          for (int j = 0; j < P; j++)
          {
            double t = 0;
            const double* cr = cs + static_cast<size_t>(j) * P;
            for (int k = 0; k < P; k++)
              t += cr[k] * row[k];
            h += row[j] * t;
          }
          r += (0.5 - Prob[i]) * w * h;
        }
        for (int j = 0; j < P; j++)
          sum[j] += row[j] * r;
      }
    });
    for (int part = 1; part < Parts; part++)
      for (int j = 0; j < P; j++)
        s[j] += partScores[static_cast<size_t>(P) * (part - 1) + j];
    delta.ReSize(P);
    for (int j = 0; j < P; j++)
    {
      double t = 0;
      const double* cr = cs + static_cast<size_t>(j) * P;
      for (int k = 0; k < P; k++)
        t += cr[k] * s[k];
      delta(j + 1) = t;
    }
  }

private:
  // body(part, first row, end row, the part's design rows) for every part
  // of the rows, on up to Threads threads; no matrix library calls inside.
  template <class Body>
  void RunParts(const Body& body) const
  {
    RunParallelLoop(Parts, Threads - 1, [&](int part, int participant) {
      const int first = part * PassRows;
      const int last = std::min(N, first + PassRows);
      PartRows rows(X, last, X.Stored ? nullptr : Buffers[participant]);
      body(part, first, last, rows);
    });
  }

  const LogisticDesignRows& X;  // design rows
  const double* Y;              // targets
  int N;                        // design rows
  int P;                        // terms
  int Parts;                    // parts of a pass
  int Threads;                  // threads a pass may use (at most the parts)
  double* Prob;                 // p_i at the last evaluation
  std::vector<double*> Buffers; // a block of design rows per thread (rows not stored)
  bool BuffersReady = true;     // every buffer was allocated
};

double LargestAbs(const NEWMAT::RowVector& v)
{
  double m = 0;
  for (int j = 1; j <= v.Ncols(); j++)
    if (fabs(v(j)) > m || std::isnan(v(j)))
      m = std::isnan(v(j)) ? HUGE_VAL : fabs(v(j));
  return m;
}

// Clears the rows and columns of the aliased terms, with `diagonal` on
// their diagonal: 0 keeps them out of a pseudo-inverse, 1 out of a
// determinant.
void MaskAliased(NEWMAT::Matrix& m, const std::vector<char>& aliased, double diagonal)
{
  const int p = static_cast<int>(aliased.size());
  double* a = m.Store();
  for (int j = 0; j < p; j++)
    if (aliased[j])
      for (int k = 0; k < p; k++)
      {
        a[static_cast<size_t>(j) * p + k] = 0;
        a[static_cast<size_t>(k) * p + j] = 0;
      }
  for (int j = 0; j < p; j++)
    if (aliased[j])
      a[static_cast<size_t>(j) * p + j] = diagonal;
}

// Firth's penalty 0.5 ln|I|, limited to 0.5 |LL|; 0 when the determinant
// is not positive or cannot be formed. The information of the identified
// terms only.
double FirthPenalty(const LogisticState& state, double ll, const std::vector<char>& aliased)
{
  try
  {
    NEWMAT::Matrix info;
    state.Information(info);
    MaskAliased(info, aliased, 1.0);
    NEWMAT::LogAndSign d = info.LogDeterminant();
    if (d.Sign() <= 0)
      return 0;
    const double half = 0.5 * d.LogValue();
    const double cap = 0.5 * fabs(ll);
    return half < cap ? half : cap;
  }
  catch (...)
  {
    return 0;
  }
}

} // namespace

LogisticModel::LogisticModel()
    : Terms(nullptr), Stats(nullptr), TermCount(0), LogLikelihood(0), SeparationFound(false),
      Iterations(0)
{
}

int LogisticModel::IdentifiedTermCount() const
{
  int count = TermCount;
  for (int j = 0; Stats && j < TermCount; j++)
    if (Stats[j].Aliased)
      count--;
  return count;
}

LogisticModel::~LogisticModel()
{
  free(Terms);
  free(Stats);
}

bool LogisticModel::AllocateTerms(int count)
{
  free(Terms);
  free(Stats);
  Terms = static_cast<ModelInput*>(calloc(count > 0 ? count : 1, sizeof(ModelInput)));
  Stats = static_cast<LogisticTermStats*>(calloc(count > 0 ? count : 1, sizeof(LogisticTermStats)));
  TermCount = count;
  return Terms && Stats;
}

LogisticModel* FitLogistic(ProjectClass* project, int* resultCode, const ModelInput* terms, int p,
                           int n, const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                           NEWMAT::RowVector& beta, NEWMAT::RowVector* stdErrors,
                           double* logLikelihood, bool startIntercept, bool firth,
                           int fixedIndex)
{
  LogisticDesignRows rows;
  rows.Stored = x.Store();
  rows.Columns = p;
  return FitLogisticDesign(project, resultCode, terms, p, n, rows, y, beta, stdErrors,
                           logLikelihood, startIntercept, firth, fixedIndex);
}

LogisticModel* FitLogisticDesign(ProjectClass* project, int* resultCode, const ModelInput* terms,
                                 int p, int n, const LogisticDesignRows& x,
                                 const NEWMAT::ColumnVector& y, NEWMAT::RowVector& beta,
                                 NEWMAT::RowVector* stdErrors, double* logLikelihood,
                                 bool startIntercept, bool firth, int fixedIndex)
{
  *resultCode = LogisticFitNoConvergence;
  LogisticState state(x, y, n, p, ThreadLimit(project->ThreadCount));
  if (!state.Ready() || p <= 0 || n <= 0)
  {
    *resultCode = LogisticFitMatrixFailure;
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return nullptr;
  }
  try
  {
    // Start values.
    if (fixedIndex <= 0)
    {
      beta.ReSize(p);
      beta = 0.0;
      if (startIntercept)
      {
        double m = 0;
        for (int i = 1; i <= n; i++)
          m += y(i);
        m /= n;
        if (m > 0 && m < 1)
          beta(p) = log(m / (1 - m));
      }
    }
    // The aliased columns, from X'X (the information at p = 1/2, scaled):
    // found before any matrix call, so a rank-deficient design never
    // reaches the matrix library's singular paths.
    std::vector<char> aliased;
    {
      NEWMAT::RowVector half(p);
      half = 0.0;
      state.Evaluate(half);
      NEWMAT::Matrix xtx;
      state.Information(xtx);
      aliased = FindAliasedTerms(xtx.Store(), p, startIntercept);
    }
    if (fixedIndex <= 0)
      for (int j = 0; j < p; j++)
        if (aliased[j])
          beta(j + 1) = 0;
    double ll = state.Evaluate(beta);
    if (firth)
      ll += FirthPenalty(state, ll, aliased);
    project->SetStatusIterations(0, false);

    int k = 0;
    bool restored = false;
    const int maxIterations = project->LogisticMaxIterations;
    NEWMAT::Matrix info, c;
    NEWMAT::RowVector delta;
    while (k < maxIterations)
    {
      if (project->CheckStop())
      {
        *resultCode = LogisticFitStopped;
        return nullptr;
      }
      project->AddStatusIterations(1, false);
      state.Evaluate(beta);
      state.Information(info);
      MaskAliased(info, aliased, 0.0);
      if (fixedIndex > 0 && fixedIndex <= p)
      {
        // The held coefficient leaves the equations: the others take their
        // own Newton step, not their share of the full one.
        for (int j = 1; j <= p; j++)
          info(fixedIndex, j) = info(j, fixedIndex) = 0;
        info(fixedIndex, fixedIndex) = 1;
      }
      c = PseudoInverse(info);
      MaskAliased(c, aliased, 0.0);
      state.Step(c, firth, delta);
      if (fixedIndex > 0 && fixedIndex <= p)
        delta(fixedIndex) = 0;
      const double largest = LargestAbs(delta);
      if (largest > MaxStepComponent)
        delta *= MaxStepComponent / largest;

      const NEWMAT::RowVector oldBeta = beta;
      const double oldLl = ll;
      bool accepted = false;
      for (int trial = 0; trial < MaxHalvings; trial++)
      {
        beta = oldBeta + delta;
        ll = state.Evaluate(beta);
        if (firth && std::isfinite(ll))
          ll += FirthPenalty(state, ll, aliased);
        if (std::isfinite(ll) &&
            (ll > oldLl || (trial > 0 && ll > oldLl - AcceptanceSlack)))
        {
          accepted = true;
          break;
        }
        PumpUiMessages();
        if (project->CheckStop())
        {
          *resultCode = LogisticFitStopped;
          return nullptr;
        }
        delta *= 0.5;
      }
      if (!accepted && !std::isfinite(ll) && std::isfinite(oldLl))
      {
        // Every trial overflowed: keep the last good coefficients.
        beta = oldBeta;
        ll = oldLl;
        restored = true;
        break;
      }
      if (LargestAbs(delta) <= project->LogisticTolerance)
        break;
      double sum = 0;
      for (int j = 1; j <= p; j++)
        sum += fabs(delta(j));
      project->SetStatusParameterDelta(sum);
      PumpUiMessages();
      k++;
    }
    (void)restored;

    if (k >= maxIterations || !std::isfinite(ll))
    {
      *resultCode = LogisticFitNoConvergence;
      return nullptr;
    }
    if (logLikelihood)
      *logLikelihood = ll;
    bool withErrors = stdErrors && fixedIndex <= 0;
    if (withErrors)
    {
      project->SetActivityText("Calculating standard errors");
      // Weights at the coefficients kept, also when they were restored.
      state.Evaluate(beta);
      state.Information(info);
      MaskAliased(info, aliased, 0.0);
      c = PseudoInverse(info);
      MaskAliased(c, aliased, 0.0);
      stdErrors->ReSize(p);
      for (int j = 1; j <= p; j++)
        (*stdErrors)(j) = c(j, j) > 0 ? sqrt(c(j, j)) : 0;
    }
    LogisticModel* model = new (std::nothrow) LogisticModel;
    if (!model)
      throw std::bad_alloc();
    model->TermCount = p;
    model->Iterations = k;
    if (terms)
    {
      if (!model->AllocateTerms(p))
      {
        delete model;
        throw std::bad_alloc();
      }
      memcpy(model->Terms, terms, sizeof(ModelInput) * p);
      for (int j = 0; j < p; j++)
      {
        model->Stats[j].Coefficient = beta(j + 1);
        model->Stats[j].StdError = withErrors ? (*stdErrors)(j + 1) : 0;
        model->Stats[j].Aliased = aliased[j] != 0;
      }
    }
    *resultCode = LogisticFitConverged;
    return model;
  }
  catch (...)
  {
    // The matrix library or the allocator failed: no model.
    *resultCode = LogisticFitMatrixFailure;
    ReportPrintf(project, "\n--> Error: The matrix computations of the logistic regression failed"
                          " (insufficient memory or invalid values).\n\n");
    return nullptr;
  }
}

void ReportLogisticFailure(ProjectClass* project, int resultCode, bool separationFound)
{
  if (resultCode == LogisticFitStopped)
    ReportPrintf(project, "\n--> Logistic Regression procedure was stopped at your request.\n\n");
  else if (resultCode == LogisticFitNoConvergence)
  {
    ReportPrintf(project, "\n--> Error: The Logistic Regession did not converge to a solution.\n");
    if (separationFound)
      ReportPrintf(project, "Try removing predictors that have complete separation of values.\n");
    if (!project->LogisticFirth)
      ReportPrintf(project, "    Try rerunning the analysis with Firth's Procedure turned on,\n");
    ReportPrintf(project, "    Try increasing the maximum allowed number of iterations.\n");
  }
  else if (resultCode == 1)
  {
    ReportPrintf(project, "\n--> Error: The Hessian matrix was singular so Logistic Regression"
                          " could not be performed.\n\n");
    if (separationFound)
      ReportPrintf(project, "Try removing predictors that have complete separation of values.\n");
    if (!project->LogisticFirth)
    {
      ReportPrintf(project, "    Try rerunning the analysis with Firth's Procedure turned on,\n");
      ReportPrintf(project, "    or try increasing the maximum allowed number of iterations.\n");
    }
  }
}
