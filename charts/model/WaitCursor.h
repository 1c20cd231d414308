// The wait cursor while a chart is drawn, printed or stored, or its table or
// predictions are computed: shown for the life of the object (nothing
// without an application, as in a program without windows).
#pragma once

#include <QCursor>
#include <QGuiApplication>

class WaitCursor
{
public:
  WaitCursor() : Shown(QGuiApplication::instance() != nullptr)
  {
    if (Shown)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor()
  {
    if (Shown)
      QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

private:
  bool Shown;
};
