// C, C++ and SAS translation of RBF networks (model type 11).
#pragma once

class SourceTranslator;

// The bodies of the C/C++ and SAS translations; false with the reason in
// message when the project holds no usable network.
bool TranslateRbfC(SourceTranslator& t, char* message, int passThrough);
bool TranslateRbfSas(SourceTranslator& t, char* message, int passThrough);

// Enters the translators in the type's registration; calling it again
// changes nothing.
void InstallRbfTranslators();
