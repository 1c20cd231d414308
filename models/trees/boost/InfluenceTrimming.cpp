// Influence trimming: the rows of a tree whose influences (|r| (a - |r|)
// times the weight), taken largest first, make up all but the trimmed share
// of the total.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/HeapSort.h"
#include "foundation/LoopTeam.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "project/ProjectClass.h"

namespace
{

// Influence of a row and its number, for the trimming sort.
struct InfluenceEntry
{
  // Left unset when made for a place that is filled afterwards.
  InfluenceEntry() {}
  InfluenceEntry(double influence, int row) : Influence(influence), Row(row) {}
  double Influence;
  int Row;
};

int CompareInfluenceDescending(const void* a, const void* b, void*, void*)
{
  const InfluenceEntry* x = static_cast<const InfluenceEntry*>(a);
  const InfluenceEntry* y = static_cast<const InfluenceEntry*>(b);
  if (x->Influence != y->Influence)
    return x->Influence > y->Influence ? -1 : 1;
  return x->Row < y->Row ? -1 : (x->Row > y->Row ? 1 : 0);
}

// The same order as a strict weak order (influences are numbers).
bool InfluenceAhead(const InfluenceEntry& x, const InfluenceEntry& y)
{
  if (x.Influence != y.Influence)
    return x.Influence > y.Influence;
  return x.Row < y.Row;
}

// The influence of a row.
inline double RowInfluence(const double* residuals, const double* weights, double a, int row)
{
  const double r = std::fabs(residuals[row]);
  return r * (a - r) * (weights ? weights[row] : 1.0);
}

// Rows of the set in one item of the team's loop of ListInfluences.
const int InfluenceBlockRows = 8192;

// Lists the influence of every row with their total in row order; *plain
// is cleared when an influence is not a finite number >= 0 (then only the
// heap sort fixes the order). With a team the influences are listed on its
// threads, each block of rows in its own places of the list, and each block
// then adds its influences to the running total once the blocks before it
// have added theirs: the row-order sum, made where the block's influences
// are still in the cache. Memory running out ends the step as any
// allocation of the build does.
void ListInfluences(const BitSet& rows, const double* residuals, const double* weights,
                    double a, std::vector<InfluenceEntry>* entries, double* total, bool* plain,
                    LoopTeam* team)
{
  const int n = rows.CountSetBits(0, -1);
  const int end = rows.GetSize();
  const int blocks = (end + InfluenceBlockRows - 1) / InfluenceBlockRows;
  if (team && team->Helpers() > 0 && n >= 2 * InfluenceBlockRows)
  {
    entries->resize(static_cast<size_t>(n));
    std::vector<int> start(blocks + 1, 0);
    for (int block = 0; block < blocks; block++)
      start[block + 1] =
          start[block] + rows.CountSetBits(block * InfluenceBlockRows,
                                           std::min(end, (block + 1) * InfluenceBlockRows));
    std::vector<unsigned char> blockPlain(blocks, 1);
    InfluenceEntry* list = entries->data();
    // The team hands out blocks in order, so the block a block waits for
    // is being worked on and never waits for a later one.
    std::atomic<int> added(0);
    double sum = *total;
    team->Run(blocks, [&](int block, int) {
      const int last = std::min(end, (block + 1) * InfluenceBlockRows) - 1;
      InfluenceEntry* to = list + start[block];
      bool fine = true;
      for (int row = rows.NextSetBit(block * InfluenceBlockRows - 1); row >= 0 && row <= last;
           row = rows.NextSetBit(row))
      {
        const double influence = RowInfluence(residuals, weights, a, row);
        *to++ = {influence, row};
        fine = fine && influence >= 0.0 && std::isfinite(influence);
      }
      blockPlain[block] = fine ? 1 : 0;
      for (int spins = 1; added.load(std::memory_order_acquire) != block; spins++)
        if (spins % 64 == 0)
          std::this_thread::yield();
      double running = sum;
      for (const InfluenceEntry* e = list + start[block]; e != to; e++)
        running += e->Influence;
      sum = running;
      added.store(block + 1, std::memory_order_release);
    });
    *total = sum;
    for (int block = 0; block < blocks; block++)
      if (!blockPlain[block])
        *plain = false;
  }
  else
  {
    entries->reserve(static_cast<size_t>(n));
    for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    {
      const double influence = RowInfluence(residuals, weights, a, row);
      entries->push_back({influence, row});
      *total += influence;
      if (!(influence >= 0.0 && std::isfinite(influence)))
        *plain = false;
    }
  }
  if (!std::isfinite(*total))
    *plain = false;
}

// The kept rows by the order itself: the entries sorted by influence,
// largest first (ties by row), are taken while the running total of taken
// influence is below keep. Influences that are plain numbers give a strict
// weak order, whose one sorted sequence the quicker sort finds as well.
int KeepSortedPrefix(ProjectClass* project, std::vector<InfluenceEntry>* entries, double keep,
                     BitSet* out, bool quickSort)
{
  if (quickSort)
    std::sort(entries->begin(), entries->end(), InfluenceAhead);
  else
    HeapSortArray(entries->data(), static_cast<int>(entries->size()),
                  [](const InfluenceEntry& x, const InfluenceEntry& y) {
                    return CompareInfluenceDescending(&x, &y, nullptr, nullptr);
                  });
  out->Resize(project->RowCount);
  out->ClearAll();
  double taken = 0.0;
  int kept = 0;
  for (const InfluenceEntry& entry : *entries)
  {
    if (!(taken < keep))
      break;
    out->SetBitGrowing(entry.Row, 0);
    taken += entry.Influence;
    kept++;
  }
  return kept;
}

// The number of rows the sorted walk of KeepSortedPrefix keeps, found
// without a sort of every row; -1 when it cannot be told for sure.
//
// The walk keeps k rows: the first k with t(k - 1) < keep <= t(k), t(j)
// being the running total of the j largest influences summed largest first
// in doubles (k = n when t(n) < keep). Rounded totals of non-negative
// terms rise with j, so the totals in between decide nothing. The entries
// are bucketed by the high bits of their influences (for numbers >= 0 the
// order of the bit patterns is that of the values), twelve bits at a time:
// the buckets above the one where the sum of the influences from the
// largest down reaches keep are kept whole, those below left out, and the
// one bucket is bucketed again by the next bits until few entries are left,
// which are sorted. The sums are of the influences in other orders (each
// bucket's in double, at most n u of the total off with u = DBL_EPSILON / 2,
// the buckets' sums and the rest in long double); they and t(j), itself
// within n u of the total of the exact sum, differ by less than 2 n u of
// the total, far less than `margin`, so when both totals around k lie more
// than `margin` from keep, t(j) falls on the same sides of keep and k is
// the walk's. Otherwise the caller sorts. The k
// largest end in the first k places of entries.
int CountKeptBySelection(std::vector<InfluenceEntry>* entries, double keep, double total)
{
  const int n = static_cast<int>(entries->size());
  if (!(keep > 0.0))
    return 0;
  auto first = entries->begin();
  // Entries [0, low) are the low largest, summing to `above`; k lies in
  // (low, high].
  int low = 0, high = n;
  long double above = 0.0L;
  const int Buckets = 1 << 12;
  std::vector<int> counts(Buckets);
  std::vector<double> sums(Buckets);
  auto keyOf = [](const InfluenceEntry& e, int shift) {
    std::uint64_t bits;
    std::memcpy(&bits, &e.Influence, sizeof bits);
    return static_cast<int>((bits >> shift) & (Buckets - 1));
  };
  // The first twelve bits below the sign: the exponent and a bit more.
  for (int shift = 51; high - low > 32 && shift >= 0; shift -= 12)
  {
    std::fill(counts.begin(), counts.end(), 0);
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int i = low; i < high; i++)
    {
      const int key = keyOf(first[i], shift);
      counts[key]++;
      sums[key] += first[i].Influence;
    }
    long double sum = above;
    int bucket = Buckets - 1;
    for (; bucket >= 0; bucket--)
    {
      if (counts[bucket] == 0)
        continue;
      if (sum + sums[bucket] >= keep)
        break;
      sum += sums[bucket];
    }
    if (bucket < 0)
      return -1; // these sums and those of the level above disagree
    auto middle = std::partition(first + low, first + high, [&](const InfluenceEntry& e) {
      return keyOf(e, shift) > bucket;
    });
    const int larger = static_cast<int>(middle - first);
    std::partition(middle, first + high,
                   [&](const InfluenceEntry& e) { return keyOf(e, shift) == bucket; });
    low = larger;
    high = larger + counts[bucket];
    above = sum;
  }
  std::sort(first + low, first + high, InfluenceAhead);
  int k = low;
  long double before = above; // the sum of the k largest
  while (k < high && before < keep)
    before += (*entries)[k++].Influence;
  // The walk keeps k rows when t(k - 1) < keep (always so for k <= 1) and,
  // for k < n, t(k) >= keep.
  const long double last = before; // the sum of the k largest
  if (k > 0)
    before -= (*entries)[k - 1].Influence;
  const long double margin = 4.0L * (n + 2) * DBL_EPSILON * total;
  if (k > 1 && !(before + margin < keep))
    return -1;
  if (k < n && !(last - margin > keep))
    return -1;
  return k;
}

