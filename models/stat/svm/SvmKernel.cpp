// Kernel functions, the kernel-column cache and the Q matrices of the SVM
// solver. Allocation failures throw std::bad_alloc, which the training
// entry points turn into a failed step.
#include "models/stat/svm/SvmKernel.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/LoopTeam.h"
#include "foundation/ParallelLoop.h"
#include "models/stat/svm/SvmModel.h"

namespace
{

template <class T>
void SwapValues(T& a, T& b)
{
  T t = a;
  a = b;
  b = t;
}

double Power(double base, double degree)
{
  return std::pow(base, degree);
}

// The shortest stretch of a column worth splitting, the fewest entries a
// thread takes at a time, and the pieces per thread of a split column (more
// than one, so a thread the system pauses holds up little of it).
const int SplitColumnFrom = 2048;
const int MinColumnChunk = 256;
const int ChunksPerThread = 4;

} // namespace

double dot(const svm_node* px, const svm_node* py)
{
  double sum = 0;
  while (px->index != -1 && py->index != -1)
  {
    if (px->index == py->index)
    {
      sum += px->value * py->value;
      ++px;
      ++py;
    }
    else if (px->index > py->index)
      ++py;
    else
      ++px;
  }
  return sum;
}

double svm_kernel_function(const svm_node* x, const svm_node* y, const svm_parameter& param)
{
  switch (param.kernel_type)
  {
  case LINEAR:
    return dot(x, y);
  case POLY:
    return Power(param.gamma * dot(x, y) + param.coef0, param.degree);
  case RBF:
  {
    double sum = 0;
    while (x->index != -1 && y->index != -1)
    {
      if (x->index == y->index)
      {
        double d = x->value - y->value;
        sum += d * d;
        ++x;
        ++y;
      }
      else if (x->index > y->index)
      {
        sum += y->value * y->value;
        ++y;
      }
      else
      {
        sum += x->value * x->value;
        ++x;
      }
    }
    for (; x->index != -1; ++x)
      sum += x->value * x->value;
    for (; y->index != -1; ++y)
      sum += y->value * y->value;
    return std::exp(-param.gamma * sum);
  }
  case SIGMOID:
    return std::tanh(param.gamma * dot(x, y) + param.coef0);
  default:
    return 0;
  }
}

// ---- SvmDenseVectors

SvmDenseVectors* SvmDenseVectors::Make(const svm_model* model)
{
  const int type = model ? model->param.kernel_type : -1;
  if (type != LINEAR && type != POLY && type != RBF && type != SIGMOID)
    return nullptr;
  const int l = model->l;
  long long nodes = 0;
  int highest = -1;
  for (int i = 0; i < l; i++)
    for (const svm_node* p = model->SV[i]; p->index != -1; ++p)
    {
      if (p->index < 0 || !std::isfinite(p->value) || (p != model->SV[i] && p->index <= p[-1].index))
        return nullptr;
      if (p->index > highest)
        highest = p->index;
      nodes++;
    }
  if (l <= 0 || highest < 0)
    return nullptr;
  const long long width = static_cast<long long>(highest) + 1;
  if (width * sizeof(double) > 2 * sizeof(svm_node) * (nodes / l + 1))
    return nullptr;
  SvmDenseVectors* dense = new (std::nothrow) SvmDenseVectors;
  double* values = static_cast<double*>(
      calloc(static_cast<size_t>(width) * static_cast<size_t>(l), sizeof(double)));
  if (!dense || !values)
  {
    delete dense;
    free(values);
    return nullptr;
  }
  for (int i = 0; i < l; i++)
    for (const svm_node* p = model->SV[i]; p->index != -1; ++p)
      values[static_cast<size_t>(p->index) * l + i] = p->value;
  dense->model = model;
  dense->l = l;
  dense->width = static_cast<int>(width);
  dense->values = values;
  return dense;
}

SvmDenseVectors::~SvmDenseVectors()
{
  free(values);
}

