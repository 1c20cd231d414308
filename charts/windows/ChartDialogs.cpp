/*
 * Lets the user pick the settings of a result chart beside a preview and open the chart in a
 * window of its own. Each choice is written straight into the project and drops the preview, and
 * the repaint that follows makes a new one from the project. As the project is changed in place,
 * the settings last applied are kept aside, and cancelling writes them back. A concrete dialog
 * builds its type buttons first and then the shared layout, and the settings are loaded into the
 * controls just before the dialog is shown.
 */
#include "charts/windows/ChartDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "charts/model/ChartClass.h"
#include "charts/model/ChartDialogTables.h"
#include "charts/model/RowResults.h"
#include "charts/windows/ChartView.h"
#include "charts/model/WaitCursor.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"
#include "project/VarClass.h"

namespace
{
// Adds the buttons in the order listed but files them in byType under their chart type, so the
// order shown and the type numbers are independent. Type numbers without a button stay null.
QGroupBox* RadioGroup(const char* title, const std::vector<std::pair<const char*, int>>& buttons,
                      std::vector<QRadioButton*>* byType)
{
  auto* group = new QGroupBox(QString::fromUtf8(title));
  auto* layout = new QVBoxLayout(group);
  int largest = 0;
  for (const auto& b : buttons)
    largest = std::max(largest, b.second);
  byType->assign(largest + 1, nullptr);
  for (const auto& b : buttons)
  {
    auto* button = new QRadioButton(QString::fromUtf8(b.first), group);
    layout->addWidget(button);
    (*byType)[b.second] = button;
  }
  return group;
}
} // namespace

// Only keeps the dialog's address, so a pane can be made while the dialog is still being built.
CChartPreviewPane::CChartPreviewPane(CResultChartDialog* dialog) : Dialog(dialog)
{
  setObjectName(QStringLiteral("ChartWindow"));
}

// The pane holds no chart; the dialog owns the preview and paints it here.
void CChartPreviewPane::paintEvent(QPaintEvent*) { Dialog->PaintPreview(this); }

// RocDialog decides which project fields the shared methods read and write, those starting with
// RocChart or those starting with LiftGainChart.
CResultChartDialog::CResultChartDialog(ProjectClass* project, bool rocDialog, QWidget* owner)
    : QDialog(owner), Project(project), RocDialog(rocDialog), Owner(owner)
{
}

// Asks for a reason only when "Test" is disabled. No reason hides the label and also clears the
// tooltip, which repeats its text.
void CResultChartDialog::ShowTestMissing(bool testEnabled)
{
  const char* why = testEnabled ? nullptr : MissingTestResultsText(Project);
  TestMissing->setText(why ? QString::fromUtf8(why) : QString());
  TestMissing->setVisible(why != nullptr);
  Test->setToolTip(TestMissing->text());
}

