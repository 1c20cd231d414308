// What the lift-and-gain and ROC chart dialogs and the main frame's chart
// commands decide, as plain functions of the project: the tables the
// dialogs chart, their preview chart, the state of their buttons, their
// chart codes and window titles, and the rules that enable the commands.
#pragma once

class ChartClass;
class LiftGainTable;
class ProjectClass;
class ThresholdTable;

// The table of the lift-and-gain dialog's settings (new, the caller frees
// it with Free and delete), or null when there are too few rows or no
// per-row results.
LiftGainTable* LiftGainTableForDialog(ProjectClass* project);
// The table of the ROC dialog's settings, or null (no probabilities, too
// few rows, no model that gives them).
ThresholdTable* ThresholdTableForDialog(ProjectClass* project);

// The chart code of the ROC dialog's chart type (RocChartType).
int RocChartCode(int rocChartType);
// The title of the large chart window of a dialog.
const char* LiftGainWindowTitle();
const char* RocWindowTitle(int rocChartType);

// The preview chart of a dialog (rocDialog: the ROC dialog) drawn at the
// given size (new), or null when its table cannot be built.
ChartClass* MakePreviewChart(ProjectClass* project, bool rocDialog, int height, int width);

// Why a dialog has no chart to show: the per-row results of the analysis
// are not in the project (a reopened project), or there are too few rows.
const char* NoChartText(ProjectClass* project, bool rocDialog);
extern const char* const PerRowResultsMissingText;
extern const char* const NoProbabilitiesText;
extern const char* const CannotGenerateChartCaption;

// False when the dialog must close at once: no project, or the model of
// the current model type has not been built.
bool ChartDialogHasModel(ProjectClass* project, bool rocDialog);

// The radio buttons of the dialogs after a refresh. Refreshing may reset
// the project's use-test flag (no test data) or chart type (too many
// categories for the threshold and balance charts).
struct ChartDialogButtons
{
  bool trainingEnabled;
  bool testEnabled;
  bool testChecked;        // else "Training" is checked
  bool thresholdEnabled;   // ROC dialog: "Threshold chart" and "Balance chart"
  int checkedType;         // the chart type whose button is checked
};
ChartDialogButtons RefreshLiftGainButtons(ProjectClass* project);
ChartDialogButtons RefreshRocButtons(ProjectClass* project);
// The bins box's text as a bin count: the leading digits (none counts as
// 0), at least 5.
int ReadBinsText(const char* text);

// The enable rules of the main frame's chart commands.
bool ModelSizeCommandEnabled(ProjectClass* project);
bool FocusCommandEnabled(ProjectClass* project);
bool LiftGainCommandEnabled(ProjectClass* project);
bool RocCommandEnabled(ProjectClass* project);
bool ImportanceCommandEnabled(ProjectClass* project);
bool ActualVsPredictedCommandEnabled(ProjectClass* project);
