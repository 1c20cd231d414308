// The C/C++, switch-form and SAS body writers of a TreeBoost model (model
// type 2), registered by InstallTreeTranslators.
#pragma once

class SourceTranslator;

bool TranslateTreeBoost(SourceTranslator& translator, char* message, int passThrough);
bool TranslateTreeBoostSwitch(SourceTranslator& translator, char* message, int passThrough);
bool TranslateTreeBoostSas(SourceTranslator& translator, char* message, int passThrough);
// The TreeBoost lines of the source-file comment.
void WriteTreeBoostComment(SourceTranslator& translator);

// The probabilities of the two categories of a two-category series from its
// accumulated value (a C expression, or _AccumulatedValue_ in SAS), p0
// passed through the project's calibration corrections when it has them.
void WriteTwoCategoryBoostProbabilities(SourceTranslator& translator, const char* accumulated,
                                        const char* p0, const char* p1);
void WriteTwoCategoryBoostProbabilitiesSas(SourceTranslator& translator, const char* p0,
                                           const char* p1);
