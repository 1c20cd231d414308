/*
 * Builds a throwaway folder shaped like the system's LED folder and has the lock reader scan it.
 * Each device is a subfolder whose name ends in the light's name and whose brightness file holds a
 * number. A lock counts as on if one matching device shows a non-zero number, and whatever is
 * missing or unreadable counts as off.
 */
#include "platform/KeyboardLocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
// A folder of fake LED devices, removed afterwards.
struct LedFolder
{
  std::string Root;
  LedFolder()
  {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/kavex-leds-XXXXXX";
    Root = mkdtemp(pattern) ? pattern : "";
  }
  ~LedFolder()
  {
    std::string command = "rm -rf '" + Root + "'";
    if (!Root.empty() && std::system(command.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", Root.c_str());
  }
  void Add(const std::string& name, const char* brightness)
  {
    std::string folder = Root + "/" + name;
    mkdir(folder.c_str(), 0700);
    if (!brightness)
      return;
    FILE* file = fopen((folder + "/brightness").c_str(), "w");
    fputs(brightness, file);
    fclose(file);
  }
};
} // namespace

TEST(KeyboardLocks, ALockIsOnWhenAnyKeyboardShowsItsLight)
{
  LedFolder leds;
  leds.Add("input3::capslock", "0\n");
  leds.Add("input7::capslock", "1\n");  // a second keyboard with the light on
  // Full brightness need not be 1: 255 also counts as on.
  leds.Add("input3::numlock", "255\n");
  leds.Add("input3::scrolllock", "0\n");
  leds.Add("input3::kana", "1\n");      // not one of the three
  leds.Add("phy0-led", "1\n");
  KeyboardLockState state = ReadKeyboardLocks(leds.Root.c_str());
  EXPECT_TRUE(state.Caps);
  EXPECT_TRUE(state.Num);
  EXPECT_FALSE(state.Scroll);
}

TEST(KeyboardLocks, MissingDevicesAndFilesReadOff)
{
  LedFolder leds;
  leds.Add("input3::scrolllock", nullptr); // no brightness file
  leds.Add("input3::capslock", "garbage\n");
  KeyboardLockState state = ReadKeyboardLocks(leds.Root.c_str());
  EXPECT_FALSE(state.Caps || state.Num || state.Scroll);
  state = ReadKeyboardLocks((leds.Root + "/absent").c_str());
  EXPECT_FALSE(state.Caps || state.Num || state.Scroll);
}
