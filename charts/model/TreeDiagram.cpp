// The decision-tree diagram: box sizes from the texts, a level-by-level
// layout that spreads crowded levels, compacts subtrees towards each other
// and centres every parent over its children, then boxes, texts and elbow
// connectors.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/model/ChartClass.h"
#include "foundation/NumberFormat.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Upper limit on the bitmap's pixels, compared with width times height times Scale. At scale 1 a
// chart of 4000 by 4000 (16 million) passes, and one of 5000 by 4000 (20 million) is reduced.
const double PixelBudget = 17000000.0;

// Strips spaces from both ends, as padded number formats leave them; text of nothing but spaces
// becomes empty.
std::string Trimmed(const char* text)
{
  std::string s = text;
  size_t start = s.find_first_not_of(' ');
  size_t end = s.find_last_not_of(' ');
  return start == std::string::npos ? "" : s.substr(start, end - start + 1);
}

// The first variable in the project's list with the weight role, or null when there is none or no
// project.
VarClass* WeightVariable(ProjectClass* project)
{
  for (VarClass* v = project ? project->Variables : nullptr; v; v = v->Next)
    if (v->Role == ROLE_WEIGHT)
      return v;
  return nullptr;
}

// Lists a parent before its children and the left side before the right, stopping where the
// children are not visible.
void CollectPreorder(GroupClass* group, std::vector<GroupClass*>* list)
{
  list->push_back(group);
  if (ChartClass::HasVisibleChildren(group))
  {
    CollectPreorder(group->Left, list);
    CollectPreorder(group->Right, list);
  }
}
} // namespace

// Has to run before any measuring: it clears the positions and page marks of an earlier drawing
// and fills Preorder, from which MeasureNodeBoxes takes the groups to measure.
void ChartClass::CollectVisibleGroups(GroupClass* root)
{
  ResetDiagramMarks(root);
  Sheets.clear();
  Partners.clear();
  Preorder.clear();
  CollectPreorder(root, &Preorder);
}

// The condition belongs to the parent's split, so the text says which side of it this group is on.
// A parent without a primary split gives an empty text.
std::string ChartClass::SplitText(TreeClass* tree, GroupClass* group) const
{
  GroupClass* parent = group->Parent;
  if (!parent)
    return "(Entire Group)";
  char text[600] = "";
  if (parent->PrimarySplit())
    tree->Project->FormatSplitCondition(parent->PrimarySplit(), text, sizeof text,
                                        group == parent->Left, true);
  return text;
}

// The weight is shown only when the project has a weight variable; otherwise the row count stands
// alone.
std::string ChartClass::CountLine(TreeClass* tree, GroupClass* group) const
{
  char line[200];
  if (WeightVariable(tree->Project))
  {
    char weight[NUMBER_TEXT_SIZE];
    FormatNumber(group->Weight, weight, 8, 13, true);
    snprintf(line, sizeof line, "N = %d,  W = %s", group->RowCount, Trimmed(weight).c_str());
  }
  else
    snprintf(line, sizeof line, "N = %d", group->RowCount);
  return line;
}

// A categorical tree shows the assigned category, a regression tree the mean. The mean uses the
// format MeasureNodeBoxes chose for all nodes, or %lg while none is chosen.
std::string ChartClass::TargetLine(TreeClass* tree, GroupClass* group) const
{
  VarClass* target = tree->Project->TargetVariable;
  char name[60] = "";
  if (target)
    snprintf(name, sizeof name, "%.59s", target->Name);
  char value[120] = "";
  if (tree->Categorical)
  {
    if (target)
      target->GetCategoryText(group->AssignedCategory, value, 50, true, false);
  }
  else
  {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(value, sizeof value, MeanFormat[0] ? MeanFormat : "%lg", group->Mean);
#pragma GCC diagnostic pop
  }
  return std::string(name) + " = " + Trimmed(value);
}

