/*
 * Four editing actions follow the keyboard focus and are enabled by what the focused text control
 * allows. Focus changes reach Follow, which picks the control, moves the signal watches to it and
 * recomputes the states; the watched signals recompute them while the user types or selects. A
 * triggered action goes through Run, which refreshes the states and passes the command to the
 * control that Target gives. Until SetReportView has supplied a widget, Follow accepts no control
 * and the actions stay disabled.
 */
#include "app/shell/EditCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace
{
// The values index the actions array in Run, so both must keep the same order.
enum Command
{
  UNDO,
  CUT,
  COPY,
  PASTE
};

// What a text control allows now.
struct TextState
{
  // The defaults describe having no target: with them UpdateStates disables all four actions.
  bool readOnly = true;
  bool selection = false;
  bool undo = false;
};

// Subclasses of the three controls count too, and a null widget gives false.
bool IsTextControl(const QWidget* widget)
{
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget);
}

TextState StateOf(const QWidget* widget)
{
  TextState state;
  if (auto* line = qobject_cast<const QLineEdit*>(widget))
  {
    state.readOnly = line->isReadOnly();
    // A password box never gives its text away.
    state.selection = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
    state.undo = !line->isReadOnly() && line->isUndoAvailable();
  }
  else if (auto* text = qobject_cast<const QTextEdit*>(widget))
  {
    state.readOnly = text->isReadOnly();
    state.selection = text->textCursor().hasSelection();
    state.undo = !text->isReadOnly() && text->document()->isUndoAvailable();
  }
  else if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
  {
    state.readOnly = plain->isReadOnly();
    state.selection = plain->textCursor().hasSelection();
    state.undo = !plain->isReadOnly() && plain->document()->isUndoAvailable();
  }
  return state;
}

// A template because the three text classes share no base class that declares these four slots.
template <class Text>
void RunOn(Text* text, int command)
{
  switch (command)
  {
  case UNDO: text->undo(); break;
  case CUT: text->cut(); break;
  case COPY: text->copy(); break;
  case PASTE: text->paste(); break;
  }
}
} // namespace

CEditCommands::CEditCommands(QObject* parent) : QObject(parent)
{
  auto make = [this](const char* text, int command, QKeySequence::StandardKey key) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, [this, command]() { Run(command); });
    return action;
  };
  Undo = make("&Undo", UNDO, QKeySequence::Undo);
  Cut = make("Cu&t", CUT, QKeySequence::Cut);
  Copy = make("&Copy", COPY, QKeySequence::Copy);
  Paste = make("&Paste", PASTE, QKeySequence::Paste);
  Undo->setStatusTip(QStringLiteral("Undo the last action"));
  Cut->setStatusTip(QStringLiteral("Cut the selection and put it on the Clipboard"));
  Copy->setStatusTip(QStringLiteral("Copy the selection and put it on the Clipboard"));
  Paste->setStatusTip(QStringLiteral("Insert Clipboard contents"));
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
  // The focus may already be somewhere, and focusChanged reports later moves only.
  Follow(QApplication::focusWidget());
}

void CEditCommands::SetReportView(QWidget* reportView)
{
  ReportView = reportView;
  // Which controls Follow accepts depends on the report view's window, so the present focus is
  // judged again.
  Follow(QApplication::focusWidget());
}

QWidget* CEditCommands::Target() const
{
  // Focused is a QPointer and turns null when its widget is destroyed, so the report view then
  // takes over without a dangling pointer.
  if (Focused)
    return Focused;
  return ReportView;
}

void CEditCommands::Follow(QWidget* focused)
{
  // A text control in another window (a dialog's box) is not ours to act on.
  if (focused && (!ReportView || focused->window() != ReportView->window()))
    focused = nullptr;
  QWidget* control = focused && IsTextControl(focused) ? focused : nullptr;
  // Reconnecting only on a change keeps one set of watches. When the focus leaves for no text
  // control, the old watches are still cut and none replace them.
  if (control != Focused)
  {
    for (QMetaObject::Connection& watch : Watches)
      disconnect(watch);
    Focused = control;
    auto update = [this]() { UpdateStates(); };
    if (auto* line = qobject_cast<QLineEdit*>(control))
    {
      // QLineEdit has no signal for undo becoming available, so each text change stands in for it.
      Watches[0] = connect(line, &QLineEdit::selectionChanged, this, update);
      Watches[1] = connect(line, &QLineEdit::textChanged, this, update);
    }
    else if (auto* text = qobject_cast<QTextEdit*>(control))
    {
      Watches[0] = connect(text, &QTextEdit::copyAvailable, this, update);
      Watches[1] = connect(text, &QTextEdit::undoAvailable, this, update);
    }
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
    {
      Watches[0] = connect(plain, &QPlainTextEdit::copyAvailable, this, update);
      Watches[1] = connect(plain, &QPlainTextEdit::undoAvailable, this, update);
    }
  }
  UpdateStates();
}

void CEditCommands::UpdateStates()
{
  // Example: the focused report view, read-only with a selection, gives editable false, so Copy
  // alone is enabled. Paste does not look at what the clipboard holds.
  QWidget* target = Target();
  const TextState state = target ? StateOf(target) : TextState();
  // Without the focus the report view offers Copy only, as when it has it.
  const bool editable = Focused && !state.readOnly;
  Undo->setEnabled(editable && state.undo);
  Cut->setEnabled(editable && state.selection);
  Copy->setEnabled(state.selection);
  Paste->setEnabled(editable);
}

void CEditCommands::Run(int command)
{
  // A control can turn read-only without any watched signal, so the states are refreshed before
  // the enabled test. With only the report view as target, that test lets nothing but Copy
  // through.
  UpdateStates();
  QAction* actions[4] = {Undo, Cut, Copy, Paste};
  QWidget* target = Target();
  if (!target || !actions[command]->isEnabled())
    return;
  if (auto* line = qobject_cast<QLineEdit*>(target))
    RunOn(line, command);
  else if (auto* text = qobject_cast<QTextEdit*>(target))
    RunOn(text, command);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
    RunOn(plain, command);
  // The command may have changed the selection or the undo history.
  UpdateStates();
}
