// Surrogate predictor variables: for each predictor that is continuous or has
// exactly two categories, low-degree polynomials of it on every other
// predictor, fitted over the training rows, the best of them kept by their
// association. A model whose missing-value method is surrogate variables
// takes a missing predictor value from the first surrogate the row has.
//
// The predictors are fitted one after the other, or, with more than 10 of
// them and at least two threads allowed, by a pool of workers that each claim
// whole predictors.
#include "models/common/SurrogateVariables.h"
#include "foundation/NamedLock.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/Distributions.h"
#include "foundation/HeapSort.h"
#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/TextFunctions.h"
#include "foundation/ThreadPool.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{
// Guards columns claimed by surrogate threads.
NamedLock SurrogateLock;
} // namespace

namespace
{

// The rows of one predictor pair where the predictor, the surrogate (or its
// category indicator) and a positive row weight are all present.
struct PairSample
{
  std::vector<double> x; // surrogate value, or its category indicator
  std::vector<double> y; // predictor value
  std::vector<double> w; // row weight
  double totalWeight = 0.0; // sum of w
  int candidateRows = 0;    // rows the fit may use at most (the 10% rule)
};

bool IsTwoCategory(const VarClass* variable)
{
  return variable->IsCategorical && variable->CategoryCount == 2;
}

// A predictor with more than two categories receives no surrogates itself, though it can still
// serve as a surrogate for others.
bool IsEligiblePredictor(const VarClass* variable)
{
  return variable->Role == ROLE_PREDICTOR && (!variable->IsCategorical || IsTwoCategory(variable));
}

// Next row of the set, or of every data row when there is no set.
int NextRow(const ProjectClass* project, const BitSet* rows, int row)
{
  // Both branches follow the same convention: start with -1, get -1 at the end. Callers can
  // therefore use one loop for either case.
  if (rows)
    return rows->NextSetBit(row);
  return row + 1 < project->RowCount ? row + 1 : -1;
}

// Appends to x, y and w together, so index i means the same row in all three.
void GatherPairSample(ProjectClass* project, VarClass* predictor, VarClass* surrogate,
                      int category, const BitSet* rows, PairSample* sample)
{
  const double missing = project->MissingValueCode;
  for (int row = NextRow(project, rows, -1); row >= 0; row = NextRow(project, rows, row))
  {
    // Counted before any test, so the 10% rule compares the usable rows with all rows offered and
    // not just with those that have values.
    sample->candidateRows++;
    double y = project->GetDataValue(row, predictor->Column);
    if (y == missing)
      continue;
    double x = project->GetDataValue(row, surrogate->Column);
    if (x == missing)
      continue;
    double weight = project->GetCategoryRowWeight(row);
    // Written as a negated comparison so that a NaN weight is dropped as well as zero and negative
    // ones.
    if (weight == missing || !(weight > 0.0))
      continue;
    // A categorical surrogate enters the fit as 1 for the given category and 0 for any other.
    // EntryArgument must code values the same way, or the coefficients would be applied to the
    // wrong input.
    if (surrogate->IsCategorical)
      x = static_cast<int>(x) == category ? 1.0 : 0.0;
    sample->x.push_back(x);
    sample->y.push_back(y);
    sample->w.push_back(weight);
    sample->totalWeight += weight;
  }
}

// f(x) = c0 + c1 x + ... + cd x^d.
double EvaluatePolynomial(const double* coefficients, int degree, double x)
{
  // Horner's scheme from the highest power down. With coefficients 1, 2, 3 and x = 2 it goes 3,
  // then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17.
  double result = coefficients[degree];
  for (int k = degree - 1; k >= 0; k--)
    result = result * x + coefficients[k];
  return result;
}

// A new entry for predictor on surrogate, with the surrogate's names filled.
SurrogateEntry* NewEntry(VarClass* predictor, VarClass* surrogate, int category)
{
  // The caller owns the entry and must either link it into a variable's list or delete it. Degree,
  // association and coefficients still hold their initial values here and are filled in by the
  // fit.
  SurrogateEntry* entry = new SurrogateEntry;
  InitSurrogateEntry(entry);
  CopyStringBounded(entry->PredictorName, predictor->Name, sizeof entry->PredictorName);
  CopyStringBounded(entry->SurrogateName, surrogate->Name, sizeof entry->SurrogateName);
  entry->Surrogate = surrogate;
  entry->Column = surrogate->Column;
  if (surrogate->IsCategorical)
  {
    entry->CategoryIndex = category;
    surrogate->GetCategoryText(category, entry->CategoryText, 151, false, false);
  }
  return entry;
}

// x of one entry for a surrogate value that is present.
double EntryArgument(const SurrogateEntry* entry, double value)
{
  if (entry->Surrogate && entry->Surrogate->IsCategorical)
    return static_cast<int>(value) == entry->CategoryIndex ? 1.0 : 0.0;
  return value;
}

// For a categorical predictor the polynomial's value is cut at 0.5 into category 0 or 1, the same
// rule by which the fit counted its correct rows.
double EntryPrediction(const SurrogateEntry* entry, const VarClass* predictor, double value)
{
  double f = EvaluatePolynomial(entry->Coefficients, entry->Degree, EntryArgument(entry, value));
  if (predictor->IsCategorical)
    return f >= 0.5 ? 1.0 : 0.0;
  return f;
}

// Keeps the better of the kept entry and a new one: a new entry replaces
// the kept one only with a larger association by more than `margin`.
SurrogateEntry* KeepBetter(SurrogateEntry* kept, SurrogateEntry* found, double margin)
{
  // Takes over both entries: one is returned and the other deleted, so callers must use only the
  // result. Either may be null, and two nulls give null.
  if (!found)
    return kept;
  if (!kept)
    return found;
  // On a tie the kept entry stays, so the candidate tried first wins: the lower degree or the
  // lower category.
  if (found->Association > kept->Association + margin)
  {
    delete kept;
    return found;
  }
  delete found;
  return kept;
}

// Orders the entries by descending association, so the strongest surrogate comes first.
int CompareEntriesByAssociation(const void* a, const void* b, void* context, void* user)
{
  double first = static_cast<const SurrogateEntry*>(a)->Association;
  double second = static_cast<const SurrogateEntry*>(b)->Association;
  if (first > second)
    return -1;
  if (first < second)
    return 1;
  return 0;
}

// Shared record of the surrogate workers.
struct SurrogateJob
{
  ProjectClass* Project;   // the project (borrowed)
  const BitSet* Rows;      // rows the fits use, or null for all (borrowed)
  int Eligible;            // predictors that receive surrogates
  // While the workers run, this set is read and changed only under SurrogateLock.
  BitSet* Columns;         // data columns not yet claimed (borrowed)
  int PredictorCount;      // room of each worker's scratch list
  int Done;                // predictors finished
  int Reported;            // predictors the status line shows (waiting thread only)
};

// Claims one column at a time until none is left or a stop is requested. A stop is noticed only
// between predictors, so a predictor once claimed is finished.
int SurrogateWorker(void* data, int index)
{
  SurrogateJob* job = static_cast<SurrogateJob*>(data);
  ProjectClass* project = job->Project;
  // Each worker has its own list, since ComputeVariableSurrogates uses it as working space. At
  // most one entry per other predictor is stored there, so the predictor count is room enough.
  std::vector<SurrogateEntry*> scratch(job->PredictorCount + 1, nullptr);
  for (;;)
  {
    if (project->Status && project->Status->IsStopped())
      return 0;
    SurrogateLock.Enter("Surrogate1");
    // Finding the column and clearing its bit must happen under one hold of the lock; otherwise
    // two workers could claim the same predictor and both rebuild its list.
    int column = job->Columns->NextSetBit(-1);
    if (column < 0)
    {
      SurrogateLock.Leave();
      return 0;
    }
    job->Columns->ClearRange(column, column);
    // Released before the fits, which take the time, so that the workers can compute in parallel.
    SurrogateLock.Leave();

    VarClass* variable = project->FindVariableByColumn(column);
    if (variable)
    {
      // The old list has to go first, because ComputeVariableSurrogates overwrites the list head
      // without freeing what it pointed to.
      variable->FreeSurrogates();
      project->ComputeVariableSurrogates(variable, scratch.data(), job->Rows);
    }

    SurrogateLock.Enter("Surrogate2");
    job->Done++;
    SurrogateLock.Leave();
  }
}

// Shows the share of predictors finished; runs on the thread that waits for
// the workers.
void ReportSurrogateProgress(void* data)
{
  SurrogateJob* job = static_cast<SurrogateJob*>(data);
  // The lock is held just long enough to copy the counter, so setting the text does not hold up
  // the workers.
  SurrogateLock.Enter("Surrogate3");
  const int done = job->Done;
  SurrogateLock.Leave();
  // Without progress since the last call the status text is left alone. This also keeps the
  // division by Eligible from running before a predictor is finished.
  if (done <= job->Reported)
    return;
  job->Reported = done;
  job->Project->SetActivityText("Computing surrogate predictor variables (%d%%)",
                                static_cast<int>(done * 100.0 / job->Eligible + 0.5));
}

} // namespace

