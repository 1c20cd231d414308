// The Edit menu's Undo, Cut, Copy and Paste and the toolbar's Cut, Copy and
// Paste: they act on the text control that has the focus. An editable box
// offers all four as its state allows (Undo when there is something to
// undo, Cut and Copy with a selection, Paste when it is not read-only); a
// read-only text, such as the report view, offers Copy only. With the focus
// elsewhere Copy copies the report view's selection and the others are
// unavailable.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

class CEditCommands : public QObject
{
public:
  explicit CEditCommands(QObject* parent);
  // The text that Copy copies when no text control has the focus; its
  // window is the one whose text controls the commands act on.
  void SetReportView(QWidget* reportView);

  QAction* Undo;
  QAction* Cut;
  QAction* Copy;
  QAction* Paste;

  // The text control the commands act on now, or null.
  QWidget* Target() const;
  // Enables each command by the state of its target.
  void UpdateStates();

private:
  void Follow(QWidget* focused);
  void Run(int command);

  QPointer<QWidget> ReportView;
  QPointer<QWidget> Focused;              // the text control with the focus, or null
  QMetaObject::Connection Watches[3];     // its signals that change the states
};
