// A program of the nonlinear regression modelling language: its compiler,
// generated code, interpreter, data, fit and results report.
//
// A program declares input variables, parameters, work variables and
// constants, states the model function (or a function to minimise when it
// has no VARIABLES), may add control flow and report requests, and ends
// with its data. Compile() builds the symbol table and a flat list of code
// items; Run() fits the parameters with WeskoRegression, evaluating the
// residuals by interpreting the code once per observation, and writes the
// listing text (source lines, errors, report) plus the optional OUTPUT and
// POUTPUT files.
#pragma once

#include <cstdarg>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "nlsq/language/LanguageTokens.h"
#include "nlsq/solver/WeskoLanguageRoute.h"
#include "nlsq/solver/WeskoRegression.h"

namespace WESKOlib
{
// Symbol kinds.
namespace SymbolKind
{
const int Undefined = 0, Input = 1, Parameter = 2, Work = 4, Constant = 8;
}

struct WeskoSymbol
{
  std::string name;               // as written
  int kind = SymbolKind::Undefined;
  double value = 0;               // current value
  double initial = 0;             // initial value (parameters: start guess)
  double lower = -1e50, upper = 1e50; // bounds, or data minimum/maximum
  double mean = 0, stdDev = 0;    // input variables, after DATA
  double stdError = 0, tValue = 0, probT = 0; // parameters, after the run
  double lowerLimit = 0, upperLimit = 0;      // confidence limits
  int index = -1;                 // position within its kind's list
  int dims = 0;                   // 0 to 3 array dimensions
  int size[3] = {1, 1, 1};        // size of each dimension
  std::vector<double> elements;   // array storage
  std::vector<double> initialElements; // initial values of the elements
  bool constrained = false;       // CONSTRAIN applied
  int flags = 0;                  // bit 0 used, bit 1 used in the model function
};

// Gives an array symbol the sizes size1 to size3 (as many as its dimension
// count) with zero-filled storage and no initial values; an array that has
// those sizes already is left as it is.
void ResizeArray(WeskoSymbol* symbol, int size1, int size2, int size3);

// Expression node types.
namespace NodeType
{
const int Constant = 1, Variable = 2, Element = 3, Call = 4, Binary = 5, Unary = 6,
          Assign = 7, Conditional = 8, Comma = 9, PreIncrement = 10, PostIncrement = 11;
}

struct WeskoExprNode
{
  int type = 0;                   // NodeType
  int op = 0;                     // token type of the operator
  double value = 0;               // constant value
  WeskoSymbol* symbol = nullptr;  // variable or array
  int function = -1;              // row of the function table
  std::vector<WeskoExprNode*> children; // operands, subscripts or arguments
  std::string text;               // string argument (PRINTF format)
};

// Code items; a flat list, operand jumps are item indexes. The opcodes are
// the language's own numbers, which the debug trace reports.
enum WeskoOpcode
{
  OpJumpIfZero = 2,
  OpJump = 3,
  OpLine = 5,
  OpStop = 6,
  OpEvaluate = 19,
  OpFunction = 20,
  OpBadStep = 21
};

struct WeskoCodeItem
{
  WeskoOpcode op = OpStop;
  WeskoExprNode* expression = nullptr; // evaluated expression
  int target = 0;                  // jump target or line index
};

// One SWEEP statement.
struct WeskoSweep
{
  WeskoSymbol* parameter = nullptr;
  double start = 0, end = 0, step = 0;
  int index = 0;       // current index
  int steps = 0;       // the index runs 0..steps
  double best = 0;     // value of the best combination so far
};

// A plot request: read from a plot statement and completed after the last
// statement; nothing in this library draws it, it is kept for the caller.
struct WeskoPlotRequest
{
  int kind = 1;                   // 1 PLOT, 2 RPLOT, 3 NPLOT, 4 SPLOT, 5 CPLOT
  WeskoSymbol* x = nullptr;       // X variable
  WeskoSymbol* y = nullptr;       // Y variable
  WeskoSymbol* x2 = nullptr;      // second X variable
  WeskoSymbol* y2 = nullptr;      // second Y variable
  WeskoSymbol* z = nullptr;       // Z variable
  bool threeD = false, contour = false;
  double fillDensity = 1.0;       // at least 0.5
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0; // domains
  double pitch = 1.2, yaw = 0.8, roll = 0;         // view angles, radians
  double scale = 1.0;
  std::string title, xLabel, yLabel, zLabel;
  int flags = 0;                  // option bits
};

// Figures of the last report.
struct WeskoRunStatistics
{
  double standardError = 0;   // square root of SSE / (n - p)
  double rSquared = 0;        // 1 - SSE / SST
  double durbinWatson = 0;    // sum of squared successive differences / SSE
  double fValue = 0;          // regression mean square / error mean square
  double probF = 0;           // upper tail of F, at least 0.00001
};

class WeskoProgram : private WeskoLanguageRoute
{
  // Lets the tests reach generated code and expression nodes the compiler
  // never builds.
  friend struct WeskoProgramTestAccess;

public:
  // Switches kept across compilations (caller options).
  bool listing = true;
  // Called before each fit of a SWEEP with the fits done and their total
  // (kept across compilations); null: no progress is shown.
  std::function<void(long long done, long long total)> sweepProgress;
  // Code items one observation's pass may run before it is stopped as a
  // run-time error (a loop that never ends must not hang the fit).
  long long stepBudget = 100000000LL;
  // Trace switches of the interpreter, off after every compilation: a
  // caller turns them on between Compile and Run. The line trace prints
  // "--> Line %d: %s" into the listing as the code of each source line
  // starts. The debug trace writes each opcode, operator and function code
  // the interpreter meets, and the fit's own steps, to the settings value
  // "DebugTrace" (each message replaces the one before; the program's key
  // must exist, it is not created).
  bool lineTrace = false;
  bool debugTrace = false;