// Gives each field a neutral value. A Column of -1 means no data column, and
// ComputeSurrogateValueFromRow skips such an entry.
void InitSurrogateEntry(SurrogateEntry* entry)
{
  entry->Next = nullptr;
  entry->PredictorName[0] = '\0';
  entry->SurrogateName[0] = '\0';
  entry->Surrogate = nullptr;
  entry->CategoryIndex = 1;
  entry->CategoryText[0] = '\0';
  entry->Column = -1;
  entry->Spare = -1;
  entry->Degree = 1;
  entry->Association = 0.0;
  for (double& coefficient : entry->Coefficients)
    coefficient = 0.0;
}

// Fits the polynomial by least squares without weights, then judges it with the row weights.
// Returns null when there are too few rows, when the matrix work fails or when the fit misses one
// of the tests at the end; otherwise the caller owns the new entry.
SurrogateEntry* ProjectClass::FitPolynomialSurrogate(VarClass* predictor, VarClass* surrogate,
                                                     int degree, bool twoCategoryPredictor,
                                                     int category, const BitSet* rows)
{
  PairSample sample;
  GatherPairSample(this, predictor, surrogate, category, rows, &sample);
  const int n = static_cast<int>(sample.y.size());
  const int terms = degree + 1;
  // With 200 candidate rows at least 20 must be usable. There must also be more rows than terms,
  // so that at least one degree of freedom is left for the error. Degree 7 is the limit because
  // the coefficient array holds 8 values.
  if (n == 0 || n < 0.1 * sample.candidateRows || n <= terms || degree < 1 || degree > 7)
    return nullptr;

  double coefficients[8] = {0.0};
  double pValue = 0.0;
  // Surrogates are computed on worker threads (foundation/MatrixHelpers.h).
  NewmatSection section;
  try
  {
    // Each row holds the powers of x from 0 up, so x = 3 at degree 2 gives 1, 3, 9. The matrix
    // library counts from 1, hence the + 1 on the indices.
    NEWMAT::Matrix x(n, terms);
    NEWMAT::ColumnVector y(n);
    for (int i = 0; i < n; i++)
    {
      double power = 1.0;
      for (int k = 0; k < terms; k++)
      {
        x(i + 1, k + 1) = power;
        power *= sample.x[i];
      }
      y(i + 1) = sample.y[i];
    }
    NEWMAT::DiagonalMatrix d;
    NEWMAT::Matrix u;
    NEWMAT::Matrix v;
    ComputeSvd(x, d, u, v, true, true);
    // The solution divides by the singular values, so a zero one, which means linearly dependent
    // columns, ends the fit. The negated test catches NaN too.
    for (int k = 1; k <= terms; k++)
      if (!(d(k) > 0.0) || !std::isfinite(d(k)))
        return nullptr;
    // Solves the least squares problem from the decomposition x = u d v': b = v * (u'y / d). The
    // product u'y is kept because the residuals need it again.
    NEWMAT::ColumnVector uy = u.t() * y;
    NEWMAT::ColumnVector scaled(terms);
    for (int k = 1; k <= terms; k++)
      scaled(k) = uy(k) / d(k);
    NEWMAT::ColumnVector b = v * scaled;
    // u * uy is the projection of y onto the columns of x, that is, the fitted values, so no
    // second evaluation of the polynomial is needed.
    NEWMAT::ColumnVector residuals = y - u * uy;
    const double dof = n - degree - 1;
    const double s2 = residuals.SumSquare() / dof;
    if (!std::isfinite(s2))
      return nullptr;
    for (int k = 1; k <= terms; k++)
      coefficients[k - 1] = b(k);
    // Variance of the highest coefficient: s^2 times the diagonal of V D^-2 V'.
    double diagonal = 0.0;
    for (int j = 1; j <= terms; j++)
      diagonal += v(terms, j) * v(terms, j) / (d(j) * d(j));
    if (!std::isfinite(diagonal))
      return nullptr;
    const double se = std::sqrt(s2 * diagonal);
    // An exact fit has no standard error. pValue then keeps its starting 0 and passes the
    // significance test below.
    if (se > 0.0)
    {
      double t = se > 1e-20 ? b(terms) / se : 1e30;
      pValue = 2.0 * (1.0 - StudentTCdf(t, dof));
    }
  }
  catch (NEWMAT::BaseException&)
  {
    return nullptr;
  }

  // The fit against the weighted mean and against the default value.
  double association;
  bool beatsDefault;
  // For a continuous predictor the association is the weighted R^2: sums of 20 for the errors and
  // 80 around the mean give 1 - 20 / 80 = 0.75. A predictor without variation makes the sum around
  // the mean 0, and the result, not being finite, is rejected below.
  if (!twoCategoryPredictor)
  {
    double mean = 0.0;
    for (int i = 0; i < n; i++)
      mean += sample.w[i] * sample.y[i];
    mean /= sample.totalWeight;
    double sse = 0.0, sst = 0.0, ssd = 0.0;
    for (int i = 0; i < n; i++)
    {
      double f = EvaluatePolynomial(coefficients, degree, sample.x[i]);
      double y = sample.y[i];
      sse += sample.w[i] * (y - f) * (y - f);
      sst += sample.w[i] * (y - mean) * (y - mean);
      // The error made by filling in the default value everywhere. A surrogate is worth keeping
      // only if its own error is smaller.
      ssd += sample.w[i] * (y - predictor->DefaultValue) * (y - predictor->DefaultValue);
    }
    association = 1.0 - sse / sst;
    beatsDefault = sse < ssd;
  }
  else
  {
    double correct = 0.0, byDefault = 0.0;
    for (int i = 0; i < n; i++)
    {
      double f = EvaluatePolynomial(coefficients, degree, sample.x[i]);
      if (sample.y[i] == (f >= 0.5 ? 1.0 : 0.0))
        correct += sample.w[i];
      if (sample.y[i] == predictor->DefaultValue)
        byDefault += sample.w[i];
    }
    // Rescales the share of correct rows so that one half, no better than a coin toss, becomes 0
    // and all correct becomes 1. A share of 0.85 gives 0.7.
    association = (correct / sample.totalWeight - 0.5) * 2.0;
    beatsDefault = byDefault < correct;
  }
  // A highest coefficient near zero is refused because the curve is then practically one of lower
  // degree. The negated comparison also refuses a NaN pValue.
  if (!std::isfinite(association) || association < SurrogateMinAssociation || !beatsDefault ||
      std::fabs(coefficients[degree]) < 1e-10 || !(pValue <= 0.1))
    return nullptr;

  // The entry is created only after the last test, so none of the earlier returns has anything to
  // free.
  SurrogateEntry* entry = NewEntry(predictor, surrogate, category);
  entry->Degree = degree;
  entry->Association = association;
  for (int k = 0; k <= degree; k++)
    entry->Coefficients[k] = coefficients[k];
  return entry;
}

