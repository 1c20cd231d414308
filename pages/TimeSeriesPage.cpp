/*
 * Edits the project's time series settings: the mode, the variables to generate from each series,
 * the lag range, validation, forecasting and trend removal. Clicks are written to the project at
 * once, and EnableControls then both greys the controls and sets their ticks from the project. The
 * counts and the forecast file name are read when the page is left. SeriesSetupChanged collects
 * the changes that call for new generated variables; OnKillActive acts on it by resetting the data
 * and models and creating those variables again, and then keeps the user on the page if a series
 * model would have no predictor.
 */
#include "pages/TimeSeriesPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "foundation/TextFunctions.h"
#include "pages/CheckList.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "platform/MessageBox.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// The bit of GeneratedVariables behind each check column (1 to 7).
const int ColumnBits[8] = {0,
                           GENERATE_LAG,
                           GENERATE_SHORT_AVERAGE,
                           GENERATE_LONG_AVERAGE,
                           GENERATE_EXPONENTIAL_AVERAGE,
                           GENERATE_DELTA,
                           GENERATE_LINEAR_TREND,
                           GENERATE_SLOPE};

// Lag, validation and forecast counts: 0 or less becomes 1.
const NumberField CountFields[] = {
    {nullptr, "TimeSeriesMinLag", 60, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TimeSeriesMaxLag", 60, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TimeSeriesValidationCount", 60, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "TimeSeriesForecastCount", 60, "%d", 1, NoPageBound, NoPageBound, 1, nullptr}};
} // namespace

// Leaves the widgets null; OnKillActive takes a null List as a sign that the page was never built.
// TypeChosenHere is raised by a pick in ModelTypeList and not lowered again by these methods, so
// one pick ends the automatic choice for this page object.
CModelTimeSeries2::CModelTimeSeries2()
    : CModelPage("Time series"), NormalMode(nullptr), SeriesMode(nullptr), ModelTypeList(nullptr),
      List(nullptr), MinLagBox(nullptr), MaxLagBox(nullptr), ValidationCountBox(nullptr),
      ForecastCountBox(nullptr), ForecastFileBox(nullptr), TrendRadios{}, StabilizeVariance(nullptr),
      ValidateEnd(nullptr), PrintValidation(nullptr), Forecast(nullptr), PrintForecast(nullptr),
      WriteForecastFile(nullptr), GeneratedGroup(nullptr), LagGroup(nullptr),
      ValidationGroup(nullptr), ForecastGroup(nullptr), TrendGroup(nullptr), SeriesSetupChanged(false),
      TypeChosenHere(false)
{
}

