/*
 * Presents latent class analysis as one page with two nested tabs, one for the general settings
 * and one for the partition of each predictor. CModelLCA passes activation and deactivation on to
 * the tab in front, and switching tabs runs the same pair of calls: the old tab stores its boxes
 * before the new one is filled. On the first tab choices are stored when clicked and numbers when
 * the tab is left. On the second, the grid lives from one activation to the next deactivation, and
 * its numbers reach the variables at that point.
 */
#include "pages/LatentClassPages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/FrameServices.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// The validation boxes, stored like those of every page.
const NumberField LcaFields[] = {
    {nullptr, "LcaCvFolds", 50, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
    {nullptr, "LcaValidationPercent", 50, "%d", 0, 99, 99, 1, nullptr}};

bool TargetIsCategorical(const ProjectClass* project)
{
  return TargetKindOf(project) == PAGE_TARGET_CATEGORICAL;
}
} // namespace

CModelLcaPrimary::CModelLcaPrimary()
    : CModelPage("Parameters"), ModelTypeList(nullptr), ClassGroup(nullptr), MatchTarget(nullptr),
      FixedClasses(nullptr), ClassCountBox(nullptr), Validation(nullptr), Missing(nullptr)
{
}

// Choice handlers write the project, mark it modified and refresh. The class count modes are 1 for
// matching the target's classes and 2 for a fixed number.
void CModelLcaPrimary::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(ModelTypeList, 0, 1);
  ClassGroup = new QGroupBox(QStringLiteral("Number of latent classes"), this);
  auto* classLayout = new QGridLayout(ClassGroup);
  MatchTarget = MakePageRadio("Match classes of target variable", ClassGroup);
  FixedClasses = MakePageRadio("Fixed number of classes:", ClassGroup);
  ClassCountBox = new QLineEdit(ClassGroup);
  classLayout->addWidget(MatchTarget, 0, 0, 1, 2);
  classLayout->addWidget(FixedClasses, 1, 0);
  classLayout->addWidget(ClassCountBox, 1, 1);
  layout->addWidget(ClassGroup, 1, 0);
  Validation = new CValidationGroup(this, "No validation, use all data rows");
  Missing = new CMissingValueGroup(this, "Replace missing predictors with medians");
  layout->addWidget(Validation, 2, 0);
  layout->addWidget(Missing, 2, 1);
  layout->setRowStretch(3, 1);

  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });
  connect(MatchTarget, &QRadioButton::clicked, this, [this]() {
    Project()->LcaClassCountMode = 1;
    MarkModified();
    Refresh();
  });
  connect(FixedClasses, &QRadioButton::clicked, this, [this]() {
    Project()->LcaClassCountMode = 2;
    MarkModified();
    Refresh();
  });
  Validation->MethodChosen = [this](int method) {
    Project()->LcaValidationMethod = method;
    MarkModified();
    Refresh();
  };
  Missing->Chosen = [this](int choice) {
    Project()->LcaMissingValues = choice;
    MarkModified();
    Refresh();
  };
  // The boxes are filled once, when the page is made.
  ProjectClass* project = Project();
  if (!project)
    return;
  ClassCountBox->setText(QString::number(project->LcaClassCount));
  // The shared table has no widgets in it, so a copy is made and given this page's boxes.
  // OnKillActive does the same before reading.
  NumberField fields[2] = {LcaFields[0], LcaFields[1]};
  fields[0].Edit = Validation->FoldsBox;
  fields[1].Edit = Validation->PercentBox;
  ShowNumberFields(project, fields, 2);
}

void CModelLcaPrimary::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
}