// The rows kept by influence trimming, by selection when `quick` is set
// and the influences allow it, else by the heap sort of every row.
int TrimRows(ProjectClass* project, const BitSet& rows, const double* residuals,
             const double* weights, BitSet* out, double a, bool quick, LoopTeam* team)
{
  std::vector<InfluenceEntry> entries;
  double total = 0.0;
  bool plain = true;
  ListInfluences(rows, residuals, weights, a, &entries, &total, &plain, team);
  const double keep = (1.0 - project->BoostInfluenceTrimming) * total;
  quick = quick && plain;
  const int kept = quick ? CountKeptBySelection(&entries, keep, total) : -1;
  if (kept < 0)
    return KeepSortedPrefix(project, &entries, keep, out, quick);
  // The selection left the kept rows first.
  out->Resize(project->RowCount);
  out->ClearAll();
  for (int i = 0; i < kept; i++)
    out->SetBitGrowing(entries[i].Row, 0);
  return kept;
}

} // namespace

int TrimByInfluence(ProjectClass* project, const BitSet& rows, const double* residuals,
                    const double* weights, BitSet* out, double a, LoopTeam* team)
{
  return TrimRows(project, rows, residuals, weights, out, a, !BoostReferencePaths,
                  BoostReferencePaths ? nullptr : team);
}

int TrimByInfluenceSorted(ProjectClass* project, const BitSet& rows, const double* residuals,
                          const double* weights, BitSet* out, double a)
{
  return TrimRows(project, rows, residuals, weights, out, a, false, nullptr);
}
