// The private temporary file an image writer fills before it takes the
// target's name.
#pragma once

#include <cstdio>
#include <string>

class ImageFileOutput
{
public:
  ImageFileOutput() = default;
  ~ImageFileOutput();  // removes the temporary file unless committed
  ImageFileOutput(const ImageFileOutput&) = delete;
  ImageFileOutput& operator=(const ImageFileOutput&) = delete;

  // Creates the temporary file in the target's folder; false when it cannot
  // be created (no such folder, no permission).
  bool Open(const char* target);
  FILE* File() { return file; }
  // Flushes, syncs and closes the file and renames it over the target;
  // false when any step failed (the temporary file is then removed).
  bool Commit();
  // Closes and removes the temporary file.
  void Discard();

private:
  FILE* file = nullptr;
  std::string temporary;
  std::string target;
};