  // The host's functions of EXTERNALFUNCTION (kept across compilations).
  // Without any, a program in that mode is aborted at its first
  // evaluation; with the per-observation function the model values of
  // every pass come from the host, with the whole-residual function every
  // residual of a fit and, after it, the predicted values.
  void SetExternalFunctions(const WeskoLanguageHooks& functions) { hooks = functions; }

  // Compiles the program text; true when there were no errors. baseFolder
  // is where relative DATA, OUTPUT and POUTPUT names are taken from.
  bool Compile(const std::string& text, const std::string& baseFolder);
  // Fits and reports; the fit's result code, -7 with fewer observations
  // than parameters.
  int Run();

  // An OUTPUT or POUTPUT file that is the program file or the DATA file
  // (the same file under any name): the error text, else empty. A run must
  // not start then: its outputs would replace its inputs.
  std::string OutputNamingAnInput(const std::string& programPath) const;
  // An OUTPUT or POUTPUT file that exists and is no file an output may
  // replace (a FIFO, whose open would wait, a socket, a folder): the error
  // text, else empty. A run must not start then, or its other outputs would
  // be written before this one failed.
  std::string OutputOfARefusedKind() const;
  // "The <a> file and the <b> file name one file: <path>" when two of the
  // run's outputs (the report, when reportPath is given, the output and
  // the parameter output) would write one file, the later replacing the
  // earlier; empty otherwise.
  std::string OutputsNamingOneFile(const char* reportPath) const;
  // What the file at path is to the run ("program", "data"), under any name
  // or link; null when it is neither.
  const char* InputRoleOf(const std::string& path, const std::string& programPath) const;
  // True when Run could not write the output-data or parameter-values file.
  bool OutputFailed() const { return outputFailed; }

