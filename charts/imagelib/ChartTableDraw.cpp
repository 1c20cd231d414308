// Laying out and drawing a chart table: column widths with spans spread
// over the columns that may grow, row heights, the anchored box with its
// shadow, cell backgrounds, rules and contents.
#include <numeric>

#include "charts/imagelib/ChartMarkers.h"
#include "charts/imagelib/Image.h"

namespace
{

// Spreads extra pixels over columns first .. first + span - 1 in
// proportion to their widths (a width of 0 counts as 1); when any of them is
// fixed, only the others take a share. Each share is rounded up by 0.9.
void SpreadWidth(std::vector<TableColumn>* columns, int first, int span, int extra)
{
  bool anyFixed = false;
  for (int c = first; c < first + span; c++)
    anyFixed = anyFixed || (*columns)[c].fixed;
  double sum = 0;
  for (int c = first; c < first + span; c++)
    if (!anyFixed || !(*columns)[c].fixed)
      sum += (*columns)[c].width > 0 ? (*columns)[c].width : 1;
  // The sum stays 0 when every column in the range is fixed; the widths are then left as they are,
  // which also avoids a division by zero.
  if (sum <= 0)
    return;
  std::vector<int> shares(span, 0);
  for (int c = first; c < first + span; c++)
    if (!anyFixed || !(*columns)[c].fixed)
    {
      int base = (*columns)[c].width > 0 ? (*columns)[c].width : 1;
      // Rounding can make the shares differ slightly from extra: widths 30 and 10 with 9 extra
      // pixels get 7 and 3.
      shares[c - first] = (int)(0.9 + base / sum * extra);
    }
  for (int c = first; c < first + span; c++)
    (*columns)[c].width += shares[c - first];
}

} // namespace

