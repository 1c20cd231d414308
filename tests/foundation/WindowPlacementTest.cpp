/*
 * Checks how a window placement becomes a line of seven numbers and how such a line becomes
 * creation parameters again. The numbers are minimized, maximized, flags, left, right, top and
 * bottom, while PlacementRect lists left, top, right and bottom, and the creation parameters hold
 * a width and a height. The first tests call the conversions directly; the last one goes by name
 * through the registry store, after making the program key.
 */
#include "foundation/Config.h"
#include "foundation/WindowPlacement.h"

#include "SettingsFolder.h"

namespace
{
const PlacementRect WorkArea = {0, 0, 1000, 800};
// Four different numbers, so that a swapped or overwritten member shows up in Same.
const WindowCreateParams Before = {1, 2, 3, 4, false, false};

bool Same(const WindowCreateParams& a, const WindowCreateParams& b)
{
  return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy && a.minimized == b.minimized &&
         a.maximized == b.maximized;
}
} // namespace

TEST(WindowPlacement, TextOfEachShowState)
{
  struct Case
  {
    int showState;    // state reported by the window system
    int flags;        // placement flags
    const char* text; // expected text
  };
  // A minimized window that restores to maximized sets both leading numbers and keeps the flag as
  // 2. State 7 gives the same text as a normal window.
  const Case cases[] = {
      {WINDOW_SHOW_NORMAL, 0, "0 0 0 10 610 20 420"},
      {WINDOW_SHOW_MAXIMIZED, 0, "0 1 0 10 610 20 420"},
      {WINDOW_SHOW_MINIMIZED, 0, "1 0 0 10 610 20 420"},
      {WINDOW_SHOW_MINIMIZED, WINDOW_RESTORES_MAXIMIZED, "1 1 2 10 610 20 420"},
      {7, 0, "0 0 0 10 610 20 420"},
  };
  for (const Case& c : cases)
  {
    WindowPlacement placement = {c.showState, c.flags, {10, 20, 610, 420}};
    char text[64];
    FormatWindowPlacementText(placement, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(WindowPlacement, SavedRectangleIsKeptInsideTheWorkArea)
{
  struct Case
  {
    const char* saved;           // saved text
    WindowCreateParams expected; // creation parameters after restoring
  };
  // The first row saves a width of -4000 - (-5000) = 1000, but -500 + 550 leaves just 50 pixels
  // inside the left edge. In the last row the size changes too: the saved 600 by 400 comes back as
  // 550 by 450.
  const Case cases[] = {
      // Far off to the left and too small: pulled in, at least 80 high.
      {"0 1 2 -5000 -4000 10 20", {-500, 10, 550, 80, false, true}},
      // Fits: taken as it was.
      {"0 0 0 100 700 50 650", {100, 50, 600, 600, false, false}},
      // Larger than the work area: cut to its size.
      {"0 0 0 0 3000 0 3000", {0, 0, 1000, 800, false, false}},
      // Too narrow: 100 wide.
      {"0 0 0 300 320 100 400", {300, 100, 100, 300, false, false}},
      // Off the bottom right: 50 pixels stay visible.
      {"0 0 0 2000 2600 1500 1900", {950, 750, 550, 450, false, false}},
  };
  for (const Case& c : cases)
  {
    WindowCreateParams cs = Before;
    EXPECT_TRUE(ApplyWindowPlacementText(c.saved, WorkArea, &cs)) << c.saved;
    EXPECT_TRUE(Same(cs, c.expected)) << c.saved << " gave " << cs.x << "," << cs.y << " " << cs.cx << "x"
                                      << cs.cy << " max " << cs.maximized;
  }
}

TEST(WindowPlacement, MinimizedPlacementLeavesWindowAsItWas)
{
  WindowCreateParams cs = Before;
  // The text is accepted, so the result is true, but neither its rectangle nor its maximized mark
  // reaches cs.
  EXPECT_TRUE(ApplyWindowPlacementText("1 1 2 100 700 50 650", WorkArea, &cs));
  EXPECT_TRUE(Same(cs, Before));
}

TEST(WindowPlacement, WithoutSavedTextTheWindowIsCentred)
{
  // Nothing saved, and texts that are not seven numbers.
  for (const char* text : {static_cast<const char*>(nullptr), "", "0 0 0 1 2 3", "0 0 0 1 2 3 4 5", "a b c d e f g"})
  {
    // Both marks start as true to show that the fallback clears them as well as setting the
    // rectangle.
    WindowCreateParams cs = {1, 2, 3, 4, true, true};
    EXPECT_FALSE(ApplyWindowPlacementText(text, WorkArea, &cs)) << (text ? text : "null");
    EXPECT_TRUE(Same(cs, WindowCreateParams{49, 38, 882, 693, false, false})) << (text ? text : "null");
  }
}

using WindowPlacementStore = SettingsFolderTest;

TEST_F(WindowPlacementStore, SaveAndRestoreByName)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  WindowCreateParams cs = Before;
  EXPECT_FALSE(RestoreWindowPlacement("Mainframe", WorkArea, &cs));

  WindowPlacement placement = {WINDOW_SHOW_MAXIMIZED, 0, {100, 50, 700, 650}};
  ASSERT_EQ(SaveWindowPlacement("Mainframe", placement), 1);
  char text[200];
  ASSERT_EQ(ReadRegistryString("Mainframe", text, sizeof text), 1);
  EXPECT_STREQ(text, "0 1 0 100 700 50 650");

  // The failed restore above may have written to cs, as the fallback for missing text does, so it
  // starts afresh.
  cs = Before;
  EXPECT_TRUE(RestoreWindowPlacement("Mainframe", WorkArea, &cs));
  EXPECT_TRUE(Same(cs, WindowCreateParams{100, 50, 600, 600, false, true}));
}
