// kavex-chart: draws a chart of a saved project into an image file without
// the windowed application:
//
//   kavex-chart PROJECT.kvx CODE OUTPUT.png|.jpg|.jpeg|.bmp
//               [-width=N] [-height=N] [-ppi=N] [-font=N] [-mono]
//               [-variant=N] [-category=N] [-x=NAME -y=NAME [-predicted]]
//
// CODE is the chart's number (1 the tree diagram, 2 lift and gain: variant
// 0 gain, 1 lift, 2 cumulative lift; 3 model size, 4 importance, 5 and 6
// the focus category, 7 to 9 and 15 to 21 the charts of the ROC dialog; 10
// to 14 and 18 the charts of the data rows). -category=N is the target
// category's index of codes 2, 7 to 9 and 15 to 21 (else the one the
// project keeps for its dialogs). Code 18 plots the variables -x= and -y=
// name (else those the project keeps for its data plot), with the line of
// predicted target values when -predicted is given (else as the project
// keeps it). A saved project has no per-row results: they are made again
// from the data file by predicting every analysis row with the project's
// model (any model type but a forest, whose out-of-bag predictions cannot
// be made again). Every model type is known. The file type follows the
// output file name's extension. The exit status is 0 when the file was
// written, else 1 with the reason on standard error; a failure writes no
// file.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "deploy/InstallModelTypes.h"
#include "charts/model/ChartClass.h"
#include "charts/model/ChartDialogTables.h"
#include "charts/model/RowResults.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/RunInputs.h"
#include "project/VarClass.h"
#include "foundation/TemporaryFileCleanup.h"
#include "platform/FileSizeSignal.h"

namespace
{

int Fail(const char* format, const char* detail = "")
{
  fprintf(stderr, "kavex-chart: ");
  fprintf(stderr, format, detail);
  fprintf(stderr, "\n");
  return 1;
}

// The charts drawn from a table of the per-row results.
bool NeedsRowResults(int code)
{
  return code == LiftGain || (code >= Roc && code <= Balance) || code == Calibration ||
         code == SensitivitySpecificity || code == PredictiveValues || code >= TprFpr;
}

// The charts of the ROC dialog.
bool IsRocDialogChart(int code)
{
  return NeedsRowResults(code) && code != LiftGain;
}

// Why the GUI would not offer a chart of the project's results, or null
// when it would.
const char* RefusalOf(ProjectClass* project, int code)
{
  if (code == LiftGain && !LiftGainCommandEnabled(project))
    return project->TimeSeriesMode ? "There are no lift and gain charts for a time series."
                                   : "This model has no lift and gain charts.";
  if (IsRocDialogChart(code))
  {
    if (!project->TargetIsCategorical)
      return "The charts of the ROC dialog need a categorical target variable.";
    if (!project->TrainingProbabilities)
      return NoProbabilitiesText;
  }
  return nullptr;
}

const char* const Usage =
    "usage: kavex-chart PROJECT.kvx CODE OUTPUT.png|.jpg|.bmp [-width=N] [-height=N] [-ppi=N] "
    "[-font=N] [-mono] [-variant=N] [-category=N] [-x=NAME -y=NAME [-predicted]]";
} // namespace

