// The chart object: draws one ChartRequest into a chart bitmap (a QImage)
// that the chart window shows and the export writes. The tree diagram is
// laid out here; its boxes, texts and connectors are drawn with QPainter in
// a y-down pixel space.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "charts/imagelib/ImageTypes.h"
#include "charts/model/ChartFont.h"
#include "charts/model/ChartRequest.h"
#include "models/trees/core/GroupClass.h"

// One text drawn on the chart, as the tests and the accessibility seam see
// it: its position (left, top) and its characters.
struct DrawnText
{
  int X;
  int Y;
  std::string Text;
};

class ChartClass
{
public:
  ChartClass();
  virtual ~ChartClass();
  ChartClass(const ChartClass&) = delete;
  ChartClass& operator=(const ChartClass&) = delete;

  // Renders the request into the chart bitmap. False for an unknown code,
  // for a chart whose renderer is not part of this version, and when the
  // renderer has nothing to draw or no bitmap could be made.
  bool Draw(ChartRequest* request);
  // Printing: prepares the request for pages of its Width x Height at its
  // PixelsPerInch and returns the page count (the tree diagram's pages; 1
  // for every other chart; 0 when nothing can be drawn). DrawPage then
  // draws one page with the given painter.
  int LayoutForPrint(ChartRequest* request);
  bool DrawPage(QPainter* painter, ChartRequest* request, int page);

  // The chart bitmap after Draw, and its size.
  const QImage& Bitmap() const { return Chart; }
  int ChartWidth = 0;
  int ChartHeight = 0;
  // Horizontal position of the tree diagram's root (the window scrolls to it).
  int RootPosition = 0;
  // Every text drawn, in drawing order.
  std::vector<DrawnText> DrawnTexts;
  // Why the last Draw returned false, or empty.
  std::string FailureText;

  // Writes the chart bitmap as a file with the request's resolution: 0, or
  // the export writers' result (15 when the file cannot be made, 16 for a
  // libpng and 17 for a libjpeg failure; nothing is left behind on a
  // failure).
  int StoreAsBmp(const char* fileName) const;
  int StoreAsPng(const char* fileName) const;
  int StoreAsJpeg(const char* fileName) const;

  // -- Scales and metrics
  void SetScalesFromRequest(ProjectClass* project);
  // A length constant at the current scale, rounded half up.
  int Scaled(double length) const;
  double Scale = 1.0;       // drawing scale
  double FontScale = 1.0;   // text scale
  int BoxWidth = 0;         // W of the tree diagram
  int BoxHeight = 0;        // H of the tree diagram
  int MaxBoxWidth = 200;
  int TextMargin = 5;
  int SiblingGap = 20;
  int LevelGap = 16;
  int StubLength = 20;
  int BoxCorner = 10;
  int ConnectorPenWidth = 2;
  int BoxPenWidth = 2;
  int SideMargin = 10;
  int TopMargin = 0;
  int BottomMargin = 0;
  int PageMarkerWidth = 0;       // page marker: body width,
  int PageMarkerBodyHeight = 0;  // body height,
  int PageMarkerTipHeight = 0;   // height of the downward point,
  int PageMarkerTotalHeight = 0; // and body plus point
  int PageGap = 32;              // between two parts of a tree on one page
  bool Colour = true;

  // Makes the chart bitmap of ChartWidth x ChartHeight, white. When it
  // cannot be made the scale is lowered (by a hundredth at a time, down to
  // 0.05) until a bitmap of the lowered size could be, and false is
  // returned: the caller lays out again. The painter gets the mapping of
  // the mode (SetCoordinateMapping). The charts drawn through the chart
  // library keep mode 0: they copy the library's finished picture pixel
  // for pixel.
  bool PrepareChartBitmap(int mode = 0);

  // -- Result charts
  // The series the last result chart drew: (x, y) points per series, the
  // vertical reference lines, and the bars (label, value) of a bar chart.
  std::vector<std::vector<std::pair<double, double>>> SeriesPoints;
  std::vector<double> ReferenceLines;
  std::vector<std::pair<std::string, double>> Bars;
  // The bar chart's category labels and their leader lines, in bitmap pixels.
  std::vector<QRect> LabelBoxes, LabelLeaders;
  std::string XAxisTitle, YAxisTitle, Title;
  bool DrawModelSizeChart(ChartRequest* request);
  bool DrawImportanceChart(ChartRequest* request);
  bool DrawLiftGainChart(ChartRequest* request);
  // Codes 7 (ROC), 8 (threshold) and 9 (balance) from the request's table.
  bool DrawThresholdChart(ChartRequest* request);
  // Codes 5 (impurity) and 6 (misclassification) of the focus category.
  bool DrawFocusChart(ChartRequest* request);
  // Codes 16, 17, 19, 20 and 21: rates against the threshold, with a legend.
  bool DrawRateChart(ChartRequest* request);
  // Code 15: binned predicted probabilities against the actual shares.
  bool DrawCalibrationChart(ChartRequest* request);
  void FinishResultChart(class Image* image);
  // A point of a series and a vertical reference line, on the Image and in
  // the chart's record of what it drew.
  void PlotPoint(class Image* image, double x, double y, int series);
  void PlotVerticalLine(class Image* image, double x, ImageColour colour);
  // A legend box in the plot's top right corner: a marker of each colour
  // beside its text.
  void DrawLegendBox(class Image* image,
                     const std::vector<std::pair<const char*, ImageColour>>& entries);
  std::vector<std::string> TableTexts; // texts of the chart's table box

