// Kernel functions, the kernel-column cache and the Q matrices of the SVM
// solver. Allocation failures throw std::bad_alloc, which the training
// entry points turn into a failed step.
#include "models/stat/svm/SvmKernel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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

// ---- KernelCache

KernelCache::KernelCache(int l_, long long bytes) : l(l_)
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
}

KernelCache::~KernelCache()
{
  for (Head* h = lru.next; h != &lru; h = h->next)
    free(h->data);
  free(heads);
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

int KernelCache::GetColumn(int index, KernelValue** data, int len)
{
  Head* h = &heads[index];
  if (h->len)
    Unlink(h);
  int more = len - h->len;
  if (more > 0)
  {
    // Evict the oldest columns until the growth fits.
    while (size < more)
    {
      Head* old = lru.next;
      Unlink(old);
      free(old->data);
      size += old->len;
      old->data = nullptr;
      old->len = 0;
    }
    KernelValue* grown =
        static_cast<KernelValue*>(realloc(h->data, sizeof(KernelValue) * static_cast<size_t>(len)));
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
  for (Head* h = lru.next; h != &lru;)
  {
    Head* next = h->next;
    if (h->len > i)
    {
      if (h->len > j)
        SwapValues(h->data[i], h->data[j]);
      else
      {
        // The column covers i but not j: drop it rather than keep a stale entry.
        Unlink(h);
        free(h->data);
        size += h->len;
        h->data = nullptr;
        h->len = 0;
      }
    }
    h = next;
  }
}

// ---- Kernel

Kernel::Kernel(int l, svm_node* const* x_, const svm_parameter& param)
    : x(nullptr), squared_norm(nullptr), kernel_type(param.kernel_type), degree(param.degree),
      gamma(param.gamma), coef0(param.coef0)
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
}

Kernel::~Kernel()
{
  delete[] x;
  delete[] squared_norm;
}

void Kernel::SwapPositions(int i, int j) const
{
  SwapValues(x[i], x[j]);
  if (squared_norm)
    SwapValues(squared_norm[i], squared_norm[j]);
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
  cache = new KernelCache(l, CacheBytes(param));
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
  int start = cache->GetColumn(i, &data, len);
  for (int j = start; j < len; j++)
    data[j] = static_cast<KernelValue>(y[i] * y[j] * (this->*kernel_function)(i, j));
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
  cache = new KernelCache(l, CacheBytes(param));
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
  int start = cache->GetColumn(i, &data, len);
  for (int j = start; j < len; j++)
    data[j] = static_cast<KernelValue>((this->*kernel_function)(i, j));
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
      next_buffer(0), buffer{nullptr, nullptr}, diagonal(nullptr)
{
  cache = new KernelCache(l, CacheBytes(param));
  const int n = 2 * l > 0 ? 2 * l : 1;
  sign = new signed char[n];
  index = new int[n];
  diagonal = new KernelValue[n];
  buffer[0] = new KernelValue[n];
  buffer[1] = new KernelValue[n];
  for (int k = 0; k < l; k++)
  {
    sign[k] = 1;
    sign[k + l] = -1;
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
  KernelValue* data;
  const int real = index[i];
  if (cache->GetColumn(real, &data, l) < l)
    for (int j = 0; j < l; j++)
      data[j] = static_cast<KernelValue>((this->*kernel_function)(real, j));
  // Two buffers in turn keep both columns of a working pair valid.
  KernelValue* out = buffer[next_buffer];
  next_buffer = 1 - next_buffer;
  const signed char si = sign[i];
  for (int j = 0; j < len; j++)
    out[j] = static_cast<KernelValue>(si * sign[j]) * data[index[j]];
  return out;
}

void SVR_Q::SwapPositions(int i, int j) const
{
  SwapValues(sign[i], sign[j]);
  SwapValues(index[i], index[j]);
  SwapValues(diagonal[i], diagonal[j]);
}
