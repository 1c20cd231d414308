// The frame of the SAS translation, shared by every model type's SAS
// writer: the entry that names and opens the files and hands the body to the
// writer of the model type, the comment block at the top of every source
// file, the entry point with the header file's body (data dictionary and
// output variables), the conversion of categorical predictors to category
// numbers and the small pieces every body uses (initial prediction, a
// category assignment, the end marker, quoting of user texts).
//
// The generated code runs inside a DATA step: the header file is included
// ahead of "LINK <prefix>ScoreRecord;", the source files after the step's
// own RETURN. Numbered source files (multiple-files option) are split by
// SourceTranslator::SplitSourceFileIfFull before each tree routine.
#pragma once

#include <string>

#include "project/ModelRegistration.h"

class ProjectClass;
class SourceTranslator;

// Translates the built model of the project into SAS at outputPath (the
// file name's extension becomes ".sas", the header "_Header.sas"). True on
// success; "Unable to create %s" in message (TranslationMessageSize bytes)
// when a file cannot be created, also a numbered source file part way;
// "Unable to write %s" when a write fails; "This model type cannot be
// translated to SAS." for a model type without a SAS writer (nothing is
// written then).
bool TranslateModelSas(ProjectClass* project, const char* outputPath, char* message,
                       int passThrough);

// TranslateModelSas with the given body writer in place of the model
// type's own (ensemble writers handed plain tree lists; tests).
bool TranslateModelSasWith(ProjectClass* project, const char* outputPath, char* message,
                           int passThrough, ModelBodyWriter body);

// The SAS body writer of a model type (its registration's TranslateSas);
// null for a type without one and for the function tree, whose terminal
// groups hold formulas the SAS code does not carry.
ModelBodyWriter FindSasWriter(int modelType);

// Source path (the output path with the file name's extension ".sas"; a
// path naming a folder gets the file "Source.sas") and header path (the
// source path with "_Header.sas" in place of its extension) into the
// translator; false when either would not fit.
bool SetSasOutputPaths(SourceTranslator& t, const char* outputPath);

// The comment block at the top of every source file (the file number only
// with the multiple-files option), then the translation's extra line.
void WriteSasSourceFileHeader(SourceTranslator& t, int fileNumber);
// The comment and label that open the scoring routine, then the header
// file's body (WriteSasHeaderBody). Every SAS body writer starts with it.
void WriteSasEntryPoint(SourceTranslator& t);
// The header file's comment block with the data dictionary, the model-type
// statement, the prediction's length (text target) and initial value, and
// the node number of a single tree.
void WriteSasHeaderBody(SourceTranslator& t);
// One select block per categorical predictor that turns its value into
// its category number in "<name>_Index". The missing-value category (when
// that option is on) takes every other value; otherwise, with substitute
// and the missing-value checks on, the variable's substitute category; else
// -1, so an unseen value never stops the DATA step.
void WriteSasCategoryIndexes(SourceTranslator& t, bool substitute);

// "\t<prefix>_PredictedValue_ = '?';" (the data file's missing-value
// character for a text target) or "= .;", with its comment, into the header
// file or the source file.
void WriteSasInitialPrediction(SourceTranslator& t, bool header);
// "/*", " *  ---  End of KAVEX scoring code  ---", " */".
void WriteSasEndMarker(SourceTranslator& t);
// "<prefix>_PredictedValue_ = <text of target category c>;" without tabs
// (the text quoted for a text target, "." for a category out of range).
std::string SasCategoryAssignment(SourceTranslator& t, int category);
// True when the target's categories are held as text in the SAS code.
bool SasTargetIsText(const ProjectClass* project);

// A user text inside a SAS string literal in single quotes: a quote is
// doubled; control characters become blanks.
std::string SasQuoted(const char* text);
// The text with ASCII letters in upper case, as SAS UPCASE gives it.
std::string UpperCaseAscii(const char* text);
// A user text inside a /* */ comment of the SAS code.
std::string SasCommentText(const char* text);
