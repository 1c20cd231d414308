// The numeric ground floor of the support vector machine: sparse rows, the
// kernel functions, the least-recently-used cache of kernel columns and the
// three Q matrices the solver reads its quadratic problem through.
#pragma once

#include <cstddef>

class LoopTeam;
class ProjectClass;

// One non-zero input of a row; a row ends with index -1.
struct svm_node
{
  int index;     // 0-based input term number, -1 at the end of the row
  double value;  // the term's value
};

enum SvmType
{
  C_SVC = 0,
  NU_SVC = 1,
  ONE_CLASS = 2,
  EPSILON_SVR = 3,
  NU_SVR = 4
};

enum SvmKernelType
{
  LINEAR = 0,
  POLY = 1,
  RBF = 2,
  SIGMOID = 3
};

// The settings of one training.
struct svm_parameter
{
  int svm_type;           // SvmType
  int kernel_type;        // SvmKernelType
  double degree;          // polynomial degree
  double gamma;           // kernel scale
  double coef0;           // kernel offset
  double cache_size;      // kernel cache in megabytes
  double eps;             // solver stopping tolerance
  double C;               // cost (C-SVC, epsilon-SVR, nu-SVR)
  int weight_count;       // per-class weight entries
  int* weight_labels;     // class label of each entry (malloc, owned)
  double* weights;        // factor of each entry (malloc, owned)
  double nu;              // nu of the nu formulations and one-class
  double p;               // epsilon of epsilon-SVR
  int shrinking;          // 0 or 1
  int probability;        // 1: fit probability information
  int seed_counter;       // seed of the next shuffle; every shuffle takes it and adds 1
  ProjectClass* project;  // where messages, progress and the stop flag go (may be null)
};

// Kernel columns are held in single precision.
typedef float KernelValue;

// Dot product of two sparse rows.
double dot(const svm_node* px, const svm_node* py);
// The kernel of two arbitrary rows (prediction); 0 for an unknown kernel.
double svm_kernel_function(const svm_node* x, const svm_node* y, const svm_parameter& param);

// Memory a thread lends the kernel caches of the solves it runs one after
// another (the folds of a parameter search): a cache whose budget holds
// every column whole takes its columns from the block instead of the heap.
// glibc hands the freed heap of a solve back to the system and the next
// solve takes it again one page fault at a time; the block stays mapped
// from solve to solve. One reserve per thread at a time; it lends its
// block to one cache at a time.
class KernelCacheReserve
{
public:
  KernelCacheReserve();   // the thread's reserve from now on
  ~KernelCacheReserve();  // the thread has none again; frees the block
  KernelCacheReserve(const KernelCacheReserve&) = delete;
  KernelCacheReserve& operator=(const KernelCacheReserve&) = delete;
  // The thread's reserve's block of at least `entries`, or null (no reserve,
  // the block is lent, or no memory).
  static KernelValue* Borrow(long long entries);
  // Gives the block back.
  static void Return(KernelValue* block);

private:
  KernelValue* block;     // the memory (malloc), or null
  long long entries;      // its entries
  bool lent;              // a cache holds it
};

// Least-recently-used cache of the leading entries of kernel columns.
//
// Exchanging two positions exchanges the two columns' heads at once, but the
// entries of every cached column are exchanged (or a column too short to
// hold both is evicted) only when the cache is next read: the shrinking of
// the solver exchanges many positions in a row, and the columns then take
// all of them in one pass each, split over the threads. Every column ends as
// if each exchange had been made at once.
class KernelCache
{
public:
  // Room for columns of l entries within `bytes`, but always two full
  // columns; pending exchanges are split over `threads`.
  KernelCache(int l, long long bytes, int threads = 1);
  ~KernelCache();
  KernelCache(const KernelCache&) = delete;
  KernelCache& operator=(const KernelCache&) = delete;
  // Points *data at column i holding at least len entries; returns how many
  // leading entries were already valid.
  int GetColumn(int i, KernelValue** data, int len);
  // Exchanges positions i and j in every cached column.
  void SwapPositions(int i, int j);
  // Free capacity in entries (tests).
  long long FreeEntries()
  {
    ApplyPendingSwaps();
    return size;
  }
  // Valid entries of column i (tests).
  int CachedLength(int i)
  {
    ApplyPendingSwaps();
    return heads[i].len;
  }

private:
  struct Head
  {
    Head* prev;         // newer neighbour in the list
    Head* next;         // older neighbour in the list
    KernelValue* data;  // the column (malloc), or null
    int len;            // valid leading entries of data
  };
  // One exchange not yet made in the columns' entries.
  struct PendingSwap
  {
    int low;   // the smaller position
    int high;  // the larger position
  };
  void Unlink(Head* h);
  void LinkNewest(Head* h);
  void Evict(Head* h);
  // Makes the pending exchanges in every cached column.
  void ApplyPendingSwaps();

  int l;                  // columns it may hold
  long long size;         // free capacity in entries
  Head* heads;            // one head per column
  Head lru;               // sentinel of the circular list; lru.next is the oldest
  int threads;            // threads the pending exchanges are split over
  PendingSwap* pending;   // exchanges in the order made (malloc)
  int pendingCount;       // exchanges held
  int pendingRoom;        // room of pending
  KernelValue* slotBlock;   // l whole columns borrowed from the thread's reserve, or null
  KernelValue** freeSlots;  // the slots of slotBlock no column holds
  int freeSlotCount;      // entries of freeSlots
};

