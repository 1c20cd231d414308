// The neurons of an RBF network, found one at a time by forward selection:
// each new neuron comes from an evolutionary search over trial neurons
// scored by the leave-one-out error of the ridge fit with that neuron
// added (responses made orthogonal to the accepted neurons). The output
// weights of all neurons then come from one ridge regression whose
// regularisation is re-estimated by generalised cross-validation.
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "foundation/ThreadPool.h"
#include "models/neural/rbf/RbfNetwork.h"
#include "project/ProjectClass.h"

namespace
{

// The fit of the accepted neurons: residuals R (p x k) and leave-one-out
// divisors e (p).
struct RbfFit
{
  std::vector<double> R, e;
  double weightTotal = 0;
};

// What the pool's workers share while trial neurons are scored.
struct RbfSearchRecord
{
  const RbfNetwork* network;
  const RbfTrainingData* data;
  const RbfFit* fit;
  std::vector<RbfNeuron*>* slots; // 1-based
  RbfNeuron* const* accepted;     // the neurons of the fit, in order
  int acceptedCount;
  int first, last;
  std::mutex lock;                // guards the slots' pending flags
  std::atomic<int> evaluations{0};
};

// Scores one neuron as the next of the fit of the accepted neurons: its
// orthogonal response column, output weights and leave-one-out error.
void ScoreTrialNeuron(const RbfTrainingData& d, const RbfFit& fit, RbfNeuron* const* accepted,
                      int acceptedCount, RbfNeuron* n)
{
  const int p = d.rows, k = d.outputs;
  std::vector<double>& u = n->orthogonal;
  u.resize(p);
  for (int r = 0; r < p; r++)
    u[r] = n->Response(d.Row(r));
  for (int j = 0; j < acceptedCount; j++)
  {
    const RbfNeuron* a = accepted[j];
    double dot = 0;
    for (int r = 0; r < p; r++)
      dot += a->orthogonal[r] * u[r];
    const double coefficient = a->normSquared > 0 ? dot / a->normSquared : 0;
    for (int r = 0; r < p; r++)
      u[r] -= coefficient * a->orthogonal[r];
  }
  double uu = 0;
  for (int r = 0; r < p; r++)
    uu += u[r] * u[r];
  n->normSquared = uu;
  const double c = uu + n->lambda;
  n->outputWeights.assign(k, 0.0);
  for (int o = 0; o < k; o++)
  {
    double uy = 0;
    for (int r = 0; r < p; r++)
      uy += u[r] * d.y[static_cast<size_t>(r) * k + o];
    n->outputWeights[o] = c > 0 ? uy / c : 0;
  }
  double error = 0;
  for (int r = 0; r < p; r++)
  {
    const double divisor = fit.e[r] - (c > 0 ? u[r] * u[r] / c : 0);
    double sum = 0;
    for (int o = 0; o < k; o++)
    {
      const double q = (fit.R[static_cast<size_t>(r) * k + o] - u[r] * n->outputWeights[o]) /
                       divisor;
      sum += q * q;
    }
    error += d.weights[r] * sum;
  }
  n->score = fit.weightTotal > 0 ? error / fit.weightTotal : error;
}

// Takes an accepted neuron into the fit: R and e move on.
void AcceptNeuron(const RbfTrainingData& d, RbfFit* fit, const RbfNeuron& n)
{
  const int p = d.rows, k = d.outputs;
  const double c = n.normSquared + n.lambda;
  for (int r = 0; r < p; r++)
  {
    const double u = n.orthogonal[r];
    for (int o = 0; o < k; o++)
      fit->R[static_cast<size_t>(r) * k + o] -= u * n.outputWeights[o];
    if (c > 0)
      fit->e[r] -= u * u / c;
  }
}

int RbfTrialWorker(void* data, int)
{
  auto* s = static_cast<RbfSearchRecord*>(data);
  for (int i = s->first; i <= s->last; i++)
  {
    RbfNeuron* n = (*s->slots)[i];
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (!n->pending)
        continue;
      n->pending = false;
    }
    ScoreTrialNeuron(*s->data, *s->fit, s->accepted, s->acceptedCount, n);
    s->evaluations++;
  }
  return 0;
}

