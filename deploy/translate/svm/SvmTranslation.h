// C and C++ translator of the support vector machine (model type 5).
#pragma once

class SourceTranslator;

// Enters the translator in the type's registration; calling it again
// changes nothing.
void InstallSvmTranslators();

// The body writer of the type's registration (TranslateSource): the
// support vectors, coefficients and decision routine of the project's model.
bool TranslateSvmModel(SourceTranslator& translator, char* message, int passThrough);