// Needs no regression: with both sides coded 0 and 1 it weighs how often predictor and indicator
// agree. The result is stored as a polynomial of degree 1, so that EntryPrediction treats it like
// any other entry.
SurrogateEntry* ProjectClass::FitCategorySurrogate(VarClass* predictor, VarClass* surrogate,
                                                   int category, const BitSet* rows)
{
  PairSample sample;
  GatherPairSample(this, predictor, surrogate, category, rows, &sample);
  const double total = sample.totalWeight;
  if (sample.y.empty() || total < 0.1 * sample.candidateRows)
    return nullptr;
  const double defaultValue = static_cast<int>(predictor->DefaultValue);
  double agree = 0.0, byDefault = 0.0;
  for (size_t i = 0; i < sample.y.size(); i++)
  {
    if (sample.y[i] == sample.x[i])
      agree += sample.w[i];
    if (sample.y[i] == defaultValue)
      byDefault += sample.w[i];
  }
  const double q = agree / total;
  // Agreement and disagreement are equally useful. Shares of 0.9 and 0.1 both give an association
  // of 0.8, the second with the direction reversed.
  const double association = 2.0 * std::fabs(q - 0.5);
  // The default is compared with the weight that is right in the chosen direction: agree as it
  // stands, or total - agree when the indicator is reversed.
  if (association < SurrogateMinAssociation || byDefault >= (q >= 0.5 ? agree : total - agree))
    return nullptr;
  SurrogateEntry* entry = NewEntry(predictor, surrogate, category);
  entry->Degree = 1;
  entry->Association = association;
  // Gives f = x when the two mostly agree and f = 1 - x when they mostly differ, so in the
  // reversed case an indicator of 1 predicts category 0.
  entry->Coefficients[0] = q >= 0.5 ? 0.0 : 1.0;
  entry->Coefficients[1] = q >= 0.5 ? 1.0 : -1.0;
  return entry;
}

