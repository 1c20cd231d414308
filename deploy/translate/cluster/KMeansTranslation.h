// C and C++ translator of the K-Means classifier (model type 15).
#pragma once

class SourceTranslator;

// Enters the translator in the type's registration; calling it again
// changes nothing.
void InstallKMeansTranslators();

// The body writer of the type's registration (TranslateSource): the cluster
// centres and the nearest-centre routine of the project's model.
bool TranslateKMeansModel(SourceTranslator& translator, char* message, int passThrough);