int main(int argc, char** argv)
{
  IgnoreFileSizeSignal();
  RemoveTemporariesOnStopSignals();
  // Charts are drawn off screen: no display is needed.
  if (!getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);

  const char* positional[3] = {nullptr, nullptr, nullptr};
  int count = 0;
  ChartRequest request;
  int category = -1;
  const char* plotX = nullptr;
  const char* plotY = nullptr;
  bool predictedLine = false;
  request.Width = 1000;
  request.Height = 700;
  for (int i = 1; i < argc; i++)
  {
    const char* value;
    if ((value = CommandOptionValue(argv[i], "width")))
      request.Width = atoi(value);
    else if ((value = CommandOptionValue(argv[i], "height")))
      request.Height = atoi(value);
    else if ((value = CommandOptionValue(argv[i], "ppi")))
      request.PixelsPerInch = atoi(value);
    else if ((value = CommandOptionValue(argv[i], "font")))
      request.FontSize = atoi(value);
    else if ((value = CommandOptionValue(argv[i], "variant")))
      request.Variant = atoi(value);
    else if ((value = CommandOptionValue(argv[i], "category")))
      category = atoi(value);
    else if ((value = CommandOptionValue(argv[i], "x")))
      plotX = value;
    else if ((value = CommandOptionValue(argv[i], "y")))
      plotY = value;
    else if (strcasecmp(argv[i], "-predicted") == 0)
      predictedLine = true;
    else if (strcasecmp(argv[i], "-mono") == 0)
      request.ColourImage = false;
    else if (argv[i][0] == '-')
      return Fail("unrecognized option %s", argv[i]);
    else if (count < 3)
      positional[count++] = argv[i];
    else
      return Fail("%s", Usage);
  }
  if (count < 3)
    return Fail("%s", Usage);
  if (request.PixelsPerInch < 1 || request.FontSize < 1)
    return Fail("%s", "pixels per inch and font size must be at least 1");
  if (request.Width < 1 || request.Height < 1)
    return Fail("%s", "width and height must be at least 1");
  request.Code = atoi(positional[1]);
  if (request.Code < TreeDiagram || request.Code > TprTnr)
    return Fail("there is no chart %s: the charts are 1 to 21", positional[1]);

  // The type from the extension of the file name, not of a folder.
  const char* extension = FindExtension(positional[2]);
  if (*extension == '.')
    extension++;
  enum { Jpeg, Png, Bmp, None } type = None;
  if (strcasecmp(extension, "jpg") == 0 || strcasecmp(extension, "jpeg") == 0)
    type = Jpeg;
  else if (strcasecmp(extension, "png") == 0)
    type = Png;
  else if (strcasecmp(extension, "bmp") == 0)
    type = Bmp;
  if (type == None)
    return Fail("the output file must end in .png, .jpg, .jpeg or .bmp: %s", positional[2]);

  InstallAllModelTypes();
  ProjectClass project;
  int opened = project.OpenProject(positional[0], nullptr, nullptr);
  if (opened != 0)
    return Fail(opened == 1 ? "cannot open the project file %s" : "the project file is not valid: %s",
                positional[0]);
  // The image never replaces the project or the data file it is drawn from.
  if (const char* role = FindRunInputNamed(&project, positional[2]))
    return Fail("the output file is the %s file", role);
  request.Project = &project;
  request.Tree = project.SingleTree;
  if (NeedsRowResults(request.Code))
  {
    project.LiftGainChartTestData = project.RocChartTestData = false;
    // With more than two categories the rows' probabilities are those of
    // one category: the one asked for.
    if (category >= 0 && project.TargetCategoryCount > 2)
      project.FocusCategory = category;
    std::string why;
    if (!RestoreRowResults(&project, &why))
      return Fail("%s", why.c_str());
    if (const char* refusal = RefusalOf(&project, request.Code))
      return Fail("%s", refusal);
    // The category asked for, once the rows (which set up the project's
    // categories) are read.
    if (category >= 0)
    {
      if (project.TargetIsCategorical && category >= project.TargetCategoryCount)
      {
        char text[40];
        snprintf(text, sizeof text, "%d", project.TargetCategoryCount - 1);
        return Fail("-category must be a category index from 0 to %s", text);
      }
      project.LiftGainChartCategory = project.RocChartCategory = category;
    }
    if (request.Code == LiftGain)
      request.LiftGain = LiftGainTableForDialog(&project);
    else
      request.Thresholds = ThresholdTableForDialog(&project);
    if (!request.LiftGain && !request.Thresholds)
      return Fail("%s", NoChartText(&project, request.Code != LiftGain));
  }

  // The data plot draws the variables asked for, else those the project keeps.
  if (request.Code == DataPlot)
  {
    if (plotX)
      snprintf(project.PlotXVariable, sizeof project.PlotXVariable, "%.59s", plotX);
    if (plotY)
      snprintf(project.PlotYVariable, sizeof project.PlotYVariable, "%.59s", plotY);
    if (predictedLine)
      project.PlotPredictedLine = 1;
    request.PlotX = project.PlotXVariable[0] ? project.FindVariable(project.PlotXVariable) : nullptr;
    request.PlotY = project.PlotYVariable[0] ? project.FindVariable(project.PlotYVariable) : nullptr;
    for (const char* name : {plotX, plotY})
      if (name && !project.FindVariable(name))
        return Fail("the project has no variable %s", name);
    request.DrawPredictedLine = project.PlotPredictedLine != 0;
  }

  ChartClass chart;
  if (!chart.Draw(&request))
    return Fail("%s", chart.FailureText.empty() ? "Unable to create chart" : chart.FailureText.c_str());
  int result = type == Jpeg ? chart.StoreAsJpeg(positional[2])
               : type == Png ? chart.StoreAsPng(positional[2])
                             : chart.StoreAsBmp(positional[2]);
  if (result != 0)
    return Fail("Unable to write chart to %s", positional[2]);
  return 0;
}
