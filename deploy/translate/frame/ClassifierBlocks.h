// The blocks that end the scoring routine of every classification
// translator, written once for C and C++ and once for SAS: the
// normalisation of the category probabilities (with priors where the model
// has them), the choice of the predicted category (the probability
// threshold of a two-category target, else the least expected
// misclassification cost, the lower category index on equal cost), the
// priors and cost tables, and the per-input SAS input layer of the network
// models.
//
// The blocks write through the translator's streams into the files the
// translation entry has opened. The C and C++ forms differ only in the name
// prefix the translator holds. The caller declares the locals a block uses
// (C: i, j, sum, BestCat, BestCost, CostValue, ProbVec, Priors; SAS: the
// arrays _ProbVec_, _CostValue_, _Priors_ and the scalars _i_, _j_, _sum_,
// _BestCat_, _BestCost_, which a DATA step creates on first use).
//
// SAS arrays are written as `array ... _temporary_`: a DATA step has no
// "declare" statement, and temporary arrays are neither kept in the output
// data set nor reset between records.
#pragma once

#include <string>
#include <vector>

class ProjectClass;
class SourceTranslator;
struct ModelInput;

// True when the predicted category of an n-category target is settled by
// the probability threshold: the model classifies, n is 2 and the
// misclassification mode is 3, 4, 5 or 6. Every other classification
// chooses the category of least expected cost.
bool ThresholdCaseHolds(ProjectClass* project, int n);

// ---- C and C++

// The outputs of a classification scoring routine: the prediction variable
// (a character array for a target with text categories, else a long) and
// one probability variable per category, named in probabilityNames. C
// defines them in the source and declares them in the header; C++ makes
// them members of the class in the header.
void WriteClassOutputDeclarations(SourceTranslator& t, const std::string& target,
                                  bool textCategories,
                                  const std::vector<std::string>& probabilityNames);


// The category decision on ProbVec[0..n-1] into <P>PredictedValue;
// categoryTexts are the target's category texts (assigned as strings for a
// character target, else as numbers).
void WriteCategoryDecisionC(SourceTranslator& t, int n,
                            const std::vector<std::string>& categoryTexts);
// The posterior normalisation of ProbVec over the target's categories: more
// or fewer than two categories are clipped to 0..1, multiplied by Priors
// when applyPriors, and divided by their sum (a zero sum counts as 1); two
// categories take the probability of focusCategory's complement from the
// computed slot givenSlot.
void WritePosteriorBlockC(SourceTranslator& t, bool applyPriors, int givenSlot, int focusCategory);
// "static double Priors[n]" with the priors, gathered into lines of about
// 65 characters.
void WritePriorsTableC(SourceTranslator& t, int n, const double* priors);
// "\tstatic double CostValue[n][n]" (C; in C++ without "static" when
// cppAutomatic), one row per actual category, the costs of predicting each
// category with `digits` significant digits within `width` characters.
void WriteCostMatrixC(SourceTranslator& t, int n, int digits, int width, bool cppAutomatic);

// ---- SAS

void WriteCategoryDecisionSas(SourceTranslator& t, int n,
                              const std::vector<std::string>& categoryTexts);
// Two categories: slot 0 holds the computed probability of category 1;
// more: clipped, multiplied by _Priors_ and normalised.
void WritePosteriorBlockSas(SourceTranslator& t);
void WritePriorsTableSas(SourceTranslator& t, int n, const double* priors);
// The n x n cost matrix _CostValue_ (rows by actual category).
void WriteCostMatrixSas(SourceTranslator& t, int n);

// The input layer of a network model in SAS (kind 9 perceptron, 10
// PNN/GRNN, 11 RBF): the model inputs into _InputValue_ (continuous inputs
// scaled, categorical ones as indicators with falseValue/trueValue), a
// missing value replaced (missingSetting 1 or 2, with the missing-value
// option) or the routine left; with addBias a last input of 1. Returns the
// next input index. A network that keeps its own centre and spread of each
// data column passes them (indexed by column; a spread not above 0 counts
// as 1) in place of the variable's median and spread.
int WriteInputLayerSas(SourceTranslator& t, int kind, int count, const ModelInput* inputs,
                       double falseValue, double trueValue, int missingSetting, bool addBias,
                       const double* centres = nullptr, const double* spreads = nullptr);
// One continuous input at index.
void WriteContinuousInputSas(SourceTranslator& t, int kind, const ModelInput& input, int index,
                             int missingSetting, const double* centres = nullptr,
                             const double* spreads = nullptr);
// The run of indicator inputs of one categorical variable starting at
// first; returns the index after the run.
int WriteCategoricalInputSas(SourceTranslator& t, int count, const ModelInput* inputs, int first,
                             double falseValue, double trueValue, int missingSetting);

// The indicator inputs of the categorical variable whose run of inputs
// starts at first: every indicator set to falseText, then a select on the
// variable that sets the matching one to trueText; a missing value sets the
// indicator of the variable's mode (replaceMissing with the missing-value
// option) or leaves the routine. Returns the index after the run.
int WriteIndicatorSelectSas(SourceTranslator& t, int count, const ModelInput* inputs, int first,
                            const char* falseText, const char* trueText, bool replaceMissing);

// The two-category posterior of C and C++: the computed probability of
// `category` sits in slot `slot`; it is moved to the category's own slot,
// clipped to 0..1, and the other slot gets its complement.
void WriteTwoCategoryPosteriorC(SourceTranslator& t, int slot, int category);