// Tries the degrees from 1 upward for a continuous predictor. A higher degree has to improve the
// association by more than 1e-10, so rounding noise alone does not select a longer polynomial.
SurrogateEntry* ProjectClass::FindBestPolynomialSurrogate(VarClass* predictor,
                                                          VarClass* surrogate, int category,
                                                          const BitSet* rows)
{
  SurrogateEntry* kept = nullptr;
  for (int degree = 1; degree <= SurrogateMaxPolyOrder; degree++)
    kept = KeepBetter(kept,
                      FitPolynomialSurrogate(predictor, surrogate, degree, false, category, rows),
                      1e-10);
  return kept;
}

// Used for a continuous surrogate, whose values enter the fit unchanged, so the category passed on
// here has no effect.
SurrogateEntry* ProjectClass::FindBestTwoCategorySurrogate(VarClass* predictor,
                                                           VarClass* surrogate,
                                                           const BitSet* rows)
{
  SurrogateEntry* kept = nullptr;
  for (int degree = 1; degree <= SurrogateMaxPolyOrder; degree++)
    kept = KeepBetter(kept, FitPolynomialSurrogate(predictor, surrogate, degree, true, 1, rows),
                      1e-10);
  return kept;
}

// Builds the variable's list from scratch and writes over its head, so callers free the old list
// first. The scratch array needs a place for each other predictor, and the places used are null
// again on return.
void ProjectClass::ComputeVariableSurrogates(VarClass* variable, SurrogateEntry** scratch,
                                             const BitSet* rows)
{
  if (!IsEligiblePredictor(variable))
    return;
  const bool twoCategory = IsTwoCategory(variable);
  int found = 0;
  for (VarClass* other = Variables; other; other = other->Next)
  {
    if (other == variable || other->Role != ROLE_PREDICTOR)
      continue;
    SurrogateEntry* entry = nullptr;
    // With two categories a single indicator is enough, since the one for category 0 is just its
    // complement.
    if (other->IsCategorical && other->CategoryCount == 2)
      entry = twoCategory ? FitCategorySurrogate(variable, other, 1, rows)
                          : FindBestPolynomialSurrogate(variable, other, 1, rows);
    else if (other->IsCategorical && other->CategoryCount > 2)
    {
      // Each category is tried as an indicator and the best one kept, so a surrogate variable
      // appears at most once in the list. The margin of 0 leaves ties with the lower category.
      for (int c = 0; c < other->CategoryCount; c++)
        entry = KeepBetter(entry,
                           twoCategory ? FitCategorySurrogate(variable, other, c, rows)
                                       : FindBestPolynomialSurrogate(variable, other, c, rows),
                           0.0);
    }
    else if (!other->IsCategorical)
      entry = twoCategory ? FindBestTwoCategorySurrogate(variable, other, rows)
                          : FindBestPolynomialSurrogate(variable, other, 0, rows);
    if (entry)
      scratch[found++] = entry;
    PumpUiMessages();
  }

  if (found > 1)
    HeapSortPointers(reinterpret_cast<void**>(scratch), found, CompareEntriesByAssociation,
                     nullptr, nullptr);
  // With 7 entries found and a SurrogateCount of 5, the first 5 are linked and the last 2 deleted.
  const int keep = found < SurrogateCount ? found : SurrogateCount;
  // Points at the pointer to be filled next, first the list head and then the last entry's Next.
  // This keeps the sorted order, on which the lookups of missing values depend.
  SurrogateEntry** link = &variable->Surrogates;
  for (int i = 0; i < found; i++)
  {
    if (i < keep)
    {
      scratch[i]->Next = nullptr;
      *link = scratch[i];
      link = &scratch[i]->Next;
    }
    else
      delete scratch[i];
    // The array is used again for the next predictor, so no pointer to a linked or deleted entry
    // may stay behind.
    scratch[i] = nullptr;
  }
}

