/*
 * Builds the page that sets up a scoring run and starts it. OnSetActive has the controls created
 * first, then refills the variable list and sets which controls are enabled for the current model
 * and target. Clicks on check boxes, list cells and the Browse buttons are stored in the project
 * at once, while text typed into the boxes reaches it only through OnKillActive. ScoreData
 * therefore calls OnKillActive before it starts the scoring. The column tables and control arrays
 * share the ScoreColumn index, so a new column must be added to them in step.
 */
#include "pages/ScoringPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "app/shell/ScoreCommand.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/CheckList.h"
#include "pages/PageFields.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

// The bits do not rise with the column index: the misclassification indicator is column 2 with bit
// 16, and the row number is column 3 with bit 4. A ScoreOutputFlags value of 17 therefore means
// predicted value (1) plus misclassification indicator (16). Code has to look the bit up here
// rather than shift by the index.
const int ScoreColumnBits[SCORE_COLUMN_COUNT] = {1, 2, 16, 4, 8, 32, 64};

namespace
{
const char* const ColumnLabels[SCORE_COLUMN_COUNT] = {
    "Predicted target value", "Residual (Actual - Predicted)", "Misclassification indicator",
    "Row number", "Terminal node number", "Probability scores for each category of the target",
    "K-means cluster number"};
// Names the settings behind the first five columns, in ScoreColumn order. Probabilities and
// cluster number have no entry here and no name box, so loops over names stop at
// SCORE_PROBABILITIES.
const char* const ColumnNameSettings[SCORE_PROBABILITIES] = {
    "PredictedColumnName", "ResidualColumnName", "MisclassifiedColumnName", "RowNumberColumnName",
    "NodeNumberColumnName"};
const char* const ScoreFilter = "Comma delimited (*.CSV)|*.csv|All files (*.*)|*.*";
} // namespace

// Copies the input name, then swaps its extension for "Score" plus that same extension. For
// sales.csv the replacement text is "Score.csv", which takes the place of ".csv". The size
// argument is the capacity of out and bounds both steps that write to it.
void SuggestScoreOutputName(const char* input, char* out, int size)
{
  CopyStringBounded(out, input, size);
  char replacement[DIALOG_PATH_SIZE];
  snprintf(replacement, sizeof(replacement), "Score%s", FindExtension(input));
  ReplaceExtension(out, size, replacement);
}

CModelScore::CModelScore()
    : CModelPage("Scoring"), InputBox(nullptr), OutputBox(nullptr), InputBrowse(nullptr),
      OutputBrowse(nullptr), List(nullptr), Columns{}, NameBoxes{}, WriteNames(nullptr),
      ForecastGroup(nullptr), ForecastRows(nullptr), ForecastCountBox(nullptr), ScoreButton(nullptr)
{
}