// Scores the pending slots first..last on the pool (serially without one);
// the evaluations go to the status block from this thread.
void EvaluateSlots(RbfNetwork* net, RbfSearchRecord* s, int first, int last)
{
  s->first = first;
  s->last = last;
  s->evaluations = 0;
  if (net->pool && net->workerCount > 0)
  {
    net->pool->SetWorkFunction(RbfTrialWorker);
    net->pool->StartAll(s, 0, true);
    net->pool->WaitAll();
  }
  // Slots no worker took (a worker that could not start).
  RbfTrialWorker(s, 0);
  if (net->project)
    net->project->AddStatusEvaluations(s->evaluations, false);
}

void Randomise(RbfNetwork* net, RbfNeuron* n, const std::vector<double>& low,
               const std::vector<double>& high)
{
  for (int j = 0; j < net->inputCount; j++)
  {
    n->centre[j] = net->generator.Uniform(low[j], high[j]);
    n->width[j] = net->generator.Uniform(net->minRadius, net->maxRadius);
    n->lambda = net->generator.Uniform(net->minLambda, net->maxLambda);
  }
  n->score = 0;
}

bool Stopped(RbfNetwork* net)
{
  return net->project && net->project->CheckStop();
}

// The first slot of 1..N with the lowest (highest) score.
int BestSlot(const std::vector<RbfNeuron*>& slots, int N, bool highest)
{
  int b = 1;
  for (int k = 2; k <= N; k++)
    if (highest ? slots[k]->score > slots[b]->score : slots[k]->score < slots[b]->score)
      b = k;
  return b;
}

// One neuron by the evolutionary search; null when nothing was scored.
// kept: the slot whose neuron the first generation keeps (0 for none).
RbfNeuron* SearchNeuron(RbfNetwork* net, RbfSearchRecord* s, int neuron, int kept,
                        const std::vector<double>& low, const std::vector<double>& high)
{
  std::vector<RbfNeuron*>& slots = *s->slots;
  const int N = net->populationSize, I = net->inputCount;
  std::vector<double> U(N + 1, 0.0);
  double prev = 0;
  int flat = 0;
  bool improved = false, scored = false;
  for (int g = 1; g <= net->maxGenerations && !Stopped(net); g++)
  {
    if (net->project)
      net->project->SetActivityText("Constructing neuron %d.  Generation = %d", neuron, g);
    for (int k = 1; k <= N; k++)
    {
      if (k == kept)
      {
        // A kept neuron is scored once, in the fit it was kept for.
        slots[k]->pending = g == 1;
        continue;
      }
      Randomise(net, slots[k], low, high);
      slots[k]->pending = true;
    }
    EvaluateSlots(net, s, 1, N);
    scored = true;
    for (int k = 1; k <= N; k++)
      U[k] = 1.0 / N;
    RbfNeuron* centroid = slots[N + 1];
    RbfNeuron* reflection = slots[N + 2];
    for (int step = 1; step <= net->maxBoostIterations; step++)
    {
      const int b = BestSlot(slots, N, false), v = BestSlot(slots, N, true);
      double S = 0;
      for (int k = 1; k <= N; k++)
        S += slots[k]->score;
      double D = 0;
      for (int k = 1; k <= N; k++)
        D += U[k] * (S > 0 ? slots[k]->score / S : 1.0 / N);
      // Boosting weights: the better trial neurons gain weight.
      if (D < 1)
      {
        const double beta = D / (1 - D);
        double total = 0;
        for (int k = 1; k <= N; k++)
        {
          const double P = S > 0 ? slots[k]->score / S : 1.0 / N;
          U[k] *= pow(beta, beta <= 1 ? P : 1 - P);
          total += U[k];
        }
        if (total > 0)
          for (int k = 1; k <= N; k++)
            U[k] /= total;
      }
      double lambda = 0;
      for (int j = 0; j < I; j++)
      {
        double c = 0, w = 0;
        for (int k = 1; k <= N; k++)
        {
          c += U[k] * slots[k]->centre[j];
          w += U[k] * slots[k]->width[j];
        }
        centroid->centre[j] = c;
        centroid->width[j] = w > net->minRadius ? w : net->minRadius;
      }
      for (int k = 1; k <= N; k++)
        lambda += U[k] * slots[k]->lambda;
      if (lambda < 0)
        lambda = 0;
      if (lambda < net->minLambda)
        lambda = net->minLambda;
      if (lambda > net->maxLambda)
        lambda = net->maxLambda;
      centroid->lambda = lambda;
      const RbfNeuron* best = slots[b];
      for (int j = 0; j < I; j++)
      {
        reflection->centre[j] = 2 * best->centre[j] - centroid->centre[j];
        const double w = 2 * best->width[j] - centroid->width[j];
        reflection->width[j] = w > net->minRadius ? w : net->minRadius;
      }
      reflection->lambda = lambda;
      centroid->pending = reflection->pending = true;
      EvaluateSlots(net, s, N + 1, N + 2);
      double spread = 0;
      for (int j = 0; j < I; j++)
      {
        const double dc = centroid->centre[j] - reflection->centre[j];
        const double dw = centroid->width[j] - reflection->width[j];
        spread += dc * dc + dw * dw;
      }
      spread = sqrt(spread / (I > 0 ? I : 1));
      // The better of the two replaces the worst trial neuron.
      const int better = reflection->score < centroid->score ? N + 2 : N + 1;
      std::swap(slots[v], slots[better]);
      centroid = slots[N + 1];
      reflection = slots[N + 2];
      if (net->project)
        net->project->SetStatusError(slots[BestSlot(slots, N, false)]->score);
      if (spread <= net->boostingTolerance)
        break;
      if (step % 10 == 1 && Stopped(net))
        break;
    }
    const int b = BestSlot(slots, N, false);
    const double Fb = slots[b]->score;
    if (prev - Fb <= 0)
    {
      flat++;
      if (flat >= net->maxFlatGenerations && (improved || neuron > 1))
        break;
    }
    else
    {
      flat = 0;
      improved = true;
    }
    prev = Fb;
    kept = b;
  }
  if (!scored)
    return nullptr;
  RbfNeuron* winner = new (std::nothrow) RbfNeuron;
  if (!winner)
    return nullptr;
  winner->Init(I, net->outputCount);
  // The slot's column, weights and score stand: the fit has not moved
  // during the search.
  const RbfNeuron* best = slots[BestSlot(slots, N, false)];
  winner->CopyFrom(*best);
  winner->normSquared = best->normSquared;
  return winner;
}

