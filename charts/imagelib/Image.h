// Image: the chart library's drawing surface.
//
// A memory bitmap (QImage, drawn with QPainter, so it runs headless on the
// offscreen platform) with a logical space whose origin is the bottom-left
// corner and whose Y axis points up, a set of font records, and the state of
// one chart: XY chart, bar chart, table or legend box, 3-D grid chart, pie or
// gauge. A caller begins drawing (on a bitmap, or for a file), sets fonts and
// titles, sets up one chart, feeds it, draws it (which consumes its data),
// copies the bitmap out and ends drawing, which writes the file once.
//
// Every begin, setup, fill and draw returns an ImageResult.
//
// Mapping: a logical point (x, y) goes to ((x + originX) * s, (y + originY) * s)
// with s the coordinate scale, each product truncated toward zero; that point
// stands on bitmap row height - y. Chart kinds set the origin to their
// region's corner while they draw.
//
// Fonts: a record's size is the cell height (ascent plus descent) in logical
// units before the font scale. Weight 700 when bold, else 200 (extra-light).
// Every face is drawn with DejaVu Sans, installed on every machine, so text
// measures the same everywhere. Angles are tenths of a degree; because the
// Y axis points up, a negative angle turns text counterclockwise on the
// bitmap: -900 reads from bottom to top.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "charts/imagelib/AxisTicks.h"
#include "charts/imagelib/ChartElements.h"
#include "charts/imagelib/ImageTypes.h"
#include "charts/imagelib/ImageWriters.h"
#include "charts/imagelib/Transform3D.h"

class Image
{
public:
  Image();
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // ---- life cycle and surface (ImageSurface.cpp)

  // Begins drawing on a new bitmap of width x height pixels. The reference
  // device gives nothing but symmetry with the platform: it may be null.
  ImageResult BeginChartOnDC(const QPaintDevice* reference, int width, int height);
  // Begins drawing for a file (fileType 1 JPEG, 2 BMP, 3 PNG) that EndChart
  // writes.
  ImageResult BeginChartToFile(const char* fileName, int fileType, int width, int height);
  // Ends drawing and writes the file when one was named; 0 when not drawing.
  ImageResult EndChart();
  // The bitmap that holds the drawing; null when not drawing.
  QImage* GetChartDC();

  ImageResult SetCoordinateScale(double scale);
  ImageResult SetLineWidthScale(double scale);
  ImageResult SetFontScale(double scale);
  // The writers' texts and resolution (the library's own by default).
  void SetWriterOptions(const ImageWriterOptions& options);

  int GetBitmapWidth() const { return bitmapWidth; }
  int GetBitmapHeight() const { return bitmapHeight; }
  ImageColour GetFontColour() const { return currentFont.colour; }
  ImageColour GetBackgroundColour() const { return backgroundColour; }

  ImageResult FillChartBackground(ImageColour colour);
  ImageResult SetChartPen(ImageColour colour, int width, int style);
  // A solid brush for a negative hatch style, else a hatched one.
  ImageResult SetChartBrush(ImageColour colour, int hatchStyle);

  // ---- fonts, text and titles (ImageText.cpp)

  ImageResult SetChartFont(const char* face, int size, ImageColour colour, bool bold, bool italic,
                           double angleDegrees);
  ImageResult SetAxisFont(const char* face, int size, ImageColour colour, bool bold, bool italic,
                          double angleDegrees);
  ImageResult SetChartTitle(const char* text);
  // Draws text with its first line's top-left corner at (x, y); lines break
  // at "\n" and "~", each one FontPixelHeight lower.
  void DrawChartText(const std::string& text, int x, int y, ImageColour colour);
  // Widest line in logical units; a font record given is made current first.
  int TextWidth(const std::string& text, const ImageFont* font = nullptr);
  // Lines times the font record's pixel height.
  int TextHeight(const std::string& text, const ImageFont* font = nullptr);
  // trunc(size * font scale + 0.3): the record's height in logical units.
  int FontPixelHeight(const ImageFont& font) const;
  // The room the chart title takes above a chart.
  int TitleHeight() const;
  void ApplyFont(const ImageFont& font);
  // The largest size from 2 to 99 at which text fits (limits <= 0 never stop).
  int FitFontSize(const std::string& text, int maxWidth, int maxHeight, const char* face,
                  bool bold, bool italic);
  const ImageFont& CurrentFont() const { return currentFont; }
  // The platform font made from the current record.
  const QFont& GetPlatformFont() const { return activeFont; }