// Creates the controls, connects their handlers, and only then gives the project default file
// names and shows its values. Without a project the controls still exist but are left unfilled.
void CModelScore::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  int row = 0;
  layout->addWidget(new QLabel(QStringLiteral("Input file whose data is to be scored"), this), row++, 0, 1, 2);
  InputBox = new QLineEdit(this);
  InputBrowse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(InputBox, row, 0);
  layout->addWidget(InputBrowse, row++, 1);
  layout->addWidget(new QLabel(QStringLiteral("Output file where scored results are to be written "
                                              "with predicted values from the model"), this),
                    row++, 0, 1, 2);
  OutputBox = new QLineEdit(this);
  OutputBrowse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(OutputBox, row, 0);
  layout->addWidget(OutputBrowse, row++, 1);

  auto* lower = new QGridLayout();
  auto* listColumn = new QGridLayout();
  // The heading breaks into lines rather than widen the page past the sheet.
  auto* listHeading = new QLabel(QStringLiteral("Select variables to be written to the output "
                                                "scoring file"), this);
  listHeading->setWordWrap(true);
  listColumn->addWidget(listHeading, 0, 0, 1, 2);
  List = new CCheckList(this);
  List->SetColumns({{"Variable", 230}, {"Output", 60}});
  List->FitColumnsToWidth();
  // Each row's item is the VarClass itself, so the check mark is read from the variable at drawing
  // time. Code that changes ScoreOutput has to redraw the row for the change to show.
  List->CellImage = [](void* item, int) {
    return static_cast<VarClass*>(item)->ScoreOutput ? CHECK_IMAGE_SET : CHECK_IMAGE_EMPTY;
  };
  List->CellClicked = [this](int listRow, int column) {
    auto* variable = static_cast<VarClass*>(List->Item(listRow));
    // A click that hits no variable changes nothing.
    if (!variable)
      return;
    if (column == 1)
    {
      variable->ScoreOutput = !variable->ScoreOutput;
      List->RedrawRow(listRow);
    }
    MarkModified();
  };
  listColumn->addWidget(List, 1, 0, 1, 2);
  auto* selectAll = new QPushButton(QStringLiteral("Select all"), this);
  auto* resetAll = new QPushButton(QStringLiteral("Reset all"), this);
  listColumn->addWidget(selectAll, 2, 0);
  listColumn->addWidget(resetAll, 2, 1);
  lower->addLayout(listColumn, 0, 0);

  auto* added = new QGroupBox(QStringLiteral("Select variables KAVEX should add to output records"), this);
  auto* addedLayout = new QGridLayout(added);
  // The list of variables takes the room the page has: the column-name
  // boxes are no wider than a name needs, and a check box without a box
  // spans both columns.
  const int nameBoxWidth = fontMetrics().horizontalAdvance(QStringLiteral("PredictedValue")) + 24;
  for (int i = 0; i < SCORE_COLUMN_COUNT; i++)
  {
    Columns[i] = new QCheckBox(QString::fromUtf8(ColumnLabels[i]), added);
    // The first five columns leave grid column 1 free for their name box; the last two span both
    // grid columns.
    addedLayout->addWidget(Columns[i], i, 0, 1, i < SCORE_PROBABILITIES ? 1 : 2);
    if (i < SCORE_PROBABILITIES)
    {
      NameBoxes[i] = new QLineEdit(added);
      NameBoxes[i]->setMaximumWidth(nameBoxWidth);
      addedLayout->addWidget(NameBoxes[i], i, 1);
    }
    // The index is captured by value, so each check box keeps its own column number after the loop
    // ends.
    connect(Columns[i], &QCheckBox::clicked, this, [this, i](bool on) { OnColumnClicked(i, on); });
  }
  auto* right = new QVBoxLayout();
  right->addWidget(added);
  WriteNames = new QCheckBox(QStringLiteral("Write variable names to the first row of the score file"), this);
  right->addWidget(WriteNames);
  ForecastGroup = new QGroupBox(QStringLiteral("Time series forecast"), this);
  auto* forecast = new QHBoxLayout(ForecastGroup);
  ForecastRows = new QCheckBox(QStringLiteral("Forecast rows for time series:"), ForecastGroup);
  ForecastCountBox = new QLineEdit(ForecastGroup);
  forecast->addWidget(ForecastRows);
  forecast->addWidget(ForecastCountBox);
  right->addWidget(ForecastGroup);
  ScoreButton = new QPushButton(QStringLiteral("Score the data"), this);
  right->addWidget(ScoreButton, 0, Qt::AlignLeft);
  right->addStretch(1);
  lower->addLayout(right, 0, 1);
  lower->setColumnStretch(0, 1);
  layout->addLayout(lower, row++, 0, 1, 2);
  // The row counter has already moved past the lower part: the two labels and two box rows take 0
  // to 3, the lower part is row 4, and row is now 5. Stretching row - 1 gives the spare height to
  // the variable list instead of the file boxes.
  layout->setRowStretch(row - 1, 1);

  connect(InputBrowse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    // The byte array must stay in a named local, because the dialog call is given a pointer into
    // it.
    QByteArray box = ReadBoundedText(InputBox->text(), DIALOG_PATH_SIZE);
    if (!ChooseOpenFile("Select file with data to score", 0, ScoreFilter, box.constData(), "csv",
                        nullptr, chosen))
      return;
    // The extension is added before the name goes to the box and the project, so both receive the
    // same text. A cancelled dialog has returned earlier and leaves both as they were.
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    InputBox->setText(QString::fromUtf8(chosen));
    CopyStringBounded(Project()->ScoreInputFileName, chosen, sizeof(Project()->ScoreInputFileName));
    MarkModified();
  });
  connect(OutputBrowse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    QByteArray box = ReadBoundedText(OutputBox->text(), DIALOG_PATH_SIZE);
    if (!ChooseSaveFile("Select output file for score values", 0, ScoreFilter, box.constData(),
                        "csv", nullptr, chosen))
      return;
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    OutputBox->setText(QString::fromUtf8(chosen));
    CopyStringBounded(Project()->ScoreOutputFileName, chosen, sizeof(Project()->ScoreOutputFileName));
    MarkModified();
  });
  connect(selectAll, &QPushButton::clicked, this, [this]() { SetAllOutputs(true); });
  connect(resetAll, &QPushButton::clicked, this, [this]() { SetAllOutputs(false); });
  connect(WriteNames, &QCheckBox::clicked, this, [this](bool on) {
    Project()->ScoreWriteNames = on;
    MarkModified();
  });
  connect(ForecastRows, &QCheckBox::clicked, this, [this](bool on) {
    Project()->ScoreForecastRows = on;
    MarkModified();
    // EnableForecast reads the switch from the project, so it has to run after the new value is
    // stored.
    EnableForecast();
  });
  connect(ScoreButton, &QPushButton::clicked, this, [this]() { ScoreData(); });

  // The file names a new project starts with: its data file, and that
  // file with "Score" before its extension.
  ProjectClass* project = Project();
  if (!project)
    return;
  // Only an empty name is filled in, so a name the user chose is kept. The input name comes first
  // because the output suggestion is derived from it: with data file sales.csv and both names
  // empty, the input becomes sales.csv and the output salesScore.csv. Each default filled in marks
  // the project as modified.
  if (!project->ScoreInputFileName[0] && project->DataFileName[0])
  {
    CopyStringBounded(project->ScoreInputFileName, project->DataFileName,
                      sizeof(project->ScoreInputFileName));
    MarkModified();
  }
  if (!project->ScoreOutputFileName[0] && project->ScoreInputFileName[0])
  {
    SuggestScoreOutputName(project->ScoreInputFileName, project->ScoreOutputFileName,
                           sizeof(project->ScoreOutputFileName));
    MarkModified();
  }
  InputBox->setText(QString::fromUtf8(project->ScoreInputFileName));
  OutputBox->setText(QString::fromUtf8(project->ScoreOutputFileName));
  for (int i = 0; i < SCORE_PROBABILITIES; i++)
    NameBoxes[i]->setText(QString::fromUtf8(GetSettingText(project, SettingOf(ColumnNameSettings[i]))));
  // Qt sends the clicked signal for a click but not for setChecked, so showing the stored choices
  // here neither runs the handlers nor marks the project as modified.
  for (int i = 0; i < SCORE_COLUMN_COUNT; i++)
    Columns[i]->setChecked(project->ScoreOutputFlags & ScoreColumnBits[i]);
  ForecastRows->setChecked(project->ScoreForecastRows);
  // The same field description is repeated in OnKillActive, and the two must agree so that the
  // count is read back under the rules it was shown with.
  const NumberField count = {ForecastCountBox, "ScoreForecastRowCount", 100, "%d", 0, NoPageBound,
                             NoPageBound, 1, nullptr};
  ShowNumberFields(project, &count, 1);
  WriteNames->setChecked(project->ScoreWriteNames);
}