bool SvmDenseVectors::KernelValues(const svm_node* x, double* out) const
{
  const svm_parameter& param = model->param;
  const bool rbf = param.kernel_type == RBF;
  // An absent term multiplies an infinite value into a NaN the walk never makes.
  if (!rbf)
    for (const svm_node* p = x; p->index != -1; ++p)
      if (!std::isfinite(p->value))
        return false;
  // The row as dense values (terms beyond every support vector's are added below).
  double stackRow[300];
  double* row = width <= 300 ? stackRow : new double[width];
  const svm_node* p = x;
  for (int k = 0; k < width; k++)
  {
    while (p->index != -1 && p->index < k)
      ++p;
    row[k] = p->index == k ? p->value : 0.0;
  }
  // Term by term in index order, as the sparse walk adds them: for RBF
  // (x - v)^2, which is x^2 or v^2 where one is absent; otherwise x v. The
  // vectors go in blocks whose sums stay in the first-level cache.
  const int Block = 512;
  for (int first = 0; first < l; first += Block)
  {
    const int end = first + Block < l ? first + Block : l;
    for (int i = first; i < end; i++)
      out[i] = 0;
    for (int k = 0; k < width; k++)
    {
      const double xk = row[k];
      const double* v = values + static_cast<size_t>(k) * l;
      if (rbf)
        for (int i = first; i < end; i++)
        {
          const double d = xk - v[i];
          out[i] += d * d;
        }
      else
        for (int i = first; i < end; i++)
          out[i] += xk * v[i];
    }
  }
  if (row != stackRow)
    delete[] row;
  // Terms of x beyond every support vector's: x^2 for RBF, nothing for a dot product.
  if (rbf)
    for (; p->index != -1; ++p)
      if (p->index >= width)
        for (int i = 0; i < l; i++)
          out[i] += p->value * p->value;
  switch (param.kernel_type)
  {
  case LINEAR: break;
  case POLY:
    for (int i = 0; i < l; i++)
      out[i] = Power(param.gamma * out[i] + param.coef0, param.degree);
    break;
  case RBF:
    for (int i = 0; i < l; i++)
      out[i] = std::exp(-param.gamma * out[i]);
    break;
  default:
    for (int i = 0; i < l; i++)
      out[i] = std::tanh(param.gamma * out[i] + param.coef0);
    break;
  }
  return true;
}

// ---- SplitChoice

namespace
{

// One loop in this many takes the way not chosen, to time it again.
const unsigned RetimeEvery = 64;

} // namespace

bool SplitChoice::Split()
{
  calls++;
  if (perEntry[1] == 0)
    return true;
  if (perEntry[0] == 0)
    return false;
  const bool split = perEntry[1] < perEntry[0];
  return calls % RetimeEvery == 0 ? !split : split;
}

void SplitChoice::Took(bool split, int entries, double seconds)
{
  if (entries <= 0)
    return;
  double& lately = perEntry[split ? 1 : 0];
  double now = seconds / entries;
  // One loop the system paused moves the figure by a bounded step.
  if (lately != 0 && now > 4 * lately)
    now = 4 * lately;
  lately = lately == 0 ? now : lately + (now - lately) / 8;
}

// ---- KernelCacheReserve

namespace
{
thread_local KernelCacheReserve* ThreadReserve = nullptr;  // the thread's reserve, or null
} // namespace

KernelCacheReserve::KernelCacheReserve() : block(nullptr), entries(0), lent(false)
{
  ThreadReserve = this;
}

KernelCacheReserve::~KernelCacheReserve()
{
  if (ThreadReserve == this)
    ThreadReserve = nullptr;
  free(block);
}

KernelValue* KernelCacheReserve::Borrow(long long wanted)
{
  KernelCacheReserve* reserve = ThreadReserve;
  if (!reserve || reserve->lent || wanted <= 0)
    return nullptr;
  if (reserve->entries < wanted)
  {
    free(reserve->block);
    reserve->entries = 0;
    reserve->block = static_cast<KernelValue*>(malloc(sizeof(KernelValue) * static_cast<size_t>(wanted)));
    if (!reserve->block)
      return nullptr;
    reserve->entries = wanted;
  }
  reserve->lent = true;
  return reserve->block;
}

