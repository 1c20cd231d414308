// What to draw: one chart or tree diagram of a project, with the drawing
// area, resolution and text size, and the result tables the chart owns.
#pragma once

class ProjectClass;
class TreeClass;
class LiftGainTable;
class ThresholdTable;
class VarClass;

// The charts of the system.
enum ChartCode
{
  TreeDiagram = 1,
  LiftGain = 2,
  ModelSize = 3,
  VariableImportance = 4,
  FocusImpurity = 5,
  FocusLoss = 6,
  Roc = 7,
  Threshold = 8,
  Balance = 9,
  ActualVsPredicted = 10,
  TimeSeriesValues = 11,
  TimeSeriesErrors = 12,
  TimeSeriesTrend = 13,
  TransformedTimeSeries = 14,
  Calibration = 15,
  SensitivitySpecificity = 16,
  PredictiveValues = 17,
  DataPlot = 18,
  TprFpr = 19,
  TnrFnr = 20,
  TprTnr = 21
};

class ChartRequest
{
public:
  ChartRequest();
  ~ChartRequest();
  ChartRequest(const ChartRequest& source);
  ChartRequest& operator=(const ChartRequest& source);
  // Copies every field; the tables are copied, so each request owns its own.
  // False when a table could not be copied (the target then has none).
  bool Assign(const ChartRequest& source);

  int Code;                   // a ChartCode
  int Variant;                // lift/gain chart: 0 gain, 1 lift, 2 cumulative lift
  bool ColourImage;           // false: the tree diagram in black and white
  int PixelsPerInch;          // drawing scale PixelsPerInch / 96
  int FontSize;               // text scale FontSize / 10
  int Height;                 // drawing area, pixels
  int Width;
  int SeriesLineWidth;        // pen of the result charts' series
  ProjectClass* Project;      // borrowed
  TreeClass* Tree;            // tree of the diagram, borrowed
  LiftGainTable* LiftGain;    // owned
  ThresholdTable* Thresholds; // owned
  VarClass* PlotX;            // data plot axes, borrowed
  VarClass* PlotY;
  bool DrawPredictedLine;     // data plot: the predicted target line too
  char PrintOutput[200];      // printing to a file: its name
};
