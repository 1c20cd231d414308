// Operations of the result tables.
#include "project/ResultTables.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "project/OwnedObjects.h"

namespace
{

// The matrix has no destructor, so its cells must be freed before the object that points to them
// is deleted.
void ReleaseConfusionMatrix(void* object)
{
  ConfusionMatrix* matrix = static_cast<ConfusionMatrix*>(object);
  matrix->Free();
  delete matrix;
}

// Constructing the static object below does the registration during program start-up; no explicit
// call is needed.
struct ReleaseRegistration
{
  ReleaseRegistration() { SetOwnedObjectRelease(OWNED_CONFUSION_MATRIX, ReleaseConfusionMatrix); }
} RegisterConfusionMatrixRelease;

// A heap copy of count records of T, or null (also for count 0).
template <class T> T* CopyRecords(const T* source, int count)
{
  if (!source || count <= 0)
    return nullptr;
  T* copy = static_cast<T*>(malloc(sizeof(T) * count));
  if (copy)
    memcpy(copy, source, sizeof(T) * count);
  return copy;
}

} // namespace

ConfusionMatrix* NewConfusionMatrix(int tallyCount)
{
  // The class has no constructor, so the fields hold no usable values until Init has run.
  ConfusionMatrix* matrix = new (std::nothrow) ConfusionMatrix;
  if (matrix)
    matrix->Init(tallyCount);
  return matrix;
}

void ConfusionMatrix::Init(int count)
{
  size = 0;
  tallyCount = count;
  totalWeight = 0;
  cells = nullptr;
}

// Frees the old cells first, so the matrix must have been through Init. The size stays 0 until the
// new cells exist, which keeps a failed matrix consistent for AddWeight and Clear. A request for 0
// categories succeeds with an empty matrix.
bool ConfusionMatrix::Resize(int n, int count)
{
  free(cells);
  cells = nullptr;
  size = 0;
  tallyCount = count;
  totalWeight = 0;
  if (n <= 0)
    return true;
  cells = static_cast<double*>(calloc(static_cast<size_t>(n) * n, sizeof(double)));
  if (!cells)
    return false;
  size = n;
  return true;
}

void ConfusionMatrix::Clear(int count)
{
  if (cells)
    memset(cells, 0, sizeof(double) * size * size);
  totalWeight = 0;
  tallyCount = count;
}

void ConfusionMatrix::Normalize()
{
  // With 4 passes, a total of 200 becomes 50 and a cell of 12 becomes 3. The count is then set to
  // 1, so a second call changes nothing.
  if (tallyCount <= 1)
    return;
  totalWeight /= tallyCount;
  for (int i = 0; cells && i < size * size; i++)
    cells[i] /= tallyCount;
  tallyCount = 1;
}

void ConfusionMatrix::Free()
{
  free(cells);
  cells = nullptr;
  size = 0;
}

void ConfusionMatrix::AddWeight(int actual, int predicted, double weight)
{
  // A row without a category on either side (index -1) is not tallied.
  if (!cells || actual < 0 || actual >= size || predicted < 0 || predicted >= size)
    return;
  // With 3 categories, actual 1 and predicted 2 address element 1 + 2 * 3 = 7.
  Cell(actual, predicted) += weight;
  totalWeight += weight;
}

bool CalibrationTable::Build(int binsWanted, int categories)
{
  binCount = 0;
  categoryCount = categories;
  totalWeight = 0;
  bins = nullptr;
  if (binsWanted <= 0 || categories <= 0)
    return false;
  // The row pointers start as null, so when a later row cannot be allocated, Free can walk all the
  // bins and release just those that were made.
  bins = static_cast<CalibrationCell**>(calloc(binsWanted, sizeof(CalibrationCell*)));
  if (!bins)
    return false;
  binCount = binsWanted;
  double n = binsWanted;
  for (int b = 0; b < binsWanted; b++)
  {
    bins[b] = static_cast<CalibrationCell*>(calloc(categories, sizeof(CalibrationCell)));
    if (!bins[b])
    {
      Free();
      categoryCount = categories;
      return false;
    }
    // b / n, so that a probability of exactly b / n finds its bin edge.
    double low = b / n;
    // The same quotient gives this bin's high end and the next bin's low end, so no gap opens
    // between them. With 10 bins, bin 3 runs from 0.3 to 0.4.
    double high = b == binsWanted - 1 ? 1.0 : (b + 1) / n;
    for (int c = 0; c < categories; c++)
    {
      bins[b][c].low = low;
      bins[b][c].high = high;
    }
  }
  return true;
}