void KernelCacheReserve::Return(KernelValue* block)
{
  KernelCacheReserve* reserve = ThreadReserve;
  if (reserve && block && block == reserve->block)
    reserve->lent = false;
}

// ---- KernelCache

KernelCache::KernelCache(int l_, long long bytes, int threads_)
    : l(l_), threads(threads_), pending(nullptr), pendingCount(0), pendingRoom(0), slotBlock(nullptr),
      freeSlots(nullptr), freeSlotCount(0)
{
  heads = static_cast<Head*>(calloc(l > 0 ? l : 1, sizeof(Head)));
  if (!heads)
    throw std::bad_alloc();
  size = bytes / static_cast<long long>(sizeof(KernelValue));
  size -= static_cast<long long>(l) * sizeof(Head) / sizeof(KernelValue);
  if (size < 2LL * l)
    size = 2LL * l;
  lru.next = lru.prev = &lru;
  lru.data = nullptr;
  lru.len = 0;
  // With room for every column whole nothing is ever evicted for room, so
  // each column can keep a slot of l entries for the whole solve.
  const long long whole = static_cast<long long>(l) * l;
  if (l > 0 && whole <= size)
  {
    freeSlots = static_cast<KernelValue**>(malloc(sizeof(KernelValue*) * static_cast<size_t>(l)));
    slotBlock = freeSlots ? KernelCacheReserve::Borrow(whole) : nullptr;
    if (!slotBlock)
    {
      free(freeSlots);
      freeSlots = nullptr;
    }
    for (int k = 0; slotBlock && k < l; k++)
      freeSlots[freeSlotCount++] = slotBlock + static_cast<long long>(l - 1 - k) * l;
  }
}

KernelCache::~KernelCache()
{
  if (slotBlock)
    KernelCacheReserve::Return(slotBlock);
  else
    for (Head* h = lru.next; h != &lru; h = h->next)
      free(h->data);
  free(heads);
  free(pending);
  free(freeSlots);
}

void KernelCache::Unlink(Head* h)
{
  h->prev->next = h->next;
  h->next->prev = h->prev;
}

void KernelCache::LinkNewest(Head* h)
{
  h->next = &lru;
  h->prev = lru.prev;
  h->prev->next = h;
  h->next->prev = h;
}

void KernelCache::Evict(Head* h)
{
  Unlink(h);
  if (slotBlock)
    freeSlots[freeSlotCount++] = h->data;
  else
    free(h->data);
  size += h->len;
  h->data = nullptr;
  h->len = 0;
}

int KernelCache::GetColumn(int index, KernelValue** data, int len)
{
  ApplyPendingSwaps();
  Head* h = &heads[index];
  if (h->len)
    Unlink(h);
  int more = len - h->len;
  if (more > 0)
  {
    // Evict the oldest columns until the growth fits.
    while (size < more)
      Evict(lru.next);
    // A slot holds the whole column already.
    KernelValue* grown =
        slotBlock ? (h->data ? h->data : freeSlots[--freeSlotCount])
              : static_cast<KernelValue*>(realloc(h->data, sizeof(KernelValue) * static_cast<size_t>(len)));
    if (!grown)
    {
      // The column keeps what it had; the caller's step fails.
      if (h->len)
        LinkNewest(h);
      throw std::bad_alloc();
    }
    h->data = grown;
    size -= more;
    SwapValues(h->len, len);
  }
  LinkNewest(h);
  *data = h->data;
  return len;
}

