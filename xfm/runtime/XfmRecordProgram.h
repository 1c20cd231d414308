// Fills TheScoreProgram (project/RecordProgram.h) with the XFM engine, so
// the analysis's read, scoring, the data pass and record prediction run the
// project's program. Every program that links the engine calls it once at
// start.
#pragma once

void InstallXfmRecordProgram();