std::string ChartClass::LastLine(TreeClass* tree, GroupClass* group) const
{
  char line[160];
  // The share is a fraction, so 0.125 is shown as 12.50%.
  if (tree->Categorical)
    snprintf(line, sizeof line, "Misclassification = %.2lf%%", group->MisclassifiedShare * 100);
  else
  {
    char value[120];
    // A variance of zero or below gives 0, which keeps the square root from turning a tiny
    // negative rounding error into NaN.
    double deviation = group->Variance > 0 ? std::sqrt(group->Variance) : 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(value, sizeof value, DeviationFormat[0] ? DeviationFormat : "%lg", deviation);
#pragma GCC diagnostic pop
    snprintf(line, sizeof line, "Std. dev. = %s", Trimmed(value).c_str());
  }
  return line;
}

// Gives two widths for a split condition: full for the text on one line, and narrow for the widest
// piece that should stay together. Without a comma after " = " there is no category list, and both
// widths are the same, so such a condition is not meant to wrap.
void ChartClass::MeasureSplitText(const std::string& text, int maxWidth, int* narrow, int* full)
{
  *full = TextWidth(text);
  *narrow = *full;
  size_t equals = text.find(" = ");
  size_t comma = equals == std::string::npos ? std::string::npos : text.find(", ", equals);
  if (comma == std::string::npos)
    return;
  // A category list: the first line runs to the first ", " after " = ",
  // cut back a word at a time while too wide.
  size_t firstEnd = comma + 2;
  // In "Colour = Red, Green, Blue" the first line starts as "Colour = Red, ". If that is too wide
  // it is cut to "Colour =", then to "Colour", where no earlier space is left and the loop ends
  // even if the text is still too wide.
  while (TextWidth(text.substr(0, firstEnd)) > maxWidth)
  {
    size_t space = firstEnd >= 2 ? text.rfind(' ', firstEnd - 2) : std::string::npos;
    if (space == std::string::npos || space == 0)
      break;
    firstEnd = space;
  }
  int widest = TextWidth(text.substr(0, firstEnd));
  size_t start = firstEnd;
  for (;;)
  {
    // Each later piece runs through its next ", ", starting where the first line was cut.
    size_t next = text.find(", ", start);
    if (next == std::string::npos)
      break;
    widest = std::max(widest, TextWidth(text.substr(start, next + 2 - start)));
    start = next + 2;
  }
  *narrow = widest;
}

// Breaks greedily at spaces, turning a space into a newline so that the length and all positions
// stay the same. With room for 10 equal characters, "aaaa bbbb cccc" is found too wide at its end
// and broken at the space before cccc, giving 2 lines. A single word wider than the width is left
// whole.
std::string ChartClass::WrapSplitText(const std::string& text, int width, int* lines)
{
  std::string out = text;
  size_t lineStart = 0;
  size_t lastSpace = std::string::npos;
  *lines = 1;
  // The loop runs one past the last character so that the end of the text closes the last word
  // like a space does.
  for (size_t i = 0; i <= out.size(); i++)
  {
    if (i < out.size() && out[i] != ' ')
      continue;
    // The last space must lie in the current line; after a break it lies before lineStart and
    // cannot be used a second time.
    if (TextWidth(out.substr(lineStart, i - lineStart)) > width &&
        lastSpace != std::string::npos && lastSpace >= lineStart)
    {
      out[lastSpace] = '\n';
      lineStart = lastSpace + 1;
      (*lines)++;
    }
    if (i < out.size())
      lastSpace = i;
  }
  return out;
}

