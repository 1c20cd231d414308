// Fitting one GMDH candidate neuron: the work pools, the least-squares fit
// of the functions that are linear in their coefficients, the nonlinear fit
// of the others from starting values taken from their input's range, and
// the test error by which candidates are ranked.
#include <cmath>
#include <cstdlib>
#include <new>

#include <newmat/newmatap.h>

#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "nlsq/solver/WeskoRegression.h"
#include "project/ProjectClass.h"

namespace
{

const double Missing = -1e35;

// The design columns of a linear-in-coefficient function for the input
// values x, in coefficient order; the number of columns.
int DesignRow(int id, int inputCount, const double* x, double* out)
{
  const double x1 = x[0], x2 = x[1], x3 = x[2];
  int n = 0;
  out[n++] = 1;
  switch (id)
  {
  case 2:
  case 3:
  case 4:
    for (int k = 0; k < inputCount; k++)
      out[n++] = x[k];
    break;
  case 5:
    out[n++] = x1;
    out[n++] = x1 * x1;
    break;
  case 6:
    out[n++] = x1;
    out[n++] = x1 * x1;
    out[n++] = x2;
    out[n++] = x2 * x2;
    out[n++] = x1 * x2;
    break;
  case 7:
    out[n++] = x1;
    out[n++] = x1 * x1;
    out[n++] = x1 * x1 * x1;
    break;
  case 8:
    out[n++] = x1 * x2;
    break;
  case 9:
    out[n++] = x1 / x2;
    break;
  case 15:
    out[n++] = x1;
    out[n++] = x2;
    out[n++] = x1 * x1;
    out[n++] = x2 * x2;
    out[n++] = x1 * x2;
    out[n++] = x1 * x1 * x1;
    out[n++] = x2 * x2 * x2;
    out[n++] = x1 * x1 * x2;
    out[n++] = x1 * x2 * x2;
    break;
  case 16:
  {
    const double t[19] = {x1,      x2,      x3,      x1 * x1,      x2 * x2,      x3 * x3,
                          x1 * x2, x1 * x3, x2 * x3, x1 * x2 * x3, x1 * x1 * x1, x2 * x2 * x2,
                          x3 * x3 * x3, x1 * x2 * x2, x1 * x3 * x3, x2 * x1 * x1, x2 * x3 * x3,
                          x1 * x1 * x3, x2 * x2 * x3};
    for (double v : t)
      out[n++] = v;
    break;
  }
  default:
    return 0;
  }
  return n;
}

// The order of a candidate's output from the largest input order m, and
// whether the order limit applies to it.
int CandidateOrder(int id, int m, bool* checked)
{
  *checked = id == 5 || id == 6 || id == 7 || id == 15 || id == 16;
  switch (id)
  {
  case 5:
  case 6:
    return 2 * m;
  case 7:
  case 15:
  case 16:
    return 3 * m;
  case 11:
  case 12:
  case 13:
  case 14:
    return m + 1;
  default:
    return m;
  }
}

// What the residual callback needs.
struct GmdhFitData
{
  GmdhNetwork* network;    // the network fitted in
  GmdhNode* candidate;     // the candidate
};

int GmdhResidualCallback(void* userData, int, int, int nParams, int nObs, void*, double* params,
                         double* residuals)
{
  GmdhFitData* data = static_cast<GmdhFitData*>(userData);
  GmdhNetwork* net = data->network;
  GmdhNode* node = data->candidate;
  for (int k = 0; k < nParams; k++)
    node->coefficients(k + 1) = params[k];
  GmdhDataBuf* buffer = net->GetDataBuf();
  if (!buffer)
    return -1;
  for (int j = 0; j < nObs; j++)
  {
    const double value = net->EvaluateTrainingRow(node, j, buffer);
    if (value == Missing)
    {
      net->FreeDataBuf(buffer);
      return -1;
    }
    residuals[j] = value - net->trainTargets(j + 1);
  }
  net->FreeDataBuf(buffer);
  PumpUiMessages();
  return 0;
}

} // namespace

