// The names that variables take in generated scoring source.
//
// A variable's name in generated code is the name prefix followed by its
// identifier, made by one fixed rule so that every name is valid and unique
// in the language whatever the variable is called:
//   1. every character that is not a letter or digit becomes '_';
//   2. a name that starts with a digit or '_' (or is empty), or in C and
//      C++ with a beginning of generated names (Missing_, Prob_,
//      EvaluateTree_, ComputeProb_, Tree_), gets a 'V' in front;
//   3. when the prefixed name (or, for a categorical variable, the prefixed
//      name followed by "_Index") is a keyword of the language, a name of
//      the C library the code includes, a name the generated code itself
//      uses (PredictedValue, ScoreRecord, VoteCount, the C++ class, the
//      scoring routine's locals and so on), or a name an earlier
//      variable of the project's list already took, '_' and the variable's
//      column number from 1 are added to the end, and again until it is free.
// In SAS names compare without regard to case and only rules 1, 2 and the
// uniqueness part of 3 apply (its own names are wrapped in underscores).
// The scoring header lists every declared variable whose identifier differs
// from its name.
#pragma once

#include <map>
#include <string>

class ProjectClass;
class VarClass;

// Identifier (without the prefix) of every variable of the project, by the
// rule above, for language 1 (C), 2 (C++) or 3 (SAS); className is the C++
// class name (empty otherwise).
std::map<const VarClass*, std::string> MakeVariableIdentifiers(const ProjectClass* project,
                                                               const char* prefix, int language,
                                                               const char* className);