bool ProjectClass::ComputeSurrogates(const BitSet* rows)
{
  if (!MediansComputed)
    ComputePredictorMedians(false, false, false);
  bool stopped = SetActivityText("Computing surrogate predictor variables");
  int eligible = 0;
  int predictors = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Role == ROLE_PREDICTOR)
      predictors++;
    if (IsEligiblePredictor(variable))
      eligible++;
  }

  const int threads = GlobalConfig.MaxThreads;
  if (threads < 2 || eligible <= 10)
  {
    // One array serves all predictors here because they are computed one after the other.
    std::vector<SurrogateEntry*> scratch(predictors + 1, nullptr);
    int done = 0;
    for (VarClass* variable = Variables; variable; variable = variable->Next)
    {
      // Done before the eligibility test, so a variable that receives no surrogates also loses any
      // old list.
      variable->FreeSurrogates();
      if (!IsEligiblePredictor(variable))
        continue;
      ComputeVariableSurrogates(variable, scratch.data(), rows);
      done++;
      stopped = SetActivityText("Computing surrogate predictor variables (%d%%)",
                                static_cast<int>(done * 100.0 / eligible + 0.5));
      PumpUiMessages();
    }
  }
  else
  {
    BitSet columns(ColumnCount + 1);
    // The set is filled before the pool starts, so no lock is needed yet. A column's bit stays set
    // until a worker claims it.
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      if (IsEligiblePredictor(variable))
        columns.SetBitGrowing(variable->Column, 0);
    SurrogateJob job = {this, rows, eligible, &columns, predictors, 0, 0};
    ThreadPool pool;
    pool.Create(threads, SurrogateWorker, GlobalConfig.GetExecutionPriority());
    pool.StartAll(&job, 0, true);
    pool.WaitAll(ReportSurrogateProgress, &job);
    pool.StopAll(true);
    pool.DestroyAll();
    // The last predictors may finish after the final progress call, so the text is brought up to
    // date once more. The pool is gone by now.
    ReportSurrogateProgress(&job);
    // Predictors no worker could take (no thread started) are done here.
    std::vector<SurrogateEntry*> scratch(predictors + 1, nullptr);
    // No worker is left, so the set can be read without the lock. After a normal run it is empty
    // and the loop does nothing; after a stop the test of CheckStop keeps the remaining predictors
    // from being computed.
    for (int column = columns.NextSetBit(-1); column >= 0 && !CheckStop();
         column = columns.NextSetBit(column))
    {
      VarClass* variable = FindVariableByColumn(column);
      if (!variable)
        continue;
      variable->FreeSurrogates();
      ComputeVariableSurrogates(variable, scratch.data(), rows);
    }
    stopped = CheckStop();
  }
  SurrogatesComputed = 1;
  SetActivityText("%s", "");
  return stopped;
}