// The inverse of the symmetric positive definite m x m matrix a by its
// Cholesky factor; false when a is not positive definite.
bool InvertPositiveDefinite(const std::vector<double>& a, int m, std::vector<double>* inverse)
{
  std::vector<double> L(static_cast<size_t>(m) * m, 0.0);
  for (int i = 0; i < m; i++)
    for (int j = 0; j <= i; j++)
    {
      double s = a[static_cast<size_t>(i) * m + j];
      for (int k = 0; k < j; k++)
        s -= L[static_cast<size_t>(i) * m + k] * L[static_cast<size_t>(j) * m + k];
      if (i == j)
      {
        if (!(s > 0))
          return false;
        L[static_cast<size_t>(i) * m + i] = sqrt(s);
      }
      else
        L[static_cast<size_t>(i) * m + j] = s / L[static_cast<size_t>(j) * m + j];
    }
  // Columns of L^-1, then inverse = L^-T L^-1.
  std::vector<double> Li(static_cast<size_t>(m) * m, 0.0);
  for (int c = 0; c < m; c++)
    for (int i = c; i < m; i++)
    {
      double s = i == c ? 1.0 : 0.0;
      for (int k = c; k < i; k++)
        s -= L[static_cast<size_t>(i) * m + k] * Li[static_cast<size_t>(k) * m + c];
      Li[static_cast<size_t>(i) * m + c] = s / L[static_cast<size_t>(i) * m + i];
    }
  inverse->assign(static_cast<size_t>(m) * m, 0.0);
  for (int i = 0; i < m; i++)
    for (int j = 0; j <= i; j++)
    {
      double s = 0;
      for (int k = i; k < m; k++)
        s += Li[static_cast<size_t>(k) * m + i] * Li[static_cast<size_t>(k) * m + j];
      (*inverse)[static_cast<size_t>(i) * m + j] = (*inverse)[static_cast<size_t>(j) * m + i] = s;
    }
  return true;
}

// C = A (r x n) B (n x c), row-major.
std::vector<double> Multiply(const std::vector<double>& A, const std::vector<double>& B, int r,
                             int n, int c)
{
  std::vector<double> C(static_cast<size_t>(r) * c, 0.0);
  for (int i = 0; i < r; i++)
    for (int k = 0; k < n; k++)
    {
      const double a = A[static_cast<size_t>(i) * n + k];
      if (a == 0)
        continue;
      for (int j = 0; j < c; j++)
        C[static_cast<size_t>(i) * c + j] += a * B[static_cast<size_t>(k) * c + j];
    }
  return C;
}