void KernelCache::SwapPositions(int i, int j)
{
  if (i == j)
    return;
  if (heads[i].len)
    Unlink(&heads[i]);
  if (heads[j].len)
    Unlink(&heads[j]);
  SwapValues(heads[i].data, heads[j].data);
  SwapValues(heads[i].len, heads[j].len);
  if (heads[i].len)
    LinkNewest(&heads[i]);
  if (heads[j].len)
    LinkNewest(&heads[j]);
  if (i > j)
    SwapValues(i, j);
  if (lru.next == &lru)
    return;  // no column to change
  if (pendingCount == pendingRoom)
  {
    const int room = pendingRoom > 0 ? 2 * pendingRoom : 64;
    PendingSwap* grown =
        static_cast<PendingSwap*>(realloc(pending, sizeof(PendingSwap) * static_cast<size_t>(room)));
    if (!grown)
    {
      // Without room to defer it, the exchange is made now.
      ApplyPendingSwaps();
      for (Head* h = lru.next; h != &lru;)
      {
        Head* next = h->next;
        if (h->len > i)
        {
          if (h->len > j)
            SwapValues(h->data[i], h->data[j]);
          else
            Evict(h);
        }
        h = next;
      }
      return;
    }
    pending = grown;
    pendingRoom = room;
  }
  pending[pendingCount++] = {i, j};
}

void KernelCache::ApplyPendingSwaps()
{
  if (pendingCount == 0)
    return;
  // Each column takes the exchanges in the order made; one too short to
  // hold both positions of an exchange that covers its length is evicted
  // at that exchange (and takes no later ones).
  int count = 0;
  for (Head* h = lru.next; h != &lru; h = h->next)
    count++;
  Head** columns = static_cast<Head**>(malloc(sizeof(Head*) * static_cast<size_t>(count > 0 ? count : 1)));
  char* evicted = static_cast<char*>(malloc(static_cast<size_t>(count > 0 ? count : 1)));
  const PendingSwap* swaps = pending;
  const int swapCount = pendingCount;
  // True when the column is evicted at one of the exchanges.
  auto applyTo = [swaps, swapCount](Head* h) {
    const int len = h->len;
    KernelValue* data = h->data;
    for (int s = 0; s < swapCount; s++)
      if (len > swaps[s].low)
      {
        if (len > swaps[s].high)
          SwapValues(data[swaps[s].low], data[swaps[s].high]);
        else
          return true;
      }
    return false;
  };
  if (!columns || !evicted)
  {
    // Without room for the list of columns, one column at a time on this thread.
    free(columns);
    free(evicted);
    for (Head* h = lru.next; h != &lru;)
    {
      Head* next = h->next;
      if (applyTo(h))
        Evict(h);
      h = next;
    }
    pendingCount = 0;
    return;
  }
  count = 0;
  for (Head* h = lru.next; h != &lru; h = h->next)
    columns[count++] = h;
  const int ColumnsPerItem = 8;
  const long long work = static_cast<long long>(count) * swapCount;
  if (threads > 1 && count > ColumnsPerItem && work >= 65536)
  {
    // Each column is changed by one thread alone, so the split changes nothing.
    const int items = (count + ColumnsPerItem - 1) / ColumnsPerItem;
    RunParallelLoop(items, threads - 1, [&](int item, int) {
      const int end = (item + 1) * ColumnsPerItem < count ? (item + 1) * ColumnsPerItem : count;
      for (int c = item * ColumnsPerItem; c < end; c++)
        evicted[c] = applyTo(columns[c]);
    });
  }
  else
    for (int c = 0; c < count; c++)
      evicted[c] = applyTo(columns[c]);
  for (int c = 0; c < count; c++)
    if (evicted[c])
      Evict(columns[c]);
  free(evicted);
  free(columns);
  pendingCount = 0;
}

// ---- Kernel

