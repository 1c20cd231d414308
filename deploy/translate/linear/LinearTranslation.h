// Translation of linear regression models (model type 14) into C, C++ and
// SAS scoring code. A continuous target gets the value of the regression
// equation; a categorical target gets each equation's value as its
// category's probability, clipped and normalised, and the category chosen
// by the shared category decision.
//
// The probability normalisation of this model (with its fall-back to the
// model's default category when every value clips to 0 or every one to 1)
// is also used by the translators of other single-output classifiers.
#pragma once

#include <string>

class LinearModel;
class ProjectClass;
class SourceTranslator;

// The C/C++ and SAS bodies of model type 14 (its registration's
// TranslateSource and TranslateSas); false with the reason in message
// when the project holds no linear model.
bool TranslateLinearModelC(SourceTranslator& t, char* message, int passThrough);
bool TranslateLinearModelSas(SourceTranslator& t, char* message, int passThrough);

// Registers the linear regression translators in the model type's
// registration; calling it again changes nothing.
void InstallLinearTranslators();

// Binds every term that has a data column to the project's variable of
// that column (a data re-read replaces the variables); false when a column
// has none.
bool BindLinearTerms(ProjectClass* project, LinearModel* model);

// The text of equation e over "InputValue[i]" (C) or "_InputValue_[i]"
// (SAS): one signed term per nonzero coefficient, lines broken before a
// term once 63 characters are reached (the first line counts 21); "0.0"
// when every coefficient is 0.
std::string LinearEquationText(const LinearModel* model, int equation, bool sas);

// The pieces of a C or C++ scoring routine that every single-routine
// translator writes: the routine's opening comment, its first line and
// its prototype in the header (indented in a C++ class when
// tabbedPrototype); the comment before the missing-value start; the
// closing comment and the end of the routine.
void WriteScoreRoutineOpeningC(SourceTranslator& t, bool tabbedPrototype);
// The output of a regression scoring routine, <P>PredictedValue: defined in
// the C source and declared in its header, a member of the C++ class.
void WriteValueOutputDeclarationC(SourceTranslator& t, const std::string& target);
void WriteMissingStartCommentC(SourceTranslator& t);
void WriteScoreRoutineEndC(SourceTranslator& t);

// The posterior probabilities of ProbVec (C) or _ProbVec_ (SAS): the value
// of the model sits in slot `slot` (C only; SAS always 0) and belongs to
// category `category`; with more than two categories the clipped values
// are normalised, and when all clip to 0 or all to 1 the category
// `defaultCategory` gets probability 1.
void WriteProbabilityNormalisationC(SourceTranslator& t, int slot, int category,
                                    int defaultCategory);
void WriteProbabilityNormalisationSas(SourceTranslator& t, int category, int defaultCategory);