  // ---- axes (ImageAxis.cpp)

  // Room for the value labels of an axis reaching largest and the Y-axis
  // title: the width left of the plot and the height above it.
  void MeasureYAxis(double largest, int* width, int* height);

  // ---- XY charts (XYChart.cpp, XYChartDraw.cpp)

  ImageResult SetupXYChart(int x, int y, int width, int height, int seriesCount);
  ImageResult AddSeriesPoint(double x, double y, int series);
  ImageResult SetSeriesStyle(ImageColour colour, int width, int series);
  ImageResult SetSeriesPointsOnly(int flag, int series);
  ImageResult SetSeriesMarker(int type, int size, ImageColour colour, int series);
  ImageResult SetSeriesPenStyle(int style, int series);
  ImageResult AddSeriesFill(ImageColour colour, int series, int second);
  ImageResult AddReferenceLine(ImageColour colour, int width, double value, int vertical);
  ImageResult AddHorizontalLine(double value, ImageColour colour, int width);
  ImageResult AddVerticalLine(double value, ImageColour colour, int width);
  ImageResult AddLineSegment(double x1, double y1, double x2, double y2, int width,
                             ImageColour colour, int penStyle);
  void AddTextLabel(const char* text, double x, double y, int offsetX, int offsetY, int flags);
  ImageResult AddMarker(double x, double y, int type, int size, ImageColour colour);
  ImageResult AddOutlineMarker(double x, double y, int type, int size, ImageColour colour,
                               int penWidth);
  void SetXLabelFormat(const char* format);
  void SetYLabelFormat(const char* format);
  // The X axis counts things (trees, nodes): its ticks step by whole numbers.
  void SetXIntegerSteps(bool whole) { xIntegerSteps = whole; }
  ImageResult SetXAxisTitle(const char* text, int unused = 0);
  ImageResult SetYAxisTitle(const char* text, int mode);
  ImageResult DrawXYChart();
  void GetPlotArea(int* left, int* right, int* bottom, int* top) const;
  // The X-axis title's height with its gap (0 without one), and the bottom
  // margin an XY chart takes below its plot.
  int XTitleHeight() const;
  int XYBottomMargin() const;

  // ---- bar charts (BarChart.cpp, BarChartDraw.cpp)

  ImageResult SetupBarChart(int x, int y, int width, int height, int categories, int rows,
                            int barsPerGroup, int layers);
  ImageResult SetBarValue(double value, int category, int row, int bar, int layer);
  ImageResult SetBarColour(ImageColour colour, int category, int row, int bar, int layer);
  ImageResult SetBarLabel(const char* text, int category);
  ImageResult SetBarRowLabel(const char* text, int row);
  ImageResult SetBarLabelRows(int flag);
  ImageResult SetBarXAxisTitle(const char* text, int unused = 0);
  ImageResult SetBarYAxisTitle(const char* text, int mode);
  ImageResult AddBarReferenceLine(double value, ImageColour colour, int width);
  void SetBarAxisTop(double value);
  ImageResult DrawBarChart();
  // Whether the category labels of the set-up chart must stand in two
  // staggered rows over width, and the bottom margin that takes.
  bool MeasureBarLabels(int width, int* bottom);
  // Whether the category labels of categories CW wide from L, in one row or
  // staggered, stand clear: wholly inside the region, w (the font's pixel
  // height) apart from their neighbours in a row, and, staggered, clear of
  // the leader lines that run down to the lower row.
  bool BarLabelsStandClear(int left, int categoryWidth, bool staggered);
  // Labels that do not stand clear are turned to read upwards, one under
  // each category: the font of the turned labels (smaller, when they would
  // touch each other or take more than two fifths of the region's height)
  // and the bottom margin they take.
  ImageFont TurnBarLabels(int categoryWidth, int* bottom);
  // The category labels and their leader lines that the last DrawBarChart
  // drew, in bitmap pixels.
  std::vector<QRect> categoryLabelBoxes, categoryLeaders;
  // A bar of front width F and height h with its depth offsets; the top face
  // when topFace.
  void DrawBar3D(int x, int y, ImageColour colour, int width, int height, int dx, int dy,
                 bool topFace);