Kernel::Kernel(int l, svm_node* const* x_, const svm_parameter& param)
    : x(nullptr), squared_norm(nullptr), kernel_type(param.kernel_type), degree(param.degree),
      gamma(param.gamma), coef0(param.coef0), threads(svm_column_threads(param)), team(nullptr),
      width(0), dense(nullptr), dense_row(nullptr)
{
  switch (kernel_type)
  {
  case LINEAR: kernel_function = &Kernel::KernelLinear; break;
  case POLY: kernel_function = &Kernel::KernelPoly; break;
  case RBF: kernel_function = &Kernel::KernelRbf; break;
  default: kernel_function = &Kernel::KernelSigmoid; break;
  }
  x = new const svm_node*[l > 0 ? l : 1];
  for (int i = 0; i < l; i++)
    x[i] = x_[i];
  if (kernel_type == RBF)
  {
    squared_norm = new (std::nothrow) double[l > 0 ? l : 1];
    if (!squared_norm)
    {
      delete[] x;
      throw std::bad_alloc();
    }
    for (int i = 0; i < l; i++)
      squared_norm[i] = dot(x[i], x[i]);
  }
  MakeDenseRows(l);
  if (threads > 1)
  {
    // Without room for the team every loop runs on this thread.
    try
    {
      team = new LoopTeam(threads - 1);
    }
    catch (const std::bad_alloc&)
    {
      team = nullptr;
    }
  }
}

void Kernel::MakeDenseRows(int l)
{
  // The dense rows pay when a row holds most of its terms: a dense row may
  // take at most about twice the room of its sparse nodes. Rows with a
  // value that is not finite keep the sparse walk, where an absent term
  // multiplies nothing.
  long long nodes = 0;
  int highest = -1;
  for (int i = 0; i < l; i++)
    for (const svm_node* p = x[i]; p->index != -1; ++p)
    {
      if (p->index < 0 || !std::isfinite(p->value) || (p != x[i] && p->index <= p[-1].index))
        return;
      if (p->index > highest)
        highest = p->index;
      nodes++;
    }
  if (l <= 0 || highest < 0)
    return;
  const long long columns = static_cast<long long>(highest) + 1;
  if (columns * sizeof(double) > 2 * sizeof(svm_node) * (nodes / l + 1))
    return;
  double* values = static_cast<double*>(calloc(static_cast<size_t>(l) * static_cast<size_t>(columns),
                                               sizeof(double)));
  const double** rows = static_cast<const double**>(malloc(sizeof(double*) * static_cast<size_t>(l)));
  if (!values || !rows)
  {
    // Without room the sparse walk serves.
    free(values);
    free(rows);
    return;
  }
  for (int i = 0; i < l; i++)
  {
    double* row = values + static_cast<size_t>(i) * static_cast<size_t>(columns);
    for (const svm_node* p = x[i]; p->index != -1; ++p)
      row[p->index] = p->value;
    rows[i] = row;
  }
  width = static_cast<int>(columns);
  dense = values;
  dense_row = rows;
}

Kernel::~Kernel()
{
  delete team;
  delete[] x;
  delete[] squared_norm;
  free(dense);
  free(dense_row);
}

void Kernel::SwapPositions(int i, int j) const
{
  SwapValues(x[i], x[j]);
  if (squared_norm)
    SwapValues(squared_norm[i], squared_norm[j]);
  if (dense_row)
    SwapValues(dense_row[i], dense_row[j]);
}

double Kernel::KernelOfDot(double d, int i, int j) const
{
  switch (kernel_type)
  {
  case LINEAR: return d;
  case POLY: return Power(gamma * d + coef0, degree);
  case RBF: return std::exp(-gamma * (squared_norm[i] + squared_norm[j] - 2 * d));
  default: return std::tanh(gamma * d + coef0);
  }
}