// Builds the groups from top to bottom and then connects the handlers. The project is not read
// here; RefreshList and EnableControls fill in the values.
void CModelTimeSeries2::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  NormalMode = new QRadioButton(QStringLiteral("Generate a normal predictive model"), this);
  SeriesMode = new QRadioButton(QStringLiteral("Generate a time series forecasting model"), this);
  // With auto-exclusion off, Qt does not change one button on account of the other; EnableControls
  // sets both from TimeSeriesMode.
  NormalMode->setAutoExclusive(false);
  SeriesMode->setAutoExclusive(false);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(NormalMode, 0, 0);
  layout->addWidget(SeriesMode, 1, 0);
  layout->addWidget(ModelTypeList, 0, 1);
  GeneratedGroup = new QGroupBox(QStringLiteral("Generated variables"), this);
  auto* generated = new QVBoxLayout(GeneratedGroup);
  List = new CCheckList(GeneratedGroup);
  // Columns 1 to 7 must stay in the order of ColumnBits, which CellImage and OnCellClicked index
  // by column number. Column 0 is the variable's name.
  List->SetColumns({{"Variable", 120}, {"Lag", 40}, {"SMA", 40}, {"LMA", 40}, {"EMA", 40},
                    {"Delta", 40}, {"LTrend", 50}, {"Slope", 40}});
  List->CellImage = [this](void* item, int column) { return CellImage(item, column); };
  List->CellClicked = [this](int row, int column) { OnCellClicked(row, column); };
  generated->addWidget(List);
  layout->addWidget(GeneratedGroup, 2, 0, 1, 2);
  // Keeps out a minus sign or a decimal point but accepts an empty text and 0; the lower bound of
  // 1 comes from CountFields when the page is left.
  auto digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  // Adds one labelled edit box to a group and returns the box. Both widgets belong to the group,
  // so disabling the group disables them too.
  auto box = [this, digits](QGroupBox* group, QGridLayout* grid, const char* label, int row,
                            bool digitsOnly) {
    auto* text = new QLabel(QString::fromUtf8(label), group);
    grid->addWidget(text, row, 0);
    auto* edit = new QLineEdit(group);
    text->setBuddy(edit); // enabled and disabled with its box
    if (digitsOnly)
      edit->setValidator(digits);
    grid->addWidget(edit, row, 1);
    return edit;
  };
  LagGroup = new QGroupBox(QStringLiteral("Lag range"), this);
  auto* lags = new QGridLayout(LagGroup);
  MinLagBox = box(LagGroup, lags, "Minimum lag:", 0, true);
  MaxLagBox = box(LagGroup, lags, "Maximum lag:", 1, true);
  layout->addWidget(LagGroup, 3, 0);
  ValidationGroup = new QGroupBox(QStringLiteral("Validation"), this);
  auto* validation = new QGridLayout(ValidationGroup);
  ValidateEnd = new QCheckBox(QStringLiteral("Validate predictions for end of series"), ValidationGroup);
  validation->addWidget(ValidateEnd, 0, 0, 1, 2);
  ValidationCountBox = box(ValidationGroup, validation, "Number of values to use for validation:", 1, true);
  PrintValidation =
      new QCheckBox(QStringLiteral("Print validation values and forecasts"), ValidationGroup);
  validation->addWidget(PrintValidation, 2, 0, 1, 2);
  layout->addWidget(ValidationGroup, 3, 1);
  ForecastGroup = new QGroupBox(QStringLiteral("Forecast"), this);
  auto* forecast = new QGridLayout(ForecastGroup);
  Forecast =
      new QCheckBox(QStringLiteral("Forecast future values beyond end of series"), ForecastGroup);
  forecast->addWidget(Forecast, 0, 0, 1, 2);
  // Has no digit filter, so here the bound in CountFields is the only limit on what is typed.
  ForecastCountBox = box(ForecastGroup, forecast, "Number of values to forecast:", 1, false);
  PrintForecast = new QCheckBox(QStringLiteral("Print future forecast values"), ForecastGroup);
  forecast->addWidget(PrintForecast, 2, 0, 1, 2);
  WriteForecastFile = new QCheckBox(QStringLiteral("Write forecast to file"), ForecastGroup);
  forecast->addWidget(WriteForecastFile, 3, 0, 1, 2);
  ForecastFileBox = new QLineEdit(ForecastGroup);
  forecast->addWidget(ForecastFileBox, 4, 0, 1, 2);
  layout->addWidget(ForecastGroup, 4, 1);
  TrendGroup = new QGroupBox(QStringLiteral("Automatic removal of trend"), this);
  auto* trend = new QGridLayout(TrendGroup);
  const char* trends[4] = {"None", "Linear", "Exponential", "Automatic"};
  for (int i = 0; i < 4; i++)
  {
    TrendRadios[i] = new QRadioButton(QString::fromUtf8(trends[i]), TrendGroup);
    // Without auto-exclusion a second click on the chosen radio clears it; EnableControls in the
    // handler below then ticks it again from the project.
    TrendRadios[i]->setAutoExclusive(false);
    trend->addWidget(TrendRadios[i], i / 2, i % 2);
    // The position is the stored code: 0 for None up to 3 for Automatic. EnableControls runs
    // because code 0 greys "Stabilize variance".
    connect(TrendRadios[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->TimeSeriesTrendRemoval = i;
      MarkModified();
      SeriesSetupChanged = true;
      EnableControls();
    });
  }
  StabilizeVariance = new QCheckBox(QStringLiteral("Stabilize variance"), TrendGroup);
  trend->addWidget(StabilizeVariance, 2, 0, 1, 2);
  layout->addWidget(TrendGroup, 4, 0);
  layout->setRowStretch(2, 1); // the list takes the height left

  connect(NormalMode, &QRadioButton::clicked, this,
          [this](bool checked) { ChooseMode(!checked); });
  connect(SeriesMode, &QRadioButton::clicked, this, [this](bool checked) { ChooseMode(checked); });
  connect(ValidateEnd, &QCheckBox::clicked, this, [this](bool on) {
    Project()->TimeSeriesValidateEnd = on;
    MarkModified();
    SeriesSetupChanged = true;
    EnableControls();
  });
  // Connects a check box to a project flag given as a pointer to member. Unlike the validation and
  // trend handlers, it does not raise SeriesSetupChanged, so printing and forecast switches do not
  // cost the user the built models.
  auto flag = [this](QCheckBox* box, unsigned char ProjectClass::*field) {
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
      Project()->*field = on ? 1 : 0;
      MarkModified();
      EnableControls();
    });
  };
  flag(Forecast, &ProjectClass::TimeSeriesForecast);
  flag(PrintValidation, &ProjectClass::TimeSeriesPrintValidation);
  flag(PrintForecast, &ProjectClass::TimeSeriesPrintForecast);
  connect(StabilizeVariance, &QCheckBox::clicked, this, [this](bool on) {
    // Ticked is stored as 3, not 1. EnableControls shows any nonzero value as ticked.
    Project()->TimeSeriesStabilizeVariance = on ? 3 : 0;
    MarkModified();
    EnableControls();
  });
  connect(WriteForecastFile, &QCheckBox::clicked, this, [this](bool on) {
    Project()->TimeSeriesWriteForecastFile = on;
    MarkModified();
    // Must come before setFocus: the file box is still disabled until then, and Qt gives no focus
    // to a disabled widget.
    EnableControls();
    if (on)
      ForecastFileBox->setFocus();
  });
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    // From now on AutomaticModelChoice leaves the user's model type alone.
    TypeChosenHere = true;
    EnableControls();
  });
  SeriesSetupChanged = false;
}

