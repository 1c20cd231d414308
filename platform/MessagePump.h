// Message pumps.
//
// An analysis runs on the user-interface thread. Long-running code calls
// PumpUiMessages now and then so the window stays alive and the Stop button
// can be pressed; the matrix helpers call PumpMatrixMessages from their long
// loops. Both do nothing unless they run on the thread that registered them,
// so worker threads can run the same code safely. Headless (no thread
// registered) they return at once.
#pragma once

// Processes the pending events of the calling (user-interface) thread.
// Returns 0 when the application was asked to quit, else 1.
typedef int (*PumpStepFunction)();

// Registers the calling thread as the user-interface thread with its pump
// step; a null step unregisters.
void SetUiPumpThread(PumpStepFunction step);

// Registers the calling thread for the matrix pump; a null step unregisters.
void SetMatrixPumpThread(PumpStepFunction step);

// Drains pending events on the registered user-interface thread. Returns 0
// when the pump met the quit request, else 1. Callers read the stop flag
// themselves.
int PumpUiMessages();

// The same for the matrix pump.
void PumpMatrixMessages();
