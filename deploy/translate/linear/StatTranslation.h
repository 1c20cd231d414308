// C, C++ and SAS translators of the statistical models: logistic
// regression (model type 4) and linear discriminant analysis (type 7), and
// the routine pieces the support vector machine's and K-Means' translators
// (deploy/translate/svm, deploy/translate/cluster) share with them. Type 19
// has no translator: its translation says the type cannot be translated;
// latent class models (type 18) are not translated.
#pragma once

#include <string>

class ProjectClass;
class SourceTranslator;
struct ModelInput;

// Enters the translators in the types' registrations; calling it again
// changes nothing.
void InstallStatTranslators();

// Binds every term with a column to the project's variable of that column;
// false when one has none (the variables changed since the build).
bool BindModelTerms(ProjectClass* project, ModelInput* terms, int count);

// True when the logistic model's target can be translated (continuous, or
// two categories); otherwise false with the reason in message
// (TranslationMessageSize bytes).
bool LogisticTargetTranslates(ProjectClass* project, char* message);

// ---- Pieces of the C and C++ scoring routines
// The routine's comment, "void <qualifier><prefix>ScoreRecord(void)" and
// "{" in the source, its prototype in the scoring header.
void WriteStatRoutineOpening(SourceTranslator& t);
// With the missing-value checks: the prediction set to the missing
// category (text target) or value, after its title comment when titled.
void WriteMissingPredictionC(SourceTranslator& t, bool titled);
// The closing comment " *  <finished>", "return;" and "}".
void WriteStatRoutineEnd(SourceTranslator& t, const std::string& finished);

// The body writers (registrations' TranslateSource and TranslateSas).
bool TranslateLogisticSas(SourceTranslator& translator, char* message, int passThrough);
bool TranslateLdaSas(SourceTranslator& translator, char* message, int passThrough);