// Picks the picture for one cell. A categorical variable can have lags but no averages, delta,
// trend or slope, so its cells from column 2 on get no check box. Otherwise the cell shows whether
// the column's bit is set in GeneratedVariables.
int CModelTimeSeries2::CellImage(void* item, int column) const
{
  auto* variable = static_cast<VarClass*>(item);
  if (column > 1 && variable->IsCategorical)
    return CHECK_IMAGE_NONE;
  return (variable->GeneratedVariables & ColumnBits[column]) ? CHECK_IMAGE_SET : CHECK_IMAGE_EMPTY;
}

// Loads the page from the project each time it is shown. Without a project the page stays as it
// is.
void CModelTimeSeries2::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  CheckVariablesOrShowError(project);
  // Cleared before RefreshList and not after it, because RefreshList raises it again when it sets
  // up a project with a single variable.
  SeriesSetupChanged = false;
  RefreshList();
  // Needed although RefreshList ends with the same call: it returns early when the variable check
  // fails.
  EnableControls();
}

// In the wizard, replaces a single tree by a GEP model with random constants when a series model
// is wanted and the user has not picked a type on this page. In other cases the model type stays,
// and the list is just filled again to show it.
void CModelTimeSeries2::AutomaticModelChoice()
{
  ProjectClass* project = Project();
  if (!TypeChosenHere && project->WizardActive && project->TimeSeriesMode &&
      project->ModelType == MODEL_SINGLE_TREE)
  {
    project->ModelType = MODEL_GEP;
    project->GepUseRandomConstants = 1;
    MarkModified();
  }
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
}

// Stores the mode and adapts the model type. The mode has to be stored first, as
// AutomaticModelChoice reads it. Going back to a normal model does not undo an automatic switch: a
// type changed to GEP stays GEP.
void CModelTimeSeries2::ChooseMode(bool timeSeries)
{
  ProjectClass* project = Project();
  project->TimeSeriesMode = timeSeries;
  if (timeSeries)
    AutomaticModelChoice();
  else
    FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  MarkModified();
  SeriesSetupChanged = true;
  EnableControls();
}

