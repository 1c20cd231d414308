// Default values of the predictors: the weighted median of a continuous
// variable and the weighted mode of a categorical one. They replace missing
// predictor values and are the baseline a surrogate fit must beat.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/MessagePump.h"
#include "foundation/WeightedQuantile.h"
#include "project/ProjectClass.h"

namespace
{

// Continuous variables whose values one pass over the data rows gathers:
// the eight values of a cache line of a row are read together.
const int GatheredVariables = 8;

// The values of one continuous variable that count towards its median, and
// their weights when the rows carry weights (else every value weighs 1).
class MedianValues
{
public:
  explicit MedianValues(bool weighted) : weighted(weighted) {}

  void Reserve(int rows)
  {
    values.reserve(rows);
    if (weighted)
      weights.reserve(rows);
  }

  // Adds the value of a row; a missing value, or a row without a weight,
  // counts in no pass of the statistics.
  void Add(ProjectClass* project, int row, double value)
  {
    if (value == project->MissingValueCode)
      return;
    if (weighted)
    {
      const double weight = project->RowWeight(row);
      if (weight == project->MissingValueCode)
        return;
      weights.push_back(weight);
    }
    values.push_back(value);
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
    std::vector<MedianValues> values(size, MedianValues(RowWeights != nullptr));
    for (MedianValues& v : values)
      v.Reserve(RowCount);
    for (int row = 0; row < RowCount; row++)
      for (int k = 0; k < size; k++)
        values[k].Add(this, row, GetDataValue(row, group[k]->Column));
    for (int k = 0; k < size; k++)
      groupMedians[k] = values[k].Median(withSpread ? &groupSpreads[k] : nullptr);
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
  MediansComputed = 1;
}