// The ridge solution at lambda: A^-1, gamma, W and the residual sum ee.
struct RidgeState
{
  std::vector<double> Ainv, W;
  double gamma = 0, ee = 0;
};

bool SolveRidge(const std::vector<double>& HH, const std::vector<double>& HY,
                const std::vector<double>& H, const std::vector<double>& Y, int p, int m, int k,
                double lambda, RidgeState* s)
{
  std::vector<double> A(HH);
  for (int i = 0; i < m; i++)
    A[static_cast<size_t>(i) * m + i] += lambda;
  if (!InvertPositiveDefinite(A, m, &s->Ainv))
    return false;
  double trace = 0;
  for (int i = 0; i < m; i++)
    trace += s->Ainv[static_cast<size_t>(i) * m + i];
  s->gamma = m - lambda * trace;
  s->W = Multiply(s->Ainv, HY, m, m, k);
  const std::vector<double> fitted = Multiply(H, s->W, p, m, k);
  s->ee = 0;
  for (size_t i = 0; i < fitted.size(); i++)
  {
    const double r = Y[i] - fitted[i];
    s->ee += r * r;
  }
  return true;
}

// The trial population of a search (slots 1..N+2, sized so that the
// workers allocate nothing) and the inputs' ranges over the training rows.
struct RbfSearchSpace
{
  std::vector<RbfNeuron> population;
  std::vector<RbfNeuron*> slots; // 1-based
  std::vector<double> low, high;
};

void PrepareSearch(const RbfNetwork& net, const RbfTrainingData& d, RbfSearchSpace* space)
{
  const int p = d.rows, I = net.inputCount, N = net.populationSize;
  space->slots.assign(N + 3, nullptr);
  space->population.resize(N + 2);
  for (int i = 1; i <= N + 2; i++)
  {
    space->population[i - 1].Init(I, net.outputCount);
    space->population[i - 1].orthogonal.assign(p, 0.0);
    space->slots[i] = &space->population[i - 1];
  }
  space->low.assign(I, 0.0);
  space->high.assign(I, 0.0);
  for (int j = 0; j < I; j++)
    for (int r = 0; r < p; r++)
    {
      const double v = d.x[static_cast<size_t>(r) * I + j];
      if (r == 0 || v < space->low[j])
        space->low[j] = v;
      if (r == 0 || v > space->high[j])
        space->high[j] = v;
    }
}

// The fit before any neuron: R = Y, e = 1.
void StartFit(const RbfTrainingData& d, RbfFit* fit)
{
  fit->R = d.y;
  fit->e.assign(d.rows, 1.0);
  fit->weightTotal = 0;
  for (int r = 0; r < d.rows; r++)
    fit->weightTotal += d.weights[r];
}

// The responses of neurons 1..neuronCount to every training row as
// columns, then a column of ones (p x (neuronCount + 1), row-major); the
// mean of the neurons' lambdas into lambdaMean.
std::vector<double> NeuronDesign(const RbfNetwork& net, const RbfTrainingData& d,
                                 double* lambdaMean)
{
  const int p = d.rows, m = net.neuronCount + 1;
  std::vector<double> H(static_cast<size_t>(p) * m, 1.0);
  double lambda = 0;
  for (int i = 1; i <= net.neuronCount; i++)
  {
    lambda += net.neurons[i]->lambda;
    for (int r = 0; r < p; r++)
      H[static_cast<size_t>(r) * m + i - 1] = net.neurons[i]->Response(d.Row(r));
  }
  if (net.neuronCount > 0)
    lambda /= net.neuronCount;
  *lambdaMean = lambda;
  return H;
}

} // namespace

