// Setting up a chart table (a legend box) and filling its cells.
#include "charts/imagelib/Image.h"

namespace
{

// A table is laid out as a grid of rows x columns; beyond these it could
// not be held, let alone shown.
const int TableRowLimit = 100000;
// The column count is checked once at setup, whereas rows are checked as cells arrive, because a
// table grows to its highest row.
const int TableColumnLimit = 1000;

} // namespace

// Runs at every setup so that margins, colours and a fixed width chosen for one table do not carry
// over to the next.
void Image::ResetTableDefaults()
{
  swatchSize = 10;
  markerCellSize = 8;
  cellMarginV = 3;
  cellMarginH = 6;
  rowRuleWidth = 0;
  columnRuleWidth = 0;
  shadowOffset = 8;
  cornerDiameter = 20;
  tableBackground = 0xF0F0F0;
  ruleColour = 0x646464;
  tableFixedWidth = 0;
}

// Afterwards the fill and draw methods return IMAGE_NOT_SET_UP until SetupChartTable is called
// again. The box position is kept, so GetTableBox still answers after a drawing.
void Image::ClearTable()
{
  tableSetUp = false;
  tableColumns.clear();
  tableCells.clear();
}

ImageResult Image::SetupChartTable(int x, int y, int horizontalAlign, int verticalAlign,
                                   int columns, int flags)
{
  ResetTableDefaults();
  if (x < 0 || y < 0 || columns <= 0 || columns > TableColumnLimit)
    return IMAGE_BAD_ARGUMENT;
  ClearTable();
  regionX = x;
  regionY = y;
  tableHAlign = horizontalAlign;
  tableVAlign = verticalAlign;
  tableFlags = flags;
  // The rule widths also count as space in the layout, so switching rules on makes the table
  // slightly larger.
  rowRuleWidth = (flags & TABLE_ROW_RULES) ? 1 : 0;
  columnRuleWidth = (flags & TABLE_COLUMN_RULES) ? 1 : 0;
  tableColumns.assign(columns, TableColumn());
  tableSetUp = true;
  return IMAGE_OK;
}

// The width is a minimum that the layout raises for wider cells. Labels, swatches and markers copy
// the column's alignment when they are added, so columns should be set before cells.
ImageResult Image::SetTableColumn(int column, int minWidth, int alignment, int)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  if (column < 0 || column >= (int)tableColumns.size())
    return IMAGE_BAD_ARGUMENT;
  tableColumns[column].width = minWidth;
  tableColumns[column].alignment = alignment;
  return IMAGE_OK;
}

ImageResult Image::AddTableText(const char* text, int row, int column, int span, int alignment)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  // A span must end inside the table: with three columns, a cell starting in column 1 can cover
  // two at most.
  if (row < 0 || row > TableRowLimit || column < 0 || span < 1 ||
      span > (int)tableColumns.size() || column + span > (int)tableColumns.size())
    return IMAGE_BAD_ARGUMENT;
  TableCell cell;
  cell.kind = CELL_TEXT;
  cell.row = row;
  cell.column = column;
  cell.span = span;
  cell.alignment = alignment;
  cell.text = text ? text : "";
  // The cell keeps the font current at this call, so choose the font before adding the text; later
  // font changes do not affect it.
  cell.font = currentFont;
  tableCells.push_back(cell);
  return IMAGE_OK;
}

ImageResult Image::AddTableLabel(const char* text, int row, int column)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  // The column is checked here because it indexes tableColumns on the next step; AddTableText
  // checks the row.
  if (column < 0 || column >= (int)tableColumns.size())
    return IMAGE_BAD_ARGUMENT;
  return AddTableText(text, row, column, 1, tableColumns[column].alignment);
}

ImageResult Image::AddTableSwatch(ImageColour colour, int row, int column)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  if (row < 0 || row > TableRowLimit || column < 0 || column >= (int)tableColumns.size())
    return IMAGE_BAD_ARGUMENT;
  TableCell cell;
  cell.kind = CELL_SWATCH;
  cell.row = row;
  cell.column = column;
  cell.alignment = tableColumns[column].alignment;
  cell.colour = colour;
  cell.font = currentFont;
  tableCells.push_back(cell);
  // Marks the column as one that should not grow when extra width is shared out, as long as other
  // columns can take it.
  tableColumns[column].fixed = true;
  return IMAGE_OK;
}

ImageResult Image::AddTableMarker(int type, ImageColour colour, int row, int column)
{
  ImageResult result = AddTableSwatch(colour, row, column);
  if (result == IMAGE_OK)
  {
    // Relies on AddTableSwatch having appended its cell at the end of the list; only the kind and
    // the marker type differ.
    tableCells.back().kind = CELL_MARKER;
    tableCells.back().markerType = type;
  }
  return result;
}

ImageResult Image::SetTableCellBackground(ImageColour colour, int row, int column)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  if (row < 0 || column < 0 || column >= (int)tableColumns.size())
    return IMAGE_BAD_ARGUMENT;
  // The colour is stored in cells already added, so this call must follow the one that adds the
  // cell. A spanning cell is found by its first column only.
  for (TableCell& cell : tableCells)
    if (cell.row == row && cell.column == column)
      cell.background = colour;
  return IMAGE_OK;
}

ImageResult Image::SetTableFixedWidth(int width)
{
  if (!tableSetUp)
    return IMAGE_NOT_SET_UP;
  if (width < 0)
    return IMAGE_BAD_ARGUMENT;
  // Used only to widen the table; a table already wider keeps its natural width, and 0 turns the
  // setting off.
  tableFixedWidth = width;
  return IMAGE_OK;
}

// The anchor is read at layout time, so a table can be measured first and then moved before it is
// drawn. SetupChartTable overwrites it.
ImageResult Image::SetTableAnchor(int x, int y, int horizontalAlign, int verticalAlign)
{
  regionX = x;
  regionY = y;
  tableHAlign = horizontalAlign;
  tableVAlign = verticalAlign;
  return IMAGE_OK;
}

ImageResult Image::SetTableBackground(ImageColour colour)
{
  tableBackground = colour;
  return IMAGE_OK;
}

// Runs the same layout as drawing but keeps the cells, so the table can still be changed and
// drawn. It also updates the position that GetTableBox reports.
ImageResult Image::MeasureChartTable(int* height, int* width)
{
  return DrawChartTable(false, height, width);
}

void Image::GetTableBox(int* left, int* bottom) const
{
  *left = tableLeft;
  *bottom = tableBottom;
}
