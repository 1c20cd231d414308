// Window placements kept as setting texts.
//
// A window remembers where it was as the value text "%d %d %d %d %d %d %d":
// minimized (0 or 1), maximized (0 or 1; for a minimized window 1 when it
// restores to maximized), the placement flags, and the normal rectangle's
// left, right, top and bottom. Restoring keeps the window reachable inside
// the work area. The window system is not touched here: the caller hands in
// the window's placement and the work area, and applies the result.
#pragma once

// A rectangle in screen pixels.
struct PlacementRect
{
  int left;   // left edge
  int top;    // top edge
  int right;  // right edge (exclusive)
  int bottom; // bottom edge (exclusive)
};

enum WindowShowState
{
  WINDOW_SHOW_NORMAL = 0,
  WINDOW_SHOW_MINIMIZED = 1,
  WINDOW_SHOW_MAXIMIZED = 2
};

// Placement flag of a minimized window that restores to maximized.
const int WINDOW_RESTORES_MAXIMIZED = 2;

// A window's placement as the window system reports it.
struct WindowPlacement
{
  int showState;        // a WindowShowState; any other value is saved as normal
  int flags;            // placement flags (WINDOW_RESTORES_MAXIMIZED)
  PlacementRect normal; // the rectangle of the window when neither minimized nor maximized
};

// What a new window is created with; RestoreWindowPlacement fills it in.
struct WindowCreateParams
{
  int x;          // left edge
  int y;          // top edge
  int cx;         // width
  int cy;         // height
  bool minimized; // created minimized
  bool maximized; // created maximized
};

// Writes the placement text of the placement into out (size bytes).
void FormatWindowPlacementText(const WindowPlacement& placement, char* out, int size);

// Stores the placement text as the value `name` of the program's key.
// 1 on success, 0 on failure.
int SaveWindowPlacement(const char* name, const WindowPlacement& placement);

// Applies a placement text (null: nothing saved) to the creation parameters
// within the work area; see RestoreWindowPlacement.
bool ApplyWindowPlacementText(const char* text, const PlacementRect& workArea, WindowCreateParams* cs);

// Reads the value `name` (user's file, else the machine's) and applies it.
// Nothing saved, or a text that is not seven numbers: the window gets 90% of
// the work area less a margin, no minimized or maximized style, and the
// result is false. Otherwise the rectangle is kept inside the work area (at
// least 50 pixels visible, at least 80 wide and high, at most the work area's
// size), the saved minimized or maximized style is set, and the result is
// true; a minimized or empty result leaves cs as it was.
bool RestoreWindowPlacement(const char* name, const PlacementRect& workArea, WindowCreateParams* cs);
