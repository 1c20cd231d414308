// Influence trimming: the rows of a tree whose influences (|r| (a - |r|)
// times the weight), taken largest first, make up all but the trimmed share
// of the total.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The running total of a list's influences made block by block in block
// order while the blocks are listed on a team's threads: whoever lists a
// block adds it and the listed blocks after it, unless another thread is
// adding, which then takes it too. No thread waits for another, so a
// thread that another job has pushed off its processor holds up no other
// block, only the additions of the blocks after its own.
class BlockOrderTotal
{
public:
  BlockOrderTotal(const InfluenceEntry* list, const int* start, int blocks, double total)
      : list(list), start(start), listed(blocks), sum(total)
  {
    for (std::atomic<bool>& flag : listed)
      flag.store(false, std::memory_order_relaxed);
  }

  // Called once a block's entries are listed.
  void Listed(int block)
  {
    listed[block].store(true, std::memory_order_seq_cst);
    for (;;)
    {
      if (adding.exchange(true, std::memory_order_seq_cst))
        return; // the adding thread looks again once it stops
      AddListed();
      adding.store(false, std::memory_order_seq_cst);
      // A block listed after the last look but before the store above
      // found the adding thread still at work.
      const int first = next.load(std::memory_order_seq_cst);
      if (!(first < static_cast<int>(listed.size()) && listed[first].load(std::memory_order_seq_cst)))
        return;
    }
  }

  // The total once every block is listed and the loop has ended.
  double Total()
  {
    AddListed();
    return sum;
  }

private:
  // Adds the listed blocks from `next` on, in order, each in row order.
  void AddListed()
  {
    int block = next.load(std::memory_order_relaxed);
    while (block < static_cast<int>(listed.size()) && listed[block].load(std::memory_order_seq_cst))
    {
      double running = sum;
      for (const InfluenceEntry* e = list + start[block]; e != list + start[block + 1]; e++)
        running += e->Influence;
      sum = running;
      next.store(++block, std::memory_order_seq_cst);
    }
  }

  const InfluenceEntry* list;
  const int* start;
  std::vector<std::atomic<bool>> listed; // per block, its entries listed
  std::atomic<bool> adding{false};       // a thread is adding blocks
  std::atomic<int> next{0};              // the next block to add (set by the adding thread)
  double sum;                            // the total of the blocks before `next`
};

