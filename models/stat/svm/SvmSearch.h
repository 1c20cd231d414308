// The state of an SVM parameter search and its steps (tests call them).
#pragma once

#include "models/stat/svm/SvmKernel.h"

class BitSet;
class ProjectClass;
class SvmSearchFolds;
struct CrossValidationFold;
struct ModelInput;

// Parameter ids in search order.
enum
{
  SVM_SEARCH_C = 0,
  SVM_SEARCH_GAMMA,
  SVM_SEARCH_NU,
  SVM_SEARCH_P,
  SVM_SEARCH_COEF0,
  SVM_SEARCH_PARAMETERS
};

struct SvmSearchParameter
{
  double low = 0;      // low end of the range (grid and pattern start)
  double high = 0;     // high end of the range
  double minimum = 0;  // hard lower limit of the pattern search
  double maximum = 0;  // hard upper limit of the pattern search
  double step = 1;     // grid factor, or relative pattern step
  double trial = 0;    // value being evaluated
  double best = 0;     // best value found
  double start = 0;    // the setting before the search
};

struct SvmSearchState
{
  SvmSearchParameter parameters[SVM_SEARCH_PARAMETERS];  // by id
  int searched[SVM_SEARCH_PARAMETERS] = {0};  // ids of the searched parameters, in id order
  int searchedCount = 0;              // entries of searched
  int criterion = 1;                  // 1 error, 2 weighted error, 3 AUC, 4 sensitivity & specificity
  bool useCv = false;                 // judge points by cross-validation
  BitSet* rows = nullptr;             // search rows
  bool ownsRows = false;              // rows is a sample owned here
  CrossValidationFold* folds = nullptr;  // folds of the search (with cross-validation)
  int foldCount = 0;                  // entries of folds
  SvmSearchFolds* prepared = nullptr; // the folds' problems made once (owned), or null
  svm_node** x = nullptr;             // problem rows (without cross-validation)
  double* y = nullptr;                // problem targets
  int rowCount = 0;                   // problem rows
  ModelInput* terms = nullptr;        // terms of the problem rows
  int termCount = 0;                  // entries of terms
  double* classWeights = nullptr;     // weight per category of the error criteria, or null
  bool first = true;                  // no point accepted yet
  double bestObjective = 0;           // best value of the criterion
  double lastObjective = 0;           // value of the last point
  int pointsEvaluated = 0;            // points judged
  int gridPointCount = 0;             // points of the current grid
  int round = 1;                      // current grid round
  int roundCount = 1;                 // grid rounds

  void Free();
};

bool InitSvmSearch(ProjectClass* project, SvmSearchState& state, BitSet* rows, bool useCv,
                   int folds, int criterion);
int CountGridPoints(const SvmSearchState& state, int position);
double GridSearchRound(ProjectClass* project, int round, int pointsPerParameter, int roundCount,
                       SvmSearchState& state);
double PatternSearch(ProjectClass* project, SvmSearchState& state, double scale0, double tolerance);
double EvaluateSvmSearchPoint(ProjectClass* project, SvmSearchState& state);
// Judges the trial point and counts it; true when it becomes the best
// (the first judged point always does). The best values are not touched.
bool EvaluateAndAcceptSvmPoint(ProjectClass* project, SvmSearchState& state);
// The alternative to PatternSearch that neither search uses: Powell's
// direction-set minimiser over the searched parameters' trial values (1000
// passes at most, fractional tolerance 1e-10; `tolerance` is not used),
// maximising AUC and sensitivity-specificity. The point found becomes the
// parameters' best values and its criterion the result.
double DirectionSetSearch(ProjectClass* project, SvmSearchState& state, double scale0,
                          double tolerance);
void WriteSvmSearchSummary(ProjectClass* project, const SvmSearchState& state);
