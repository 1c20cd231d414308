// Default values of the predictors: the weighted median of a continuous
// variable and the weighted mode of a categorical one. They replace missing
// predictor values and are the baseline a surrogate fit must beat.
#include <cstdlib>
#include <vector>

#include "platform/MessagePump.h"
#include "foundation/WeightedQuantile.h"
#include "project/ProjectClass.h"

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
  std::vector<double> values;
  std::vector<double> weights;
  for (int row = nextRow(-1); row >= 0; row = nextRow(row))
  {
    double value = GetDataValue(row, column);
    double weight = RowWeight(row);
    // A row without a weight counts in no pass of the statistics.
    if (value == MissingValueCode || weight == MissingValueCode)
      continue;
    values.push_back(value);
    weights.push_back(weight);
  }
  const int n = static_cast<int>(values.size());
  if (spread)
    return WeightedMedianAndIqr(values.data(), weights.data(), nullptr, spread, n, nullptr, true);
  return WeightedQuantile(0.5, values.data(), weights.data(), nullptr, false, n, nullptr, true);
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
      variable->DefaultValue = VariableMedianOrMode(variable, withSpread ? &spread : nullptr);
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