  // ---- tables and legend boxes (ChartTable.cpp, ChartTableDraw.cpp)

  ImageResult SetupChartTable(int x, int y, int horizontalAlign, int verticalAlign, int columns,
                              int flags);
  ImageResult SetTableColumn(int column, int minWidth, int alignment, int unused = 0);
  ImageResult AddTableText(const char* text, int row, int column, int span, int alignment);
  ImageResult AddTableLabel(const char* text, int row, int column);
  ImageResult AddTableSwatch(ImageColour colour, int row, int column);
  ImageResult AddTableMarker(int type, ImageColour colour, int row, int column);
  ImageResult SetTableCellBackground(ImageColour colour, int row, int column);
  ImageResult SetTableFixedWidth(int width);
  ImageResult SetTableAnchor(int x, int y, int horizontalAlign, int verticalAlign);
  ImageResult SetTableBackground(ImageColour colour);
  // Lays the table out and reports its size; with draw, draws and frees it.
  ImageResult DrawChartTable(bool draw, int* height, int* width);
  ImageResult MeasureChartTable(int* height, int* width);
  // Where the last laid-out table's box stands (logical, relative to the
  // origin): left and bottom edges.
  void GetTableBox(int* left, int* bottom) const;

  // ---- 3-D grid chart, pie and gauge (Chart3D.cpp, PieChart.cpp, GaugeChart.cpp)

  ImageResult Setup3DChart(int type, int x, int y, int width, int height, int columns, int rows);
  ImageResult Set3DValue(double value, int column, int row);
  ImageResult Set3DRowColour(ImageColour colour, int row);
  ImageResult Set3DColumnLabel(const char* text, int column);
  ImageResult Set3DLabelRows(int flag);
  ImageResult Draw3DChart();

  ImageResult SetupPieChart(int x, int y, int width, int height, int slices);
  ImageResult SetPieSliceValue(double value, int slice);
  ImageResult SetPieSliceColour(ImageColour colour, int slice);
  ImageResult SetPieSliceGeometry(double explode, double thickness, double lift, int slice);
  ImageResult SetPieSliceLabel(const char* text, int slice);
  ImageResult SetPieHeightFactor(double factor);
  ImageResult DrawPieChart();

  ImageResult SetupGauge(int x, int y, int width, int height);
  ImageResult SetGaugeCaption(const char* text);
  ImageResult SetGaugeLabel(const char* text, int alignment);
  ImageResult SetGaugeFraction(double fraction);
  ImageResult SetGaugeSegments(int count, ImageColour colour);
  double GetGaugeFraction() const { return gaugeFraction; }
  ImageResult DrawGauge();

  ImageResult DrawTestFigure();

  // ---- mapped drawing (ImageDrawing.cpp); coordinates are logical

