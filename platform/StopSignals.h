// Stop requests from outside the process.
//
// In a batch run there is no Stop button: SIGINT, SIGTERM and SIGHUP take
// its place. The handler only records the signal in an atomic flag, which
// the stop checks of a running analysis (its status block, the Cancel of a
// read, a running program) read as a press of Stop; the step that runs ends
// as an aborted analysis and the run starts no further step. A second such
// signal ends the process as the signal does by default, for a run that no
// longer checks; before it does, the cleanup set with
// SetSecondStopSignalCleanup removes the temporary files of the outputs in
// progress, so none is left beside its output.
#pragma once

// Installs the handler for SIGINT, SIGTERM and SIGHUP.
void InstallStopSignalHandlers();

// The routine the handler calls when a second stop signal arrives, just
// before the process ends by that signal; it runs inside the signal
// handler, so it must be async-signal-safe. Null: none.
void SetSecondStopSignalCleanup(void (*cleanup)());

// True once one of the signals arrived (or RequestStopFromOutside ran).
bool StopSignalReceived();

// The number of the first signal that arrived; 0 when none did.
int ReceivedStopSignal();

// Records a stop request as the handler does (tests, and a host that stops
// the run in another way); ClearStopSignal forgets it.
void RequestStopFromOutside(int signalNumber);
void ClearStopSignal();