// Lists the influence of every row with their total in row order; *plain
// is cleared when an influence is not a finite number >= 0 (then only the
// heap sort fixes the order). With a team the influences are listed on its
// threads, each block of rows in its own places of the list, and the
// blocks are added to the running total in block order as they are listed
// (BlockOrderTotal): the row-order sum, made mostly where a block's
// influences are still in a cache. Memory running out ends the step as any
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
    BlockOrderTotal sum(list, start.data(), blocks, *total);
    team->Run(blocks, [&](int block, int) {
      InfluenceEntry* to = list + start[block];
      bool fine = true;
      rows.ForEachSetBit(block * InfluenceBlockRows,
                         std::min(end, (block + 1) * InfluenceBlockRows), [&](int row) {
                           const double influence = RowInfluence(residuals, weights, a, row);
                           *to++ = {influence, row};
                           fine = fine && influence >= 0.0 && std::isfinite(influence);
                         });
      blockPlain[block] = fine ? 1 : 0;
      sum.Listed(block);
    });
    *total = sum.Total();
    for (int block = 0; block < blocks; block++)
      if (!blockPlain[block])
        *plain = false;
  }
  else
  {
    // The sum and the check kept apart from the list while it grows (the
    // list's writes would otherwise make them go through memory each row).
    entries->resize(static_cast<size_t>(n));
    InfluenceEntry* to = entries->data();
    double sum = *total;
    bool fine = true;
    rows.ForEachSetBit(0, end, [&](int row) {
      const double influence = RowInfluence(residuals, weights, a, row);
      *to++ = {influence, row};
      sum += influence;
      fine = fine && influence >= 0.0 && std::isfinite(influence);
    });
    *total = sum;
    if (!fine)
      *plain = false;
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

// Bits of the influences that one level of the selection buckets by, and
// the lowest of the first level's: the twelve bits below the sign (the
// exponent and the highest bit of the fraction).
const int LevelBits = 12;
const int FirstLevelShift = 63 - LevelBits;
// Buckets of one level of the selection.
const int Buckets = 1 << LevelBits;

// Entries in one item of the team's loops of the selection.
const int SelectBlockEntries = 8192;

// The bucket of an entry's influence at the level of the bits from `shift`
// up (for numbers >= 0 the order of the bit patterns is that of the
// values).
inline int BucketOf(const InfluenceEntry& e, int shift)
{
  std::uint64_t bits;
  std::memcpy(&bits, &e.Influence, sizeof bits);
  return static_cast<int>((bits >> shift) & (Buckets - 1));
}

// The entries [first, last) counted and their influences added up by
// bucket, in their order, into counts and sums (cleared first).
void CountBuckets(const InfluenceEntry* first, const InfluenceEntry* last, int shift, int* counts,
                  double* sums)
{
  std::fill(counts, counts + Buckets, 0);
  std::fill(sums, sums + Buckets, 0.0);
  for (const InfluenceEntry* e = first; e != last; e++)
  {
    const int key = BucketOf(*e, shift);
    counts[key]++;
    sums[key] += e->Influence;
  }
}

// The bucket where the sum of the buckets' influences from the largest
// down, added to `above`, reaches keep (*sum: `above` plus the buckets
// above it); -1 when none does.
int CutBucket(const int* counts, const double* sums, long double above, double keep,
              long double* sum)
{
  *sum = above;
  for (int bucket = Buckets - 1; bucket >= 0; bucket--)
  {
    if (counts[bucket] == 0)
      continue;
    if (*sum + sums[bucket] >= keep)
      return bucket;
    *sum += sums[bucket];
  }
  return -1;
}

// The number of rows the sorted walk of KeepSortedPrefix keeps, found
// without a sort of every row; -1 when it cannot be told for sure.
//
// The walk keeps k rows: the first k with t(k - 1) < keep <= t(k), t(j)
// being the running total of the j largest influences summed largest first
// in doubles (k = n when t(n) < keep). Rounded totals of non-negative
// terms rise with j, so the totals in between decide nothing. The entries
// are bucketed by the high bits of their influences, twelve bits at a time:
// the buckets above the one where the sum of the influences from the
// largest down reaches keep are kept whole, those below left out, and the
// one bucket is bucketed again by the next bits until few entries are left,
// which are sorted. The sums are of the influences in other orders (each
// bucket's in double, in any order at most n u of the total off with
// u = DBL_EPSILON / 2, the buckets' sums and the rest in long double); they
// and t(j), itself within n u of the total of the exact sum, differ by less
// than 2 n u of the total, far less than `margin`, so when both totals
// around k lie more than `margin` from keep, t(j) falls on the same sides
// of keep and k is the walk's. Otherwise the caller sorts.
//
// This finishes the selection within `part`, the entries of the bucket left
// by the levels above the bits from `shift` (all n entries at the first
// level): `base` entries are larger, summing to `above`. The largest of
// `part` end first in it, in order up to the k-th largest of all, which
// goes to *lastKept (when k > 0).
int SelectWithin(std::vector<InfluenceEntry>* part, int shift, int base, long double above,
                 double keep, double total, int n, InfluenceEntry* lastKept)
{
  auto first = part->begin();
  // Entries [0, low) of part are the largest, summing with the base ones
  // to `above`; k - base lies in (low, high].
  int low = 0, high = static_cast<int>(part->size());
  std::vector<int> counts(Buckets);
  std::vector<double> sums(Buckets);
  for (; high - low > 32 && shift >= 0; shift -= LevelBits)
  {
    CountBuckets(&*first + low, &*first + high, shift, counts.data(), sums.data());
    long double sum;
    const int bucket = CutBucket(counts.data(), sums.data(), above, keep, &sum);
    if (bucket < 0)
      return -1; // these sums and those of the level above disagree
    auto middle = std::partition(first + low, first + high, [&](const InfluenceEntry& e) {
      return BucketOf(e, shift) > bucket;
    });
    const int larger = static_cast<int>(middle - first);
    std::partition(middle, first + high,
                   [&](const InfluenceEntry& e) { return BucketOf(e, shift) == bucket; });
    low = larger;
    high = larger + counts[bucket];
    above = sum;
  }
  std::sort(first + low, first + high, InfluenceAhead);
  int k = low;
  long double before = above; // the sum of the k largest
  while (k < high && before < keep)
    before += first[k++].Influence;
  // The k-th largest is known only within the sorted entries.
  if (k == low && (k > 0 || base > 0))
    return -1;
  if (k > 0)
    *lastKept = first[k - 1];
  k += base;
  // The walk keeps k rows when t(k - 1) < keep (always so for k <= 1) and,
  // for k < n, t(k) >= keep.
  const long double last = before; // the sum of the k largest
  if (k > base)
    before -= lastKept->Influence;
  const long double margin = 4.0L * (n + 2) * DBL_EPSILON * total;
  if (k > 1 && !(before + margin < keep))
    return -1;
  if (k < n && !(last - margin > keep))
    return -1;
  return k;
}

// The first level of the selection on the team: the bucket counts and sums
// of blocks of entries on its threads (a bucket's sum is then added up block
// by block, another order of the same influences), and the entries of the
// cut bucket gathered into *part; *base entries lie in buckets above it,
// summing to *above. False when no bucket reaches keep.
bool FirstLevelOnTeam(const std::vector<InfluenceEntry>& entries, double keep, LoopTeam* team,
                      std::vector<InfluenceEntry>* part, int* base, long double* above)
{
  const int n = static_cast<int>(entries.size());
  const int blocks = (n + SelectBlockEntries - 1) / SelectBlockEntries;
  const int shift = FirstLevelShift;
  // Each block clears its own counts and sums, on its own thread.
  std::unique_ptr<int[]> counts(new int[(size_t)blocks * Buckets]);
  std::unique_ptr<double[]> sums(new double[(size_t)blocks * Buckets]);
  team->Run(blocks, [&](int block, int) {
    int* count = &counts[(size_t)block * Buckets];
    double* sum = &sums[(size_t)block * Buckets];
    const int last = std::min(n, (block + 1) * SelectBlockEntries);
    CountBuckets(entries.data() + block * SelectBlockEntries, entries.data() + last, shift, count,
                 sum);
  });
  std::vector<int> allCounts(Buckets, 0);
  std::vector<double> allSums(Buckets, 0.0);
  for (int block = 0; block < blocks; block++)
    for (int key = 0; key < Buckets; key++)
    {
      allCounts[key] += counts[(size_t)block * Buckets + key];
      allSums[key] += sums[(size_t)block * Buckets + key];
    }
  const int bucket = CutBucket(allCounts.data(), allSums.data(), 0.0L, keep, above);
  if (bucket < 0)
    return false;
  *base = 0;
  for (int key = bucket + 1; key < Buckets; key++)
    *base += allCounts[key];
  std::vector<int> at(blocks + 1, 0);
  for (int block = 0; block < blocks; block++)
    at[block + 1] = at[block] + counts[(size_t)block * Buckets + bucket];
  part->resize(static_cast<size_t>(at[blocks]));
  team->Run(blocks, [&](int block, int) {
    InfluenceEntry* to = part->data() + at[block];
    const int last = std::min(n, (block + 1) * SelectBlockEntries);
    for (int i = block * SelectBlockEntries; i < last; i++)
      if (BucketOf(entries[i], shift) == bucket)
        *to++ = entries[i];
  });
  return true;
}

// Sets the rows of the entries (listed in row order) at or ahead of
// `lastKept` in the order of the walk, on the team, each item a stretch of
// entries whose rows fill whole bytes of the set; returns their number.
int SetRowsAhead(const std::vector<InfluenceEntry>& entries, const InfluenceEntry& lastKept,
                 int rowCount, LoopTeam* team, BitSet* out)
{
  const int n = static_cast<int>(entries.size());
  std::vector<int> start;
  for (int i = 0; i < n; i += SelectBlockEntries)
  {
    int at = i;
    while (at > 0 && at < n && entries[at].Row >> 3 == entries[at - 1].Row >> 3)
      at++;
    if (start.empty() || at > start.back())
      start.push_back(at);
  }
  if (start.empty() || start.back() < n)
    start.push_back(n);
  const int stretches = static_cast<int>(start.size()) - 1;
  std::vector<int> set(stretches > 0 ? stretches : 1, 0);
  out->Resize(rowCount);
  out->ClearAll();
  team->Run(stretches, [&](int stretch, int) {
    int count = 0;
    for (int i = start[stretch]; i < start[stretch + 1]; i++)
      if (!InfluenceAhead(lastKept, entries[i]))
      {
        out->SetBitGrowing(entries[i].Row, 0);
        count++;
      }
    set[stretch] = count;
  });
  int total = 0;
  for (int count : set)
    total += count;
  return total;
}

// The rows kept by influence trimming, by selection when `quick` is set
// and the influences allow it (its first level and the kept rows on the
// team when there is one and the rows are many), else by the heap sort of
// every row.
int TrimRows(ProjectClass* project, const BitSet& rows, const double* residuals,
             const double* weights, BitSet* out, double a, bool quick, LoopTeam* team)
{
  std::vector<InfluenceEntry> entries;
  double total = 0.0;
  bool plain = true;
  ListInfluences(rows, residuals, weights, a, &entries, &total, &plain, team);
  const double keep = (1.0 - project->BoostInfluenceTrimming) * total;
  const int n = static_cast<int>(entries.size());
  quick = quick && plain;
  if (quick && !(keep > 0.0))
  {
    out->Resize(project->RowCount);
    out->ClearAll();
    return 0;
  }
  InfluenceEntry lastKept(0.0, -1);
  if (quick && team && team->Helpers() > 0 && n >= 2 * SelectBlockEntries)
  {
    std::vector<InfluenceEntry> part;
    int base = 0;
    long double above = 0.0L;
    const int kept = FirstLevelOnTeam(entries, keep, team, &part, &base, &above)
                         ? SelectWithin(&part, FirstLevelShift - LevelBits, base, above, keep,
                                        total, n, &lastKept)
                         : -1;
    if (kept > 0 && SetRowsAhead(entries, lastKept, project->RowCount, team, out) == kept)
      return kept;
  }
  else
  {
    const int kept =
        quick ? SelectWithin(&entries, FirstLevelShift, 0, 0.0L, keep, total, n, &lastKept) : -1;
    if (kept >= 0)
    {
      // The selection left the kept rows first.
      out->Resize(project->RowCount);
      out->ClearAll();
      for (int i = 0; i < kept; i++)
        out->SetBitGrowing(entries[i].Row, 0);
      return kept;
    }
  }
  return KeepSortedPrefix(project, &entries, keep, out, quick);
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
