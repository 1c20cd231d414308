/*
 * Takes report bytes from whichever thread writes them and shows them in a text widget that only
 * its own thread may touch. AppendText converts each piece, adds it to Pending under PendingLock
 * and posts at most one flush event; customEvent receives that event and FlushPendingText moves
 * the gathered text into the document. GetText and ScrollToOffset flush first, so that text and
 * offsets include what was still waiting. Scroll commands from the shell arrive through
 * customEvent too.
 */
#include "app/shell/MainView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFont>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include "app/shell/ShellCommands.h"

CMainView* TheReportView = nullptr;

namespace
{
// Gathered text above this size is inserted at once.
const int PendingLimit = 1 << 20;

QEvent::Type FlushEventType()
{
  // The static keeps the number from a single registration; registering on each call would give a
  // new type every time, and customEvent would not recognise the posted event.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}
} // namespace

QString ReportBytesToViewText(const char* text, bool* previousEndedWithCr)
{
  QByteArray bytes(text ? text : "");
  if (*previousEndedWithCr && bytes.startsWith('\n'))
    bytes.remove(0, 1);
  *previousEndedWithCr = bytes.endsWith('\r');
  // CR LF must go first: replacing lone CRs before it would turn each CR LF into two line breaks.
  // The pieces "a\r" and "\nb" become "a\n" and "b", one break in total.
  bytes.replace("\r\n", "\n");
  bytes.replace('\r', '\n');
  QString decoded = QString::fromUtf8(bytes);
  // Bytes that are not UTF-8 are read as Latin-1, one character each.
  if (decoded.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
    decoded = QString::fromLatin1(bytes);
  return decoded;
}

CMainView::CMainView(QWidget* parent)
    : QPlainTextEdit(parent), FlushQueued(false), LastPieceEndedWithCr(false), Popup(nullptr)
{
  TheReportView = this;
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  ResetFormat();
}

CMainView::~CMainView()
{
  if (TheReportView == this)
    TheReportView = nullptr;
}

void CMainView::AppendText(const char* text)
{
  bool onUiThread = QThread::currentThread() == thread();
  bool flushNow = false;
  {
    // The conversion also runs under the lock, because LastPieceEndedWithCr has to follow the same
    // order in which the pieces join Pending.
    std::lock_guard<std::mutex> hold(PendingLock);
    Pending += ReportBytesToViewText(text, &LastPieceEndedWithCr);
    flushNow = onUiThread && Pending.size() > PendingLimit;
    if (!flushNow && !FlushQueued && !Pending.isEmpty())
    {
      FlushQueued = true;
      QCoreApplication::postEvent(this, new QEvent(FlushEventType()));
    }
  }
  // Called after the lock is released, as FlushPendingText takes the same non-recursive mutex.
  if (flushNow)
    FlushPendingText();
}

void CMainView::FlushPendingText()
{
  QString text;
  {
    std::lock_guard<std::mutex> hold(PendingLock);
    // The swap keeps the lock short: writers can go on appending while the slower insertion runs.
    text.swap(Pending);
  }
  if (text.isEmpty())
    return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
}

QString CMainView::GetText()
{
  FlushPendingText();
  return toPlainText();
}

void CMainView::ClearText()
{
  {
    std::lock_guard<std::mutex> hold(PendingLock);
    Pending.clear();
    LastPieceEndedWithCr = false;
  }
  clear();
}

void CMainView::ResetFormat()
{
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(12);
  setFont(font);
  moveCursor(QTextCursor::Start);
}

void CMainView::ScrollToOffset(int offset)
{
  FlushPendingText();
  if (offset >= 0)
  {
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less: with "abcde" the count is 6 and an offset of 10 becomes 5.
    int position = std::min(offset, document()->characterCount() - 1);
    // A section's offset is the line end before its heading: the heading's
    // own line is the one to show at the top.
    if (document()->characterAt(position) == QChar::ParagraphSeparator &&
        position + 1 < document()->characterCount())
      position++;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    setTextCursor(cursor);
    // Without line wrapping the vertical scroll position counts lines.
    verticalScrollBar()->setValue(cursor.block().blockNumber());
  }
  setFocus();
}

int CMainView::FirstVisibleLine() const
{
  return firstVisibleBlock().blockNumber();
}

QMenu* CMainView::PopupMenu()
{
  if (!Popup)
  {
    Popup = new QMenu(this);
    QAction* copy = Popup->addAction(QStringLiteral("&Copy"));
    Popup->addSeparator();
    QAction* selectAll = Popup->addAction(QStringLiteral("Select &All"));
    connect(copy, &QAction::triggered, this, &QPlainTextEdit::copy);
    connect(selectAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
  }
  return Popup;
}

// The report offers only copying and selecting: Qt's own menu would add
// entries that mean nothing for a read-only report.
void CMainView::contextMenuEvent(QContextMenuEvent* event)
{
  QMenu* menu = PopupMenu();
  menu->actions().first()->setEnabled(true);
  menu->exec(event->globalPos());
}

void CMainView::customEvent(QEvent* event)
{
  if (event->type() == FlushEventType())
  {
    {
      std::lock_guard<std::mutex> hold(PendingLock);
      // Cleared before the flush: a piece arriving during the insertion then posts a new event
      // instead of waiting in Pending with none queued.
      FlushQueued = false;
    }
    FlushPendingText();
    return;
  }
  if (event->type() == ShellCommandEvent::EventType())
  {
    auto* command = static_cast<ShellCommandEvent*>(event);
    // Every other code for this receiver is swallowed.
    if (command->Identifier == FrameCommandIdentifier && command->Code == ReportViewScrollCode)
      ScrollToOffset(static_cast<int>(command->Argument));
    return;
  }
  QPlainTextEdit::customEvent(event);
}
