// Default values of the predictors: the weighted median of a continuous
// variable and the weighted mode of a categorical one. They replace missing
// predictor values and are the baseline a surrogate fit must beat.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/MessagePump.h"
#include "foundation/ParallelLoop.h"
#include "foundation/WeightedQuantile.h"
#include "project/ProjectClass.h"

namespace
{

// Continuous variables whose values one pass over the data rows gathers:
// the eight values of a cache line of a row are read together.
const int GatheredVariables = 8;

// Rows one part of that pass reads; the parts may run side by side.
const int GatherPartRows = 65536;

// The values of one continuous variable that count towards its median, and
// their weights when the rows carry weights (else every value weighs 1).
class MedianValues
{
public:
  explicit MedianValues(bool weighted) : weighted(weighted) {}

  // Whether a row's value counts: a missing value, or a row without a
  // weight, counts in no pass of the statistics. *weight is the row's weight.
  bool Counts(ProjectClass* project, int row, double value, double* weight) const
  {
    *weight = 1.0;
    if (value == project->MissingValueCode)
      return false;
    if (weighted)
    {
      *weight = project->RowWeight(row);
      if (*weight == project->MissingValueCode)
        return false;
    }
    return true;
  }

  // Adds the value of a row when it counts.
  void Add(ProjectClass* project, int row, double value)
  {
    double weight = 0;
    if (!Counts(project, row, value, &weight))
      return;
    if (weighted)
      weights.push_back(weight);
    values.push_back(value);
  }

  // Makes room for n values, set by position with Set.
  void Resize(size_t n)
  {
    values.resize(n);
    if (weighted)
      weights.resize(n);
  }

  void Set(size_t position, double value, double weight)
  {
    values[position] = value;
    if (weighted)
      weights[position] = weight;
  }

  // The weighted median, with the interquartile range in *spread when
  // spread is not null; the values are left reordered.
  double Median(double* spread)
  {
    return WeightedMedianOfValues(values.data(), weighted ? weights.data() : nullptr,
                                  static_cast<int>(values.size()), spread, true);
  }

private:
  bool weighted;               // rows carry weights
  std::vector<double> values;  // the counted values, in row order
  std::vector<double> weights; // their weights, when weighted
};

} // namespace

double ProjectClass::VariableMedianOrMode(VarClass* variable, double* spread)
{
  return VariableMedianOrModeInRows(variable, spread, nullptr);
}

double ProjectClass::VariableMedianOrModeInRows(VarClass* variable, double* spread,
                                                const BitSet* rows)
{
  const int column = variable->Column;
  auto nextRow = [&](int row) {
    if (rows)
      return rows->NextSetBit(row);
    return row + 1 < RowCount ? row + 1 : -1;
  };
  if (variable->IsCategorical)
  {
    if (spread)
      *spread = MissingValueCode;
    const int count = variable->CategoryCount;
    if (count < 2)
      return 0.0;
    std::vector<double> totals(count, 0.0);
    for (int row = nextRow(-1); row >= 0; row = nextRow(row))
    {
      double value = GetDataValue(row, column);
      if (value == MissingValueCode)
        continue;
      double weight = RowWeight(row);
      if (weight == MissingValueCode)
        continue;
      int index = static_cast<int>(value);
      if (index >= 0 && index < count)
        totals[index] += weight;
    }
    int best = 0;
    for (int i = 1; i < count; i++)
      if (totals[i] > totals[best])
        best = i;
    return best;
  }

  // Values and weights by position; the quantile walks positions 0..n-1.
  MedianValues gathered(RowWeights != nullptr);
  for (int row = nextRow(-1); row >= 0; row = nextRow(row))
    gathered.Add(this, row, GetDataValue(row, column));
  return gathered.Median(spread);
}