// Runs the refresh on each activation, since the model type, target, time series mode and
// variables may have changed since the last one. The controls must exist before EnableColumns and
// EnableForecast touch them.
void CModelScore::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  EnableColumns();
  if (CheckVariablesOrShowError(project))
  {
    // The list is emptied before it is refilled, otherwise each activation would add the variables
    // again. Rows follow the order of the project's variable chain.
    List->Clear();
    for (VarClass* variable = project->Variables; variable; variable = variable->Next)
      List->AddRow(QString::fromUtf8(variable->Name), variable);
  }
  EnableForecast();
}

// Enables the columns that fit the target and model; predicted value and row number are not
// restricted. Only the controls change: a bit set earlier stays in ScoreOutputFlags while its
// check box is disabled. With a categorical target and flags of 3, the residual box is disabled
// and keeps its check mark.
void CModelScore::EnableColumns()
{
  ProjectClass* project = Project();
  const int flags = project->ScoreOutputFlags;
  const bool categorical = project->TargetIsCategorical;
  const bool tree = project->ModelType == MODEL_SINGLE_TREE;
  const bool kmeans = project->ModelType == MODEL_KMEANS;
  Columns[SCORE_RESIDUAL]->setEnabled(!categorical);
  Columns[SCORE_MISCLASSIFIED]->setEnabled(categorical);
  Columns[SCORE_PROBABILITIES]->setEnabled(categorical);
  Columns[SCORE_NODE_NUMBER]->setEnabled(tree);
  Columns[SCORE_CLUSTER]->setEnabled(kmeans);
  // The check boxes must be settled first, because a name box is enabled only when its column is
  // both available and selected.
  for (int i = 0; i < SCORE_PROBABILITIES; i++)
    NameBoxes[i]->setEnabled(Columns[i]->isEnabled() && (flags & ScoreColumnBits[i]));
}

