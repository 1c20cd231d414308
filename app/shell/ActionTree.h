// The project tree: the left-hand pane of the main window.
//
// "Model" lists the pages of the model settings; "Results" leads to the
// generated tree and to the analysis report, under which one item per
// report section found in the report scrolls the report view to it. Other
// parts of the shell steer the tree with posted ActionTreeCommands.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <vector>

#include "foundation/StaticObjects.h"

// Kinds of tree item.
enum ActionTreeItemKind
{
  TREE_ITEM_MODEL = 1,
  TREE_ITEM_PAGE = 2,
  TREE_ITEM_RESULTS = 3,
  TREE_ITEM_GENERATED_TREE = 4,
  TREE_ITEM_REPORT = 5,
  TREE_ITEM_SECTION = 6
};

// A section found in a report: its row of ReportSectionTable and its offset.
struct FoundReportSection
{
  int Row;    // index into ReportSectionTable
  int Offset; // start of the heading's line in the text
};

// The sections of the table that occur in the text, in table order, each at
// its first occurrence: the offset steps back over the blanks before the
// heading and onto the line end before them.
std::vector<FoundReportSection> FindReportSections(const QString& text);

class ProjectClass;

// True when the project holds a single decision tree with its nodes, which
// "View generated tree" draws.
bool HoldsGeneratedTree(const ProjectClass* project);

class CActionTree : public QTreeWidget
{
public:
  explicit CActionTree(QWidget* parent = nullptr);
  ~CActionTree() override;

  // Builds the groups and their items; no section items.
  void RebuildProjectTree();
  // Replaces the section items by those found in the report view's text
  // (nothing in batch mode).
  void RebuildReportSections();
  // Shows "Generated tree" under "Results" exactly while the project holds
  // a decision tree to draw (HoldsGeneratedTree).
  void UpdateResultItems();
  // Acts on a clicked item as its kind says.
  void HandleClick(QTreeWidgetItem* item);
  // Handles one ActionTreeCommand code.
  void RunCommand(int code, intptr_t argument);

  QTreeWidgetItem* ModelItem() const { return ModelGroup; }
  QTreeWidgetItem* ResultsItem() const { return ResultsGroup; }
  QTreeWidgetItem* ReportItem() const { return ReportGroup; }

  // The kind, value and report offset kept with an item.
  static int ItemKind(const QTreeWidgetItem* item);
  static int ItemValue(const QTreeWidgetItem* item);
  static int ItemOffset(const QTreeWidgetItem* item);

protected:
  void customEvent(QEvent* event) override;

private:
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int kind, int value,
                           int offset);
  // Expands "Results" when the report view holds text.
  void ExpandResultsWhenReport();

  QTreeWidgetItem* ModelGroup;   // "Model"
  QTreeWidgetItem* ResultsGroup; // "Results"
  QTreeWidgetItem* ReportGroup;  // "Analysis report"
};

// The one project tree, or null.
extern CActionTree* TheActionTree;

// The message shown when a group or page is clicked without a project.
extern const char* const NoProjectOpenText;

// True when a project is open: one with a data file or variables (the
// empty project of the start or of a failed open is none).
bool ProjectIsOpen();