void Kernel::FillRange(int i, int start, int end, const signed char* y, KernelValue* out) const
{
  if (!dense_row)
  {
    for (int j = start; j < end; j++)
      out[j] = static_cast<KernelValue>(y ? y[i] * y[j] * (this->*kernel_function)(i, j)
                                          : (this->*kernel_function)(i, j));
    return;
  }
  // Four dot products at a time, each summed in term order as the sparse
  // walk sums them.
  const double* xi = dense_row[i];
  const int n = width;
  int j = start;
  for (; j + 4 <= end; j += 4)
  {
    const double* a = dense_row[j];
    const double* b = dense_row[j + 1];
    const double* c = dense_row[j + 2];
    const double* e = dense_row[j + 3];
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int k = 0; k < n; k++)
    {
      const double v = xi[k];
      s0 += v * a[k];
      s1 += v * b[k];
      s2 += v * c[k];
      s3 += v * e[k];
    }
    const double sums[4] = {s0, s1, s2, s3};
    for (int m = 0; m < 4; m++)
    {
      const double k = KernelOfDot(sums[m], i, j + m);
      out[j + m] = static_cast<KernelValue>(y ? y[i] * y[j + m] * k : k);
    }
  }
  for (; j < end; j++)
  {
    const double* a = dense_row[j];
    double s = 0;
    for (int k = 0; k < n; k++)
      s += xi[k] * a[k];
    const double k = KernelOfDot(s, i, j);
    out[j] = static_cast<KernelValue>(y ? y[i] * y[j] * k : k);
  }
}