// Finds one box size that suits every visible node. The width starts from the texts that must not
// wrap and grows towards the widest split condition, up to maxWidth; the height then follows from
// the largest number of wrapped lines. With margins of 5, unbreakable text of 100, a limit of 200
// and a split text of 300, the width goes from 110 to 200 and the conditions wrap at 190.
void ChartClass::MeasureNodeBoxes(TreeClass* tree, int pageWidth)
{
  const int m = Scaled(TextMargin);
  int maxWidth = Scaled(MaxBoxWidth);
  // A page width below 1 means no page limit, as when the whole tree goes on one drawing;
  // otherwise five boxes must fit across the page.
  if (pageWidth >= 1 && pageWidth / 5 < maxWidth)
    maxWidth = pageWidth / 5;
  // The formats are cleared first so a categorical tree does not keep those of an earlier drawing.
  // They must be chosen before the lines are measured below, or the drawn numbers could differ in
  // width from the measured ones.
  MeanFormat[0] = DeviationFormat[0] = '\0';
  if (!tree->Categorical && !Preorder.empty())
  {
    std::vector<double> means, deviations;
    for (GroupClass* g : Preorder)
    {
      means.push_back(g->Mean);
      deviations.push_back(g->Variance > 0 ? std::sqrt(g->Variance) : 0);
    }
    ChooseCommonNumberFormat(MeanFormat, means.data(), static_cast<int>(means.size()), 5, false, 13,
                             false);
    ChooseCommonNumberFormat(DeviationFormat, deviations.data(),
                             static_cast<int>(deviations.size()), 5, false, 13, false);
  }
  const int lineHeight = FontLineHeight(&NodeFontRecord) + 1;
  int unbreakable = 0, splitWidest = 0;
  for (GroupClass* g : Preorder)
  {
    char number[40];
    snprintf(number, sizeof number, "Node %d", g->Number);
    unbreakable = std::max(unbreakable, TextWidth(number));
    if (g->Parent)
    {
      int narrow, full;
      MeasureSplitText(SplitText(tree, g), maxWidth, &narrow, &full);
      unbreakable = std::max(unbreakable, narrow);
      splitWidest = std::max(splitWidest, full);
    }
    unbreakable = std::max(unbreakable, TextWidth(CountLine(tree, g)));
    unbreakable = std::max(unbreakable, TextWidth(TargetLine(tree, g)));
    unbreakable = std::max(unbreakable, TextWidth(LastLine(tree, g)));
  }
  int w = unbreakable + 2 * m;
  // Unbreakable text wins over the limit: the limit is raised so that such text still fits.
  if (w > maxWidth)
    maxWidth = w;
  if (w < maxWidth && w < splitWidest + 2 * m)
    w = std::min(maxWidth, splitWidest + 2 * m);
  int lines = 1;
  if (w < splitWidest + 2 * m)
    for (GroupClass* g : Preorder)
      if (g->Parent)
      {
        int n;
        WrapSplitText(SplitText(tree, g), w - 2 * m, &n);
        lines = std::max(lines, n);
      }
  BoxWidth = w;
  // The 4 lines besides the condition are the node number, count, target and last line.
  // DrawNodeText steps through the same lines, so the two must change together.
  BoxHeight = 2 * m + (lines + 4) * lineHeight;
}

// Counts levels, a group without laid-out children being 1.
int ChartClass::SubtreeDepth(GroupClass* group) const
{
  if (!IsLaidOutSplit(group))
    return 1;
  return 1 + std::max(SubtreeDepth(group->Left), SubtreeDepth(group->Right));
}

// Gives first positions: DiagramX is the centre of a box and DiagramY its top. Boxes of a level
// stand side by side in left-to-right order, without regard to their parents; the later steps rely
// on that order in Levels.
void ChartClass::AssignLevels(GroupClass* group, int level, int y)
{
  if (static_cast<int>(Levels.size()) <= level)
    Levels.resize(level + 1);
  // This reference must not be used after the recursive calls, which may resize Levels and move
  // its rows.
  std::vector<GroupClass*>& row = Levels[level];
  group->DiagramY = y;
  group->DiagramX = row.empty() ? Scaled(SideMargin) + BoxWidth / 2
                                : row.back()->DiagramX + BoxWidth + Scaled(SiblingGap);
  row.push_back(group);
  if (IsLaidOutSplit(group))
  {
    int next = y + BoxHeight + Scaled(LevelGap);
    AssignLevels(group->Left, level + 1, next);
    AssignLevels(group->Right, level + 1, next);
  }
}

