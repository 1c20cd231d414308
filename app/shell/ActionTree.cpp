/*
 * Fills a tree widget with the model settings pages and the current project's results, and turns
 * clicks and posted commands into actions on the main frame and the report view. Each item carries
 * a kind, a value and a report offset in its data roles, and HandleClick picks the action from
 * them. RebuildProjectTree makes the fixed items and sets the group pointers that the other
 * methods rely on, so the constructor calls it. UpdateResultItems and RebuildReportSections then
 * bring the changing items into line with CurrentProject and the report text.
 */
#include "app/shell/ActionTree.h"

#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "app/shell/ShellCommands.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "models/trees/core/TreeClass.h"

CActionTree* TheActionTree = nullptr;

const char* const NoProjectOpenText =
    "To create a new project, click the first icon on the toolbar.\r\n\r\nTo open an existing "
    "project, click the second icon on the toolbar.";



namespace
{
// The pages of the model settings, in their order in the settings sheet.
const char* const PageNames[] = {"Design",
                                 "Data",
                                 "Variables",
                                 "Validation",
                                 "Time series",
                                 "Single decision tree",
                                 "TreeBoost",
                                 "Decision Tree Forest",
                                 "SVM",
                                 "Gene Expression Programming",
                                 "Multilayer Perceptron",
                                 "PNN/GRNN Neural Network",
                                 "RBF Network",
                                 "GMDH polynomial network",
                                 "Cascade Correlation Network",
                                 "Discriminant Analysis",
                                 "K-Means Clustering",
                                 "Linear Regression",
                                 "Logistic Regression",
                                 "Correlation, PCA, Factor Analysis",
                                 "Class labels",
                                 "Initial split",
                                 "Category weights",
                                 "Misclassification cost",
                                 "Missing data",
                                 "Variable weights",
                                 "XFM",
                                 "Score data",
                                 "Translate source code",
                                 "Miscellaneous"};

// Custom data starts at Qt::UserRole, the first role Qt leaves to applications; all three values
// sit on column 0.
const int KindRole = Qt::UserRole;
const int ValueRole = Qt::UserRole + 1;
const int OffsetRole = Qt::UserRole + 2;

bool ReportViewHasText()
{
  return TheReportView && !TheReportView->GetText().isEmpty();
}
} // namespace

bool ProjectIsOpen()
{
  ProjectClass* project = CurrentProject;
  // A project object alone does not count as open: it must have variables or at least a data file
  // name.
  return project && (project->Variables || project->DataFileName[0]);
}

// Finds the first occurrence of each known heading. The result follows the order of
// ReportSectionTable, not of the text, and headings that do not occur are left out.
std::vector<FoundReportSection> FindReportSections(const QString& text)
{
  std::vector<FoundReportSection> found;
  for (int row = 0; row < REPORT_SECTION_COUNT; row++)
  {
    int at = text.indexOf(QLatin1String(ReportSectionTable[row].heading), 0, Qt::CaseSensitive);
    if (at < 0)
      continue;
    // Moves back from the heading over its indent and one line-break character. In "ab\n  Title"
    // the heading is at 5, the spaces bring the offset to 3 and the line break to 2.
    int offset = at;
    while (offset > 0 && text[offset - 1] == QLatin1Char(' '))
      offset--;
    if (offset > 0 && (text[offset - 1] == QLatin1Char('\n') || text[offset - 1] == QLatin1Char('\r')))
      offset--;
    found.push_back({row, offset});
  }
  return found;
}

CActionTree::CActionTree(QWidget* parent)
    : QTreeWidget(parent), ModelGroup(nullptr), ResultsGroup(nullptr), ReportGroup(nullptr)
{
  TheActionTree = this;
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setColumnCount(1);
  connect(this, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item, int) { HandleClick(item); });
  RebuildProjectTree();
}

CActionTree::~CActionTree()
{
  // A newer tree may have taken over the global pointer, so it is cleared only while it still
  // names this one.
  if (TheActionTree == this)
    TheActionTree = nullptr;
}

QTreeWidgetItem* CActionTree::AddItem(QTreeWidgetItem* parent, const QString& text, int kind,
                                      int value, int offset)
{
  // Qt's constructors append the item to its parent or to the tree, which then owns it.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, text);
  item->setData(0, KindRole, kind);
  item->setData(0, ValueRole, value);
  item->setData(0, OffsetRole, offset);
  return item;
}

int CActionTree::ItemKind(const QTreeWidgetItem* item)
{
  return item ? item->data(0, KindRole).toInt() : 0;
}

int CActionTree::ItemValue(const QTreeWidgetItem* item)
{
  return item ? item->data(0, ValueRole).toInt() : 0;
}

int CActionTree::ItemOffset(const QTreeWidgetItem* item)
{
  return item ? item->data(0, OffsetRole).toInt() : -1;
}

void CActionTree::RebuildProjectTree()
{
  clearSelection();
  // This deletes every item, so the group pointers are stale until they are set again below. The
  // report sections go too and come back only with RebuildReportSections.
  clear();
  ModelGroup = AddItem(nullptr, QStringLiteral("Model"), TREE_ITEM_MODEL, 0, -1);
  int index = 0;
  // An item's value is its index in PageNames, and a click hands it to OpenModelSheet; the names
  // must therefore keep the order of the sheet's pages.
  for (const char* name : PageNames)
    AddItem(ModelGroup, QString::fromUtf8(name), TREE_ITEM_PAGE, index++, -1);
  ResultsGroup = AddItem(nullptr, QStringLiteral("Results"), TREE_ITEM_RESULTS, 0, -1);
  ReportGroup = AddItem(ResultsGroup, QStringLiteral("Analysis report"), TREE_ITEM_REPORT, 0, -1);
  UpdateResultItems();
}

