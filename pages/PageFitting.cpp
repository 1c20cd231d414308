/*
 * Wraps a page in a scroll area and limits a window's starting size to its screen, so that large
 * pages stay reachable on small displays.
 */
#include "pages/PageFitting.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace
{
// Room the window manager's title bar and borders take around a window.
const int FrameAllowance = 40;
} // namespace

QWidget* ScrollingPage(QWidget* page)
{
  auto* area = new QScrollArea();
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(page);
  return area;
}

void FitToScreen(QWidget* window, QSize wanted)
{
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (screen)
  {
    const QRect work = screen->availableGeometry();
    // With a work area of 1366 x 728, a wish for 1400 x 900 becomes 1346 x 688; smaller wishes
    // pass unchanged.
    wanted.setWidth(std::min(wanted.width(), work.width() - FrameAllowance / 2));
    wanted.setHeight(std::min(wanted.height(), work.height() - FrameAllowance));
  }
  window->resize(wanted);
}
