/*
 * Implements a table list in which one kind of column shows text and the other a drawn check box.
 * CheckListModel holds the columns, row names and item pointers, but asks its owning CCheckList
 * for the contents of every cell; the list in turn asks the page's callbacks. Check images travel
 * to the delegate as integers under Qt::UserRole, and the delegate paints them. Clicks go the
 * other way, from the view through ClickCell to the page's CellClicked. No check state is stored
 * here, so the page must ask for a redraw after changing its own data.
 */
#include "pages/CheckList.h"

#include <algorithm>

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

// Names and Items are parallel arrays with one entry per row, so they must grow and be cleared
// together. The items are plain pointers handed back to the page; they are not owned or deleted
// here.
class CheckListModel : public QAbstractTableModel
{
public:
  explicit CheckListModel(CCheckList* owner) : QAbstractTableModel(owner), Owner(owner) {}

  int rowCount(const QModelIndex& parent) const override
  {
    // Table models report no children under a valid parent index; only the root has rows and
    // columns.
    return parent.isValid() ? 0 : static_cast<int>(Names.size());
  }
  int columnCount(const QModelIndex& parent) const override
  {
    return parent.isValid() ? 0 : static_cast<int>(Columns.size());
  }
  QVariant data(const QModelIndex& index, int role) const override
  {
    if (!index.isValid())
      return QVariant();
    bool check = Owner->IsCheckColumn(index.column());
    // Text cells give the same string as tool tip, so text cut off by a narrow column can still be
    // read.
    if (!check && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
      return Owner->Text(index.row(), index.column());
    // Qt::UserRole is answered for check columns only, which is how the delegate tells the two
    // kinds of cell apart.
    if (check && role == Qt::UserRole)
      return Owner->Image(index.row(), index.column());
    return QVariant();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override
  {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < (int)Columns.size())
      return QString::fromUtf8(Columns[section].Heading);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && Owner->IsCheckColumn(section))
      return int(Qt::AlignCenter);
    return QVariant();
  }
  void Reset() { beginResetModel(); endResetModel(); }
  void Append(const QString& name, void* item)
  {
    int row = static_cast<int>(Names.size());
    // The insertion must be announced with the new row's index before the arrays grow, and closed
    // afterwards, so the view's row count stays in step.
    beginInsertRows(QModelIndex(), row, row);
    Names.push_back(name);
    Items.push_back(item);
    endInsertRows();
  }
  // Makes the view ask for the row's cells again, which calls the page's CellImage and text
  // callbacks afresh.
  void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount({}) - 1)); }

  CCheckList* Owner;
  std::vector<CheckListColumn> Columns;
  std::vector<QString> Names;
  std::vector<void*> Items;
};

namespace
{
// Draws the check images; magenta-keyed bitmaps are not needed with Qt.
class CheckCellDelegate : public QStyledItemDelegate
{
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override
  {
    // A missing value means a text cell, which gets the standard painting. CHECK_IMAGE_NONE is a
    // real value of 0, so such a cell goes on to the code below and shows only its background.
    if (index.data(Qt::UserRole).isNull())
    {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    painter->fillRect(option.rect, option.palette.base());
    int image = index.data(Qt::UserRole).toInt();
    if (image != CHECK_IMAGE_EMPTY && image != CHECK_IMAGE_SET && image != CHECK_IMAGE_GREYED)
      return;
    // Centres a 13-pixel box in the cell. In a cell 40 wide and 19 high the integer divisions give
    // offsets of 13 and 3.
    QRect box(option.rect.left() + (option.rect.width() - 13) / 2,
              option.rect.top() + (option.rect.height() - 13) / 2, 13, 13);
    painter->save();
    painter->setPen(image == CHECK_IMAGE_GREYED ? Qt::gray : Qt::black);
    painter->fillRect(box, image == CHECK_IMAGE_GREYED ? QColor(210, 210, 210) : Qt::white);
    painter->drawRect(box);
    if (image == CHECK_IMAGE_SET)
    {
      painter->setPen(QPen(Qt::red, 2));
      painter->drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(2, 2));
      painter->drawLine(box.bottomLeft() + QPoint(3, -2), box.topRight() + QPoint(-2, 3));
    }
    painter->restore();
  }
};
} // namespace