// Removes overlaps and centres parents by only ever moving boxes to the right, from the deepest
// level up. Moving one box can break a rule on another level, so the passes repeat until nothing
// changes, with 400 as the limit. With boxes 100 wide, a gap of 20 and children at 60 and 180, the
// parent goes to 120 and the right child to 240, then to 150 and 270, and they settle at 179 and
// 299.
void ChartClass::SpreadLevels(int depth)
{
  const int gap = Scaled(SiblingGap), step = Scaled(StubLength), half = BoxWidth / 2;
  for (int pass = 0; pass < 400; pass++)
  {
    bool changed = false;
    auto raise = [&changed](int& value, int to) {
      if (value < to)
      {
        value = to;
        changed = true;
      }
    };
    for (int level = std::min(depth, static_cast<int>(Levels.size())) - 1; level >= 1; level--)
    {
      // f is the leftmost free position on this level, moving right as boxes are placed.
      int f = Scaled(SideMargin);
      for (GroupClass* q : Levels[level])
      {
        bool split = IsLaidOutSplit(q);
        // A split takes up more than its box: its connectors come down at the children's centres,
        // a stub length outside each side. That room is reserved too, so a neighbour does not
        // stand on a connector.
        if (split && q->Left->DiagramX < f)
        {
          raise(q->Left->DiagramX, f);
          f += step;
        }
        f += half;
        raise(q->DiagramX, f);
        if (split)
        {
          raise(q->Right->DiagramX, q->DiagramX + half + step);
          f = q->Right->DiagramX;
        }
        else
          f = q->DiagramX + half;
        f += gap;
      }
      // The parents are moved only after the whole level is placed, since the midpoint needs the
      // final positions of both children.
      for (GroupClass* q : Levels[level])
      {
        GroupClass* p = q->Parent;
        if (!p || !IsLaidOutSplit(p))
          continue;
        raise(p->DiagramX, (p->Left->DiagramX + p->Right->DiagramX) / 2);
        raise(p->Right->DiagramX, p->DiagramX + BoxWidth + gap);
      }
    }
    if (!changed)
      break;
  }
}

// Records for each level below the starting group the leftmost and rightmost position in use. For
// a split these are the children's centres, where its connectors turn down, and for other groups
// the sides of the box.
void ChartClass::MeasureContour(GroupClass* group, int level, std::vector<int>* left,
                                std::vector<int>* right)
{
  if (static_cast<int>(left->size()) <= level)
  {
    // The extreme start values lose to any real position, so the first group on a level sets both
    // sides.
    left->resize(level + 1, INT_MAX);
    right->resize(level + 1, INT_MIN);
  }
  int l, r;
  if (IsLaidOutSplit(group))
  {
    l = group->Left->DiagramX;
    r = group->Right->DiagramX;
  }
  else
  {
    l = group->DiagramX - BoxWidth / 2;
    r = group->DiagramX + BoxWidth / 2;
  }
  (*left)[level] = std::min((*left)[level], l);
  (*right)[level] = std::max((*right)[level], r);
  if (IsLaidOutSplit(group))
  {
    MeasureContour(group->Left, level + 1, left, right);
    MeasureContour(group->Right, level + 1, left, right);
  }
}

// The smallest distance between the right side of the left subtree and the left side of the right
// one, over the levels both have. Both always have level 0, so a real distance comes back; deeper
// levels of only one side cannot collide.
int ChartClass::SubtreeGap(GroupClass* group)
{
  std::vector<int> leftOfLeft, rightOfLeft, leftOfRight, rightOfRight;
  MeasureContour(group->Left, 0, &leftOfLeft, &rightOfLeft);
  MeasureContour(group->Right, 0, &leftOfRight, &rightOfRight);
  int gap = INT_MAX;
  size_t common = std::min(rightOfLeft.size(), leftOfRight.size());
  for (size_t level = 0; level < common; level++)
    gap = std::min(gap, leftOfRight[level] - rightOfLeft[level]);
  return gap;
}

// Works from the bottom up, because the contours of a split are final only once both subtrees are
// compacted. The left subtree stays and the right one moves.
void ChartClass::CompactSubtrees(GroupClass* group)
{
  if (!IsLaidOutSplit(group))
    return;
  CompactSubtrees(group->Left);
  CompactSubtrees(group->Right);
  int gap = SubtreeGap(group) - Scaled(SiblingGap);
  // Even with free room, the children must stay far enough apart for the parent's box and a stub
  // on each side. With boxes 100 wide, a gap of 20, a stub of 15 and leaves at 60 and 299, gap is
  // 119 and slack 109, so the right leaf moves to 190 and the parent to 125.
  int slack = group->Right->DiagramX - group->Left->DiagramX - BoxWidth - 2 * Scaled(StubLength);
  int shift = std::min(gap, slack);
  // A negative shift is possible and pushes the right subtree away, which repairs an overlap left
  // by the spreading.
  ShiftSubtreeX(group->Right, -shift);
  group->DiagramX = (group->Left->DiagramX + group->Right->DiagramX) / 2;
}