// ---- Pools

GmdhWorkMatrix* GmdhNetwork::GetWorkMatrix(int rows, int cols)
{
  nodeLock.Enter("GetWorkMatrix");
  GmdhWorkMatrix* prior = nullptr;
  for (GmdhWorkMatrix* m = workMatrices; m; prior = m, m = m->next)
    if (m->rows == rows && m->columns == cols)
    {
      if (prior)
        prior->next = m->next;
      else
        workMatrices = m->next;
      nodeLock.Leave();
      m->next = nullptr;
      return m;
    }
  nodeLock.Leave();
  GmdhWorkMatrix* m = new (std::nothrow) GmdhWorkMatrix();
  if (!m)
    return nullptr;
  try
  {
    NewmatSection section;
    m->matrix.ReSize(rows, cols);
  }
  catch (...)
  {
    delete m;
    return nullptr;
  }
  m->next = nullptr;
  m->rows = rows;
  m->columns = cols;
  return m;
}

void GmdhNetwork::FreeWorkMatrix(GmdhWorkMatrix* matrix)
{
  nodeLock.Enter("FreeWorkMatrix");
  matrix->next = workMatrices;
  workMatrices = matrix;
  nodeLock.Leave();
}

void GmdhNetwork::FreeAllWorkMatrix()
{
  nodeLock.Enter("FreeAllWorkMatrix");
  while (workMatrices)
  {
    GmdhWorkMatrix* m = workMatrices;
    workMatrices = m->next;
    delete m;
  }
  nodeLock.Leave();
}

GmdhDataBuf* GmdhNetwork::GetDataBuf()
{
  nodeLock.Enter("GetDataBuf");
  GmdhDataBuf* b = dataBufs;
  if (b)
    dataBufs = b->next;
  nodeLock.Leave();
  if (b)
    return b;
  b = static_cast<GmdhDataBuf*>(malloc(sizeof(GmdhDataBuf)));
  if (!b)
    return nullptr;
  b->next = nullptr;
  b->values = static_cast<double*>(malloc(sizeof(double) * 8 * (model->inputCount + 1)));
  if (!b->values)
  {
    free(b);
    return nullptr;
  }
  return b;
}

void GmdhNetwork::FreeDataBuf(GmdhDataBuf* buffer)
{
  nodeLock.Enter("FreeDataBuf");
  buffer->next = dataBufs;
  dataBufs = buffer;
  nodeLock.Leave();
}

void GmdhNetwork::FreeAllDataBufs()
{
  nodeLock.Enter("FreeAllDataBufs");
  while (dataBufs)
  {
    GmdhDataBuf* b = dataBufs;
    dataBufs = b->next;
    free(b->values);
    free(b);
  }
  nodeLock.Leave();
}

// ---- Row loop

// One worker shares the evaluation cache of the earlier nodes over a row;
// several workers recompute every subtree (the cache is not theirs alone).
static double EvaluateOnRow(GmdhNetwork* net, GmdhNode* node, const double* inputs)
{
  const bool serial = net->IsSerial();
  if (serial)
    net->ClearNodeMarks();
  node->evaluated = 0;
  return net->EvaluateNode(node, serial, inputs);
}

double GmdhNetwork::EvaluateTrainingRow(GmdhNode* node, int i, GmdhDataBuf*)
{
  return EvaluateOnRow(this, node, TrainingInputs(i));
}