  void MoveToScaled(int x, int y);
  void LineToScaled(int x, int y);
  void DrawLineScaled(int x1, int y1, int x2, int y2);
  // Polygon through count points xy[2i], xy[2i + 1].
  void DrawPolygonScaled(const int* xy, int count);
  void DrawRectangleScaled(int x1, int y1, int x2, int y2);
  void DrawRoundRectScaled(int x1, int y1, int x2, int y2, int diameter);
  void DrawEllipseScaled(int x1, int y1, int x2, int y2);
  // Pen of colour, width in pixels (already scaled) and style; 5 is none.
  void SelectPen(ImageColour colour, int width, int style);
  void SelectBrush(ImageColour colour);
  void SelectNoBrush();
  // A pen width in pixels for a width in logical units.
  int ScaledPenWidth(int width) const;
  // Through a transform: the point's z is ignored after transforming.
  void MoveToTransformed(const Transform3D& t, Point3D p);
  void LineToTransformed(const Transform3D& t, Point3D p);
  void TextAtTransformed(const Transform3D& t, Point3D p, const std::string& text,
                         ImageColour colour);

  // Bitmap pixel of a logical point (after the mapping), for callers that
  // check where things went.
  QPoint MapToPixel(int x, int y) const;

  // The shared chart defaults (shades, gaps, colours, axis titles).
  void ResetChartDefaults();

private:
  // ---- helpers of several files
  int ScaleCoordinate(int value, int origin) const;
  QPoint MapPoint(int x, int y) const;
  void TextOutLine(int x, int y, const std::string& line, ImageColour colour);
  QFont MakePlatformFont(const std::string& face, int height, bool bold, bool italic);
  void SetTextBackground(ImageColour colour);
  int LabelSpanWidth(const std::string& text);
  // XY helpers
  void DrawXYFrame(int left, int bottom, const AxisTicks& xt, const AxisTicks& yt, int tick);
  void DrawXYLabels(int left, int bottom, const AxisTicks& xt, const AxisTicks& yt, int tick,
                    int gap, int w);
  void DrawSeries(const ChartSeries& series, int left, int bottom, const AxisTicks& xt,
                  const AxisTicks& yt);
  void DrawXYExtras(int left, int bottom, const AxisTicks& xt, const AxisTicks& yt);
  void DrawYAxisTitle(int left, int bottom, int axisHeight, int widestLabel, int rotatedExtra,
                      const Transform3D* view);
  void ClearXYChart();
  // Bar helpers
  void DrawBarFrame(int left, int bottom, int categories, int categoryWidth, int rows,
                    int rowX, int rowY, const AxisTicks& ticks, bool grid);
  void DrawCategoryLabels(const std::vector<std::string>& labels, bool staggered, int left,
                          int bottom, int categoryWidth);
  void DrawTurnedCategoryLabels(const std::vector<std::string>& labels, const ImageFont& font,
                                int left, int bottom, int categoryWidth);
  // Draws a category label at (x1, textTop) in colour, its leader line from
  // the axis at (leaderX, bottom - 1) up to y1, and records its box, from
  // corner (x1, y1) at the leader's end to (x2, y2), with the leader.
  void DrawCategoryLabel(const std::string& label, ImageColour colour, int x1, int y1, int x2,
                         int y2, int textTop, int leaderX, int bottom);
  // The x-axis title centred over the categories' width from left, at top.
  void DrawCategoryTitle(int left, int width, int top);
  // Records a label's box and its leader line in bitmap pixels, from the
  // label's logical corners and the leader's ends.
  void RecordCategoryLabel(int x1, int y1, int x2, int y2, int leaderX, int leaderFrom,
                           int leaderTo);
  void DrawValueAxis(int left, int bottom, const AxisTicks& ticks, const Transform3D* view);
  void ClearBarChart();
  void ApplyTitleFont(const ImageFont& font, int angle);
  // Table helpers
  void ClearTable();
  void ResetTableDefaults();

  // ---- surface
  std::unique_ptr<QImage> bitmap;
  std::unique_ptr<QPainter> painter;
  bool drawing = false;
  int bitmapWidth = 0, bitmapHeight = 0;
  ImageColour backgroundColour = 0xFFFFFF;
  ImageColour textBackground = 0xFFFFFF;
  QPoint penPosition;  // bitmap pixel of the last move or line

  // ---- file
  std::string fileName;
  int fileType = 0;
  ImageWriterOptions writerOptions;

