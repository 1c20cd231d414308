/*
 * Finds the lock-key lights by the ending of their LED folder names and combines those of all
 * keyboards into one state. Whatever cannot be opened or read counts as off.
 */
#include "platform/KeyboardLocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

namespace
{
bool EndsWith(const char* text, const char* tail)
{
  // The length test must come first, or the pointer would start before the text.
  size_t length = strlen(text), tailLength = strlen(tail);
  return length >= tailLength && strcmp(text + length - tailLength, tail) == 0;
}

// True when the LED's brightness file reads a number above 0.
bool LightIsOn(const std::string& led)
{
  FILE* file = fopen((led + "/brightness").c_str(), "r");
  if (!file)
    return false;
  char text[32] = "";
  bool on = fgets(text, sizeof(text), file) && atoi(text) > 0;
  fclose(file);
  return on;
}
} // namespace

KeyboardLockState ReadKeyboardLocks(const char* folder)
{
  KeyboardLockState state;
  // A null folder becomes an empty path, which opendir refuses, so the loop below never sees null.
  DIR* leds = opendir(folder ? folder : "");
  if (!leds)
    return state;
  while (dirent* entry = readdir(leds))
  {
    const char* name = entry->d_name;
    bool* lock = EndsWith(name, "::capslock")     ? &state.Caps
                 : EndsWith(name, "::numlock")    ? &state.Num
                 : EndsWith(name, "::scrolllock") ? &state.Scroll
                                                  : nullptr;
    // Once one keyboard shows the lock on, later ones are not read and cannot clear it.
    if (lock && !*lock)
      *lock = LightIsOn(std::string(folder) + "/" + name);
  }
  closedir(leds);
  return state;
}