void GmdhNetwork::FindNodeMinMax(GmdhNode* node)
{
  rangeLock.Enter("FindNodeMinMax");
  if (!node->rangeKnown)
  {
    GmdhDataBuf* buffer = GetDataBuf();
    bool first = true;
    for (int i = 0; buffer && i < trainCount; i++)
    {
      const double a = EvaluateTrainingRow(node, i, buffer);
      if (a == Missing)
        continue;
      const double y = trainTargets(i + 1);
      if (first)
      {
        node->minInput = node->maxInput = node->inputAtMinTarget = node->inputAtMaxTarget = a;
        node->minTarget = node->maxTarget = node->targetAtMinInput = node->targetAtMaxInput = y;
        first = false;
      }
      else if (a < node->minInput)
      {
        node->minInput = a;
        node->targetAtMinInput = y;
      }
      else if (a > node->maxInput)
      {
        node->maxInput = a;
        node->targetAtMaxInput = y;
      }
      if (y < node->minTarget)
      {
        node->minTarget = y;
        node->inputAtMinTarget = a;
      }
      else if (y > node->maxTarget)
      {
        node->maxTarget = y;
        node->inputAtMaxTarget = a;
      }
    }
    node->rangeKnown = 1;
    if (buffer)
      FreeDataBuf(buffer);
  }
  rangeLock.Leave();
}

// ---- Fits

// Coefficients b and residual sum of squares of the design X (n x p, its
// contents used up) against y, from the singular values of X: false when
// they show collinear columns (smallest below 1e-12 of the largest). The
// Householder triangle R of X (X = QR) has X's singular values, so the
// decomposition of the small p x p triangle replaces that of the tall
// design; exactly dependent columns, for which no triangle is formed, take
// the design's own decomposition (and are refused by it).
static bool SolveCandidateDesign(NEWMAT::Matrix& X, const NEWMAT::ColumnVector& y, int columns,
                                 NEWMAT::ColumnVector& b, double* rss)
{
  NEWMAT::DiagonalMatrix D;
  NEWMAT::Matrix U, V;
  NEWMAT::ColumnVector cu;
  bool triangle = false;
  if (X.Nrows() > columns)
  {
    NEWMAT::Matrix design = X;
    try
    {
      NEWMAT::UpperTriangularMatrix r;
      QRZ(X, r);
      NEWMAT::Matrix rest = y, top;
      QRZ(X, rest, top);
      NEWMAT::Matrix square = r;
      NEWMAT::SVD(square, D, U, V);
      cu = U.t() * top.Column(1);
      *rss = rest.SumSquare();
      triangle = true;
    }
    catch (...)
    {
      X = design;
    }
  }
  if (!triangle)
  {
    NEWMAT::SVD(X, D, U, V);
    cu = U.t() * y;
    *rss = (y - U * cu).SumSquare();
  }
  double largest = 0, smallest = 0;
  for (int k = 1; k <= columns; k++)
  {
    const double d = D(k);
    if (k == 1 || d > largest)
      largest = d;
    if (k == 1 || d < smallest)
      smallest = d;
  }
  // Inputs collinear over the training rows give no usable coefficients.
  if (!(smallest >= 1e-12 * largest) || largest <= 0)
    return false;
  NEWMAT::ColumnVector scaled(columns);
  for (int k = 1; k <= columns; k++)
    scaled(k) = cu(k) / D(k);
  b = V * scaled;
  return true;
}