void ChartClass::ShiftSubtreeX(GroupClass* group, int distance)
{
  group->DiagramX += distance;
  if (IsLaidOutSplit(group))
  {
    ShiftSubtreeX(group->Left, distance);
    ShiftSubtreeX(group->Right, distance);
  }
}

// Moves the saved position along with the current one. Children already marked as placed keep
// theirs, and so does everything below them.
void ChartClass::ShiftSubtreeY(GroupClass* group, int distance)
{
  group->DiagramY += distance;
  group->SavedDiagramY += distance;
  if (group->Left && group->Right && !group->Pruned)
    for (GroupClass* child : {group->Left, group->Right})
      if (!child->DiagramPlaced)
        ShiftSubtreeY(child, distance);
}

// Moves the whole diagram so that its leftmost box begins at the side margin. The first group of a
// level is its leftmost, so one look per level is enough.
void ChartClass::AlignLeft(GroupClass* top)
{
  int x0 = INT_MAX;
  for (const std::vector<GroupClass*>& row : Levels)
    if (!row.empty())
      x0 = std::min(x0, row.front()->DiagramX);
  if (x0 != INT_MAX)
    ShiftSubtreeX(top, Scaled(SideMargin) + BoxWidth / 2 - x0);
}

// Collects the largest box centre and box top only; LayoutSubtree adds the rest of the box and the
// margins.
void ChartClass::MeasureExtents(GroupClass* group, int* maxX, int* maxY) const
{
  *maxX = std::max(*maxX, group->DiagramX);
  *maxY = std::max(*maxY, group->DiagramY);
  if (IsLaidOutSplit(group))
  {
    MeasureExtents(group->Left, maxX, maxY);
    MeasureExtents(group->Right, maxX, maxY);
  }
}

// The steps depend on their order: AssignLevels fills Levels, SpreadLevels makes room,
// CompactSubtrees takes back what was too much, and AlignLeft sets the final positions from which
// the chart size is measured. BoxWidth and BoxHeight must be current, so MeasureNodeBoxes comes
// first.
void ChartClass::LayoutSubtree(TreeClass* tree, GroupClass* top)
{
  (void)tree;
  Levels.clear();
  const int depth = SubtreeDepth(top);
  int y = Scaled(TopMargin);
  // A top group with a parent continues from another page and needs room above it for the stub and
  // page marker that ConnectGroup draws.
  if (top->Parent)
    y += Scaled(16) + PageMarkerTotalHeight;
  AssignLevels(top, 0, y);
  SpreadLevels(depth);
  CompactSubtrees(top);
  AlignLeft(top);
  int maxX = INT_MIN, maxY = INT_MIN;
  MeasureExtents(top, &maxX, &maxY);
  ChartWidth = maxX + BoxWidth / 2 + Scaled(SideMargin);
  ChartHeight = maxY + BoxHeight + Scaled(BottomMargin);
}

void ChartClass::ResetDiagramMarks(GroupClass* group)
{
  group->SetDiagramPlaced(false);
  group->DiagramX = group->DiagramY = group->SavedDiagramX = group->SavedDiagramY = group->DiagramPage = 0;
  if (group->Left && group->Right && !group->Pruned)
  {
    ResetDiagramMarks(group->Left);
    ResetDiagramMarks(group->Right);
  }
}

void ChartClass::DrawNodeBox(GroupClass* group)
{
  SelectPen(0, Scaled(BoxPenWidth), Colour ? MakeImageColour(150, 150, 150) : 0);
  SelectBrush(Colour ? BoxFillColour : MakeImageColour(255, 255, 255));
  const int x = group->GetDiagramX(), y = group->GetDiagramY();
  // The right side is counted from the left side and not from the centre, as BoxWidth / 2 rounds
  // down: a width of 101 gives 50 to the left and 51 to the right.
  Rectangle(x - BoxWidth / 2 - 1, y + 1, x - BoxWidth / 2 + BoxWidth + 1, y + BoxHeight + 1,
            Scaled(BoxCorner));
}

