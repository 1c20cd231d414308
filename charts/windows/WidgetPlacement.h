// Window placement of a Qt window in the settings file: what a window
// remembers when it closes and is restored from when it opens.
#pragma once

class QWidget;

// Saves the window's show state and normal rectangle under name.
void SaveWidgetPlacement(const char* name, const QWidget* window);
