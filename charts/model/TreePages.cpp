// The tree diagram cut into printed pages. Subtrees that do not fit on
// their parent's page move to pages of their own, with a page marker where
// a line leaves a page and where a subtree continues; small pages are
// joined back to their parent's page or stacked onto earlier pages with
// room left, and every page's content is centred across the page.
#include <algorithm>
#include <cstdio>

#include "charts/model/ChartClass.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"

// Gives the page number PackPages stored before any stacking, so two pages later joined on one
// sheet still have different numbers here. A group that was never recorded gives 0, while real
// pages start at 1.
int ChartClass::DiagramSheet(const GroupClass* group) const
{
  auto found = Sheets.find(group);
  return found == Sheets.end() ? 0 : found->second;
}

// The sibling that shares a page with this group after RejoinSmallPages moved both up together, or
// null when the group has no such sibling.
GroupClass* ChartClass::DiagramPartner(const GroupClass* group) const
{
  auto found = Partners.find(group);
  return found == Partners.end() ? nullptr : found->second;
}

// Returns the number of pages to print, 0 when nothing can be drawn. It also stores the request,
// colours and page size that DrawPage relies on, so it has to run first for a tree.
int ChartClass::LayoutForPrint(ChartRequest* request)
{
  FailureText.clear();
  if (!request)
    return 0;
  Request = request;
  Colour = request->ColourImage;
  SetScalesFromRequest(request->Project);
  // Only the tree needs a layout across pages. The other known charts take one page and are made
  // when DrawPage is called.
  if (request->Code != TreeDiagram)
    return request->Code > TreeDiagram && request->Code <= TprTnr ? 1 : 0;
  TreeClass* tree = request->Tree;
  if (!tree || !tree->Root || !tree->Project || request->Width < 1 || request->Height < 1)
  {
    FailureText = "There is no tree to draw.";
    return 0;
  }
  return LayoutTreePages(tree, request->Height, request->Width);
}

// For a tree, the group positions and page numbers left by LayoutForPrint are drawn; PageWidth
// below 1 means no such layout has been made.
bool ChartClass::DrawPage(QPainter* painter, ChartRequest* request, int page)
{
  if (!request || request->Code < TreeDiagram || request->Code > TprTnr)
    return false;
  if (request->Code == TreeDiagram)
  {
    if (!request->Tree || !request->Tree->Root || PageWidth < 1)
      return false;
    // The page's own mapping stays: the tree's units are its pixels.
    Painter = painter;
    MappingMode = 0;
    // The painter belongs to the caller. The flags start false so that its own pen and brush are
    // put back below only if drawing really replaced them.
    PenReplaced = BrushReplaced = false;
    DrawTreePage(request->Tree, page);
    if (PenReplaced)
      painter->setPen(OriginalPen);
    if (BrushReplaced)
      painter->setBrush(OriginalBrush);
    Painter = nullptr;
    return true;
  }
  // Every other chart is drawn once for the page and copied onto it.
  ChartRequest copy(*request);
  // A separate chart object does the drawing, so the state of this one is left alone apart from
  // FailureText, which is copied over on failure.
  ChartClass chart;
  if (!chart.Draw(&copy))
  {
    FailureText = chart.FailureText;
    return false;
  }
  painter->drawImage(0, 0, chart.Bitmap());
  return true;
}

// The order matters: boxes and markers are measured before subtrees are tried on pages, small
// pages are rejoined before numbers are given, and stacking needs those numbers.
int ChartClass::LayoutTreePages(TreeClass* tree, int pageHeight, int pageWidth)
{
  GroupClass* root = tree->Root;
  PageWidth = pageWidth;
  PageHeight = pageHeight;
  CollectVisibleGroups(root);
  MeasureNodeBoxes(tree, pageWidth - 2);
  // The page count is not known yet, so the marker is sized for "Page 99" and the layout keeps
  // room for that. It is measured again for drawing once the count is known.
  MeasurePageMarker(tree, 99);
  PlaceSubtreePages(tree, root);
  RejoinSmallPages(root);
  int pages = NumberPages(root, 0, 0);
  pages = PackPages(pages, pageHeight, pageWidth);
  MeasurePageMarker(tree, pages);
  return pages;
}