// Wraps with the width MeasureNodeBoxes used, so the condition takes no more lines than the box
// height allows for. The background colour is put back at the end for the drawing that follows.
void ChartClass::DrawNodeText(TreeClass* tree, GroupClass* group)
{
  SelectFontRecord(NodeFontRecord);
  // The texts stand on the box's fill.
  const ImageColour background =
      SetBackgroundColour(Colour ? BoxFillColour : MakeImageColour(255, 255, 255), false);
  const int m = Scaled(TextMargin);
  const int lineHeight = FontLineHeight() + 1;
  const int x = group->GetDiagramX() - BoxWidth / 2 + m;
  int y = group->GetDiagramY();
  char number[40];
  snprintf(number, sizeof number, "Node %d", group->Number);
  DrawText(number, x, y + m);
  y += m + lineHeight;
  if (group->Parent)
  {
    int lines;
    std::string wrapped = WrapSplitText(SplitText(tree, group), BoxWidth - 2 * m, &lines);
    size_t start = 0;
    for (;;)
    {
      size_t end = wrapped.find('\n', start);
      DrawText(wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start), x,
               y);
      y += lineHeight;
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  else
  {
    DrawText("(Entire Group)", x, y);
    y += lineHeight;
  }
  DrawText(CountLine(tree, group), x, y);
  DrawText(TargetLine(tree, group), x, y + lineHeight);
  DrawText(LastLine(tree, group), x, y + 2 * lineHeight);
  SetBackgroundColour(background, false);
}

// Page 0 draws every group. For another page the walk still goes below groups that are not on it,
// as their children may be.
void ChartClass::DrawDiagramNodes(TreeClass* tree, GroupClass* group, int page)
{
  if (page == 0 || group->DiagramPage == page)
  {
    DrawNodeBox(group);
    DrawNodeText(tree, group);
  }
  if (group->Left && group->Right && !group->Pruned)
  {
    DrawDiagramNodes(tree, group->Left, page);
    DrawDiagramNodes(tree, group->Right, page);
  }
}

void ChartClass::SelectLinePen(int width)
{
  SelectPen(0, Scaled(width), Colour ? MakeImageColour(150, 150, 150) : 0);
  // Without this the brush of the node boxes would stay selected and could fill shapes drawn after
  // the lines.
  if (Painter)
    Painter->setBrush(Qt::NoBrush);
}

void ChartClass::DrawConnectors(GroupClass* group, int page)
{
  SelectLinePen(ConnectorPenWidth);
  ConnectGroup(group, page);
}

// The lines of one group: the elbow from its parent when both are on the
// same page group, else a marker above it naming the parent's page; and a
// stub with a marker for each child that continues on another page.
void ChartClass::ConnectGroup(GroupClass* group, int page)
{
  const bool children = HasVisibleChildren(group);
  // A group off this page draws nothing, but its descendants are still searched for groups that
  // are on it.
  if (group->DiagramPage != page)
  {
    if (children)
    {
      ConnectGroup(group->Left, page);
      ConnectGroup(group->Right, page);
    }
    return;
  }
  const int d = Scaled(16), a = Scaled(StubLength), w = BoxWidth, h = BoxHeight;
  const int sheet = DiagramSheet(group);
  const int x = group->GetDiagramX(), y = group->GetDiagramY();
  if (GroupClass* parent = group->Parent)
  {
    if (DiagramSheet(parent) == sheet)
    {
      // The elbow leaves the parent's side at half height, runs to the child's centre and drops to
      // the top of its box.
      const int fromX = parent->GetDiagramX() + (group == parent->Left ? -w / 2 : w / 2);
      const int fromY = parent->GetDiagramY() + h / 2;
      MoveTo(fromX, fromY);
      LineTo(x, fromY);
      LineTo(x, y);
    }
    else
    {
      MoveTo(x, y);
      LineTo(x, y - d);
      DrawPageMarker(x, y - d, parent->Number, parent->DiagramPage);
    }
  }
  if (!children)
    return;
  GroupClass* left = group->Left;
  GroupClass* right = group->Right;
  if (DiagramSheet(left) != sheet || left->DiagramPlaced)
  {
    int stub = a;
    if (DiagramSheet(right) == sheet)
      stub = right->GetDiagramX() - w / 2 - x;
    // When the other child is on this sheet the stub copies its distance, keeping the parent
    // symmetrical. With x 200, a width of 100 and the right child at 265, the stub is 15 and ends
    // at 135, 65 from the centre on either side.
    const int endX = x - w / 2 - stub, endY = y + h / 2 + d + h / 2;
    MoveTo(x - w / 2, y + h / 2);
    LineTo(endX, y + h / 2);
    LineTo(endX, endY);
    DrawPageMarker(endX, endY + PageMarkerTotalHeight, left->Number, left->DiagramPage);
  }
  ConnectGroup(left, page);
  if (DiagramSheet(right) != sheet || right->DiagramPlaced)
  {
    int stub = a;
    if (DiagramSheet(left) == sheet)
      stub = x - w / 2 - left->GetDiagramX();
    const int endX = x + w / 2 + stub, endY = y + h / 2 + d + h / 2;
    MoveTo(x + w / 2, y + h / 2);
    LineTo(endX, y + h / 2);
    LineTo(endX, endY);
    DrawPageMarker(endX, endY + PageMarkerTotalHeight, right->Number, right->DiagramPage);
  }
  ConnectGroup(right, page);
}

// Lays out the whole tree on one drawing, reduces it until it fits the window or the pixel budget,
// and then draws. On failure FailureText holds the reason.
bool ChartClass::DrawTreeDiagram(ChartRequest* request)
{
  TreeClass* tree = request->Tree;
  if (!tree || !tree->Root || !tree->Project)
  {
    FailureText = "There is no tree to draw.";
    return false;
  }
  GroupClass* root = tree->Root;
  CollectVisibleGroups(root);
  // Has to be repeated after each change of Scale, since box sizes, gaps and the chart size all
  // depend on it.
  auto layOut = [&]() {
    MeasureNodeBoxes(tree, 0);
    LayoutSubtree(tree, root);
  };
  if (tree->Project->FitTreeToWindow)
  {
    layOut();
    double s = 1;
    // The tighter of the two directions decides: a chart of 1600 by 900 in a window of 800 by 600
    // gives 0.5 for the width, and the height's 0.67 does not replace it.
    if (request->Width < ChartWidth && ChartWidth > 0)
      Scale = s = static_cast<double>(request->Width) / ChartWidth;
    if (request->Height < ChartHeight && ChartHeight > 0 &&
        static_cast<double>(request->Height) / ChartHeight < s)
      Scale = s = static_cast<double>(request->Height) / ChartHeight;
    // Text widths and rounding do not shrink exactly with the scale, so the layout is checked
    // again and reduced by 5% at a time, at most 50 times.
    for (int i = 0; i < 50; i++)
    {
      layOut();
      if (ChartWidth <= request->Width && ChartHeight <= request->Height)
        break;
      s *= 0.95;
      Scale = s;
    }
  }
  double budget = PixelBudget;
  bool prepared = false;
  // Each failed attempt lowers the budget by a fifth, so the tenth asks for about 2.3 million
  // pixels. A bitmap failure that has set FailureText ends the attempts at once, and one without a
  // text is tried again smaller.
  for (int attempt = 0; attempt < 10 && !prepared; attempt++)
  {
    layOut();
    double pixels = static_cast<double>(ChartWidth) * ChartHeight;
    if (budget < Scale * pixels)
    {
      double s = budget / pixels;
      // Never below 1: a resolution of 0 would draw the next rendering at
      // scale 0.
      request->PixelsPerInch = std::max(1, static_cast<int>(s * request->PixelsPerInch));
      SetScalesFromRequest(request->Project);
      // Assigned after SetScalesFromRequest so that this layout uses exactly s, not a value
      // derived from the rounded resolution.
      Scale = s;
      layOut();
    }
    budget *= 0.8;
    prepared = PrepareChartBitmap();
    if (!prepared && !FailureText.empty())
      return false;
  }
  if (!prepared)
  {
    FailureText = "Unable to create chart";
    return false;
  }
  DrawNodeBox(root);
  DrawNodeText(tree, root);
  if (root->Left && root->Right && !root->Pruned)
  {
    DrawDiagramNodes(tree, root->Left, 0);
    DrawDiagramNodes(tree, root->Right, 0);
  }
  // CollectVisibleGroups has set every group's DiagramPage to 0, so page 0 matches the whole tree
  // here. The lines come after all the boxes.
  DrawConnectors(root, 0);
  RootPosition = root->DiagramX;
  return true;
}
