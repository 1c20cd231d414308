// The check-box list of the Variables, Initial split and Time series pages:
// column 0 a name, every further column a centred check image. The page
// answers what each cell shows and decides what a click does; the list
// redraws only the rows the page names.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>
#include <vector>

// What a check cell shows.
enum CheckImage
{
  CHECK_IMAGE_NONE = 0,
  CHECK_IMAGE_EMPTY = 1,   // an empty box
  CHECK_IMAGE_SET = 2,     // a box with a red cross
  CHECK_IMAGE_GREYED = 3,  // a greyed box: not applicable
  CHECK_IMAGE_NOTHING = 4
};

// One column: heading, width in pixels.
struct CheckListColumn
{
  const char* Heading;
  int Width;
};

class CheckListModel;

class CCheckList : public QTableView
{
public:
  explicit CCheckList(QWidget* parent = nullptr);

  void SetColumns(const std::vector<CheckListColumn>& columns);
  // The name column (the last column of a list whose check column comes
  // first) takes the width the other columns leave, so every check column
  // shows within the list and it never scrolls sideways; a cut text shows
  // whole in its tool tip.
  void FitColumnsToWidth();
  // The image of a check cell (row, column >= 1); the page answers.
  std::function<int(void* item, int column)> CellImage;
  // A click on a cell; the page acts.
  std::function<void(int row, int column)> CellClicked;
  // Lists whose check column comes first (the function lists): column 0 is
  // the check column and the texts of the later columns come from here.
  void SetCheckColumnFirst(std::function<QString(void* item, int column)> cellText);
  bool CheckColumnFirst() const { return static_cast<bool>(CellText); }
  bool IsCheckColumn(int column) const;
  // The text a cell shows.
  QString Text(int row, int column) const;

  // Rows: the name shown and the object the row stands for.
  void Clear();
  void AddRow(const QString& name, void* item);
  int RowCount() const;
  void* Item(int row) const;
  QString Name(int row) const;
  int FindRow(const void* item) const;
  // Redraws one row, or every row.
  void RedrawRow(int row);
  void RedrawAll();
  // The image a cell shows now.
  int Image(int row, int column) const;
  // As a click of the mouse on the cell.
  void ClickCell(int row, int column);

private:
  CheckListModel* Model;
  std::function<QString(void* item, int column)> CellText;
};
