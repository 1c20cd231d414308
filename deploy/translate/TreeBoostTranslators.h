// The C/C++, switch-form and SAS body writers of a TreeBoost model (model
// type 2), registered by InstallTreeTranslators.
#pragma once

class SourceTranslator;

bool TranslateTreeBoost(SourceTranslator& translator, char* message, int passThrough);
bool TranslateTreeBoostSwitch(SourceTranslator& translator, char* message, int passThrough);
bool TranslateTreeBoostSas(SourceTranslator& translator, char* message, int passThrough);
// The TreeBoost lines of the source-file comment.
void WriteTreeBoostComment(SourceTranslator& translator);