  const std::string& Text() const { return output; }
  int ErrorCount() const { return errorCount; }
  int ObservationCount() const override { return nObs; }
  // The data matrix, observations x input variables, row-major.
  const std::vector<double>& DataValues() const { return data; }
  const std::vector<WeskoSymbol*>& Parameters() const { return parameters; }
  WeskoSymbol* FindSymbol(const std::string& name, int mask) const;
  double IterationLimitValue() const { return iterationLimit; }
  double ToleranceValue() const { return tolerance; }
  double ConfidenceLevel() const { return confidence; }
  const std::vector<WeskoSweep>& Sweeps() const { return sweeps; }
  // After Run: the model's and the data's value per observation, and the
  // expected residuals of a normal probability plot.
  const std::vector<double>& PredictedValues() const { return predicted; }
  const std::vector<double>& ObservedValues() const { return observed; }
  std::vector<double> ExpectedResidualValues() { return ExpectedResiduals(); }
  int CovarianceStatus() const { return covarianceStatus; }
  const std::vector<WeskoPlotRequest>& PlotRequests() const { return plots; }
  const WeskoRunStatistics& Statistics() const { return statistics; }
  // One interpreter pass for an observation; 0, or -1 for a bad step.
  // After an aborted run every pass is refused, the first with a run-time
  // error.
  int EvaluateObservation(int observation, double* predicted, double* observed) override;
  // The same pass with the input variables set from values (one per input
  // variable) in place of the observation's data row, when values is given.
  int EvaluateObservation(int observation, const double* values, double* predicted,
                          double* observed);
  // True after a run the engine aborted.
  bool RunWasAborted() const { return aborted; }
  // After Run: the results stand for a fit (its result -1 or higher, not
  // aborted); the number of fits of a SWEEP search.
  bool ResultsValid() const { return resultsValid; }
  int SweepFits() const { return sweepFits; }
  // Releases the program: symbols, expression nodes, lines, code, data,
  // plot requests and results. The listing stays.
  void ReleaseProgram();
  // Releases the predicted and observed values and the covariance matrix.
  void ReleaseResults();
  // Prints like printf into the listing text.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
  // What the engine's regression driver reads and calls (WeskoLanguageRoute).
  int ParameterCount() const override { return static_cast<int>(parameters.size()); }
  double ParameterValue(int j) const override { return parameters[j]->value; }
  void SetParameterValue(int j, double value) override { parameters[j]->value = value; }
  bool ParameterBounded(int j) const override { return parameters[j]->constrained; }
  double ParameterLower(int j) const override { return parameters[j]->lower; }
  double ParameterUpper(int j) const override { return parameters[j]->upper; }
  int InputCount() const override { return static_cast<int>(inputs.size()); }
  double* DataMatrix() override { return data.empty() ? nullptr : data.data(); }
  double DependentValue() const override { return dependent != nullptr ? dependent->value : 0; }
  bool ExternalFunctionMode() const override { return externalFunction; }
  bool MinimizationMode() const override { return minimization; }
  bool ConstrainFlag() const override { return constrainRunFlag; }
  void ClearConstrainFlag() override { constrainRunFlag = false; }
  double* CovarianceMatrix() override { return covariance.empty() ? nullptr : covariance.data(); }
  bool EvaluationError() const override { return badStep; }
  void ReportRuntimeError(const char* message) override { RuntimeError("%s", message); }
  void PrintListing(const char* text) override { output += text; }
  // The run was aborted (also while the engine still runs).
  bool RunAborted() const { return aborted || (engine != nullptr && engine->IsAborted()); }