// Sizes the marker, a body with two lines of text above a tip. With a margin of 4, a line height
// of 12 and a widest text of 40, the body is 4 + 24 + 2 = 30 high and 48 wide, the tip is min(24,
// 30) = 24, and the total is 54.
void ChartClass::MeasurePageMarker(TreeClass* tree, int largestPage)
{
  (void)tree;
  const int m = Scaled(TextMargin);
  const int a = FontLineHeight(&NodeFontRecord);
  char text[40];
  PageMarkerBodyHeight = m + 2 * a + 2;
  snprintf(text, sizeof text, "Page %d", largestPage);
  PageMarkerWidth = 2 * m + TextWidth(text);
  snprintf(text, sizeof text, "Node %d", static_cast<int>(Preorder.size()));
  PageMarkerWidth = std::max(PageMarkerWidth, 2 * m + TextWidth(text));
  PageMarkerTipHeight = std::min(PageMarkerWidth / 2, PageMarkerBodyHeight);
  PageMarkerTotalHeight = PageMarkerBodyHeight + PageMarkerTipHeight;
}

// Lays the subtree out as if it headed a page and compares the result with the page. It changes
// positions as well as answering, so the last call made for a group decides where the group
// stands.
bool ChartClass::SubtreeFitsPage(TreeClass* tree, GroupClass* group)
{
  LayoutSubtree(tree, group);
  // The position on the group's own page is kept apart from DiagramX and DiagramY; later steps use
  // this copy for a group that heads a page.
  group->SavedDiagramX = group->DiagramX;
  group->SavedDiagramY = group->DiagramY;
  // Any group but the root continues a line from another page, so room is kept above it for a page
  // marker and its stub.
  const int room = group->Parent ? Scaled(16) + PageMarkerTotalHeight : 0;
  return ChartWidth <= PageWidth - Scaled(10) &&
         ChartHeight <= PageHeight - room - Scaled(BottomMargin) - Scaled(TopMargin);
}

// A page that cannot hold the subtree, known without laying it out: its
// height follows from its depth alone, and no level can be narrower than
// its boxes side by side with the sibling gap between them. Trying pages
// this way leaves every position as the full layout would, because the
// layout that decides a group's page position always runs.
bool ChartClass::SubtreeCannotFitPage(GroupClass* group)
{
  // A member serves as the counter so that its memory is reused from one trial to the next. It
  // must be cleared first, or old levels would be counted again.
  std::vector<int>& perLevel = LevelCounts;
  perLevel.clear();
  std::vector<std::pair<GroupClass*, int>> pending{{group, 0}};
  while (!pending.empty())
  {
    auto [g, level] = pending.back();
    pending.pop_back();
    if (static_cast<int>(perLevel.size()) <= level)
      perLevel.resize(level + 1, 0);
    perLevel[level]++;
    // Both children are pushed without a null check, so the walk relies on this test being false
    // for a group without children.
    if (IsLaidOutSplit(g))
    {
      pending.push_back({g->Right, level + 1});
      pending.push_back({g->Left, level + 1});
    }
  }
  const int depth = static_cast<int>(perLevel.size());
  // The starting group is always counted on level 0, so the list is never empty here and the
  // result can be dereferenced.
  const int widest = *std::max_element(perLevel.begin(), perLevel.end());
  const int room = group->Parent ? Scaled(16) + PageMarkerTotalHeight : 0;
  // With depth 3, boxes 40 high, gaps of 20, margins of 10 and no marker room, this gives 10 + 2 *
  // 60 + 40 + 10 = 180.
  const int height = Scaled(TopMargin) + room + (depth - 1) * (BoxHeight + Scaled(LevelGap)) +
                     BoxHeight + Scaled(BottomMargin);
  const int width = 2 * Scaled(SideMargin) + widest * BoxWidth + (widest - 1) * Scaled(SiblingGap);
  return width > PageWidth - Scaled(10) ||
         height > PageHeight - room - Scaled(BottomMargin) - Scaled(TopMargin);
}

