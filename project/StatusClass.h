// The status block of a running build.
//
// A builder reports its progress into the block (three status lines and a
// set of figures) and learns through it that the user asked to stop. The
// model type's progress window copies the block onto the screen on the
// 100 ms timer. The three request flags are atomic: the Stop buttons may set
// them from any thread, and a request is never cleared once set; a new run
// starts with a new block.
#pragma once

#include <atomic>

#include <cstdarg>
#include <thread>

#include "foundation/DateTime.h"
#include "platform/StopSignals.h"

class ProgressWindow;

// Bytes of a status line, NUL included.
const int StatusLineSize = 100;

class StatusClass
{
public:
  StatusClass();
  virtual ~StatusClass();

  StatusClass(const StatusClass&) = delete;
  StatusClass& operator=(const StatusClass&) = delete;

  // Status lines 1 (stage), 2 (step) and 3 (activity): printf-style, the
  // text cut to 99 characters after trailing CR, LF and blanks are removed.
  // Each pumps pending window messages and returns the stop flag.
  bool SetStageText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SetStepText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SetActivityText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SetLineV(char* line, const char* format, va_list args);

  // Stop requests. RequestStop stores the text (when given) and sets the
  // stop flag.
  void RequestStop(const char* text = nullptr);
  void SetStopEvolving(bool value) { StopEvolving.store(value); }
  void SetStopSearch(bool value) { StopSearch.store(value); }
  void SetSearchRunning(bool value) { SearchRunning.store(value); }
  // A stop signal of a batch run (platform/StopSignals.h) counts as Stop.
  bool IsStopped() const { return Stop.load() || StopSignalReceived(); }
  bool IsStopEvolving() const { return StopEvolving.load() || IsStopped(); }
  bool IsStopSearch() const { return StopSearch.load() || IsStopped(); }
  bool IsSearchRunning() const { return SearchRunning.load(); }

  std::atomic<bool> Stop;            // "Stop Analysis" was requested
  std::atomic<bool> StopEvolving;    // "Stop Evolving" was requested (GEP)
  std::atomic<bool> StopSearch;      // "Stop search" was requested
  std::atomic<bool> SearchRunning;   // a parameter search is running
  bool CategoricalTarget;            // the run's target is categorical
  int MaxDepth;                      // deepest tree level reached
  int TerminalNodes;                 // terminal nodes created so far
  DateTime StartTime;                // when the block was made
  int TreeCount;                     // trees created (forest, TreeBoost)
  int Iterations;                    // iterations done
  double Evaluations;                // function evaluations done
  int HiddenNeurons1;                // neurons of hidden layer 1
  int HiddenNeurons2;                // neurons of hidden layer 2
  int Layer;                         // current network layer (GMDH)
  double ParameterDelta;             // largest parameter change of the last iteration
  double VarianceExplained;          // proportion of variance explained so far
  double Misclassification;          // misclassification rate so far
  double CurrentError;               // current error of a minimisation
  int Generations;                   // GEP generations done
  int StaleGenerations;              // GEP generations without improvement
  double BestFitness;                // best GEP fitness
  double AverageFitness;             // average GEP fitness
  char StageLine[StatusLineSize];    // status line 1: the stage
  char StepLine[StatusLineSize];     // status line 2: the step within the stage
  char ActivityLine[StatusLineSize]; // status line 3: the current activity
  char StopText[200];                // message given with a stop request
  int ModelType;                     // model type of the run
  ProgressWindow* Window;            // the model type's progress window, or null
  std::thread::id OwnerThread;       // the thread that made the block (the one that reports)
  std::atomic<int> ForeignLineWrites; // status lines set from another thread; 0 when the rules hold
};

// Formats a status text the way every status line is stored: the format
// cut to 480 characters, the result without trailing CR, LF and blanks, cut
// to size - 1 characters.
void FormatStatusLine(char* out, int size, const char* format, va_list args);
