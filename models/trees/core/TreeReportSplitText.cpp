// The text of one side of a split, as the group report, the tree diagram
// and the node tables show it.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/HeapSort.h"
#include "foundation/NumberFormat.h"
#include "models/trees/core/SplitRecord.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Characters kept of one category text in a split condition.
const int SplitCategoryTextLength = 150;

// Text order of the category lists: numbers by value, others without
// regard to case.
int CompareTextPointers(const void* a, const void* b, void*, void*)
{
  return CompareCategoryTexts(static_cast<const char*>(a), static_cast<const char*>(b));
}

// The value between the two sides of an ordered split: the cut value when it
// was set directly, else half way between the lowest value of category
// `position` and the highest value of category `position - 1`.
double OrderedSplitValue(const SplitRecord* split)
{
  const VarClass* variable = split->Variable;
  if (split->ExplicitCut || !variable || split->SortedIndex <= 0)
    return split->CutValue;
  const CategoryEntry* high = variable->GetCategoryEntry(split->SortedIndex);
  const CategoryEntry* low = variable->GetCategoryEntry(split->SortedIndex - 1);
  if (!high || !low || high->Index != split->SortedIndex || low->Index != split->SortedIndex - 1)
    return split->CutValue;
  return 0.5 * (high->Value + low->RangeHigh);
}

// Appends text to out (size bytes) as far as it fits.
void Append(char* out, int size, const char* text)
{
  size_t used = strlen(out);
  if (used + 1 >= static_cast<size_t>(size))
    return;
  snprintf(out + used, size - used, "%s", text);
}

} // namespace

void ProjectClass::FormatSplitCondition(SplitRecord* split, char* out, int size, bool leftSide,
                                        bool withName)
{
  if (!out || size <= 0)
    return;
  out[0] = '\0';
  if (!split)
    return;
  if (split->IsFunction())
  {
    split->FunctionFit->WriteFormula(out, size);
    return;
  }
  const char* name = split->Variable ? split->Variable->Name : "";
  if (split->Continuous)
  {
    char number[NUMBER_TEXT_SIZE];
    FormatNumber(OrderedSplitValue(split), number, 8, 13, true);
    const char* relation = leftSide ? "<=" : ">";
    if (withName)
      snprintf(out, size, "%s %s %s", name, relation, number);
    else
      snprintf(out, size, "%s %s", relation, number);
    return;
  }
  if (withName)
    snprintf(out, size, "%s = ", name);
  const BitSet& side = leftSide ? split->LeftCategories : split->RightCategories;
  std::vector<std::string> texts;
  char text[SplitCategoryTextLength + 1];
  for (int c = side.NextSetBit(-1); c >= 0; c = side.NextSetBit(c))
  {
    if (split->Variable)
      split->Variable->GetCategoryText(c, text, sizeof(text), true, false);
    else
      snprintf(text, sizeof(text), "%d", c);
    texts.push_back(text);
  }
  std::vector<void*> order;
  for (std::string& t : texts)
    order.push_back(const_cast<char*>(t.c_str()));
  HeapSortPointers(order.data(), static_cast<int>(order.size()), CompareTextPointers, nullptr,
                   nullptr);
  const bool braces = order.size() > 1;
  if (braces)
    Append(out, size, "{");
  for (size_t i = 0; i < order.size(); i++)
  {
    const char* category = static_cast<const char*>(order[i]);
    int room = size - 2 - static_cast<int>(strlen(out));
    if (room < static_cast<int>(strlen(category)) + 5)
    {
      if (i > 0)
        Append(out, size, ", ");
      Append(out, size, "...");
      break;
    }
    if (i > 0)
      Append(out, size, ", ");
    Append(out, size, category);
  }
  if (braces)
    Append(out, size, "}");
}
