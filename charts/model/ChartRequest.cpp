/*
 * Makes a chart request a copyable value. The copy constructor and the assignment operator both go
 * through Assign, which first frees the target's own tables, then copies the plain fields, and
 * builds new tables last. Project, tree and plot variables are shared by pointer and are not
 * deleted here, while the two result tables live and die with their request.
 */
#include "charts/model/ChartRequest.h"

#include <cstring>
#include <new>

#include "project/ResultTables.h"

ChartRequest::ChartRequest()
    : Code(0), Variant(0), ColourImage(true), PixelsPerInch(96), FontSize(10), Height(0), Width(0),
      SeriesLineWidth(1), Project(nullptr), Tree(nullptr), LiftGain(nullptr), Thresholds(nullptr),
      PlotX(nullptr), PlotY(nullptr), DrawPredictedLine(false)
{
  PrintOutput[0] = '\0';
}

namespace
{
// The tables free their rows themselves; the records go with delete.
void DeleteTables(LiftGainTable*& liftGain, ThresholdTable*& thresholds)
{
  if (liftGain)
    liftGain->Free();
  if (thresholds)
    thresholds->Free();
  delete liftGain;
  delete thresholds;
  // Clearing through the references lets a later call, such as the destructor's, find null and do
  // nothing.
  liftGain = nullptr;
  thresholds = nullptr;
}
} // namespace

ChartRequest::~ChartRequest() { DeleteTables(LiftGain, Thresholds); }

// The default constructor has to run first: Assign frees the target's tables, so both pointers
// must already be null.
ChartRequest::ChartRequest(const ChartRequest& source) : ChartRequest() { Assign(source); }

ChartRequest& ChartRequest::operator=(const ChartRequest& source)
{
  if (this != &source)
    Assign(source);
  return *this;
}

bool ChartRequest::Assign(const ChartRequest& source)
{
  // Without this test the next step would free the very tables about to be copied.
  if (this == &source)
    return true;
  DeleteTables(LiftGain, Thresholds);
  Code = source.Code;
  Variant = source.Variant;
  ColourImage = source.ColourImage;
  PixelsPerInch = source.PixelsPerInch;
  FontSize = source.FontSize;
  Height = source.Height;
  Width = source.Width;
  SeriesLineWidth = source.SeriesLineWidth;
  Project = source.Project;
  Tree = source.Tree;
  PlotX = source.PlotX;
  PlotY = source.PlotY;
  DrawPredictedLine = source.DrawPredictedLine;
  std::memcpy(PrintOutput, source.PrintOutput, sizeof PrintOutput);
  bool copied = true;
  if (source.LiftGain)
  {
    LiftGain = new (std::nothrow) LiftGainTable();
    if (LiftGain)
      LiftGain->Init();
    if (!LiftGain || !LiftGain->Assign(*source.LiftGain))
    {
      // A null in place of the other table limits the cleanup to the one that failed; the
      // threshold copy is still tried afterwards.
      ThresholdTable* none = nullptr;
      DeleteTables(LiftGain, none);
      copied = false;
    }
  }
  if (source.Thresholds)
  {
    Thresholds = new (std::nothrow) ThresholdTable();
    if (Thresholds)
      Thresholds->Init();
    if (!Thresholds || !Thresholds->Assign(*source.Thresholds))
    {
      LiftGainTable* none = nullptr;
      DeleteTables(none, Thresholds);
      copied = false;
    }
  }
  return copied;
}
