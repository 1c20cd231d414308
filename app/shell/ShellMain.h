// The windowed start of the program.
#pragma once

// True when windows can be shown: an X or Wayland display is named.
bool ShellDisplayAvailable();

// The message of a windowed start without a display.
extern const char* const NoDisplayText;

// Runs the desktop application after the command line was read; returns
// the program's exit status (2 without a display, else 0 or, after a
// command file, the batch run's status).
int RunWindowedApplication(int argc, char** argv);

class QWidget;

// Makes the desktop's face (DejaVu Sans, 10 points) the application font,
// so every window and page is laid out with the metrics users see.
void UseDesktopFont();

// The window that owns a message box or file dialog: the modal dialog in
// use, else the active window (a chart window, say), else the main frame;
// so a box comes up over the window the user works in and never lowers it.
QWidget* DialogOwner();

// Installs the desktop message box and file dialogs into the engine's
// hooks (the application object must exist).
void InstallDesktopDialogs();