CCheckList::CCheckList(QWidget* parent) : QTableView(parent), Model(new CheckListModel(this))
{
  setModel(Model);
  setItemDelegate(new CheckCellDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(19);
  horizontalHeader()->setSectionsClickable(false);
  setShowGrid(false);
  // Mouse clicks and direct calls share ClickCell, so both get the same range checks.
  connect(this, &QTableView::clicked, this,
          [this](const QModelIndex& index) { ClickCell(index.row(), index.column()); });
}

void CCheckList::SetColumns(const std::vector<CheckListColumn>& columns)
{
  Model->Columns = columns;
  Model->Reset();
  // A column is never narrower than its heading in the font in use.
  for (int i = 0; i < (int)columns.size(); i++)
    setColumnWidth(i, std::max(columns[i].Width, horizontalHeader()->sectionSizeHint(i)));
}

// Needs the final columns, and SetCheckColumnFirst if it is used, to be set beforehand, since both
// decide which column stretches.
void CCheckList::FitColumnsToWidth()
{
  // The column that gives way: the name, or the last text of a list whose
  // check column comes first (a function's description).
  const int nameColumn = CellText ? static_cast<int>(Model->Columns.size()) - 1 : 0;
  QHeaderView* header = horizontalHeader();
  // A further text column (a function's name) is as wide as its texts.
  for (int i = 0; i < (int)Model->Columns.size(); i++)
    header->setSectionResizeMode(i, i == nameColumn     ? QHeaderView::Stretch
                                    : IsCheckColumn(i) ? QHeaderView::Fixed
                                                       : QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  int checks = 0;
  for (int i = 0; i < (int)Model->Columns.size(); i++)
    if (i != nameColumn)
      checks += columnWidth(i);
  // Room for a short name beside the check columns.
  setMinimumWidth(checks + 120 + 2 * frameWidth() + verticalScrollBar()->sizeHint().width());
}

void CCheckList::Clear()
{
  Model->Names.clear();
  Model->Items.clear();
  Model->Reset();
}

void CCheckList::AddRow(const QString& name, void* item)
{
  Model->Append(name, item);
}

int CCheckList::RowCount() const { return static_cast<int>(Model->Names.size()); }

void* CCheckList::Item(int row) const
{
  return row >= 0 && row < RowCount() ? Model->Items[row] : nullptr;
}

QString CCheckList::Name(int row) const
{
  return row >= 0 && row < RowCount() ? Model->Names[row] : QString();
}

// Compares pointers, not names, and returns the first matching row or -1.
int CCheckList::FindRow(const void* item) const
{
  for (int row = 0; row < RowCount(); row++)
    if (Model->Items[row] == item)
      return row;
  return -1;
}

void CCheckList::RedrawRow(int row)
{
  if (row >= 0 && row < RowCount())
    Model->RowChanged(row);
}

void CCheckList::RedrawAll()
{
  for (int row = 0; row < RowCount(); row++)
    Model->RowChanged(row);
}

// Setting this callback is also what switches the layout: IsCheckColumn, Text and
// FitColumnsToWidth all test whether it is present. The model is reset because every cell may
// change its kind.
void CCheckList::SetCheckColumnFirst(std::function<QString(void* item, int column)> cellText)
{
  CellText = std::move(cellText);
  Model->Reset();
}

bool CCheckList::IsCheckColumn(int column) const
{
  return CellText ? column == 0 : column > 0;
}

QString CCheckList::Text(int row, int column) const
{
  // Check columns have no text, so they return an empty string, as do rows out of range.
  if (row < 0 || row >= RowCount() || IsCheckColumn(column))
    return QString();
  return CellText ? CellText(Model->Items[row], column) : Model->Names[row];
}

int CCheckList::Image(int row, int column) const
{
  // Until the page sets CellImage, check cells report no image and are painted blank.
  if (!IsCheckColumn(column) || column < 0 || !CellImage || row < 0 || row >= RowCount())
    return CHECK_IMAGE_NONE;
  return CellImage(Model->Items[row], column);
}

void CCheckList::ClickCell(int row, int column)
{
  if (row < 0 || row >= RowCount() || column < 0 || column >= (int)Model->Columns.size())
    return;
  if (CellClicked)
    CellClicked(row, column);
}