ImageResult Image::DrawChartTable(bool draw, int* heightOut, int* widthOut)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  // Laid out on copies, so measuring first and drawing then give one table.
  std::vector<TableColumn> columns = tableColumns;
  std::vector<TableCell> cells = tableCells;
  const int columnCount = (int)columns.size();
  const int mH = cellMarginH, mV = cellMarginV;

  int rowCount = 0;
  for (TableCell& cell : cells)
  {
    // A negative background means that the cell was given no colour of its own.
    if (cell.background < 0)
      cell.background = tableBackground;
    if (cell.kind == CELL_TEXT)
    {
      cell.width = TextWidth(cell.text, &cell.font);
      cell.height = TextHeight(cell.text, &cell.font);
    }
    else
      cell.width = cell.height = cell.kind == CELL_SWATCH ? swatchSize : markerCellSize;
    // Only cells in a single column widen it directly. Spanning cells wait until all of these
    // widths are known, because they may already fit across their columns.
    if (cell.span == 1)
      columns[cell.column].width = std::max(columns[cell.column].width, cell.width);
    rowCount = std::max(rowCount, cell.row + 1);
  }

  // The grid of cells by start slot; a later cell replaces an earlier one.
  std::vector<int> grid((size_t)rowCount * columnCount, -1);
  for (int i = 0; i < (int)cells.size(); i++)
    grid[(size_t)cells[i].row * columnCount + cells[i].column] = i;
  for (int r = 0; r < rowCount; r++)
    for (int c = 0; c < columnCount;)
    {
      int& slot = grid[(size_t)r * columnCount + c];
      // Each free slot gets a filler cell in the table's background, so the later passes find a
      // cell wherever they step.
      if (slot < 0)
      {
        TableCell empty;
        empty.row = r;
        empty.column = c;
        empty.background = tableBackground;
        cells.push_back(empty);
        slot = (int)cells.size() - 1;
      }
      // This reference is taken only after the push_back above, which may move the cells in
      // memory.
      const TableCell& cell = cells[slot];
      if (cell.span > 1)
      {
        // The margins between spanned columns are usable by the spanning text. Without rules and
        // with margin 6, columns of 20 and 30 offer 12 + 50 = 62 pixels; a text of 80 lacks 18,
        // and the columns grow by 8 and 11.
        int room = (cell.span - 1) * (mH + columnRuleWidth) * 2;
        for (int k = c; k < c + cell.span; k++)
          room += columns[k].width;
        if (cell.width > room)
          SpreadWidth(&columns, c, cell.span, cell.width - room);
      }
      c += std::max(1, cell.span);
    }

  int sumWidths = 0;
  for (const TableColumn& column : columns)
    sumWidths += column.width;
  if (tableFixedWidth > 0)
  {
    // With a fixed width of 200 and margin 6, 185 pixels are available. Two columns of 40 and 60
    // without rules use 112, so 73 are spread as 30 and 44, and the final W is 198.
    int available = tableFixedWidth - 2 * mH - 3;
    int used = sumWidths + (columnRuleWidth + mH) * (columnCount - 1) * 2;
    if (used < available)
    {
      SpreadWidth(&columns, 0, columnCount, available - used);
      // Added up afresh, because the rounded shares need not sum to exactly the pixels requested.
      sumWidths = 0;
      for (const TableColumn& column : columns)
        sumWidths += column.width;
    }
  }

  std::vector<int> rowHeights(rowCount, 0);
  // Slots under a spanning cell stay empty (-1).
  for (int slot : grid)
    if (slot >= 0 && cells[slot].kind == CELL_TEXT)
      rowHeights[cells[slot].row] = std::max(rowHeights[cells[slot].row], cells[slot].height);
  // Rules stand only between rows, while each row has a margin above and below. Two rows of height
  // 12 with margin 3 and a rule of 1 give 24 + 1 + 12 = 37.
  const int H = std::accumulate(rowHeights.begin(), rowHeights.end(), 0) +
                rowRuleWidth * std::max(0, rowCount - 1) + rowCount * 2 * mV;
  const int W = (columnCount - 1) * columnRuleWidth + columnCount * 2 * mH + sumWidths;
  const int s = (tableFlags & TABLE_SHADOW) ? shadowOffset : 0;

  int left, bottom;
  const int X = regionX, Y = regionY;
  // 1 puts the right edge at the anchor, 2 the centre, anything else the left edge. With X 300, W
  // 198 and a shadow of 8, right alignment gives left 93, so the shadow ends exactly at 300.
  if (tableHAlign == 1)
    left = X - s - W - 1;
  else if (tableHAlign == 2)
    left = X - (s + W) / 2 + 1;
  else
    left = X + 1;
  // The Y axis points up: 1 hangs the table below the anchor, 2 centres it, and other values stand
  // it on the anchor, raised by the shadow.
  if (tableVAlign == 1)
    bottom = Y - H;
  else if (tableVAlign == 2)
    bottom = Y - (s + H) / 2 + 1;
  else
    bottom = Y + s;
  // Keeps the left edge and the bottom of the shadow at 2 or more; the right and top edges are not
  // limited.
  left = std::max(left, 2);
  bottom = std::max(bottom, s + 2);
  tableLeft = left;
  tableBottom = bottom;
  *heightOut = H;
  *widthOut = W;
  // Measuring ends here, before anything is painted and before ClearTable, so the cells survive
  // for the drawing.
  if (!draw)
    return IMAGE_OK;

  const bool rounded = (tableFlags & TABLE_ROUNDED) != 0;
  auto box = [&](int x1, int y1, int x2, int y2) {
    if (rounded)
      DrawRoundRectScaled(x1, y1, x2, y2, cornerDiameter);
    else
      DrawRectangleScaled(x1, y1, x2, y2);
  };
  // The shadow goes first, shifted right and down, so that the box painted next covers all but its
  // two visible edges.
  if (s > 0)
  {
    SelectPen(0x787878, 1, 0);
    SelectBrush(0x787878);
    box(left + s, bottom + H - s + 1, left + s + W + 1, bottom - s);
  }
  // A plain frame is still outlined, but in the background colour, so it does not show.
  SelectPen((tableFlags & TABLE_PLAIN_FRAME) ? tableBackground : 0, 1, 0);
  SelectBrush(tableBackground);
  box(left, bottom + H + 1, left + W + 1, bottom);

  // Column left edges and row top edges inside the frame.
  std::vector<int> columnLeft(columnCount + 1);
  // The extra last entry lets cellRight look up column + span even for a cell that ends at the
  // table's edge. With left 10, widths 28 and 41, margin 6 and a rule of 1, the entries are 11, 52
  // and 106, and the first cell ends at 51.
  columnLeft[0] = left + 1;
  for (int c = 0; c < columnCount; c++)
    columnLeft[c + 1] = columnLeft[c] + columns[c].width + 2 * mH + columnRuleWidth;
  std::vector<int> rowTop(rowCount + 1);
  rowTop[0] = bottom + H;
  for (int r = 0; r < rowCount; r++)
    rowTop[r + 1] = rowTop[r] - rowHeights[r] - 2 * mV - rowRuleWidth;
  auto cellRight = [&](const TableCell& cell) {
    return columnLeft[cell.column + cell.span] - columnRuleWidth;
  };
  auto rowBottom = [&](int r) { return rowTop[r] - rowHeights[r] - 2 * mV; };

  for (int slot : grid)
  {
    if (slot < 0)
      continue;
    const TableCell& cell = cells[slot];
    // The box has already painted this colour, so such cells need no fill of their own.
    if (cell.background == (long long)tableBackground)
      continue;
    const ImageColour colour = (ImageColour)cell.background;
    SelectPen(colour, 1, 5);
    SelectBrush(colour);
    const int x1 = columnLeft[cell.column], x2 = cellRight(cell);
    const int y1 = rowTop[cell.row], y2 = rowBottom(cell.row);
    const bool topRow = cell.row == 0, bottomRow = cell.row == rowCount - 1;
    const bool firstColumn = cell.column == 0, lastColumn = cell.column + cell.span == columnCount;
    // A cell on the table's edge is first drawn with four round corners, so that its colour does
    // not spill over the rounded frame.
    if (rounded && (topRow || bottomRow || firstColumn || lastColumn))
    {
      DrawRoundRectScaled(x1, y1, x2, y2, cornerDiameter);
      // Corners that are not the table's are squared off.
      const int h = cornerDiameter / 2;
      if (!(topRow && firstColumn))
        DrawRectangleScaled(x1, y1, x1 + h, y1 - h);
      if (!(topRow && lastColumn))
        DrawRectangleScaled(x2 - h, y1, x2, y1 - h);
      if (!(bottomRow && firstColumn))
        DrawRectangleScaled(x1, y2 + h, x1 + h, y2);
      if (!(bottomRow && lastColumn))
        DrawRectangleScaled(x2 - h, y2 + h, x2, y2);
    }
    else
      DrawRectangleScaled(x1, y1, x2, y2);
  }

  // Rules come after the cell backgrounds, which would otherwise paint over them.
  SelectPen(ruleColour, 1, 0);
  if (rowRuleWidth > 0)
    for (int r = 1; r < rowCount; r++)
      DrawLineScaled(left + 1, rowTop[r], left + W + 1, rowTop[r]);
  // Column rules are drawn cell by cell, not from top to bottom, so that they do not cut through a
  // spanning cell.
  if (columnRuleWidth > 0)
    for (int slot : grid)
    {
      if (slot < 0)
        continue;
      const TableCell& cell = cells[slot];
      if (cell.column + cell.span >= columnCount)
        continue;
      const int x = cellRight(cell);
      DrawLineScaled(x, rowTop[cell.row], x, rowBottom(cell.row));
    }

  for (int r = rowCount - 1; r >= 0; r--)
  {
    const int areaTop = rowBottom(r) + mV + rowHeights[r];
    for (int c = 0; c < columnCount;)
    {
      // The walk takes the same steps as the loop that added filler cells, so it lands only on
      // slots that hold a cell, not on -1.
      const TableCell& cell = cells[grid[(size_t)r * columnCount + c]];
      const int x1 = columnLeft[cell.column], x2 = cellRight(cell);
      int x;
      if (cell.alignment == 1)
        x = x2 - mH - cell.width;
      else if (cell.alignment == 2)
        x = x1 + (x2 - x1 - cell.width) / 2;
      else
        x = x1 + mH;
      // Centres the cell vertically: in a row of height 20, a cell of 10 starts 5 below the top of
      // the content area.
      const int top = areaTop - (rowHeights[r] - cell.height) / 2;
      if (cell.kind == CELL_TEXT)
      {
        ApplyFont(cell.font);
        SetTextBackground((ImageColour)cell.background);
        DrawChartText(cell.text, x, top, cell.font.colour);
      }
      else if (cell.kind == CELL_SWATCH)
      {
        SelectPen(cell.colour, 1, 0);
        SelectBrush(cell.colour);
        DrawRectangleScaled(x, top, x + swatchSize, top - swatchSize);
      }
      else
        DrawCellMarker(this, cell.markerType, cell.colour, backgroundColour, markerCellSize, x, top);
      c += std::max(1, cell.span);
    }
  }
  // Each text cell set its own background colour, so the surface's colour is put back for whatever
  // is drawn next.
  SetTextBackground(backgroundColour);
  // Drawing consumes the table: a second draw needs a new setup and new cells.
  ClearTable();
  return IMAGE_OK;
}
