// What the modelling-language fuzz target does with one input, shared with
// the corpus replay in the normal test run: the bytes are compiled as a
// program (with its inline data) and, when that succeeds, one observation
// is evaluated; then the same bytes are read as a data file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "nlsq/language/Cfio.h"
#include "nlsq/language/WeskoProgram.h"

inline void ExerciseLanguage(const uint8_t* bytes, size_t size)
{
  std::string text(reinterpret_cast<const char*>(bytes), size);
  {
    WESKOlib::WeskoProgram program;
    program.stepBudget = 20000;
    if (program.Compile(text, "/nonexistent") && program.ObservationCount() > 0)
    {
      double predicted = 0, observed = 0;
      program.EvaluateObservation(0, &predicted, &observed);
    }
  }
  char name[] = "/tmp/kavex-fuzz-data-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    return;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (written)
  {
    WESKOlib::Cfio file;
    if (file.Open(name) == 0)
    {
      std::string record;
      bool tooLong = false;
      while (file.ReadLine(&record, 50000, &tooLong) == 1)
      {
      }
    }
  }
  unlink(name);
}
