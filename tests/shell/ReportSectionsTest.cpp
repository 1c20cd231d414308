// Report-section items of the project tree and scrolling the report view.
#include "ShellTestSupport.h"

#include <QTreeWidgetItem>

#include "app/shell/ActionTree.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "app/shell/ShellCommands.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
const char* Heading(int row) { return ReportSectionTable[row].heading; }

std::vector<std::string> SectionLabels(CActionTree* tree)
{
  std::vector<std::string> labels;
  QTreeWidgetItem* report = tree->ReportItem();
  for (int i = 0; i < report->childCount(); i++)
    labels.push_back(report->child(i)->text(0).toStdString());
  return labels;
}
} // namespace

TEST(ReportSections, OffsetsStartTheHeadingsLine)
{
  struct Case
  {
    QString text;
    std::vector<int> rows;
    std::vector<int> offsets;
  } cases[] = {
      // At the very start.
      {QString::fromLatin1(Heading(2)) + "\nrows", {2}, {0}},
      // Blanks before the heading: back to the line end before them.
      {QString("intro\n  ") + Heading(3) + "\n", {3}, {5}},
      // Table order, not report order; a repeated heading counts once.
      {QString("a\n") + Heading(10) + "\nx\n" + Heading(2) + "\n" + Heading(10) + "\n",
       {2, 10},
       {static_cast<int>(2 + strlen(Heading(10)) + 2), 1}},
      // Characters beyond ASCII before the heading count as one position each.
      {QString::fromUtf8("Kategorie \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac\n") + Heading(4) + "\n",
       {4},
       {15}},
      {QString("no headings here"), {}, {}},
  };
  for (const Case& c : cases)
  {
    std::vector<FoundReportSection> found = FindReportSections(c.text);
    ASSERT_EQ(found.size(), c.rows.size()) << c.text.toStdString();
    for (size_t i = 0; i < found.size(); i++)
    {
      EXPECT_EQ(found[i].Row, c.rows[i]);
      EXPECT_EQ(found[i].Offset, c.offsets[i]) << c.text.toStdString();
      QString at = c.text.mid(found[i].Offset);
      EXPECT_TRUE(at.startsWith("\n") || found[i].Offset == 0);
    }
  }
}

TEST_F(ShellTest, SectionItemsFollowTheTableAndScrollTheirHeadingToTheTop)
{
  // A long report with non-ASCII category names ahead of its sections.
  std::string report = "Kategorien: \xc3\xa4rger, gr\xc3\xbcn, \xe2\x82\xac-Preis\r\n";
  for (int row : {10, 3, 2})
  {
    report += std::string("\r\n  ") + Heading(row) + "\r\n";
    for (int line = 0; line < 120; line++)
      report += "  line " + std::to_string(line) + " of section\r\n";
  }
  CMainView* view = Frame->View();
  Frame->resize(900, 500);
  Frame->show();
  view->AppendText(report.c_str());
  PostActionTreeCommand(TREE_REBUILD_SECTIONS);
  ProcessPendingEvents();

  CActionTree* tree = Frame->Tree();
  EXPECT_EQ(SectionLabels(tree),
            (std::vector<std::string>{"Input data", "Variables", "Terminal nodes"}));
  EXPECT_TRUE(tree->ReportItem()->isExpanded());

  for (int i = 0; i < tree->ReportItem()->childCount(); i++)
  {
    QTreeWidgetItem* item = tree->ReportItem()->child(i);
    tree->HandleClick(item);
    ProcessPendingEvents();
    QString text = view->GetText();
    int offset = CActionTree::ItemOffset(item);
    int headingLine = text.left(offset + 1).count(QLatin1Char('\n'));
    // The line end before the blanks belongs to the line above; the
    // heading's own line comes to the top.
    EXPECT_EQ(view->FirstVisibleLine(), headingLine) << item->text(0).toStdString();
    EXPECT_TRUE(text.mid(offset + 1).trimmed().startsWith("====")) << item->text(0).toStdString();
  }

  // -1 leaves the caret where it is.
  int caret = view->textCursor().position();
  int top = view->FirstVisibleLine();
  view->ScrollToOffset(-1);
  EXPECT_EQ(view->textCursor().position(), caret);
  EXPECT_EQ(view->FirstVisibleLine(), top);
}

TEST_F(ShellTest, GroupsExpandOnlyWithAProjectAndAReport)
{
  CActionTree* tree = Frame->Tree();
  // A new project without data: the groups answer with the no-project message.
  tree->HandleClick(tree->ModelItem());
  ASSERT_EQ(CountMessages("No project is open"), 1);
  EXPECT_EQ(Messages().back().Text, NoProjectOpenText);

  snprintf(CurrentProject->DataFileName, sizeof(CurrentProject->DataFileName), "data.csv");
  tree->HandleClick(tree->ResultsItem());
  EXPECT_FALSE(tree->ResultsItem()->isExpanded()) << "no report yet";
  PostActionTreeCommand(TREE_EXPAND_RESULTS);
  ProcessPendingEvents();
  EXPECT_FALSE(tree->ResultsItem()->isExpanded());

  Frame->View()->AppendText("report\r\n");
  PostActionTreeCommand(TREE_EXPAND_RESULTS);
  ProcessPendingEvents();
  EXPECT_TRUE(tree->ResultsItem()->isExpanded());
  tree->HandleClick(tree->ModelItem());
  EXPECT_TRUE(tree->ModelItem()->isExpanded());
  EXPECT_EQ(tree->ModelItem()->childCount(), 30);

  PostActionTreeCommand(TREE_COLLAPSE_GROUPS);
  ProcessPendingEvents();
  EXPECT_FALSE(tree->ModelItem()->isExpanded());
  EXPECT_FALSE(tree->ResultsItem()->isExpanded());
}

TEST_F(ShellTest, BatchModeAddsNoSectionItems)
{
  BatchMode = true;
  Frame->View()->AppendText((std::string(Heading(2)) + "\r\n").c_str());
  PostActionTreeCommand(TREE_REBUILD_SECTIONS);
  ProcessPendingEvents();
  EXPECT_EQ(Frame->Tree()->ReportItem()->childCount(), 0);
  BatchMode = false;
}
