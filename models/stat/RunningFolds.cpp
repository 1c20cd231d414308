// The progress text of the cross-validation folds that workers are running.
#include "models/stat/StatReports.h"

#include <cstdio>
#include <cstring>

#include "project/CvFold.h"

// Fold numbers are shown from 1: with indexes 1 and 3 running out of 10, the text ends in "folds
// 2,4 of 10 ". The text is written even when the result is false, and the caller's buffer must
// have room for it.
bool FormatRunningFolds(int foldCount, const CvFold* folds, char* out)
{
  int running = 0;
  for (int f = 0; f < foldCount; f++)
    if (folds[f].started && !folds[f].finished)
      running++;
  strcpy(out, running < 2 ? "Creating cross-validation fold " : "Creating cross-validation folds ");
  char* end = out + strlen(out);
  bool first = true;
  for (int f = 0; f < foldCount; f++)
  {
    if (!folds[f].started || folds[f].finished)
      continue;
    end += sprintf(end, first ? "%d" : ",%d", f + 1);
    first = false;
  }
  sprintf(end, " of %d ", foldCount);
  return running > 0;
}
