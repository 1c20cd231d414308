// Measures of the tree diagram that no drawing step calls: centring one
// printed page in a width, the step between lines of node text, and the
// width at which a split text would break in two.
#include <algorithm>
#include <climits>
#include <functional>

#include "charts/model/ChartClass.h"
#include "models/trees/core/GroupClass.h"

void ChartClass::CentrePage(GroupClass* top, int page, int width)
{
  std::vector<GroupClass*> groups;
  std::function<void(GroupClass*)> collect = [&](GroupClass* group) {
    if (!group)
      return;
    if (group->DiagramPage == page)
      groups.push_back(group);
    if (HasVisibleChildren(group))
    {
      collect(group->Left);
      collect(group->Right);
    }
  };
  collect(top);
  CentredSpanX = 0;
  CentredSpanY = 0;
  if (groups.empty())
    return;
  int left = INT_MAX, right = INT_MIN, upper = INT_MAX, lower = INT_MIN;
  for (const GroupClass* group : groups)
  {
    // Positions are box centres across and box tops down.
    left = std::min(left, group->GetDiagramX() - BoxWidth / 2);
    right = std::max(right, group->GetDiagramX() + BoxWidth / 2);
    upper = std::min(upper, group->GetDiagramY());
    lower = std::max(lower, group->GetDiagramY() + BoxHeight);
  }
  CentredSpanX = right - left;
  CentredSpanY = lower - upper;
  const int shift = (width - CentredSpanX) / 2;
  for (GroupClass* group : groups)
    (group->DiagramPlaced ? group->SavedDiagramX : group->DiagramX) += shift;
}

int ChartClass::NodeLineHeight() const
{
  return HeightOfA(MakePlatformFont(NodeFontRecord)) + 1;
}

int ChartClass::SplitTextHalfWidth(const std::string& text) const
{
  const QFont font = MakePlatformFont(NodeFontRecord);
  const int whole = WidthIn(font, text);
  for (size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', space + 1))
  {
    const int leading = WidthIn(font, text.substr(0, space));
    if (2 * leading >= whole)
      return leading;
  }
  return whole;
}
