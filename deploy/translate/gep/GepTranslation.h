// Translation of gene expression programming models (model type 13) into C
// and C++ scoring code. Each expression becomes one C expression over the
// generated InputValue array; GEP functions that C lacks, and those whose
// value the system declares invalid (guards, non-finite values), become
// local functions that raise the routine's invalid flag, so the generated
// code predicts as the system does on every row: a regression whose formula
// cannot be evaluated keeps the missing value, and a category output that
// cannot be evaluated counts as 0. There is no SAS translation of GEP.
#pragma once

#include <string>
#include <vector>

struct GepNode;
class SourceTranslator;

// The C/C++ body of model type 13 (its registration's TranslateSource);
// false with "A GEP model has not been generated." when the project holds
// no GEP model.
bool TranslateGepModelC(SourceTranslator& t, char* message, int passThrough);

// Registers the GEP translator in the model type's registration.
void InstallGepTranslators();

// The C text of an expression, wrapped before a node once a line holds 63
// characters (the first line counts 21). used (one flag per row of the
// translation table) marks the local functions the text calls.
std::string GepExpressionTextC(const GepNode* tree, std::vector<bool>* used);