double RbfNetwork::GlobalRidge(double lambda, const std::vector<double>& H, int p, int m,
                               const std::vector<double>& Y, int k, std::vector<double>* W,
                               int maxSteps, double tolerance)
{
  std::vector<double> Ht(static_cast<size_t>(m) * p);
  for (int r = 0; r < p; r++)
    for (int c = 0; c < m; c++)
      Ht[static_cast<size_t>(c) * p + r] = H[static_cast<size_t>(r) * m + c];
  const std::vector<double> HH = Multiply(Ht, H, m, p, m);
  const std::vector<double> HY = Multiply(Ht, Y, m, p, k);
  RidgeState s;
  globalSteps = 0;
  if (!SolveRidge(HH, HY, H, Y, p, m, k, lambda, &s))
    return lambda;
  *W = s.W;
  for (int step = 1; step <= maxSteps; step++)
  {
    if (project &&
        (project->SetActivityText("Computing optimal weights, global step %d", step),
         project->CheckStop()))
      break;
    globalSteps = step;
    // B = A^-2: the lambda update is the generalised cross-validation
    // re-estimate only with the matrix square.
    const std::vector<double> B = Multiply(s.Ainv, s.Ainv, m, m, m);
    double traceTop = 0;
    for (int i = 0; i < m; i++)
      traceTop += s.Ainv[static_cast<size_t>(i) * m + i] - lambda * B[static_cast<size_t>(i) * m + i];
    // tr(Y'H A^-1 B H'Y) = tr(W' B HY) with W = A^-1 H'Y.
    const std::vector<double> BHY = Multiply(B, HY, m, m, k);
    double traceBottom = 0;
    for (int i = 0; i < m; i++)
      for (int o = 0; o < k; o++)
        traceBottom += s.W[static_cast<size_t>(i) * k + o] * BHY[static_cast<size_t>(i) * k + o];
    double next = traceTop * s.ee / ((p - s.gamma) * traceBottom);
    if (!(next >= 1e-10))
      next = 1e-10;
    finalLambda = next;
    RidgeState t;
    if (!SolveRidge(HH, HY, H, Y, p, m, k, next, &t))
      break;
    const double old = lambda;
    lambda = next;
    s = t;
    *W = s.W;
    const double gcv = p * s.ee / ((p - s.gamma) * (p - s.gamma));
    if (gcv <= tolerance || fabs(next - old) < 1e-10)
      break;
  }
  return lambda;
}

int RbfNetwork::Construct(const RbfTrainingData& d)
{
  if (project)
  {
    project->SetActivityText("Initializing for model build");
    project->SetStatusError(0);
    project->SetStatusHiddenNeurons(0, 0);
    project->SetStatusEvaluations(0);
  }
  for (RbfNeuron* n : neurons)
    delete n;
  neurons.assign(1, nullptr);
  neuronCount = 0;
  trainingRowCount = d.rows;
  const int p = d.rows, k = outputCount;
  RbfSearchSpace space;
  PrepareSearch(*this, d, &space);
  RbfFit fit;
  StartFit(d, &fit);
  double E = 0;
  for (int r = 0; r < p; r++)
    for (int o = 0; o < k; o++)
      E += d.weights[r] * d.y[static_cast<size_t>(r) * k + o] * d.y[static_cast<size_t>(r) * k + o];
  if (fit.weightTotal > 0)
    E /= fit.weightTotal;
  RbfSearchRecord record;
  record.network = this;
  record.data = &d;
  record.fit = &fit;
  record.slots = &space.slots;
  const int m0 = k > 2 ? k : 2;
  for (int i = 1; i <= maxNeurons && !Stopped(this); i++)
  {
    record.accepted = neurons.data() + 1;
    record.acceptedCount = neuronCount;
    RbfNeuron* n = SearchNeuron(this, &record, i, 0, space.low, space.high);
    if (!n)
      break;
    if (i > m0 && !(n->score < E))
    {
      delete n;
      break;
    }
    AcceptNeuron(d, &fit, *n);
    neurons.push_back(n);
    neuronCount = i;
    const double improvement = E - n->score;
    E = n->score;
    if (project)
    {
      project->SetStatusHiddenNeurons(i, 0);
      project->SetStatusError(E);
    }
    if (!(neuronCount < m0 || (E > absoluteTolerance && improvement > relativeTolerance)))
      break;
  }

  // The final weights of every neuron and the biases together.
  if (project)
    project->SetActivityText("Computing optimal neuron weights");
  for (int i = 1; i <= neuronCount; i++)
    neurons[i]->orthogonal.clear();
  if (Stopped(this))
    return neuronCount;
  const int m = neuronCount + 1;
  double lambda0 = 0;
  const std::vector<double> H = NeuronDesign(*this, d, &lambda0);
  std::vector<double> W;
  GlobalRidge(lambda0, H, p, m, d.y, k, &W, 100, absoluteTolerance);
  if (!Stopped(this) && W.size() == static_cast<size_t>(m) * k)
  {
    for (int i = 1; i <= neuronCount; i++)
      for (int o = 0; o < k; o++)
        neurons[i]->outputWeights[o] = W[static_cast<size_t>(i - 1) * k + o];
    outputBias.assign(W.begin() + static_cast<size_t>(neuronCount) * k, W.end());
  }
  if (project)
    project->SetActivityText("%s", "");
  return neuronCount;
}

