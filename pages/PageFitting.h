// Keeping the sheet and the wizard on a small screen (1366 x 768 and up):
// each page scrolls inside its area when it is taller or wider than the
// room left, and a window starts no larger than the screen's work area.
#pragma once

#include <QSize>

class QWidget;

// A scrolling area holding the page (which it takes over), without a frame;
// the page keeps its own size and grows with the area.
QWidget* ScrollingPage(QWidget* page);

// Resizes the window to the size asked for, cut to the work area of its
// screen (less room for the title bar), and lets it shrink that far.
void FitToScreen(QWidget* window, QSize wanted);