// Loads the counts, the file name and the variable list, and sets up a project that has just one
// usable variable.
void CModelTimeSeries2::RefreshList()
{
  ProjectClass* project = Project();
  if (!CheckVariablesOrShowError(project))
    return;
  MinLagBox->setText(QString::number(project->TimeSeriesMinLag));
  MaxLagBox->setText(QString::number(project->TimeSeriesMaxLag));
  ValidationCountBox->setText(QString::number(project->TimeSeriesValidationCount));
  ForecastCountBox->setText(QString::number(project->TimeSeriesForecastCount));
  ForecastFileBox->setText(QString::fromUtf8(project->TimeSeriesForecastFile));
  List->Clear();
  VarClass* only = nullptr;
  // Generated variables are results of this page and weights are not series, so neither gets a
  // row.
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (!variable->IsGenerated && variable->Role != ROLE_WEIGHT)
    {
      List->AddRow(QString::fromUtf8(variable->Name), variable);
      only = variable;
    }
  // With one row, only points to that one variable. It has to be the target, so predictors can
  // come only from its own past values: series mode is switched on, and lags are chosen unless
  // something is already ticked. Without them the check in OnKillActive would find a single
  // variable and refuse to leave.
  if (List->RowCount() == 1)
  {
    only->Role = ROLE_TARGET;
    project->TimeSeriesMode = 1;
    AutomaticModelChoice();
    SeriesSetupChanged = true;
    if (only->GeneratedVariables == 0)
      only->GeneratedVariables = GENERATE_LAG;
  }
  EnableControls();
}

// Brings the whole page in line with the project: first which controls are usable, then what they
// show. It reads project values and not widget states, so handlers must store their change before
// calling it.
void CModelTimeSeries2::EnableControls()
{
  ProjectClass* project = Project();
  const bool series = project->TimeSeriesMode != 0;
  for (QGroupBox* group : {GeneratedGroup, LagGroup, ValidationGroup, ForecastGroup, TrendGroup})
    group->setEnabled(series);
  // Outside series mode the list is hidden altogether, not just greyed.
  List->setVisible(series);
  List->setEnabled(series);
  MinLagBox->setEnabled(series);
  MaxLagBox->setEnabled(series);
  ValidateEnd->setEnabled(series);
  PrintValidation->setEnabled(series && project->TimeSeriesValidateEnd);
  ValidationCountBox->setEnabled(series && project->TimeSeriesValidateEnd);
  Forecast->setEnabled(series);
  // Forecast details need both series mode and the forecast tick; the file box needs the write
  // tick as well.
  const bool forecastOn = series && project->TimeSeriesForecast;
  PrintForecast->setEnabled(forecastOn);
  ForecastCountBox->setEnabled(forecastOn);
  WriteForecastFile->setEnabled(forecastOn);
  ForecastFileBox->setEnabled(forecastOn && project->TimeSeriesWriteForecastFile);
  for (QRadioButton* radio : TrendRadios)
    radio->setEnabled(series);
  // Closed while trend removal is None (0).
  StabilizeVariance->setEnabled(series && project->TimeSeriesTrendRemoval != 0);
  // Runs after the boxes have their final state, as each label copies the state of its buddy.
  // Labels without a buddy are left alone.
  for (QLabel* label : findChildren<QLabel*>())
    if (label->buddy())
      label->setEnabled(label->buddy()->isEnabled());

  // setChecked does not emit clicked, so none of the handlers runs from here and the calls cannot
  // loop.
  NormalMode->setChecked(!series);
  SeriesMode->setChecked(series);
  ValidateEnd->setChecked(project->TimeSeriesValidateEnd);
  PrintValidation->setChecked(project->TimeSeriesPrintValidation);
  Forecast->setChecked(project->TimeSeriesForecast);
  PrintForecast->setChecked(project->TimeSeriesPrintForecast);
  WriteForecastFile->setChecked(project->TimeSeriesWriteForecastFile);
  for (int i = 0; i < 4; i++)
    TrendRadios[i]->setChecked(project->TimeSeriesTrendRemoval == i);
  StabilizeVariance->setChecked(project->TimeSeriesStabilizeVariance != 0);
}

