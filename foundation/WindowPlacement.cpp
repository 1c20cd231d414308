/*
 * Turns a window placement into a line of seven integers and back into creation parameters. Saving
 * formats the text and hands it to the registry string functions; restoring reads it and passes
 * null on when the read gives nothing, so missing and malformed texts share one fallback. The
 * parsed rectangle is clamped edge by edge, then for size, before it reaches the caller's
 * parameters.
 */
#include "foundation/WindowPlacement.h"

#include "foundation/Config.h"

#include <algorithm>
#include <cstdio>

void FormatWindowPlacementText(const WindowPlacement& placement, char* out, int size)
{
  if (out == nullptr || size <= 0)
    return;
  int minimized = 0;
  int maximized = 0;
  if (placement.showState == WINDOW_SHOW_MAXIMIZED)
    maximized = 1;
  else if (placement.showState == WINDOW_SHOW_MINIMIZED)
  {
    minimized = 1;
    maximized = placement.flags != 0 ? 1 : 0;
  }
  std::snprintf(out, static_cast<size_t>(size), "%d %d %d %d %d %d %d", minimized, maximized, placement.flags,
                placement.normal.left, placement.normal.right, placement.normal.top, placement.normal.bottom);
}

int SaveWindowPlacement(const char* name, const WindowPlacement& placement)
{
  // Seven ints of up to 11 characters, six spaces and the terminator need 84 bytes.
  char text[100];
  FormatWindowPlacementText(placement, text, sizeof text);
  return WriteRegistryString(name, text);
}

bool ApplyWindowPlacementText(const char* text, const PlacementRect& workArea, WindowCreateParams* cs)
{
  const int width = workArea.right - workArea.left;
  const int height = workArea.bottom - workArea.top;
  int minimized = 0, maximized = 0, flags = 0, left = 0, right = 0, top = 0, bottom = 0;
  char rest = 0;
  // The trailing %c catches extra text: an eighth item makes the count 8, while trailing blanks
  // still give 7.
  if (text == nullptr || std::sscanf(text, "%d %d %d %d %d %d %d %c", &minimized, &maximized, &flags, &left, &right,
                                     &top, &bottom, &rest) != 7)
  {
    int w = width - 20;
    int h = height - 30;
    // A 1920 x 1080 area at the origin gives w 1900 and h 1050, so 1710 x 945 at (95, 52).
    cs->cx = 90 * w / 100;
    cs->cy = 90 * h / 100;
    cs->x = (w - cs->cx) / 2;
    cs->y = (h - cs->cy) / 2;
    cs->minimized = false;
    cs->maximized = false;
    return false;
  }

  left = std::max(std::min(left, workArea.right - 50), workArea.left - width / 2);
  right = std::min(std::max(right, workArea.left + 50), workArea.right + width / 2);
  // Clamping each edge separately can leave them crossed or too close, so the right edge is
  // rebuilt from the left.
  if (right <= left + 80)
    right = left + 100;
  top = std::max(std::min(top, workArea.bottom - 50), workArea.top);
  bottom = std::min(std::max(bottom, workArea.top + 50), workArea.bottom + height / 2);
  if (bottom - top < 80)
    bottom = top + 80;
  if (right - left > width)
    right = left + width;
  if (bottom - top > height)
    bottom = top + height;

  WindowCreateParams result = *cs;
  result.x = left;
  result.y = top;
  result.cx = right - left;
  result.cy = bottom - top;
  result.minimized = minimized != 0;
  result.maximized = minimized == 0 && maximized != 0;
  // A minimized result leaves *cs alone, yet the function still returns true.
  if (!result.minimized && result.cx >= 1 && result.cy >= 1)
    *cs = result;
  return true;
}

bool RestoreWindowPlacement(const char* name, const PlacementRect& workArea, WindowCreateParams* cs)
{
  char text[200];
  bool saved = ReadRegistryString(name, text, sizeof text) != 0;
  return ApplyWindowPlacementText(saved ? text : nullptr, workArea, cs);
}
