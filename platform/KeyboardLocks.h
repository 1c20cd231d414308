// The state of the keyboard's lock keys, for the status bar's indicators.
//
// The window system offers no portable query for it; the kernel shows each
// keyboard's lock lights as LED devices named "<device>::capslock",
// "::numlock" and "::scrolllock", whose "brightness" file reads non-zero
// while the light is on. A lock counts as on when any keyboard shows it.
// Without such devices (a remote display, a container) every lock reads off.
#pragma once

struct KeyboardLockState
{
  bool Caps = false;
  bool Num = false;
  bool Scroll = false;
};

// Reads the lock lights below folder (the system's LED folder by default).
KeyboardLockState ReadKeyboardLocks(const char* folder = "/sys/class/leds");