// Flips one generated-variable choice of the clicked row.
void CModelTimeSeries2::OnCellClicked(int row, int column)
{
  ProjectClass* project = Project();
  auto* variable = static_cast<VarClass*>(List->Item(row));
  if (!variable)
    return;
  // Keeps the index inside ColumnBits and follows the rule of CellImage: for a categorical
  // variable only the lag column can be clicked.
  if (column >= 1 && column <= 7 && (column == 1 || !variable->IsCategorical))
  {
    // Exclusive or flips just this column's bit: a first click on "Delta" sets it, a second clears
    // it, and the variable's other choices stay.
    variable->GeneratedVariables ^= ColumnBits[column];
    List->RedrawRow(row);
  }
  SeriesSetupChanged = true;
  MarkDataForRereading(project);
  MarkModified();
}

// Stores the typed values, rebuilds the generated variables if the setup changed, and returns
// false to keep the user on the page when a series model has no predictor. The order matters: the
// lag range must be final before the variables are created, and they must exist before they are
// counted.
bool CModelTimeSeries2::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !List)
    return true;
  // Works on copies, since CountFields is constant and knows no widgets. The order of boxes must
  // match the order of that table.
  NumberField fields[4];
  QLineEdit* boxes[4] = {MinLagBox, MaxLagBox, ValidationCountBox, ForecastCountBox};
  for (int i = 0; i < 4; i++)
  {
    fields[i] = CountFields[i];
    fields[i].Edit = boxes[i];
  }
  // Covers the two lags and the validation count, whose change calls for new variables. The
  // forecast count is read on its own in the next call, so that changing it does not reset the
  // data and models.
  if (ReadNumberFields(project, fields, 3))
    SeriesSetupChanged = true;
  ReadNumberFields(project, fields + 3, 1);
  // Raises the maximum to the minimum: 5 to 3 becomes 5 to 5.
  if (project->TimeSeriesMaxLag < project->TimeSeriesMinLag)
  {
    project->TimeSeriesMaxLag = project->TimeSeriesMinLag;
    MarkModified();
  }
  // The size is that of the project's own character array, so the text is cut to what the array
  // can hold.
  QByteArray file = ReadBoundedText(ForecastFileBox->text(), sizeof(project->TimeSeriesForecastFile));
  CopyStringBounded(project->TimeSeriesForecastFile, file.constData(),
                    sizeof(project->TimeSeriesForecastFile));
  // Also runs after a switch to a normal model, because ChooseMode raises the flag in both
  // directions.
  if (SeriesSetupChanged)
  {
    project->ResetData(true, true);
    project->ClearModels();
    // The generated variables are made anew from each variable's choices.
    project->CreateTimeSeriesVariables(nullptr);
    // Comes after the creation, so that the model's inputs are linked to the new variables and not
    // to the ones they replace.
    project->RelinkModelInputs();
  }
  if (project->TimeSeriesMode)
  {
    // A series needs a target and at least one predictor, generated ones
    // included; an unused variable is neither.
    int used = 0;
    // A lone target with nothing generated counts 1 and is refused; the target with one generated
    // lag counts 2 and passes.
    for (VarClass* variable = project->Variables; variable; variable = variable->Next)
      if (variable->Role != ROLE_WEIGHT && variable->Role != ROLE_UNUSED)
        used++;
    if (used < 2)
    {
      ShowMessageBox("You must create some lag, moving average or other types of generated "
                     "variables to use as predictors.",
                     "No predictor variables", MESSAGE_ICON_ERROR);
      // Raised even if nothing was changed, so that the next attempt to leave creates the
      // variables again before counting them.
      SeriesSetupChanged = true;
      return false;
    }
  }
  return true;
}