// The count box needs both time series mode and the forecast switch; the group and the switch need
// only the mode.
void CModelScore::EnableForecast()
{
  ProjectClass* project = Project();
  const bool series = project->TimeSeriesMode;
  ForecastGroup->setEnabled(series);
  ForecastRows->setEnabled(series);
  ForecastCountBox->setEnabled(series && project->ScoreForecastRows);
}

// Sets or clears just this column's bit. With flags of 5, clearing the row number (bit 4) leaves
// 1, the predicted value.
void CModelScore::OnColumnClicked(int column, bool checked)
{
  ProjectClass* project = Project();
  if (checked)
    project->ScoreOutputFlags |= ScoreColumnBits[column];
  else
    project->ScoreOutputFlags &= ~ScoreColumnBits[column];
  // NameBoxes has five entries, so this test also keeps columns 5 and 6 from indexing past its
  // end.
  if (column < SCORE_PROBABILITIES)
    NameBoxes[column]->setEnabled(checked);
  MarkModified();
}

// Works on the rows now in the list. Variables that already have the wanted state are skipped, so
// the project is marked as modified only when a choice really changes.
void CModelScore::SetAllOutputs(bool on)
{
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (int row = 0; row < List->RowCount(); row++)
  {
    auto* variable = static_cast<VarClass*>(List->Item(row));
    if (!variable || variable->ScoreOutput == on)
      continue;
    variable->ScoreOutput = on;
    List->RedrawRow(row);
    MarkModified();
  }
  QApplication::restoreOverrideCursor();
}

// Stores the typed text: the two file names, the five column names and the forecast count. It
// returns true on every path, so this page does not refuse to be left. A null InputBox means the
// controls were never created and there is nothing to read.
bool CModelScore::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !InputBox)
    return true;
  QLineEdit* files[2] = {InputBox, OutputBox};
  const char* fileSettings[2] = {"ScoreInputFileName", "ScoreOutputFileName"};
  for (int i = 0; i < 2; i++)
  {
    char name[DIALOG_PATH_SIZE];
    CopyStringBounded(name, ReadBoundedText(files[i]->text(), 300).constData(), 300);
    AddDefaultExtension(name, "csv", 300);
    const SettingRow* row = SettingOf(fileSettings[i]);
    // The comparison uses the name after the default extension step, and an unchanged name is not
    // stored again, so merely leaving the page does not mark the project for it.
    if (strcmp(name, GetSettingText(project, row)) != 0 && SetSettingText(project, row, name))
      MarkModified();
  }
  for (int i = 0; i < SCORE_PROBABILITIES; i++)
  {
    const TextField field = {NameBoxes[i], nullptr, ColumnNameSettings[i], 60, nullptr};
    ReadTextFields(project, &field, 1);
  }
  const NumberField count = {ForecastCountBox, "ScoreForecastRowCount", 100, "%d", 0, NoPageBound,
                             NoPageBound, 1, nullptr};
  ReadNumberFields(project, &count, 1);
  return true;
}

void CModelScore::ScoreData()
{
  // Without this call the run would use the names and count last stored, not the ones still
  // standing in the boxes.
  OnKillActive();
  WriteScoreReportInteractive(this);
}
