// The report view: the right-hand pane of the main window, a read-only
// text view of the analysis report.
//
// The report writer sends text with CR LF line ends; the view keeps one
// line break per line end. Text arrives in many small pieces during a run,
// so pieces are gathered and inserted in batches (at the next turn of the
// event loop, or at once when someone reads the text or scrolls). Offsets
// are the view's own character positions, the positions of GetText.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <mutex>

class QMenu;

class CMainView : public QPlainTextEdit
{
public:
  explicit CMainView(QWidget* parent = nullptr);
  ~CMainView() override;

  // Adds report text at the end (bytes in UTF-8, else Latin-1); callable
  // from any thread, inserted on the window's own thread.
  void AppendText(const char* text);
  // The whole text, one "\n" per line end.
  QString GetText();
  // Puts the caret at offset and scrolls its line to the top (offset < 0:
  // only the focus); always takes the keyboard focus.
  void ScrollToOffset(int offset);
  // Empties the view.
  void ClearText();
  // The report font on the whole text, caret at the start.
  void ResetFormat();
  // Inserts the gathered pieces now.
  void FlushPendingText();
  // Index of the first line shown.
  int FirstVisibleLine() const;
  // The report's popup menu ("&Copy", "Select &All"), made on first use.
  QMenu* PopupMenu();

protected:
  void customEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  std::mutex PendingLock; // the report writer may append from worker threads
  QString Pending;     // text received but not inserted yet
  bool FlushQueued;    // a flush is queued on the event loop
  bool LastPieceEndedWithCr; // the previous piece ended with CR (its LF may follow)
  QMenu* Popup;        // made once, owned by the view
};

// The one report view, or null.
extern CMainView* TheReportView;

// Converts report bytes to view text: CR LF and lone CR become "\n". A CR
// at the end of the piece is reported through endsWithCr so that an LF at
// the start of the next piece is dropped.
QString ReportBytesToViewText(const char* text, bool* previousEndedWithCr);