// Each category's probability lands in a bin of that category, while the total weight grows once
// per row. With 10 bins a probability of 0.3 goes to bin 3, not bin 2, because the search runs
// downwards and stops at the first match. A value outside 0 to 1 enters no bin.
void CalibrationTable::AddRow(int actualCategory, const double* probabilities, double weight)
{
  totalWeight += weight;
  for (int c = 0; c < categoryCount; c++)
  {
    double p = probabilities[c];
    // The highest bin whose closed range holds p: an edge belongs to the
    // bin above it.
    for (int b = binCount - 1; b >= 0; b--)
    {
      CalibrationCell& cell = bins[b][c];
      if (p >= cell.low && p <= cell.high)
      {
        cell.weight += weight;
        cell.probabilitySum += weight * p;
        if (c == actualCategory)
          cell.hitWeight += weight;
        break;
      }
    }
  }
}

// Works in place, so it belongs after the last AddRow and must run once only. A cell with weight
// 4, probability sum 1.2 and hit weight 2 becomes mean 0.3 and share 0.5, for which BinCorrection
// returns 0.2.
void CalibrationTable::Average()
{
  for (int b = 0; b < binCount; b++)
    for (int c = 0; c < categoryCount; c++)
    {
      CalibrationCell& cell = bins[b][c];
      if (cell.weight > 0)
      {
        cell.probabilitySum /= cell.weight;
        cell.hitWeight /= cell.weight;
      }
    }
}

double CalibrationTable::BinCorrection(int bin) const
{
  if (bin < 0 || bin >= binCount || categoryCount <= 0)
    return 0;
  return bins[bin][0].hitWeight - bins[bin][0].probabilitySum;
}

void CalibrationTable::Free()
{
  for (int b = 0; bins && b < binCount; b++)
    free(bins[b]);
  free(bins);
  bins = nullptr;
  binCount = 0;
}

void ThresholdTable::Init()
{
  rowCount = 0;
  rows = nullptr;
  category = 0;
  positiveWeight = 0;
  negativeWeight = 0;
  areaUnderRoc = 0;
}

bool ThresholdTable::Assign(const ThresholdTable& source)
{
  if (&source == this)
    return true;
  free(rows);
  *this = source;
  // The assignment above also copied the source's row pointer; it is replaced here, or both tables
  // would free the same array.
  rows = CopyRecords(source.rows, source.rowCount);
  if (!rows)
    rowCount = 0;
  // CopyRecords returns null both for an empty source and for lack of memory; the source's count
  // tells the two apart.
  return rows || source.rowCount <= 0;
}

void ThresholdTable::Free()
{
  free(rows);
  rows = nullptr;
  rowCount = 0;
}

void LiftGainTable::Init()
{
  binCount = 0;
  rows = nullptr;
  category = 0;
  averageGain = 0;
  targetProportion = 0;
}

bool LiftGainTable::Assign(const LiftGainTable& source)
{
  if (&source == this)
    return true;
  free(rows);
  *this = source;
  // As in ThresholdTable, the borrowed pointer gives way to an own copy. The node pointers inside
  // the rows are still shared with the source.
  rows = CopyRecords(source.rows, source.binCount);
  if (!rows)
    binCount = 0;
  return rows || source.binCount <= 0;
}

void LiftGainTable::Free()
{
  free(rows);
  rows = nullptr;
  binCount = 0;
}

// Compares instead of subtracting, since a difference such as 0.3 would become 0 as an int.
int CompareThresholdRows(const void* a, const void* b, void*, void*)
{
  double ta = static_cast<const ThresholdRow*>(a)->threshold;
  double tb = static_cast<const ThresholdRow*>(b)->threshold;
  if (ta > tb)
    return -1;
  if (ta < tb)
    return 1;
  return 0;
}