void ProjectClass::ComputePredictorMedians(bool withSpread, bool spreadFloorOne, bool includeTarget)
{
  auto counted = [&](const VarClass* variable) {
    return variable->Role == ROLE_PREDICTOR || (includeTarget && variable->Role == ROLE_TARGET);
  };
  int total = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (counted(variable))
      total++;
  SetActivityText("Computing median values for predictors");
  // The medians (and spreads) of continuous variables come a group at a
  // time from one pass over the rows; the group's variables, in list order,
  // and their results.
  std::vector<VarClass*> group;
  std::vector<double> groupMedians, groupSpreads;
  auto gatherGroup = [&](VarClass* first) {
    group.clear();
    for (VarClass* v = first; v && static_cast<int>(group.size()) < GatheredVariables; v = v->Next)
      if (counted(v) && !v->IsCategorical)
        group.push_back(v);
    const int size = static_cast<int>(group.size());
    groupMedians.assign(size, 0.0);
    groupSpreads.assign(size, 0.0);
    for (int k = 0; k < size; k++)
      groupSpreads[k] = group[k]->Spread;
    // The rows are read in parts, on the worker threads when the data are
    // in memory: a first pass counts each part's values, a second puts them
    // at their places in row order. Every buffer is sized here, so the
    // workers allocate nothing.
    const int threads = Cache ? 1 : ThreadLimit(ThreadCount);
    const int parts = RowCount > 0 ? (RowCount + GatherPartRows - 1) / GatherPartRows : 0;
    std::vector<MedianValues> values(size, MedianValues(RowWeights != nullptr));
    // Values of variable k before part `part`: places[part * size + k].
    std::vector<size_t> places(static_cast<size_t>(parts + 1) * size, 0);
    auto readPart = [&](int part, bool store) {
      const int last = static_cast<int>(std::min<long long>(RowCount, (part + 1LL) * GatherPartRows));
      size_t* at = places.data() + static_cast<size_t>(part) * size;
      for (int row = part * GatherPartRows; row < last; row++)
        for (int k = 0; k < size; k++)
        {
          double weight = 0;
          const double value = GetDataValue(row, group[k]->Column);
          if (!values[k].Counts(this, row, value, &weight))
            continue;
          if (store)
            values[k].Set(at[k]++, value, weight);
          else
            at[k + size]++;
        }
    };
    RunParallelLoop(parts, threads - 1, [&](int part, int) { readPart(part, false); });
    for (int part = 0; part < parts; part++)
      for (int k = 0; k < size; k++)
        places[static_cast<size_t>(part + 1) * size + k] += places[static_cast<size_t>(part) * size + k];
    for (int k = 0; k < size; k++)
      values[k].Resize(places[static_cast<size_t>(parts) * size + k]);
    RunParallelLoop(parts, threads - 1, [&](int part, int) { readPart(part, true); });
    std::atomic<bool> failed(false);
    RunParallelLoop(size, threads - 1, [&](int k, int) {
      try
      {
        groupMedians[k] = values[k].Median(withSpread ? &groupSpreads[k] : nullptr);
      }
      catch (const std::bad_alloc&)
      {
        failed.store(true);
      }
    });
    if (failed.load())
      throw std::bad_alloc();
  };
  int done = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (!counted(variable))
    {
      variable->DefaultValue = MissingValueCode;
      variable->Spread = MissingValueCode;
    }
    else
    {
      double spread = variable->Spread;
      if (variable->IsCategorical)
        variable->DefaultValue = VariableMedianOrMode(variable, withSpread ? &spread : nullptr);
      else
      {
        auto at = std::find(group.begin(), group.end(), variable);
        if (at == group.end())
        {
          gatherGroup(variable);
          at = group.begin();
        }
        variable->DefaultValue = groupMedians[at - group.begin()];
        spread = groupSpreads[at - group.begin()];
      }
      if (withSpread)
      {
        if (spreadFloorOne && (spread <= 0.0 || spread == MissingValueCode))
          spread = 1.0;
        variable->Spread = spread;
      }
      done++;
      SetActivityText("Computing median values for predictors (%d%%)",
                      static_cast<int>(done * 100.0 / total + 0.5));
    }
    PumpUiMessages();
  }
  MediansWithSpread = withSpread;
  MediansComputed = 1;
}