void Kernel::FillColumn(int i, int start, int end, const signed char* y, KernelValue* out) const
{
  const int count = end - start;
  if (!team || team->Helpers() == 0 || count < SplitColumnFrom)
  {
    FillRange(i, start, end, y, out);
    return;
  }
  // Every entry is computed alone, so the split gives the same column.
  const auto began = std::chrono::steady_clock::now();
  const bool split = column_split.Split();
  if (split)
  {
    const int pieces = ChunksPerThread * (team->Helpers() + 1);
    int chunk = (count + pieces - 1) / pieces;
    chunk = chunk < MinColumnChunk ? MinColumnChunk : (chunk + 3) / 4 * 4;
    const int chunks = (count + chunk - 1) / chunk;
    team->Run(chunks, [&](int c, int) {
      const int from = start + c * chunk;
      const int to = from + chunk < end ? from + chunk : end;
      FillRange(i, from, to, y, out);
    });
  }
  else
    FillRange(i, start, end, y, out);
  column_split.Took(split, count,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

double Kernel::KernelLinear(int i, int j) const
{
  return dot(x[i], x[j]);
}

double Kernel::KernelPoly(int i, int j) const
{
  return Power(gamma * dot(x[i], x[j]) + coef0, degree);
}

double Kernel::KernelRbf(int i, int j) const
{
  return std::exp(-gamma * (squared_norm[i] + squared_norm[j] - 2 * dot(x[i], x[j])));
}

double Kernel::KernelSigmoid(int i, int j) const
{
  return std::tanh(gamma * dot(x[i], x[j]) + coef0);
}

namespace
{

long long CacheBytes(const svm_parameter& param)
{
  return static_cast<long long>(param.cache_size * (1 << 20));
}

} // namespace

// ---- SVC_Q

SVC_Q::SVC_Q(const svm_dataset& prob, const svm_parameter& param, const signed char* y_)
    : Kernel(prob.l, prob.x, param), y(nullptr), cache(nullptr), diagonal(nullptr)
{
  const int l = prob.l;
  y = new signed char[l > 0 ? l : 1];
  memcpy(y, y_, static_cast<size_t>(l));
  cache = new KernelCache(l, CacheBytes(param), ColumnThreads());
  diagonal = new KernelValue[l > 0 ? l : 1];
  for (int i = 0; i < l; i++)
    diagonal[i] = static_cast<KernelValue>((this->*kernel_function)(i, i));
}

SVC_Q::~SVC_Q()
{
  delete[] y;
  delete cache;
  delete[] diagonal;
}

KernelValue* SVC_Q::GetColumn(int i, int len) const
{
  KernelValue* data;
  const int start = cache->GetColumn(i, &data, len);
  if (start < len)
    FillColumn(i, start, len, y, data);
  return data;
}

void SVC_Q::SwapPositions(int i, int j) const
{
  cache->SwapPositions(i, j);
  Kernel::SwapPositions(i, j);
  SwapValues(y[i], y[j]);
  SwapValues(diagonal[i], diagonal[j]);
}

// ---- ONE_CLASS_Q

ONE_CLASS_Q::ONE_CLASS_Q(const svm_dataset& prob, const svm_parameter& param)
    : Kernel(prob.l, prob.x, param), cache(nullptr), diagonal(nullptr)
{
  const int l = prob.l;
  cache = new KernelCache(l, CacheBytes(param), ColumnThreads());
  diagonal = new KernelValue[l > 0 ? l : 1];
  for (int i = 0; i < l; i++)
    diagonal[i] = static_cast<KernelValue>((this->*kernel_function)(i, i));
}

ONE_CLASS_Q::~ONE_CLASS_Q()
{
  delete cache;
  delete[] diagonal;
}

KernelValue* ONE_CLASS_Q::GetColumn(int i, int len) const
{
  KernelValue* data;
  const int start = cache->GetColumn(i, &data, len);
  if (start < len)
    FillColumn(i, start, len, nullptr, data);
  return data;
}

void ONE_CLASS_Q::SwapPositions(int i, int j) const
{
  cache->SwapPositions(i, j);
  Kernel::SwapPositions(i, j);
  SwapValues(diagonal[i], diagonal[j]);
}

// ---- SVR_Q

SVR_Q::SVR_Q(const svm_dataset& prob, const svm_parameter& param)
    : Kernel(prob.l, prob.x, param), l(prob.l), cache(nullptr), sign(nullptr), index(nullptr),
      next_buffer(0), buffer{nullptr, nullptr}, held{-1, -1}, held_len{0, 0}, diagonal(nullptr)
{
  cache = new KernelCache(l, CacheBytes(param), ColumnThreads());
  const int n = 2 * l > 0 ? 2 * l : 1;
  sign = new KernelValue[n];
  index = new int[n];
  diagonal = new KernelValue[n];
  buffer[0] = new KernelValue[n];
  buffer[1] = new KernelValue[n];
  for (int k = 0; k < l; k++)
  {
    sign[k] = 1.0f;
    sign[k + l] = -1.0f;
    index[k] = k;
    index[k + l] = k;
    diagonal[k] = static_cast<KernelValue>((this->*kernel_function)(k, k));
    diagonal[k + l] = diagonal[k];
  }
}

SVR_Q::~SVR_Q()
{
  delete cache;
  delete[] sign;
  delete[] index;
  delete[] buffer[0];
  delete[] buffer[1];
  delete[] diagonal;
}

KernelValue* SVR_Q::GetColumn(int i, int len) const
{
  // The solver asks for the column of its first variable when it picks the
  // pair and again when it moves it: a buffer that still holds the column
  // (no exchange of positions since) serves it without copying again, and
  // the next column goes to the other buffer so both stay valid.
  for (int b = 0; b < 2; b++)
    if (held[b] == i && held_len[b] >= len)
    {
      next_buffer = 1 - b;
      return buffer[b];
    }
  KernelValue* data;
  const int real = index[i];
  if (cache->GetColumn(real, &data, l) < l)
    FillColumn(real, 0, l, nullptr, data);
  // Two buffers in turn keep both columns of a working pair valid.
  KernelValue* out = buffer[next_buffer];
  held[next_buffer] = i;
  held_len[next_buffer] = len;
  next_buffer = 1 - next_buffer;
  // The product of two signs is exactly +1 or -1 in single precision, as
  // the product of the signs as whole numbers is; held as floats it costs
  // no conversion per entry.
  const KernelValue si = sign[i];
  for (int j = 0; j < len; j++)
    out[j] = (si * sign[j]) * data[index[j]];
  return out;
}

void SVR_Q::SwapPositions(int i, int j) const
{
  held[0] = held[1] = -1;
  SwapValues(sign[i], sign[j]);
  SwapValues(index[i], index[j]);
  SwapValues(diagonal[i], diagonal[j]);
}