// The list is sorted by association, so the first surrogate present in the row is also the
// strongest available. If none is present the result is the default value, or the missing value
// code when useDefault is false, which the caller must then test for.
double ProjectClass::GetSurrogateValue(int row, VarClass* variable, bool useDefault)
{
  for (const SurrogateEntry* entry = variable->Surrogates; entry; entry = entry->Next)
  {
    if (!entry->Surrogate)
      continue;
    double value = GetDataValue(row, entry->Surrogate->Column);
    if (value != MissingValueCode)
      return EntryPrediction(entry, variable, value);
  }
  return useDefault ? variable->DefaultValue : MissingValueCode;
}

// Does the same for a row held in an array, which must be indexed by data column. It reads the
// column number stored in the entry, and it has no way to report failure: without a usable
// surrogate it returns the default value.
double ComputeSurrogateValueFromRow(VarClass* variable, const double* values)
{
  // A variable without an owner has no project to ask for the missing value code, so the general
  // default code is used.
  const double missing = variable->Owner ? variable->Owner->MissingValueCode : DefaultMissingValueCode;
  for (const SurrogateEntry* entry = variable->Surrogates; entry; entry = entry->Next)
  {
    if (entry->Column < 0)
      continue;
    double value = values[entry->Column];
    if (value != missing)
      return EntryPrediction(entry, variable, value);
  }
  return variable->DefaultValue;
}