  // ---- scales and mapping
  double coordinateScale = 1.0;
  double lineWidthScale = 1.0;
  double fontScale = 1.0;
  int originX = 0, originY = 0;

  // ---- chart region (also the anchor of a table) and the last plot area
  int regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
  int plotLeft = 0, plotRight = 0, plotBottom = 0, plotTop = 0;

  // ---- fonts
  ImageFont currentFont;
  std::string defaultFace = "Arial";
  ImageFont axisLabelFont, rowLabelFont, valueLabelFont, yTitleFont, xTitleFont, titleFont;
  ImageFont pieLabelFont, gaugeCaptionFont, gaugeLabelFont;
  std::string title;
  // Cell height (ascent plus descent) per pixel of size, by face and style.
  std::map<std::string, double> cellRatios;
  QFont activeFont;  // the platform font made from the current record
  int activeAngle = 0;  // its angle, tenths of a degree

  // ---- view angles (radians) of the 3-D look
  double angleA = 0.20943951028714078;
  double angleB = 0.20943951028714078;

  // ---- shared chart defaults
  double sideShade = 0.7, topShade = 1.15;
  int outerGapPercent = 20, innerGapPercent = 10, minValueTickSpacing = 20;
  int axisTitleGap = 5, smallLabelGap = 4;
  ImageColour plotBackground = 0xF0F0F0, axisColour = 0, gridColour = 0xB4B4B4;
  std::string xTitle, yTitle;
  int yTitleMode = 0;

  // ---- XY chart
  std::vector<ChartSeries> series;
  std::vector<SeriesFill> fills;             // in the order added
  std::vector<ReferenceLine> referenceLines; // in the order added
  std::vector<LineSegment> segments;
  std::vector<TextLabel> textLabels;
  std::vector<FreeMarker> markers;
  std::vector<OutlineMarker> outlineMarkers;
  std::string xLabelFormat, yLabelFormat;
  bool xIntegerSteps = false; // X ticks never closer than 1 apart

  // ---- bar chart
  bool barSetUp = false;
  int barCategories = 0, barRows = 0, barGroupBars = 0, barLayers = 0;
  std::vector<BarCell> barCells;
  std::vector<std::string> barLabels, barRowLabels;
  int barLabelRows = 0;  // 1: category labels always staggered
  double barAxisTop = -1e20;
  std::vector<ReferenceLine> barReferenceLines;  // in the order added

  // ---- table
  bool tableSetUp = false;
  int tableHAlign = 0, tableVAlign = 0, tableFlags = 0;
  std::vector<TableColumn> tableColumns;
  std::vector<TableCell> tableCells;
  int tableFixedWidth = 0;
  int swatchSize = 10, markerCellSize = 8, cellMarginV = 3, cellMarginH = 6;
  int rowRuleWidth = 0, columnRuleWidth = 0, shadowOffset = 8, cornerDiameter = 20;
  ImageColour tableBackground = 0xF0F0F0, ruleColour = 0x646464;
  int tableLeft = 0, tableBottom = 0;

  // ---- 3-D grid chart
  bool gridSetUp = false;
  int gridType = 0, gridColumns = 0, gridRows = 0;
  std::vector<double> gridValues;  // row * columns + column
  std::vector<ImageColour> gridRowColours;
  std::vector<std::string> gridLabels;
  int gridLabelRows = 0;

  // ---- pie
  struct PieSlice
  {
    double value = 0;
    ImageColour colour = 0x00B400;
    double explode = 0, thickness = 1, lift = 0;
    double start = 0, sweep = 0;
    std::string label;
  };
  std::vector<PieSlice> pieSlices;
  double pieHeightFactor = 0.2;
  int pieMargin = 5;

  // ---- gauge
  bool gaugeSetUp = false;
  double gaugeFraction = 0;
  ImageColour gaugeBackground = 0, gaugeFill = 0x00C800, gaugeSegmentColour = 0x006400;
  int gaugeSegments = 0;
  std::string gaugeCaption, gaugeLabel;
  int gaugeLabelAlignment = 1;
};