// Brings the settings into line with the target before showing them, then disables everything but
// the model type list and turns on what applies. It does not rewrite the number boxes, so typed
// text survives a click.
void CModelLcaPrimary::Refresh()
{
  ProjectClass* project = Project();
  // Matching needs a categorical target. If the target has since become something else, the mode
  // drops to a fixed number and the project counts as modified.
  if (project->LcaClassCountMode == 1 && !TargetIsCategorical(project))
  {
    project->LcaClassCountMode = 2;
    MarkModified();
  }
  Validation->ShowMethod(project->LcaValidationMethod);
  MatchTarget->setChecked(project->LcaClassCountMode == 1);
  FixedClasses->setChecked(project->LcaClassCountMode == 2);
  Missing->ShowChoice(project->LcaMissingValues);
  FollowModelType(project->ModelType == MODEL_LCA, ModelTypeList);
  DisableAllBut(this, {ModelTypeList});
  if (project->ModelType == MODEL_LCA)
  {
    ClassGroup->setEnabled(true);
    MatchTarget->setEnabled(TargetIsCategorical(project));
    FixedClasses->setEnabled(true);
    ClassCountBox->setEnabled(project->LcaClassCountMode == 2);
    // Validation is on offer only while the classes match those of the target.
    Validation->EnableFor(project->LcaClassCountMode == 1, project->LcaValidationMethod,
                          project->ValidationControlVariable != nullptr);
    Missing->EnableAll(true);
  }
  FollowBuddyLabels(this);
}

// A null ClassCountBox means the page was never built, so there is nothing to store.
bool CModelLcaPrimary::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ClassCountBox)
    return true;
  int count = ReadIntegerText(ClassCountBox->text(), 50);
  // There must be at least one class, so 0 or a negative number is stored as 2.
  if (count <= 0)
    count = 2;
  if (count != project->LcaClassCount)
  {
    project->LcaClassCount = count;
    MarkModified();
  }
  NumberField fields[2] = {LcaFields[0], LcaFields[1]};
  fields[0].Edit = Validation->FoldsBox;
  fields[1].Edit = Validation->PercentBox;
  ReadNumberFields(project, fields, 2);
  return true;
}

CModelLcaPartitions::CModelLcaPartitions()
    : CModelPage("Partitions"), ListGroup(nullptr), Grid(nullptr), ZeroButton(nullptr)
{
}

// Makes the frame and the button. The grid is left to OnSetActive, since its row count depends on
// the project's predictors; the frame gets an empty layout to receive it.
void CModelLcaPartitions::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  ListGroup = new QGroupBox(QStringLiteral("List of variables and partitions"), this);
  new QVBoxLayout(ListGroup);
  layout->addWidget(ListGroup, 1);
  ZeroButton = new QPushButton(QStringLiteral("Set all partitions to 0    (separate partition for each variable)"), this);
  layout->addWidget(ZeroButton);
  connect(ZeroButton, &QPushButton::clicked, this, [this]() { SetAllPartitionsToZero(); });
}

void CModelLcaPartitions::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  CheckVariablesOrShowError(project);
  // A grid may be left from an earlier activation; deleting a null pointer does nothing.
  delete Grid;
  // The rows are counted first because the grid is created at its full size. The filling loop
  // below must use the same role test, or rows and variables would not agree.
  int predictors = 0;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR)
      predictors++;
  Grid = new QTableWidget(predictors, 2, ListGroup);
  Grid->setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Partition")});
  Grid->verticalHeader()->hide();
  ListGroup->layout()->addWidget(Grid);
  // The names take nine tenths of the width, the partitions the rest.
  const int scrollWidth = Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // For a frame 1032 wide and a scroll bar of 16, this gives 1000 and a partition column of 100.
  // Narrow frames count as 400, and the column never gets less than 80. The name column stretches
  // over what is left.
  const int width = std::max(ListGroup->contentsRect().width(), 400) - 2 * scrollWidth;
  Grid->setColumnWidth(1, std::max(width / 10, 80));
  Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  int row = 0;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    if (variable->Role != ROLE_PREDICTOR)
      continue;
    auto* name = new QTableWidgetItem(QString::fromUtf8(variable->Name));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    // OnKillActive finds the variable through this pointer, not by walking the project again.
    name->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(variable)));
    Grid->setItem(row, 0, name);
    auto* partition = new QTableWidgetItem(QString::number(variable->LcaPartition));
    partition->setData(Qt::UserRole, variable->LcaPartition);
    Grid->setItem(row, 1, partition);
    row++;
  }
}