// Whether the columns of the design X (n x p, row-major) are independent,
// by Gram-Schmidt on a copy: a column whose part outside the span of the
// earlier ones is at most 1e-13 of its own length is dependent. Such a
// column bounds the smallest singular value of X by 1e-13 of the largest,
// so SolveCandidateDesign would refuse the design too; refusing it here
// keeps newmat from throwing on it (QRZ does on exactly dependent columns),
// which a worker thread may not let happen. False also when the work space
// cannot be had (memory is reported by the caller).
static bool DesignHasFullRank(const double* X, int n, int p, bool* noMemory)
{
  double* q = new (std::nothrow) double[static_cast<size_t>(n) * p];
  if (!q)
  {
    *noMemory = true;
    return false;
  }
  bool independent = true;
  for (int k = 0; k < p && independent; k++)
  {
    double* col = q + static_cast<size_t>(k) * n;
    double length = 0;
    for (int i = 0; i < n; i++)
    {
      col[i] = X[static_cast<size_t>(i) * p + k];
      length += col[i] * col[i];
    }
    length = std::sqrt(length);
    for (int j = 0; j < k; j++)
    {
      const double* earlier = q + static_cast<size_t>(j) * n;
      double dot = 0;
      for (int i = 0; i < n; i++)
        dot += earlier[i] * col[i];
      for (int i = 0; i < n; i++)
        col[i] -= dot * earlier[i];
    }
    double rest = 0;
    for (int i = 0; i < n; i++)
      rest += col[i] * col[i];
    rest = std::sqrt(rest);
    if (!(length > 0) || !(rest > 1e-13 * length))
      independent = false;
    else
      for (int i = 0; i < n; i++)
        col[i] /= rest;
  }
  delete[] q;
  return independent;
}

// The least-squares fit of a linear-in-coefficient candidate by singular
// value decomposition of its design over the training rows. Candidates are
// fitted on worker threads: the design is checked for dependent columns by
// our own code first, and newmat runs only inside a NewmatSection.
static bool FitLinearInCoefficients(GmdhNetwork* net, GmdhNode* c)
{
  const int id = c->functionId;
  double x[3] = {0, 0, 0}, row[20];
  const int columns = DesignRow(id, c->inputCount, x, row);
  if (columns == 0 || net->trainCount < columns)
    return false;
  GmdhWorkMatrix* work = net->GetWorkMatrix(net->trainCount, columns);
  GmdhDataBuf* buffer = net->GetDataBuf();
  auto release = [&](bool result) {
    if (work)
      net->FreeWorkMatrix(work);
    if (buffer)
      net->FreeDataBuf(buffer);
    return result;
  };
  if (!work || !buffer)
  {
    net->failedMemory = true;
    return release(false);
  }
  NEWMAT::Matrix& X = work->matrix;
  const bool serial = net->IsSerial();
  for (int i = 0; i < net->trainCount; i++)
  {
    if (serial)
      net->ClearNodeMarks();
    c->evaluated = 0;
    const double* inputs = net->TrainingInputs(i);
    for (int k = 0; k < c->inputCount; k++)
    {
      x[k] = net->EvaluateNode(c->inputs[k], serial, inputs);
      if (x[k] == Missing)
        return release(false);
    }
    if (id == 9 && x[1] == 0)
      return release(false);
    DesignRow(id, c->inputCount, x, row);
    double* target = X.Store() + static_cast<size_t>(i) * columns;
    for (int k = 0; k < columns; k++)
      target[k] = row[k];
  }
  bool noMemory = false;
  if (!DesignHasFullRank(X.Store(), net->trainCount, columns, &noMemory))
  {
    if (noMemory)
      net->failedMemory = true;
    return release(false);
  }
  NewmatSection section;
  try
  {
    NEWMAT::ColumnVector b;
    double rss = 0;
    if (!SolveCandidateDesign(X, net->trainTargets, columns, b, &rss))
      return release(false);
    if (c->coefficients.Ncols() < columns)
      c->coefficients.ReSize(columns);
    for (int k = 1; k <= columns; k++)
      c->coefficients(k) = b(k);
    double divisor = net->trainCount - net->model->inputCount;
    if (divisor <= 0)
      divisor = 1;
    c->trainError = rss / divisor;
  }
  catch (...)
  {
    return release(false);
  }
  return release(true);
}

