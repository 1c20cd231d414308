// The translators of the decision tree forest's registration: C and C++
// (goto form), switch form and SAS, each over the project's forest.
#pragma once

class SourceTranslator;

bool TranslateForest(SourceTranslator& translator, char* message, int passThrough);
void WriteForestComment(SourceTranslator& translator);
bool TranslateForestSwitch(SourceTranslator& translator, char* message, int passThrough);
bool TranslateForestSas(SourceTranslator& translator, char* message, int passThrough);