// Changes the grid alone; the variables follow when the tab is left. There is no grid before the
// first activation or after a deactivation.
void CModelLcaPartitions::SetAllPartitionsToZero()
{
  if (!Grid)
    return;
  for (int row = 0; row < Grid->rowCount(); row++)
  {
    Grid->item(row, 1)->setText(QStringLiteral("0"));
    Grid->item(row, 1)->setData(Qt::UserRole, 0);
  }
  Grid->viewport()->update();
}

bool CModelLcaPartitions::OnKillActive()
{
  if (!Grid || !Project())
    return true;
  // Text in a cell still being edited has to be in the grid before the rows are read.
  EndGridEditing(Grid);
  for (int row = 0; row < Grid->rowCount(); row++)
  {
    auto* variable = static_cast<VarClass*>(Grid->item(row, 0)->data(Qt::UserRole).value<void*>());
    int partition = ReadIntegerText(Grid->item(row, 1)->text(), 50);
    // Negative entries are stored as 0, the value that gives a variable a partition of its own.
    if (partition < 0)
      partition = 0;
    if (variable && variable->LcaPartition != partition)
    {
      variable->LcaPartition = partition;
      MarkModified();
    }
  }
  // The grid's items point at variables, so it goes once it has been read. The null pointer also
  // makes a second call return at once.
  delete Grid;
  Grid = nullptr;
  return true;
}

CModelLCA::CModelLCA()
    : CModelPage("Latent Class Analysis"), NestedSheet(nullptr), Primary(nullptr),
      Partitions(nullptr), ActiveIndex(-1)
{
}

// Stores what is still in the tabs when the page is destroyed without being left first. Both are
// alive here, since Qt deletes child widgets after this body has run. Partitions needs no test for
// being initialised, because without a grid its OnKillActive does nothing.
CModelLCA::~CModelLCA()
{
  if (Primary && Primary->IsInitialised())
    Primary->OnKillActive();
  if (Partitions)
    Partitions->OnKillActive();
}

void CModelLCA::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  NestedSheet = new QTabWidget(this);
  Primary = new CModelLcaPrimary();
  Partitions = new CModelLcaPartitions();
  NestedSheet->addTab(Primary, QString::fromUtf8(Primary->Caption()));
  NestedSheet->addTab(Partitions, QString::fromUtf8(Partitions->Caption()));
  layout->addWidget(NestedSheet);
  // Set before the signal is connected, so adding the tabs does not activate a page; the first
  // activation comes through OnSetActive.
  ActiveIndex = 0;
  connect(NestedSheet, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == ActiveIndex)
      return;
    // ActiveIndex still names the old tab here. It is stored first, and the index moves on before
    // the new tab is activated.
    if (CModelPage* page = ActiveNestedPage())
      page->OnKillActive();
    ActiveIndex = index;
    if (CModelPage* page = ActiveNestedPage())
      page->OnSetActive();
  });
}

// The indexes follow the order of the addTab calls. Before InitialisePage the index is -1 and the
// result is null, which the callers test for.
CModelPage* CModelLCA::ActiveNestedPage() const
{
  if (ActiveIndex == 0)
    return Primary;
  if (ActiveIndex == 1)
    return Partitions;
  return nullptr;
}

void CModelLCA::OnSetActive()
{
  EnsureInitialised();
  if (CModelPage* page = ActiveNestedPage())
    page->OnSetActive();
}

// The tab in front is the one that can hold unsaved text, as the other was stored when it was
// switched away from.
bool CModelLCA::OnKillActive()
{
  CModelPage* page = ActiveNestedPage();
  return page ? page->OnKillActive() : true;
}
