// The frame of the C and C++ source translation: it names and opens the
// output files (scoring header, optional internal header, one or more
// numbered source files), writes their top blocks and declarations, hands
// the body to the writer of the project's model type, ends the headers and
// records every file it created in the project's list of generated files.
//
// All generated text goes through the three streams (WriteSource,
// WriteHeader, WriteInternalHeader). A model writer relies on the name
// prefix, class qualifier and storage prefix, the check-missing and
// multiple-files flags, OpenNextSourceFile and SplitSourceFileIfFull, and
// on the scoring header already holding its comment block and predictor
// declarations when it is called.
//
// A translation runs on the calling thread; one translator object serves
// one translation.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/WholeFileOutput.h"
#include "project/ModelRegistration.h"

class ProjectClass;
class VarClass;
struct ModelInput;

// Bytes a translation message buffer must hold (a full path and the text).
const int TranslationMessageSize = 360;
// Bytes of the generated text buffers of character variables.
const int GeneratedTextSize = 150;
// Size of the first tree routine assumed before any was written.
const int FirstRoutineEstimate = 15000;

// Sets the file name's extension of an output path (a path naming a folder
// gets the file name "Source"); false when the result would not fit size
// bytes. A dot in a folder name is never an extension.
bool SetOutputExtension(char* path, int size, const char* extension);

// Translates the built model of the project into C (language 1), C++
// (language 2) or SAS (language 3) source at outputPath, with the project's translation
// settings. True on success; otherwise the reason in message (at least
// TranslationMessageSize bytes; left unchanged for a model type without a
// C/C++ writer). The command-file TRANSLATE statement and the Translate page
// call this.
bool TranslateModelSource(ProjectClass* project, int language, const char* outputPath,
                          char* message);

// True when the project holds a built model of its model type; otherwise
// false with the reason in message (TranslationMessageSize bytes). Every
// translation entry asks first, so that nothing is written without a model.
bool HasModelToTranslate(ProjectClass* project, char* message);
// True when the model type has a translator body (body not null); else false
// with "This model type cannot be translated to %s." in message, before any
// file is made.
bool HasTranslatorFor(ModelBodyWriter body, const char* language,
                      char* message);

// TranslateModelC with the project's own language setting (1 or 2); the
// pass-through integer goes unchanged to the model writer.
bool TranslateModelC(ProjectClass* project, const char* outputPath, char* message,
                     int passThrough);

// The C/C++ writers of a model type (its registration's TranslateSource and
// SourceComment); null members for a type without them.
struct ModelTranslatorEntry
{
  ModelBodyWriter WriteBody;         // writes declarations, scoring routine and local routines
  ModelCommentWriter WriteComment;   // writes the model-size lines of the file comment, or null
};
// The writers of a model type (both null when none is registered).
ModelTranslatorEntry FindModelTranslator(int modelType);

class SourceTranslator
{
public:
  // A translator for the project in language 1 (C) or 2 (C++); the settings
  // are copied from the project's translation settings.
  SourceTranslator(ProjectClass* project, int language);
  // Closes any file still open.
  ~SourceTranslator();

  SourceTranslator(const SourceTranslator&) = delete;
  SourceTranslator& operator=(const SourceTranslator&) = delete;

  // The whole translation (see TranslateModelC).
  bool Translate(const char* outputPath, char* message, int passThrough);

