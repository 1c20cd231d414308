// ProjectClass: per-variable statistics and the choice of indicator
// categories that the statistical models, the summary report and the focus
// category use.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "project/ProjectClass.h"

namespace
{
// One category with its value and label texts, sorted for the indicator
// choice.
struct IndicatorCandidate
{
  // Sorting moves the records, so each one carries its category index; the indicator choice reads
  // the result from here.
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

// Label pairs that only the focus choice looks at.
const char* const PositiveLabelWords[][2] = {{"malignant", "beneign"}, {"positive", "negative"}};

// 0 when the first of two categories is the positive one, else 1; the
// focus choice also tries the label pairs of PositiveLabelWords.
int ChoosePositive(const IndicatorCandidate& first, const IndicatorCandidate& second,
                   bool labelWords)
{
  const char* a0 = first.Value;
  const char* a1 = second.Value;
  const char* l0 = first.Label;
  const char* l1 = second.Label;
  if (strcmp(a0, "1") == 0 && strcmp(a1, "0") == 0)
    return 0;
  if (strcmp(a0, "0") == 0 && strcmp(a1, "1") == 0)
    return 1;
  // Only the first characters count here, so "1 = ill" against "0 = well" picks the first. "-1"
  // starts with a minus sign and needs the exact tests that follow.
  if (a0[0] == '1' && a1[0] == '0')
    return 0;
  if (a0[0] == '0' && a1[0] == '1')
    return 1;
  if (strcmp(a0, "1") == 0 && strcmp(a1, "-1") == 0)
    return 0;
  if (strcmp(a0, "-1") == 0 && strcmp(a1, "1") == 0)
    return 1;
  // Case is ignored, but both texts must match the same pair: "Yes" with "NO" decides, "yes" with
  // "false" does not.
  for (const auto& pair : PositiveWords)
  {
    if (strcasecmp(a0, pair[0]) == 0 && strcasecmp(a1, pair[1]) == 0)
      return 0;
    if (strcasecmp(a0, pair[1]) == 0 && strcasecmp(a1, pair[0]) == 0)
      return 1;
  }
  // Labels are consulted only after the values have settled nothing, so a value match wins over a
  // contradicting label.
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
  if (labelWords)
    for (const auto& pair : PositiveLabelWords)
    {
      if (strcasecmp(l0, pair[0]) == 0 && strcasecmp(l1, pair[1]) == 0)
        return 0;
      if (strcasecmp(l0, pair[1]) == 0 && strcasecmp(l1, pair[0]) == 0)
        return 1;
    }
  if (strcmp(l1, "0") == 0 && strcmp(l0, "0") != 0)
    return 0;
  // With no rule matching, the second category is positive: "A" and "B" give 1.
  return 1;
}
// The value and label texts of a category (the value text when it has no
// label).
void FillCandidate(const VarClass* variable, int index, IndicatorCandidate* c)
{
  c->Index = index;
  variable->GetCategoryText(index, c->Value, sizeof(c->Value), false, false);
  variable->GetCategoryText(index, c->Label, sizeof(c->Label), true, false);
  if (c->Label[0] == '\0')
    memcpy(c->Label, c->Value, sizeof(c->Label));
}
} // namespace

int ProjectClass::ChooseFocusCategory(VarClass* variable, bool useProjectFocus)
{
  // The project's focus category applies only to the categorical target itself; a negative
  // FocusCategory falls through to the choice by text.
  if (useProjectFocus && variable == TargetVariable && TargetIsCategorical && FocusCategory >= 0)
    return FocusCategory;
  // Categories 0 and 1 are compared in index order, unsorted, so the 0 or 1 returned is itself the
  // category index.
  IndicatorCandidate first, second;
  FillCandidate(variable, 0, &first);
  FillCandidate(variable, 1, &second);
  return ChoosePositive(first, second, true);
}

// Returns how many categories get an indicator, one fewer than count, and stores their indexes in
// *chosen, which the caller releases with free. A single category returns 0 but still hands over
// an array; bad arguments or failed allocation return 0 with *chosen null. When given is set, it
// must hold as many indexes as are used, which is CategoryCount when count is not positive.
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
    FillCandidate(variable, given ? given[k] : k, &candidates[k]);
  // Sorting by value text makes the choice independent of the order in which the categories are
  // stored or given.
  HeapSortRecords(candidates, sizeof(IndicatorCandidate), count, CompareCandidates, nullptr,
                  nullptr);
  // Two categories keep the positive one: "no" and "yes" yield the index of "yes". With more, the
  // last in sort order is left out: "blue", "green", "red" yield blue and green.
  if (count == 2)
    out[0] = candidates[ChoosePositive(candidates[0], candidates[1], false)].Index;
  else
    for (int k = 0; k < count - 1; k++)
      out[k] = candidates[k].Index;
  free(candidates);
  *chosen = out;
  return count - 1;
}