// Settles which groups head a page, from this group down. If the subtree is too large, it tries
// moving the right child off, then the left child, then both. A child that moves is settled by the
// same method, so it may be split further.
void ChartClass::PlaceSubtreePages(TreeClass* tree, GroupClass* group)
{
  // The tests whose layout another test always follows may be decided
  // without one.
  auto fitsPage = [&]() { return !SubtreeCannotFitPage(group) && SubtreeFitsPage(tree, group); };
  if (!fitsPage())
  {
    // Without children there is nothing to move off, and the group returns before it is marked as
    // heading a page.
    if (!HasVisibleChildren(group))
      return; // a leaf too large for a page stays where it is
    GroupClass* right = group->Right;
    GroupClass* left = group->Left;
    // Try the page with the right subtree moved off it, then the left one.
    right->DiagramPlaced = true;
    bool fits = fitsPage();
    // The flag was set for the trial only. If the child really moves, the recursive call sets it
    // once the child's own subtree has been settled.
    right->DiagramPlaced = false;
    if (fits)
      PlaceSubtreePages(tree, right);
    else
    {
      left->DiagramPlaced = true;
      fits = fitsPage();
      left->DiagramPlaced = false;
      if (fits)
        PlaceSubtreePages(tree, left);
      else
      {
        // Neither child alone made enough room, so the right one goes first, and the left one
        // follows only if the rest still does not fit.
        PlaceSubtreePages(tree, right);
        if (!fitsPage())
        {
          PlaceSubtreePages(tree, left);
          // The answer is ignored; the call is made for its layout, which places the group with
          // both children moved off.
          SubtreeFitsPage(tree, group);
        }
      }
    }
  }
  // Marks the group as heading a page. This covers the root too, which is how NumberPages comes to
  // give it page 1.
  group->SetDiagramPlaced(true);
}