  // -- Charts from the data rows (codes 10 to 14 and 18)
  bool DrawActualVsPredicted(ChartRequest* request);
  bool DrawTimeSeriesActualVsPredicted(ChartRequest* request);
  bool DrawTimeSeriesValues(ChartRequest* request);
  bool DrawTimeSeriesErrors(ChartRequest* request);
  bool DrawTimeSeriesTrend(ChartRequest* request);
  bool DrawTransformedTimeSeries(ChartRequest* request);
  bool DrawDataPlot(ChartRequest* request);
  void DrawTimeSeriesLegend(class Image* image, ChartRequest* request, bool withPredictions);
  std::string LegendCorner; // where the last time-series legend went ("top right" ...)

  // -- Drawing primitives. They draw on the painter of the current
  // operation (the chart bitmap's, or a printer page's), add the origin
  // offset to every point and size text by the scale and the font scale.
  // A text breaks into lines at "\n" and at '~'.
  // Mode 1: logical y grows upwards from the bottom edge of the chart;
  // mode 0 (the tree diagram): logical units are pixels, y growing downwards.
  void SetCoordinateMapping(QPainter* painter, int mode);
  // Set the scale or the font scale; return the previous value.
  double SetScale(double value);
  double SetFontScale(double value);
  // Move to or draw a line to (x, y) plus the origin offset, with the
  // current pen.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Makes colour the chart's background and text background colour; with
  // fill also paints the chart rectangle with it. Returns the previous one.
  ImageColour SetBackgroundColour(ImageColour colour, bool fill);
  // Selects a font of character height size x scale x font scale + 0.3,
  // truncated (at least 1 pixel), in the face given (its first 31
  // characters) or the default face; the current font record takes the
  // face and size.
  void SelectFont(const char* face, int size, bool bold, bool italic, int angle);
  void SelectFontRecord(const ChartFont& record);
  // The platform font selected last.
  const QFont& SelectedFont() const { return PlatformFont; }
  // Height of "A" in the record's font (selected first) or the current one.
  int FontLineHeight(const ChartFont* record = nullptr);
  // Draws the text's lines from (x, y), the top of the first line, one
  // height of "A" down the chart for each further line (y falls with the
  // y-up mapping, grows with the tree's); returns the last line's height.
  int DrawText(const std::string& text, int x, int y, ImageColour colour = 0);
  // Width of the widest line (0 for an empty text), in the record's font
  // (selected first) or the current one.
  int TextWidth(const std::string& text, const ChartFont* record = nullptr);
  // The line count times the height of "A".
  int TextHeight(const std::string& text, const ChartFont* record = nullptr);
  // Pen styles 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none;
  // brush hatches 0 horizontal, 1 vertical, 2 forward and 3 backward
  // diagonal, 4 cross, 5 diagonal cross, below 0 solid. The first pen and
  // brush they replace are kept (OriginalPen, OriginalBrush).
  void SelectPen(int style, int width, ImageColour colour);
  void SelectBrush(ImageColour colour, int hatch = -1);
  // With the origin offset added.
  void Polygon(const int* xy, int count);
  // From (x1, y1) to (x2, y2); round corners of diameter corner when above 0.
  void Rectangle(int x1, int y1, int x2, int y2, int corner = 0);

