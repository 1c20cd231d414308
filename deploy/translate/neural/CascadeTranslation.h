// Translation of cascade-correlation networks (model type 12) into C, C++
// and SAS scoring code: one value array holds the bias, the scaled inputs
// and each hidden unit's value as it is computed; the outputs read the
// whole array. A classifier maps its outputs to probabilities as the
// system does and chooses the category by the shared decision.
#pragma once

class SourceTranslator;

// The C/C++ and SAS bodies of model type 12; false with "A cascade
// correlation network model has not been generated." in message when the
// project holds no network, false without a message when an input's column
// has no variable.
bool TranslateCascadeC(SourceTranslator& t, char* message, int passThrough);
bool TranslateCascadeSas(SourceTranslator& t, char* message, int passThrough);

// Registers the cascade translators in the model type's registration.
void InstallCascadeTranslators();