// Chooses between running a loop on a team of helper threads and on the
// calling thread alone, by the time each way took per entry lately: on a
// busy machine a helper the system pauses holds every split loop up, and
// the calling thread alone is then faster. Both ways give the same results,
// so the choice changes only the time. Now and then the way not chosen is
// timed again.
class SplitChoice
{
public:
  // True when the next loop is to be split.
  bool Split();
  // Records the time a loop of `entries` took, split or not.
  void Took(bool split, int entries, double seconds);

private:
  double perEntry[2] = {0, 0};  // seconds per entry lately, alone and split (0: not timed yet)
  unsigned calls = 0;           // loops asked about
};

// The solver's view of the quadratic problem's matrix.
class QMatrix
{
public:
  virtual KernelValue* GetColumn(int i, int len) const = 0;
  virtual KernelValue* GetDiagonal() const = 0;
  virtual void SwapPositions(int i, int j) const = 0;
  // The helper threads the solver's loops over the variables may be split
  // over, or null; only the thread that made the matrix runs loops on it.
  virtual LoopTeam* Team() const { return nullptr; }
  virtual ~QMatrix() {}
};

// Kernel values between the rows of a problem.
//
// Rows with few terms are also held as dense arrays, where a kernel entry is
// a branch-free loop over the terms; the absent terms add exact zeros, so
// every entry equals the sparse walk's bit for bit. The entries of a column
// are split over the run's threads when the column is long: the kernel keeps
// a team of helper threads for the whole solve, which the solver's loops
// share.
class Kernel : public QMatrix
{
public:
  Kernel(int l, svm_node* const* x, const svm_parameter& param);
  ~Kernel() override;
  void SwapPositions(int i, int j) const override;
  LoopTeam* Team() const override { return team; }
  // Threads a long column is split over (1 on fold workers and without a project).
  int ColumnThreads() const { return threads; }
  // True when the rows are also held dense (tests).
  bool HasDenseRows() const { return dense != nullptr; }

protected:
  double (Kernel::*kernel_function)(int i, int j) const;  // chosen by kernel_type

  // out[j] = y_i y_j K(i, j) for j in [start, end), or K(i, j) when y is null.
  void FillColumn(int i, int start, int end, const signed char* y, KernelValue* out) const;

private:
  const svm_node** x;     // own copy of the row pointers
  double* squared_norm;   // |x_i|^2 (RBF only)
  const int kernel_type;  // SvmKernelType
  const double degree;    // polynomial degree
  const double gamma;     // kernel scale
  const double coef0;     // kernel offset
  int threads;            // threads a long column is split over
  LoopTeam* team;         // threads - 1 helpers, or null with one thread
  mutable SplitChoice column_split;  // whether a long column is split
  int width;              // values of a dense row (the highest index + 1)
  double* dense;          // the rows as dense arrays in input order (malloc), or null
  const double** dense_row;  // dense array of each position (swapped with x), or null

  // Makes the dense rows when they pay (few absent terms, finite values).
  void MakeDenseRows(int l);
  // The kernel from the dot product of positions i and j.
  double KernelOfDot(double dot, int i, int j) const;
  // FillColumn on the calling thread.
  void FillRange(int i, int start, int end, const signed char* y, KernelValue* out) const;

  double KernelLinear(int i, int j) const;
  double KernelPoly(int i, int j) const;
  double KernelRbf(int i, int j) const;
  double KernelSigmoid(int i, int j) const;
};

struct svm_dataset;

// Q of the classification formulations: y_i y_j K(i, j).
class SVC_Q : public Kernel
{
public:
  SVC_Q(const svm_dataset& prob, const svm_parameter& param, const signed char* y);
  ~SVC_Q() override;
  KernelValue* GetColumn(int i, int len) const override;
  KernelValue* GetDiagonal() const override { return diagonal; }
  void SwapPositions(int i, int j) const override;

private:
  signed char* y;          // copy of the +1/-1 labels
  KernelCache* cache;      // cached columns
  KernelValue* diagonal;   // K(i, i)
};

// Q of one-class estimation: K(i, j).
class ONE_CLASS_Q : public Kernel
{
public:
  ONE_CLASS_Q(const svm_dataset& prob, const svm_parameter& param);
  ~ONE_CLASS_Q() override;
  KernelValue* GetColumn(int i, int len) const override;
  KernelValue* GetDiagonal() const override { return diagonal; }
  void SwapPositions(int i, int j) const override;

private:
  KernelCache* cache;      // cached columns
  KernelValue* diagonal;   // K(i, i)
};

// Q of the regression formulations over 2l variables (each row twice, with
// signs +1 and -1).
class SVR_Q : public Kernel
{
public:
  SVR_Q(const svm_dataset& prob, const svm_parameter& param);
  ~SVR_Q() override;
  KernelValue* GetColumn(int i, int len) const override;
  KernelValue* GetDiagonal() const override { return diagonal; }
  void SwapPositions(int i, int j) const override;

private:
  int l;                          // real rows
  KernelCache* cache;             // cached real columns of l entries
  KernelValue* sign;              // +1 for the first copy, -1 for the second
  int* index;                     // real row of each variable
  mutable int next_buffer;        // which of the two buffers the next column takes
  KernelValue* buffer[2];         // the two latest columns
  mutable int held[2];            // the variable whose column each buffer holds, or -1
  mutable int held_len[2];        // the entries of that column it holds
  KernelValue* diagonal;          // K of each variable's row with itself
};