// The nonlinear least-squares fit of a candidate from its starting values.
static bool FitNonlinear(GmdhNetwork* net, GmdhNode* c, const double* start)
{
  double params[4];
  for (int k = 0; k < c->paramCount; k++)
    params[k] = start[k];
  GmdhFitData data = {net, c};
  double residualSS = 0;
  int iterations = 0;
  int result;
  {
    WeskoRegression solver;
    solver.SetMaxIterations(200);
    result = solver.FitParameters(&data, c->inputCount, c->paramCount, net->trainCount, params,
                                  nullptr, &iterations, &residualSS, GmdhResidualCallback, nullptr);
  }
  if (result < 0)
    return false;
  // The point the solver returns, not that of its last evaluation (a probe
  // or a rejected step).
  for (int k = 0; k < c->paramCount; k++)
    c->coefficients(k + 1) = params[k];
  c->trainError = residualSS;
  return std::isfinite(residualSS);
}

static bool FitNonlinearFunction(GmdhNetwork* net, GmdhNode* c)
{
  GmdhNode* n = c->inputs[0];
  net->FindNodeMinMax(n);
  double p[4] = {0, 0, 0, 0};
  switch (c->functionId)
  {
  case 10:
    p[0] = (9 * n->maxTarget + n->minTarget) / 10;
    p[1] = n->maxInput != n->minInput
               ? (n->targetAtMinInput - n->targetAtMaxInput) / (n->maxInput - n->minInput)
               : 0;
    p[2] = 5 - n->minInput;
    break;
  case 14:
    p[0] = n->targetAtMinInput;
    p[1] = 0.75 * (n->targetAtMaxInput - n->targetAtMinInput);
    p[2] = 1 - n->minInput;
    break;
  case 13:
    if (n->targetAtMinInput < n->targetAtMaxInput)
    {
      p[0] = (99 * n->targetAtMinInput + n->targetAtMaxInput) / 100;
      p[1] = n->targetAtMaxInput - p[0];
      p[2] = 0.1;
    }
    else
    {
      p[0] = (99 * n->targetAtMaxInput - n->targetAtMinInput) / 100;
      p[1] = n->targetAtMinInput - p[0];
      p[2] = -0.1;
    }
    p[3] = 0.1 - n->minInput;
    break;
  case 11:
    if (n->targetAtMinInput < n->targetAtMaxInput)
      p[0] = (99 * n->targetAtMinInput - n->targetAtMaxInput) / 100;
    else
      p[0] = (99 * n->targetAtMaxInput + n->targetAtMinInput) / 100;
    p[1] = n->targetAtMaxInput - n->targetAtMinInput;
    p[2] = -2;
    p[3] = 0.1 - n->minInput;
    break;
  case 12:
    p[0] = n->minTarget;
    p[1] = n->maxTarget - n->minTarget;
    p[2] = n->minInput + 0.5 * (n->maxInput - n->minInput);
    p[3] = 1;
    break;
  default:
    return false;
  }
  return FitNonlinear(net, c, p);
}

bool GmdhNetwork::FitNode(GmdhNode* c)
{
  const int id = c->functionId;
  if (id < 2 || id > 16)
    return false;
  int m = 0;
  for (int k = 0; k < c->inputCount; k++)
    if (c->inputs[k] && c->inputs[k]->order > m)
      m = c->inputs[k]->order;
  bool checked = false;
  c->order = CandidateOrder(id, m, &checked);
  if (checked && c->order > model->maxOrder)
    return false;
  const bool nonlinear = id >= 10 && id <= 14;
  if (!(nonlinear ? FitNonlinearFunction(this, c) : FitLinearInCoefficients(this, c)))
    return false;
  c->testError = 0;
  if (testCount == 0)
    return true;
  GmdhDataBuf* buffer = GetDataBuf();
  if (!buffer)
  {
    failedMemory = true;
    return false;
  }
  for (int i = 0; i < testCount; i++)
  {
    const double value = EvaluateOnRow(this, c, TestInputs(i));
    if (value == Missing)
    {
      FreeDataBuf(buffer);
      return false;
    }
    const double e = value - testTargets(i + 1);
    c->testError += e * e;
  }
  FreeDataBuf(buffer);
  return true;
}
