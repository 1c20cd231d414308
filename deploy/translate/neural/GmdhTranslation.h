// Translation of GMDH polynomial networks (model type 16) into C and C++
// scoring code. There is no SAS form.
#pragma once

class SourceTranslator;

// The C/C++ body of model type 16 (its registration's TranslateSource);
// false with the reason in message when the project holds no GMDH model.
bool TranslateGmdhModelC(SourceTranslator& t, char* message, int passThrough);

// Registers the translator in the model type's registration; calling it
// again changes nothing.
void InstallGmdhTranslators();