// Besides returning the mean, this overwrites the variable's RangeLow and RangeHigh. Values 2 and
// 4 with weights 1 and 3 give 14 / 4 = 3.5 and the range 2 to 4.
double ProjectClass::WeightedMeanAndRange(VarClass* v)
{
  v->RangeLow = v->RangeHigh = MissingValueCode;
  double sum = 0.0;
  double weights = 0.0;
  for (int row = 0; row < RowCount; row++)
  {
    const double x = GetDataValue(row, v->Column);
    const double w = GetCategoryRowWeight(row);
    if (x == MissingValueCode || w == MissingValueCode)
      continue;
    // MissingValueCode doubles as the mark for a bound not yet set, which works because rows
    // holding that value were skipped above.
    if (v->RangeLow == MissingValueCode || x < v->RangeLow)
      v->RangeLow = x;
    if (v->RangeHigh == MissingValueCode || x > v->RangeHigh)
      v->RangeHigh = x;
    sum += w * x;
    weights += w;
  }
  return weights > 0.0 ? sum / weights : MissingValueCode;
}

// Needs v->Mean to be set already. For values 2 and 4 with weights 1 and 3 and mean 3.5, the
// variance is (2.25 + 0.75) / 4 = 0.75.
double ProjectClass::WeightedStdDev(VarClass* v, bool floorTiny)
{
  if (v->Mean == MissingValueCode || v->IsCategorical)
    return MissingValueCode;
  double squares = 0.0;
  double weights = 0.0;
  for (int row = 0; row < RowCount; row++)
  {
    const double x = GetDataValue(row, v->Column);
    const double w = GetCategoryRowWeight(row);
    if (x == MissingValueCode || w == MissingValueCode)
      continue;
    squares += w * (x - v->Mean) * (x - v->Mean);
    weights += w;
  }
  if (weights != 0.0)
  {
    v->Variance = squares / weights;
    v->StdDev = sqrt(v->Variance);
    // The floor keeps the deviation of a constant variable above zero; Variance keeps its
    // unfloored value.
    if (floorTiny && v->StdDev < 1e-10)
      v->StdDev = 1e-10;
  }
  else
  {
    v->StdDev = floorTiny ? 1e-10 : MissingValueCode;
    v->Variance = MissingValueCode;
  }
  return v->StdDev;
}

void ProjectClass::ComputePredictorStdDevs(int floorTiny, int includeTarget, int mediansFirst)
{
  auto takesPart = [&](const VarClass* v) {
    return !v->IsCategorical && (v->IsPredictor() || (includeTarget && v->Role == ROLE_TARGET));
  };
  int total = 0;
  for (VarClass* v = Variables; v; v = v->Next)
    if (takesPart(v))
      total++;
  // Leaves before any variable or flag is changed.
  if (total == 0)
    return;
  if (!MediansComputed && mediansFirst)
    ComputePredictorMedians(false, true, false);
  SetActivityText("Computing standard deviation values for predictors");
  int done = 0;
  for (VarClass* v = Variables; v; v = v->Next)
  {
    if (!takesPart(v))
    {
      v->Mean = v->StdDev = MissingValueCode;
      continue;
    }
    // The mean must be stored first, because WeightedStdDev reads it from the variable.
    v->Mean = WeightedMeanAndRange(v);
    v->StdDev = WeightedStdDev(v, floorTiny != 0);
    done++;
    SetActivityText("Computing standard deviation values (%d%%)",
                    static_cast<int>(done * 100.0 / total + 0.5));
    PumpUiMessages();
  }
  StdDevsComputed = 1;
  // The ranges of the variables taking part were just overwritten, so they no longer count as
  // computed.
  RangesComputed = 0;
}

bool ProjectClass::AnyPredictorMissing(const BitSet* rows)
{
  for (VarClass* v = Variables; v; v = v->Next)
  {
    if (!v->IsPredictor())
      continue;
    PumpUiMessages();
    // Without a row set every row is visited; with one, only its set bits. Either way a negative
    // row ends the loop.
    for (int row = rows ? rows->NextSetBit(-1) : (RowCount > 0 ? 0 : -1); row >= 0;
         row = rows ? rows->NextSetBit(row) : (row + 1 < RowCount ? row + 1 : -1))
      if (GetDataValue(row, v->Column) == MissingValueCode)
        return true;
  }
  return false;
}

// When values is given it replaces the data column, each row weighs 1 and variable is not used.
double ProjectClass::WeightedRmsDeviation(VarClass* variable, double centre, const double* values)
{
  if (centre == MissingValueCode)
    return MissingValueCode;
  double weights = 0.0;
  double squares = 0.0;
  int used = 0;
  for (int row = 0; row < RowCount; row++)
  {
    const double x = values ? values[row] : GetDataValue(row, variable->Column);
    const double w = values ? 1.0 : RowWeight(row);
    if (x == MissingValueCode || w == MissingValueCode)
      continue;
    weights += w;
    squares += w * (x - centre) * (x - centre);
    used++;
  }
  // The factor used / weights scales the weights to an average of 1, so doubling them all changes
  // nothing: deviations 3 and 4, both with weight 2, give sqrt(50 * 2 / 4) = 5. With no usable row
  // the result is 0, not the missing code.
  return weights != 0.0 ? sqrt(squares * used / weights) : 0.0;
}
