// ProjectClass: per-variable statistics and the choice of indicator
// categories that the statistical models, the summary report and the focus
// category use.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/HeapSort.h"
#include "foundation/MessagePump.h"
#include "project/ProjectClass.h"

namespace
{
// One category with its value and label texts, sorted for the indicator
// choice.
struct IndicatorCandidate
{
  int Index;                             // category index
  char Value[CategoryTextLength + 1];    // value text
  char Label[CategoryTextLength + 1];    // label text (the value text when it has none)
};

int CompareCandidates(const void* a, const void* b, void*, void*)
{
  return CompareCategoryTexts(static_cast<const IndicatorCandidate*>(a)->Value,
                              static_cast<const IndicatorCandidate*>(b)->Value);
}

// Word pairs (positive, negative) that name the positive category.
const char* const PositiveWords[][2] = {
    {"yes", "no"}, {"y", "n"}, {"true", "false"}, {"t", "f"}, {"live", "die"}};

// 0 when the first of two categories is the positive one, else 1.
int ChoosePositive(const IndicatorCandidate& first, const IndicatorCandidate& second)
{
  const char* a0 = first.Value;
  const char* a1 = second.Value;
  const char* l0 = first.Label;
  const char* l1 = second.Label;
  if (strcmp(a0, "1") == 0 && strcmp(a1, "0") == 0)
    return 0;
  if (strcmp(a0, "0") == 0 && strcmp(a1, "1") == 0)
    return 1;
  if (a0[0] == '1' && a1[0] == '0')
    return 0;
  if (a0[0] == '0' && a1[0] == '1')
    return 1;
  if (strcmp(a0, "1") == 0 && strcmp(a1, "-1") == 0)
    return 0;
  if (strcmp(a0, "-1") == 0 && strcmp(a1, "1") == 0)
    return 1;
  for (const auto& pair : PositiveWords)
  {
    if (strcasecmp(a0, pair[0]) == 0 && strcasecmp(a1, pair[1]) == 0)
      return 0;
    if (strcasecmp(a0, pair[1]) == 0 && strcasecmp(a1, pair[0]) == 0)
      return 1;
  }
  if (strcmp(l0, "1") == 0 && strcmp(l1, "0") == 0)
    return 0;
  if (strcmp(l0, "0") == 0 && strcmp(l1, "1") == 0)
    return 1;
  for (const auto& pair : PositiveWords)
  {
    if (strcasecmp(l0, pair[0]) == 0 && strcasecmp(l1, pair[1]) == 0)
      return 0;
    if (strcasecmp(l0, pair[1]) == 0 && strcasecmp(l1, pair[0]) == 0)
      return 1;
  }
  if (strcmp(l1, "0") == 0 && strcmp(l0, "0") != 0)
    return 0;
  return 1;
}
} // namespace

int ProjectClass::SelectIndicatorCategories(VarClass* variable, int** chosen, int count, int* given)
{
  if (chosen)
    *chosen = nullptr;
  if (!variable || !chosen)
    return 0;
  if (count <= 0)
    count = variable->CategoryCount;
  if (count <= 0)
    return 0;
  int* out = static_cast<int*>(calloc(count, sizeof(int)));
  IndicatorCandidate* candidates =
      static_cast<IndicatorCandidate*>(malloc(count * sizeof(IndicatorCandidate)));
  if (!out || !candidates)
  {
    free(out);
    free(candidates);
    return 0;
  }
  for (int k = 0; k < count; k++)
  {
    IndicatorCandidate& c = candidates[k];
    c.Index = given ? given[k] : k;
    variable->GetCategoryText(c.Index, c.Value, sizeof(c.Value), false, false);
    variable->GetCategoryText(c.Index, c.Label, sizeof(c.Label), true, false);
    if (c.Label[0] == '\0')
      memcpy(c.Label, c.Value, sizeof(c.Label));
  }
  HeapSortRecords(candidates, sizeof(IndicatorCandidate), count, CompareCandidates, nullptr,
                  nullptr);
  if (count == 2)
    out[0] = candidates[ChoosePositive(candidates[0], candidates[1])].Index;
  else
    for (int k = 0; k < count - 1; k++)
      out[k] = candidates[k].Index;
  free(candidates);
  *chosen = out;
  return count - 1;
}

void ProjectClass::ComputePredictorStdDevs(int floorTiny, int includeTarget, int mediansFirst)
{
  // The median pass that mediansFirst asks for belongs to the statistical
  // models; the summary report asks for none.
  (void)mediansFirst;
  auto takesPart = [&](const VarClass* v) {
    return !v->IsCategorical && (v->IsPredictor() || (includeTarget && v->Role == ROLE_TARGET));
  };
  int total = 0;
  for (VarClass* v = Variables; v; v = v->Next)
    if (takesPart(v))
      total++;
  if (total == 0)
    return;
  SetActivityText("Computing standard deviation values for predictors");
  int done = 0;
  const int rows = RowCount > 0 ? RowCount : 0;
  for (VarClass* v = Variables; v; v = v->Next)
  {
    if (!takesPart(v))
    {
      v->Mean = v->StdDev = MissingValueCode;
      continue;
    }
    // Weighted mean and range over the rows with a value and a weight.
    v->RangeLow = v->RangeHigh = MissingValueCode;
    double sum = 0.0;
    double weights = 0.0;
    for (int row = 0; row < rows; row++)
    {
      double x = GetDataValue(row, v->Column);
      double w = GetCategoryRowWeight(row);
      if (x == MissingValueCode || w == MissingValueCode)
        continue;
      if (v->RangeLow == MissingValueCode || x < v->RangeLow)
        v->RangeLow = x;
      if (v->RangeHigh == MissingValueCode || x > v->RangeHigh)
        v->RangeHigh = x;
      sum += w * x;
      weights += w;
    }
    v->Mean = weights > 0.0 ? sum / weights : MissingValueCode;
    // Weighted standard deviation around that mean.
    if (v->Mean != MissingValueCode)
    {
      double squares = 0.0;
      weights = 0.0;
      for (int row = 0; row < rows; row++)
      {
        double x = GetDataValue(row, v->Column);
        double w = GetCategoryRowWeight(row);
        if (x == MissingValueCode || w == MissingValueCode)
          continue;
        squares += w * (x - v->Mean) * (x - v->Mean);
        weights += w;
      }
      if (weights != 0.0)
      {
        v->Variance = squares / weights;
        v->StdDev = sqrt(v->Variance);
        if (floorTiny && v->StdDev < 1e-10)
          v->StdDev = 1e-10;
      }
      else
      {
        v->StdDev = floorTiny ? 1e-10 : MissingValueCode;
        v->Variance = MissingValueCode;
      }
    }
    else
      v->StdDev = MissingValueCode;
    done++;
    SetActivityText("Computing standard deviation values (%d%%)", done * 100 / total);
    PumpUiMessages();
  }
  StdDevsComputed = 1;
  RangesComputed = 0;
}