// Called from the constructor of each concrete dialog, after TypeButtons is filled, because the
// type buttons are connected here. `extra` may be null and goes between the data and category
// boxes.
void CResultChartDialog::BuildLayout(QWidget* typeBox, QWidget* extra)
{
  auto* left = new QVBoxLayout();
  left->addWidget(typeBox);
  auto* data = new QGroupBox(QStringLiteral("Data to use"));
  auto* dataLayout = new QVBoxLayout(data);
  // Radio buttons with the same parent exclude each other, so the box of their own keeps this pair
  // separate from the chart types.
  Training = new QRadioButton(QStringLiteral("Training"), data);
  Test = new QRadioButton(QStringLiteral("Test"), data);
  dataLayout->addWidget(Training);
  dataLayout->addWidget(Test);
  TestMissing = new QLabel(data);
  TestMissing->setWordWrap(true);
  TestMissing->setMaximumWidth(260);
  TestMissing->hide();
  dataLayout->addWidget(TestMissing);
  left->addWidget(data);
  if (extra)
    left->addWidget(extra);
  CategoryGroup = new QGroupBox(QStringLiteral("Category of the target variable"));
  auto* categoryLayout = new QVBoxLayout(CategoryGroup);
  Category = new QComboBox(CategoryGroup);
  categoryLayout->addWidget(Category);
  left->addWidget(CategoryGroup);
  auto* buttons = new QDialogButtonBox();
  buttons->addButton(QStringLiteral("Display large chart"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  left->addWidget(buttons);
  left->addStretch();
  if (RocDialog)
    PreviewPane = new CRocSmall(this);
  else
    PreviewPane = new CLgcSmall(this);
  PreviewPane->setMinimumSize(425, 263);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(PreviewPane, 1);

  // "Display large chart" opens a window and keeps the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this]() { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Gaps in the type numbers are null and skipped. The virtual handler is called only on a click,
  // when the concrete dialog is complete.
  for (size_t type = 0; type < TypeButtons.size(); type++)
    if (TypeButtons[type])
      connect(TypeButtons[type], &QRadioButton::clicked, this,
              [this, type]() { OnTypeClicked(static_cast<int>(type)); });
  // Qt sends clicked for the user's clicks and not for setChecked, so RefreshButtons can set the
  // buttons without ending up here again.
  connect(Training, &QRadioButton::clicked, this, [this]() { OnDataClicked(false); });
  connect(Test, &QRadioButton::clicked, this, [this]() { OnDataClicked(true); });
  // Qt sends activated only for a choice by the user, so filling the list and selecting an entry
  // in code does not count as a change.
  connect(Category, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnCategoryChosen(); });
}

bool CResultChartDialog::OnInitDialog()
{
  if (!ChartDialogHasModel(Project, RocDialog))
    return false;
  // The ROC dialog always offers a category; the lift and gain dialog does so only when the target
  // is categorical.
  FillCategories(RocDialog || Project->TargetIsCategorical,
                 RocDialog ? Project->RocChartCategory : Project->LiftGainChartCategory);
  RefreshButtons();
  // Taken last, so whatever the steps above leave in the project is the state that Cancel goes
  // back to.
  Applied = Current();
  return true;
}

// For the ROC dialog `bins` stays 0 on both sides of a comparison and never counts as a change.
CResultChartDialog::Settings CResultChartDialog::Current() const
{
  Settings now;
  if (RocDialog)
  {
    now.type = Project->RocChartType;
    now.category = Project->RocChartCategory;
    now.testData = Project->RocChartTestData;
  }
  else
  {
    now.type = Project->LiftGainChartType;
    now.category = Project->LiftGainChartCategory;
    now.testData = Project->LiftGainChartTestData;
    now.bins = Project->LiftGainChartBins;
  }
  return now;
}

void CResultChartDialog::Restore(const Settings& settings)
{
  (RocDialog ? Project->RocChartType : Project->LiftGainChartType) = settings.type;
  (RocDialog ? Project->RocChartCategory : Project->LiftGainChartCategory) = settings.category;
  (RocDialog ? Project->RocChartTestData : Project->LiftGainChartTestData) = settings.testData;
  // ROC settings carry 0 bins, and writing that would wipe out the lift and gain dialog's number.
  if (!RocDialog)
    Project->LiftGainChartBins = settings.bins;
}

// Puts the settings back before the dialog closes. Qt brings the Escape key here as well.
void CResultChartDialog::reject()
{
  if (Project)
    Restore(Applied);
  QDialog::reject();
}

// `selected` is a category index, not a row of the list. A disabled list is left empty.
void CResultChartDialog::FillCategories(bool enabled, int selected)
{
  Category->clear();
  Category->setEnabled(enabled);
  CategoryGroup->setEnabled(enabled);
  if (!enabled || !Project->TargetVariable)
    return;
  // The categories in the order of their texts, each carrying its index.
  int* order = Project->GetTargetCategoryOrder(true);
  for (int i = 0; order && i < Project->TargetCategoryCount; i++)
  {
    char text[160] = "";
    Project->TargetVariable->GetCategoryText(order[i], text, 151, true, false);
    // The entry carries its category index because the list is sorted. If category 0 is "yes" and
    // 1 is "no", "no" comes first, and choosing row 0 must store 1.
    Category->addItem(QString::fromUtf8(text), order[i]);
    if (order[i] == selected)
      Category->setCurrentIndex(i);
  }
  free(order);
}

// The preview has to be dropped before the repaint, since PaintPreview makes a new one only when
// there is none. repaint draws at once, so the change shows before this returns.
void CResultChartDialog::SettingChanged()
{
  // The document is marked when a large chart applies the change: Cancel
  // leaves it as it was.
  Preview.reset();
  if (PreviewPane)
    PreviewPane->repaint();
}

void CResultChartDialog::OnDataClicked(bool test)
{
  (RocDialog ? Project->RocChartTestData : Project->LiftGainChartTestData) = test;
  RefreshButtons();
  SettingChanged();
}

void CResultChartDialog::OnCategoryChosen()
{
  // Reads the category index stored with the entry, as the row number would be wrong in a sorted
  // list.
  const int category = Category->currentData().toInt();
  (RocDialog ? Project->RocChartCategory : Project->LiftGainChartCategory) = category;
  SettingChanged();
}

void CResultChartDialog::PaintPreview(QWidget* pane)
{
  QPainter painter(pane);
  // The chart is made on the first paint after a change and reused after that, so simply
  // uncovering the pane does not compute it again.
  if (!Preview)
  {
    WaitCursor wait;
    Preview.reset(MakePreviewChart(Project, RocDialog, pane->height(), pane->width()));
  }
  if (!Preview || Preview->Bitmap().isNull())
  {
    painter.fillRect(pane->rect(), Qt::white);
    return;
  }
  painter.drawImage(0, 0, Preview->Bitmap());
}

// Builds a request from the current settings and hands it to a new window. The request is deleted
// here only when no table could be made; otherwise it goes to the view.
void CResultChartDialog::OnOK()
{
  auto* request = new ChartRequest();
  request->Project = Project;
  {
    WaitCursor wait;
    if (RocDialog)
    {
      request->Thresholds = ThresholdTableForDialog(Project);
      request->Code = RocChartCode(Project->RocChartType);
    }
    else
    {
      request->LiftGain = LiftGainTableForDialog(Project);
      request->Code = LiftGain;
      request->Variant = Project->LiftGainChartType;
    }
  }
  // Each dialog fills only its own table, so both being null means that nothing can be drawn.
  if (!request->Thresholds && !request->LiftGain)
  {
    delete request;
    ShowMessageBox(NoChartText(Project, RocDialog), CannotGenerateChartCaption, MESSAGE_ICON_ERROR);
    return;
  }
  // The large chart is a window of its own, not the main frame's: the
  // dialog blocks only the main frame, so the chart's buttons and its
  // close box answer while the dialog stays open.
  LastView = new CChartView();
  // The window gets no owner, so it can outlast the dialog. LastView follows just the newest one,
  // and being a QPointer it turns null when that window is destroyed.
  LastView->CreateChartWindow(nullptr, RocDialog ? RocWindowTitle(Project->RocChartType) : LiftGainWindowTitle());
  LastView->SetChartRequest(request);
  // Compared before Applied is renewed below, so the document is marked only when this chart uses
  // settings that differ from the last applied ones.
  if (!(Current() == Applied))
    SetDocumentModified(true);
  Applied = Current();
}

// A null project is tolerated up to here, as OnInitDialog is what turns it down before the dialog
// is shown.
CLiftGainControl::CLiftGainControl(ProjectClass* project, QWidget* owner)
    : CResultChartDialog(project, false, owner)
{
  setWindowTitle(QStringLiteral("Lift and Gain Charts"));
  QGroupBox* types = RadioGroup("Type of chart", {{"Gain", 0}, {"Lift", 1}, {"Cumulative lift", 2}}, &TypeButtons);
  auto* binsGroup = new QGroupBox(QStringLiteral("Number of bins"));
  auto* binsLayout = new QVBoxLayout(binsGroup);
  Bins = new QLineEdit(binsGroup);
  binsLayout->addWidget(Bins);
  BuildLayout(types, binsGroup);
  if (project)
    Bins->setText(QString::number(project->LiftGainChartBins));
  // textEdited reports typing and not setText, so filling the box from code does not call the
  // handler.
  connect(Bins, &QLineEdit::textEdited, this, [this]() { OnBinsChanged(); });
}

// Runs on each edit, but an edit that leaves the number the same keeps the preview. The box is not
// rewritten, so typing is not disturbed.
void CLiftGainControl::OnBinsChanged()
{
  const int bins = ReadBinsText(Bins->text().toUtf8().constData());
  if (bins == Project->LiftGainChartBins)
    return;
  Project->LiftGainChartBins = bins;
  SettingChanged();
}

// The bins box shows a project value that the shared part does not know of, so it is set back here
// too.
void CLiftGainControl::Restore(const Settings& settings)
{
  CResultChartDialog::Restore(settings);
  Bins->setText(QString::number(settings.bins));
}

// Sets the controls from the project, never the other way round, so a handler must store its value
// before calling this.
void CLiftGainControl::RefreshButtons()
{
  ChartDialogButtons buttons = RefreshLiftGainButtons(Project);
  if (buttons.checkedType >= 0 && buttons.checkedType < static_cast<int>(TypeButtons.size()))
    TypeButtons[buttons.checkedType]->setChecked(true);
  Training->setEnabled(buttons.trainingEnabled);
  Test->setEnabled(buttons.testEnabled);
  ShowTestMissing(buttons.testEnabled);
  (buttons.testChecked ? Test : Training)->setChecked(true);
  Bins->setEnabled(true);
}

void CLiftGainControl::OnTypeClicked(int type)
{
  Project->LiftGainChartType = type;
  RefreshButtons();
  SettingChanged();
}

CRocControl::CRocControl(ProjectClass* project, QWidget* owner) : CResultChartDialog(project, true, owner)
{
  setWindowTitle(QStringLiteral("Receiver Operating Characteristic (ROC), Threshold and Balance Charts"));
  // The numbers are the values stored in RocChartType, and the list gives the order shown. Qt
  // reads a single & as a shortcut mark, so && shows one.
  QGroupBox* types = RadioGroup("Type of chart",
                                {{"ROC chart", 0},
                                 {"Sensitivity && Specificity", 4},
                                 {"TPR && FPR", 6},
                                 {"TNR && FNR", 7},
                                 {"TPR && TNR", 8},
                                 {"PPV && NVP", 5},
                                 {"Probability calibration", 3},
                                 {"Threshold chart", 1},
                                 {"Balance chart", 2}},
                                &TypeButtons);
  BuildLayout(types, nullptr);
}

void CRocControl::RefreshButtons()
{
  ChartDialogButtons buttons = RefreshRocButtons(Project);
  // Types 1 and 2 are the threshold and balance charts, which are available under the same
  // condition.
  TypeButtons[1]->setEnabled(buttons.thresholdEnabled);
  TypeButtons[2]->setEnabled(buttons.thresholdEnabled);
  // Used as an index without a test, so checkedType has to be a type that has a button, 0 to 8.
  TypeButtons[buttons.checkedType]->setChecked(true);
  Training->setEnabled(buttons.trainingEnabled);
  Test->setEnabled(buttons.testEnabled);
  ShowTestMissing(buttons.testEnabled);
  (buttons.testChecked ? Test : Training)->setChecked(true);
}

void CRocControl::OnTypeClicked(int type)
{
  Project->RocChartType = type;
  RefreshButtons();
  SettingChanged();
}

namespace
{
// Modal to the main frame only: the large chart windows it opens stay usable.
void RunResultChartDialog(CResultChartDialog* dialog)
{
  if (!dialog->OnInitDialog())
    return;
  // (A hidden main window has nothing to be modal to: then the whole
  // application waits, as for any other dialog.)
  QWidget* owner = dialog->parentWidget();
  // Has to be set before exec shows the dialog, because a change of modality has no effect on a
  // window that is already visible.
  dialog->setWindowModality(owner && owner->isVisible() ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->exec();
}
} // namespace

// exec returns only when the dialog is closed, so the dialog can live on the stack and its preview
// goes with it.
void RunLiftGainDialog(ProjectClass* project, QWidget* owner)
{
  CLiftGainControl dialog(project, owner);
  RunResultChartDialog(&dialog);
}

void RunRocDialog(ProjectClass* project, QWidget* owner)
{
  CRocControl dialog(project, owner);
  RunResultChartDialog(&dialog);
}