  // -- Further operations of the primitives (no chart of this version
  // calls them)
  // 3-D move and line: the point through the transform when there is one,
  // truncated, then as MoveTo and LineTo.
  void MoveTo3D(double x, double y, double z, const struct Transform3D* view = nullptr);
  void LineTo3D(double x, double y, double z, const struct Transform3D* view = nullptr);
  // Keeps a chart title of fewer than 200 characters (else result 14) and
  // copies the current font record as the title font.
  int SetTitle(const char* text);
  // Each colour byte times trunc(factor x 100) / 100 (0 counted as 1),
  // capped at 255.
  static ImageColour ScaleColour(ImageColour colour, double factor);
  // Ticks of low .. high over length pixels at least spacing apart: first
  // and last tick, step, steps, pixels per step and per unit, subdivisions.
  static bool NiceAxisSteps(double low, double high, int length, int spacing, bool integerSteps,
                            struct AxisTicks* steps);
  // Largest size from 2 to 99 at which the text fits width and height
  // (each test skipped when 0 or less); 1 when not even 2 fits. The current
  // font record is restored.
  int FitFontSize(const std::string& text, int width, int height, const char* face, bool bold,
                  bool italic);
  // Height of "A" in the title font + 5; 0 without a title.
  int TitleHeight();
  // Height of "A" in the axis-title font + its spacing; 0 without one.
  int AxisTitleHeight();
  // The current font record from its parts (angle in degrees; a face of 50
  // characters or more gives result 14), then selected.
  int SetCurrentFont(const char* face, int size, ImageColour colour, bool bold, bool italic,
                     double angleDegrees);
  // The value labels of a vertical axis at x, each right-aligned 5 pixels
  // left of it and centred on its height, then the axis title left of them:
  // mode 0 level above the axis top, 1 turned to read upwards beside the
  // labels, 2 stacked letter by letter; optionally through a transform.
  // Returns the width the labels and the title take left of the axis.
  int LayOutAxisLabels(const std::vector<std::pair<int, std::string>>& labels, int x, int bottom,
                       int top, const std::string& title, int mode,
                       const struct Transform3D* view = nullptr);

  // -- The chart's fonts, drawing state and the shared sizes
  ChartFont NodeFontRecord{"DejaVu Sans", 14};
  ChartFont TitleFontRecord{"DejaVu Sans", 30, 0, true};
  ChartFont PageFontRecord{"DejaVu Sans", 15};
  ChartFont LegendFontRecord{"DejaVu Sans", 12};
  ChartFont CurrentFont;                  // face and size of the font last selected
  std::string DefaultFace = ChartDefaultFace;
  ChartFont AxisTitleFont;                // font of the axis title
  std::string AxisTitle;                  // the axis title (further operations)
  int AxisTitleSpacing = 5;               // room between the axis title and its labels
  int OriginX = 0, OriginY = 0;           // added to every point drawn
  ImageColour BackgroundColour = 0xFFFFFF;
  ImageColour BoxFillColour = MakeImageColour(220, 240, 200);
  int MappingMode = 0;                    // the mapping last set
  QPoint PenPosition;                     // where the next LineTo starts, in pixels
  QPen OriginalPen;                       // what the first SelectPen replaced
  QBrush OriginalBrush;                   // what the first SelectBrush replaced

  // -- Tree diagram
  bool DrawTreeDiagram(ChartRequest* request);
  void MeasureNodeBoxes(TreeClass* tree, int pageWidth);
  void MeasureSplitText(const std::string& text, int maxWidth, int* narrow, int* full);
  // The text with line breaks ("\n") at spaces so that no line is wider
  // than width (a single longer word stays whole); *lines its line count.
  std::string WrapSplitText(const std::string& text, int width, int* lines);
  void LayoutSubtree(TreeClass* tree, GroupClass* top);
  int SubtreeDepth(GroupClass* group) const;
  void AssignLevels(GroupClass* group, int level, int y);
  void SpreadLevels(int depth);
  void CompactSubtrees(GroupClass* group);
  int SubtreeGap(GroupClass* group);
  void MeasureContour(GroupClass* group, int level, std::vector<int>* left, std::vector<int>* right);
  void AlignLeft(GroupClass* top);
  void MeasureExtents(GroupClass* group, int* maxX, int* maxY) const;
  void ShiftSubtreeX(GroupClass* group, int distance);
  void ShiftSubtreeY(GroupClass* group, int distance);
  void ResetDiagramMarks(GroupClass* group);
  void DrawNodeBox(GroupClass* group);
  void DrawNodeText(TreeClass* tree, GroupClass* group);
  void DrawDiagramNodes(TreeClass* tree, GroupClass* group, int page);
  void DrawConnectors(GroupClass* group, int page);
  // True when the group is drawn with its children (not a leaf).
  static bool HasVisibleChildren(const GroupClass* group)
  {
    return group->Left != nullptr && group->Right != nullptr && !group->Pruned;
  }
  // True when the layout descends below the group: it is drawn with its
  // children and does not start a page of its own.
  static bool IsLaidOutSplit(const GroupClass* group)
  {
    return HasVisibleChildren(group) && !group->DiagramPlaced;
  }

