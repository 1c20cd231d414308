/*
 * Records a window's show state and unmaximized rectangle for its next opening.
 */
#include "charts/windows/WidgetPlacement.h"

#include <QWidget>

#include "foundation/WindowPlacement.h"

void SaveWidgetPlacement(const char* name, const QWidget* window)
{
  WindowPlacement placement;
  // Minimized is tested first, so it wins when both states are set.
  placement.showState = window->isMinimized()   ? WINDOW_SHOW_MINIMIZED
                        : window->isMaximized() ? WINDOW_SHOW_MAXIMIZED
                                                : WINDOW_SHOW_NORMAL;
  placement.flags = 0;
  QRect normal = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
  // Edges lie one past QRect's last pixel.
  placement.normal = {normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
  SaveWindowPlacement(name, placement);
}