// Goes from parent to child, looping down the right side and recursing into the left. Each case
// needs a parent that heads a page, so a child just brought back is passed over when its turn
// comes and its own children are not pulled up after it.
void ChartClass::RejoinSmallPages(GroupClass* group)
{
  const int a = Scaled(20), b = Scaled(16), w = BoxWidth, h = BoxHeight;
  // A child whose page would hold nothing but itself.
  auto small = [](GroupClass* child) {
    return !HasVisibleChildren(child) || (child->Left->DiagramPlaced && child->Right->DiagramPlaced);
  };
  // Brings a child back onto its parent's page: its children move up one
  // level and take over its page (sharing it when neither had one).
  auto bringBack = [&](GroupClass* child, int x, int y) {
    child->SetDiagramPlaced(false);
    if (HasVisibleChildren(child))
    {
      // This must be found out before both flags are set below, or the two grandchildren would
      // look as if they had pages already.
      bool anyPlaced = false;
      for (GroupClass* grandchild : {child->Left, child->Right})
        if (grandchild->DiagramPlaced)
          anyPlaced = true;
        else
          ShiftSubtreeY(grandchild, -(h + b));
      // Neither grandchild had a page, so both stood on the child's page and stay there together.
      // Recording them as partners makes NumberPages give them one number instead of two.
      if (!anyPlaced)
      {
        Partners[child->Left] = child->Right;
        Partners[child->Right] = child->Left;
      }
      child->Left->SetDiagramPlaced(true);
      child->Right->SetDiagramPlaced(true);
    }
    child->DiagramX = x;
    child->DiagramY = y;
  };
  // Joining pages must not push a page's content over its edges: the
  // span of the joined boxes (with room for the stubs and markers of
  // children that stay on other pages) has to fit as a page does.
  const int stubRoom = Scaled(20) + PageMarkerWidth / 2;
  const int markerRoom = Scaled(16) + PageMarkerTotalHeight;
  auto sideRoom = [&](GroupClass* g) { return HasVisibleChildren(g) ? stubRoom : 0; };
  auto fits = [&](int left, int right, int height) {
    return right - left <= PageWidth - Scaled(10) &&
           height <= PageHeight - Scaled(BottomMargin) - Scaled(TopMargin);
  };
  // Once the children are back, their own children stand on other pages, so a marker is needed
  // below if either child has any.
  auto belowRoom = [&](GroupClass* a, GroupClass* b) {
    return HasVisibleChildren(a) || HasVisibleChildren(b) ? markerRoom : 0;
  };
  for (GroupClass* p = group; HasVisibleChildren(p); p = p->Right)
  {
    GroupClass* left = p->Left;
    GroupClass* right = p->Right;
    const int aboveRoom = p->Parent ? markerRoom : 0;
    if (p->DiagramPlaced && left->DiagramPlaced && right->DiagramPlaced)
    {
      // The parent moves one column right to make room for the left child. With boxes 80 wide, a
      // gap of 20 and the parent at 100, the left child goes to 100, the parent to 200 and the
      // right child to 300.
      const int px = p->SavedDiagramX + w + a;
      const int leftEdge = std::min(px - w / 2 - stubRoom, p->SavedDiagramX - w / 2 - sideRoom(left));
      const int rightEdge = std::max(px + w / 2 + stubRoom, px + w + a + w / 2 + sideRoom(right));
      if ((small(left) || small(right)) &&
          fits(leftEdge, rightEdge, aboveRoom + 2 * h + b + belowRoom(left, right)))
      {
        bringBack(left, p->SavedDiagramX, p->SavedDiagramY + h + b);
        // The left child has to be placed before this line, because it takes over the parent's old
        // position; the right child is placed after it, from the new one.
        p->SavedDiagramX += w + a;
        bringBack(right, p->SavedDiagramX + w + a, p->SavedDiagramY + h + b);
      }
    }
    else if (p->DiagramPlaced && !left->DiagramPlaced && right->DiagramPlaced)
    {
      const int x = p->GetDiagramX();
      const int leftEdge = std::min(x - w / 2 - stubRoom, left->GetDiagramX() - w / 2);
      const int rightEdge = x + w + a + w / 2 + sideRoom(right);
      // A small right child has no children, or both have pages already, so clearing its flag and
      // setting its position is enough and no grandchildren need to move up.
      if (!HasVisibleChildren(left) && small(right) &&
          fits(leftEdge, rightEdge, aboveRoom + 2 * h + b + belowRoom(left, right)))
      {
        right->SetDiagramPlaced(false);
        right->DiagramX = p->GetDiagramX() + w + a;
        right->DiagramY = p->GetDiagramY() + h + b;
      }
    }
    else if (p->DiagramPlaced && left->DiagramPlaced && !right->DiagramPlaced)
    {
      // The mirror of the case above: the right child is a leaf already on this page, and the left
      // child joins it one column to the left of the parent.
      const int x = p->GetDiagramX();
      const int leftEdge = x - w - a - w / 2 - sideRoom(left);
      const int rightEdge = std::max(x + w / 2 + stubRoom, right->GetDiagramX() + w / 2);
      if (!HasVisibleChildren(right) && small(left) &&
          fits(leftEdge, rightEdge, aboveRoom + 2 * h + b + belowRoom(left, right)))
      {
        left->SetDiagramPlaced(false);
        left->DiagramX = p->GetDiagramX() - w - a;
        left->DiagramY = p->GetDiagramY() + h + b;
      }
    }
    RejoinSmallPages(left);
  }
}