int RbfNetwork::ReoptimiseNeurons(const RbfTrainingData& d)
{
  if (neuronCount <= 0 || d.rows <= 0)
    return 0;
  const int p = d.rows;
  RbfSearchSpace space;
  PrepareSearch(*this, d, &space);
  RbfSearchRecord record;
  record.network = this;
  record.data = &d;
  record.slots = &space.slots;
  int replaced = 0;
  for (int i = 1; i <= neuronCount && !Stopped(this); i++)
  {
    // The fit of every other neuron in order, from copies: their own
    // weights and scores stay as they are.
    RbfFit fit;
    StartFit(d, &fit);
    std::vector<RbfNeuron> others(neuronCount - 1);
    std::vector<RbfNeuron*> order;
    for (int j = 1; j <= neuronCount; j++)
    {
      if (j == i)
        continue;
      RbfNeuron* copy = &others[order.size()];
      copy->CopyFrom(*neurons[j]);
      ScoreTrialNeuron(d, fit, order.data(), static_cast<int>(order.size()), copy);
      AcceptNeuron(d, &fit, *copy);
      order.push_back(copy);
    }
    record.fit = &fit;
    record.accepted = order.data();
    record.acceptedCount = static_cast<int>(order.size());
    // The neuron's present values enter the search as slot 1, so the
    // search can only keep it or find a better one.
    space.slots[1]->CopyFrom(*neurons[i]);
    space.slots[1]->orthogonal.assign(p, 0.0);
    RbfNeuron* n = SearchNeuron(this, &record, i, 1, space.low, space.high);
    if (!n)
      continue;
    n->orthogonal.clear();
    delete neurons[i];
    neurons[i] = n;
    replaced++;
  }
  return replaced;
}

double RbfNetwork::RidgeExistingNeurons(const RbfTrainingData& d)
{
  double lambda0 = 0;
  const std::vector<double> H = NeuronDesign(*this, d, &lambda0);
  std::vector<double> W;
  return GlobalRidge(lambda0, H, d.rows, neuronCount + 1, d.y, outputCount, &W, 100,
                     absoluteTolerance);
}

bool RbfNetwork::NeuronLambdaWeights(const RbfTrainingData& d)
{
  const int p = d.rows, k = outputCount;
  if (p <= 0 || neuronCount < 0)
    return false;
  // The columns that take part: every neuron below the cut-off, then the
  // column of ones (not regularised).
  std::vector<int> used;
  for (int i = 1; i <= neuronCount; i++)
    if (neurons[i]->lambda < 1e50)
      used.push_back(i);
  const int m = static_cast<int>(used.size()) + 1;
  std::vector<double> H(static_cast<size_t>(p) * m, 1.0), Ht(static_cast<size_t>(m) * p, 1.0);
  for (int c = 0; c + 1 < m; c++)
    for (int r = 0; r < p; r++)
      H[static_cast<size_t>(r) * m + c] = Ht[static_cast<size_t>(c) * p + r] =
          neurons[used[c]]->Response(d.Row(r));
  std::vector<double> A = Multiply(Ht, H, m, p, m);
  for (int c = 0; c + 1 < m; c++)
    A[static_cast<size_t>(c) * m + c] += neurons[used[c]]->lambda;
  std::vector<double> Ainv;
  if (!InvertPositiveDefinite(A, m, &Ainv))
    return false;
  const std::vector<double> W = Multiply(Ainv, Multiply(Ht, d.y, m, p, k), m, m, k);
  for (int i = 1; i <= neuronCount; i++)
    neurons[i]->outputWeights.assign(k, 0.0);
  for (int c = 0; c + 1 < m; c++)
    for (int o = 0; o < k; o++)
      neurons[used[c]]->outputWeights[o] = W[static_cast<size_t>(c) * k + o];
  outputBias.assign(W.begin() + static_cast<size_t>(m - 1) * k, W.end());
  return true;
}

void RbfNetwork::NeuronResponseColumn(const RbfTrainingData& data, const RbfNeuron& neuron,
                                      double* column) const
{
  for (int r = 0; r < data.rows; r++)
    column[r] = neuron.Response(data.Row(r));
  if (project)
    project->AddStatusEvaluations(1, false);
}
