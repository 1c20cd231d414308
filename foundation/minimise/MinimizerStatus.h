// The status services the minimisers report through.
//
// The minimisers of this library run inside model builds. They show what
// they are doing, show their current error, check whether the user asked to
// stop and may write an iteration table into the analysis report; all of
// that belongs to the project, which lives above this library. The project
// implements this small interface; a minimiser given none reports nothing
// and only pumps pending window messages.
//
// Every call comes from the thread that runs the minimiser.
#pragma once

class MinimizerStatus
{
public:
  virtual ~MinimizerStatus() = default;

  // Shows text as the current activity line; returns the stop flag.
  virtual bool ShowMinimizerActivity(const char* text) = 0;

  // Shows value as the current error; returns the stop flag.
  virtual bool ShowMinimizerError(double value) = 0;

  // Pumps pending window messages and returns the stop flag.
  virtual bool IsMinimizerStopped() = 0;

  // Appends text to the analysis report as it is (line ends included).
  virtual void WriteMinimizerReport(const char* text) = 0;
};

// The activity line from a printf format; false without a status.
bool MinimizerActivity(MinimizerStatus* status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A report line from a printf format; nothing without a status.
void MinimizerReport(MinimizerStatus* status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The stop flag after pumping; without a status only pumps and returns false.
bool MinimizerStopped(MinimizerStatus* status);