  // Lexer.
  bool FetchLine();
  int NextChar();
  void PushBackChar(int c);
  WeskoToken ScanToken();
  WeskoToken GetToken();
  void UngetToken(const WeskoToken& token);
  void ReportError(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SkipStatement();
  bool ExpectSemicolon(const WeskoToken& statement);

  // Symbols.
  WeskoSymbol* DeclareSymbol(const std::string& name, int kind);
  WeskoSymbol* FindVariable(const std::string& name, int line);

  // Statements.
  void ParseStatement();
  void ParseDeclaration(const WeskoToken& statement, int kind);
  void ParseVariables(const WeskoToken& statement);
  void ParseParameters(const WeskoToken& statement);
  void ParseConstrain(const WeskoToken& statement);
  void ParseSweep(const WeskoToken& statement);
  void ParseFunction(const WeskoToken& statement);
  void ParseOutput(const WeskoToken& statement);
  void ParseFileName(const WeskoToken& statement, std::string* name, const char* ext);
  void ParseTitle(const WeskoToken& statement);
  void ParseNumberSetting(const WeskoToken& statement);
  void ParseIf(const WeskoToken& statement);
  void ParseWhile(const WeskoToken& statement);
  void ParseFor(const WeskoToken& statement);
  void ParseDo(const WeskoToken& statement);
  void ParseCorrelate(const WeskoToken& statement);
  void ParseAngleType(const WeskoToken& statement);
  bool EnterLoop(const WeskoToken& statement);
  int LeaveLoop(int continueTarget);
  void ParseBreakContinue(const WeskoToken& statement);
  void ParseData(const WeskoToken& statement);
  void ParsePlot(const WeskoToken& statement, int kind);
  bool ParsePlotOptions(WeskoPlotRequest* request);
  void CompletePlotRequests();
  bool ParseConstant(double* value);
  void CheckProgram();
  int EmitCode(WeskoOpcode op, WeskoExprNode* expression, int target);

  // Expressions.
  WeskoExprNode* NewNode(int type);
  WeskoExprNode* ParseExpression(bool allowComma);
  WeskoExprNode* ParseComma();
  WeskoExprNode* ParseAssignment();
  WeskoExprNode* ParseConditional();
  WeskoExprNode* ParseBinary(int level);
  WeskoExprNode* ParsePower();
  WeskoExprNode* ParseIncrement();
  WeskoExprNode* ParseUnary();
  WeskoExprNode* ParsePrimary();
  WeskoExprNode* ParseCall(const WeskoToken& name);
  WeskoExprNode* FoldConstants(WeskoExprNode* node);
  void ExpressionError(const char* message);
  double Evaluate(WeskoExprNode* node);
  double* ElementAddress(WeskoExprNode* node);
  double CallFunction(WeskoExprNode* node);
  double PrintfFunction(WeskoExprNode* node, const double* values, int count);
  double ArraySize(WeskoExprNode* node);
  double Integral(WeskoExprNode* node);
  double IntegrandValue(WeskoExprNode* integrand, WeskoSymbol* variable, double x);
  double TrapezoidStep(WeskoExprNode* integrand, WeskoSymbol* variable, double a, double b, int n,
                       double* estimate, long* points);
  bool RombergIntegral(WeskoExprNode* integrand, WeskoSymbol* variable, double a, double b,
                       double tolerance, double* result);
  bool TrapezoidIntegral(WeskoExprNode* integrand, WeskoSymbol* variable, double a, double b,
                         double tolerance, double* result);
  void RuntimeError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ResetWorkVariables() override;
  // With the debug-trace switch on, the formatted message as the settings
  // value "DebugTrace".
  void DebugTrace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void TraceOperator(const WeskoExprNode* node);

  // Data.
  bool ReadRecord(const char* record, long recordNumber, std::vector<double>* row);
  void DataError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FinishData(size_t rows);

  // Run and report.
  int Fit();
  void WriteFinalResults(int result);
  void WriteCovarianceWarning();
  void WriteAnalysisOfVariance(double regressionSS, double sse, double sst);
  void WriteConfidenceIntervals();
  void WriteCovarianceMatrix();
  void WriteStopReason(int result);
  void WriteParameterFile();
  void WriteOutputData();
  std::vector<double> ExpectedResiduals();
  std::string ResolvePath(const std::string& name) const;
  // The OUTPUT and POUTPUT files of the program, resolved (an empty path
  // when the program names none), each with its role in the messages.
  struct NamedOutput
  {
    const char* role;
    std::string path;
  };
  std::vector<NamedOutput> OutputFiles() const;
  double OutputValue(WeskoSymbol* symbol, int observation, const std::vector<double>& expected);
  double Correlation(WeskoSymbol* x, WeskoSymbol* y);
  std::vector<double> VariableValues(WeskoSymbol* symbol);
  void WriteCorrelationMatrix();

  std::string output;                 // listing and report
  std::string source;                 // program text
  size_t cursor = 0;                  // read cursor in source
  std::string baseFolder;             // folder of the program file
  std::vector<WeskoLine> lines;       // source lines read
  int currentLine = -1;               // line the lexer reads
  size_t linePos = 0;                 // read position in that line
  bool needLine = true;               // fetch a line before the next char
  int pushedChar = -2;                // one pushed-back character
  std::vector<WeskoToken> pushedTokens; // pushed-back tokens
  bool dataInline = false;            // DATA took over the rest of the text
  int errorCount = 0;
  int dataErrors = 0;
  bool expressionError = false;       // stop the current expression
  int expressionDepth = 0;            // nesting of the expression parser
  bool inModel = false;               // parsing the FUNCTION expression

  std::vector<std::unique_ptr<WeskoSymbol>> symbols; // newest last
  std::vector<std::unique_ptr<WeskoExprNode>> nodes;     // every node
  std::vector<WeskoSymbol*> parameters, inputs, works, outputs;
  std::vector<WeskoSweep> sweeps;
  std::vector<WeskoSymbol*> correlations; // variables of the correlation matrix
  std::vector<WeskoPlotRequest> plots;    // plot requests in statement order
  int iterationPlots = 0, valuePlots = 0; // requests with flags 32 and 1024
  std::vector<WeskoCodeItem> code;
  struct LoopLevel
  {
    std::vector<int> breaks, continues;
  };
  std::vector<LoopLevel> loops;       // at most 30 levels
  int loopDepth = 0;                  // current loop nesting

  // Settings.
  int iterationLimit = 1000;
  double tolerance = 1e-10;
  double confidence = 0;
  int dataSkip = 0, dataCount = 0;
  bool printCovariance = false;
  std::string title, outputFile, parameterFile;
  std::string dataPath;                // the DATA statement's file, resolved; empty for inline data
  bool outputFailed = false;           // an output file could not be written
  int outputMode = 0;
  bool functionSeen = false;
  WeskoSymbol* dependent = nullptr;
  int constrainCount = 0;
  bool minimization = false;
  bool externalFunction = false;       // EXTERNALFUNCTION: model values from a host

  // Data and results.
  std::vector<double> data;           // nObs x inputs, row-major
  int nObs = 0;
  std::vector<double> predicted, observed, covariance;
  double finalSS = 0;
  int iterations = 0;
  int covarianceStatus = 0;
  bool sweeping = false;
  bool stop = false, badStep = false, functionRan = false;
  int runLine = -1;                   // line of the item being run
  double passPredicted = 0, passObserved = 0;
  WeskoRunStatistics statistics;     // figures of the last report
  double startTime = 0;               // local date and time the run began
  MersenneRandom random;              // RANDOM, seeded 43 at each compilation
  int integralCalls = 0;              // INTEGRAL calls, for diagnosis
  int integralsInProgress = 0;        // INTEGRAL may nest through its integrand
  int integralStage = 0;              // how far the current INTEGRAL got
  WeskoLanguageHooks hooks;           // the host's functions of EXTERNALFUNCTION
  WeskoRegression* engine = nullptr;  // the fit engine while Run runs
  bool aborted = false;               // the engine aborted the run
  bool abortReported = false;         // "Aborting analysis..." was reported
  bool constrainRunFlag = false;      // CONSTRAIN statements, for the current fit
  bool externalVector = false;        // predicted values came from the whole-residual function
  bool resultsValid = false;          // the last run's results stand for a fit
  int sweepFits = 0;                  // fits of the last run's SWEEP search
  double discardedTarget = 0;         // where an assignment to a non-variable goes
};
} // namespace WESKOlib