  // -- Tree diagram pages for printing
  // One record per page number while the pages are packed.
  struct PageRecord
  {
    bool Used = false;
    int ParentPage = 0; // largest page holding a parent of a group of this page
    int MinX = 99999999, MaxX = 0, MinY = 9999999, MaxY = 0;
    int Width = 0, Height = 0;
  };
  int LayoutTreePages(TreeClass* tree, int pageHeight, int pageWidth);
  void DrawTreePage(TreeClass* tree, int page);
  void MeasurePageMarker(TreeClass* tree, int largestPage);
  void PlaceSubtreePages(TreeClass* tree, GroupClass* group);
  bool SubtreeFitsPage(TreeClass* tree, GroupClass* group);
  bool SubtreeCannotFitPage(GroupClass* group);
  void RejoinSmallPages(GroupClass* group);
  int NumberPages(GroupClass* group, int current, int last);
  int PackPages(int pages, int pageHeight, int pageWidth);
  int FillPages(std::vector<PageRecord>* records, int pages, int pageHeight);
  void MovePageOnto(std::vector<PageRecord>* records, int target, int moved, int pages);
  void DrawPageHeader(int page);
  void DrawPageMarker(int x, int y, int node, int page);
  // The page number a group had before packing (its page group), and the
  // sibling whose page it shares.
  int DiagramSheet(const GroupClass* group) const;
  GroupClass* DiagramPartner(const GroupClass* group) const;
  int PageWidth = 0;  // printable area of the pages being laid out
  int PageHeight = 0;
  // -- Measures that belong with the diagram, though no drawing step uses them
  // Centres one page in a width: records the page's widest horizontal and
  // vertical spans of boxes (CentredSpanX, CentredSpanY) over the visible
  // groups from top down, and moves each group of the page right by
  // (width - horizontal span) / 2, at its saved position when it is placed.
  void CentrePage(GroupClass* top, int page, int width);
  int CentredSpanX = 0;
  int CentredSpanY = 0;
  // The step between two lines of node text: the node font's height plus 1.
  int NodeLineHeight() const;
  // The width of a split text's leading words up to the first space at
  // which they reach half the width of the whole text; the whole width when
  // no space does.
  int SplitTextHalfWidth(const std::string& text) const;
  // The visible groups in preorder (after Draw or LayoutForPrint).
  const std::vector<GroupClass*>& PreorderGroups() const { return Preorder; }

private:
  mutable QFont MetricsFont;                      // font of Metrics
  mutable std::unique_ptr<QFontMetrics> Metrics;  // metrics of the font measured last
  QFont PlatformFont;                             // the font last selected
  int PlatformAngle = 0;                          // its angle, tenths of a degree
  bool PenReplaced = false, BrushReplaced = false;
  // The platform font SelectFont makes for a record at the present scales.
  QFont MakePlatformFont(const char* face, int size, bool bold, bool italic) const;
  QFont MakePlatformFont(const ChartFont& record) const
  {
    return MakePlatformFont(record.Face.c_str(), record.Size, record.Bold, record.Italic);
  }
  // Width of the widest line and height of "A" in a platform font.
  int WidthIn(const QFont& font, const std::string& text) const;
  int HeightOfA(const QFont& font) const;
  // Draws one line at a logical point, upright whatever the mapping.
  void TextOutLine(int x, int y, const std::string& line);
  void ConnectGroup(GroupClass* group, int page);
  // Data charts: the rows, the time-series table, the shared frame.
  bool EnsureChartData(ProjectClass* project);
  bool EnsureTimeSeriesTable(ProjectClass* project);
  bool BeginDataChart(ChartRequest* request, class Image* image, const std::string& xTitle,
                      const std::string& yTitle, int seriesCount);
  void FinishDataChart(class Image* image, const std::string& title, bool legend,
                       bool withPredictions);
  bool DrawActualPredictedPairs(ChartRequest* request,
                                const std::vector<std::pair<double, double>>& pairs,
                                const char* title);
  void AddActualSeries(class Image* image, ProjectClass* project, int series);
  void AddForecastSeries(class Image* image, ProjectClass* project, int series);
  // A pen of the width (scaled) in grey, black without colour, and no brush.
  void SelectLinePen(int width);
  void CollectVisibleGroups(GroupClass* root);
  // The text of the side of the parent's primary split that leads to group.
  std::string SplitText(TreeClass* tree, GroupClass* group) const;
  std::string CountLine(TreeClass* tree, GroupClass* group) const;
  std::string TargetLine(TreeClass* tree, GroupClass* group) const;
  std::string LastLine(TreeClass* tree, GroupClass* group) const;

  ChartRequest* Request = nullptr;
  QImage Chart;
  QPainter* Painter = nullptr;
  std::unordered_map<const GroupClass*, int> Sheets;
  std::unordered_map<const GroupClass*, GroupClass*> Partners;
  std::vector<std::vector<GroupClass*>> Levels; // groups of each level, left to right
  std::vector<GroupClass*> Preorder;            // the visible groups
  std::vector<int> LevelCounts;                 // groups per level (work)
  char MeanFormat[96] = "";
  char DeviationFormat[96] = "";
};
