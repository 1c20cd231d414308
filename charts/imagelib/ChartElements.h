// The records one chart of the chart library is made of: XY series and
// their extra elements, bar cells, table columns and cells.
#pragma once

#include <string>
#include <vector>

#include "charts/imagelib/ImageTypes.h"

// Marker types of series, free markers and table marker cells.
const int MARKER_NONE = 0;
const int MARKER_CIRCLE = 1;          // filled with the marker colour
const int MARKER_SQUARE = 2;
const int MARKER_TRIANGLE = 3;        // apex up
const int MARKER_OPEN_CIRCLE = 4;     // filled with the surface background
const int MARKER_OPEN_SQUARE = 5;
const int MARKER_OPEN_TRIANGLE = 6;

// Y-axis title modes.
const int Y_TITLE_HORIZONTAL = 0;  // above the axis
const int Y_TITLE_ROTATED = 1;     // along the axis
const int Y_TITLE_STACKED = 2;     // one letter under the other

// One series of an XY chart.
struct ChartSeries
{
  std::vector<double> x;       // the points in the order added
  std::vector<double> y;
  int pointsOnly = 0;          // 1: markers only, no connecting line
  int markerType = MARKER_NONE;
  int markerSize = 0;          // logical units
  ImageColour markerColour = 0;
  ImageColour lineColour = 0;
  int lineWidth = 1;
  int penStyle = 0;            // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
};

// An area under a series (second == -1) or the band between two series.
struct SeriesFill
{
  ImageColour colour;
  int series;
  int second;
};

// A horizontal line at a y value or a vertical one at an x value; bar
// charts use only value, colour and width (a line at a height).
struct ReferenceLine
{
  ImageColour colour;
  int width;
  double value;
  int vertical;  // 1: at an x value
};

struct LineSegment
{
  double x1, y1, x2, y2;
  int width;
  ImageColour colour;
  int penStyle;
};

// Text label flags (how the text stands to its point).
const int LABEL_RIGHT = 4;      // ends at the point
const int LABEL_CENTRE = 2;     // centred on the point
const int LABEL_BOTTOM = 16;    // its bottom on the point
const int LABEL_MIDDLE = 32;    // vertically centred

struct TextLabel
{
  std::string text;
  double x, y;
  int offsetX, offsetY;  // logical units added to the mapped point
  int flags;
  ImageFont font;        // the current font record when added
};

struct FreeMarker
{
  double x, y;
  int type, size;
  ImageColour colour;
};

// An unfilled marker: 1 circle, 2 square, 3 triangle.
struct OutlineMarker
{
  double x, y;
  int type, size;
  ImageColour colour;
  int penWidth;
};

// One bar segment: category, row, bar of the group and layer.
struct BarCell
{
  double value = 0;
  ImageColour colour = 0x0F8701;
};

// The gaps of one category of a bar chart: the outer gap on each side, the
// gap between the bars of a group and the width of each bar.
struct BarGaps
{
  int outer = 0;
  int inner = 0;
  int width = 0;
};

// Gaps for a category width CW, C categories and G bars per group: a lone
// bar's outer gap is doubled with one category and 1.5 times with two.
BarGaps ComputeBarGaps(int CW, int C, int G, int outerPercent, int innerPercent);

// Longest category or row label a bar chart keeps.
const size_t BAR_LABEL_MAX = 34;

// Table cell kinds.
const int CELL_TEXT = 0;
const int CELL_SWATCH = 1;
const int CELL_MARKER = 2;

// Table flags.
const int TABLE_SHADOW = 1;
const int TABLE_ROUNDED = 2;
const int TABLE_ROW_RULES = 4;
const int TABLE_COLUMN_RULES = 8;
const int TABLE_PLAIN_FRAME = 16;  // the frame in the table background, not black

struct TableColumn
{
  int width = 0;      // minimum width, widened by the cells
  bool fixed = false; // holds a swatch or marker: takes no extra width
  int alignment = 0;  // 0 left, 1 right, 2 centred
};

struct TableCell
{
  int kind = CELL_TEXT;
  int row = 0, column = 0, span = 1;
  int width = 0, height = 0;  // measured
  int alignment = 0;
  int markerType = 0;
  std::string text;
  ImageFont font;
  ImageColour colour = 0;     // swatch or marker colour
  long long background = -1;  // -1: the table background
};