  // ---- Output streams (printf-style)
  // Into the current source file; counts the characters and follows the
  // column.
  void WriteSource(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Into the scoring header; counts the characters.
  void WriteHeader(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Into the internal header when it is open, else into the current source
  // file; does not count.
  void WriteInternalHeader(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The output column in the current source line.
  int GetSourceColumn() const { return Column; }

  // ---- Files
  // Closes the current source file and opens the next one (numbered with
  // the multiple-files option) with its file header; false when it cannot
  // be created (the name stays out of the generated files).
  bool OpenNextSourceFile();
  // Opens the next source file when the current one would grow beyond the
  // size limit with `expected` more characters (multiple-files option and a
  // positive limit only); false when that file cannot be created.
  bool SplitSourceFileIfFull(int expected);

  // ---- Shared blocks (SourceTranslatorBlocks.cpp, CategoryConversion.cpp)
  void WriteSourceFileHeader(int fileNumber);
  void WriteScoringHeaderStart();
  void WriteHeaderDeclarations();
  void WriteHeaderClassDefinition();
  // The node, parameter and model types of the support vector machine's
  // scoring code (C: into the source; C++: into the header, ahead of the
  // class).
  void WriteSvmDefinitions(void (SourceTranslator::*stream)(const char*, ...));
  void WriteInternalHeaderStart();
  // " *  Target variable: ..." and " *  Type of analysis: ..." of the
  // source files' comment block (C, C++, switch form, SAS).
  void WriteAnalysisLines();
  // The predictor category conversion at the top of a tree scoring routine.
  void WriteCategoryIndexConversion(bool substituteMode);
  // The case-blind text comparison helper, once per source file that needs
  // it: before the scoring routine when a character-typed categorical
  // predictor has a category with a letter.
  void WriteNoCaseCompareHelper();

  // ---- Input handling of the non-tree models (InputHandling.cpp)
  // Scaling kinds of continuous inputs: 0 none, 1 centre and half range,
  // 2 default value and spread, 3 range low and width, 4 mean and standard
  // deviation, 5 median (default value) and standard deviation.
  void WriteModelInputBlock(int count, const ModelInput* inputs, int missingMode,
                            double trueValue, double falseValue, int scalingKind,
                            int inputArraySize, int firstInputIndex);
  void WriteCollectModelInputs(int count, const ModelInput* inputs, int inputArraySize);
  void WriteModelInputMissingChecks(int count, const ModelInput* inputs, int missingMode);
  void WriteModelInputSurrogates(int count, const ModelInput* inputs);
  void WriteModelInputIndicators(int count, const ModelInput* inputs, double trueValue,
                                 double falseValue, int firstInputIndex);
  void WriteModelInputScaling(int count, const ModelInput* inputs, int scalingKind,
                              int firstInputIndex);
  void WritePredictorInputBlock(int missingMode, int scalingKind);
  void WriteCollectPredictors();
  void WritePredictorSurrogates();
  void WritePredictorMissingChecks(int missingMode);
  void WritePredictorScaling(int scalingKind);
  void WriteCategoricalSurrogateCode(const VarClass* variable);
  void WriteContinuousSurrogateCode(const VarClass* variable);

  // ---- Names
  // Prefix + generated identifier of the variable (+ "_Index" when asked)
  // into out (size bytes); the identifiers follow the rule of
  // GeneratedNames.h.
  void GetGlobalName(const VarClass* variable, bool index, char* out, int size) const;
  // The comment block of the scoring header that gives the variable's name
  // of every declared variable whose generated identifier differs from it.
  void WriteNameMap(void (SourceTranslator::*stream)(const char*, ...));
  // True when the categorical variable is held as text in generated code.
  static bool IsTextVariable(const VarClass* variable);
  // True when the variable is declared in the headers (predictors, and
  // unused variables with the placeholder option unless internal).
  bool IsDeclaredVariable(const VarClass* variable, bool internal) const;

  ProjectClass* Project;        // the project whose model is translated (borrowed)
  int Language;                 // 1 C, 2 C++
  char Prefix[61];              // name prefix of every generated global
  char ClassName[84];           // C++ class name, empty in C
  char Qualifier[88];           // ClassName + "::" in C++, empty in C
  const char* StoragePrefix;    // "extern " in C, empty in C++
  bool CheckMissing;            // generate missing-value checks
  bool MultipleFiles;           // split the source into numbered files
  int SizeLimitKb;              // size limit of a numbered file in kilobytes
  char SourcePath[300];         // source path (numbered files derive from it)
  char HeaderPath[300];         // scoring header path
  char InternalHeaderPath[300]; // internal header path (multiple files)
  char CurrentSourcePath[310];  // path of the source file being written
  int FileNumber;               // number of the next source file to open
  long CharacterCount;          // characters of the current source file and the header since it opened
  int Column;                   // output column in the current source line
  DateTime CreationTime;        // local time the translation started
  FILE* SourceFile;             // current source file, or null
  FILE* HeaderFile;             // scoring header, or null
  FILE* InternalHeaderFile;     // internal header, or null
  bool WriteFailed;             // a write to one of the files failed
  std::vector<std::pair<std::string, std::unique_ptr<WholeFileOutput>>> Outputs; // files made, put in place by CloseFiles
  char FailedPath[310];         // the file whose write failed first
  std::string RefusalText;      // why CreateOutputFile refused a name that is one of the run's inputs, or empty
  bool HelperWritten;           // the case-blind compare helper is in the current source file
  bool CollectSurrogates;       // the model-input collection also gathers surrogate columns
  ModelTranslatorEntry Writers; // writers of the model's body; those of the project's model type unless a caller sets others
  const char* SourceSuffix;     // extension of numbered source files without the dot ("c", "cpp", "php")
  void (*FileHeaderWriter)(SourceTranslator& translator, int fileNumber); // top of each source file; null: WriteSourceFileHeader
  mutable std::map<const VarClass*, std::string> Identifiers; // generated identifier of each variable, made at the first use

  // Opens the first source file, then the scoring header and, when asked,
  // the internal header; false with "Unable to create %s" in message.
  bool OpenFilesSourceFirst(bool internalHeader, char* message);
  // Closes every open file. A whole translation (result true, every write
  // done) renames each file it created over its target and records the
  // targets in the generated files; otherwise every file it created is
  // removed and the earlier files stay as they were. False with "Unable to
  // write %s" in message when a write or a rename failed, else result (a
  // false result whose writer left message empty gets a general reason).
  bool CloseFiles(bool result, char* message);
  // Creates a new private file beside path that CloseFiles renames over
  // path when the translation succeeds; null when it cannot be created or
  // path is one of the run's inputs under any name or link (RefusalText
  // then says which).
  FILE* CreateOutputFile(const char* path);
  // Puts why the file at path could not be created into message: the
  // refusal of CreateOutputFile, else "Unable to create <path>".
  void SayCreateFailure(char* message, const char* path) const;
  // Closes a file, noting a failed flush.
  void CloseFile(FILE** file, const char* path);

private:
  // Formats into buf and writes to file; false when the write failed.
  void WriteTo(FILE* file, const char* path, const char* text, int length);
  // The common comment lines of the file headers (version, date, project).
  void WriteCommentIdentity(void (SourceTranslator::*stream)(const char*, ...));
  // The predictor declarations of the C headers (storage-prefixed).
  void WriteDeclarations(void (SourceTranslator::*stream)(const char*, ...), bool internal);
  // The continuous, categorical and category-index variables, each line
  // led by `lead` (storage prefix or indent), with their initial values
  // (definitions, C++ members) or without (declarations); the index title
  // comes with the categorical variables or above a first index value.
  void WriteVariableLists(void (SourceTranslator::*stream)(const char*, ...), const char* lead,
                          bool withValues, bool internal, bool indexTitleWithCategories);
};