bool HoldsGeneratedTree(const ProjectClass* project)
{
  return project && project->SingleTree && project->SingleTree->Root;
}

void CActionTree::UpdateResultItems()
{
  if (!ResultsGroup)
    return;
  QTreeWidgetItem* shown = nullptr;
  for (int i = 0; i < ResultsGroup->childCount(); i++)
    if (ItemKind(ResultsGroup->child(i)) == TREE_ITEM_GENERATED_TREE)
      shown = ResultsGroup->child(i);
  // The item is added or deleted only when its presence differs from what is wanted, so repeated
  // calls make no duplicates.
  const bool wanted = HoldsGeneratedTree(CurrentProject);
  if (shown && !wanted)
    delete shown;
  else if (!shown && wanted)
  {
    // First under "Results", before the report.
    QTreeWidgetItem* item =
        AddItem(ResultsGroup, QStringLiteral("Generated tree"), TREE_ITEM_GENERATED_TREE, 1, -1);
    // AddItem appends, which puts the new item after "Analysis report"; it is taken out and
    // inserted again at index 0.
    ResultsGroup->insertChild(0, ResultsGroup->takeChild(ResultsGroup->indexOfChild(item)));
  }
}

void CActionTree::RebuildReportSections()
{
  if (BatchMode || !ReportGroup)
    return;
  // takeChild detaches the item and gives up ownership, so it has to be deleted here; the falling
  // count ends the loop.
  while (ReportGroup->childCount() > 0)
    delete ReportGroup->takeChild(0);
  QString text = TheReportView ? TheReportView->GetText() : QString();
  // The offsets hold only for the text just read, so the sections need rebuilding whenever the
  // report changes.
  for (const FoundReportSection& section : FindReportSections(text))
    AddItem(ReportGroup, QString::fromUtf8(ReportSectionTable[section.Row].label),
            TREE_ITEM_SECTION, 0, section.Offset);
  ReportGroup->setExpanded(true);
}

void CActionTree::ExpandResultsWhenReport()
{
  if (ResultsGroup && ReportViewHasText())
    ResultsGroup->setExpanded(true);
}

void CActionTree::HandleClick(QTreeWidgetItem* item)
{
  switch (ItemKind(item))
  {
  case TREE_ITEM_MODEL:
  case TREE_ITEM_RESULTS:
    if (!ProjectIsOpen())
    {
      ShowMessageBox(NoProjectOpenText, "No project is open", MESSAGE_ICON_ERROR);
      return;
    }
    if (ItemKind(item) == TREE_ITEM_MODEL)
      ModelGroup->setExpanded(true);
    else
      ExpandResultsWhenReport();
    return;
  case TREE_ITEM_PAGE:
    // Asks less than ProjectIsOpen: a project without variables or a data file can still have its
    // settings pages opened.
    if (!CurrentProject)
    {
      ShowMessageBox(NoProjectOpenText, "No project is open", MESSAGE_ICON_ERROR);
      return;
    }
    if (TheMainFrame)
      TheMainFrame->OpenModelSheet(ItemValue(item));
    return;
  case TREE_ITEM_GENERATED_TREE:
    // UpdateResultItems gives this item the value 1.
    if (TheMainFrame && ItemValue(item) == 1)
      TheMainFrame->OnViewTree();
    return;
  case TREE_ITEM_REPORT:
    if (ReportGroup)
      ReportGroup->setExpanded(true);
    return;
  case TREE_ITEM_SECTION:
    // Passes on the offset stored at the last rebuild, as a command for the report view.
    PostShellCommand(TheReportView, FrameCommandIdentifier, ReportViewScrollCode,
                     ItemOffset(item));
    return;
  default:
    return;
  }
}

// The argument matters only to TREE_OPEN_SHEET, where it is the page index.
void CActionTree::RunCommand(int code, intptr_t argument)
{
  switch (code)
  {
  case TREE_EXPAND_MODEL:
    ModelGroup->setExpanded(true);
    break;
  case TREE_EXPAND_RESULTS:
    ExpandResultsWhenReport();
    break;
  case TREE_COLLAPSE_GROUPS:
    ModelGroup->setExpanded(false);
    ResultsGroup->setExpanded(false);
    break;
  case TREE_COLLAPSE_MODEL:
    ModelGroup->setExpanded(false);
    break;
  case TREE_COLLAPSE_RESULTS:
    ResultsGroup->setExpanded(false);
    break;
  case TREE_COLLAPSE_REPORT:
    ReportGroup->setExpanded(false);
    break;
  case TREE_REBUILD_SECTIONS:
    RebuildReportSections();
    break;
  case TREE_OPEN_SHEET:
    if (TheMainFrame)
      TheMainFrame->OpenModelSheet(static_cast<int>(argument));
    break;
  default:
    break;
  }
}

void CActionTree::customEvent(QEvent* event)
{
  if (event->type() == ShellCommandEvent::EventType())
  {
    auto* command = static_cast<ShellCommandEvent*>(event);
    // A shell command with another identifier is dropped rather than passed to QTreeWidget; only
    // other event types reach the base class.
    if (command->Identifier == ActionTreeCommandIdentifier)
      RunCommand(command->Code, command->Argument);
    return;
  }
  QTreeWidget::customEvent(event);
}