// Numbers groups parent first, then left, then right. `current` is the parent's page and `last`
// the highest number given so far, which is returned so that the next subtree goes on from it.
int ChartClass::NumberPages(GroupClass* group, int current, int last)
{
  GroupClass* partner = DiagramPartner(group);
  // The partner visited first takes a new number and the second copies it, even if the first one's
  // subtree used more numbers in between. This needs DiagramPage to be 0 in groups not yet
  // numbered.
  if (partner && partner->DiagramPage > 0)
    group->DiagramPage = partner->DiagramPage;
  else if (group->DiagramPlaced)
    group->DiagramPage = last = last + 1;
  else
    group->DiagramPage = current;
  if (HasVisibleChildren(group))
  {
    last = NumberPages(group->Left, group->DiagramPage, last);
    last = NumberPages(group->Right, group->DiagramPage, last);
  }
  return last;
}

// Measures what each page holds, centres it across the page, then lets FillPages stack pages.
// Returns the number of pages left.
int ChartClass::PackPages(int pages, int pageHeight, int pageWidth)
{
  // Records are indexed by page number, hence the extra slot for 0.
  std::vector<PageRecord> records(pages + 1);
  const int w = BoxWidth, h = BoxHeight;
  const int stubRoom = Scaled(20) + PageMarkerWidth / 2;
  const int markerRoom = Scaled(16) + PageMarkerTotalHeight;
  for (GroupClass* g : Preorder)
  {
    const int page = g->DiagramPage;
    Sheets[g] = page;
    PageRecord& record = records[page];
    record.Used = true;
    const bool children = HasVisibleChildren(g);
    const int s = children ? stubRoom : 0;
    const int x = g->GetDiagramX(), y = g->GetDiagramY();
    record.MinX = std::min(record.MinX, x - w / 2 - s);
    record.MaxX = std::max(record.MaxX, x + w / 2 + s);
    record.MinY = std::min(record.MinY, y - (g->Parent ? markerRoom : 0));
    record.MaxY = std::max(record.MaxY, y + h + (children ? markerRoom : 0));
    // A child on another page makes this page its parent page. FillPages needs that to keep a
    // subtree from landing ahead of its parent.
    if (children)
      for (GroupClass* child : {g->Left, g->Right})
        if (child->DiagramPage != page)
          records[child->DiagramPage].ParentPage =
              std::max(records[child->DiagramPage].ParentPage, page);
  }
  for (int i = 1; i <= pages; i++)
  {
    PageRecord& record = records[i];
    if (!record.Used)
      continue;
    record.Width = record.MaxX - record.MinX;
    record.Height = record.MaxY - record.MinY;
    // On a page 600 wide, content from 40 to 240 has its middle at 140 and moves by 300 - 140 =
    // 160, to 200 up to 400.
    const int shift = pageWidth / 2 - (record.MinX + record.MaxX) / 2;
    for (GroupClass* g : Preorder)
      if (g->DiagramPage == i)
      {
        // Both positions move, so whichever one the group uses is right.
        g->DiagramX += shift;
        g->SavedDiagramX += shift;
      }
  }
  return FillPages(&records, pages, pageHeight);
}

// Fills each page in turn with the later pages that fit in the height left. A page may move only
// if its parent page is the target or comes before it, or if it has none.
int ChartClass::FillPages(std::vector<PageRecord>* records, int pages, int pageHeight)
{
  std::vector<PageRecord>& r = *records;
  // One page gap is held back, because a stacked page is set off by that gap. With 800 high, 100
  // reserved and 300 used, 400 is free, and a page 250 high fits.
  const int reserved = Scaled(BottomMargin) + Scaled(TopMargin) + Scaled(PageGap);
  for (int g = 1; g < pages; g++)
  {
    if (!r[g].Used)
      continue;
    int free = pageHeight - reserved - r[g].Height;
    for (int j = g + 1; j <= pages;)
    {
      if (r[j].Used && r[j].Height <= free && (r[j].ParentPage == 0 || r[j].ParentPage <= g))
      {
        MovePageOnto(records, g, j, pages);
        pages--;
        free = pageHeight - reserved - r[g].Height;
        continue; // the later pages moved down into position j
      }
      j++;
    }
  }
  return pages;
}

