// kavex-chart: draws a chart of a saved project into an image file without
// the windowed application:
//
//   kavex-chart PROJECT.kvx CODE OUTPUT.png|.jpg|.jpeg|.bmp
//               [-width=N] [-height=N] [-ppi=N] [-font=N] [-mono]
//               [-variant=N] [-category=N]
//
// CODE is the chart's number (1 the tree diagram, 2 lift and gain: variant
// 0 gain, 1 lift, 2 cumulative lift; 3 model size, 4 importance, 5 and 6
// the focus category, 7 to 9 and 15 to 21 the charts of the ROC dialog; 10
// to 14 and 18 the charts of the data rows, 18 of the variables the
// project's data plot keeps). -category=N is the target category's index of
// codes 2, 7 to 9 and 15 to 21 (else the one the project keeps for its
// dialogs). A saved project has no per-row results: for a single tree they
// are made again from the data file (every analysis row dropped through the
// tree, as the training rows of a tree without validation). The file type
// follows the output file name's extension. The exit status is 0 when the
// file was written, else 1 with the reason on standard error; a failure
// writes no file.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "deploy/InstallModelTypes.h"
#include "charts/model/ChartClass.h"
#include "charts/model/ChartDialogTables.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ResultCodes.h"
#include "foundation/PathFunctions.h"
#include "models/trees/core/TreeModels.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"

namespace
{

int Fail(const char* format, const char* detail = "")
{
  fprintf(stderr, "kavex-chart: ");
  fprintf(stderr, format, detail);
  fprintf(stderr, "\n");
  return 1;
}

// The training predictions (and the focus category's probabilities) of a
// saved single tree, made again from its data file; false when the data
// cannot be read or there is no tree.
bool RestoreTreeTrainingResults(ProjectClass* project)
{
  TreeClass* tree = project->SingleTree;
  if (!tree || !tree->Root)
    return false;
  if (project->LoadData(false) != RESULT_SUCCESS || project->PrepareAnalysisRows() != RESULT_SUCCESS ||
      project->SingleTree != tree)
    return false;
  project->RunRowsCopy = project->RunRows;
  if (!project->TargetIsCategorical)
    return StoreRegressionPredictions(tree);
  return ComputeGroupClassProbabilities(tree, project->RunRowsCopy) && project->StoreTreePredictions(tree);
}

// The charts drawn from a table of the per-row results.
bool NeedsRowResults(int code)
{
  return code == LiftGain || (code >= Roc && code <= Balance) || code == Calibration ||
         code == SensitivitySpecificity || code == PredictiveValues || code >= TprFpr;
}

const char* const Usage =
    "usage: kavex-chart PROJECT.kvx CODE OUTPUT.png|.jpg|.bmp [-width=N] [-height=N] [-ppi=N] "
    "[-font=N] [-mono] [-variant=N] [-category=N]";
} // namespace

int main(int argc, char** argv)
{
  // Charts are drawn off screen: no display is needed.
  if (!getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);

  const char* positional[3] = {nullptr, nullptr, nullptr};
  int count = 0;
  ChartRequest request;
  int category = -1;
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
  request.Project = &project;
  request.Tree = project.SingleTree;
  if (NeedsRowResults(request.Code))
  {
    if (category >= 0)
      project.LiftGainChartCategory = project.RocChartCategory = category;
    project.LiftGainChartTestData = project.RocChartTestData = false;
    if (!project.TrainingPredictions && !RestoreTreeTrainingResults(&project))
      return Fail("%s", PerRowResultsMissingText);
    if (request.Code == LiftGain)
      request.LiftGain = LiftGainTableForDialog(&project);
    else
      request.Thresholds = ThresholdTableForDialog(&project);
    if (!request.LiftGain && !request.Thresholds)
      return Fail("%s", NoChartText(&project, request.Code != LiftGain));
  }

  // The data plot draws the variables the project keeps for it.
  if (request.Code == DataPlot)
  {
    request.PlotX = project.PlotXVariable[0] ? project.FindVariable(project.PlotXVariable) : nullptr;
    request.PlotY = project.PlotYVariable[0] ? project.FindVariable(project.PlotYVariable) : nullptr;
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