// Joins page `moved` to the bottom of `target` and closes the gap in the numbers. `target` must be
// the lower number, or it would itself be renumbered, and `pages` is the count before the move.
void ChartClass::MovePageOnto(std::vector<PageRecord>* records, int target, int moved, int pages)
{
  std::vector<PageRecord>& r = *records;
  const int gap = Scaled(PageGap);
  // Brings the top of the moved content to one gap below the target's. With a target height of
  // 300, a top margin of 30, a gap of 20 and MinY 30, the shift is 320.
  const int shift = r[target].Height + Scaled(TopMargin) + gap - r[moved].MinY;
  for (GroupClass* g : Preorder)
  {
    if (g->DiagramPage == moved)
    {
      g->DiagramPage = target;
      g->DiagramY += shift;
      g->SavedDiagramY += shift;
    }
    else if (g->DiagramPage > moved)
      g->DiagramPage--;
  }
  r[target].Height += r[moved].Height + gap;
  for (int i = 1; i <= pages; i++)
    if (r[i].ParentPage == moved)
      r[i].ParentPage = target;
    else if (r[i].ParentPage > moved)
      r[i].ParentPage--;
  // Removing the record moves the later ones down by one, in step with the page numbers lowered
  // above, so index and page number still agree.
  r.erase(r.begin() + moved);
}

void ChartClass::DrawTreePage(TreeClass* tree, int page)
{
  DrawPageHeader(page);
  DrawDiagramNodes(tree, tree->Root, page);
  DrawConnectors(tree->Root, page);
}

void ChartClass::DrawPageHeader(int page)
{
  ProjectClass* project = Request ? Request->Project : nullptr;
  if (project && project->ProjectTitle[0])
  {
    const int width = TextWidth(project->ProjectTitle, &TitleFontRecord);
    DrawText(project->ProjectTitle, (PageWidth - width) / 2,
             (Scaled(TopMargin) - FontLineHeight()) / 3);
  }
  char text[40];
  snprintf(text, sizeof text, "Page %d", page);
  const int h = FontLineHeight(&PageFontRecord);
  // Centres the page number in the bottom margin. On a page 800 high with a margin of 40 and text
  // 16 high, it starts at 800 - 12 - 16 = 772.
  DrawText(text, (PageWidth - TextWidth(text)) / 2,
           PageHeight - (Scaled(BottomMargin) - h) / 2 - h);
}

// (x, y) is the point of the tip, and the body stands above it. With y at 200, a tip of 24 and a
// body of 30, the shoulders are at 176 and the top edge at 146.
void ChartClass::DrawPageMarker(int x, int y, int node, int page)
{
  const int w = (PageMarkerWidth + 1) / 2;
  const int tip = PageMarkerTipHeight, body = PageMarkerBodyHeight;
  SelectPen(0, Scaled(BoxPenWidth), Colour ? MakeImageColour(150, 150, 150) : 0);
  const ImageColour fill = Colour ? BoxFillColour : MakeImageColour(255, 255, 255);
  SelectBrush(fill);
  const int outline[10] = {x,     y,           x - w, y - tip, x - w, y - tip - body,
                           x + w, y - tip - body, x + w, y - tip};
  Polygon(outline, 5);
  SelectFontRecord(NodeFontRecord);
  const ImageColour background = SetBackgroundColour(fill, false);
  char first[40], second[40];
  snprintf(first, sizeof first, "Node %d", node);
  snprintf(second, sizeof second, "Page %d", page);
  // Both lines start at the same left edge, set by the wider one, so the pair is centred as a
  // block and not line by line.
  const int t = std::max(TextWidth(first), TextWidth(second));
  const int lineHeight = FontLineHeight() + 1;
  const int top = y + Scaled(TextMargin) - tip - body;
  DrawText(first, x - (t + 1) / 2, top);
  DrawText(second, x - (t + 1) / 2, top + lineHeight);
  SetBackgroundColour(background, false);
  // The connectors go on with their own pen.
  SelectLinePen(ConnectorPenWidth);
}
